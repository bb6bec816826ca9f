// Pooling front-end: the output descriptor under four rounding rules, the scratch size and the computation, which
// the kernels do on DF_NCHWC8 data (other layouts are converted into the scratch and back).
#include <cmath>
#include <cstring>

#include "convolution_common.h"
#include "cpu_functions.h"
#include "quant_scale.h"
#include "tensor_computing_general.h"
#include "tensor_transpose.h"
#if defined(__aarch64__)
#include "arm/arm_pooling_dequantize.h"
#endif

namespace {

// A kernel extent of 0 means the whole extent of its axis.
PoolingParamSpec with_kernel_defaults(PoolingParamSpec p, TensorDesc inputDesc)
{
    // A 3-D tensor has a single spatial axis, dims[0], which is treated as the height; its width
    // kernel therefore defaults to 1.
    const bool threeD = (inputDesc.nDims == 3);
    if (p.kernel_w == 0) {
        p.kernel_w = threeD ? 1 : inputDesc.dims[0];
    }
    if (p.kernel_h == 0) {
        p.kernel_h = threeD ? inputDesc.dims[0] : inputDesc.dims[1];
    }
    // This is filled in for every rank, but the output size reads kernel_t only for five
    // dimensions.
    if (p.kernel_t == 0) {
        p.kernel_t = threeD ? inputDesc.dims[1] : inputDesc.dims[2];
    }
    return p;
}

// One axis under the record's rounding rule. A record whose windows cannot be placed on the input (a stride of 0,
// a kernel of 0 or larger than the padded input, a padding not smaller than the kernel) ends the process.
U32 pooling_extent(const char *axis, U32 i, U32 k, U32 s, U32 a, U32 b, U32 roundMode)
{
    // This has to come before the switch, where every rounding rule divides by s.
    if (s == 0) {
        UNI_ERROR_LOG("pooling: the %s stride is 0.\n", axis);
    }
    // The sum is taken in 64 bits so that a large extent plus its paddings cannot wrap. The test
    // below then also keeps padded - k from dropping under zero.
    const U64 padded = static_cast<U64>(i) + a + b;
    if (k == 0 || k > padded) {
        UNI_ERROR_LOG("pooling: the %s kernel %u does not fit the padded input of %llu.\n", axis, k,
            static_cast<unsigned long long>(padded));
    }
    if (a >= k || b >= k) {
        UNI_ERROR_LOG("pooling: the %s paddings %u and %u are not smaller than the kernel %u.\n", axis, a, b, k);
    }
    double value = 0;
    // With i = 8, k = 3, s = 2 and no padding, rule 0 gives ceil(2.5) + 1 = 4, rule 1 gives
    // floor(2.5) + 1 = 3, rule 2 gives ceil(8 / 2) = 4 and rule 3 gives ceil(6 / 2) = 3. Rules 2
    // and 3 leave the paddings out of the value.
    switch (roundMode) {
        case 0: value = std::ceil(static_cast<double>(padded - k) / s) + 1; break;
        case 1: value = std::floor(static_cast<double>(padded - k) / s) + 1; break;
        case 2: value = std::ceil(static_cast<double>(i) / s); break;
        case 3:
            // The earlier test compared k with the padded extent only. With i = 3, k = 5 and a
            // padding of 2 it passes, and the unsigned i - k + 1 would wrap to a huge number.
            if (k > i) {
                UNI_ERROR_LOG("pooling: the %s kernel %u is larger than the input's %u.\n", axis, k, i);
            }
            value = std::ceil(static_cast<double>(i - k + 1) / s);
            break;
        default: return 0;
    }
    // The condition is written as a negated range so that a NaN fails it too. An input extent of 0
    // under rule 2 gives 0 and is stopped here.
    if (!(value >= 1.0 && value <= 2147483647.0)) {
        UNI_ERROR_LOG("pooling: the %s output extent %g is not usable.\n", axis, value);
    }
    return static_cast<U32>(value);
}

// The descriptor with its channel extent rounded up to a multiple of 8 in DF_NCHWC8.
TensorDesc blocked_desc(TensorDesc desc)
{
    TensorDesc blocked = desc;
    // Extents are stored innermost first, so the channels sit just before the outermost one: index
    // 2 of four, index 3 of five. 13 channels become (13 + 7) / 8 * 8 = 16.
    U32 &c = blocked.dims[blocked.nDims - 2];
    c = (c + 7) / 8 * 8;
    blocked.df = DF_NCHWC8;
    return blocked;
}

bool is_blocked(DataFormat df)
{
    return df == DF_NCHWC8 || df == DF_NCHWC16;
}

}  // namespace

