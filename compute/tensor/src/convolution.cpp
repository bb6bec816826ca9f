// Convolution front-end: output descriptor, algorithm, filter size and copy, scratch size and the computation of the
// two ordinary convolution types, with an optional residual sum; and the pieces the convolution family shares.
#include <cstring>

#include "convolution_common.h"
#include "cpu_functions.h"
#include "dequantize_general.h"
#include "frontend_common.h"
#include "tensor_computing_general.h"
#if defined(__aarch64__)
#include "arm/arm_pooling_dequantize.h"
#include "arm/convolution_arm.h"
#endif

// Prepares and runs a convolution: output shape, algorithm, filter buffer, scratch size and
// computation. The filter and scratch buffers have to be sized by their queries before the
// transform and the computation use them. Those steps branch on the processor kind: the portable
// schedule copies the filter unchanged and runs convolution_general, the ARM kinds go to their own
// kernels on aarch64 builds, and other kinds get NOT_SUPPORTED. A second input is a residual,
// which either the portable kernel or a separate element-wise sum adds to the result. The helpers
// for extents, filter copies and int8 inputs hold no state.
U32 convolution_checked_extent(const char *layer, const WindowAxis &a)
{
    if (a.stride == 0) {
        UNI_ERROR_LOG("%s: the %s stride is 0.\n", layer, a.axis);
    }
    if (a.dilation == 0) {
        UNI_ERROR_LOG("%s: the %s dilation is 0.\n", layer, a.axis);
    }
    // Widening the first operand makes the whole sum 64-bit, so large paddings cannot wrap round
    // to a small padded size.
    const U64 padded = static_cast<U64>(a.input) + a.padBefore + a.padAfter;
    // The kernel must be at least 1, because a.kernel - 1 is a 32-bit subtraction that would wrap
    // at 0. A kernel of 3 with dilation 2 spans 2 x 2 + 1 = 5 values.
    const U64 span = static_cast<U64>(a.dilation) * (a.kernel - 1) + 1;
    // This has to come before the extent is computed: padded - span is unsigned and would wrap to
    // a huge number.
    if (span > padded) {
        UNI_ERROR_LOG("%s: the %s kernel spans %llu values, more than the %llu of the padded input.\n", layer, a.axis,
            static_cast<unsigned long long>(span), static_cast<unsigned long long>(padded));
    }
    if (a.padBefore > span || a.padAfter > span) {
        UNI_ERROR_LOG("%s: the %s paddings %u and %u are larger than the kernel span %llu.\n", layer, a.axis,
            a.padBefore, a.padAfter, static_cast<unsigned long long>(span));
    }
    // The division drops a last partial step. An input of 224 with paddings 1 and 1, a kernel of 3
    // and stride 2 gives (226 - 3) / 2 + 1 = 112.
    const U64 extent = (padded - span) / a.stride + 1;
    if (extent > 0x7FFFFFFFull) {
        UNI_ERROR_LOG(
            "%s: the %s output extent %llu is too large.\n", layer, a.axis, static_cast<unsigned long long>(extent));
    }
    return static_cast<U32>(extent);
}

void convolution_spatial_extents(
    const char *layer, U32 ih, U32 iw, U32 fh, U32 fw, const ConvolutionParamSpec &p, U32 *oh, U32 *ow)
{
    *oh = convolution_checked_extent(layer, {"height", ih, p.pad_top, p.pad_bottom, fh, p.stride_h, p.dilation_h});
    *ow = convolution_checked_extent(layer, {"width", iw, p.pad_left, p.pad_right, fw, p.stride_w, p.dilation_w});
}

void convolution_copy_filter(Tensor filterTensor, Tensor ftmTensor, TensorDesc *ftmDesc, Arch arch)
{
    TensorDesc filterDesc = filterTensor.get_desc();
    const void *filter = get_ptr_from_tensor(filterTensor, arch);
    void *ftm = get_ptr_from_tensor(ftmTensor, arch);
    const U32 bytes = tensorNumBytes(filterDesc);
    // memcpy must not be given overlapping ranges, so a filter that already sits in its target is
    // left where it is. The descriptor is handed back in every case, copied or not.
    if (filter != nullptr && ftm != nullptr && filter != ftm && bytes > 0) {
        // The target was sized by the filter-bytes query; a smaller one is not written past its end.
        U32 capacity = 0;
        ftmTensor.get_memory()->capacity(&capacity);
        if (capacity < bytes) {
            UNI_ERROR_LOG("the filter of %u bytes does not fit its target of %u bytes.\n", bytes, capacity);
        }
        std::memcpy(ftm, filter, bytes);
    }
    *ftmDesc = filterDesc;
}

