// Tensor layout transforms.
//
// Element offsets of (n, c, h, w) with counts N, C, H, W:
//   DF_NCHW    ((n*C + c)*H + h)*W + w
//   DF_NHWC    ((n*H + h)*W + w)*C + c
//   DF_NCHWC8  ((n*(C/8) + c/8)*H + h)*W*8 + w*8 + c%8
//   DF_NCHWC16 n*C*H*W + c0*H*W + (h*W + w)*B + (c - c0), in blocks of B = 16 channels starting at c0, then the
//              remainder as one block (a remainder of 12 as blocks of 8 and 4)
//   DF_NHWCN8  ((n/8*H + h)*W + w)*C*8 + c*8 + n%8
// Elements are opaque units of dataTypeBytes(dt) bytes.
#include "tensor_transpose.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves tensor elements between memory layouts without interpreting their values. transformFormat
// picks a transform from the output format and, where needed, the input format. The transforms
// bring descriptors to a Shape and walk (n, c, h, w), with one offset function giving the source
// position and another the destination. Differences in size are met by copying the overlap or by
// zero-filling missing channels, depending on the transform. Some refusals come back as a status,
// while unsupported formats go to tensor_transpose_error.
struct Shape {
    U32 n, c, h, w;
};

// Widening of a descriptor to (N, C, H, W) for the transforms to NCHW and NCHWC16.
bool widen_for_nchw(const TensorDesc &d, Shape *s)
{
    switch (d.nDims) {
        case 2: *s = {d.dims[1], 1, 1, d.dims[0]}; return true;
        case 3:
            // dims[0] varies fastest. A 3-D NHWC input is read as (n, h, w) with one channel,
            // while other 3-D inputs are read as (n, c, h) with w = 1.
            if (d.df == DF_NHWC) {
                *s = {d.dims[2], 1, d.dims[1], d.dims[0]};
            } else {
                *s = {d.dims[2], d.dims[1], d.dims[0], 1};
            }
            return true;
        case 4: *s = {d.dims[3], d.dims[2], d.dims[1], d.dims[0]}; return true;
        default: return false;
    }
}

// Widening for the transform to NHWC.
bool widen_for_nhwc(const TensorDesc &d, Shape *s)
{
    switch (d.nDims) {
        case 2: *s = {d.dims[1], 1, 1, d.dims[0]}; return true;
        // Unlike in widen_for_nchw, a 3-D tensor is read as (n, h, w) with one channel whatever
        // its format.
        case 3: *s = {d.dims[2], 1, d.dims[1], d.dims[0]}; return true;
        case 4: *s = {d.dims[3], d.dims[2], d.dims[1], d.dims[0]}; return true;
        default: return false;
    }
}

inline size_t offset_nchw(const Shape &s, size_t n, size_t c, size_t h, size_t w)
{
    // The size_t arguments carry the products in size_t rather than U32. With C, H, W = 3, 4, 5,
    // element (1, 2, 0, 3) is at ((3 + 2) * 4 + 0) * 5 + 3 = 103.
    return ((n * s.c + c) * s.h + h) * s.w + w;
}
inline size_t offset_nhwc(const Shape &s, size_t n, size_t c, size_t h, size_t w)
{
    return ((n * s.h + h) * s.w + w) * s.c + c;
}
inline size_t offset_nchwc8(const Shape &s, size_t n, size_t c, size_t h, size_t w)
{
    // With C, H, W = 16, 2, 3, element (0, 9, 1, 2) is in block 1, at (1 * 2 + 1) * 3 * 8 + 2 * 8
    // + 1 = 89. With several batches C has to be a multiple of 8, since C/8 rounds down and the
    // next batch would start inside a partial last block.
    return ((n * (s.c / 8) + c / 8) * s.h + h) * s.w * 8 + w * 8 + c % 8;
}
inline size_t offset_nhwcn8(const Shape &s, size_t n, size_t c, size_t h, size_t w)
{
    // Eight batches are interleaved at each channel, so batch 9 is lane 1 of group 1.
    return ((n / 8 * s.h + h) * s.w + w) * s.c * 8 + c * 8 + n % 8;
}
size_t offset_nchwc16(const Shape &s, size_t n, size_t c, size_t h, size_t w)
{
    size_t plane = static_cast<size_t>(s.h) * s.w;
    size_t base = n * s.c * plane;
    size_t full = s.c / 16 * 16;
    size_t c0, block;
    if (c < full) {
        c0 = c / 16 * 16;
        block = 16;
    } else {
        size_t rest = s.c - full;
        // With C = 28, full is 16 and rest is 12, so channels 16 to 23 form a block of 8 and 24 to
        // 27 one of 4; channel 25 gets c0 = 24 and block = 4. With C = 20 the rest is a single
        // block of 4.
        if (rest == 12) {
            c0 = (c < full + 8) ? full : full + 8;
            block = (c < full + 8) ? 8 : 4;
        } else {
            c0 = full;
            block = rest;
        }
    }
    // The blocks before c0 hold c0 channels over the whole plane, whatever their widths, so c0 *
    // plane skips them. For C = 28 and H = W = 2, element (0, 25, 1, 0) is at 24 * 4 + 2 * 4 + 1 =
    // 105.
    return base + c0 * plane + (h * s.w + w) * block + (c - c0);
}

