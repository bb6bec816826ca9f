// The where operator on the CPU schedules: input 0 the condition, input 1 the values where it holds, input 2 the
// values elsewhere.
#ifndef QIV_ENGINE_WHERE_CPU_HPP
#define QIV_ENGINE_WHERE_CPU_HPP

#include "tensor_computing.h"
#include "where.hpp"

class WhereCPU : public Where {
public:
    explicit WhereCPU(DataType dataType) : Where(dataType) {}

    std::shared_ptr<Operator> clone() override;

    WhereCPU &operator=(const WhereCPU &) = default;

    // Its operands are all inputs: a weight record is never read.
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    void run() override
    {
        CHECK_STATUS(where(this->inputTensors[0], this->inputTensors[1], this->inputTensors[2], this->outputTensors[0],
            &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
