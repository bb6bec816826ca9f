// The squeeze operator on the CPU schedules.
#ifndef QIV_ENGINE_SQUEEZE_CPU_HPP
#define QIV_ENGINE_SQUEEZE_CPU_HPP

#include "shape_checks.h"
#include "squeeze.hpp"
#include "tensor_computing.h"

// Adds to the inherited record and constructors what a CPU run needs: output shape inference, the
// run itself, and cloning through the helper other record operators use.
class SqueezeCPU : public Squeeze {
public:
    using Squeeze::Squeeze;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
