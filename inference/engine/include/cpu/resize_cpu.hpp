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

    std::shared_ptr<Operator> clone() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    void run() override
    {
        this->check_tensors();
        CHECK_STATUS(resize(this->inputTensors[0], this->temp, this->outputTensors[0], this->p, &this->archInfo));
    }

private:
    void check_tensors() const;
};

#endif
