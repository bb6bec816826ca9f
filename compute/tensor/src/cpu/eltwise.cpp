// Element-wise entry of the CPU operator layer: brings the inputs into the output's layout, cuts the output into
// blocks that every input serves with one index rule, and hands each block to the portable or the ARM kernel.
#include <cstring>

#include "cpu_functions.h"
#include "eltwise_general.h"
#include "eltwise_logical_general.h"
#include "tensor_transpose.h"

#ifdef __aarch64__
#include "arm/operators_arm.h"
#endif

namespace {

bool plain_layout(DataFormat df)
{
    return df == DF_NCHW || df == DF_NORMAL || df == DF_MTK || df == DF_MKT;
}

bool blocked_layout(DataFormat df)
{
    return df == DF_NCHWC8 || df == DF_NCHWC16;
}

// A 3-D DF_NHWC descriptor of dims d0, d1, d2 (innermost first) relabelled, without moving data, as a 4-D DF_NCHW
// one: w = 1, h = d1, c = d0, n = d2.
TensorDesc nhwc3d_as_nchw(TensorDesc desc)
{
    TensorDesc r = desc;
    r.df = DF_NCHW;
    r.nDims = 4;
    r.dims[0] = 1;
    r.dims[1] = desc.dims[1];
    r.dims[2] = desc.dims[0];
    r.dims[3] = desc.dims[2];
    r.dims[4] = 0;
    r.dims[5] = 0;
    return r;
}

// The input's dims aligned with the squeezed output: its k innermost dims dropped (all of them when it has fewer),
// outer dims of 1 added, or outer dims beyond the output's count dropped when they are 1.
TensorDesc aligned_to_output(TensorDesc in, U32 k, TensorDesc out, U32 index)
{
    U32 drop = (k < in.nDims) ? k : in.nDims;
    TensorDesc r = in;
    U32 n = in.nDims - drop;
    for (U32 d = 0; d < DIM_LEN; d++) {
        r.dims[d] = (d < n) ? in.dims[d + drop] : 1;
    }
    for (U32 d = out.nDims; d < n; d++) {
        if (r.dims[d] != 1) {
            UNI_ERROR_LOG("eltwise: input %u %s has more dimensions than the output %s.\n", index,
                tensorDescToString(in).c_str(), tensorDescToString(out).c_str());
        }
    }
    for (U32 d = out.nDims; d < DIM_LEN; d++) {
        r.dims[d] = 0;
    }
    r.nDims = out.nDims;
    return r;
}

Status eltwise_block(DataType dt, const std::vector<void *> &pointers, const std::vector<I32> &lengths, U32 num,
    U32 len, void *output, I32 mode, Arch arch)
{
    if (IS_GENERAL(arch)) {
        std::vector<const void *> in(pointers.begin(), pointers.end());
        if (eltwise_logical_mode(dt, mode)) {
            return eltwise_logical_general(dt, in, lengths, num, len, output, mode);
        }
        return eltwise_general(dt, in, lengths, num, len, output, mode);
    }
    if (IS_ARM(arch)) {
        // The logical forms on floating-point masks are computed by value on every processor kind; the ARM
        // kernels compute the bitwise forms on bytes themselves.
        if (dt != DT_U8 && eltwise_logical_mode(dt, mode)) {
            std::vector<const void *> in(pointers.begin(), pointers.end());
            return eltwise_logical_general(dt, in, lengths, num, len, output, mode);
        }
#ifdef __aarch64__
        return eltwise_arm(dt, pointers, lengths, num, len, output, mode, arch);
#else
        UNI_ERROR_LOG("eltwise_arm is not available in this build.\n");
#endif
    }
    return NOT_SUPPORTED;
}

}  // namespace

bool eltwise_relayout_target(TensorDesc inputDesc, TensorDesc outputDesc, TensorDesc *targetDesc)
{
    if (inputDesc.nDims < 3) {
        return false;
    }
    if (plain_layout(inputDesc.df) && plain_layout(outputDesc.df)) {
        return false;
    }
    U32 count = tensorNumElements(inputDesc);
    U32 outCount = tensorNumElements(outputDesc);
    if (inputDesc.df == outputDesc.df && count == outCount) {
        return false;
    }
    TensorDesc source = inputDesc;
    if (source.df == DF_NHWC && source.nDims == 3) {
        source = nhwc3d_as_nchw(source);
    }
    TensorDesc target = (count < outCount) ? source : outputDesc;
    target.df = outputDesc.df;
    *targetDesc = target;
    return true;
}

