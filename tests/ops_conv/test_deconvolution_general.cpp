// Portable deconvolution against a scalar model of the scatter, bias and rectifier, for fp32 and fp16, over a table
// of strides, paddings, groups and layouts; the unsupported cases and the fatal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "deconvolution_general.h"
#include "combination_table.h"
#include "conv_family_models.h"
#include "scalar_model_util.h"

namespace {

using conv_model::activation;
using conv_model::h;

// One table row: batch and input extents, output channels, kernel, strides, leading paddings,
// output extents, group count and the two storage layouts. The output extents are given rather
// than derived, so a row can ask for an output smaller than the area the scatter reaches.
struct DeconvCase {
    const char *name;
    U32 in, ic, ih, iw, oc, fh, fw, sh, sw, pt, pl, oh, ow, group;
    DataFormat idf, odf;
};

// Rows keep ic and oc divisible by group, and oc a multiple of 8 where the output is DF_NCHWC8.
// For s2_k3_pad1_odd the height is 2 * (3 - 1) + 3 - 1 - 1 = 5. In s2_k3_cut the last tap of input
// row 2 lands on 2 * 2 + 2 = 6, just past the last output row 5.
const DeconvCase kShapes[] = {
    {"s2_k2_1x1", 1, 1, 1, 1, 8, 2, 2, 2, 2, 0, 0, 2, 2, 1, DF_NCHW, DF_NCHW},
    {"s1_k3_pad1", 1, 3, 4, 5, 8, 3, 3, 1, 1, 1, 1, 4, 5, 1, DF_NCHW, DF_NCHW},
    {"s2_k3_pad1_odd", 2, 3, 3, 4, 8, 3, 3, 2, 2, 1, 1, 5, 7, 1, DF_NCHW, DF_NCHWC8},
    {"s2_k3_cut", 1, 2, 3, 3, 8, 3, 3, 2, 2, 0, 0, 6, 6, 1, DF_NCHW, DF_NCHW},  // far taps dropped
    {"blocked", 1, 8, 3, 2, 16, 2, 2, 2, 2, 0, 0, 6, 4, 1, DF_NCHWC8, DF_NCHWC8},
    {"group2", 1, 4, 3, 3, 8, 3, 3, 1, 1, 1, 1, 3, 3, 2, DF_NCHW, DF_NCHW},
};

// The model reads slope for AM_Relu alone; the other modes leave it at 0.
struct TypeCase {
    const char *name;
    DataType dt;
    ActivationMode mode;
    F32 slope;
};
const TypeCase kTypes[] = {
    {"f32_none", DT_F32, AM_None, 0.0f},
    {"f32_relu0", DT_F32, AM_Relu, 0.0f},
    {"f16_relu01", DT_F16, AM_Relu, 0.1f},
    {"f16_none", DT_F16, AM_None, 0.0f},
    {"f32_relu6", DT_F32, AM_Relu6, 0.0f},
    {"f16_relu6", DT_F16, AM_Relu6, 0.0f},
};

using Combination = combination_table::Combination<DeconvCase, TypeCase>;

// Clearing the record leaves the trailing paddings at 0. Each row has a kernel larger than 1 x 1,
// so a kernel that did apply the dilation of 7 would move taps and fail the comparison.
ConvolutionParamSpec record_of(const DeconvCase &k)
{
    ConvolutionParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.stride_h = k.sh;
    p.stride_w = k.sw;
    p.pad_top = k.pt;
    p.pad_left = k.pl;
    p.group = k.group;
    p.dilation_h = p.dilation_w = 7;  // not read
    return p;
}

// The index i counts elements, not bytes. Copying with memcpy avoids reading or writing a float
// through a byte pointer.
void store(std::vector<U8> &b, size_t i, DataType dt, F32 v)
{
    if (dt == DT_F32) {
        std::memcpy(&b[i * 4], &v, 4);
    } else {
        F16 hv(v);
        std::memcpy(&b[i * 2], &hv, 2);
    }
}

// Starting from zero keeps the upper half clear for two-byte types, so on a little-endian host the
// result compares directly with value_bits.
U32 stored_bits(const std::vector<U8> &b, size_t i, DataType dt)
{
    U32 r = 0;
    std::memcpy(&r, &b[i * dataTypeBytes(dt)], dataTypeBytes(dt));
    return r;
}

// Bits are compared instead of floats because 0.0 == -0.0 holds for floats, which would hide a
// wrong sign.
U32 value_bits(F32 v, DataType dt)
{
    return dt == DT_F32 ? scalar_model::f32_bits(v) : F16(v).bits();
}

class DeconvolutionModel : public ::testing::TestWithParam<Combination> {};

// The match is exact to the bit, so the model has to repeat the order of additions and the
// rounding points of the kernel, not just its formula. Reordering the loops below can change the
// expected bits.
TEST_P(DeconvolutionModel, MatchesScalarModel)
{
    const DeconvCase &k = GetParam().shape;
    const TypeCase &t = GetParam().type;
    const DataType dt = t.dt;
    const bool half = (dt == DT_F16);
    const U32 fn = k.ic / k.group;  // input channels per group
    const U32 fc = k.oc;            // output channels, over all groups
    // Halves are rounded here, before the model uses them, so that the model and the buffers
    // filled later hold the same numbers.
    auto values = [&](size_t n, unsigned seed, F32 range) {
        std::vector<F32> v = scalar_model::random_f32(n, seed, -range, range);
        if (half) {
            for (auto &x : v)
                x = h(x);
        }
        return v;
    };
    const std::vector<F32> input = values((size_t)k.in * k.ic * k.ih * k.iw, 11, 2.0f);
    const std::vector<F32> filter = values((size_t)fn * fc * k.fh * k.fw, 12, 1.0f);
    const std::vector<F32> bias = values(k.oc, 13, 0.5f);

    // Model: scatter in loop order, then bias and rectifier per element.
    std::vector<F32> expected((size_t)k.in * k.oc * k.oh * k.ow, 0.0f);
    // For group2 this is 8 / 2 = 4 with fn = 2, so output channel 5 belongs to group 1 and reads
    // input channels 2 and 3.
    const U32 ocPerGroup = k.oc / k.group;
    for (U32 n = 0; n < k.in; n++)
        for (U32 o = 0; o < k.oc; o++) {
            const U32 g = o / ocPerGroup;
            for (U32 c = g * fn; c < (g + 1) * fn; c++)
                for (U32 y = 0; y < k.ih; y++)
                    for (U32 x = 0; x < k.iw; x++)
                        for (U32 kh = 0; kh < k.fh; kh++)
                            for (U32 kw = 0; kw < k.fw; kw++) {
                                // The arithmetic is signed because padding can push a tap before
                                // the tensor: with pt = 1, y = 0 and kh = 0 the row is -1, which
                                // in unsigned arithmetic would wrap to a huge index.
                                const long oy = (long)k.sh * y + kh - (long)k.pt;
                                const long ox = (long)k.sw * x + kw - (long)k.pl;
                                if (oy < 0 || oy >= (long)k.oh || ox < 0 || ox >= (long)k.ow) continue;
                                F32 &dst = expected[((n * k.oc + o) * k.oh + oy) * k.ow + ox];
                                const F32 in = input[((n * k.ic + c) * k.ih + y) * k.iw + x];
                                // The input channel is counted from the start of its group, while
                                // the output channel o runs over the whole filter.
                                const F32 w = filter[(((c - g * fn) * fc + o) * k.fh + kh) * k.fw + kw];
                                dst = dst + in * w;
                                // Rounding after each tap, not once at the end, gives the bits of
                                // an accumulator that is itself stored as a half.
                                if (half) dst = h(dst);
                            }
        }
    for (U32 n = 0; n < k.in; n++)
        for (U32 o = 0; o < k.oc; o++)
            for (U32 i = 0; i < k.oh * k.ow; i++) {
                F32 &v = expected[((size_t)n * k.oc + o) * k.oh * k.ow + i];
                v = v + bias[o];
                if (half) v = h(v);
                // The test picks negative values when the slope is below 1: for v = -2 and slope
                // 0.1, -0.2 > -2 holds, while for v = 2 it fails. With slope 0, -2 becomes -0.0
                // and not 0.0.
                if (t.mode == AM_Relu && t.slope * v > v) {
                    v = half ? h(t.slope * v) : t.slope * v;
                }
                if (t.mode == AM_Relu6) {
                    // No rounding to half is needed, since 0 and 6 are exact in both types. A -0.0
                    // passes through unchanged, because std::max returns its first argument when
                    // the two compare equal.
                    v = std::min(std::max(v, 0.0f), 6.0f);
                }
            }

    const TensorDesc inputDesc = tensor4df(dt, k.idf, k.in, k.ic, k.ih, k.iw);
    const TensorDesc filterDesc = tensor4df(dt, DF_NCHW, fn, fc, k.fh, k.fw);
    const TensorDesc outputDesc = tensor4df(dt, k.odf, k.in, k.oc, k.oh, k.ow);
    std::vector<U8> inputBuffer(tensorNumBytes(inputDesc)), filterBuffer(tensorNumBytes(filterDesc));
    // The 0xA5 fill makes an element the kernel leaves unwritten, or adds to without clearing
    // first, show up as a mismatch.
    std::vector<U8> biasBuffer(k.oc * dataTypeBytes(dt)), outputBuffer(tensorNumBytes(outputDesc), 0xA5);
    // The model works in logical NCHW order; storage_index maps each element to its place in the
    // layout of the row.
    for (U32 n = 0; n < k.in; n++)
        for (U32 c = 0; c < k.ic; c++)
            for (U32 y = 0; y < k.ih; y++)
                for (U32 x = 0; x < k.iw; x++)
                    store(inputBuffer, storage_index(k.idf, n, c, y, x, k.ic, k.ih, k.iw), dt,
                        input[((n * k.ic + c) * k.ih + y) * k.iw + x]);
    for (size_t i = 0; i < filter.size(); i++)
        store(filterBuffer, i, dt, filter[i]);
    for (size_t i = 0; i < bias.size(); i++)
        store(biasBuffer, i, dt, bias[i]);

    ASSERT_EQ(
        deconvolution_general(inputDesc, inputBuffer.data(), filterDesc, filterBuffer.data(), record_of(k), filterDesc,
            nullptr, tensor0d(), biasBuffer.data(), outputDesc, outputBuffer.data(), activation(t.mode, t.slope)),
        SUCCESS);
    size_t mismatches = 0;
    for (U32 n = 0; n < k.in; n++)
        for (U32 o = 0; o < k.oc; o++)
            for (U32 y = 0; y < k.oh; y++)
                for (U32 x = 0; x < k.ow; x++) {
                    const F32 want = expected[((n * k.oc + o) * k.oh + y) * k.ow + x];
                    const U32 got = stored_bits(outputBuffer, storage_index(k.odf, n, o, y, x, k.oc, k.oh, k.ow), dt);
                    // The counter moves only on a mismatch, since && skips its right side
                    // otherwise. Five are printed, but the count goes on.
                    if (got != value_bits(want, dt) && mismatches++ < 5) {
                        ADD_FAILURE() << "n " << n << " o " << o << " y " << y << " x " << x << " want " << want;
                    }
                }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, DeconvolutionModel,
    ::testing::ValuesIn(combination_table::all_combinations(kShapes, kTypes)), combination_table::CombinationName());

// ---- fixed cases ----

struct Small {
    // One input pixel under a 2 x 2 kernel at stride 2 gives each output element exactly one tap.
    // Output and filter share the order channel, row, column, so output[i] depends on filter[i]
    // alone.
    TensorDesc inputDesc = tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1);
    TensorDesc filterDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2);
    TensorDesc outputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2);
    std::vector<F32> input = {2.0f};
    std::vector<F32> filter = scalar_model::random_f32(32, 5);
    std::vector<F32> bias = scalar_model::random_f32(8, 6);
    // The value 9 marks elements that were not written, which the unsupported type cases rely on.
    std::vector<F32> output = std::vector<F32>(32, 9.0f);
    ConvolutionParamSpec record;
    Small()
    {
        std::memset(&record, 0, sizeof(record));
        record.stride_h = record.stride_w = 2;
        record.group = 1;
    }
    Status run(ActivationParamSpec act)
    {
        return deconvolution_general(inputDesc, input.data(), filterDesc, filter.data(), record, filterDesc, nullptr,
            tensor0d(), bias.data(), outputDesc, output.data(), act);
    }
};

