// Portable convolution against a scalar model of its loop nest, for every filter type, over a table of shapes
// (strides, paddings, dilations, groups, 5-D, blocked layouts), with and without the second input; then the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "activation_template.h"
#include "convolution_general.h"
#include "combination_table.h"
#include "conv_family_models.h"
#include "scalar_model_util.h"

namespace {

using conv_model::activation;
using conv_model::h;

// Channels stored together in one block. A format other than the two blocked ones gives 1, and
// with 1 `storage_index` reduces to the plain order.
U32 block_of(DataFormat df)
{
    return df == DF_NCHWC8 ? 8 : (df == DF_NCHWC16 ? 16 : 1);
}

// Storage index of logical (n, c, t, y, x) in a tensor of C channels, T x H x W, block e (1 = plain).
size_t storage_index(size_t n, size_t c, size_t t, size_t y, size_t x, size_t C, size_t T, size_t H, size_t W, size_t e)
{
    // The channel splits into a block (c / e) and a lane (c % e), and the lane varies fastest.
    // With C = 16, e = 8, T = 1, H = 4, W = 3, the element c = 10, y = 1, x = 2 of batch 0 sits at
    // ((1 * 4 + 1) * 3 + 2) * 8 + 2 = 138. C must be a multiple of e, because C / e drops a
    // remainder and batches would then overlap.
    return ((((n * (C / e) + c / e) * T + t) * H + y) * W + x) * e + c % e;
}

// Plain n, c, t, y, x order. The model's vectors use it whatever layout the kernel's buffers have,
// so `reference` needs no knowledge of blocking.
size_t logical_index(size_t n, size_t c, size_t t, size_t y, size_t x, size_t C, size_t T, size_t H, size_t W)
{
    return (((n * C + c) * T + t) * H + y) * W + x;
}

// Extents in the order N, C, T, H, W. 4-D tensors keep T = 1 so that the same five loops serve
// both ranks. For a filter, N is the output channels and C the input channels of one group.
struct Shape {
    U32 N, C, T, H, W;
    size_t count() const
    {
        // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
        return (size_t)N * C * T * H * W;
    }
};

// Writes logical values into a buffer of element type dt in layout df.
std::vector<U8> pack(const std::vector<F32> &logical, Shape s, DataType dt, DataFormat df)
{
    const size_t e = block_of(df);
    // Sized from the element count with no room for channel padding, so a blocked layout needs C
    // to be a multiple of its block.
    std::vector<U8> buffer(s.count() * dataTypeBytes(dt));
    for (size_t n = 0; n < s.N; n++)
        for (size_t c = 0; c < s.C; c++)
            for (size_t t = 0; t < s.T; t++)
                for (size_t y = 0; y < s.H; y++)
                    for (size_t x = 0; x < s.W; x++) {
                        const F32 v = logical[logical_index(n, c, t, y, x, s.C, s.T, s.H, s.W)];
                        const size_t i = storage_index(n, c, t, y, x, s.C, s.T, s.H, s.W, e);
                        if (dt == DT_F32) {
                            std::memcpy(&buffer[i * 4], &v, 4);
                        } else if (dt == DT_F16) {
                            F16 hv(v);
                            std::memcpy(&buffer[i * 2], &hv, 2);
                        } else {
                            // Int8 storage. The cast goes through I8 because converting a negative
                            // float straight to an unsigned type is undefined. It truncates, so
                            // callers pass whole numbers within -128..127.
                            buffer[i] = (U8)(I8)v;
                        }
                    }
    return buffer;
}

// Reads a buffer back into logical order as stored bits (F32 bits, F16 bits or the int8 byte).
std::vector<U32> unpack_bits(const std::vector<U8> &buffer, Shape s, DataType dt, DataFormat df)
{
    const size_t e = block_of(df);
    std::vector<U32> out(s.count());
    for (size_t n = 0; n < s.N; n++)
        for (size_t c = 0; c < s.C; c++)
            for (size_t t = 0; t < s.T; t++)
                for (size_t y = 0; y < s.H; y++)
                    for (size_t x = 0; x < s.W; x++) {
                        const size_t i = storage_index(n, c, t, y, x, s.C, s.T, s.H, s.W, e);
                        // Cleared first because the copy fills just 1, 2 or 4 bytes. On a
                        // little-endian host a narrow element lands in the low bytes with zeros
                        // above: an int8 -1 reads back as 255.
                        U32 b = 0;
                        std::memcpy(&b, &buffer[i * dataTypeBytes(dt)], dataTypeBytes(dt));
                        out[logical_index(n, c, t, y, x, s.C, s.T, s.H, s.W)] = b;
                    }
    return out;
}

// Expected values in the same form as `unpack_bits` returns. Comparing bits makes the match exact
// and tells -0.0 from +0.0, which a float comparison would not.
std::vector<U32> logical_bits(const std::vector<F32> &v, DataType dt)
{
    std::vector<U32> out(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        if (dt == DT_F32) {
            out[i] = scalar_model::f32_bits(v[i]);
        } else if (dt == DT_F16) {
            out[i] = F16(v[i]).bits();
        } else {
            // Zero-extended through U8, so -1 becomes 255 as in `unpack_bits`. A direct cast from
            // I8 to U32 would give 0xFFFFFFFF and mismatch.
            out[i] = (U8)(I8)v[i];
        }
    }
    return out;
}

// Symmetric int8 quantisation as the CPU layer does it: the given scale when above 0, else 127 / max |x|
// (scale 1 and all zeros for all-zero data); codes rounded half away from zero, low 8 bits kept.
std::vector<F32> quantize_model(const std::vector<F32> &x, F32 *scale)
{
    std::vector<F32> codes(x.size(), 0.0f);
    F32 s = *scale;
    // Written as a negation so that NaN, like zero and negative scales, leads to measuring the
    // data.
    if (!(s > 0.0f)) {
        // With lo above hi, an empty tensor fails the all-zero test below and gets the scale 127 /
        // 1 = 127, with no codes.
        F32 lo = 1.0f, hi = -1.0f;  // the pair of an empty tensor
        if (!x.empty()) {
            lo = hi = x[0];
            for (F32 v : x) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // Without this exit all-zero data would divide by zero. The codes are already zero.
        if (lo == 0.0f && hi == 0.0f) {
            *scale = 1.0f;
            return codes;
        }
        // The larger magnitude maps to 127, keeping zero at code 0. For data within -2..2 the
        // scale is 63.5, so 0.5 gives 31.75 and code 32, and -1 gives -63.5 and code -64.
        s = 127.0f / std::max(std::fabs(lo), std::fabs(hi));
        *scale = s;
    }
    for (size_t i = 0; i < x.size(); i++) {
        const I32 q = (I32)std::round(x[i] * s);  // halves away from zero
        // The casts wrap and do not saturate: with a given scale that takes a value to 130, the
        // code is -126. A measured scale keeps codes within -127..127.
        codes[i] = (F32)(I8)(U8)(U32)q;
    }
    return codes;
}

// Arithmetic of a case, named after its filter. It decides the rounding, the finishing step in
// `reference` and how the filter is stored. BIN01 weights are 0 or 1, BIN11 weights -1 or 1.
enum class Kind { F32, F16, I8, BIN01, BIN11 };

// One row of `kShapes`. Rows are filled by position, so reordering or inserting a field silently
// shifts the numbers of each row.
struct ConvCase {
    const char *name;
    U32 nDims;
    // Input batch, channels, time, height and width.
    U32 in, ic, it, ih, iw;
    // Output channels, then the filter's time, height and width. Its input channels follow from ic
    // / group.
    U32 oc, ft, fh, fw;
    U32 st, sh, sw;
    // Padding in pairs, leading side first: time, height, width. The two sides may differ, as in
    // `stride2_asym`.
    U32 pb, pa, pt, pbot, pl, pr;
    U32 dt, dh, dw;
    U32 group;
    DataFormat idf, odf;
};

// Counts the filter positions that fit in the padded input, rounding down. For `stride2_asym` the
// height is (9 + 1 + 0 - 2 - 1) / 2 + 1 = 4 and the width (7 + 0 + 2 - 1 - 1) / 3 + 1 = 3. The
// arithmetic is unsigned, so a dilated filter larger than the padded input would wrap to a huge
// extent.
Shape output_shape(const ConvCase &k)
{
    Shape s;
    s.N = k.in;
    s.C = k.oc;
    // A 4-D output has one time step whatever the time padding says. In `pad_before_4d` the
    // formula would give (1 + 1 + 0 - 0 - 1) / 1 + 1 = 2.
    s.T = (k.nDims == 4) ? 1 : (k.it + k.pb + k.pa - k.dt * (k.ft - 1) - 1) / k.st + 1;
    s.H = (k.ih + k.pt + k.pbot - k.dh * (k.fh - 1) - 1) / k.sh + 1;
    s.W = (k.iw + k.pl + k.pr - k.dw * (k.fw - 1) - 1) / k.sw + 1;
    return s;
}

// Copies the row's parameters into the kernel's record. Fields not assigned here stay zero from
// the memset. Input sizes are not part of the record, so one record can serve tensors of other
// sizes.
ConvolutionParamSpec record_of(const ConvCase &k)
{
    ConvolutionParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.output_channels = k.oc;
    p.kernel_t = k.ft;
    p.kernel_h = k.fh;
    p.kernel_w = k.fw;
    p.stride_t = k.st;
    p.stride_h = k.sh;
    p.stride_w = k.sw;
    p.pad_before = k.pb;
    p.pad_after = k.pa;
    p.pad_top = k.pt;
    p.pad_bottom = k.pbot;
    p.pad_left = k.pl;
    p.pad_right = k.pr;
    p.group = k.group;
    p.dilation_t = k.dt;
    p.dilation_h = k.dh;
    p.dilation_w = k.dw;
    return p;
}

// The 4-D descriptor drops s.T, so the element counts of shape and descriptor agree only while T
// is 1.
TensorDesc desc_of(U32 nDims, DataType dt, DataFormat df, Shape s)
{
    return nDims == 4 ? tensor4df(dt, df, s.N, s.C, s.H, s.W) : tensor5df(dt, df, s.N, s.C, s.T, s.H, s.W);
}

// The loop nest of the convolution on logical data: the accumulator rounded to half precision after every tap for
// every kind but fp32, the finishing step of the kind, the activation, and the sum with the fill.
std::vector<F32> reference(const ConvCase &k, Kind kind, const std::vector<F32> &input, const std::vector<F32> &filter,
    const std::vector<F32> &bias, const std::vector<F32> &scales, F32 factor, F32 padValue,
    const ActivationParamSpec &act, const std::vector<F32> &fill, bool addToFill)
{
    const Shape o = output_shape(k);
    // Each group reads its own run of fc input channels and writes its own run of ocPerGroup
    // output channels. In `group2` these are 6 / 2 = 3 and 4 / 2 = 2, so output channel 3 belongs
    // to group 1 and reads input channels 3 to 5.
    const U32 fc = k.ic / k.group;
    const U32 ocPerGroup = k.oc / k.group;
    std::vector<F32> out(o.count());
    for (U32 n = 0; n < o.N; n++)
        for (U32 oc = 0; oc < o.C; oc++)
            for (U32 t = 0; t < o.T; t++)
                for (U32 y = 0; y < o.H; y++)
                    for (U32 x = 0; x < o.W; x++) {
                        const U32 g = oc / ocPerGroup;
                        F32 acc = 0.0f;
                        // The order channel, time, height, width is part of the expected result:
                        // floating-point addition is not associative, and the test compares bits.
                        for (U32 c = 0; c < fc; c++)
                            for (U32 kt = 0; kt < k.ft; kt++)
                                for (U32 kh = 0; kh < k.fh; kh++)
                                    for (U32 kw = 0; kw < k.fw; kw++) {
                                        // Signed arithmetic, because positions before the tensor
                                        // are negative and would wrap in U32. In `dilation2`, y =
                                        // 0 with top padding 2 reads rows -2, 0 and 2. In
                                        // `pad_before_4d`, z is -1 for each tap, so that case
                                        // convolves nothing but padding.
                                        const long z = (long)k.st * t + (long)k.dt * kt - (long)k.pb;
                                        const long yy = (long)k.sh * y + (long)k.dh * kh - (long)k.pt;
                                        const long xx = (long)k.sw * x + (long)k.dw * kw - (long)k.pl;
                                        // A tap outside the input is still multiplied and added,
                                        // since the padding value is -1 for BIN11 and therefore
                                        // changes the sum.
                                        F32 tap = padValue;
                                        if (z >= 0 && z < (long)k.it && yy >= 0 && yy < (long)k.ih && xx >= 0 &&
                                            xx < (long)k.iw) {
                                            tap =
                                                input[logical_index(n, g * fc + c, z, yy, xx, k.ic, k.it, k.ih, k.iw)];
                                        }
                                        // The filter is dense in the order output channel, group
                                        // channel, time, height, width. Its first index is the
                                        // global output channel, not one within the group.
                                        const F32 w =
                                            filter[(((size_t)oc * fc + c) * k.ft + kt) * k.fh * k.fw + kh * k.fw + kw];
                                        acc = acc + tap * w;
                                        if (kind != Kind::F32) {
                                            // Rounding only the final sum could give different
                                            // bits, since each half-precision addition loses its
                                            // own low part.
                                            acc = h(acc);
                                        }
                                    }
                        F32 value;
                        // The int8 factor is itself rounded to half before use, while binary kinds
                        // scale each output channel by its own value. The bias is added before the
                        // one rounding of the result.
                        switch (kind) {
                            case Kind::F32: value = acc + bias[oc]; break;
                            case Kind::F16: value = h(acc + bias[oc]); break;
                            case Kind::I8: value = h(h(factor) * acc + bias[oc]); break;
                            default: value = h(scales[oc] * acc + bias[oc]); break;
                        }
                        const size_t i = logical_index(n, oc, t, y, x, o.C, o.T, o.H, o.W);
                        if (kind == Kind::F32) {
                            F32 r;
                            activation_template_fp32(act, value, &r);
                            out[i] = addToFill ? fill[i] + r : r;
                        } else {
                            F16 r;
                            activation_template_fp16(act, value, &r);
                            // The fill is added after the activation and the sum is rounded again.
                            // When addToFill is false the activated value is returned as it is,
                            // ready for requantisation.
                            out[i] = addToFill ? h(fill[i] + float(r)) : float(r);
                        }
                    }
    return out;
}

// Rounds a value set to what the kind's storage holds.
std::vector<F32> representable(std::vector<F32> v, DataType dt)
{
    for (auto &x : v) {
        // Only half precision changes the values. Int8 data passes through untouched, so the
        // caller has to round it to whole numbers.
        if (dt == DT_F16) {
            x = h(x);
        }
    }
    return v;
}

// One bit per weight, highest bit first: weight 10 goes to byte 1 with mask 0x20. A bit is set for
// a positive weight and clear for 0 or -1, so both binary kinds share the packing. The count must
// be a multiple of 8, or the last weights would index past the vector; `group2`, with 4 output
// channels, has 4 * 3 * 3 * 2 = 72.
std::vector<U8> packed_filter_bits(const std::vector<F32> &logical)
{
    std::vector<U8> bytes(logical.size() / 8, 0);
    for (size_t i = 0; i < logical.size(); i++) {
        if (logical[i] > 0.0f) {
            bytes[i / 8] |= (U8)(1u << (7 - i % 8));
        }
    }
    return bytes;
}

// The first row also supplies the record of the fixed cases further down, so it must remain a 1x1
// filter with 8 output channels, unit strides and no padding. Channel counts of blocked layouts
// are multiples of the block.
const ConvCase kShapes[] = {
    {"pointwise", 4, 1, 8, 1, 5, 6, 8, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, DF_NCHW, DF_NCHW},
    {"pad1_odd", 4, 2, 3, 1, 7, 5, 8, 1, 3, 3, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, DF_NCHW, DF_NCHW},
    {"stride2_asym", 4, 1, 4, 1, 9, 7, 8, 1, 3, 2, 1, 2, 3, 0, 0, 1, 0, 0, 2, 1, 1, 1, 1, DF_NCHW, DF_NCHWC8},
    {"dilation2", 4, 1, 2, 1, 9, 9, 8, 1, 3, 3, 1, 1, 1, 0, 0, 2, 2, 2, 2, 1, 2, 2, 1, DF_NCHW, DF_NCHW},
    {"group2", 4, 1, 6, 1, 5, 5, 4, 1, 3, 2, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, DF_NCHW, DF_NCHW},
    {"blocked_in", 4, 2, 16, 1, 4, 3, 8, 1, 3, 3, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, DF_NCHWC8, DF_NCHW},
    {"blocked_both", 4, 1, 8, 1, 6, 5, 16, 1, 2, 3, 1, 2, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, DF_NCHWC8, DF_NCHWC8},
    {"blocked16", 4, 1, 16, 1, 3, 4, 16, 1, 3, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 2, DF_NCHWC16, DF_NCHWC16},
    {"time3", 5, 1, 2, 5, 4, 3, 8, 3, 3, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, DF_NCHW, DF_NCHW},
    {"time_pad_stride", 5, 1, 8, 6, 3, 3, 8, 2, 1, 3, 2, 1, 1, 1, 1, 0, 0, 1, 1, 2, 1, 1, 1, DF_NCHWC8, DF_NCHWC8},
    {"pad_before_4d", 4, 1, 2, 1, 3, 3, 8, 1, 3, 3, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, DF_NCHW, DF_NCHW},
};

// Tensor types of a run. The filter's type is not listed because the test derives it from the
// kind.
struct TypeCase {
    const char *name;
    Kind kind;
    DataType idt;  // input type
    DataType odt;  // output type
};

// The int8 rows cover inputs that need quantising (F32, F16), an input already in codes, and an
// output that is requantised.
const TypeCase kTypes[] = {
    {"f32", Kind::F32, DT_F32, DT_F32},
    {"f16", Kind::F16, DT_F16, DT_F16},
    {"i8_from_f32", Kind::I8, DT_F32, DT_F16},
    {"i8_from_f16_to_i8", Kind::I8, DT_F16, DT_I8},
    {"i8_from_i8", Kind::I8, DT_I8, DT_F16},
    {"bin01", Kind::BIN01, DT_F16, DT_F16},
    {"bin11", Kind::BIN11, DT_F16, DT_F16},
};

using Combination = combination_table::Combination<ConvCase, TypeCase>;

// Each instance pairs one shape with one type row, and both are read back through GetParam().
class ConvolutionModel : public ::testing::TestWithParam<Combination> {};

TEST_P(ConvolutionModel, MatchesScalarModel)
{
    const ConvCase &k = GetParam().shape;
    const TypeCase &type = GetParam().type;
    const Shape is{k.in, k.ic, k.it, k.ih, k.iw};
    const Shape os = output_shape(k);
    const U32 fc = k.ic / k.group;
    const size_t filterCount = (size_t)k.oc * fc * k.ft * k.fh * k.fw;
    const DataType fdt = type.kind == Kind::F32 ? DT_F32
        : type.kind == Kind::F16                ? DT_F16
        : type.kind == Kind::I8                 ? DT_I8
        : type.kind == Kind::BIN01              ? DT_BIN01
                                                : DT_BIN11;
    // Advanced for each operand so that they get different data, yet each run repeats the same
    // numbers.
    unsigned seed = 17;
    // Logical operands as their storage holds them.
    std::vector<F32> input = scalar_model::random_f32(is.count(), seed++, -2.0f, 2.0f);
    std::vector<F32> filter;
    std::vector<F32> bias = scalar_model::random_f32(k.oc, seed++, -1.0f, 1.0f);
    std::vector<F32> scales;
    if (type.idt == DT_I8) {
        // The range -2..2 times 60 stays within -120..120, so the rounded values fit int8.
        for (auto &v : input)
            v = std::round(v * 60.0f);
    } else {
        // Rounded before use so that model and kernel start from identical values; otherwise the
        // model would see digits the half-precision buffer cannot hold.
        input = representable(input, type.idt);
    }
    if (type.kind == Kind::F32 || type.kind == Kind::F16) {
        filter = representable(scalar_model::random_f32(filterCount, seed++, -1.0f, 1.0f), fdt);
    } else if (type.kind == Kind::I8) {
        // Small whole numbers from -4 to 4, stored directly as int8 weights.
        filter = scalar_model::random_f32(filterCount, seed++, -4.0f, 4.0f);
        for (auto &v : filter)
            v = std::round(v);
    } else {
        filter = scalar_model::random_f32(filterCount, seed++, -1.0f, 1.0f);
        for (auto &v : filter)
            v = v > 0.0f ? 1.0f : (type.kind == Kind::BIN01 ? 0.0f : -1.0f);
        scales = representable(scalar_model::random_f32(k.oc, seed++, 0.1f, 1.0f), DT_F16);
    }
    if (type.kind != Kind::F32) {
        bias = representable(bias, DT_F16);
    }
    const ConvolutionParamSpec record = record_of(k);
    const ActivationParamSpec act = activation(AM_Relu, 0.25f);

    for (bool withSecondInput : {false, true}) {
        SCOPED_TRACE(withSecondInput ? "with second input" : "without second input");
        if (withSecondInput && type.odt == DT_I8) {
            continue;  // an int8 result is requantised over the fill
        }
        std::vector<F32> fill(os.count(), 0.0f);
        if (withSecondInput) {
            // Drawn in the output's type, since the kernel receives the fill as a tensor of that
            // type and layout.
            fill = representable(scalar_model::random_f32(os.count(), seed++, -3.0f, 3.0f), type.odt);
        }
        // What the model convolves: binarised or quantised inputs.
        std::vector<F32> modelInput = input;
        F32 padValue = 0.0f;
        F32 factor = 0.0f;
        F32 scaleArray[3] = {0.0f, 0.0f, 0.0f};
        if (type.kind == Kind::BIN01) {
            for (auto &v : modelInput)
                v = (v >= 0.5f) ? 1.0f : 0.0f;
        } else if (type.kind == Kind::BIN11) {
            for (auto &v : modelInput)
                v = (v >= 0.0f) ? 1.0f : -1.0f;
            // Padding counts as -1 here, although an input of 0 is binarised to +1. Leaving the
            // padding at 0 would change the sums at the borders.
            padValue = -1.0f;
        } else if (type.kind == Kind::I8) {
            // Scales of input, output and filter, in that order. A negative entry asks for the
            // scale to be measured; int8 input comes with scale 1.
            scaleArray[0] = (type.idt == DT_I8) ? 1.0f : -1.0f;
            scaleArray[1] = -1.0f;
            scaleArray[2] = 2.0f;
            // A copy, so that the kernel still receives the -1 and has to measure the scale
            // itself.
            F32 scaleI = scaleArray[0];
            if (type.idt != DT_I8) {
                modelInput = quantize_model(input, &scaleI);
            }
            // Undoes both scales: int8 input gives 1 / (1 * 2) = 0.5, and float input with a
            // largest magnitude of 2 gives 1 / (63.5 * 2) = 1 / 127.
            factor = 1.0f / (scaleI * scaleArray[2]);
        }
        // The fill is added even without a second input, where it is zeros. This matters for the
        // bits: 0.0 + -0.0 is +0.0, so a negative zero from the activation does not survive.
        std::vector<F32> expected =
            reference(k, type.kind, modelInput, filter, bias, scales, factor, padValue, act, fill, type.odt != DT_I8);
        F32 expectedOutputScale = -1.0f;
        if (type.odt == DT_I8) {
            // The output scale starts at -1 and is measured from the activated half-precision
            // results.
            expected = quantize_model(expected, &expectedOutputScale);
        }

        // Kernel operands.
        const TensorDesc inputDesc = desc_of(k.nDims, type.idt, k.idf, is);
        const TensorDesc outputDesc = desc_of(k.nDims, type.odt, k.odf, os);
        const Shape fs{k.oc, fc, k.ft, k.fh, k.fw};
        const TensorDesc filterDesc = desc_of(k.nDims, fdt, DF_NCHW, fs);
        // The kernel gets the raw input, not `modelInput`: binarising or quantising is part of
        // what is tested.
        std::vector<U8> inputBuffer = pack(input, is, type.idt, k.idf);
        std::vector<U8> filterBuffer;
        if (type.kind == Kind::BIN01 || type.kind == Kind::BIN11) {
            filterBuffer = packed_filter_bits(filter);
        } else {
            filterBuffer = pack(filter, fs, fdt, DF_NCHW);
        }
        const DataType biasType = (type.kind == Kind::F32) ? DT_F32 : DT_F16;
        std::vector<U8> biasBuffer = pack(bias, Shape{1, k.oc, 1, 1, 1}, biasType, DF_NCHW);
        std::vector<U8> scaleBuffer;
        // Stays null for the F32 and F16 kinds, which use no scales.
        void *scalePointer = nullptr;
        if (type.kind == Kind::I8) {
            // Passed by address, because the kernel writes the measured output scale into entry 1,
            // which is checked at the end.
            scalePointer = scaleArray;
        } else if (!scales.empty()) {
            scaleBuffer = pack(scales, Shape{1, k.oc, 1, 1, 1}, DT_F16, DF_NCHW);
            scalePointer = scaleBuffer.data();
        }
        std::vector<U8> fillBuffer = pack(fill, os, type.odt, k.odf);
        // A non-zero pattern, so elements the kernel leaves unwritten or adds onto are likely to
        // show up as mismatches.
        std::vector<U8> outputBuffer(tensorNumBytes(outputDesc), 0xA5);
        std::vector<U8> tmp(tensorNumBytes(inputDesc) + 2 * tensorNumElements(outputDesc) + 64, 0x5A);

        // The filter descriptor also fills the places ahead of the scale and the bias, though
        // their element types can differ from the filter's.
        ASSERT_EQ(convolution_general(inputDesc, inputBuffer.data(), withSecondInput ? fillBuffer.data() : nullptr,
                      filterDesc, filterBuffer.data(), record, filterDesc, scalePointer, filterDesc, biasBuffer.data(),
                      (U32)tmp.size(), tmp.data(), outputDesc, outputBuffer.data(), act),
            SUCCESS);
        EXPECT_EQ(unpack_bits(outputBuffer, os, type.odt, k.odf), logical_bits(expected, type.odt));
        if (type.odt == DT_I8) {
            EXPECT_EQ(scaleArray[1], expectedOutputScale);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvolutionModel,
    ::testing::ValuesIn(combination_table::all_combinations(kShapes, kTypes)), combination_table::CombinationName());

// ---- fixed cases from the definition ----

struct SmallConv {
    // Operands of one call, held by value so that a test can alter a single field and leave the
    // rest consistent.
    TensorDesc inputDesc, filterDesc, outputDesc;
    std::vector<F32> input, filter, bias, output;
    ConvolutionParamSpec record;
};

// A 1x1, 8-in 8-out fp32 convolution of a 2x2 plane.
SmallConv small_fp32()
{
    SmallConv s;
    s.inputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2);
    s.filterDesc = tensor4df(DT_F32, DF_NCHW, 8, 8, 1, 1);
    s.outputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2);
    s.input = scalar_model::random_f32(32, 1);
    s.filter = scalar_model::random_f32(64, 2);
    s.bias = scalar_model::random_f32(8, 3);
    s.output.assign(32, 0.0f);
    // Only the filter size, strides, padding, dilation, group and output channels reach the
    // record, so the row's 5x6 plane does not conflict with the 2x2 one here.
    ConvCase k = kShapes[0];
    s.record = record_of(k);
    return s;
}

// Passes no scales and no temporary space, which suits the fp32 path. Returns the kernel's status
// so that callers can check for success, refusal or a fatal stop.
Status run(SmallConv &s, const void *second, ActivationParamSpec act)
{
    return convolution_general(s.inputDesc, s.input.data(), second, s.filterDesc, s.filter.data(), s.record,
        s.filterDesc, nullptr, s.filterDesc, s.bias.data(), 0, nullptr, s.outputDesc, s.output.data(), act);
}

TEST(Convolution, PointwiseIsDotProductPlusBias)
{
    SmallConv s = small_fp32();
    ASSERT_EQ(run(s, nullptr, activation(AM_None)), SUCCESS);
    for (U32 o = 0; o < 8; o++) {
        // p numbers the four pixels of a plane. Channels are summed in the kernel's order with the
        // bias last, so exact equality can be expected.
        for (U32 p = 0; p < 4; p++) {
            F32 acc = 0.0f;
            for (U32 c = 0; c < 8; c++) {
                acc = acc + s.input[c * 4 + p] * s.filter[o * 8 + c];
            }
            EXPECT_EQ(s.output[o * 4 + p], acc + s.bias[o]);
        }
    }
}

TEST(Convolution, UnsupportedFilterTypeKeepsTheFill)
{
    SmallConv s = small_fp32();
    std::vector<F32> second = scalar_model::random_f32(32, 9);
    for (DataType dt : {DT_U8, DT_U32, DT_I32, DT_F16_8Q, DT_F32_8Q}) {
        // Only the type tag changes; the weights stay fp32.
        s.filterDesc.dt = dt;
        // Preset to 7 so that the checks prove the output was written despite the refusal: with
        // the second input's values, or with zeros when there is none.
        s.output.assign(32, 7.0f);
        EXPECT_EQ(run(s, second.data(), activation(AM_None)), NOT_SUPPORTED);
        EXPECT_EQ(s.output, second);
        s.output.assign(32, 7.0f);
        EXPECT_EQ(run(s, nullptr, activation(AM_None)), NOT_SUPPORTED);
        EXPECT_EQ(s.output, std::vector<F32>(32, 0.0f));
    }
}

// An input of unsupported rank yields a status, whereas a filter or output whose rank differs from
// the input's is fatal.
TEST(Convolution, ThreeDimensionalInputIsNotSupported)
{
    SmallConv s = small_fp32();
    s.inputDesc = tensor3df(DT_F32, DF_NCHW, 8, 2, 2);
    EXPECT_EQ(run(s, nullptr, activation(AM_None)), NOT_SUPPORTED);
}

TEST(Convolution, BinarisationThresholds)
{
    // 1x1 binary convolution over 8 channels of one pixel, all filter bits set, scale 1, bias 0: the output is the
    // sum of the binarised inputs.
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHW, 1, 8, 1, 1);
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHW, 1, 8, 1, 1);
    // Values on both sides of the two thresholds, 0.5 for BIN01 and 0 for BIN11. Negative zero
    // counts as +1 for BIN11 because -0.0 >= 0 holds.
    std::vector<F16> input = scalar_model::to_f16({0.49f, 0.5f, -0.0f, -0.001f, 0.0f, 1.0f, -1.0f, 0.499f});
    std::vector<F16> scale(8, F16(1.0f)), bias(8, F16(0.0f)), output(8);
    std::vector<U8> filter(8);
    ConvolutionParamSpec record = record_of(kShapes[0]);
    for (DataType dt : {DT_BIN01, DT_BIN11}) {
        // Filter 8x8x1x1: output channel o reads channel o only (bit o of its byte).
        for (U32 o = 0; o < 8; o++)
            filter[o] = (U8)(0x80u >> o);
        const TensorDesc filterDesc = tensor4df(dt, DF_NCHW, 8, 8, 1, 1);
        ASSERT_EQ(
            convolution_general(inputDesc, input.data(), nullptr, filterDesc, filter.data(), record, filterDesc,
                scale.data(), filterDesc, bias.data(), 0, nullptr, outputDesc, output.data(), activation(AM_None)),
            SUCCESS);
        // BIN01: channel o contributes its own bit (1 for the selected channel), others 0.
        // BIN11: the selected channel contributes +-1 and the seven others (clear bits, -1) contribute -x.
        const float bin01[8] = {0, 1, 0, 0, 0, 1, 0, 0};
        const float bin11[8] = {1, 1, 1, -1, 1, 1, -1, 1};
        float sum11 = 0;
        for (float v : bin11)
            sum11 += v;
        for (U32 o = 0; o < 8; o++) {
            if (dt == DT_BIN01) {
                EXPECT_EQ(float(output[o]), bin01[o]) << o;
            } else {
                // The selected channel adds x and the others subtract theirs: x - (sum - x) = 2x -
                // sum. The sum here is 4, so channel 0 gives 2 - 4 = -2 and channel 3 gives -2 - 4
                // = -6.
                EXPECT_EQ(float(output[o]), 2 * bin11[o] - sum11) << o;
            }
        }
    }
}

