// Deconvolution (transposed convolution) front-end: output descriptor, algorithm, filter size and re-layout,
// scratch size and the computation.
#include "convolution_common.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing_general.h"

namespace {

// stride x (i - 1) + k - padA - padB, or i x stride under the multiplying rule; a record without a positive extent
// that fits 31 bits ends the process.
U32 deconvolution_extent(const char *axis, U32 i, U32 stride, U32 k, U32 padA, U32 padB, bool multiply)
{
    if (stride == 0 || i == 0) {
        UNI_ERROR_LOG("deconvolution: the %s stride %u or input extent %u is 0.\n", axis, stride, i);
    }
    I64 extent = 0;
    if (multiply) {
        // Neither the kernel nor the paddings enter here: an extent of 4 with stride 2 gives 8.
        extent = static_cast<I64>(i) * stride;
    } else {
        // The comparison is unsigned, so k must not be 0, which would wrap k - 1 to a huge limit;
        // the caller tests for an empty kernel before it calls.
        if (padA > k - 1 || padB > k - 1) {
            UNI_ERROR_LOG(
                "deconvolution: the %s paddings %u and %u exceed the kernel's %u - 1.\n", axis, padA, padB, k);
        }
        // Signed 64-bit arithmetic lets a negative result reach the range check as such. An extent
        // of 4 with stride 2, kernel 3 and paddings 1 and 1 gives 2 x 3 + 3 - 1 - 1 = 7, while an
        // extent of 1 with kernel 5 and paddings 4 and 4 gives -3 and is rejected.
        extent = static_cast<I64>(stride) * (i - 1) + k - padA - padB;
    }
    if (extent <= 0 || extent > 0x7FFFFFFFll) {
        UNI_ERROR_LOG(
            "deconvolution: the %s output extent %lld is not usable.\n", axis, static_cast<long long>(extent));
    }
    return static_cast<U32>(extent);
}

}  // namespace

// Works from descriptors alone: the batch comes from the input, the channels from the filter's fc
// and the two extents from deconvolution_extent, and the result is declared DF_NCHWC8 whatever
// layout the input has.
Status deconvolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto [idt, fdt, idf, fdf, in, ic, ih, iw, fn, fc, fh, fw] = convolution_shapes_4d(inputDesc, filterDesc);
    // Together with the group test below this leaves two shapes: one group with fn equal to ic, or
    // as many groups as input channels with fn equal to 1.
    CHECK_REQUIREMENT(1 == fn || ic == fn);
    if (fw == 0 || fh == 0) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    // The groups split the input channels into the filter's fn and the output channels evenly.
    const U32 group = convParamSpec.group;
    // The zero test stands first because the later terms divide by group. With 8 input channels, 1
    // group needs fn = 8, while 8 groups need fn = 1 and an fc that is a multiple of 8.
    if (group == 0 || ic % group != 0 || fc % group != 0 || ic / group != fn) {
        UNI_ERROR_LOG("deconvolution: %u groups do not split %u input channels into filters of %u channels and %u "
                      "output channels.\n",
            group, ic, fn, fc);
    }
    // Rule 2 selects the plain product of extent and stride; every other value takes the formula
    // with kernel and paddings.
    const bool multiply = (convParamSpec.output_size_rule == 2);
    U32 oh = deconvolution_extent(
        "height", ih, convParamSpec.stride_h, fh, convParamSpec.pad_top, convParamSpec.pad_bottom, multiply);
    U32 ow = deconvolution_extent(
        "width", iw, convParamSpec.stride_w, fw, convParamSpec.pad_left, convParamSpec.pad_right, multiply);
    *outputDesc = tensor4df(targetDataType, DF_NCHWC8, in, fc, oh, ow);
    return SUCCESS;
}

