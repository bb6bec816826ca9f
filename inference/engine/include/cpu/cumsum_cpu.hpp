// The cumulative sum operator on the CPU schedules.
#ifndef QIV_ENGINE_CUMSUM_CPU_HPP
#define QIV_ENGINE_CUMSUM_CPU_HPP

#include "cumsum.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class CumSumCPU : public CumSum {
public:
    using CumSum::CumSum;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    CumSumCPU &operator=(const CumSumCPU &) = default;

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(cumsum(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(cumsum_infer_forward_tmp_bytes(  //
            this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(cumsum_infer_output_size(inTensors[0], this->p, outTensors[0]));
        return SUCCESS;
    }
};

#endif
