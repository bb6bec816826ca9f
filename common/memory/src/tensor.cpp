// Tensor operations that are not inline.
#include "tensor.hpp"

// Builds tensors from a CpuMemory and a separate scale cell; clone makes both anew, so resizing or
// rescaling the copy leaves the source alone.
void Tensor::create_cpu_memory()
{
    memory = std::make_shared<CpuMemory>();
    scalePtr = std::make_shared<F32>(0.0f);
}

Tensor Tensor::clone(bool allocate) const
{
    Tensor copy;
    copy.memory = memory->clone(allocate);
    copy.scalePtr = std::make_shared<F32>(*scalePtr);
    return copy;
}

Tensor make_tensor_from_desc(TensorDesc desc)
{
    Tensor tensor;
    tensor.resize(desc);
    tensor.alloc();
    return tensor;
}
