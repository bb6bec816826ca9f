// The resize operator on the CPU schedules. Its front-end belongs to the image resize library, which this library
// does not carry yet: preparing or running a resize layer ends the process naming the missing function.
#ifndef QIV_ENGINE_RESIZE_CPU_HPP
#define QIV_ENGINE_RESIZE_CPU_HPP

#include "resize.hpp"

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
        (void)inTensors;
        (void)outTensors;
        missing("resize_infer_output_size");
    }

    U32 infer_tmp_bytes() override
    {
        missing("resize_infer_forward_tmp_bytes");
    }

    void run() override
    {
        missing("resize");
    }

private:
    [[noreturn]] static void missing(const char *function)
    {
        UNI_ERROR_LOG("%s is not built into this library yet.\n", function);
    }
};

#endif
