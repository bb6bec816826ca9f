// The member functions of EmbeddingCPU declared in embedding_cpu.hpp.
#include "embedding_cpu.hpp"

// Looks up rows of a table by the indices in the first input. The table is either stored with the
// model, loaded by init_weight_bias_from_model(), or given as the second input, and table_tensor()
// hides the difference from the other methods. For an int8 table with an output of another type,
// transform_filter() prepares a dequantisation table that run() passes along. It reads the
// output's type, so the output must be inferred first.
std::shared_ptr<Operator> EmbeddingCPU::clone()
{
    std::shared_ptr<EmbeddingCPU> mem = std::shared_ptr<EmbeddingCPU>(new EmbeddingCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

// Takes the place of the memberwise copy, so a field added to the class must be copied here too.
// The dequantisation table goes through borrow_from(), and the parameters are not named here
// because clone() passes them to the constructor.
EmbeddingCPU &EmbeddingCPU::operator=(const EmbeddingCPU &other)
{
    WeightOperator::operator=(other);
    this->table.borrow_from(other.table);
    return *this;
}

void EmbeddingCPU::run()
{
    Tensor weightTensor = this->table_tensor();
    CHECK_STATUS(embedding(this->inputTensors[0], weightTensor, this->p, this->temp, this->outputTensors[0],
        &this->archInfo, this->table.data()));
}

Status EmbeddingCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    if (this->weightSpec.weight == nullptr && inTensors.size() < 2) {
        UNI_ERROR_LOG("Embedding %s has neither a stored table nor a table input.\n", this->name.c_str());
    }
    // A table given as an input decides the type by its own descriptor; otherwise the layer's type
    // is used.
    DataType useDt = (inTensors.size() >= 2 && inTensors[1] != nullptr) ? inTensors[1]->get_desc().dt : this->dt;
    CHECK_STATUS(embedding_infer_output_size(inTensors[0], this->p, useDt, outTensors[0], &this->archInfo));
    if (this->quantised_output()) {
        TensorDesc outputDesc = outTensors[0]->get_desc();
        outputDesc.dt = DT_I8;
        outTensors[0]->resize(outputDesc);
    }
    return SUCCESS;
}

// Scratch is needed only when the output is quantised and the table has another type: one value of
// the layer's type for each output element. An output of 10 rows of 512 values in a 4-byte type
// needs 20480 bytes.
U32 EmbeddingCPU::infer_tmp_bytes()
{
    if (!this->quantised_output()) {
        return 0;
    }
    TensorDesc outputDesc = this->outputTensors[0].get_desc();
    if (this->table_tensor().get_desc().dt == outputDesc.dt) {
        return 0;
    }
    return tensorNumElements(outputDesc) * bytesOf(this->dt);
}

Status EmbeddingCPU::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    WeightSpec spec = this->get_weight_spec();
    TensorDesc desc = this->table_desc(spec.dt);
    // The size is computed in 64 bits and compared with the tensor's own count, which reveals a
    // table too large for a tensor descriptor.
    U64 bytes = static_cast<U64>(this->p.num_output) * this->p.input_dim;
    // The binary types pack 8 values into a byte: 512 x 1000 values take 64000 bytes.
    bytes = (spec.dt == DT_BIN01 || spec.dt == DT_BIN11) ? bytes / 8 : bytes * bytesOf(spec.dt);
    if (bytes != tensorNumBytes(desc)) {
        UNI_ERROR_LOG("Embedding %s: a table of %u x %u values does not fit a tensor.\n", this->name.c_str(),
            this->p.input_dim, this->p.num_output);
    }
    // With a model pointer, the table is read from there and the pointer is moved past it for the
    // next reader, still sharing ownership of the same buffer. Without one, the table comes from
    // the weight record. If that is empty too, no tensor is added and table_tensor() falls back to
    // input 1.
    if (modelPtr != nullptr) {
        if (modelPtr->get() == nullptr && bytes > 0) {
            UNI_ERROR_LOG("Embedding %s: no model bytes to read its table from.\n", this->name.c_str());
        }
        Tensor weight = make_tensor_from_desc(desc);
        if (bytes > 0) {
            std::memcpy(static_cast<CpuMemory *>(weight.get_memory().get())->get_ptr(), modelPtr->get(), bytes);
        }
        *modelPtr = std::shared_ptr<U8>(*modelPtr, modelPtr->get() + bytes);
        this->weightTensors.push_back(weight);
    } else if (spec.weight != nullptr) {
        // The record's length must cover the whole table before it is copied; extra bytes are
        // ignored.
        if (bytes > spec.weight_bytes) {
            UNI_ERROR_LOG("Embedding %s needs %llu table bytes, but the model holds %u.\n", this->name.c_str(),
                static_cast<unsigned long long>(bytes), spec.weight_bytes);
        }
        Tensor weight = make_tensor_from_desc(desc);
        if (bytes > 0) {
            std::memcpy(static_cast<CpuMemory *>(weight.get_memory().get())->get_ptr(), spec.weight, bytes);
        }
        this->weightTensors.push_back(weight);
    }
    return SUCCESS;
}

Status EmbeddingCPU::transform_filter()
{
    TensorDesc outputDesc = this->outputTensors[0].get_desc();
    if (this->table_tensor().get_desc().dt == DT_I8 && outputDesc.dt != DT_I8) {
        F32 scale = 0.0f;
        WeightSpec spec = this->get_weight_spec();
        // The tests run from the outside in, so that scale[0] is read only once the record, its
        // count and its pointer are known to exist.
        if (spec.num_quant_scale == 0 || spec.weight_scale == nullptr || spec.weight_scale[0].num_scale < 1 ||
            spec.weight_scale[0].scale == nullptr) {
            UNI_ERROR_LOG("Embedding %s: an INT8 table without a weight scale in the model.\n", this->name.c_str());
        }
        scale = spec.weight_scale[0].scale[0];
        CHECK_STATUS(build_dequantize_table(outputDesc, &this->table, scale));
    }
    return SUCCESS;
}

// A stored table wins over a second input, even if both are there.
Tensor EmbeddingCPU::table_tensor() const
{
    if (!this->weightTensors.empty()) {
        return this->weightTensors[0];
    }
    CHECK_REQUIREMENT(this->inputTensors.size() >= 2);
    return this->inputTensors[1];
}

// Both forms hold the same number of values, so the byte count in init_weight_bias_from_model()
// does not depend on the transposition.
TensorDesc EmbeddingCPU::table_desc(DataType dataType) const
{
    if (this->p.transpose) {
        return tensor2df(dataType, DF_TRANSPOSE, this->p.num_output, this->p.input_dim);
    }
    return tensor2df(dataType, DF_NORMAL, this->p.input_dim, this->p.num_output);
}

bool EmbeddingCPU::quantised_output() const
{
    F32 last;
    // The order matters: size() - 1 would wrap for an empty list, and last has no value until
    // first_value() succeeds.
    return !this->featureScale.empty() && first_value(this->featureScale, this->featureScale.size() - 1, &last) &&
        last == QUANT_SCALE_MEASURED;
}
