// The batch normalisation operator on the CPU schedules. The weight record holds the means (weight bytes) and the
// variances (bias bytes); preparation turns them into alpha = 1 / sqrt(variance) and beta = -mean x alpha, and a
// run applies them as a scale along the record's axis.
#ifndef QIV_ENGINE_BATCH_NORM_CPU_HPP
#define QIV_ENGINE_BATCH_NORM_CPU_HPP

#include "batch_norm.hpp"
#include "tensor_computing.h"

class BatchNormCPU : public BatchNorm {
public:
    BatchNormCPU(DataType dataType, BatchNormParamSpec paramSpec) : BatchNorm(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    BatchNormCPU &operator=(const BatchNormCPU &) = default;

    void run() override
    {
        this->apply(this->inputTensors[0], this->outputTensors[0]);
    }

    // The layer's normalisation of `input` into `output` (it may be the same tensor).
    void apply(Tensor input, Tensor output)
    {
        CHECK_STATUS(batch_norm(input, this->biasTensors[0], this->weightTensors[0], this->p, output, &this->archInfo));
    }

    // After preparation: a run's output is factor()[c]·x + term()[c] (multiplied, then added) along the axis.
    Tensor factor() const
    {
        return this->biasTensors.empty() ? Tensor(CPUMem) : this->biasTensors[0];
    }
    Tensor term() const
    {
        return this->weightTensors.empty() ? Tensor(CPUMem) : this->weightTensors[0];
    }
    BatchNormParamSpec get_param() const
    {
        return this->p;
    }

    // The output takes the input's descriptor. The layer's channel count must be the input's extent along the
    // axis: the scale reads one alpha and one beta per position along it.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    Status build_weight_descs() override;

    Status transform_filter() override;

private:
    // The per-channel value count: the mean bytes, or the variance bytes when there are no means, over the
    // element size of the stored type (1 for a type without one).
    void compute_channels();
};

#endif