Status convolution_transform_filter_by_arch(Tensor filterTensor, Tensor *ftmTensor, Arch arch, const char *armKernel)
{
    if (ftmTensor == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_general(arch)) {
        TensorDesc ftmDesc;
        convolution_copy_filter(filterTensor, *ftmTensor, &ftmDesc, arch);
        // The copy takes the target tensor by value and only reports the descriptor, so it is
        // applied to the caller's tensor here.
        ftmTensor->resize(ftmDesc);
        return SUCCESS;
    }
    return convolution_unbuilt_arm(arch, armKernel);
}

Status convolution_residual_sum(Tensor outputTensor, Tensor residualTensor, ActivationMode mode,
    const ConvolutionParamSpec &convParamSpec, Tensor tmpTensor, ArchInfo_t archInfo)
{
    EltwiseParamSpec eltwiseDesc;
    // Clears the whole record, so that fields not set below do not carry leftover stack values
    // into the element-wise sum.
    std::memset(&eltwiseDesc, 0, sizeof(eltwiseDesc));
    eltwiseDesc.mode = 0;  // sum
    eltwiseDesc.fused_activation = mode;
    eltwiseDesc.activation_word1 = convParamSpec.residual_activation_word1;
    eltwiseDesc.activation_word2 = convParamSpec.residual_activation_word2;
    // The output tensor is both the first operand and the destination, so the sum is made in place
    // and the convolution result is overwritten.
    return eltwise({outputTensor, residualTensor}, eltwiseDesc, tmpTensor, outputTensor, archInfo);
}

bool convolution_fuses_residual(Arch arch, TensorDesc residualDesc, TensorDesc outputDesc, ActivationMode mode)
{
    return arch_is_general(arch) && mode == AM_None &&
        tensorNumElements(residualDesc) == tensorNumElements(outputDesc) && residualDesc.df == outputDesc.df;
}

TensorDesc convolution_float_input_desc(TensorDesc inputDesc, TensorDesc filterDesc, U32 *copyBytes)
{
    *copyBytes = 0;
    if (inputDesc.dt == DT_I8 && (filterDesc.dt == DT_F32 || filterDesc.dt == DT_F16)) {
        // The type changes before the size is taken, so the bytes are those of the floating-point
        // copy: 1000 int8 values with a DT_F32 filter need 4000. An int8 filter never gets here,
        // and its input stays int8.
        inputDesc.dt = filterDesc.dt;
        *copyBytes = tensorNumBytes(inputDesc);
    }
    return inputDesc;
}

void convolution_add_scratch_bytes(U32 *bytes, U32 copyBytes, const char *what)
{
    // Adding in 64 bits shows an overflow before *bytes is written; a 32-bit sum would wrap and
    // leave the scratch far too small.
    const U64 sum = static_cast<U64>(*bytes) + copyBytes;
    if (sum > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "%s: a scratch of %llu bytes does not fit 32 bits.\n", what, static_cast<unsigned long long>(sum));
    }
    *bytes = static_cast<U32>(sum);
}

Status convolution_dequantise_input(Tensor inputTensor, TensorDesc filterDesc, TensorDesc *inputDesc, void **input,
    U32 *tmpBytes, void **tmp, Arch arch)
{
    U32 copyBytes = 0;
    const TensorDesc floatDesc = convolution_float_input_desc(*inputDesc, filterDesc, &copyBytes);
    // No copy is needed, so the input and the scratch stay exactly as the caller set them.
    if (copyBytes == 0) {
        return SUCCESS;
    }
    // The copy must fit before anything is written, and the subtraction from *tmpBytes further
    // down would wrap if it did not. The scratch size therefore has to include the bytes from
    // convolution_float_input_desc.
    if (*tmp == nullptr || copyBytes > *tmpBytes) {
        CHECK_STATUS(NOT_MATCH);
    }
    const F32 scale = inputTensor.get_scale();
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        status = dequantize_general(*inputDesc, *input, &scale, tensor0d(), nullptr, floatDesc, *tmp);
    } else {
#if defined(__aarch64__)
        if (arch_is_arm(arch)) {
            status = dequantize_arm(*inputDesc, *input, &scale, tensor0d(), nullptr, floatDesc, *tmp);
        }
#endif
    }
    // On failure the caller's descriptor, pointers and size are still unchanged. On success a
    // scratch of 5000 bytes with a copy of 4000 leaves the kernel 1000 bytes, starting at offset
    // 4000.
    if (status != SUCCESS) {
        return status;
    }
    *inputDesc = floatDesc;
    *input = *tmp;
    *tmp = static_cast<U8 *>(*tmp) + copyBytes;
    *tmpBytes -= copyBytes;
    return SUCCESS;
}