inline void copy_unit(void *output, size_t outIndex, const void *input, size_t inIndex, size_t e)
{
    // memcpy copes with any element size and alignment, but the two units must not overlap.
    std::memcpy(static_cast<U8 *>(output) + outIndex * e, static_cast<const U8 *>(input) + inIndex * e, e);
}
inline void zero_unit(void *output, size_t outIndex, size_t e)
{
    std::memset(static_cast<U8 *>(output) + outIndex * e, 0, e);
}

// Serves as a template parameter, so each pair of layouts gets its own loop with the offset
// functions known at compile time.
typedef size_t (*ElementOffset)(const Shape &s, size_t n, size_t c, size_t h, size_t w);

// Copies element (n, c, h, w) of the input (shape `is`, element offsets InOffset) to the output (shape `os`, offsets
// OutOffset) for every n < N, c < C, h < H, w < W, in that order.
template <ElementOffset OutOffset, ElementOffset InOffset>
void copy_elements(
    U32 N, U32 C, U32 H, U32 W, void *output, const Shape &os, const void *input, const Shape &is, size_t e)
{
    // The counts have to lie within both shapes, as nothing is checked here; callers pass the
    // overlap, or one shape used for both sides. A zero count copies nothing.
    for (U32 n = 0; n < N; n++) {
        for (U32 c = 0; c < C; c++) {
            for (U32 h = 0; h < H; h++) {
                for (U32 w = 0; w < W; w++) {
                    copy_unit(output, OutOffset(os, n, c, h, w), input, InOffset(is, n, c, h, w), e);
                }
            }
        }
    }
}

bool is_nchw_type(DataType dt)
{
    return dt == DT_I8 || dt == DT_U8_Q || dt == DT_F16 || dt == DT_F32;
}

// Reads a 3-D or 4-D descriptor pair for the transforms into DF_NCHWC8 (3-D is read as (n, c, h) with w = 1).
void blocked_shapes(const TensorDesc &inputDesc, const TensorDesc &outputDesc, DataType *inputType,
    DataFormat *inputFormat, Shape *is, DataType *outputType, DataFormat *outputFormat, Shape *os)
{
    DataType idt = DT_U8, odt = DT_U8;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, ih = 0, iw = 1, on = 0, oc = 0, oh = 0, ow = 1;
    // The rank of the input alone decides how both descriptors are read. In the 3-D branch iw and
    // ow keep their initial 1.
    if (inputDesc.nDims == 4) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else if (inputDesc.nDims == 3) {
        CHECK_STATUS(tensor3dGet(inputDesc, &idt, &idf, &in, &ic, &ih));
        CHECK_STATUS(tensor3dGet(outputDesc, &odt, &odf, &on, &oc, &oh));
    } else {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    }
    *inputType = idt;
    *inputFormat = idf;
    *outputType = odt;
    *outputFormat = odf;
    *is = {in, ic, ih, iw};
    *os = {on, oc, oh, ow};
}

