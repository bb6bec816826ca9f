// The argmax operator on the CPU schedules: 32-bit indices along the record's axis, which the output loses.
#ifndef QIV_ENGINE_ARGMAX_CPU_HPP
#define QIV_ENGINE_ARGMAX_CPU_HPP

#include "argmax.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ArgMaxCPU : public ArgMax {
public:
    using ArgMax::ArgMax;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    ArgMaxCPU &operator=(const ArgMaxCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
