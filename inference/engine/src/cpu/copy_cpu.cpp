// The member functions of CopyCPU declared in copy_cpu.hpp.
#include "copy_cpu.hpp"

// Copies one run of elements per batch from the first input tensor into the second, so the output
// tensor is given nothing but a descriptor without dimensions. run() takes the run length and the
// steps between batches from the parameters or, where those are negative, from the tensor shapes.
// Optional third and fourth inputs hold one block number per batch, which block_indices() checks
// and run() adds to the source and destination positions.
std::shared_ptr<Operator> CopyCPU::clone()
{
    std::shared_ptr<CopyCPU> mem = std::shared_ptr<CopyCPU>(new CopyCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status CopyCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.size() < 2) {
        UNI_ERROR_LOG(
            "Copy %s needs a source and a destination, but has %zu inputs.\n", this->name.c_str(), inTensors.size());
    }
    // The copied values land in input 1, so the output has no elements of its own and gets zero
    // dimensions.
    if (!outTensors.empty()) {
        TensorDesc desc = outTensors[0]->get_desc();
        desc.dt = this->dt;
        desc.df = DF_NORMAL;
        desc.nDims = 0;
        outTensors[0]->resize(desc);
    }
    return SUCCESS;
}

void CopyCPU::run()
{
    CHECK_REQUIREMENT(this->inputTensors.size() >= 2);
    TensorDesc srcDesc = this->inputTensors[0].get_desc();
    TensorDesc dstDesc = this->inputTensors[1].get_desc();
    // Dimensions are stored innermost first, so the last one is the batch. A source without
    // dimensions gives 0, and the loop below does not run.
    U32 batch = (srcDesc.nDims == 0) ? 0 : srcDesc.dims[srcDesc.nDims - 1];
    U32 srcCount = tensorNumElements(srcDesc);
    U32 dstCount = tensorNumElements(dstDesc);
    // A negative length means one whole batch of the source: 12 elements in 3 batches give 4. The
    // batch test keeps the division from dividing by 0.
    I64 copyLength = (this->p.length >= 0) ? this->p.length : ((batch == 0) ? 0 : srcCount / batch);
    I64 srcBatchStep, srcBlockStep, dstBatchStep, dstBlockStep;
    // The sign of the batch step alone decides for both steps: a block step from the parameters
    // counts only together with a batch step that is not negative.
    if (this->p.src_batch_step >= 0) {
        srcBatchStep = this->p.src_batch_step;
        srcBlockStep = this->p.src_block_step;
    } else {
        srcBatchStep = srcBlockStep = (batch == 0) ? 0 : srcCount / batch;
    }
    if (this->p.dst_batch_step >= 0) {
        dstBatchStep = this->p.dst_batch_step;
        dstBlockStep = this->p.dst_block_step;
    } else {
        dstBatchStep = dstBlockStep = (batch == 0) ? 0 : dstCount / batch;
    }
    const I32 *srcBlocks = block_indices(2, batch);
    const I32 *dstBlocks = block_indices(3, batch);
    for (U32 i = 0; i < batch; i++) {
        I64 srcBlock = (srcBlocks == nullptr) ? 0 : srcBlocks[i];
        I64 dstBlock = (dstBlocks == nullptr) ? 0 : dstBlocks[i];
        // Offsets and block indices come from the model and from tensors: they are formed without wrapping,
        // and an element index outside the 32-bit range is refused before the copy checks its ranges.
        I64 srcIndex = static_cast<I64>(i) * srcBatchStep + srcBlock * srcBlockStep + this->p.src_offset;
        // With batch step 4, block step 4 and offset 1, batch 2 with block 1 starts at 2 * 4 + 1 *
        // 4 + 1 = 13.
        I64 dstIndex = static_cast<I64>(i) * dstBatchStep + dstBlock * dstBlockStep + this->p.dst_offset;
        if (srcIndex < 0 || srcIndex > UINT32_MAX || dstIndex < 0 || dstIndex > UINT32_MAX || copyLength > UINT32_MAX) {
            UNI_ERROR_LOG("Copy %s: batch %u would copy %lld elements from element %lld to element %lld.\n",
                this->name.c_str(), i, static_cast<long long>(copyLength), static_cast<long long>(srcIndex),
                static_cast<long long>(dstIndex));
        }
        CHECK_STATUS(copy(this->inputTensors, static_cast<U32>(srcIndex), static_cast<U32>(dstIndex), 0, 0,
            static_cast<U32>(copyLength), &this->archInfo));
    }
}

// Returns a pointer into the memory of input k, valid as long as that tensor's memory. A null
// result means that the input is absent, and run() then takes block 0 for each batch.
const I32 *CopyCPU::block_indices(size_t k, U32 batch)
{
    if (this->inputTensors.size() <= k) {
        return nullptr;
    }
    const Tensor &t = this->inputTensors[k];
    // The division rounds down, so a partial index at the end does not count: 10 bytes hold 2
    // indices.
    if (bytesOf(t.get_desc().dt) != 4 || t.bytes() / 4 < batch) {
        UNI_ERROR_LOG("Copy %s: input %zu %s must hold %u 32-bit block indices.\n", this->name.c_str(), k,
            tensorDescToString(t.get_desc()).c_str(), batch);
    }
    const I32 *data = static_cast<const I32 *>(static_cast<CpuMemory *>(t.get_memory().get())->get_ptr());
    // With no batches no index is read, so a null pointer is accepted then.
    if (batch > 0 && nullptr == data) {
        CHECK_STATUS(NULL_POINTER);
    }
    return data;
}
