// Padding of the CPU operator layer: the channel, row and column pads of a 3-D or 4-D tensor in four modes, on
// DF_NCHW and DF_NCHWC8 (the 8 lanes of a block travel together as one element of a row).
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "shape_index.h"

namespace {

// A dimension grown by two pads must still fit 32 bits.
U32 padded(U32 size, U32 before, U32 after)
{
    // The first operand is widened before the additions; in 32 bits 0xFFFFFFF0 + 0x20 would wrap
    // to 16 and pass the test.
    U64 total = static_cast<U64>(size) + before + after;
    if (total > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("padding: a dimension of %u with pads %u and %u does not fit 32 bits.\n", size, before, after);
    }
    return static_cast<U32>(total);
}

// Mirror pads read only data of the dimension: reflect pads below its size, symmetric pads up to it, edge pads
// need one element.
void check_mirror(U32 mode, U32 before, U32 after, U32 size, const char *what)
{
    // An unpadded dimension mirrors nothing, so it passes in every mode, even with a size of zero.
    if (before == 0 && after == 0) {
        return;
    }
    bool fits = true;
    if (mode == PAD_REFLECT) {
        // Reflection leaves out the edge element itself, so 3 elements can supply at most 2 pads
        // on a side. The symmetric mode repeats the edge and can supply 3.
        fits = before < size && after < size;
    } else if (mode == PAD_SYMMETRIC) {
        fits = before <= size && after <= size;
    } else if (mode == PAD_EDGE) {
        fits = size >= 1;
    }
    if (!fits) {
        UNI_ERROR_LOG("padding: %s pads %u and %u in mode %u reach past the %u %s they mirror.\n", what, before, after,
            mode, size, what);
    }
}

// The output position that pad position j mirrors or repeats, for a pad before (`first` the first data position)
// or after (`last` + 1 the position after the data); positions count elements of the padded dimension.
U32 source_before(U32 mode, U32 first, U32 j)
{
    // With first = 3, positions 0, 1, 2 read 6, 5, 4 in reflect mode, 5, 4, 3 in symmetric mode
    // and 3 throughout in edge mode. After check_mirror has accepted the pads the result lies
    // within the data, never in a pad, so the pads can be filled in any order.
    switch (mode) {
        case PAD_REFLECT: return 2 * first - j;
        case PAD_SYMMETRIC: return 2 * first - j - 1;
        default: return first;
    }
}

// Here j counts from the first position after the data. With end = 7, j = 0 reads 5 in reflect
// mode and 6 in symmetric and edge mode; a larger j walks back into the data in the two mirror
// modes.
U32 source_after(U32 mode, U32 end, U32 j)
{
    switch (mode) {
        case PAD_REFLECT: return end - 2 - j;
        case PAD_SYMMETRIC: return end - 1 - j;
        default: return end - 1;
    }
}

}  // namespace

// Derives the padded shape that padding_cpu later demands of its output descriptor. dims[0] is the
// innermost dimension: columns in a 4-D tensor, but rows in a 3-D one, so the pads shift by one
// position between the two cases. The batch dimension is never padded.
Status padding_infer_output_size_cpu(TensorDesc inputDesc, PadParamSpec *p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc || nullptr == p) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The result is built in a copy, so an unsupported number of dimensions leaves *outputDesc
    // unchanged.
    TensorDesc desc = inputDesc;
    if (inputDesc.nDims == 3) {
        if (p->left != 0 || p->right != 0) {
            UNI_ERROR_LOG("padding: a 3-D tensor has no columns for the pads %u and %u.\n", p->left, p->right);
        }
        desc.dims[0] = padded(inputDesc.dims[0], p->top, p->bottom);
        desc.dims[1] = padded(inputDesc.dims[1], p->front, p->back);
        desc.dims[3] = 1;
    } else if (inputDesc.nDims == 4) {
        desc.dims[0] = padded(inputDesc.dims[0], p->left, p->right);
        desc.dims[1] = padded(inputDesc.dims[1], p->top, p->bottom);
        desc.dims[2] = padded(inputDesc.dims[2], p->front, p->back);
    } else {
        return NOT_SUPPORTED;
    }
    check_shape_fits_32_bits("padding", desc);
    *outputDesc = desc;
    return SUCCESS;
}

