// The select operator on the CPU schedules: input 0 the DT_U8 mask, inputs 1 and 2 the two value tensors.
#ifndef QIV_ENGINE_SELECT_CPU_HPP
#define QIV_ENGINE_SELECT_CPU_HPP

#include "select.hpp"
#include "tensor_computing.h"

class SelectCPU : public Select {
public:
    explicit SelectCPU(DataType dataType) : Select(dataType) {}

    std::shared_ptr<Operator> clone() override;

    SelectCPU &operator=(const SelectCPU &) = default;

    void run() override
    {
        CHECK_STATUS(select(this->inputTensors[0], this->inputTensors[1], this->inputTensors[2], this->outputTensors[0],
            &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