// Writes every whole 8-channel block of an NCHWC8 output (shape os) over the first h rows and w columns, taking
// channel c from the input at sourceOffset(is, n, c, h, w) while c < is.c and zero beyond it.
template <typename SourceOffset>
void fill_nchwc8(const Shape &os, const Shape &is, U32 batches, U32 h, U32 w, size_t e, const void *input, void *output,
    SourceOffset sourceOffset)
{
    for (U32 n = 0; n < batches; n++) {
        // Counts output blocks, so surplus input channels are dropped and missing ones zeroed:
        // with is.c = 12 and os.c = 16, lanes 4 to 7 of block 1 become zero. Rows and columns past
        // h and w are left as they were.
        for (U32 j = 0; j < os.c / 8; j++) {
            for (U32 hi = 0; hi < h; hi++) {
                for (U32 wi = 0; wi < w; wi++) {
                    for (U32 l = 0; l < 8; l++) {
                        U32 c = 8 * j + l;
                        size_t out = offset_nchwc8(os, n, c, hi, wi);
                        if (c < is.c) {
                            copy_unit(output, out, input, sourceOffset(is, n, c, hi, wi), e);
                        } else {
                            zero_unit(output, out, e);
                        }
                    }
                }
            }
        }
    }
}

// The transforms into DF_NCHWC8 from a 3-D or 4-D input whose element offsets are SourceOffset: a 2-D input is
// copied unchanged; otherwise checkShapes(in, on, idt, idf, odt, odf) refuses the descriptor pair it can not serve
// and every whole 8-channel block of the overlap of both shapes is written (fill_nchwc8).
template <ElementOffset SourceOffset, typename CheckShapes>
Status transform_3d_4d_to_nchwc8(
    const TensorDesc &inputDesc, const void *input, const TensorDesc &outputDesc, void *output, CheckShapes checkShapes)
{
    if (input == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // A 2-D input skips checkShapes altogether, and the output buffer has to hold the input's byte
    // count.
    if (inputDesc.nDims == 2) {
        if (input != output) {
            std::memcpy(output, input, tensorNumBytes(inputDesc));
        }
        return SUCCESS;
    }
    DataType idt = DT_U8, odt = DT_U8;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    Shape is, os;
    blocked_shapes(inputDesc, outputDesc, &idt, &idf, &is, &odt, &odf, &os);
    U32 in = is.n, on = os.n;
    // Has to precede the copy: the checks passed in require equal batch counts, and fill_nchwc8
    // then reads `on` batches from the input without another bound.
    checkShapes(in, on, idt, idf, odt, odf);
    size_t e = dataTypeBytes(idt);
    U32 h = std::min(is.h, os.h), w = std::min(is.w, os.w);
    fill_nchwc8(os, is, on, h, w, e, input, output, SourceOffset);
    return SUCCESS;
}

}  // namespace

