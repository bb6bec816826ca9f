// The scatter operator on the CPU schedules; its three operands are always inputs.
#ifndef QIV_ENGINE_SCATTER_CPU_HPP
#define QIV_ENGINE_SCATTER_CPU_HPP

#include "scatter.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ScatterCPU : public Scatter {
public:
    ScatterCPU(DataType dataType, ScatterParamSpec paramSpec) : Scatter(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    ScatterCPU &operator=(const ScatterCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    // Its operands are all inputs: a weight record is never read.
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    void run() override
    {
        CHECK_STATUS(scatter(this->inputTensors[0], this->inputTensors[1], this->inputTensors[2], this->p, this->temp,
            this->outputTensors[0], &this->archInfo));
    }
};

#endif
