// CPU layer of the deconvolution (transposed convolution) on the ARM and x86 kinds: the matrix-product method
// (algorithm 2) and the channel-wise method (algorithm 9). The portable schedule runs the portable kernel instead.
#include <cstring>

#include "blas_enhance.h"
#include "convolution_shapes.h"
#include "convolution_types.h"
#include "cpu_functions.h"
#include "tensor_transpose.h"
#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

namespace {

// Extent of the zero-inserted copy along one axis: the o + fk - 1 positions that the stride-1 unpadded pass over it
// reads for o outputs. With the output extent of the padded rule, (o - 1) x stride + fk - padA - padB, this is
// (fk - 1 - padA) + (i - 1) x stride + 1 + (fk - 1 - padB); the rule that multiplies by the stride (or a bottom
// padding) may ask for more outputs than the input reaches, whose positions stay zeros.
U32 zero_inserted_extent(const char *axis, U32 i, U32 stride, U32 fk, U32 o)
{
    if (stride == 0 || fk == 0 || i == 0) {
        UNI_ERROR_LOG("deconvolution: the %s stride %u, kernel %u or input %u is 0.\n", axis, stride, fk, i);
    }
    const U64 extent = static_cast<U64>(o) + fk - 1;
    if (extent > 0x7FFFFFFFull) {
        UNI_ERROR_LOG("deconvolution: the zero-inserted %s extent %llu is too large.\n", axis,
            static_cast<unsigned long long>(extent));
    }
    return static_cast<U32>(extent);
}

U32 checked_u32(U64 value, const char *what)
{
    if (value > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("deconvolution: the %s of %llu bytes does not fit 32 bits.\n", what,
            static_cast<unsigned long long>(value));
    }
    return static_cast<U32>(value);
}

// Spreads every 8-channel plane of the input into H rows of W pixel vectors, input pixel (y, x) at row
// top + y x stride_h, column left + x x stride_w, zeros elsewhere. A pixel placed outside the H x W copy reaches no
// output (a padding above fk - 1 crops it) and is left out. The input is channel-blocked (`blocked`) or plain NCHW,
// whose channels are gathered into the blocked copy.
void zero_insert(const U8 *input, bool blocked, U32 planes, U32 ih, U32 iw, U32 elementBytes,
    const ConvolutionParamSpec &p, I64 top, I64 left, U32 H, U32 W, U8 *dst)
{
    const size_t vector = 8ull * elementBytes;
    std::memset(dst, 0, static_cast<size_t>(planes) * H * W * vector);
    const size_t pixels = static_cast<size_t>(ih) * iw;
    for (U32 plane = 0; plane < planes; plane++) {
        U8 *out = dst + static_cast<size_t>(plane) * H * W * vector;
        for (U32 y = 0; y < ih; y++) {
            const I64 row = top + static_cast<I64>(y) * p.stride_h;
            if (row < 0 || row >= H) {
                continue;
            }
            for (U32 x = 0; x < iw; x++) {
                const I64 column = left + static_cast<I64>(x) * p.stride_w;
                if (column < 0 || column >= W) {
                    continue;
                }
                U8 *to = out + (static_cast<size_t>(row) * W + static_cast<size_t>(column)) * vector;
                const size_t pixel = static_cast<size_t>(y) * iw + x;
                if (blocked) {
                    std::memcpy(to, input + (static_cast<size_t>(plane) * pixels + pixel) * vector, vector);
                    continue;
                }
                for (U32 lane = 0; lane < 8; lane++) {
                    const size_t channel = static_cast<size_t>(plane) * 8 + lane;
                    std::memcpy(to + static_cast<size_t>(lane) * elementBytes,
                        input + (channel * pixels + pixel) * elementBytes, elementBytes);
                }
            }
        }
    }
}

}  // namespace

