// The L2 normalisation operator on the CPU schedules.
#ifndef QIV_ENGINE_L2NORMALIZATION_CPU_HPP
#define QIV_ENGINE_L2NORMALIZATION_CPU_HPP

#include "l2normalization.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

// Normalises the first input into the first output through the l2normalization front-end, which is
// handed no parameters, scratch or weights; infer_output_tensors_size gives the output its shape,
// so it has to come before run.
class L2NormalizationCPU : public L2Normalization {
public:
    explicit L2NormalizationCPU(DataType dataType) : L2Normalization(dataType) {}

    std::shared_ptr<Operator> clone() override;

    L2NormalizationCPU &operator=(const L2NormalizationCPU &) = default;

    void run() override
    {
        CHECK_STATUS(l2normalization(this->inputTensors[0], this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