TEST(Deconvolution, OnePixelGivesTheScaledTaps)
{
    Small s;
    ASSERT_EQ(s.run(activation(AM_None, 0.0f)), SUCCESS);
    // Four elements make up a channel, so i = 13 takes bias[3]. Equality can be exact because
    // doubling is exact and one rounded addition remains.
    for (U32 i = 0; i < 32; i++) {
        EXPECT_EQ(s.output[i], 2.0f * s.filter[i] + s.bias[i / 4]);
    }
}

TEST(Deconvolution, ReluSlopeAndSignedZero)
{
    Small s;
    s.input = {1.0f};
    s.filter.assign(32, -10.0f);
    s.bias.assign(8, 0.0f);
    ASSERT_EQ(s.run(activation(AM_Relu, 0.1f)), SUCCESS);
    EXPECT_EQ(s.output[0], 0.1f * -10.0f);
    // The second run reuses the output buffer, so the result must not depend on what the first one
    // left there.
    ASSERT_EQ(s.run(activation(AM_Relu, 0.0f)), SUCCESS);
    EXPECT_EQ(scalar_model::f32_bits(s.output[0]), 0x80000000u);  // -0.0
}

TEST(Deconvolution, Relu6ClipsToZeroAndSix)
{
    Small s;
    s.input = {1.0f};
    s.bias.assign(8, 0.0f);
    // Taps 0 to 12 are at or below zero and give 0, taps 13 to 17 pass as 1 to 5, and from tap 18
    // on the result is 6.
    for (U32 i = 0; i < 32; i++) {
        s.filter[i] = static_cast<F32>(i) - 12.0f;  // -12 ... 19
    }
    ASSERT_EQ(s.run(activation(AM_Relu6, 0.0f)), SUCCESS);
    for (U32 i = 0; i < 32; i++) {
        EXPECT_EQ(s.output[i], std::min(std::max(s.filter[i], 0.0f), 6.0f)) << i;
    }
}

