// The descriptor reading and shape checks shared by the ARM convolution and deconvolution units.
#include "arm/convolution_shapes_arm.h"

#include <cstdint>
#include <cstring>

ArmFilterExtents arm_filter_extents(TensorDesc filterDesc)
{
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    return {fdt, fn, fc, fh, fw};
}

// The product runs over every extent below the two channel ones, so dims {3, 3, 16, 32} give K =
// 9, fc = 16 and fn = 32, and a 5D filter adds its depth to K. When it returns false, none of the
// outputs has been written.
bool conv_filter_extents(TensorDesc d, U32 *K, U32 *fc, U32 *fn)
{
    if (!tensorIs4d(d) && !tensorIs5d(d)) {
        return false;
    }
    *K = 1;
    for (U32 i = 0; i + 2 < d.nDims; i++) {
        *K *= d.dims[i];
    }
    *fc = d.dims[d.nDims - 2];
    *fn = d.dims[d.nDims - 1];
    return true;
}

TensorDesc relaid_filter_desc(TensorDesc filterDesc, DataFormat df)
{
    TensorDesc d = filterDesc;
    d.df = df;
    // Entries past nDims are cleared so that the new descriptor carries no leftover extents.
    for (U32 i = d.nDims; i < DIM_LEN; i++) {
        d.dims[i] = 0;
    }
    return d;
}

// The input's rank picks the getter for all three descriptors, so filter and output are read with
// the same rank. *v is written only at the end, after the format check.
Status read_conv_volume(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec p,
    DataFormat filterFormat, ArmConvVolume *v)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, it = 1, ih, iw, fn, fc, ft = 1, fh, fw, on, oc, ot = 1, oh, ow;
    if (tensorIs4d(inputDesc)) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
        // A 4D run is treated as one frame. These fields of the record are overwritten, so the
        // padded depth is 1 + 0 + 0 = 1 whatever they held; p is a copy, and the caller's record
        // stays as it was.
        p.stride_t = 1;
        p.dilation_t = 1;
        p.pad_before = p.pad_after = 0;
    } else if (tensorIs5d(inputDesc)) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw));
        CHECK_STATUS(tensor5dGet(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow));
    } else {
        return NOT_SUPPORTED;
    }
    if (fdf != filterFormat) {
        CHECK_STATUS(NOT_MATCH);
    }
    *v = {in, ic, it, ih, iw, fn, fc, ft, fh, fw, on, oc, ot, oh, ow, p, it + p.pad_before + p.pad_after,
        ih + p.pad_top + p.pad_bottom, iw + p.pad_left + p.pad_right, ft * fh * fw, ot * oh * ow};
    return SUCCESS;
}

