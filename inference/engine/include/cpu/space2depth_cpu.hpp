// The space-to-depth operator on the CPU schedules.
#ifndef QIV_ENGINE_SPACE2DEPTH_CPU_HPP
#define QIV_ENGINE_SPACE2DEPTH_CPU_HPP

#include "shape_checks.h"
#include "space2depth.hpp"
#include "tensor_computing.h"

// Rearranges the first input into the first output by the record's parameters through the
// space2depth front-end, without scratch.
class Space2DepthCPU : public Space2Depth {
public:
    using Space2Depth::Space2Depth;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        // Must precede the call below, because indexing an empty input list at 0 is undefined.
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(space2depth(inputTensors[0], this->p, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