TEST(Deconvolution, UnsupportedActivationAndTypes)
{
    Small s;
    EXPECT_EQ(s.run(activation(AM_Sigmoid, 0.0f)), NOT_SUPPORTED);
    for (DataType dt : {DT_I8, DT_U8, DT_I32, DT_BIN01}) {
        Small t;
        // The filter stays DT_F32, so the input type has to be rejected by status before the check
        // that both types agree, which is fatal.
        t.inputDesc.dt = dt;
        EXPECT_EQ(t.run(activation(AM_None, 0.0f)), NOT_SUPPORTED);
        EXPECT_EQ(t.output, std::vector<F32>(32, 9.0f));  // untouched
    }
}

// ---- fatal checks ----

TEST(DeconvolutionDeath, RanksMustBeFour)
{
    Small s;
    s.filterDesc = tensor5df(DT_F32, DF_NCHW, 1, 8, 1, 2, 2);
    // The pattern is a regular expression over the source text of the failed check, so renaming
    // the variables in that call breaks the match.
    EXPECT_FATAL(
        s.run(activation(AM_None, 0.0f)), "Not Match\\) = tensor4dGet\\(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw\\)");
    Small t;
    t.outputDesc = tensor3df(DT_F32, DF_NCHW, 8, 2, 2);
    EXPECT_FATAL(
        t.run(activation(AM_None, 0.0f)), "Not Match\\) = tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
}

// Records and shapes a model file can carry that would divide by zero or address outside the tensors.
TEST(DeconvolutionDeath, RefusesRecordsOutsideTheTensors)
{
    Small s;
    s.record.group = 0;
    EXPECT_FATAL(s.run(activation(AM_None, 0.0f)), "group > 0");
    Small t;
    // With 8 output channels, 8 / 16 is 0, which would then be used as a divisor.
    t.record.group = 16;
    EXPECT_FATAL(t.run(activation(AM_None, 0.0f)), "ocPerGroup > 0");
    Small u;
    u.record.group = 2;  // two groups of one input channel need 2 input channels
    EXPECT_FATAL(u.run(activation(AM_None, 0.0f)), "channelsRead <= ic");
    Small v;
    v.filterDesc = tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2);  // taps for 4 of 8 output channels
    EXPECT_FATAL(v.run(activation(AM_None, 0.0f)), "oc <= fc");
    Small w;
    // The filter is cut to 4 channels along with the output, so that oc <= fc holds and the check
    // for whole blocks of 8 is the one reached.
    w.outputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 4, 2, 2);
    w.filterDesc = tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2);
    EXPECT_FATAL(w.run(activation(AM_None, 0.0f)), "oc % 8 == 0");
    Small x;
    x.filterDesc.dt = DT_F16;
    EXPECT_FATAL(x.run(activation(AM_None, 0.0f)), "filterDesc.dt == inputDesc.dt");
}

}  // namespace
