// Element-wise front-end: the broadcast output shape, the scratch of re-laid and dequantised inputs, and the
// computation through the CPU layer.
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// The dims of a 3-D DF_NHWC input take part in the broadcast with their two innermost values exchanged.
TensorDesc broadcast_view(TensorDesc desc)
{
    // Dims {8, 5, 2} take part as {5, 8, 2}. Only the by-value copy changes, and its df stays
    // DF_NHWC.
    if (desc.df == DF_NHWC && desc.nDims == 3) {
        U32 d = desc.dims[0];
        desc.dims[0] = desc.dims[1];
        desc.dims[1] = d;
    }
    return desc;
}

// The type an input has when eltwise_cpu reads it: int8 inputs are first dequantised into the output's type.
TensorDesc working_desc(TensorDesc inputDesc, TensorDesc outputDesc)
{
    // Only the type changes; dims and layout stay. The size query and the run both size the
    // dequantised copy through this function, so their byte counts agree as long as it is their
    // single source.
    if (inputDesc.dt == DT_I8) {
        inputDesc.dt = outputDesc.dt;
    }
    return inputDesc;
}

}  // namespace

// Starts from the input with the most dims, widens its extents against every input, then settles
// the layout. The descriptors arrive by value, so rewriting them here does not reach the caller.
Status eltwise_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 num = static_cast<U32>(inputDesc.size());
    if (num == 0) {
        return NOT_MATCH;
    }
    // A single input has nothing to broadcast with, so its descriptor passes through unchanged,
    // without the exchange of broadcast_view.
    if (num == 1) {
        *outputDesc = inputDesc[0];
        return SUCCESS;
    }
    U32 arg = 0;
    for (U32 i = 1; i < num; i++) {
        // The strict comparison keeps the earliest input among those of equal rank. Its type and
        // layout become the starting point of the output, so the input order can matter.
        if (inputDesc[i].nDims > inputDesc[arg].nDims) {
            arg = i;
        }
    }
    for (U32 i = 0; i < num; i++) {
        // The rank is checked before the loops below use it to index dims.
        CHECK_REQUIREMENT(inputDesc[i].nDims <= DIM_LEN);
        inputDesc[i] = broadcast_view(inputDesc[i]);
    }
    TensorDesc out = inputDesc[arg];
    // Dims aligned at the innermost end: equal sizes stay, a size of 1 stretches to the other; two different sizes
    // neither of which is 1 do not broadcast.
    for (U32 m = 0; m < out.nDims; m++) {
        for (U32 i = 0; i < num; i++) {
            // An input with fewer dims has no say in the outer ones, as if its extent there were
            // 1.
            if (inputDesc[i].nDims <= m) {
                continue;
            }
            U32 a = out.dims[m], b = inputDesc[i].dims[m];
            if (a == b || b == 1) {
                continue;
            }
            // The stretched extent stays in out for the inputs that follow. With {4, 1, 3} and {1,
            // 5}, m = 0 keeps 4, m = 1 turns 1 into 5 and m = 2 skips the second input, giving {4,
            // 5, 3}. A third input with 6 at m = 1 would then conflict with 5.
            if (a == 1) {
                out.dims[m] = b;
                continue;
            }
            UNI_ERROR_LOG("eltwise: input %u %s does not broadcast with %s (dimension %u from the innermost).\n", i,
                tensorDescToString(inputDesc[i]).c_str(), tensorDescToString(inputDesc[arg]).c_str(), m);
        }
    }
    U32 blocked8 = 0, blocked16 = 0;
    bool sameDims = true;
    for (U32 i = 0; i < num; i++) {
        blocked8 += (inputDesc[i].df == DF_NCHWC8) ? 1 : 0;
        blocked16 += (inputDesc[i].df == DF_NCHWC16) ? 1 : 0;
        for (U32 d = 0; d < inputDesc[0].nDims; d++) {
            sameDims = sameDims && (inputDesc[i].dims[d] == inputDesc[0].dims[d]);
        }
    }
    // Only a mix needs a decision: when all inputs are blocked alike, out already has that layout
    // from its starting input.
    if (blocked8 > 0 && blocked8 < num) {
        out.df = DF_NCHWC8;
    }
    if (blocked16 > 0 && blocked16 < num) {
        out.df = DF_NCHWC16;
    }
    // This comes after the two choices above because it overrides them: inputs of different
    // extents, such as 8 channels of 4x4 and 8 channels of 1x1, give a plain DF_NCHW output even
    // if all are blocked.
    if ((blocked8 > 0 || blocked16 > 0) && !sameDims) {
        out.df = DF_NCHW;
    }
    *outputDesc = out;
    return SUCCESS;
}