Status convolution_unbuilt_arm(Arch arch, const char *armKernel)
{
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        convolution_missing_kernel(__FILE__, __LINE__, armKernel);
    }
#else
    (void)arch;
    (void)armKernel;
#endif
    return NOT_SUPPORTED;
}

Status convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt;
    DataFormat idf, fdf;
    U32 in = 0, ic = 0, it = 1, ih = 0, iw = 0;
    // ft starts at 1 because the 4-D branch does not fill it; at 0 the empty-kernel test below
    // would refuse every 4-D input.
    U32 fn = 0, fc = 0, ft = 1, fh = 0, fw = 0;
    // The input's rank also decides how the filter is read, so both need the same number of
    // dimensions.
    if (tensorIs4d(inputDesc)) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    } else if (tensorIs5d(inputDesc)) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw));
    } else {
        return NOT_SUPPORTED;
    }
    TensorDesc desc = tensor0d();
    desc.dt = targetDataType;
    desc.df = DF_NCHWC8;
    // Tested before any extent is taken, since the span formula needs a kernel of at least 1. The
    // caller still receives the data type, layout and rank, but no computed extents.
    if (fw == 0 || fh == 0 || ft == 0) {
        desc.nDims = inputDesc.nDims;
        *outputDesc = desc;
        return NOT_SUPPORTED;
    }
    // The groups must split the input channels into the filter's channels and the output channels evenly.
    const U32 group = convParamSpec.group;
    // The test for 0 comes first because the remainders after it would divide by zero. The product
    // is 64-bit so that a wrapped value cannot match by chance. With 32 input channels, 4 groups
    // and 64 filters of 8 channels all tests pass, as 8 x 4 = 32.
    if (group == 0 || ic % group != 0 || fn % group != 0 || static_cast<U64>(fc) * group != ic) {
        UNI_ERROR_LOG("convolution: %u groups do not split %u input channels into filters of %u channels and %u "
                      "output channels.\n",
            group, ic, fc, fn);
    }
    const char *layer = "convolution";
    // A 2-D input has no depth to pad: the kernel would see every window outside the input and give the bias only.
    if (tensorIs4d(inputDesc) && (convParamSpec.pad_before != 0 || convParamSpec.pad_after != 0)) {
        UNI_ERROR_LOG("convolution: a 4-D input with depth paddings %u and %u.\n", convParamSpec.pad_before,
            convParamSpec.pad_after);
    }
    U32 oh = 0, ow = 0;
    convolution_spatial_extents(layer, ih, iw, fh, fw, convParamSpec, &oh, &ow);
    if (tensorIs4d(inputDesc)) {
        // Dimensions are stored innermost first, with the width at index 0. The number of filters
        // becomes the channel count and the batch size passes through.
        desc.nDims = 4;
        desc.dims[0] = ow;
        desc.dims[1] = oh;
        desc.dims[2] = fn;
        desc.dims[3] = in;
    } else {
        U32 ot = convolution_checked_extent(layer,
            {"depth", it, convParamSpec.pad_before, convParamSpec.pad_after, ft, convParamSpec.stride_t,
                convParamSpec.dilation_t});
        desc.nDims = 5;
        desc.dims[0] = ow;
        desc.dims[1] = oh;
        desc.dims[2] = ot;
        desc.dims[3] = fn;
        desc.dims[4] = in;
    }
    *outputDesc = desc;
    return SUCCESS;
}