// After the checks, each plane is built in a fixed order: data rows with their left and right
// pads, then the top and bottom pads as copies of whole finished rows. Mirrored pads are read back
// from the output rather than from the input, which makes this order necessary.
Status padding_cpu(TensorDesc inputDesc, const void *input, PadParamSpec p, TensorDesc outputDesc, void *output)
{
    DataType idt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NCHW, odf = DF_NCHW;
    // The widths start at 1 so that a 3-D tensor runs through the same loops as a 4-D one with a
    // single column; its column pads must be zero.
    U32 in = 0, ic = 0, ih = 0, iw = 1, on = 0, oc = 0, oh = 0, ow = 1;
    if (inputDesc.nDims == 4) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else if (inputDesc.nDims == 3) {
        CHECK_STATUS(tensor3dGet(inputDesc, &idt, &idf, &in, &ic, &ih));
        CHECK_STATUS(tensor3dGet(outputDesc, &odt, &odf, &on, &oc, &oh));
        if (p.left != 0 || p.right != 0) {
            UNI_ERROR_LOG("padding: a 3-D tensor has no columns for the pads %u and %u.\n", p.left, p.right);
        }
    } else {
        return NOT_SUPPORTED;
    }
    CHECK_REQUIREMENT(in == on);
    // The fill value is prepared in the bit pattern of the output type and e is the size of one
    // value in bytes. From here on the data moves as plain bytes, without regard to its type.
    U16 fill16 = 0;
    F32 fill32 = p.constant_value;
    U32 e = 0;
    if (odt == DT_F16) {
        fill16 = F16(p.constant_value).bits();
        e = 2;
    } else if (odt == DT_F32) {
        e = 4;
    } else {
        return NOT_SUPPORTED;
    }
    // An unknown mode is refused before anything is written.
    if (p.pad_mode > PAD_SYMMETRIC) {
        return NOT_SUPPORTED;
    }
    // Values are copied unchanged, so the input and output must agree in both type and layout.
    CHECK_REQUIREMENT(idt == odt && idf == odf);
    // Channel pads are written as whole planes of the fill value. That rules out the mirror modes,
    // and also DF_NCHWC8, where a pad could begin inside a block of 8 channels.
    if (p.front + p.back != 0 && !(idf != DF_NCHWC8 && p.pad_mode == PAD_CONSTANT)) {
        UNI_ERROR_LOG("NOT SUPPORT this C channel padding\n");
    }
    // The output must be the input with the pads.
    bool fits = static_cast<U64>(oc) == static_cast<U64>(ic) + p.front + p.back &&
        static_cast<U64>(oh) == static_cast<U64>(ih) + p.top + p.bottom &&
        static_cast<U64>(ow) == static_cast<U64>(iw) + p.left + p.right;
    if (!fits) {
        UNI_ERROR_LOG("padding: the output %s is not the input %s with its pads.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    // Only columns and rows need the mirror check, since channel pads have been limited to the
    // constant mode above.
    check_mirror(p.pad_mode, p.left, p.right, iw, "columns");
    check_mirror(p.pad_mode, p.top, p.bottom, ih, "rows");
    U32 lanes = 1;
    if (idf == DF_NCHWC8) {
        // A blocked tensor is walked in whole blocks; a remainder of channels would be lost in ic
        // / lanes below.
        CHECK_REQUIREMENT(ic % 8 == 0);
        lanes = 8;
    }
    // An empty batch succeeds before the pointers are looked at, so null pointers are accepted
    // with it.
    if (in == 0) {
        return SUCCESS;
    }
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }

    // One row element is a single value in DF_NCHW and 8 values in DF_NCHWC8, so a blocked F32
    // tensor moves 32 bytes at a time and a blocked F16 tensor 16.
    U64 unit = static_cast<U64>(lanes) * e;  // bytes of one row element
    U32 icb = ic / lanes, ocb = oc / lanes;
    // unit is 64 bits wide, which keeps the row and plane sizes in 64 bits as well.
    U64 inRow = iw * unit, outRow = ow * unit;
    U64 inPlane = ih * inRow, outPlane = oh * outRow;
    // One padded row of fill elements.
    std::vector<U8> fillRow(outRow);
    // The row is filled value by value, ow * lanes of them. Its first unit also serves as the
    // source for single column pads.
    for (U64 x = 0; x < static_cast<U64>(ow) * lanes; x++) {
        std::memcpy(fillRow.data() + x * e, e == 2 ? static_cast<const void *>(&fill16) : &fill32, e);
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    bool constant = p.pad_mode == PAD_CONSTANT;
    for (U32 n = 0; n < in; n++) {
        for (U32 c = 0; c < icb; c++) {
            // Input planes are numbered n * icb + c; in the output each batch has ocb planes and
            // the data starts after the front pads. With 2 channels and one pad on each side, n =
            // 1 and c = 0 reads plane 2 and writes plane 5.
            const U8 *inP = src + (static_cast<U64>(n) * icb + c) * inPlane;
            U8 *outP = dst + (static_cast<U64>(n) * ocb + p.front + c) * outPlane;
            for (U32 y = 0; y < ih; y++) {
                const U8 *inR = inP + y * inRow;
                U8 *outR = outP + (static_cast<U64>(p.top) + y) * outRow;
                // The data goes in first because the mirrored column pads below read it from this
                // output row.
                std::memcpy(outR + p.left * unit, inR, inRow);
                for (U32 x = 0; x < p.left; x++) {
                    U8 *target = outR + x * unit;
                    if (constant) {
                        std::memcpy(target, fillRow.data(), unit);
                    } else {
                        std::memcpy(target, outR + source_before(p.pad_mode, p.left, x) * unit, unit);
                    }
                }
                // The first column after the data; source_after counts back from here.
                U32 end = p.left + iw;
                for (U32 x = 0; x < p.right; x++) {
                    U8 *target = outR + (static_cast<U64>(end) + x) * unit;
                    if (constant) {
                        std::memcpy(target, fillRow.data(), unit);
                    } else {
                        std::memcpy(target, outR + source_after(p.pad_mode, end, x) * unit, unit);
                    }
                }
            }
            // The copied rows already carry their column pads, so the corners come out right
            // without code of their own. Running this before the row loop would copy unwritten
            // memory in the mirror modes.
            for (U32 j = 0; j < p.top; j++) {
                const U8 *from = constant ? fillRow.data() : outP + source_before(p.pad_mode, p.top, j) * outRow;
                std::memcpy(outP + j * outRow, from, outRow);
            }
            U32 end = p.top + ih;
            for (U32 j = 0; j < p.bottom; j++) {
                const U8 *from = constant ? fillRow.data() : outP + source_after(p.pad_mode, end, j) * outRow;
                std::memcpy(outP + (static_cast<U64>(end) + j) * outRow, from, outRow);
            }
        }
        // Channel pads: constant only (checked above).
        for (U32 j = 0; j < p.front + p.back; j++) {
            // One loop covers both sides: j below front gives the leading planes, the rest
            // continue after the data. With front = 1, icb = 2 and back = 1, j = 0 gives plane 0
            // and j = 1 gives plane 3.
            U32 plane = (j < p.front) ? j : p.front + icb + (j - p.front);
            U8 *outP = dst + (static_cast<U64>(n) * ocb + plane) * outPlane;
            // A channel pad covers the full padded plane, including its row and column pads, hence
            // oh rows of outRow bytes.
            for (U32 y = 0; y < oh; y++) {
                std::memcpy(outP + y * outRow, fillRow.data(), outRow);
            }
        }
    }
    return SUCCESS;
}