Status transformToNCHW(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        return NULL_POINTER;
    }
    DataType idt = inputDesc.dt;
    DataType odt = outputDesc.dt;
    // Types outside the list are reported by status, before any shape is looked at.
    if (!is_nchw_type(idt)) {
        return NOT_SUPPORTED;
    }
    Shape is, os;
    if (!widen_for_nchw(inputDesc, &is)) {
        tensor_transpose_error(
            "not support transform %d-dim tensor to NCHW format\n", static_cast<int>(inputDesc.nDims));
    }
    if (outputDesc.nDims == 3) {
        os = {outputDesc.dims[2], outputDesc.dims[1], outputDesc.dims[0], 1};
    } else if (outputDesc.nDims == 4) {
        os = {outputDesc.dims[3], outputDesc.dims[2], outputDesc.dims[1], outputDesc.dims[0]};
    } else {
        tensor_transpose_error("not support transform to %d-dim NCHW tensor\n", static_cast<int>(outputDesc.nDims));
    }
    CHECK_REQUIREMENT(idt == odt);
    size_t e = dataTypeBytes(idt);
    // Only the overlap of the two shapes is copied below; output elements beyond it are not
    // written.
    U32 n = std::min(is.n, os.n), c = std::min(is.c, os.c), h = std::min(is.h, os.h), w = std::min(is.w, os.w);
    switch (inputDesc.df) {
        case DF_NCHW: {
            // Equal shapes allow one block copy, skipped when both pointers are the same because
            // the data is already in place.
            if (is.n == os.n && is.c == os.c && is.h == os.h && is.w == os.w) {
                if (input != output) {
                    std::memcpy(output, input, static_cast<size_t>(tensorNumElements(outputDesc)) * e);
                }
            } else if (is.n && is.c && is.h && os.n && os.c && os.h) {
                for (U32 ni = 0; ni < n; ni++) {
                    for (U32 ci = 0; ci < c; ci++) {
                        for (U32 hi = 0; hi < h; hi++) {
                            // w is the innermost index on both sides, so a row of the overlap is
                            // contiguous and goes in one memcpy, each side starting at the offset
                            // of its own shape.
                            std::memcpy(static_cast<U8 *>(output) + offset_nchw(os, ni, ci, hi, 0) * e,
                                static_cast<const U8 *>(input) + offset_nchw(is, ni, ci, hi, 0) * e, w * e);
                        }
                    }
                }
            }
            break;
        }
        case DF_NCHWC8: {
            U32 ic = is.c;
            // offset_nchwc8 divides C by 8, so a partial last block would give wrong positions for
            // later batches.
            CHECK_REQUIREMENT(ic % 8 == 0);
            copy_elements<offset_nchw, offset_nchwc8>(n, c, h, w, output, os, input, is, e);
            break;
        }
        case DF_NHWCN8: {
            // Only whole groups of 8 batches are converted, and only the batches the output holds.
            U32 batches = std::min(is.n / 8 * 8, os.n);
            copy_elements<offset_nchw, offset_nhwcn8>(batches, c, h, w, output, os, input, is, e);
            break;
        }
        case DF_NHWC: {
            copy_elements<offset_nchw, offset_nhwc>(n, c, h, w, output, os, input, is, e);
            break;
        }
        case DF_NCHWC16: {
            // Every element of the input shape when the output has that shape; otherwise the overlap.
            copy_elements<offset_nchw, offset_nchwc16>(n, c, h, w, output, os, input, is, e);
            break;
        }
        default:
            tensor_transpose_error("not support transform %s format to NCHW format\n", DataFormatName[inputDesc.df]);
    }
    return SUCCESS;
}

Status transformToNHWC(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        return NULL_POINTER;
    }
    DataType idt = inputDesc.dt;
    if (idt != DT_I8 && idt != DT_F16 && idt != DT_F32) {
        return NOT_SUPPORTED;
    }
    Shape is;
    if (!widen_for_nhwc(inputDesc, &is)) {
        tensor_transpose_error(
            "not support transform %d-dim tensor to NHWC format\n", static_cast<int>(inputDesc.nDims));
    }
    DataType odt = DT_U8;
    DataFormat odf = DF_NCHW;
    U32 on = 0, oc = 0, oh = 0, ow = 0;
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    size_t e = dataTypeBytes(idt);
    U32 size = tensorNumElements(outputDesc);
    switch (inputDesc.df) {
        case DF_NCHW: {
            // Only the totals have to agree. The input's widened shape then sets both the source
            // and the destination offsets; the output's own dimensions play no part in the
            // placement.
            CHECK_REQUIREMENT(tensorNumElements(inputDesc) == size);
            if (is.n && is.c && (is.h * is.w) != 0) {
                copy_elements<offset_nhwc, offset_nchw>(is.n, is.c, is.h, is.w, output, is, input, is, e);
            }
            break;
        }
        case DF_NHWC: {
            CHECK_REQUIREMENT(tensorNumElements(inputDesc) == size);
            if (input != output) {
                std::memcpy(output, input, static_cast<size_t>(tensorNumElements(inputDesc)) * e);
            }
            break;
        }
        case DF_NCHWC8: {
            U32 ic = is.c;
            CHECK_REQUIREMENT(ic % 8 == 0);
            for (U32 n = 0; n < is.n; n++) {
                for (U32 j = 0; j < ic / 8; j++) {
                    for (U32 h = 0; h < is.h; h++) {
                        for (U32 w = 0; w < is.w; w++) {
                            // The eight channels of a block are adjacent for one pixel in both
                            // layouts, so they move in a single copy that starts at channel 8 * j.
                            std::memcpy(static_cast<U8 *>(output) + offset_nhwc(is, n, 8 * j, h, w) * e,
                                static_cast<const U8 *>(input) + offset_nchwc8(is, n, 8 * j, h, w) * e, 8 * e);
                        }
                    }
                }
            }
            break;
        }
        default:
            tensor_transpose_error(
                "not support transform %s format tensor to NHWC format\n", DataFormatName[inputDesc.df]);
    }
    return SUCCESS;
}

