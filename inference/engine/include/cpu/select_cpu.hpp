// The select operator on the CPU schedules: input 0 the DT_U8 mask, inputs 1 and 2 the two value tensors.
#ifndef QIV_ENGINE_SELECT_CPU_HPP
#define QIV_ENGINE_SELECT_CPU_HPP

#include "select.hpp"
#include "tensor_computing.h"

class SelectCPU : public Select {
public:
    explicit SelectCPU(DataType dataType) : Select(dataType) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<SelectCPU> mem = std::shared_ptr<SelectCPU>(new SelectCPU(this->dt));
        *mem = *this;
        return mem;
    }

    SelectCPU &operator=(const SelectCPU &) = default;

    void run() override
    {
        CHECK_STATUS(select(this->inputTensors[0], this->inputTensors[1], this->inputTensors[2], this->outputTensors[0],
            &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.size() < 3 || outTensors.empty()) {
            UNI_ERROR_LOG("Select %s needs a mask and two value inputs, but has %zu inputs.\n", this->name.c_str(),
                inTensors.size());
        }
        CHECK_STATUS(select_infer_output_size(inTensors[1], outTensors[0], &this->archInfo));
        return SUCCESS;
    }
};

#endif
