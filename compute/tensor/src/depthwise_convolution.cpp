// Depthwise convolution front-end: each channel convolved with its own kernel, then bias and the fused activation.
#include "convolution_common.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing_general.h"
#if defined(__aarch64__)
#include "arm/convolution_arm.h"
#endif

// Convolves each channel with its own kernel, through an ARM kernel or the portable one according
// to archInfo. The output size, the algorithm, the re-laid filter and the scratch size are settled
// by separate calls before the computation. An input that has to become floating point first needs
// room for its copy, which the scratch query adds to the kernel's own need, so that query and the
// run must see the same input and filter descriptors. The ARM calls exist only in __aarch64__
// builds.
Status depthwise_convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto [idt, fdt, idf, fdf, in, ic, ih, iw, fn, fc, fh, fw] = convolution_shapes_4d(inputDesc, filterDesc);
    if (fh == 0 || fw == 0) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    // One kernel per input channel.
    if (static_cast<U64>(fn) * fc != ic) {
        // The product is formed in 64 bits, so a huge filter cannot wrap round to a matching
        // count. For 32 input channels both 1 x 32 and 32 x 1 kernels pass.
        UNI_ERROR_LOG("depthwise convolution: a filter of %u x %u kernels for %u input channels.\n", fn, fc, ic);
    }
    const char *layer = "depthwise convolution";
    U32 oh = 0, ow = 0;
    // The depthwise-pointwise front-end uses the same helper, which keeps the output extents of
    // the two layers in step.
    convolution_spatial_extents(layer, ih, iw, fh, fw, convParamSpec, &oh, &ow);
    *outputDesc = tensor4df(targetDataType, DF_NCHWC8, in, ic, oh, ow);
    return SUCCESS;
}

Status depthwise_convolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor,
    ConvolutionParamSpec convParamSpec, Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(
        depthwise_convolution_infer_output_size_cpu(inputDesc, filterDesc, convParamSpec, &outputDesc, targetDataType));
    if (!arch_is_gpu(archInfo->arch)) {
        DataFormat fdf = filterDesc.df;
        CHECK_REQUIREMENT(fdf == DF_NCHW || fdf == DF_NCHWC8);
        // dims[nDims - 2] is the input channel count, which is also the output's. Off the GPU it
        // must fill whole blocks of 8: 32 passes, 20 is refused.
        if (inputDesc.dims[inputDesc.nDims - 2] % 8 != 0) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status depthwise_convolution_infer_forward_algorithm(Tensor /*inputTensor*/, Tensor /*filterTensor*/,
    Tensor /*outputTensor*/, ConvolutionParamSpec /*convParamSpec*/, AlgorithmPolicy /*policy*/,
    DepthwiseConvolutionAlgorithm *algorithm, DataType /*targetDataType*/,
    ActivationParamSpec /*depthwiseActivationParamSpec*/, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    // ARM has a single algorithm here, so nothing but the kind is consulted. The general kind
    // leaves the algorithm untouched and therefore accepts a null pointer.
    if (arch_is_arm(arch)) {
        if (algorithm == nullptr) {
            CHECK_STATUS(NULL_POINTER);
        }
        *algorithm = DW_ALG_DIRECT;
        return SUCCESS;
    }
    if (arch_is_general(arch)) {
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

Status depthwise_convolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec /*convParamSpec*/,
    DepthwiseConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    TensorDesc filterDesc = filterTensor.get_desc();
    if (arch_is_cpu_layer(arch)) {
        return depthwise_convolution_transform_filter_bytes_cpu(filterDesc, algorithm, bytes);
    }
    // The portable kernel's filter takes no more room than the original, so its own byte count is
    // the answer.
    if (arch_is_general(arch)) {
        *bytes = tensorNumBytes(filterDesc);
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

Status depthwise_convolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec /*convParamSpec*/,
    DepthwiseConvolutionAlgorithm algorithm, Tensor *ftmTensor, ArchInfo_t archInfo)
{
#if defined(__aarch64__)
    Arch arch = archInfo->arch;
    // A null ftmTensor is not handled here but falls through to the shared helper below, which
    // also serves the other kinds.
    if (arch_is_arm(arch) && ftmTensor != nullptr) {
        TensorDesc ftmDesc = ftmTensor->get_desc();
        Status status = depthwise_convolution_transform_filter_arm(filterTensor.get_desc(),
            get_ptr_from_tensor(filterTensor, arch), algorithm, &ftmDesc, get_ptr_from_tensor(*ftmTensor, arch));
        // The new descriptor is stored only on success, so a failed re-layout leaves the tensor's
        // shape as it was.
        if (status == SUCCESS) {
            ftmTensor->resize(ftmDesc);
        }
        return status;
    }
#else
    (void)algorithm;
#endif
    return convolution_transform_filter_by_arch(
        filterTensor, ftmTensor, archInfo->arch, "depthwise_convolution_transform_filter_arm");
}

Status depthwise_convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    U32 copyBytes = 0;
    // The kernel's scratch is sized for the descriptor it will see after the conversion to
    // floating point, not for the stored input; copyBytes receives the room for the converted
    // copy.
    const TensorDesc inputDesc =
        convolution_float_input_desc(inputTensor.get_desc(), filterTensor.get_desc(), &copyBytes);
    // A kind that no branch below accepts keeps this status and returns without a write to bytes.
    Status status = NOT_SUPPORTED;
    if (arch_is_general(arch)) {
        *bytes = 0;
        status = SUCCESS;
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        status = depthwise_convolution_infer_forward_tmp_bytes_arm(
            inputDesc, filterTensor.get_desc(), outputTensor.get_desc(), convParamSpec, algorithm, bytes);
    }
#else
    (void)inputDesc;
    (void)outputTensor;
    (void)convParamSpec;
    (void)algorithm;
#endif
    // The copy is added last because the branches above set the kernel's figure and would
    // overwrite it. For the general kind, which starts from 0, the copy is the whole request.
    if (status == SUCCESS) {
        convolution_add_scratch_bytes(bytes, copyBytes, "depthwise convolution");
    }
    return status;
}

Status depthwise_convolution(Tensor inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    DepthwiseConvolutionAlgorithm algorithm, Tensor biasTensor, Tensor tmpTensor, Tensor outputTensor,
    ActivationParamSpec depthwiseActivationParamSpec, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input] = tensor_operand(inputTensor, arch);
    auto [filterDesc, filter] = tensor_operand(filterTensor, arch);
    auto [biasDesc, bias] = tensor_operand(biasTensor, arch);
    U32 tmpBytes = tmpTensor.bytes();
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    auto [outputDesc, output] = tensor_operand(outputTensor, arch);
    // This must precede the kernel calls: it receives the addresses of the input's descriptor and
    // pointer and of the scratch and its size, so that the kernels work on the converted input and
    // on the scratch that remains.
    CHECK_STATUS(convolution_dequantise_input(inputTensor, filterDesc, &inputDesc, &input, &tmpBytes, &tmp, arch));
    if (arch_is_general(arch)) {
        return depthwise_convolution_general(inputDesc, input, filterDesc, filter, convParamSpec, biasDesc, bias,
            tmpBytes, tmp, outputDesc, output, depthwiseActivationParamSpec);
    }
#if defined(__aarch64__)
    if (arch_is_arm(arch)) {
        return depthwise_convolution_arm(inputDesc, input, filterDesc, filter, convParamSpec, algorithm, biasDesc, bias,
            tmpBytes, tmp, outputDesc, output, depthwiseActivationParamSpec, arch);
    }
#else
    (void)algorithm;
#endif
    return NOT_SUPPORTED;
}