Status eltwise_infer_output_size(std::vector<Tensor *> inputTensors, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (Tensor *t : inputTensors) {
        if (nullptr == t) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    TensorDesc outputDesc = outputTensor->get_desc();
    Status status = NOT_SUPPORTED;
    if (!arch_is_gpu(archInfo->arch)) {
        status = eltwise_infer_output_size_cpu(get_desc_from_tensor_ptrs(inputTensors), &outputDesc);
    }
    // The resize also runs after a failure, with the descriptor the output already had, so the
    // caller must look at the status.
    outputTensor->resize(outputDesc);
    return status;
}

// Counts the scratch in the two stages that eltwise uses it: its own dequantised copies first,
// then the re-laid copies for eltwise_cpu. A change to either stage must be made here as well.
Status eltwise_infer_forward_tmp_bytes(
    std::vector<Tensor> inputTensors, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    // On the GPU kinds *bytes is left as the caller set it.
    if (arch_is_gpu(archInfo->arch)) {
        return SUCCESS;
    }
    TensorDesc outputDesc = outputTensor.get_desc();
    // Summed in 64 bits, so that the check against UINT32_MAX sees the real total and not a
    // wrapped one.
    U64 total = 0;
    for (const Tensor &t : inputTensors) {
        TensorDesc desc = working_desc(t.get_desc(), outputDesc);
        if (t.get_desc().dt == DT_I8) {
            total += tensorNumBytes64(desc);  // the dequantised copy
        }
        TensorDesc target;
        // The target is derived from the dequantised descriptor because that is what eltwise_cpu
        // receives. An int8 input can therefore count twice: 64 elements with a DT_F32 output take
        // 256 bytes dequantised, plus the re-laid copy if one is needed.
        if (eltwise_relayout_target(desc, outputDesc, &target)) {
            total += tensorNumBytes64(target);  // the copy in the output's layout
        }
    }
    if (total > UINT32_MAX) {
        UNI_ERROR_LOG(
            "eltwise: the scratch of %llu bytes does not fit 32 bits.\n", static_cast<unsigned long long>(total));
    }
    *bytes = static_cast<U32>(total);
    return SUCCESS;
}

Status eltwise(std::vector<Tensor> inputTensors, EltwiseParamSpec eltwiseDesc, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> inputDesc = get_desc_from_tensors(inputTensors);
    std::vector<void *> input = get_data_from_tensors(inputTensors, arch);
    U64 tmpBytes = tmpTensor.bytes();
    U8 *tmp = static_cast<U8 *>(get_ptr_from_tensor(tmpTensor, arch));
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    // Bytes of scratch already handed out; the dequantised inputs are packed one after another
    // from the start.
    U64 offset = 0;
    for (size_t i = 0; i < inputTensors.size(); i++) {
        if (inputDesc[i].dt != DT_I8) {
            continue;
        }
        F32 scale = inputTensors[i].get_scale();
        TensorDesc desc = working_desc(inputDesc[i], outputDesc);
        U64 bytes = tensorNumBytes64(desc);
        // Tested before each write. With 500 bytes of scratch and two inputs of 256 bytes each,
        // the first fits and the second would need 512.
        if (nullptr == tmp || offset + bytes > tmpBytes) {
            UNI_ERROR_LOG("eltwise: the scratch of %llu bytes can not hold the dequantised input %zu (%llu bytes).\n",
                static_cast<unsigned long long>(tmpBytes), i, static_cast<unsigned long long>(offset + bytes));
        }
        Tensor dTensor = make_scratch_tensor(tmp + offset, desc);
        // An empty tensor in the bias position: the inputs are dequantised without a bias.
        Tensor bTensor(CPUMem);
        CHECK_STATUS(dequantize(inputTensors[i], &scale, bTensor, dTensor, archInfo));
        // Pointer and descriptor are replaced together; with only one of them changed, eltwise_cpu
        // would read the data by the wrong type.
        input[i] = tmp + offset;
        inputDesc[i] = desc;
        offset += bytes;
    }
    if (arch_is_cpu(arch)) {
        // The kernel gets just the scratch behind the dequantised inputs, which must stay intact
        // while it reads them. A null scratch is passed on as null, with no offset added.
        return eltwise_cpu(inputDesc, input, eltwiseDesc, static_cast<U32>(tmpBytes - offset),
            (tmp == nullptr) ? nullptr : tmp + offset, outputDesc, output, arch);
    }
    return NOT_SUPPORTED;
}
