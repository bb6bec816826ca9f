// The repeat operator on the CPU schedules.
#ifndef QIV_ENGINE_REPEAT_CPU_HPP
#define QIV_ENGINE_REPEAT_CPU_HPP

#include "repeat.hpp"

class RepeatCPU : public Repeat {
public:
    RepeatCPU(DataType dataType, RepeatParamSpec paramSpec, I32 jumpTo, I32 currentIndex)
        : Repeat(dataType, paramSpec, jumpTo, currentIndex)
    {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<RepeatCPU> mem =
            std::shared_ptr<RepeatCPU>(new RepeatCPU(this->dt, this->p, this->jumpIndex, this->nextIndex - 1));
        *mem = *this;
        return mem;
    }

    RepeatCPU &operator=(const RepeatCPU &) = default;

    // The counter restarts; in the axis form the loop count becomes the size of input 2 along the axis, minus 1.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        this->passCounter = 0;
        if (this->p.axis >= 0) {
            if (inTensors.size() < 3) {
                UNI_ERROR_LOG("set to use axis feature of Repeat must meet input tensors >= 3 requirement.\n");
            }
            TensorDesc desc = inTensors[2]->get_desc();
            if (static_cast<U32>(this->p.axis) >= desc.nDims || desc.nDims > DIM_LEN) {
                UNI_ERROR_LOG("Repeat %s: axis %d is not a dimension of %s.\n", this->name.c_str(), this->p.axis,
                    tensorDescToString(desc).c_str());
            }
            this->p.loops = static_cast<I32>(desc.dims[desc.nDims - 1 - this->p.axis]) - 1;
        }
        if (!outTensors.empty()) {
            set_control_output(outTensors[0], this->dt);
        }
        return SUCCESS;
    }

    void run() override {}

    int next_operator_index() override
    {
        if (this->inputTensors.size() >= 2 && tensor_has_nonzero(this->inputTensors[1])) {
            this->passCounter = 0;
            return this->nextIndex;
        }
        if (this->passCounter < this->p.loops) {
            this->passCounter++;
            return this->jumpIndex;
        }
        this->passCounter = 0;
        return this->nextIndex;
    }
};

#endif