// The zero input must take the scale-1 path of quantisation. The weights are 5, so a wrong input
// code would move the result away from the bias.
TEST(Convolution, Int8OfAllZeroInputIsBiasOnly)
{
    const TensorDesc inputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2);
    const TensorDesc filterDesc = tensor4df(DT_I8, DF_NCHW, 8, 8, 1, 1);
    std::vector<F32> input(32, 0.0f);
    std::vector<I8> filter(64, 5);
    std::vector<F16> bias = scalar_model::to_f16({0.5f, -0.25f, 1.0f, 2.0f, -2.0f, 0.0f, 0.125f, -1.5f});
    ConvolutionParamSpec record = record_of(kShapes[0]);
    std::vector<U8> tmp(1024);
    {
        const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHW, 1, 8, 2, 2);
        std::vector<F16> output(32);
        // Zeros for input and output ask for measured scales, as negative values do. The filter
        // scale is 1.
        F32 scale[3] = {0.0f, 0.0f, 1.0f};
        ASSERT_EQ(
            convolution_general(inputDesc, input.data(), nullptr, filterDesc, filter.data(), record, filterDesc, scale,
                filterDesc, bias.data(), (U32)tmp.size(), tmp.data(), outputDesc, output.data(), activation(AM_None)),
            SUCCESS);
        for (U32 i = 0; i < 32; i++) {
            EXPECT_EQ(output[i].bits(), bias[i / 4].bits()) << i;
        }
    }
    {
        const TensorDesc outputDesc = tensor4df(DT_I8, DF_NCHW, 1, 8, 2, 2);
        std::vector<I8> output(32);
        F32 scale[3] = {0.0f, 0.0f, 1.0f};
        ASSERT_EQ(
            convolution_general(inputDesc, input.data(), nullptr, filterDesc, filter.data(), record, filterDesc, scale,
                filterDesc, bias.data(), (U32)tmp.size(), tmp.data(), outputDesc, output.data(), activation(AM_None)),
            SUCCESS);
        EXPECT_EQ(scale[1], 127.0f / 2.0f);  // measured from the largest |bias|
        for (U32 i = 0; i < 32; i++) {
            // With scale 63.5 a bias of 0.5 gives 31.75 and code 32, -0.25 gives -15.875 and code
            // -16, and 2 gives 127.
            EXPECT_EQ(output[i], (I8)std::round(float(bias[i / 4]) * 63.5f)) << i;
        }
    }
}