Status deconvolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(
        deconvolution_infer_output_size_cpu(inputDesc, filterDesc, convParamSpec, &outputDesc, targetDataType));
    if (!arch_is_gpu(archInfo->arch)) {
        // dims runs from the innermost extent outwards, so nDims - 2 is the filter's fc, the
        // output channel count. Off the GPU it must fill whole blocks of 8, as the NCHWC8 output
        // does: 24 passes, 20 is refused.
        if (filterDesc.dims[filterDesc.nDims - 2] % 8 != 0) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status deconvolution_infer_forward_algorithm(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm,
    DataType targetDataType, ActivationParamSpec activationDesc, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (arch_is_cpu_layer(arch)) {
        I32 value = (algorithm != nullptr) ? static_cast<I32>(*algorithm) : 0;
        Status status = deconvolution_infer_forward_algorithm_cpu(inputTensor.get_desc(), filterTensor.get_desc(),
            outputTensor.get_desc(), convParamSpec, policy, algorithm != nullptr ? &value : nullptr, targetDataType,
            activationDesc, arch);
        *algorithm = static_cast<ConvolutionAlgorithm>(value);
        return status;
    }
    // There is no algorithm to choose for this kind, so the caller's value stays as it came.
    if (arch_is_general(arch)) {
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

Status deconvolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    if (arch_is_cpu_layer(arch)) {
        return deconvolution_transform_filter_bytes_cpu(filterTensor.get_desc(), convParamSpec, algorithm, bytes);
    }
    // The portable path copies the filter instead of re-laying it by algorithm, so the filter's
    // own size is enough. This figure has to agree with what deconvolution_transform_filter writes
    // for the same kind.
    if (arch_is_general(arch)) {
        *bytes = tensorNumBytes(filterTensor.get_desc());
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

Status deconvolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, Tensor /*tmpTensor*/, Tensor *ftmTensor, ArchInfo_t archInfo)
{
    if (ftmTensor == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    // A working copy: the transform receives its address to describe the new layout, and the
    // resize at the end stores it in the tensor. For an unsupported kind the tensor is resized
    // with the descriptor it already had.
    TensorDesc ftmDesc = ftmTensor->get_desc();
    Status status = NOT_SUPPORTED;
    if (arch_is_cpu_layer(arch)) {
        status = deconvolution_transform_filter_cpu(filterTensor.get_desc(), get_ptr_from_tensor(filterTensor, arch),
            convParamSpec, algorithm, &ftmDesc, get_ptr_from_tensor(*ftmTensor, arch), arch);
    } else if (arch_is_general(arch)) {
        convolution_copy_filter(filterTensor, *ftmTensor, &ftmDesc, arch);
        status = SUCCESS;
    }
    ftmTensor->resize(ftmDesc);
    return status;
}

Status deconvolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (arch_is_cpu_layer(arch)) {
        return deconvolution_infer_forward_tmp_bytes_cpu(inputTensor.get_desc(), filterTensor.get_desc(),
            outputTensor.get_desc(), convParamSpec, algorithm, bytes, arch);
    }
    if (arch_is_general(arch)) {
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

// The algorithm passed here also goes to the filter's re-layout and to the scratch query, so
// changing it means repeating both of those steps first.
Status deconvolution(Tensor inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, void *scale, Tensor biasTensor, Tensor tmpTensor, Tensor outputTensor,
    ActivationParamSpec activationDesc, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input] = tensor_operand(inputTensor, arch);
    auto [filterDesc, filter] = tensor_operand(filterTensor, arch);
    auto [biasDesc, bias] = tensor_operand(biasTensor, arch);
    auto [outputDesc, output] = tensor_operand(outputTensor, arch);
    U32 tmpBytes = tmpTensor.bytes();
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    // The scale arrives as a bare pointer without a descriptor of its own, so the filter's
    // descriptor is passed along with it.
    TensorDesc scaleDesc = filterDesc;
    if (arch_is_cpu_layer(arch)) {
        return deconvolution_cpu(inputDesc, input, filterDesc, filter, convParamSpec, algorithm, scaleDesc, scale,
            biasDesc, bias, tmpBytes, tmp, outputDesc, output, activationDesc, arch);
    }
    if (arch_is_general(arch)) {
        // Refuse an activation the portable kernel does not apply before writing the output.
        if (!deconvolution_general_applies(activationDesc.mode)) {
            return NOT_SUPPORTED;
        }
        // The portable kernel is given neither the scratch nor the algorithm, unlike the CPU
        // layer's call above.
        return deconvolution_general(inputDesc, input, filterDesc, filter, convParamSpec, scaleDesc, scale, biasDesc,
            bias, outputDesc, output, activationDesc);
    }
    return NOT_SUPPORTED;
}
