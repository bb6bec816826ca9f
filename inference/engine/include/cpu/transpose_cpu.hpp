// The transpose operator on the CPU schedules.
#ifndef QIV_ENGINE_TRANSPOSE_CPU_HPP
#define QIV_ENGINE_TRANSPOSE_CPU_HPP

#include "tensor_computing.h"
#include "transpose.hpp"

// Hands the data type and the record to Transpose and declares no fields of its own, so anything
// shape inference leaves for run has to sit in inherited members.
class TransposeCPU : public Transpose {
public:
    TransposeCPU(DataType dataType, TransposeParamSpec paramSpec) : Transpose(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    TransposeCPU &operator=(const TransposeCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