Status convolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(convolution_infer_output_size_cpu(inputDesc, filterDesc, convParamSpec, &outputDesc, targetDataType));
    if (!arch_is_gpu(archInfo->arch)) {
        // The outermost filter dimension is the number of filters, which is the output's channel
        // count. Outside the GPU it must fill whole blocks of 8, as DF_NCHWC8 requires: 64 is
        // accepted and 60 is not. The rank test keeps the index from going below 0.
        if (filterDesc.nDims == 0 || filterDesc.dims[filterDesc.nDims - 1] % 8 != 0) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    if (targetDataType == DT_U8_Q && archInfo->arch == X86_AVX512) {
        outputDesc.df = DF_NCHWC16;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status convolution_infer_forward_algorithm(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm,
    DataType targetDataType, ActivationParamSpec /*activationDesc*/, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    // convolution() passes no algorithm to the portable kernel, so there is nothing to choose and
    // *algorithm keeps the caller's value.
    if (arch_is_general(arch)) {
        return SUCCESS;
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        return convolution_infer_forward_algorithm_arm(inputTensor.get_desc(), filterTensor.get_desc(),
            outputTensor.get_desc(), convParamSpec, policy, algorithm, targetDataType);
    }
#else
    (void)inputTensor;
    (void)filterTensor;
    (void)outputTensor;
    (void)convParamSpec;
    (void)policy;
    (void)algorithm;
    (void)targetDataType;
#endif
    return NOT_SUPPORTED;
}

Status convolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    // The portable transform is a plain copy, so its target needs exactly the filter's bytes;
    // convolution_copy_filter checks the buffer's capacity against the same figure.
    if (arch_is_general(arch)) {
        *bytes = tensorNumBytes(filterTensor.get_desc());
        return SUCCESS;
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        return convolution_transform_filter_bytes_arm(filterTensor.get_desc(), convParamSpec, algorithm, bytes);
    }
#else
    (void)convParamSpec;
    (void)algorithm;
#endif
    return NOT_SUPPORTED;
}

Status convolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, Tensor /*tmpTensor*/, Tensor *ftmTensor, ArchInfo_t archInfo)
{
#if defined(__aarch64__)
    Arch arch = archInfo->arch;
    // A null target is left to the shared helper below, which reports it as NULL_POINTER.
    if (arch_is_arm(arch) && ftmTensor != nullptr) {
        TensorDesc ftmDesc = ftmTensor->get_desc();
        Status status =
            convolution_transform_filter_arm(filterTensor.get_desc(), get_ptr_from_tensor(filterTensor, arch),
                convParamSpec, algorithm, &ftmDesc, get_ptr_from_tensor(*ftmTensor, arch));
        ftmTensor->resize(ftmDesc);
        return status;
    }
#else
    (void)convParamSpec;
    (void)algorithm;
#endif
    return convolution_transform_filter_by_arch(
        filterTensor, ftmTensor, archInfo->arch, "convolution_transform_filter_arm");
}

Status convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    Arch arch = archInfo->arch;
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        U64 need = 0;
        // Only an int8 filter needs scratch on the portable schedule: two bytes for each output
        // element when the output is int8, plus the input's own bytes when the input is not. For
        // 1000 int8 outputs and 500 DT_F32 inputs that is 2000 + 2000 = 4000. The factor 2ull
        // keeps the product in 64 bits.
        if (filterDesc.dt == DT_I8) {
            if (outputDesc.dt == DT_I8) {
                need += 2ull * tensorNumElements(outputDesc);
            }
            if (inputDesc.dt != DT_I8) {
                need += tensorNumBytes(inputDesc);
            }
        }
        if (need > 0xFFFFFFFFull) {
            UNI_ERROR_LOG(
                "convolution: a scratch of %llu bytes does not fit 32 bits.\n", static_cast<unsigned long long>(need));
        }
        *bytes = static_cast<U32>(need);
        status = SUCCESS;
    } else {
#if defined(__aarch64__)
        if (arch_is_arm(arch)) {
            status = convolution_infer_forward_tmp_bytes_arm(
                inputDesc, filterDesc, outputDesc, convParamSpec, algorithm, bytes);
        }
#else
        (void)convParamSpec;
        (void)algorithm;
#endif
    }
    // An input in DF_NHWC adds room for one more copy of itself on top of the kernel's figure.
    // This must follow the branches above, because they assign *bytes and would overwrite the
    // addition.
    if (inputDesc.df == DF_NHWC) {
        *bytes += tensorNumBytes(inputDesc);
    }
    return status;
}

