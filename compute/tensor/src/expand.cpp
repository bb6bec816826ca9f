// Expand front-end: broadcasts a tensor to a target shape with byte copies (no CPU-layer kernel).
#include <cstring>

#include "frontend_common.h"
#include "shape_index.h"
#include "tensor_computing.h"

namespace {

// The broadcast copy, from the outermost output dim d inwards; s is the split dim below which no dim is broadcast.
struct ExpandCopy {
    TensorDesc in, out;
    U32 s;
    // Bytes of the input run below dim s, which the output holds unchanged and which is copied in
    // one piece.
    U64 block;
    // Bytes from one index of dim d to the next in the input; outSlab holds the same for the
    // output.
    U64 inSlab[DIM_LEN + 1];
    U64 outSlab[DIM_LEN + 1];

    // Fills the output slab that spans dims 0 to d. The first call must have d >= s, because the
    // recursion counts down and stops at s.
    void copy(U32 d, const U8 *src, U8 *dst) const
    {
        if (d == s) {
            for (U64 r = 0; r < out.dims[s]; r++) {
                std::memcpy(dst + r * block, src, block);
            }
            return;
        }
        // Dims beyond the input's rank count as extents of 1.
        bool broadcast = d >= in.nDims || in.dims[d] == 1;
        if (broadcast) {
            // The first slab is built from the input and then repeated from the output itself,
            // since src holds only the unexpanded data. Starting at r = 1 keeps source and
            // destination apart.
            copy(d - 1, src, dst);
            for (U64 r = 1; r < out.dims[d]; r++) {
                std::memcpy(dst + r * outSlab[d], dst, outSlab[d]);
            }
            return;
        }
        for (U64 k = 0; k < in.dims[d]; k++) {
            copy(d - 1, src + k * inSlab[d], dst + k * outSlab[d]);
        }
    }
};

}  // namespace

Status expand_infer_output_size(Tensor *inputTensor, ExpandParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = inputDesc;
    // Expanding can add outer dims but not remove any.
    CHECK_REQUIREMENT((I32)inputDesc.nDims <= p.shape_size);
    if (p.shape_size < 1 || p.shape_size > DIM_LEN) {
        UNI_ERROR_LOG("expand: a target shape of %d dims (a tensor has 1 to %d).\n", p.shape_size, DIM_LEN);
    }
    outputDesc.nDims = static_cast<U32>(p.shape_size);
    for (I32 i = 0; i < p.shape_size; i++) {
        // The target shape lists the outermost dim first, a descriptor the innermost. Input dims
        // {4, 1} with the target 2, 3, 4 give {4, 3, 2}: i = 0 adds dim 2, i = 1 stretches dim 1
        // and i = 2 keeps dim 0.
        U32 reverseDim = static_cast<U32>(p.shape_size - 1 - i);
        if (reverseDim >= inputDesc.nDims || inputDesc.dims[reverseDim] == 1) {
            if (p.shape_dims[i] < 1) {
                UNI_ERROR_LOG("expand: the target extent %d of dim %d must be at least 1.\n", p.shape_dims[i], i);
            }
            outputDesc.dims[reverseDim] = static_cast<U32>(p.shape_dims[i]);
        } else {
            // A dim that is not 1 keeps the input's extent. A target that is smaller, such as 1 or
            // -1, is accepted and has no effect; a larger one is refused.
            CHECK_REQUIREMENT(p.shape_dims[i] <= (I32)inputDesc.dims[reverseDim]);
        }
    }
    check_shape_fits_32_bits("expand", outputDesc);
    // The run takes a blocked input out of its blocks before copying, so the output has the plain
    // layout.
    if (outputDesc.df == DF_NCHWC8) {
        outputDesc.df = DF_NCHW;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status expand_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)outputTensor;
    if (arch_is_gpu(archInfo->arch)) {
        return SUCCESS;
    }
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    *bytes = 0;
    TensorDesc inputDesc = inputTensor.get_desc();
    // Only a blocked input needs scratch, for one unblocked copy of the same size.
    if (inputDesc.df == DF_NCHWC8) {
        *bytes += tensorNumBytes(inputDesc);
    }
    return SUCCESS;
}

Status expand(Tensor inputTensor, ExpandParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)p;
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    const void *source = get_ptr_from_tensor(inputTensor, arch);
    DataFormat idf = inputDesc.df;
    if (idf == DF_NCHWC8) {
        CHECK_REQUIREMENT(tmpTensor.bytes() >= tensorNumBytes(inputDesc));
        void *scratch = get_ptr_from_tensor(tmpTensor, arch);
        // The descriptor goes in by address along with the data; the steps below use this local
        // pair and not the tensor.
        source = unblocked(&inputDesc, source, scratch);
    } else {
        CHECK_REQUIREMENT(idf == DF_NCHW || idf == DF_MTK || idf == DF_NORMAL);
    }
    U32 e = movable_element_bytes(inputDesc.dt);
    if (e == 0) {
        return NOT_SUPPORTED;
    }
    // The output must be a broadcast of the input: every dim the input does not broadcast keeps its extent.
    bool fits = outputDesc.dt == inputDesc.dt && outputDesc.nDims >= inputDesc.nDims && outputDesc.nDims <= DIM_LEN;
    for (U32 d = 0; fits && d < inputDesc.nDims; d++) {
        fits = inputDesc.dims[d] == 1 || outputDesc.dims[d] == inputDesc.dims[d];
    }
    if (!fits) {
        UNI_ERROR_LOG("expand: the output %s is no broadcast of the input %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    // Needed before the copy as well: ExpandCopy writes the first slab of a broadcast dim without
    // looking at its extent, so an output extent of 0 would still be written to.
    if (tensorNumElements64(outputDesc) == 0 || tensorNumElements64(inputDesc) == 0) {
        return SUCCESS;
    }
    U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, arch));
    if (nullptr == source || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    ExpandCopy c;
    c.in = inputDesc;
    c.out = outputDesc;
    // Stays at the input's rank if no extent is 1; otherwise the loop picks the innermost such
    // dim.
    c.s = inputDesc.nDims;
    for (U32 k = 0; k < inputDesc.nDims; k++) {
        if (inputDesc.dims[k] == 1) {
            c.s = k;
            break;
        }
    }
    // For 4-byte elements, input {4, 1, 3} and output {4, 5, 3}, s is 1, inSlab is {4, 16, 16} and
    // outSlab is {4, 16, 80}. The block is 16 bytes: it is written 5 times for each of the 3 outer
    // indices, 240 bytes in all.
    U64 inSlab = e, outSlab = e;
    for (U32 d = 0; d < outputDesc.nDims; d++) {
        c.inSlab[d] = inSlab;
        c.outSlab[d] = outSlab;
        inSlab *= (d < inputDesc.nDims) ? inputDesc.dims[d] : 1;
        outSlab *= outputDesc.dims[d];
    }
    // The index is clamped to the entries filled above; when s equals the output's rank, the block
    // is not used.
    c.block = c.inSlab[c.s < outputDesc.nDims ? c.s : outputDesc.nDims - 1];
    // Equal rank and no extent of 1 mean that both shapes are the same, so one copy does it. The
    // recursion could not handle this case, as it would start below s.
    if (c.s == outputDesc.nDims) {
        std::memcpy(output, source, tensorNumBytes(inputDesc));
        return SUCCESS;
    }
    c.copy(outputDesc.nDims - 1, static_cast<const U8 *>(source), output);
    return SUCCESS;
}
