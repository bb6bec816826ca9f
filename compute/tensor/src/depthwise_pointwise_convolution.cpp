// Depthwise-pointwise convolution front-end: a depthwise convolution, then a 1x1 convolution, each with its bias and
// fused activation, and an optional residual sum after the pointwise half.
#include "convolution_common.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing_general.h"
#if defined(__aarch64__)
#include "arm/convolution_arm.h"
#endif

// Runs a depthwise and a 1x1 convolution as one layer, after any conversion of the input to
// floating point. The earlier calls settle the output size, the algorithm, the two re-laid filters
// and the scratch size that the final call relies on. A second input tensor marks a residual sum,
// which is either done inside the portable kernel or in a separate pass over the finished output.
// The first scratch tensor serves the input conversion, the kernel and that separate pass in turn.
Status depthwise_pointwise_convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, fdt2;
    DataFormat idf, fdf, fdf2;
    U32 in, ic, ih, iw, fn, fc, fh, fw, fn2, fc2, fh2, fw2;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(pwFilterDesc, &fdt2, &fdf2, &fn2, &fc2, &fh2, &fw2));
    if (fh == 0 || fw == 0) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    // One depthwise kernel per input channel; the pointwise filter reads every input channel once.
    if (static_cast<U64>(fn) * fc != ic || fc2 != ic || fh2 != 1 || fw2 != 1) {
        // fn2 is left free, since it becomes the output's channel count. For 32 input channels, 1
        // x 32 depthwise kernels with a 64 x 32 x 1 x 1 pointwise filter pass and give 64 output
        // channels.
        UNI_ERROR_LOG("depthwise-pointwise convolution: filters of %u x %u kernels and %u x %u x %u x %u for %u "
                      "input channels.\n",
            fn, fc, fn2, fc2, fh2, fw2, ic);
    }
    const char *layer = "depthwise-pointwise convolution";
    U32 oh = 0, ow = 0;
    // Only the depthwise kernel enters here, because the 1x1 filter keeps the extents it is given.
    convolution_spatial_extents(layer, ih, iw, fh, fw, convParamSpec, &oh, &ow);
    *outputDesc = tensor4df(targetDataType, DF_NCHWC8, in, fn2, oh, ow);
    return SUCCESS;
}