Status convolution(std::vector<Tensor> inputTensors, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, void *scale, Tensor biasTensor, std::vector<Tensor> tmpTensors, Tensor outputTensor,
    ActivationParamSpec activationDesc, ArchInfo_t archInfo)
{
    // A scratch tensor is required even when the size query answered 0, because the first one is
    // read without a further test.
    if (inputTensors.empty() || tmpTensors.empty()) {
        CHECK_STATUS(NOT_MATCH);
    }
    Arch arch = archInfo->arch;
    Tensor inputTensor = inputTensors[0];
    auto [inputDesc, input] = tensor_operand(inputTensor, arch);
    auto [filterDesc, filter] = tensor_operand(filterTensor, arch);
    auto [biasDesc, bias] = tensor_operand(biasTensor, arch);
    auto [outputDesc, output] = tensor_operand(outputTensor, arch);
    U32 tmpBytes = tmpTensors[0].bytes();
    void *tmp = get_ptr_from_tensor(tmpTensors[0], arch);
    TensorDesc scaleDesc = filterDesc;

    ActivationParamSpec kernelActivation = activationDesc;
    const bool residual = inputTensors.size() >= 2;
    void *eltwiseInput = nullptr;
    bool fused = false;
    if (residual) {
        // The activation has to act on the sum with the residual, so the kernel runs without one.
        // If the kernel adds the residual itself, the requested mode was AM_None already and
        // nothing is lost.
        kernelActivation.mode = AM_None;
        if (convolution_fuses_residual(arch, inputTensors[1].get_desc(), outputDesc, activationDesc.mode)) {
            fused = true;
            eltwiseInput = get_ptr_from_tensor(inputTensors[1], arch);
        }
    }
    // With binary filters the bias tensor holds the scales in its first half and the biases in its
    // second, both in half precision. For 128 elements, 64 scales come first and the biases start
    // at byte 64 x 2 = 128. The order matters: the count is halved before scaleDesc copies the
    // descriptor, and scale takes the old start before bias moves on.
    if ((filterDesc.dt == DT_BIN01 || filterDesc.dt == DT_BIN11) && (arch_is_general(arch) || arch_is_arm(arch))) {
        U32 b = tensorNumElements(biasDesc);
        biasDesc.dims[0] = b / 2;
        scaleDesc = biasDesc;
        scale = bias;
        bias = static_cast<U8 *>(bias) + (b / 2) * dataTypeBytes(DT_F16);
    }
    if (arch_is_general(arch) && filterDesc.dt == DT_I8 && biasDesc.dt != DT_F16) {
        // The portable int8 kernel reads its bias in half precision.
        UNI_ERROR_LOG(
            "convolution: the portable int8 kernel takes a DT_F16 bias, not %s.\n", DataTypeName[biasDesc.dt]);
    }

    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        // eltwiseInput is null unless the residual is fused, so an unfused residual is not seen by
        // the kernel and is added further down.
        status = convolution_general(inputDesc, input, eltwiseInput, filterDesc, filter, convParamSpec, scaleDesc,
            scale, biasDesc, bias, tmpBytes, tmp, outputDesc, output, kernelActivation);
    } else {
#if defined(__aarch64__)
        if (arch_is_arm(arch)) {
            status = convolution_arm(inputDesc, input, filterDesc, filter, convParamSpec, algorithm, scaleDesc, scale,
                biasDesc, bias, tmpBytes, tmp, outputDesc, output, kernelActivation, arch);
        }
#else
        (void)algorithm;
#endif
    }
    // A failed kernel ends the call here, so no residual is added to an output that was not
    // computed.
    if (status != SUCCESS) {
        return status;
    }
    // The ARM kinds always take this path when there is a residual, since fusing needs the
    // portable schedule. The caller's activation mode is used here, not the one cleared for the
    // kernel. The first scratch tensor can be used again because the kernel has finished with it.
    if (residual && !fused) {
        return convolution_residual_sum(
            outputTensor, inputTensors[1], activationDesc.mode, convParamSpec, tmpTensors[0], archInfo);
    }
    return status;
}