// An input format other than DF_NCHWC8 passes the check and is read with NCHW offsets, which is
// how transformFormat can send DF_MTK here as well.
Status transformNCHWToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    return transform_3d_4d_to_nchwc8<offset_nchw>(inputDesc, input, outputDesc, output,
        [](U32 in, U32 on, DataType idt, DataFormat idf, DataType odt, DataFormat odf) {
            CHECK_REQUIREMENT(in == on && idf != DF_NCHWC8 && odf == DF_NCHWC8 && idt == odt);
        });
}

// Reads both descriptors through tensor4dGet alone, without the 2-D and 3-D handling of
// transform_3d_4d_to_nchwc8. The input's channel count need not be a multiple of 8, since
// fill_nchwc8 zeroes the lanes beyond it.
Status transformNHWCToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt = DT_U8, odt = DT_U8;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, ih = 0, iw = 0, on = 0, oc = 0, oh = 0, ow = 0;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    CHECK_REQUIREMENT(in == on && idf == DF_NHWC && odf == DF_NCHWC8 && idt == odt);
    Shape is = {in, ic, ih, iw}, os = {on, oc, oh, ow};
    size_t e = dataTypeBytes(idt);
    U32 h = std::min(ih, oh), w = std::min(iw, ow);
    fill_nchwc8(os, is, on, h, w, e, input, output, offset_nhwc);
    return SUCCESS;
}

Status transformNCHWC16ToNCHWC8(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    // Each channel is read from its place in the 16-channel blocks (tail blocks included).
    return transform_3d_4d_to_nchwc8<offset_nchwc16>(inputDesc, input, outputDesc, output,
        [](U32 in, U32 on, DataType idt, DataFormat idf, DataType odt, DataFormat odf) {
            CHECK_REQUIREMENT(in == on && idf == DF_NCHWC16 && odf == DF_NCHWC8 && idt == odt);
        });
}

// The output is laid out by the widened input shape; outputDesc is consulted just for its type and
// rank, so the output buffer has to hold every element of the input.
Status transformToNCHWC16(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        return NULL_POINTER;
    }
    DataType idt = inputDesc.dt;
    DataType odt = outputDesc.dt;
    if (idt != DT_U8_Q && idt != DT_F32) {
        return NOT_SUPPORTED;
    }
    Shape is;
    if (!widen_for_nchw(inputDesc, &is)) {
        tensor_transpose_error(
            "not support transform %d-dim tensor to NCHWC16 format\n", static_cast<int>(inputDesc.nDims));
    }
    if (outputDesc.nDims != 3 && outputDesc.nDims != 4) {
        tensor_transpose_error("not support transform to %d-dim NCHWC16 tensor\n", static_cast<int>(outputDesc.nDims));
    }
    CHECK_REQUIREMENT(idt == odt);
    size_t e = dataTypeBytes(idt);
    switch (inputDesc.df) {
        case DF_NCHW:
        case DF_MTK: {
            copy_elements<offset_nchwc16, offset_nchw>(is.n, is.c, is.h, is.w, output, is, input, is, e);
            break;
        }
        case DF_NCHWC8: {
            U32 ic = is.c;
            CHECK_REQUIREMENT(ic % 8 == 0);
            // Regroups blocks of 8 into blocks of 16. An input of 24 channels ends in one block of
            // 8, at c0 = 16.
            copy_elements<offset_nchwc16, offset_nchwc8>(is.n, is.c, is.h, is.w, output, is, input, is, e);
            break;
        }
        default:
            tensor_transpose_error("not support transform %s format to NCHWC16 format\n", DataFormatName[inputDesc.df]);
    }
    return SUCCESS;
}

