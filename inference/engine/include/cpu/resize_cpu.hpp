// The resize operator on the CPU schedules: the image resize library infers the output shape from the record's
// sizes or factors, answers the scratch of its layout conversions and resizes the first input bilinearly or by
// nearest neighbour. A status other than SUCCESS, such as an unknown mode, ends the process, and so does an output
// whose byte count does not fit 32 bits.
#ifndef QIV_ENGINE_RESIZE_CPU_HPP
#define QIV_ENGINE_RESIZE_CPU_HPP

#include "image.h"
#include "resize.hpp"
#include "shape_checks.h"

class ResizeCPU : public Resize {
public:
    ResizeCPU(DataType paramDataType, ResizeParamSpec paramSpec) : Resize(paramDataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ResizeCPU> mem = std::shared_ptr<ResizeCPU>(new ResizeCPU(this->paramDT, this->p));
        *mem = *this;
        return mem;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(resize_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        // Sizes from the record whose byte count wraps 32 bits would leave the output a smaller buffer than its data.
        TensorDesc outputDesc = outTensors[0]->get_desc();
        if (tensorNumBytes64(outputDesc) > UINT32_MAX) {
            UNI_ERROR_LOG("Resize %s: the output %s does not fit 32 bits of bytes.\n", this->name.c_str(),
                tensorDescToString(outputDesc).c_str());
        }
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        this->check_tensors();
        U32 bytes = 0;
        CHECK_STATUS(resize_infer_forward_tmp_bytes(
            this->inputTensors[0], this->p, this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }

    void run() override
    {
        this->check_tensors();
        CHECK_STATUS(resize(this->inputTensors[0], this->temp, this->outputTensors[0], this->p, &this->archInfo));
    }

private:
    void check_tensors() const
    {
        check_input_count(this->name, this->inputTensors.size(), 1);
        if (this->outputTensors.empty()) {
            UNI_ERROR_LOG("%s needs an output tensor.\n", this->name.c_str());
        }
    }
};

#endif