// True means nothing is left to do and *status holds the result. False means the filter is DF_NCHW
// and the caller must re-lay it and fill *ftmDesc itself; *status is then not set.
bool filter_relayout_settled(
    TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm, DataFormat ftmDataFormat, Status *status)
{
    if (filter == nullptr || ftmDesc == nullptr || ftm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // This test comes before the DF_NCHW one, so a filter already in the target layout is copied
    // byte for byte, even when that layout is DF_NCHW.
    if (filterDesc.df == ftmDataFormat) {
        *ftmDesc = filterDesc;
        std::memcpy(ftm, filter, tensorNumBytes(filterDesc));
        *status = SUCCESS;
        return true;
    }
    if (filterDesc.df != DF_NCHW) {
        *status = NOT_SUPPORTED;
        return true;
    }
    return false;
}

// Pads image n of the batch with zeros on all six sides. With no padding it returns a pointer into
// the input and leaves dst untouched, so callers must read from the returned pointer. Otherwise
// dst must hold planes * (it + pad_before + pad_after) padded planes.
const void *pad_image_planes(U32 n, U32 planes, size_t pixelBytes, U32 it, U32 ih, U32 iw,
    const ConvolutionParamSpec &p, const void *input, void *dst)
{
    const size_t image = static_cast<size_t>(planes) * it * ih * iw * pixelBytes;
    const uint8_t *src = static_cast<const uint8_t *>(input) + n * image;
    if (p.pad_before == 0 && p.pad_after == 0 && p.pad_top == 0 && p.pad_bottom == 0 && p.pad_left == 0 &&
        p.pad_right == 0) {
        return src;
    }
    // For iw = 5, side paddings of 1 and 32-byte pixels, line is 160 bytes and row is 224; ih = 4
    // with paddings of 1 makes a plane 6 * 224 = 1344 bytes.
    const size_t row = (static_cast<size_t>(iw) + p.pad_left + p.pad_right) * pixelBytes;
    const size_t plane = (static_cast<size_t>(ih) + p.pad_top + p.pad_bottom) * row;
    const size_t line = static_cast<size_t>(iw) * pixelBytes;
    uint8_t *out = static_cast<uint8_t *>(dst);
    for (U32 b = 0; b < planes; b++) {
        std::memset(out, 0, p.pad_before * plane);
        out += p.pad_before * plane;
        for (U32 t = 0; t < it; t++) {
            std::memset(out, 0, p.pad_top * row);
            out += p.pad_top * row;
            // src moves by the unpadded line only, so the input is read without gaps while out
            // also steps over the zeros.
            for (U32 y = 0; y < ih; y++, src += line) {
                std::memset(out, 0, p.pad_left * pixelBytes);
                out += p.pad_left * pixelBytes;
                std::memcpy(out, src, line);
                out += line;
                std::memset(out, 0, p.pad_right * pixelBytes);
                out += p.pad_right * pixelBytes;
            }
            std::memset(out, 0, p.pad_bottom * row);
            out += p.pad_bottom * row;
        }
        std::memset(out, 0, p.pad_after * plane);
        out += p.pad_after * plane;
    }
    return dst;
}

// Counting taps backwards turns the kernel by 180 degrees: in a 3x3 filter, s = 0 reads tap 8 and
// s = 8 reads tap 0. With fc = 4, n = 1, c = 2, s = 0 the offset is (4 + 2) * 9 + 8 = 62. s must
// stay below fh * fw, or the unsigned subtraction wraps.
size_t deconv_rotated_offset(const ArmFilterExtents &f, U32 n, U32 c, U32 s)
{
    const size_t hw = static_cast<size_t>(f.fh) * f.fw;
    return (static_cast<size_t>(n) * f.fc + c) * hw + (hw - 1 - s);
}

namespace {

// Interleaves eight channels per tap, reading only n = 0 and writing fc / 8 whole blocks. For a
// 3x3 filter, ftm[9] is tap 1 of channel 1 and comes from filter[1 * 9 + 7] = filter[16].
template <typename T>
void relayout_nchwc8(const ArmFilterExtents &f, const T *filter, T *ftm)
{
    const U32 hw = f.fh * f.fw;
    T *dst = ftm;
    for (U32 b = 0; b < f.fc / 8; b++) {
        for (U32 s = 0; s < hw; s++) {
            for (U32 l = 0; l < 8; l++) {
                *dst++ = filter[deconv_rotated_offset(f, 0, 8 * b + l, s)];
            }
        }
    }
}

}  // namespace

void deconv_relayout_nchwc8(const ArmFilterExtents &f, const F32 *filter, F32 *ftm)
{
    relayout_nchwc8(f, filter, ftm);
}

// The 16-bit elements are moved as they are, with no conversion.
void deconv_relayout_nchwc8(const ArmFilterExtents &f, const U16 *filter, U16 *ftm)
{
    relayout_nchwc8(f, filter, ftm);
}

// Only the filter's layout is checked here; the types and the other two layouts are read and
// dropped, so callers that depend on them must test them.
ArmConvShape read_conv4d_shape(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, DataFormat filterFormat)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    ArmConvShape s;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &s.in, &s.ic, &s.ih, &s.iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &s.fn, &s.fc, &s.fh, &s.fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &s.on, &s.oc, &s.oh, &s.ow));
    if (fdf != filterFormat) {
        CHECK_STATUS(NOT_MATCH);
    }
    return s;
}

// Pointers are tested before any descriptor is read, and dwBias is required too. The filter must
// share the input's type, while the output's type is given separately and may differ.
ArmConvShape dwpw_checked_shape(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc, const void *dwFilter,
    const void *dwBias, const void *tmp, TensorDesc outputDesc, const void *output, DataType inputDt, DataType outputDt)
{
    if (tmp == nullptr || dwBias == nullptr || input == nullptr || dwFilter == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    ArmConvShape s;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &s.in, &s.ic, &s.ih, &s.iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &s.fn, &s.fc, &s.fh, &s.fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &s.on, &s.oc, &s.oh, &s.ow));
    if (idt != inputDt || fdt != inputDt || odt != outputDt) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8) {
        CHECK_STATUS(NOT_MATCH);
    }
    // A depthwise filter has one kernel per input channel, so its fc must equal ic.
    if (s.ic != s.fc) {
        CHECK_STATUS(NOT_MATCH);
    }
    return s;
}
