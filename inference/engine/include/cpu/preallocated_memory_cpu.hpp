// The pre-allocated memory operator on the CPU schedules.
#ifndef QIV_ENGINE_PREALLOCATED_MEMORY_CPU_HPP
#define QIV_ENGINE_PREALLOCATED_MEMORY_CPU_HPP

#include "preallocated_memory.hpp"
#include "tensor_computing.h"

class PreAllocatedMemoryCPU : public PreAllocatedMemory {
public:
    PreAllocatedMemoryCPU(DataType dataType, TensorDesc tensorDesc) : PreAllocatedMemory(dataType, tensorDesc) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<PreAllocatedMemoryCPU> mem =
            std::shared_ptr<PreAllocatedMemoryCPU>(new PreAllocatedMemoryCPU(this->dt, this->desc));
        *mem = *this;
        return mem;
    }

    PreAllocatedMemoryCPU &operator=(const PreAllocatedMemoryCPU &) = default;

    void run() override
    {
        CHECK_STATUS(preallocated_memory(this->outputTensors[0], &this->archInfo));
    }

    // The stored descriptor comes from the model file: a type with an element size, a layout the engine knows, at
    // most six dims and a byte count within 32 bits.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.size() > 0) {
            CHECK_STATUS(NOT_MATCH);
        }
        const TensorDesc &d = this->desc;
        if (dataTypeBytes(d.dt) == 0 || static_cast<U32>(d.df) > static_cast<U32>(DF_NCHWC2NxC4) || d.nDims > DIM_LEN ||
            tensorNumBytes64(d) > UINT32_MAX) {
            UNI_ERROR_LOG("PreAllocatedMemory %s: the model's descriptor (type %u, layout %u, %u dims) can not be "
                          "allocated.\n",
                this->name.c_str(), static_cast<U32>(d.dt), static_cast<U32>(d.df), d.nDims);
        }
        CHECK_REQUIREMENT(!outTensors.empty());
        outTensors[0]->resize(this->desc);
        return SUCCESS;
    }
};

#endif
