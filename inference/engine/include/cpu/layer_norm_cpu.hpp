// The layer normalisation operator on the CPU schedules. The weight record holds gamma (weight bytes) and beta
// (bias bytes), one value per position of the innermost dimension. In an int8 model whose output scale asks to be
// measured (-1), the output is int8: the result is computed into the scratch and quantised.
#ifndef QIV_ENGINE_LAYER_NORM_CPU_HPP
#define QIV_ENGINE_LAYER_NORM_CPU_HPP

#include "layer_norm.hpp"
#include "norm_weights.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class LayerNormCPU : public LayerNorm {
public:
    LayerNormCPU(DataType dataType, U32 weightCount) : LayerNorm(dataType, weightCount) {}

    std::shared_ptr<Operator> clone() override;

    LayerNormCPU &operator=(const LayerNormCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    // One gamma and one beta tensor of the weight count, in the operator's floating-point type.
    Status build_weight_descs() override;

private:
    // The output's scale list (the last feature-scale list) begins with -1.
    bool output_scale_measured() const
    {
        return !this->featureScale.empty() && !this->featureScale.back().empty() &&
            this->featureScale.back()[0] == QUANT_SCALE_MEASURED;
    }
};

#endif
