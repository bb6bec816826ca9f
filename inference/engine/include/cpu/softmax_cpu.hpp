// The softmax operator on the CPU schedules.
#ifndef QIV_ENGINE_SOFTMAX_CPU_HPP
#define QIV_ENGINE_SOFTMAX_CPU_HPP

#include "shape_checks.h"
#include "softmax.hpp"
#include "tensor_computing.h"

// Computes the softmax of the first input with the record's parameters and the scratch;
// LogSoftmaxCPU inherits the shape inference and replaces run and clone, so a change to the
// inference reaches both operators.
class SoftmaxCPU : public Softmax {
public:
    using Softmax::Softmax;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    SoftmaxCPU &operator=(const SoftmaxCPU &) = default;

    void run() override
    {
        CHECK_STATUS(softmax(inputTensors[0], this->p, this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
