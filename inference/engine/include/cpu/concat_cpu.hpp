// The concatenation operator on the CPU schedules. A marked input (a shape known only at run time) marks the
// output, whose shape is then inferred again on every run.
#ifndef QIV_ENGINE_CONCAT_CPU_HPP
#define QIV_ENGINE_CONCAT_CPU_HPP

#include "concat.hpp"
#include "tensor_computing.h"

class ConcatCPU : public Concat {
public:
    explicit ConcatCPU(ConcatParamSpec paramSpec) : Concat(paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ConcatCPU> mem = std::shared_ptr<ConcatCPU>(new ConcatCPU(this->p));
        *mem = *this;
        return mem;
    }

    ConcatCPU &operator=(const ConcatCPU &) = default;

    void run() override
    {
        if (this->outputTensors[0].get_memory()->marked()) {
            std::vector<Tensor *> inTensors;
            for (auto &tensor : this->inputTensors) {
                inTensors.push_back(&tensor);
            }
            CHECK_STATUS(concat_infer_output_size(inTensors, this->p, &outputTensors[0], &this->archInfo));
        }
        CHECK_STATUS(concat(this->inputTensors, this->p, this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || outTensors.empty() || outTensors[0] == nullptr) {
            return NULL_POINTER;
        }
        for (auto tensor : inTensors) {
            if (tensor == nullptr) {
                return NULL_POINTER;
            }
        }
        CHECK_STATUS(concat_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
        for (auto tensor : inTensors) {
            if (tensor->get_memory()->marked()) {
                outTensors[0]->get_memory()->mark();
                break;
            }
        }
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(concat_infer_forward_tmp_bytes(this->inputTensors, &bytes, &this->archInfo));
        return bytes;
    }
};

#endif