// ---- fatal checks ----

TEST(ConvolutionDeath, FusedGreaterEndsAtTheFirstValue)
{
    SmallConv s = small_fp32();
    EXPECT_FATAL(run(s, nullptr, activation(AM_Greater)),
        "Not Supported\\) = activation_template<T4>\\(activationDesc, value, &value\\)");
}

// The input's rank decides how the other descriptors are read: a 4-D input requires a 4-D filter
// and output, a 5-D input a 5-D filter. The operands are rebuilt before each case so that just one
// descriptor is at odds.
TEST(ConvolutionDeath, RankMismatchOfFilterOrOutput)
{
    SmallConv s = small_fp32();
    s.filterDesc = tensor5df(DT_F32, DF_NCHW, 8, 8, 1, 1, 1);
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)),
        "Not Match\\) = tensor4dGet\\(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw\\)");
    s = small_fp32();
    s.outputDesc = tensor3df(DT_F32, DF_NCHW, 8, 2, 2);
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)),
        "Not Match\\) = tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    s = small_fp32();
    s.inputDesc = tensor5df(DT_F32, DF_NCHW, 1, 8, 1, 2, 2);
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)),
        "Not Match\\) = tensor5dGet\\(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw\\)");
}

TEST(ConvolutionDeath, FilterLayoutMustBePlain)
{
    SmallConv s = small_fp32();
    s.filterDesc.df = DF_NCHWC8;
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "fdf == DF_NCHW");
}

