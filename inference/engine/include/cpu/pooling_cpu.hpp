// The pooling operator on the CPU schedules: shapes, scratch and the computation through the pooling front-end.
#ifndef QIV_ENGINE_POOLING_CPU_HPP
#define QIV_ENGINE_POOLING_CPU_HPP

#include "pooling.hpp"
#include "tensor_computing.h"

class PoolingCPU : public Pooling {
public:
    explicit PoolingCPU(PoolingParamSpec paramSpec) : Pooling(paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<PoolingCPU> mem = std::shared_ptr<PoolingCPU>(new PoolingCPU(this->p));
        *mem = *this;
        return mem;
    }

    PoolingCPU &operator=(const PoolingCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || outTensors.empty()) {
            return NULL_POINTER;
        }
        // Global pooling slides by 1 (kept in the record, so that every run sees the same strides).
        if (this->p.kernel_h == 0 && this->p.kernel_w == 0) {
            this->p.stride_h = 1;
            this->p.stride_w = 1;
        }
        CHECK_STATUS(pooling_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 size = 0;
        CHECK_STATUS(
            pooling_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &size, &this->archInfo));
        return size;
    }

    void run() override
    {
        CHECK_STATUS(pooling(this->inputTensors[0], this->p, this->temp, this->outputTensors[0], &this->archInfo));
    }
};

#endif