Status eltwise_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, EltwiseParamSpec eltwiseDesc,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, Arch arch)
{
    U32 num = static_cast<U32>(inputDesc.size());
    if (num < 2 || outputDesc.nDims == 0) {
        return NOT_MATCH;
    }
    CHECK_REQUIREMENT(input.size() == inputDesc.size());
    CHECK_REQUIREMENT(outputDesc.nDims <= DIM_LEN);

    // Layout step: inputs in another layout are converted into the scratch, which must hold them.
    U8 *cursor = static_cast<U8 *>(tmp);
    U64 used = 0;
    for (U32 i = 0; i < num; i++) {
        TensorDesc tmpDesc;
        if (!eltwise_relayout_target(inputDesc[i], outputDesc, &tmpDesc)) {
            continue;
        }
        U64 bytes = tensorNumBytes64(tmpDesc);
        if (nullptr == tmp || used + bytes > tmpBytes) {
            UNI_ERROR_LOG("eltwise: the scratch of %u bytes can not hold input %u in the output's layout "
                          "(%llu bytes).\n",
                tmpBytes, i, static_cast<unsigned long long>(used + bytes));
        }
        TensorDesc sourceDesc = inputDesc[i];
        if (sourceDesc.df == DF_NHWC && sourceDesc.nDims == 3) {
            sourceDesc = nhwc3d_as_nchw(sourceDesc);
        }
        void *ptr = cursor;
        CHECK_STATUS(transformFormat(sourceDesc, input[i], tmpDesc, ptr));
        inputDesc[i] = tmpDesc;
        input[i] = ptr;
        cursor += bytes;
        used += bytes;
    }

    // Every input is read in the output's element type.
    for (U32 i = 0; i < num; i++) {
        if (inputDesc[i].dt != outputDesc.dt) {
            UNI_ERROR_LOG("eltwise: input %u %s does not have the output's type %s.\n", i,
                tensorDescToString(inputDesc[i]).c_str(), DataTypeName[outputDesc.dt]);
        }
    }

    // Squeeze the innermost dims of 1 (never the outermost) from the output and as many from every input.
    U32 k = 0;
    while (k + 1 < outputDesc.nDims && outputDesc.dims[k] == 1) {
        k++;
    }
    TensorDesc squeezed = outputDesc;
    for (U32 d = 0; d < DIM_LEN; d++) {
        squeezed.dims[d] = (d + k < outputDesc.nDims) ? outputDesc.dims[d + k] : 0;
    }
    squeezed.nDims = outputDesc.nDims - k;
    for (U32 i = 0; i < num; i++) {
        inputDesc[i] = aligned_to_output(inputDesc[i], k, squeezed, i);
    }

    // Each input dim must equal the output's or be 1 (then it is repeated); nothing else can be read in bounds.
    for (U32 i = 0; i < num; i++) {
        for (U32 d = 0; d < squeezed.nDims; d++) {
            if (inputDesc[i].dims[d] != squeezed.dims[d] && inputDesc[i].dims[d] != 1) {
                UNI_ERROR_LOG("eltwise: input %u (dims %s after alignment) does not broadcast to the output %s.\n", i,
                    tensorDescToString(inputDesc[i]).c_str(), tensorDescToString(outputDesc).c_str());
            }
        }
    }

    // Width rule of the channel-blocked layouts; beyond it a blocked tensor is read in its memory order, which
    // the coordinates below do not follow unless every input has the output's shape.
    std::vector<I32> lengths(num);
    bool widthsDiffer = false;
    for (U32 i = 0; i < num; i++) {
        lengths[i] = static_cast<I32>(inputDesc[i].dims[0]);
        widthsDiffer = widthsDiffer || (inputDesc[i].dims[0] != squeezed.dims[0]);
    }
    if (widthsDiffer && blocked_layout(inputDesc[0].df)) {
        UNI_ERROR_LOG("For NCHWC8 and NCHWC16, eltwise can only handle inputs with matching widths\n");
    }
    if (blocked_layout(inputDesc[0].df) || blocked_layout(squeezed.df)) {
        for (U32 i = 0; i < num; i++) {
            for (U32 d = 0; d < squeezed.nDims; d++) {
                if (inputDesc[i].dims[d] != squeezed.dims[d]) {
                    UNI_ERROR_LOG("eltwise: channel-blocked input %u %s must have the output's shape %s.\n", i,
                        tensorDescToString(inputDesc[i]).c_str(), tensorDescToString(outputDesc).c_str());
                }
            }
        }
    }

    // Block length: merged over the leading dims that every input shares with the output.
    U32 blockLength = squeezed.dims[0];
    if (!widthsDiffer) {
        for (U32 d = 1; d < squeezed.nDims; d++) {
            bool same = true;
            for (U32 i = 0; i < num; i++) {
                same = same && (inputDesc[i].dims[d] == squeezed.dims[d]);
            }
            if (!same) {
                break;
            }
            blockLength *= squeezed.dims[d];
            for (U32 i = 0; i < num; i++) {
                lengths[i] *= static_cast<I32>(squeezed.dims[d]);
            }
        }
    }

    U32 outCount = tensorNumElements(squeezed);
    if (outCount == 0) {
        return NOT_SUPPORTED;
    }
    for (U32 i = 0; i < num; i++) {
        if (nullptr == input[i]) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }

    I32 mode = static_cast<I32>(eltwiseDesc.mode);
    U32 outSize = bytesOf(squeezed.dt);
    Status status = NOT_SUPPORTED;
    std::vector<void *> pointers(num);
    U32 coordinate[DIM_LEN];
    for (U32 g = 0; g < outCount; g += blockLength) {
        U32 rest = g;
        for (U32 d = 0; d < squeezed.nDims; d++) {
            coordinate[d] = rest % squeezed.dims[d];
            rest /= squeezed.dims[d];
        }
        for (U32 i = 0; i < num; i++) {
            U64 index = 0;
            for (U32 d = squeezed.nDims; d-- > 0;) {
                U32 size = inputDesc[i].dims[d];
                index = index * size + coordinate[d] % size;
            }
            pointers[i] = static_cast<U8 *>(input[i]) + index * bytesOf(inputDesc[i].dt);
        }
        void *out = static_cast<U8 *>(output) + static_cast<U64>(g) * outSize;
        status = eltwise_block(squeezed.dt, pointers, lengths, num, blockLength, out, mode, arch);
        if (status != SUCCESS) {
            break;
        }
    }

    if (status == SUCCESS && eltwiseDesc.fused_activation != AM_None) {
        ActivationParamSpec p;
        std::memset(&p, 0, sizeof(p));
        p.mode = eltwiseDesc.fused_activation;
        status = activation_cpu(squeezed, output, p, squeezed, output, arch);
    }
    return status;
}
