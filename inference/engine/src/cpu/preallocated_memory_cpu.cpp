// The member functions of PreAllocatedMemoryCPU declared in preallocated_memory_cpu.hpp.
#include "preallocated_memory_cpu.hpp"

// Provides an output tensor whose shape, type and layout come from the layer's own descriptor
// instead of from an input. Shape inference checks that descriptor and then gives it to output 0.
std::shared_ptr<Operator> PreAllocatedMemoryCPU::clone()
{
    std::shared_ptr<PreAllocatedMemoryCPU> mem =
        std::shared_ptr<PreAllocatedMemoryCPU>(new PreAllocatedMemoryCPU(this->dt, this->desc));
    *mem = *this;
    return mem;
}

Status PreAllocatedMemoryCPU::infer_output_tensors_size(
    std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.size() > 0) {
        CHECK_STATUS(NOT_MATCH);
    }
    const TensorDesc &d = this->desc;
    // The type and layout are checked as plain numbers because they come from the model. The size
    // is counted in 64 bits, since a 32-bit count could wrap round and pass.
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