// Records and shapes a model file can carry that would divide by zero or address outside the tensors.
TEST(ConvolutionDeath, RefusesRecordsOutsideTheTensors)
{
    SmallConv s = small_fp32();
    s.record.group = 0;
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "group > 0");
    s = small_fp32();
    // 8 output channels / 16 groups is 0 in integer division, and that quotient is later a divisor
    // when a channel's group is found.
    s.record.group = 16;  // more groups than output channels
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "ocPerGroup > 0");
    s = small_fp32();
    s.record.group = 2;  // 2 groups of 8 filter channels need 16 input channels
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "channelsRead <= ic");
    s = small_fp32();
    s.filterDesc = tensor4df(DT_F32, DF_NCHW, 4, 8, 1, 1);  // fewer filters than output channels
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "oc <= fn");
    s = small_fp32();
    s.inputDesc = tensor4df(DT_F32, DF_NCHW, 2, 8, 2, 2);  // more batches than the output holds
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "in <= on");
    s = small_fp32();
    s.outputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 4, 2, 2);
    // The filter is cut to 4 as well, so it still matches the output and the 4 channels in blocks
    // of 8 remain the mismatch.
    s.filterDesc = tensor4df(DT_F32, DF_NCHW, 4, 8, 1, 1);
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "oc % L == 0");
    s = small_fp32();
    s.inputDesc.dt = DT_F16;  // an fp32 filter over fp16 data
    EXPECT_FATAL(run(s, nullptr, activation(AM_None)), "inputDesc.dt == DT_F32 && outputDesc.dt == DT_F32");
}