// This works on descriptors alone and expects kernel extents of 0 to be resolved already, since
// pooling_extent rejects them. Channel and batch extents carry over from the input, and
// *outputDesc is written only once every axis has passed.
Status pooling_infer_output_size_cpu(TensorDesc inputDesc, PoolingParamSpec poolingParamSpec, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.nDims < 3 || inputDesc.nDims > 5) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    const PoolingParamSpec &p = poolingParamSpec;
    if (p.round_mode > 3) {
        return NOT_SUPPORTED;
    }
    TensorDesc desc = inputDesc;
    if (inputDesc.nDims == 3) {
        desc.dims[0] =
            pooling_extent("height", inputDesc.dims[0], p.kernel_h, p.stride_h, p.pad_top, p.pad_bottom, p.round_mode);
        desc.dims[3] = 1;
        desc.dims[4] = desc.dims[5] = 0;
    } else {
        desc.dims[0] =
            pooling_extent("width", inputDesc.dims[0], p.kernel_w, p.stride_w, p.pad_left, p.pad_right, p.round_mode);
        desc.dims[1] =
            pooling_extent("height", inputDesc.dims[1], p.kernel_h, p.stride_h, p.pad_top, p.pad_bottom, p.round_mode);
        if (inputDesc.nDims == 5) {
            desc.dims[2] = pooling_extent(
                "depth", inputDesc.dims[2], p.kernel_t, p.stride_t, p.pad_before, p.pad_after, p.round_mode);
        }
    }
    *outputDesc = desc;
    return SUCCESS;
}

// Tells whether the last window on some axis begins beyond the input's final element, which
// rounding up can cause: extent 5, kernel 2, stride 5 and no padding give two outputs under rule
// 0, and the second starts at 5, past positions 0 to 4. The first such axis is reported.
bool pooling_window_past_input(
    TensorDesc inputDesc, PoolingParamSpec poolingParamSpec, TensorDesc outputDesc, PoolingWindowPastInput *found)
{
    const PoolingParamSpec &p = poolingParamSpec;
    struct Axis {
        const char *name;
        U32 dim, stride, pad;
    };
    const Axis threeD[] = {{"height", 0, p.stride_h, p.pad_top}};
    const Axis fourD[] = {{"width", 0, p.stride_w, p.pad_left}, {"height", 1, p.stride_h, p.pad_top},
        {"depth", 2, p.stride_t, p.pad_before}};
    const Axis *axes = (inputDesc.nDims == 3) ? threeD : fourD;
    // Four and five dimensions share one table; the depth entry is reached only with five.
    const U32 count = (inputDesc.nDims == 3) ? 1 : (inputDesc.nDims == 5 ? 3 : 2);
    for (U32 i = 0; i < count; i++) {
        const Axis &a = axes[i];
        const U32 outputs = outputDesc.dims[a.dim];
        // An extent of 0 has no last window, and outputs - 1 would wrap.
        if (outputs == 0) {
            continue;
        }
        // Signed arithmetic is needed because leading padding puts the first window at -pad.
        const I64 start = static_cast<I64>(outputs - 1) * a.stride - a.pad;
        if (start >= static_cast<I64>(inputDesc.dims[a.dim])) {
            if (found != nullptr) {
                *found = {a.name, start, inputDesc.dims[a.dim]};
            }
            return true;
        }
    }
    return false;
}

