// The check operator on the CPU schedules.
#ifndef QIV_ENGINE_CHECK_CPU_HPP
#define QIV_ENGINE_CHECK_CPU_HPP

#include "check.hpp"
#include "tensor_computing.h"
#include "weight_values_tensor.hpp"

class CheckCPU : public Check {
public:
    CheckCPU(DataType dataType, CheckParamSpec paramSpec) : Check(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    CheckCPU &operator=(const CheckCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    // A weight record of any bytes is input B.
    Status build_weight_descs() override;

    // Reads its stored values by the record's own type (the tensors it binds take that type).
    bool reads_weight_type(DataType) const override
    {
        return true;
    }
};

#endif
