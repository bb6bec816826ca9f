// The reduction operator on the CPU schedules. A second input, when there is one, is the mask that selects and
// groups the elements of the reduced axes; a record without axes reduces every axis of the input.
#ifndef QIV_ENGINE_REDUCTION_CPU_HPP
#define QIV_ENGINE_REDUCTION_CPU_HPP

#include "reduction.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ReductionCPU : public Reduction {
public:
    using Reduction::Reduction;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    ReductionCPU &operator=(const ReductionCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

private:
    // The second input, or a tensor without elements (no mask).
    static Tensor mask_tensor(const Tensor *second);
};

#endif