Status deconvolution_infer_forward_algorithm_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc /*outputDesc*/,
    ConvolutionParamSpec /*convParamSpec*/, I32 /*policy*/, I32 *algorithm, DataType /*targetDataType*/,
    ActivationParamSpec /*activationDesc*/, Arch /*arch*/)
{
    if (algorithm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto [idt, fdt, idf, fdf, in, ic, ih, iw, fn, fc, fh, fw] = convolution_shapes_4d(inputDesc, filterDesc);
    *algorithm = (fn == 1 && ic != 1) ? CONV_ALG_DECONV_CHANNELWISE : CONV_ALG_DECONV_GEMM;
    return SUCCESS;
}

Status deconvolution_transform_filter_bytes_cpu(
    TensorDesc filterDesc, ConvolutionParamSpec /*convParamSpec*/, I32 algorithm, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (algorithm) {
        case 0:
        case CONV_ALG_DECONV_GEMM: *bytes = checked_u32(tensorNumBytes(filterDesc) + 32ull, "filter"); return SUCCESS;
        case CONV_ALG_DECONV_CHANNELWISE:
            return depthwise_convolution_transform_filter_bytes_cpu(filterDesc, DW_ALG_DIRECT, bytes);
        default: return NOT_SUPPORTED;
    }
}

Status deconvolution_transform_filter_cpu(TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec /*convParamSpec*/, I32 algorithm, TensorDesc *ftmDesc, void *ftm, Arch arch)
{
    if (algorithm == CONV_ALG_DECONV_GEMM) {
        DataType fdt;
        DataFormat fdf;
        U32 fn, fc, fh, fw;
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
        TensorDesc matrixDesc = tensor2df(fdt, DF_NORMAL, fn, fc * fh * fw);
        return matrix_matrix_multiply_transform_rhs(matrixDesc, filter, ftmDesc, ftm, arch);
    }
#if defined(__aarch64__)
    if (IS_ARM(arch)) {
        return deconvolution_transform_filter_arm(filterDesc, filter, algorithm, ftmDesc, ftm, arch);
    }
#endif
    return NOT_SUPPORTED;
}

Status deconvolution_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, I32 algorithm, U32 *bytes, Arch arch)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, odt, fdt;
    DataFormat idf, odf, fdf;
    U32 in, ic, ih, iw, on, oc, oh, ow, fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    const U64 s = dataTypeBytes(idt);
    const U64 inputElements = static_cast<U64>(in) * ic * ih * iw;
    if (algorithm == CONV_ALG_DECONV_GEMM) {
        // One image at a time: its input matrix, the product's scratch and its column buffer.
        TensorDesc matrixADesc = tensor2df(idt, DF_NKN8, ic, ih * iw);
        TensorDesc matrixBDesc = tensor2df(idt, DF_NORMAL, ic, convParamSpec.kernel_h * oc * convParamSpec.kernel_w);
        U32 productBytes = 0;
        CHECK_STATUS(matrix_matrix_multiply_tmp_bytes(matrixADesc, matrixBDesc, &productBytes, arch));
        U64 total = productBytes + static_cast<U64>(convParamSpec.kernel_h) * oc * convParamSpec.kernel_w * ih * iw * s;
        if (IS_ARM(arch) && idf == DF_NCHWC8) {
            total += inputElements * s;
        }
        *bytes = checked_u32(total + 32, "scratch");
        return SUCCESS;
    }
    if (algorithm == 0) {
        *bytes = checked_u32(static_cast<U64>(oc) * convParamSpec.kernel_h * convParamSpec.kernel_w *
                    (static_cast<U64>(in) * ih * iw + 1) * s +
                32,
            "scratch");
        return SUCCESS;
    }
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    const U32 H = zero_inserted_extent("height", ih, convParamSpec.stride_h, fh, oh);
    const U32 W = zero_inserted_extent("width", iw, convParamSpec.stride_w, fw, ow);
    U64 elements = 2ull * in * ic * H * W;
    U64 total = (idt == DT_BIN01 || idt == DT_BIN11) ? elements / 8 : elements * s;
    *bytes = checked_u32(total + 32, "scratch");
    return SUCCESS;
}

