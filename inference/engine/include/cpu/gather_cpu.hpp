// The gather operator on the CPU schedules. Stored data and indices come from the layer's weight record (the data
// as weight bytes, the index as bias bytes) and are always copied; stored DT_I8 data gathered into floats is
// expanded through a 255-entry dequantisation table.
#ifndef QIV_ENGINE_GATHER_CPU_HPP
#define QIV_ENGINE_GATHER_CPU_HPP

#include "arm_cpu_info.h"
#include "build_table.h"
#include "gather.hpp"
#include "tensor_computing.h"

class GatherCPU : public Gather {
public:
    GatherCPU(DataType dataType, GatherParamSpec paramSpec) : Gather(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<GatherCPU> mem = std::shared_ptr<GatherCPU>(new GatherCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    GatherCPU &operator=(const GatherCPU &other)
    {
        WeightOperator::operator=(other);
        this->p = other.p;
        this->table.borrow_from(other.table);
        return *this;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (outTensors.empty() || outTensors[0] == nullptr) {
            return NULL_POINTER;
        }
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
        if (!cpu_supports_fp16() && outputDesc.dt == DT_F16) {
            outputDesc.dt = DT_F32;
            outTensors[0]->resize(outputDesc);
        }
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(gather_infer_forward_tmp_bytes(
            get_data_tensor(), get_index_tensor(), this->p, this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }

    void run() override
    {
        CHECK_STATUS(gather(get_data_tensor(), get_index_tensor(), this->p, this->temp, this->outputTensors[0],
            &this->archInfo, this->table.data()));
    }

    Status build_weight_descs() override
    {
        this->weightTensors.clear();
        this->biasTensors.clear();
        if (this->stored_data()) {
            TensorDesc desc = this->checked_desc(this->p.data_desc, "data");
            I32 rank = static_cast<I32>(desc.nDims);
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

    // A stored tensor must have its bytes in the model: a stored index without bias bytes is refused instead of
    // reading zeros.
    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override
    {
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

    Status transform_filter() override
    {
        TensorDesc outputDesc = this->outputTensors[0].get_desc();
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

private:
    // A descriptor from the record: at most six dims, a known element type and a byte count of 32 bits.
    TensorDesc checked_desc(TensorDesc desc, const char *what) const
    {
        if (desc.nDims > DIM_LEN || dataTypeBytes(desc.dt) == 0 ||
            tensorNumBytes64(desc) != static_cast<U64>(tensorNumBytes(desc))) {
            UNI_ERROR_LOG("Gather %s: the stored %s is described as %s.\n", this->name.c_str(), what,
                tensorDescToString(desc).c_str());
        }
        return desc;
    }
};

#endif
