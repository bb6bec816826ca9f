// The instance normalisation operator on the CPU schedules. The weight record holds gamma (weight bytes) and beta
// (bias bytes), one value per group.
#ifndef QIV_ENGINE_INSTANCE_NORM_CPU_HPP
#define QIV_ENGINE_INSTANCE_NORM_CPU_HPP

#include "instance_norm.hpp"
#include "norm_weights.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class InstanceNormCPU : public InstanceNorm {
public:
    InstanceNormCPU(DataType dataType, InstanceNormParamSpec paramSpec) : InstanceNorm(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    InstanceNormCPU &operator=(const InstanceNormCPU &) = default;

    void run() override
    {
        CHECK_STATUS(instance_norm(this->inputTensors[0], this->temp, this->weightTensors[0], this->biasTensors[0],
            this->p, this->outputTensors[0], &this->archInfo));
    }

    // The output takes the input's descriptor; the groups are checked against the input when the layer runs.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    Status build_weight_descs() override;

private:
    // The weight bytes, or the bias bytes when there are none, over the element size of the record's type (1 for
    // a type without one).
    void compute_weight_num();
};

#endif
