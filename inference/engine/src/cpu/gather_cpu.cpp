// The member functions of Gather and GatherCPU declared in gather.hpp and gather_cpu.hpp.
#include "gather_cpu.hpp"

// Gathers from data by an index, where either may be stored in the model or arrive as an input.
// Stored data lives in weightTensors[0] and a stored index in biasTensors[0], and the getters hide
// that choice from their callers. Descriptors are checked and tensors shaped in build_weight_descs
// before the base class fills them from the model. transform_filter then prepares a table for INT8
// data whose output has another type.
Tensor Gather::get_data_tensor() const
{
    if (this->stored_data()) {
        CHECK_REQUIREMENT(0 < this->weightTensors.size());
        return this->weightTensors[0];
    }
    CHECK_REQUIREMENT(0 < this->inputTensors.size());
    return this->inputTensors[0];
}

Tensor Gather::get_index_tensor() const
{
    if (this->stored_index()) {
        CHECK_REQUIREMENT(0 < this->biasTensors.size());
        return this->biasTensors[0];
    }
    // The index's position among the inputs comes from index_input, so it must not be assumed to
    // be 1.
    size_t inputCount = this->index_input();
    CHECK_REQUIREMENT(inputCount < this->inputTensors.size());
    return this->inputTensors[inputCount];
}

// Works from the descriptor alone, so shapes can be inferred without the stored tensor. The result
// may point at holder, which must outlive its use.
Tensor *Gather::get_data_tensor_ptr(std::vector<Tensor *> inTensors, Tensor *holder) const
{
    if (this->stored_data()) {
        holder->resize(this->p.data_desc);
        return holder;
    }
    CHECK_REQUIREMENT(0 < inTensors.size());
    return inTensors[0];
}

Tensor *Gather::get_index_tensor_ptr(std::vector<Tensor *> inTensors, Tensor *holder) const
{
    if (this->stored_index()) {
        holder->resize(this->p.index_desc);
        return holder;
    }
    size_t inputCount = this->index_input();
    CHECK_REQUIREMENT(inputCount < inTensors.size());
    return inTensors[inputCount];
}

std::shared_ptr<Operator> GatherCPU::clone()
{
    std::shared_ptr<GatherCPU> mem = std::shared_ptr<GatherCPU>(new GatherCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

GatherCPU &GatherCPU::operator=(const GatherCPU &other)
{
    WeightOperator::operator=(other);
    this->p = other.p;
    // The table is taken over here rather than built again from the weight scale.
    this->table.borrow_from(other.table);
    return *this;
}

Status GatherCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    // Stored descriptors come from the parameters, so they are checked before the holders are
    // resized to them.
    if (this->stored_data()) {
        this->checked_desc(this->p.data_desc, "data");
    }
    if (this->stored_index()) {
        this->checked_desc(this->p.index_desc, "index");
    }
    Tensor dataHolder, indexHolder;
    Tensor *dataTensor = this->get_data_tensor_ptr(inTensors, &dataHolder);
    Tensor *indexTensor = this->get_index_tensor_ptr(inTensors, &indexHolder);
    if (dataTensor == nullptr || indexTensor == nullptr) {
        return NULL_POINTER;
    }
    CHECK_STATUS(gather_infer_output_size(dataTensor, indexTensor, this->p, outTensors[0], &this->archInfo));
    TensorDesc outputDesc = outTensors[0]->get_desc();
    // Without half-precision support the output is widened to F32, keeping its dimensions. The
    // resize is needed because outputDesc is only a copy.
    if (!cpu_supports_fp16() && outputDesc.dt == DT_F16) {
        outputDesc.dt = DT_F32;
        outTensors[0]->resize(outputDesc);
    }
    return SUCCESS;
}

// Reads the output tensor too, so output sizes must be inferred first.
U32 GatherCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(gather_infer_forward_tmp_bytes(
        get_data_tensor(), get_index_tensor(), this->p, this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

Status GatherCPU::build_weight_descs()
{
    // Clearing first keeps the stored tensor at position 0 when this is called again, which the
    // getters rely on.
    this->weightTensors.clear();
    this->biasTensors.clear();
    if (this->stored_data()) {
        TensorDesc desc = this->checked_desc(this->p.data_desc, "data");
        I32 rank = static_cast<I32>(desc.nDims);
        // Data takes the model's weight type only for a usable axis outside element-level
        // gathering. With rank 2, axis -1 gives 1 and takes it, while axis -3 gives -1 and keeps
        // the described type. The excluded value is tested first, as adding a positive rank to it
        // would overflow 32 bits.
        if (this->p.axis != 2147483647 && this->p.axis + rank >= 0 && !this->p.element_level) {
            desc.dt = this->weightSpec.mdt;
        }
        Tensor tensor(CPUMem);
        tensor.resize(desc);
        this->weightTensors.push_back(tensor);
    }
    if (this->stored_index()) {
        TensorDesc desc = this->checked_desc(this->p.index_desc, "index");
        // A half-precision index that the model reader widened along with the record.
        if (desc.dt == DT_F16 && !this->stored_data() && this->weightSpec.mdt == DT_F32) {
            desc.dt = DT_F32;
        }
        Tensor tensor(CPUMem);
        tensor.resize(desc);
        this->biasTensors.push_back(tensor);
    }
    return SUCCESS;
}

Status GatherCPU::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    // With no model pointer the bytes must come from weightSpec, so a stored operand without bytes
    // is reported before the base class loads anything.
    if (modelPtr == nullptr) {
        if (this->stored_data() && this->weightSpec.weight == nullptr) {
            UNI_ERROR_LOG("Gather %s stores its data, but the model holds no data bytes.\n", this->name.c_str());
        }
        if (this->stored_index() && !this->hasBias) {
            UNI_ERROR_LOG("Gather %s stores its index, but the model holds no index bytes.\n", this->name.c_str());
        }
    }
    return WeightOperator::init_weight_bias_from_model(modelPtr);
}

Status GatherCPU::transform_filter()
{
    TensorDesc outputDesc = this->outputTensors[0].get_desc();
    // INT8 data with an INT8 output needs no table. Otherwise the first scale of the first list
    // serves all the data.
    if (this->get_data_tensor().get_desc().dt == DT_I8 && outputDesc.dt != DT_I8) {
        WeightSpec spec = this->get_weight_spec();
        if (spec.num_quant_scale == 0 || spec.weight_scale == nullptr || spec.weight_scale[0].num_scale < 1 ||
            spec.weight_scale[0].scale == nullptr) {
            UNI_ERROR_LOG("Gather %s: INT8 data without a weight scale in the model.\n", this->name.c_str());
        }
        CHECK_STATUS(build_dequantize_table(outputDesc, &this->table, spec.weight_scale[0].scale[0]));
    }
    return SUCCESS;
}

TensorDesc GatherCPU::checked_desc(TensorDesc desc, const char *what) const
{
    // The rank is tested first, so the size functions never see more dimensions than a descriptor
    // holds. The two byte counts differ when the size does not fit the narrower one.
    if (desc.nDims > DIM_LEN || dataTypeBytes(desc.dt) == 0 ||
        tensorNumBytes64(desc) != static_cast<U64>(tensorNumBytes(desc))) {
        UNI_ERROR_LOG("Gather %s: the stored %s is described as %s.\n", this->name.c_str(), what,
            tensorDescToString(desc).c_str());
    }
    return desc;
}
