// The clip operator on the CPU schedules.
#ifndef QIV_ENGINE_CLIP_CPU_HPP
#define QIV_ENGINE_CLIP_CPU_HPP

#include "clip.hpp"
#include "tensor_computing.h"

class ClipCPU : public Clip {
public:
    ClipCPU(DataType dataType, ClipParamSpec paramSpec) : Clip(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    ClipCPU &operator=(const ClipCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
