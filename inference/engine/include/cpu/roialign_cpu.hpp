// The RoIAlign operator on the CPU schedules.
#ifndef QIV_ENGINE_ROIALIGN_CPU_HPP
#define QIV_ENGINE_ROIALIGN_CPU_HPP

#include "roialign.hpp"
#include "tensor_computing.h"

// Runs RoIAlign over the whole input list, not just the first tensor, and writes one output;
// infer_tmp_bytes and infer_output_tensors_size answer the scratch and the shape that run then
// relies on.
class RoIAlignCPU : public RoIAlign {
public:
    explicit RoIAlignCPU(RoIAlignParamSpec paramSpec) : RoIAlign(paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    RoIAlignCPU &operator=(const RoIAlignCPU &other);

    void run() override
    {
        CHECK_STATUS(roialign(inputTensors, this->p, this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;
};

#endif
