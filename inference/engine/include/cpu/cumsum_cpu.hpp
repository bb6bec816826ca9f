// The cumulative sum operator on the CPU schedules.
#ifndef QIV_ENGINE_CUMSUM_CPU_HPP
#define QIV_ENGINE_CUMSUM_CPU_HPP

#include "cumsum.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

// Runs the cumulative sum on the CPU by overriding shape inference, the scratch size and the run
// step; construction is inherited from CumSum and cloning goes through the record helper.
class CumSumCPU : public CumSum {
public:
    using CumSum::CumSum;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    CumSumCPU &operator=(const CumSumCPU &) = default;

    void run() override;

    U32 infer_tmp_bytes() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
