// The repeat operator on the CPU schedules.
#ifndef QIV_ENGINE_REPEAT_CPU_HPP
#define QIV_ENGINE_REPEAT_CPU_HPP

#include "repeat.hpp"

class RepeatCPU : public Repeat {
public:
    RepeatCPU(DataType dataType, RepeatParamSpec paramSpec, I32 jumpTo, I32 currentIndex)
        : Repeat(dataType, paramSpec, jumpTo, currentIndex)
    {}

    std::shared_ptr<Operator> clone() override;

    RepeatCPU &operator=(const RepeatCPU &) = default;

    // The counter restarts; in the axis form the loop count becomes the size of input 2 along the axis, minus 1.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override {}

    int next_operator_index() override;
};

#endif