Status depthwise_pointwise_convolution_infer_output_size(Tensor *inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, ConvolutionParamSpec convParamSpec, Tensor *outputTensor, DataType targetDataType,
    ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc dwFilterDesc = dwFilterTensor.get_desc();
    TensorDesc pwFilterDesc = pwFilterTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(depthwise_pointwise_convolution_infer_output_size_cpu(
        inputDesc, dwFilterDesc, pwFilterDesc, convParamSpec, &outputDesc, targetDataType));
    if (!arch_is_gpu(archInfo->arch)) {
        // dims[nDims - 1] is fn2, the output channel count, and must fill whole blocks of 8: 64
        // passes, 60 is refused. The input channels are not held to this, as the ARM filter sizes
        // are rounded up for them.
        if (pwFilterDesc.dims[pwFilterDesc.nDims - 1] % 8 != 0) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status depthwise_pointwise_convolution_infer_forward_algorithm(Tensor inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, Tensor outputTensor, ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy,
    DepthwisePointwiseAlgorithm *algorithm, DataType targetDataType,
    ActivationParamSpec /*depthwiseActivationParamSpec*/, ActivationParamSpec /*pointwiseActivationParamSpec*/,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    // The portable kernel has no choice to make, so the algorithm is neither read nor written.
    if (arch_is_general(arch)) {
        return SUCCESS;
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        return depthwise_pointwise_convolution_infer_forward_algorithm_arm(inputTensor.get_desc(),
            dwFilterTensor.get_desc(), pwFilterTensor.get_desc(), outputTensor.get_desc(), convParamSpec, policy,
            algorithm, targetDataType);
    }
#else
    (void)inputTensor;
    (void)dwFilterTensor;
    (void)pwFilterTensor;
    (void)outputTensor;
    (void)convParamSpec;
    (void)policy;
    (void)algorithm;
    (void)targetDataType;
#endif
    return NOT_SUPPORTED;
}

Status depthwise_pointwise_convolution_transform_filter_bytes(Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec /*convParamSpec*/, DepthwisePointwiseAlgorithm /*algorithm*/, U32 *bytes, U32 *bytesExtra,
    ArchInfo_t archInfo)
{
    if (bytes == nullptr || bytesExtra == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    TensorDesc dwDesc = dwFilterTensor.get_desc(), pwDesc = pwFilterTensor.get_desc();
    U32 extra = 0;
    if (arch_is_arm(arch)) {
        // The ARM kernels compute whole blocks of 8 input channels: both re-laid filters hold zero weights for the
        // channels up to the next block.
        for (TensorDesc *d : {&dwDesc, &pwDesc}) {
            // Rounds the second-outermost extent up to a multiple of 8: 20 becomes 27 / 8 * 8 =
            // 24, and 24 stays 24. The descriptors are local copies, so the tensors keep their
            // real shapes. A filter of fewer than 2 dimensions has no such extent and is left
            // alone.
            if (d->nDims >= 2) {
                d->dims[d->nDims - 2] = (d->dims[d->nDims - 2] + 7) / 8 * 8;
            }
        }
        // Added to each of the two sizes; the general kind keeps 0 and so asks for exactly the
        // filters' bytes.
        extra = 32;
    } else if (!arch_is_general(arch)) {
        return NOT_SUPPORTED;
    }
    // Both sums stay in 64 bits until the range test, since a size that wrapped in 32 bits would
    // yield a buffer too small for its filter.
    const U64 dwBytes = tensorNumBytes64(dwDesc) + extra, pwBytes = tensorNumBytes64(pwDesc) + extra;
    if (dwBytes > 0xFFFFFFFFull || pwBytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("depthwise-pointwise convolution: filters of %llu and %llu bytes do not fit 32 bits.\n",
            static_cast<unsigned long long>(dwBytes), static_cast<unsigned long long>(pwBytes));
    }
    *bytes = static_cast<U32>(dwBytes);
    *bytesExtra = static_cast<U32>(pwBytes);
    return SUCCESS;
}

Status depthwise_pointwise_convolution_transform_filter(Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec convParamSpec, DepthwisePointwiseAlgorithm algorithm, Tensor *dwFtmTensor, Tensor *pwFtmTensor,
    ArchInfo_t archInfo)
{
    if (dwFtmTensor == nullptr || pwFtmTensor == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    // The transforms update these copies through their addresses, and the resizes at the end store
    // them. An unsupported kind gives both tensors back the descriptors they had.
    TensorDesc dwFtmDesc = dwFtmTensor->get_desc();
    TensorDesc pwFtmDesc = pwFtmTensor->get_desc();
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        // The portable kernel needs no re-layout, so each filter is only copied, into a buffer
        // that the bytes query sized without rounding.
        convolution_copy_filter(dwFilterTensor, *dwFtmTensor, &dwFtmDesc, arch);
        convolution_copy_filter(pwFilterTensor, *pwFtmTensor, &pwFtmDesc, arch);
        status = SUCCESS;
    } else {
#if defined(__aarch64__)
        if (arch_is_arm(arch)) {
            status = depthwise_pointwise_convolution_transform_filter_arm(dwFilterTensor.get_desc(),
                get_ptr_from_tensor(dwFilterTensor, arch), pwFilterTensor.get_desc(),
                get_ptr_from_tensor(pwFilterTensor, arch), convParamSpec, algorithm, &dwFtmDesc,
                get_ptr_from_tensor(*dwFtmTensor, arch), &pwFtmDesc, get_ptr_from_tensor(*pwFtmTensor, arch));
        }
#else
        (void)convParamSpec;
        (void)algorithm;
#endif
    }
    dwFtmTensor->resize(dwFtmDesc);
    pwFtmTensor->resize(pwFtmDesc);
    return status;
}

Status depthwise_pointwise_convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, Tensor outputTensor, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    U32 copyBytes = 0;
    // The depthwise filter decides whether the input is converted, as it is the one that reads it.
    // The run passes the same two descriptors to convolution_dequantise_input, and the two calls
    // must agree or the copy would have no room.
    const TensorDesc inputDesc =
        convolution_float_input_desc(inputTensor.get_desc(), dwFilterTensor.get_desc(), &copyBytes);
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        status = depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(inputDesc, dwFilterTensor.get_desc(),
            pwFilterTensor.get_desc(), outputTensor.get_desc(), convParamSpec, static_cast<U32>(algorithm), bytes);
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        status = depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(inputDesc, dwFilterTensor.get_desc(),
            pwFilterTensor.get_desc(), outputTensor.get_desc(), convParamSpec, algorithm, bytes);
    }
#endif
    // A null pointer is left for the kernel's own query to answer; this test only keeps the
    // addition from writing through it.
    if (status == SUCCESS && bytes != nullptr) {
        convolution_add_scratch_bytes(bytes, copyBytes, "depthwise-pointwise convolution");
    }
    return status;
}

Status depthwise_pointwise_convolution(std::vector<Tensor> inputTensors, Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec convParamSpec, DepthwisePointwiseAlgorithm algorithm, Tensor dwBiasTensor, Tensor pwBiasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, ActivationParamSpec depthwiseActivationParamSpec,
    ActivationParamSpec pointwiseActivationParamSpec, ArchInfo_t archInfo)
{
    // Element 0 of both lists is read unconditionally below, while a second input is optional.
    if (inputTensors.empty() || tmpTensors.empty()) {
        CHECK_STATUS(NOT_MATCH);
    }
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensors[0].get_desc();
    void *input = get_ptr_from_tensor(inputTensors[0], arch);
    U32 tmpBytes = tmpTensors[0].bytes();
    void *tmp = get_ptr_from_tensor(tmpTensors[0], arch);
    // From here on input and tmp may differ from the tensors' own pointers, so the kernels must be
    // given these variables. tmpTensors[0] itself keeps the full buffer, which the residual pass
    // can reuse once the kernel is done with it.
    CHECK_STATUS(convolution_dequantise_input(
        inputTensors[0], dwFilterTensor.get_desc(), &inputDesc, &input, &tmpBytes, &tmp, arch));
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    TensorDesc dwFilterDesc = dwFilterTensor.get_desc();
    void *dwFilter = get_ptr_from_tensor(dwFilterTensor, arch);
    TensorDesc pwFilterDesc = pwFilterTensor.get_desc();
    void *pwFilter = get_ptr_from_tensor(pwFilterTensor, arch);
    TensorDesc dwBiasDesc = dwBiasTensor.get_desc();
    void *dwBias = get_ptr_from_tensor(dwBiasTensor, arch);
    TensorDesc pwBiasDesc = pwBiasTensor.get_desc();
    void *pwBias = get_ptr_from_tensor(pwBiasTensor, arch);

    ActivationParamSpec kernelPointwiseActivation = pointwiseActivationParamSpec;
    const bool residual = inputTensors.size() >= 2;
    void *eltwiseInput = nullptr;
    bool fused = false;
    if (residual) {
        // The activation belongs after the sum, so the kernel must not apply it. With a ReLU, a
        // pointwise value of -3 and a residual of 5 give 2; activating first would give 5.
        kernelPointwiseActivation.mode = AM_None;
        // A fused sum ends the layer without the requested activation being applied afterwards, so
        // the predicate is given that mode and may accept only a case that needs nothing more.
        if (convolution_fuses_residual(
                arch, inputTensors[1].get_desc(), outputDesc, pointwiseActivationParamSpec.mode)) {
            fused = true;
            // Only the general kernel takes this pointer. Were the predicate to accept another
            // kind, the separate pass would be skipped and the residual lost.
            eltwiseInput = get_ptr_from_tensor(inputTensors[1], arch);
        }
    }
    // The kernel computes the pointwise half only with a pointwise filter; without one the layer is not this type.
    if (pwFilter == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }

    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        status = depthwise_pointwise_convolution_general(inputDesc, input, eltwiseInput, dwFilterDesc, dwFilter,
            pwFilterDesc, pwFilter, convParamSpec, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc,
            output, depthwiseActivationParamSpec, kernelPointwiseActivation);
    } else {
#if defined(__aarch64__)
        if (arch_is_arm(arch)) {
            status = depthwise_pointwise_convolution_arm(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc,
                pwFilter, convParamSpec, algorithm, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc,
                output, depthwiseActivationParamSpec, kernelPointwiseActivation, arch);
        }
#else
        (void)algorithm;
#endif
    }
    // The output holds no result to add to after a failed kernel, so the residual pass is not
    // reached.
    if (status != SUCCESS) {
        return status;
    }
    // The separate pass gets the original pointwise mode, the one held back from the kernel above.
    if (residual && !fused) {
        return convolution_residual_sum(
            outputTensor, inputTensors[1], pointwiseActivationParamSpec.mode, convParamSpec, tmpTensors[0], archInfo);
    }
    return status;
}
