// The expand operator on the CPU schedules.
#ifndef QIV_ENGINE_EXPAND_CPU_HPP
#define QIV_ENGINE_EXPAND_CPU_HPP

#include "expand.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

// Checks the input count, then hands input 0, the parameters and temp to the expand front-end;
// construction is inherited.
class ExpandCPU : public Expand {
public:
    using Expand::Expand;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        // The count check precedes the indexing below, which would be out of bounds on an empty
        // list.
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(expand(this->inputTensors[0], this->p, this->temp, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;
};

#endif
