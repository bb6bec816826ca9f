// The pooling operator on the CPU schedules: shapes, scratch and the computation through the pooling front-end.
#ifndef QIV_ENGINE_POOLING_CPU_HPP
#define QIV_ENGINE_POOLING_CPU_HPP

#include "pooling.hpp"
#include "tensor_computing.h"

class PoolingCPU : public Pooling {
public:
    explicit PoolingCPU(PoolingParamSpec paramSpec) : Pooling(paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    PoolingCPU &operator=(const PoolingCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    void run() override
    {
        CHECK_STATUS(pooling(this->inputTensors[0], this->p, this->temp, this->outputTensors[0], &this->archInfo));
    }
};

#endif
