// The depth-to-space operator on the CPU schedules.
#ifndef QIV_ENGINE_DEPTH2SPACE_CPU_HPP
#define QIV_ENGINE_DEPTH2SPACE_CPU_HPP

#include "depth2space.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

// Checks the input count, then hands input 0, the parameters and temp to the depth-to-space
// front-end; construction is inherited.
class Depth2SpaceCPU : public Depth2Space {
public:
    using Depth2Space::Depth2Space;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        // The count check precedes the indexing below, which would be out of bounds on an empty
        // list.
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(depth2space(inputTensors[0], this->p, this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