Status deconvolution_cpu(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc /*scaleDesc*/, void * /*scale*/, TensorDesc biasDesc,
    const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc,
    Arch arch)
{
    if (algorithm == CONV_ALG_DECONV_GEMM) {
        return deconvolution_gemm_cpu(inputDesc, input, filterDesc, filter, convParamSpec, biasDesc, bias, tmpBytes,
            tmp, outputDesc, output, activationDesc, arch);
    }
    if (tmp == nullptr || bias == nullptr || input == nullptr || filter == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    // A channel-blocked input is spread as it is; any other layout is read as plain NCHW, as the portable kernel reads
    // it, and re-laid into blocks while it is spread.
    if (odf != DF_NCHWC8 || ic % 8 != 0) {
        CHECK_STATUS(NOT_MATCH);
    }
    const U32 H = zero_inserted_extent("height", ih, convParamSpec.stride_h, fh, oh);
    const U32 W = zero_inserted_extent("width", iw, convParamSpec.stride_w, fw, ow);
    const U32 elementBytes = dataTypeBytes(idt);
    const U64 copyBytes = static_cast<U64>(in) * ic * H * W * elementBytes;
    if (copyBytes > tmpBytes) {
        UNI_ERROR_LOG("deconvolution: a scratch of %u bytes cannot hold the zero-inserted input of %llu bytes.\n",
            tmpBytes, static_cast<unsigned long long>(copyBytes));
    }
    zero_insert(static_cast<const U8 *>(input), idf == DF_NCHWC8, in * ic / 8, ih, iw, elementBytes, convParamSpec,
        static_cast<I64>(fh) - 1 - convParamSpec.pad_top, static_cast<I64>(fw) - 1 - convParamSpec.pad_left, H, W,
        static_cast<U8 *>(tmp));

    ConvolutionParamSpec p = convParamSpec;
    p.stride_h = p.stride_w = 1;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = 0;
    p.dilation_h = p.dilation_w = 1;
    ActivationParamSpec noActivation;
    std::memset(&noActivation, 0, sizeof(noActivation));
    TensorDesc spreadDesc = tensor4df(idt, DF_NCHWC8, in, ic, H, W);
    return depthwise_pointwise_convolution_cpu(spreadDesc, tmp, filterDesc, filter, tensor0d(), nullptr, p,
        DWPW_ALG_DIRECT, biasDesc, bias, tensor0d(), nullptr, static_cast<U32>(tmpBytes - copyBytes),
        static_cast<U8 *>(tmp) + copyBytes, outputDesc, output, activationDesc, noActivation, arch);
}

Status deconvolution_gemm_cpu(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*biasDesc*/, const void *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc, Arch arch)
{
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    // Only the ARM kinds have the output step: the others refuse before computing anything.
    if (!IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    if (input == nullptr || filter == nullptr || bias == nullptr || output == nullptr || tmp == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (in != on || oc % 8 != 0 || odf != DF_NCHWC8) {
        CHECK_STATUS(NOT_MATCH);
    }
    const U32 s = dataTypeBytes(idt);
    U8 *scratch = static_cast<U8 *>(tmp);
    U64 used = 0;
    const U8 *plain = static_cast<const U8 *>(input);
    if (idf == DF_NCHWC8) {
        TensorDesc nchwDesc = inputDesc;
        nchwDesc.df = DF_NCHW;
        CHECK_STATUS(transformToNCHW(inputDesc, input, nchwDesc, scratch));
        plain = scratch;
        used = static_cast<U64>(in) * ic * ih * iw * s;
    }
    const U32 pixels = ih * iw;
    const U32 columns = oc * convParamSpec.kernel_h * convParamSpec.kernel_w;
    TensorDesc matrixADesc = tensor2df(idt, DF_TRANSPOSE, ic, pixels);
    TensorDesc matrixCDesc = tensor2df(odt, DF_NORMAL, pixels, columns);
    U32 productBytes = 0;
    CHECK_STATUS(matrix_matrix_multiply_tmp_bytes(matrixADesc, filterDesc, &productBytes, arch));
    const U64 columnBytes = static_cast<U64>(pixels) * columns * s;
    if (used + productBytes + columnBytes > tmpBytes) {
        UNI_ERROR_LOG("deconvolution: a scratch of %u bytes is too small for the product.\n", tmpBytes);
    }
    U8 *productScratch = scratch + used;
    U8 *column = productScratch + productBytes;

    // Bias into every output pixel vector of every image.
    const size_t plane = static_cast<size_t>(oh) * ow;
    U8 *out = static_cast<U8 *>(output);
    for (U32 n = 0; n < in; n++) {
        for (U32 block = 0; block < oc / 8; block++) {
            for (size_t i = 0; i < plane; i++) {
                std::memcpy(out + ((static_cast<size_t>(n) * (oc / 8) + block) * plane + i) * 8 * s,
                    static_cast<const U8 *>(bias) + static_cast<size_t>(block) * 8 * s, 8 * s);
            }
        }
    }
    // One product and one overlap-add per image.
    TensorDesc imageInputDesc = inputDesc;
    imageInputDesc.dims[3] = 1;
    TensorDesc imageOutputDesc = outputDesc;
    imageOutputDesc.dims[3] = 1;
    const size_t imageOutputBytes = static_cast<size_t>(oc) * plane * s;
    Status status = SUCCESS;
    for (U32 n = 0; n < in && status == SUCCESS; n++) {
        std::memset(column, 0, columnBytes);
        CHECK_STATUS(matrix_matrix_multiply(matrixADesc, plain + static_cast<size_t>(n) * ic * pixels * s, filterDesc,
            filter, productBytes, productScratch, matrixCDesc, column, nullptr, arch));
#if defined(__aarch64__)
        status = deconvolution_overlap_crop_arm(
            column, out + n * imageOutputBytes, imageInputDesc, imageOutputDesc, convParamSpec, arch);
#else
        (void)imageOutputBytes;
        (void)imageInputDesc;
        (void)imageOutputDesc;
        CONVOLUTION_MISSING_KERNEL("deconvolution_overlap_crop_arm");
#endif
    }
    if (activationDesc.mode != AM_None) {
        CHECK_STATUS(
            get_array_activation_function(arch)(odt, output, tensorNumElements(outputDesc), activationDesc, output));
    }
    return status;
}