Status pooling_infer_output_size(
    Tensor *inputTensor, PoolingParamSpec poolingParamSpec, Tensor *outputTensor, ArchInfo_t /*archInfo*/)
{
    if (inputTensor == nullptr || outputTensor == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    // Defaults must be resolved before the size is computed, because a kernel of 0 is an error
    // there.
    PoolingParamSpec p = with_kernel_defaults(poolingParamSpec, inputDesc);
    CHECK_STATUS(pooling_infer_output_size_cpu(inputDesc, p, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status pooling_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    *bytes = 0;
    TensorDesc inputDesc = tensor_3d_as_4d(inputTensor.get_desc());
    TensorDesc outputDesc = tensor_3d_as_4d(outputTensor.get_desc());
    // Every layout but the channel-blocked ones is converted into the scratch, and the result converted back.
    if (is_blocked(inputDesc.df) || inputDesc.nDims < 4) {
        return SUCCESS;
    }
    // The scratch holds the blocked input followed by the blocked output, both with channels
    // rounded up to 8. pooling() computes the same sum and checks it, so the two must change
    // together.
    const U64 total =
        static_cast<U64>(tensorNumBytes(blocked_desc(inputDesc))) + tensorNumBytes(blocked_desc(outputDesc));
    if (total > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "pooling: a scratch of %llu bytes does not fit 32 bits.\n", static_cast<unsigned long long>(total));
    }
    *bytes = static_cast<U32>(total);
    return SUCCESS;
}

Status pooling(
    Tensor inputTensor, PoolingParamSpec poolingParamSpec, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = tensor_3d_as_4d(inputTensor.get_desc());
    TensorDesc outputDesc = tensor_3d_as_4d(outputTensor.get_desc());
    // The defaults use the tensor's own descriptor, not the 4-D view above, because they pick the
    // axes by testing for rank 3.
    PoolingParamSpec p = with_kernel_defaults(poolingParamSpec, inputTensor.get_desc());
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // Entry 0 is the input's scale and entry 1 the output's. Only the ARM kernel receives the
    // pair; after the portable one, entry 1 still has its starting value when it is stored.
    F32 scale[2] = {inputTensor.get_scale(), QUANT_SCALE_MEASURED};

    const bool convert = !is_blocked(inputDesc.df) && arch_is_cpu(arch);
    TensorDesc kernelInputDesc = inputDesc;
    TensorDesc kernelOutputDesc = outputDesc;
    void *kernelInput = input;
    void *kernelOutput = output;
    if (convert) {
        kernelInputDesc = blocked_desc(inputDesc);
        kernelOutputDesc = blocked_desc(outputDesc);
        const U64 need = static_cast<U64>(tensorNumBytes(kernelInputDesc)) + tensorNumBytes(kernelOutputDesc);
        if (need > tmpTensor.bytes()) {
            UNI_ERROR_LOG("pooling: a scratch of %u bytes is too small for the blocked copies of %llu bytes.\n",
                tmpTensor.bytes(), static_cast<unsigned long long>(need));
        }
        U8 *tmp = static_cast<U8 *>(get_ptr_from_tensor(tmpTensor, arch));
        CHECK_STATUS(transformNCHWToNCHWC8(inputDesc, input, kernelInputDesc, tmp));
        kernelInput = tmp;
        // The output copy begins right after the input copy, matching the order in which the
        // scratch was sized.
        kernelOutput = tmp + tensorNumBytes(kernelInputDesc);
    }

    // This status stands when no branch below takes the architecture, as for ARM in a build
    // without __aarch64__.
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        status = pooling_general(kernelInputDesc, kernelInput, p, kernelOutputDesc, kernelOutput);
    }
#if defined(__aarch64__)
    else if (arch_is_arm(arch)) {
        status = pooling_arm(kernelInputDesc, kernelInput, p, scale, kernelOutputDesc, kernelOutput);
    }
#endif
    // The result is copied back only after a successful kernel, so a failure does not pass
    // unfinished scratch data to the output.
    if (convert && outputDesc.df != DF_NCHWC8 && status == SUCCESS) {
        CHECK_STATUS(transformToNCHW(kernelOutputDesc, kernelOutput, outputDesc, output));
    }
    outputTensor.set_scale(scale[1]);
    return status;
}
