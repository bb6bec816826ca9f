// The check operator on the CPU schedules.
#ifndef QIV_ENGINE_CHECK_CPU_HPP
#define QIV_ENGINE_CHECK_CPU_HPP

#include "check.hpp"
#include "tensor_computing.h"
#include "weight_values_tensor.hpp"

class CheckCPU : public Check {
public:
    CheckCPU(DataType dataType, CheckParamSpec paramSpec) : Check(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<CheckCPU> mem = std::shared_ptr<CheckCPU>(new CheckCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    CheckCPU &operator=(const CheckCPU &) = default;

    void run() override
    {
        Tensor inputATensor = this->inputTensors[0];
        Tensor inputBTensor = this->weightTensors.empty() ? this->inputTensors[1] : this->weightTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(check(inputATensor, inputBTensor, this->p, outputTensor, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        bool weightB = this->weightSpec.weight_bytes != 0;
        if (inTensors.empty() || outTensors.empty() || (!weightB && inTensors.size() < 2)) {
            UNI_ERROR_LOG("Check %s compares two tensors, but has %zu inputs and %s weight.\n", this->name.c_str(),
                inTensors.size(), weightB ? "a" : "no");
        }
        return check_infer_output_size(inTensors, outTensors[0], &this->archInfo);
    }

    // A weight record of any bytes is input B.
    Status build_weight_descs() override
    {
        WeightSpec spec = this->get_weight_spec();
        if (spec.weight_bytes != 0) {
            this->weightTensors = std::vector<Tensor>{weight_values_tensor(spec)};
        }
        return SUCCESS;
    }
};

#endif
