// The parametric ReLU operator on the CPU schedules.
#ifndef QIV_ENGINE_PRELU_CPU_HPP
#define QIV_ENGINE_PRELU_CPU_HPP

#include "prelu.hpp"
#include "tensor_computing.h"

class PReLUCPU : public PReLU {
public:
    explicit PReLUCPU(DataType dataType) : PReLU(dataType) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<PReLUCPU> mem = std::shared_ptr<PReLUCPU>(new PReLUCPU(this->dt));
        *mem = *this;
        return mem;
    }

    PReLUCPU &operator=(const PReLUCPU &) = default;

    void run() override
    {
        CHECK_STATUS(prelu(
            this->inputTensors[0], this->weightTensors[0], this->preluDesc, this->outputTensors[0], &this->archInfo));
    }

    // The output takes the input's descriptor. The slopes are read in the input's type, one per channel (the
    // second-outermost dim) unless there is a single one.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
        TensorDesc inputDesc = inTensors[0]->get_desc();
        U32 count = this->slope_count();
        if (count != 1 && this->weightSpec.weight != nullptr) {
            U32 channels =
                (inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN) ? inputDesc.dims[inputDesc.nDims - 2] : 0;
            if (count != channels) {
                UNI_ERROR_LOG("PReLU %s: %u slopes for the %u channels of %s.\n", this->name.c_str(), count, channels,
                    tensorDescToString(inputDesc).c_str());
            }
        }
        if (this->weightSpec.weight != nullptr && bytesOf(this->weightSpec.mdt) != bytesOf(inputDesc.dt)) {
            UNI_ERROR_LOG("PReLU %s: slopes of type %s for an input of type %s.\n", this->name.c_str(),
                DataTypeName[this->weightSpec.mdt], DataTypeName[inputDesc.dt]);
        }
        CHECK_STATUS(prelu_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    // One 1-D slope tensor of the operator's type; a single slope serves every channel.
    Status build_weight_descs() override
    {
        WeightSpec spec = this->get_weight_spec();
        if (nullptr == spec.weight) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
        U32 count = this->slope_count();
        if (count == 0) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
        this->preluDesc.shared_slope = (count == 1) ? 1 : 0;
        Tensor weight(CPUMem);
        weight.resize(tensor1df(this->dt, DF_NCHW, count));
        this->weightTensors = std::vector<Tensor>{weight};
        return SUCCESS;
    }

private:
    U32 slope_count() const
    {
        U32 size = bytesOf(this->weightSpec.mdt);
        return this->weightSpec.weight_bytes / ((size == 0) ? 1 : size);
    }
};

#endif
