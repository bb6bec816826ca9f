// The padding operator on the CPU schedules. A marked input (a shape known only at run time) marks the output,
// whose shape is then inferred again on every run.
#ifndef QIV_ENGINE_PADDING_CPU_HPP
#define QIV_ENGINE_PADDING_CPU_HPP

#include "padding.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class PaddingCPU : public Padding {
public:
    using Padding::Padding;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        run_with_run_time_shape(
            this->name, this->inputTensors, this->outputTensors,
            [&](Tensor &inputTensor, Tensor &outputTensor) {
                CHECK_STATUS(padding_infer_output_size(&inputTensor, this->p, &outputTensor, &this->archInfo));
            },
            [&](Tensor &inputTensor, Tensor &outputTensor) {
                CHECK_STATUS(padding(inputTensor, this->p, outputTensor, &this->archInfo));
            });
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(padding_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        mark_output_of_marked_input(*inTensors[0], outTensors[0]);
        return SUCCESS;
    }
};

#endif
