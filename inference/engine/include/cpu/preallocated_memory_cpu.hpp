// The pre-allocated memory operator on the CPU schedules.
#ifndef QIV_ENGINE_PREALLOCATED_MEMORY_CPU_HPP
#define QIV_ENGINE_PREALLOCATED_MEMORY_CPU_HPP

#include "preallocated_memory.hpp"
#include "tensor_computing.h"

class PreAllocatedMemoryCPU : public PreAllocatedMemory {
public:
    PreAllocatedMemoryCPU(DataType dataType, TensorDesc tensorDesc) : PreAllocatedMemory(dataType, tensorDesc) {}

    std::shared_ptr<Operator> clone() override;

    PreAllocatedMemoryCPU &operator=(const PreAllocatedMemoryCPU &) = default;

    void run() override
    {
        CHECK_STATUS(preallocated_memory(this->outputTensors[0], &this->archInfo));
    }

    // The stored descriptor comes from the model file: a type with an element size, a layout the engine knows, at
    // most six dims and a byte count within 32 bits.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
