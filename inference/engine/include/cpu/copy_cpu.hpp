// The copy operator on the CPU schedules. Input 0 is the source, input 1 the destination (written in place);
// inputs 2 and 3, when present, hold one 32-bit block index per batch for the source and the destination.
#ifndef QIV_ENGINE_COPY_CPU_HPP
#define QIV_ENGINE_COPY_CPU_HPP

#include "copy.hpp"
#include "tensor_computing.h"

class CopyCPU : public Copy {
public:
    CopyCPU(DataType dataType, CopyParamSpec paramSpec) : Copy(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    CopyCPU &operator=(const CopyCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override;

private:
    // The 32-bit block indices of input k, which must hold one per batch; null when the operator has no input k.
    const I32 *block_indices(size_t k, U32 batch);
};

#endif