TEST(ConvolutionDeath, BinaryFilterMustFillWholeBytes)
{
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHW, 1, 3, 3, 3);
    // 1 * 3 * 1 * 1 weights do not fill a byte, so the call must stop even though a one-byte
    // buffer is supplied.
    const TensorDesc filterDesc = tensor4df(DT_BIN11, DF_NCHW, 1, 3, 1, 1);  // 3 bits
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHW, 1, 1, 3, 3);
    std::vector<F16> input(27, F16(1.0f)), output(9), scale(1, F16(1.0f)), bias(1, F16(0.0f));
    std::vector<U8> filter(1, 0xFF);
    ConvolutionParamSpec record = record_of(kShapes[0]);
    EXPECT_FATAL(convolution_general(inputDesc, input.data(), nullptr, filterDesc, filter.data(), record, filterDesc,
                     scale.data(), filterDesc, bias.data(), 0, nullptr, outputDesc, output.data(), activation(AM_None)),
        "filterCount % 8 == 0");
}

// Only the input pointer is null; the remaining operands are valid, so the stop can be put down to
// it.
TEST(ConvolutionDeath, NullDataIsFatal)
{
    SmallConv s = small_fp32();
    EXPECT_FATAL(
        convolution_general(s.inputDesc, nullptr, nullptr, s.filterDesc, s.filter.data(), s.record, s.filterDesc,
            nullptr, s.filterDesc, s.bias.data(), 0, nullptr, s.outputDesc, s.output.data(), activation(AM_None)),
        "Null Pointer\\) = NULL_POINTER");
}

}  // namespace