Status resizeNCHWC8ChannelGroups(
    TensorDesc inputDesc, const void *input, int group, TensorDesc outputDesc, void *output)
{
    // A single group, or equal element counts, are served by a plain copy, before types and
    // formats are checked.
    if (group <= 1 || tensorNumElements(inputDesc) == tensorNumElements(outputDesc)) {
        if (input != output) {
            // Never more than the input holds.
            std::memcpy(output, input, std::min(tensorNumBytes(outputDesc), tensorNumBytes(inputDesc)));
        }
        return SUCCESS;
    }
    DataType idt = DT_U8, odt = DT_U8;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, ih = 0, iw = 0, on = 0, oc = 0, oh = 0, ow = 0;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    CHECK_REQUIREMENT(idt == odt);
    CHECK_REQUIREMENT(idf == DF_NCHWC8 && odf == DF_NCHWC8);
    CHECK_REQUIREMENT(ic % 8 == 0 && oc % 8 == 0);
    Shape is = {in, ic, ih, iw}, os = {on, oc, oh, ow};
    size_t e = dataTypeBytes(idt);
    U32 g = static_cast<U32>(group);
    // Channels are taken from the start of each group: with ic = 32, oc = 16 and g = 2, icg is 16
    // and ocg is 8, so output channels 8 to 15 come from input channels 16 to 23, and input
    // channels 8 to 15 are dropped.
    U32 icg = ic / g, ocg = oc / g;
    U32 batches = std::min(in, on);
    for (U32 n = 0; n < batches; n++) {
        for (U32 k = 0; k < g; k++) {
            for (U32 i = 0; i < ocg; i++) {
                U32 outChannel = k * ocg + i;
                U32 inChannel = k * icg + i;
                for (U32 h = 0; h < oh; h++) {
                    for (U32 w = 0; w < ow; w++) {
                        size_t out = offset_nchwc8(os, n, outChannel, h, w);
                        // Positions outside the input's rows, columns or channels get zero, so
                        // within the batches walked here no element of the output groups keeps old
                        // contents.
                        if (h < ih && w < iw && inChannel < ic) {
                            copy_unit(output, out, input, offset_nchwc8(is, n, inChannel, h, w), e);
                        } else {
                            zero_unit(output, out, e);
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}

// The output format is tested first, because the transforms to DF_NCHW and DF_NCHWC16 sort out
// their input formats themselves. Only DF_NCHWC8 needs a second switch here, with a separate
// transform per source layout. The status of the chosen transform is passed back unchanged.
Status transformFormat(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    switch (outputDesc.df) {
        case DF_NCHW: return transformToNCHW(inputDesc, input, outputDesc, output);
        case DF_NCHWC16: return transformToNCHWC16(inputDesc, input, outputDesc, output);
        case DF_NCHWC8:
            switch (inputDesc.df) {
                case DF_NCHW:
                case DF_MTK: return transformNCHWToNCHWC8(inputDesc, input, outputDesc, output);
                case DF_NHWC: return transformNHWCToNCHWC8(inputDesc, input, outputDesc, output);
                case DF_NCHWC16: return transformNCHWC16ToNCHWC8(inputDesc, input, outputDesc, output);
                case DF_NCHWC8:
                case DF_NORMAL: {
                    // A plain copy (of the output's byte count from DF_NCHWC8, of the input's from DF_NORMAL),
                    // never beyond either buffer's descriptor.
                    if (input == nullptr || output == nullptr) {
                        return NULL_POINTER;
                    }
                    // Taking the smaller count leaves the tail of a larger output unwritten: 64
                    // bytes in and 96 out copies 64.
                    U32 bytes = std::min(tensorNumBytes(outputDesc), tensorNumBytes(inputDesc));
                    if (input != output) {
                        std::memcpy(output, input, bytes);
                    }
                    return SUCCESS;
                }
                default:
                    tensor_transpose_error(
                        "layout transpose can not support transform from %s format to NCHWC8 format.\n",
                        DataFormatName[inputDesc.df]);
            }
        default:
            tensor_transpose_error(
                "layout transpose can not support transform to %s format.\n", DataFormatName[outputDesc.df]);
    }
}
