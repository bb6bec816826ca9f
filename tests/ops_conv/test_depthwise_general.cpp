// Portable depthwise and depthwise-pointwise convolution against a scalar model, for fp32, fp16 and int8, over a
// table of shapes and layouts; the scratch size; the fatal checks.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "activation_template.h"
#include "depthwise_pointwise_convolution_general.h"
#include "combination_table.h"
#include "conv_family_models.h"
#include "scalar_model_util.h"

namespace {

using conv_model::activation;
using conv_model::h;

// One table row: batch and input extents, kernel, strides, the four paddings, dilations, pointwise
// output channels and the two layouts. Output extents are not stored; the test derives them with
// out_extent, so a new row only has to describe the input side.
struct DwCase {
    const char *name;
    U32 in, ic, ih, iw;
    U32 fh, fw, sh, sw, pt, pb, pl, pr, dh, dw;
    U32 oc;  // 0: depthwise only
    DataFormat idf, odf;
};

// Takes the input extent, kernel, stride, both paddings and dilation, where a dilated kernel spans
// d * (k - 1) + 1. For stride2_5x5 this is (5 - 2 - 1) / 2 + 1 = 2. The subtraction is unsigned,
// so the padded input must be at least as long as that span or the result wraps.
U32 out_extent(U32 i, U32 k, U32 s, U32 a, U32 b, U32 d)
{
    return (i + a + b - d * (k - 1) - 1) / s + 1;
}

// Channel counts are multiples of 8 wherever that side is DF_NCHWC8. The row odd_rect has unequal
// paddings and a division that rounds down: its height is (5 + 1 - 2 - 1) / 2 + 1 = 2.
const DwCase kShapes[] = {
    {"pad1_4x4", 1, 8, 4, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0, DF_NCHW, DF_NCHW},
    {"stride2_5x5", 1, 8, 5, 5, 3, 3, 2, 2, 0, 0, 0, 0, 1, 1, 0, DF_NCHWC8, DF_NCHWC8},
    {"dilation2", 2, 8, 7, 6, 3, 3, 1, 1, 2, 2, 2, 2, 2, 2, 0, DF_NCHW, DF_NCHWC8},
    {"odd_rect", 1, 3, 5, 7, 3, 2, 2, 1, 1, 0, 0, 1, 1, 1, 0, DF_NCHW, DF_NCHW},
    {"pointwise_blocked", 1, 16, 5, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 8, DF_NCHWC8, DF_NCHWC8},
    {"pointwise_batch2", 2, 8, 5, 3, 3, 3, 1, 2, 1, 1, 1, 1, 1, 1, 24, DF_NCHWC8, DF_NCHW},
    {"pointwise_plain_odd", 1, 5, 6, 5, 2, 3, 1, 1, 0, 1, 1, 1, 1, 1, 3, DF_NCHW, DF_NCHW},
    {"c16_read_plain", 1, 16, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 16, DF_NCHWC16, DF_NCHWC8},
};

// Each half has its own mode, and the two differ in each row, so a kernel that swapped them would
// be noticed in the pointwise shapes.
struct TypeCase {
    const char *name;
    DataType dt;
    ActivationMode dwMode, pwMode;
};
const TypeCase kTypes[] = {
    {"f32", DT_F32, AM_Relu6, AM_None},
    {"f16", DT_F16, AM_Relu6, AM_Sigmoid},
    {"i8", DT_I8, AM_None, AM_Relu},
};

using Combination = combination_table::Combination<DwCase, TypeCase>;

class DepthwiseModel : public ::testing::TestWithParam<Combination> {};

// Values of dt as stored, in float (int8 and int32 values are integers).
std::vector<F32> values(size_t n, unsigned seed, DataType dt, F32 range)
{
    // With a range of 127 the rounded int8 values stay within -127 to 127; the value -128 is left
    // to Int8WindowOfMinimumValues.
    std::vector<F32> v = scalar_model::random_f32(n, seed, -range, range);
    for (auto &x : v) {
        x = (dt == DT_F16) ? h(x) : ((dt == DT_I8 || dt == DT_I32) ? std::round(x) : x);
    }
    return v;
}

// The value arrives as a double because an int32 sum may need more than the 24 significant bits of
// a float. The int32 branch therefore converts from value and not from v: 16777217 would become
// 16777216 on the way through v.
void store(std::vector<U8> &buffer, size_t i, DataType dt, double value)
{
    const F32 v = (F32)value;
    if (dt == DT_F32) {
        std::memcpy(&buffer[i * 4], &v, 4);
    } else if (dt == DT_F16) {
        F16 hv(v);
        std::memcpy(&buffer[i * 2], &hv, 2);
    } else if (dt == DT_I8) {
        // The cast goes through I8 because converting a negative float straight to an unsigned
        // type is undefined; -5 is stored as the byte 251.
        buffer[i] = (U8)(I8)v;
    } else {
        I32 iv = (I32)value;
        std::memcpy(&buffer[i * 4], &iv, 4);
    }
}

U32 stored_bits(const std::vector<U8> &buffer, size_t i, DataType dt)
{
    // Zeroed first, since one-byte and two-byte types fill only part of the word.
    U32 b = 0;
    std::memcpy(&b, &buffer[i * dataTypeBytes(dt)], dataTypeBytes(dt));
    return b;
}

// Arithmetic of each type on values held as doubles (int32 values exactly).
I32 wrap32(long long v)
{
    // Passing through unsigned keeps the low 32 bits without signed overflow: 2147483648 comes
    // back as -2147483648.
    return (I32)(U32)(unsigned long long)v;
}

// A double holds each float, half and int32 exactly, so one set of loops can serve the three
// types. The rounding of the real type comes from narrowing inside each operation, and skipping it
// would leave the model more precise than the kernel.
struct Arith {
    DataType dt;
    double mac(double acc, double a, double b) const
    {
        if (dt == DT_F32) return (F32)acc + (F32)a * (F32)b;
        // The half is rounded after each tap, so the order in which taps are added affects the
        // bits.
        if (dt == DT_F16) return h((F32)acc + (F32)a * (F32)b);
        // Operands are widened to 64 bits before the product, and the sum is then reduced to 32
        // bits at each step.
        return wrap32((long long)acc + (long long)a * (long long)b);
    }
    // The model calls the same activation templates as the library, so this test checks where each
    // activation is applied and to what value, not the formula of the activation itself.
    double act(ActivationParamSpec p, double v) const
    {
        if (dt == DT_F32) {
            F32 r;
            activation_template_fp32(p, (F32)v, &r);
            return r;
        }
        if (dt == DT_F16) {
            F16 r;
            activation_template_fp16(p, (F32)v, &r);
            return float(r);
        }
        I32 r;
        activation_template_int32(p, (F32)(I32)v, &r);  // the accumulator reaches the activation as a float
        return r;
    }
    // Joins the second input to the finished result, with one rounding for half and wrapping for
    // int32.
    double add(double a, double b) const
    {
        if (dt == DT_F32) return (F32)a + (F32)b;
        if (dt == DT_F16) return h((F32)a + (F32)b);
        return wrap32((long long)a + (long long)b);
    }
};

// For each row the test builds the inputs, computes the expected output in logical order, runs the
// kernel with and without a second input, and compares stored bits. The model keeps a fixed order
// of additions, since float and half sums depend on it.
TEST_P(DepthwiseModel, MatchesScalarModel)
{
    const DwCase &k = GetParam().shape;
    const TypeCase &type = GetParam().type;
    const DataType dt = type.dt;
    // An int8 convolution accumulates in int32, so its biases, second input and output use that
    // type, while input and filters stay int8.
    const DataType accType = (dt == DT_I8) ? DT_I32 : dt;
    const Arith arith{dt};
    const U32 oh = out_extent(k.ih, k.fh, k.sh, k.pt, k.pb, k.dh);
    const U32 ow = out_extent(k.iw, k.fw, k.sw, k.pl, k.pr, k.dw);
    const bool pointwise = (k.oc != 0);
    // Without a pointwise half, the depthwise result keeps the channel count of the input.
    const U32 oc = pointwise ? k.oc : k.ic;
    const F32 range = (dt == DT_I8) ? 127.0f : 1.5f;
    const std::vector<F32> input = values((size_t)k.in * k.ic * k.ih * k.iw, 3, dt, range);
    const std::vector<F32> dwFilter = values((size_t)k.ic * k.fh * k.fw, 4, dt, range);
    const std::vector<F32> pwFilter = values((size_t)oc * k.ic, 5, dt, range);
    const std::vector<F32> dwBias = values(k.ic, 6, accType, dt == DT_I8 ? 1000.0f : 1.0f);
    const std::vector<F32> pwBias = values(oc, 7, accType, dt == DT_I8 ? 1000.0f : 1.0f);
    const ActivationParamSpec dwAct = activation(type.dwMode);
    const ActivationParamSpec pwAct = activation(type.pwMode, 0.125f);

    ConvolutionParamSpec record;
    std::memset(&record, 0, sizeof(record));
    record.stride_h = k.sh;
    record.stride_w = k.sw;
    record.pad_top = k.pt;
    record.pad_bottom = k.pb;
    record.pad_left = k.pl;
    record.pad_right = k.pr;
    record.dilation_h = k.dh;
    record.dilation_w = k.dw;
    record.group = 1;

    const TensorDesc inputDesc = tensor4df(dt, k.idf, k.in, k.ic, k.ih, k.iw);
    const TensorDesc dwFilterDesc = tensor4df(dt, DF_NCHW, k.ic, 1, k.fh, k.fw);
    // The pointwise filter is stored as output channel by input channel, which matches the index o
    // * ic + c in the model below.
    const TensorDesc pwFilterDesc = pointwise ? tensor4df(dt, DF_NCHW, oc, k.ic, 1, 1) : tensor0d();
    const TensorDesc outputDesc = tensor4df(accType, k.odf, k.in, oc, oh, ow);
    const DataFormat inputLayout = (k.idf == DF_NCHWC8) ? DF_NCHWC8 : DF_NCHW;  // DF_NCHWC16 is read as plain

    std::vector<U8> inputBuffer(tensorNumBytes(inputDesc));
    for (U32 n = 0; n < k.in; n++)
        for (U32 c = 0; c < k.ic; c++)
            for (U32 y = 0; y < k.ih; y++)
                for (U32 x = 0; x < k.iw; x++)
                    store(inputBuffer, storage_index(inputLayout, n, c, y, x, k.ic, k.ih, k.iw), dt,
                        input[((n * k.ic + c) * k.ih + y) * k.iw + x]);
    // Filters and biases are written in logical order with no blocking, even when input and output
    // are blocked.
    auto plain = [](const std::vector<F32> &v, DataType t) {
        std::vector<U8> b(v.size() * dataTypeBytes(t));
        for (size_t i = 0; i < v.size(); i++)
            store(b, i, t, v[i]);
        return b;
    };
    const std::vector<U8> dwFilterBuffer = plain(dwFilter, dt), pwFilterBuffer = plain(pwFilter, dt);
    const std::vector<U8> dwBiasBuffer = plain(dwBias, accType), pwBiasBuffer = plain(pwBias, accType);

    for (bool withSecondInput : {false, true}) {
        SCOPED_TRACE(withSecondInput ? "with second input" : "without second input");
        // Without a second input the fill is zero, so the same model formula serves both passes.
        const std::vector<F32> fill = withSecondInput
            ? values((size_t)k.in * oc * oh * ow, 8, accType, dt == DT_I8 ? 5000.0f : 2.0f)
            : std::vector<F32>((size_t)k.in * oc * oh * ow, 0.0f);
        // The model, in logical NCHW order.
        std::vector<double> expected(fill.size());
        // Holds the depthwise result of a single batch item and is overwritten for the next n. It
        // is in plain channel order whatever the layouts are.
        std::vector<double> mid((size_t)k.ic * oh * ow);
        for (U32 n = 0; n < k.in; n++) {
            for (U32 c = 0; c < k.ic; c++)
                for (U32 y = 0; y < oh; y++)
                    for (U32 x = 0; x < ow; x++) {
                        // The sum starts from the bias and the taps are added to it. Adding the
                        // bias last could round differently in fp32 and fp16.
                        double acc = dwBias[c];
                        for (U32 kh = 0; kh < k.fh; kh++) {
                            // Signed, as padding places taps before the input: for pad1_4x4 the
                            // first tap of row 0 falls on row -1 and is skipped.
                            const long iy = (long)k.sh * y + (long)k.dh * kh - (long)k.pt;
                            if (iy < 0 || iy >= (long)k.ih) continue;
                            for (U32 kw = 0; kw < k.fw; kw++) {
                                const long ix = (long)k.sw * x + (long)k.dw * kw - (long)k.pl;
                                if (ix < 0 || ix >= (long)k.iw) continue;
                                acc = arith.mac(acc, input[((n * k.ic + c) * k.ih + iy) * k.iw + ix],
                                    dwFilter[(c * k.fh + kh) * k.fw + kw]);
                            }
                        }
                        const double v = arith.act(dwAct, acc);
                        if (pointwise) {
                            mid[(c * oh + y) * ow + x] = v;
                        } else {
                            // The result replaces the fill instead of being added to it, so in a
                            // depthwise-only case the second input must leave no trace in the
                            // output, although it is passed to the kernel.
                            expected[((n * oc + c) * oh + y) * ow + x] = v;
                        }
                    }
            if (!pointwise) continue;
            for (U32 o = 0; o < oc; o++)
                for (U32 i = 0; i < oh * ow; i++) {
                    // The pointwise sum also starts from its bias and takes the activated
                    // depthwise values in channel order.
                    double acc = pwBias[o];
                    for (U32 c = 0; c < k.ic; c++) {
                        acc = arith.mac(acc, mid[c * oh * ow + i], pwFilter[o * k.ic + c]);
                    }
                    const size_t e = ((size_t)n * oc + o) * oh * ow + i;
                    // The fill is added after the pointwise activation, so it is not clamped or
                    // scaled by it. With a zero fill the addition still matters: 0.0 + -0.0 is
                    // 0.0, and the comparison sees the sign bit.
                    expected[e] = arith.add(fill[e], arith.act(pwAct, acc));
                }
        }

        // The second input shares the descriptor of the output, so it is stored in the output
        // layout and in the accumulator type.
        std::vector<U8> fillBuffer(tensorNumBytes(outputDesc));
        for (U32 n = 0; n < k.in; n++)
            for (U32 c = 0; c < oc; c++)
                for (U32 y = 0; y < oh; y++)
                    for (U32 x = 0; x < ow; x++)
                        store(fillBuffer, storage_index(k.odf, n, c, y, x, oc, oh, ow), accType,
                            fill[((n * oc + c) * oh + y) * ow + x]);
        // A recognizable fill, so that output elements the kernel fails to write, or reads before
        // setting, differ from the model.
        std::vector<U8> outputBuffer(tensorNumBytes(outputDesc), 0xA5);
        U32 tmpBytes = 0;
        ASSERT_EQ(depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(
                      inputDesc, dwFilterDesc, pwFilterDesc, outputDesc, record, 0, &tmpBytes),
            SUCCESS);
        // The nonzero content also shows that the kernel does not count on cleared scratch.
        std::vector<U8> tmp(tmpBytes, 0x5A);  // exactly the reported size
        Status status;
        // The depthwise entry has no parameter for a second input or a pointwise filter, so it
        // serves just the plainest case. The others go through the combined entry, where a null
        // pointwise filter selects depthwise only.
        if (!pointwise && !withSecondInput) {
            status = depthwise_convolution_general(inputDesc, inputBuffer.data(), dwFilterDesc, dwFilterBuffer.data(),
                record, tensor0d(), dwBiasBuffer.data(), tmpBytes, tmp.data(), outputDesc, outputBuffer.data(), dwAct);
        } else {
            status = depthwise_pointwise_convolution_general(inputDesc, inputBuffer.data(),
                withSecondInput ? fillBuffer.data() : nullptr, dwFilterDesc, dwFilterBuffer.data(), pwFilterDesc,
                pointwise ? pwFilterBuffer.data() : nullptr, record, tensor0d(), dwBiasBuffer.data(), tensor0d(),
                pointwise ? pwBiasBuffer.data() : nullptr, tmpBytes, tmp.data(), outputDesc, outputBuffer.data(), dwAct,
                pwAct);
        }
        ASSERT_EQ(status, SUCCESS);
        size_t mismatches = 0;
        for (U32 n = 0; n < k.in; n++)
            for (U32 c = 0; c < oc; c++)
                for (U32 y = 0; y < oh; y++)
                    for (U32 x = 0; x < ow; x++) {
                        const double want = expected[((n * oc + c) * oh + y) * ow + x];
                        // The expected value is stored by the same function as the inputs, so both
                        // sides are compared in the form they have in memory. Four bytes are
                        // enough for the widest type.
                        std::vector<U8> one(4);
                        store(one, 0, accType, want);
                        const U32 got =
                            stored_bits(outputBuffer, storage_index(k.odf, n, c, y, x, oc, oh, ow), accType);
                        if (got != stored_bits(one, 0, accType)) {
                            // Counting goes on past the five printed cases, so the final check
                            // reports the full number.
                            if (mismatches++ < 5) {
                                ADD_FAILURE()
                                    << "n " << n << " c " << c << " y " << y << " x " << x << " want " << want;
                            }
                        }
                    }
        EXPECT_EQ(mismatches, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DepthwiseModel,
    ::testing::ValuesIn(combination_table::all_combinations(kShapes, kTypes)), combination_table::CombinationName());

// ---- fixed cases ----

struct Fixture3x3 {
    // Ones in the input and in both filters make each depthwise output the number of taps inside
    // the input plus the bias of 0.5, so expected values can be worked out by hand.
    TensorDesc inputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 4, 4);
    TensorDesc dwFilterDesc = tensor4df(DT_F32, DF_NCHW, 8, 1, 3, 3);
    TensorDesc pwFilterDesc = tensor4df(DT_F32, DF_NCHW, 8, 8, 1, 1);
    TensorDesc outputDesc = tensor4df(DT_F32, DF_NCHW, 1, 8, 4, 4);
    std::vector<F32> input = std::vector<F32>(128, 1.0f);
    std::vector<F32> dw = std::vector<F32>(72, 1.0f);
    std::vector<F32> pw = std::vector<F32>(64, 1.0f);
    std::vector<F32> dwBias = std::vector<F32>(8, 0.5f);
    std::vector<F32> pwBias = std::vector<F32>(8, 0.0f);
    // Eight channels of 4 x 4 floats take 512 bytes, the default that run passes as the scratch
    // size.
    std::vector<F32> tmp = std::vector<F32>(128);
    std::vector<F32> output = std::vector<F32>(128);
    ConvolutionParamSpec record;
    Fixture3x3()
    {
        std::memset(&record, 0, sizeof(record));
        record.stride_h = record.stride_w = 1;
        record.pad_top = record.pad_bottom = record.pad_left = record.pad_right = 1;
        record.dilation_h = record.dilation_w = 1;
        record.group = 1;
    }
    // Leaving out the pointwise half nulls only its filter pointer; its descriptor and bias are
    // still passed, so the pointer decides. The tmpBytes argument changes the declared size, not
    // the buffer.
    Status run(bool withPointwise, ActivationParamSpec dwAct, ActivationParamSpec pwAct, U32 tmpBytes = 512)
    {
        return depthwise_pointwise_convolution_general(inputDesc, input.data(), nullptr, dwFilterDesc, dw.data(),
            pwFilterDesc, withPointwise ? pw.data() : nullptr, record, tensor0d(), dwBias.data(), tensor0d(),
            pwBias.data(), tmpBytes, tmp.data(), outputDesc, output.data(), dwAct, pwAct);
    }
};

TEST(Depthwise, CornerEdgeAndInnerTapCounts)
{
    Fixture3x3 f;
    ASSERT_EQ(f.run(false, activation(AM_None), activation(AM_None)), SUCCESS);
    // With padding 1 a corner sees 2 x 2 = 4 taps, an edge 2 x 3 = 6 and an inner element 9, each
    // plus the bias of 0.5.
    const F32 expected[16] = {4.5, 6.5, 6.5, 4.5, 6.5, 9.5, 9.5, 6.5, 6.5, 9.5, 9.5, 6.5, 4.5, 6.5, 6.5, 4.5};
    for (U32 c = 0; c < 8; c++) {
        for (U32 i = 0; i < 16; i++) {
            EXPECT_EQ(f.output[c * 16 + i], expected[i]);
        }
    }
}

TEST(Depthwise, HalvesKeepTheirOwnActivations)
{
    Fixture3x3 f;
    // Depthwise Relu6 clamps 9.5 to 6; the pointwise sums of eight clamped values are not clamped.
    ASSERT_EQ(f.run(true, activation(AM_Relu6), activation(AM_None)), SUCCESS);
    // Element 0 is a corner whose 4.5 lies below the clamp, giving 36. Element 5 is at row 1,
    // column 1, where 9.5 is clamped to 6, giving 48. Both exceed 6, so a clamp applied to the
    // pointwise half as well would fail.
    EXPECT_EQ(f.output[0], 8 * 4.5f);
    EXPECT_EQ(f.output[5], 8 * 6.0f);
}

TEST(Depthwise, Int8WindowOfMinimumValues)
{
    const TensorDesc inputDesc = tensor4df(DT_I8, DF_NCHW, 1, 1, 3, 3);
    const TensorDesc filterDesc = tensor4df(DT_I8, DF_NCHW, 1, 1, 3, 3);
    const TensorDesc outputDesc = tensor4df(DT_I32, DF_NCHW, 1, 1, 1, 1);
    // Each product is 16384, so two of them already pass the 16-bit maximum of 32767 and nine give
    // 147456. The accumulator must therefore be wider than 16 bits.
    std::vector<I8> input(9, -128), filter(9, -128);
    I32 bias = 7, output = 0;
    ConvolutionParamSpec record;
    std::memset(&record, 0, sizeof(record));
    record.stride_h = record.stride_w = record.dilation_h = record.dilation_w = 1;
    // Zero bytes and a null pointer are accepted as scratch here, because without a pointwise half
    // there is no intermediate result to hold.
    ASSERT_EQ(depthwise_convolution_general(inputDesc, input.data(), filterDesc, filter.data(), record, tensor0d(),
                  &bias, 0, nullptr, outputDesc, &output, activation(AM_None)),
        SUCCESS);
    EXPECT_EQ(output, 147456 + 7);
}

TEST(Depthwise, UnsupportedInputTypeKeepsTheFill)
{
    Fixture3x3 f;
    f.inputDesc.dt = DT_U8;
    std::vector<F32> second = scalar_model::random_f32(128, 3);
    EXPECT_EQ(
        depthwise_pointwise_convolution_general(f.inputDesc, f.input.data(), second.data(), f.dwFilterDesc, f.dw.data(),
            f.pwFilterDesc, f.pw.data(), f.record, tensor0d(), f.dwBias.data(), tensor0d(), f.pwBias.data(), 512,
            f.tmp.data(), f.outputDesc, f.output.data(), activation(AM_None), activation(AM_None)),
        NOT_SUPPORTED);
    // The output takes the second input even though the call is refused, so the fill happens
    // before the input type is rejected.
    EXPECT_EQ(f.output, second);
    EXPECT_EQ(f.run(true, activation(AM_None), activation(AM_None)), NOT_SUPPORTED);
    // With no second input the fill is zero, and it overwrites what the previous call left in the
    // output.
    EXPECT_EQ(f.output, std::vector<F32>(128, 0.0f));
}

TEST(Depthwise, ScratchSize)
{
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 16, 10, 10);
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 16, 10, 10);
    ConvolutionParamSpec record;
    std::memset(&record, 0, sizeof(record));
    // The scratch holds 16 * 10 * 10 = 1600 elements of the accumulator type: 4 bytes each for
    // int8, 2 for fp16 and 4 for fp32.
    const struct {
        DataType dt;
        U32 bytes;
    } cases[] = {{DT_I8, 6400}, {DT_F16, 3200}, {DT_F32, 6400}, {DT_U8, 1600}, {DT_RELAX, 0}};
    for (const auto &c : cases) {
        // Starting from 99 proves that the function writes its result, also in the DT_RELAX case
        // where it is 0.
        U32 bytes = 99;
        // Only the filter type changes between the cases while the input stays DT_F16, so the size
        // must follow the filter descriptor.
        ASSERT_EQ(depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(
                      inputDesc, tensor4df(c.dt, DF_NCHW, 16, 1, 3, 3), tensor0d(), outputDesc, record, 0, &bytes),
            SUCCESS);
        EXPECT_EQ(bytes, c.bytes) << c.dt;
    }
}

// ---- fatal checks ----

TEST(DepthwiseDeath, ScratchOneElementShort)
{
    Fixture3x3 f;
    // The pointwise run needs 8 * 4 * 4 * 4 = 512 bytes and is told it has 508. The check looks at
    // the declared size, as the real buffer is large enough.
    EXPECT_FATAL(f.run(true, activation(AM_None), activation(AM_None), 8 * 4 * 4 * 4 - 4),
        "tmpBytes >= ic \\* oh \\* ow \\* sizeof\\(T3\\)");
}

TEST(DepthwiseDeath, RanksMustBeFour)
{
    Fixture3x3 f;
    // The patterns quote the source text of each check, so they depend on the variable names used
    // in the kernel.
    f.dwFilterDesc = tensor3df(DT_F32, DF_NCHW, 8, 3, 3);
    EXPECT_FATAL(f.run(false, activation(AM_None), activation(AM_None)),
        "tensor4dGet\\(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw\\)");
    Fixture3x3 g;
    g.inputDesc = tensor5df(DT_F32, DF_NCHW, 1, 8, 1, 4, 4);
    EXPECT_FATAL(g.run(false, activation(AM_None), activation(AM_None)),
        "tensor4dGet\\(inputDesc, &idt, &idf, &in, &ic, &ih, &iw\\)");
    U32 bytes = 0;
    // The size query reads the same descriptors and has to refuse a wrong rank on its own, as it
    // runs before the convolution.
    EXPECT_FATAL(depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(
                     g.inputDesc, g.dwFilterDesc, g.pwFilterDesc, g.outputDesc, g.record, 0, &bytes),
        "tensor4dGet\\(inputDesc");
}

TEST(DepthwiseDeath, UnsupportedActivationOfEitherHalf)
{
    Fixture3x3 f;
    // An unsupported activation ends the run here instead of returning a status. The pattern names
    // the parameter of the half at fault.
    EXPECT_FATAL(f.run(true, activation(AM_Greater), activation(AM_None)),
        "activation_template<T3>\\(depthwiseActivationParamSpec, value, &value\\)");
    // The depthwise mode is valid this time, so the run gets as far as the pointwise half.
    EXPECT_FATAL(f.run(true, activation(AM_None), activation((ActivationMode)19)),
        "activation_template<T3>\\(pointwiseActivationParamSpec, value, &value\\)");
}

// Shapes a model file can carry that would address outside the tensors.
TEST(DepthwiseDeath, RefusesShapesOutsideTheTensors)
{
    Fixture3x3 f;
    f.dwFilterDesc = tensor4df(DT_F32, DF_NCHW, 4, 1, 3, 3);  // planes for 4 of 8 channels
    EXPECT_FATAL(f.run(false, activation(AM_None), activation(AM_None)), "fn \\* fc >= ic");
    Fixture3x3 g;
    // The descriptor now covers 8 * 4 = 32 weights, while 8 inputs to 8 outputs need 64.
    g.pwFilterDesc = tensor4df(DT_F32, DF_NCHW, 8, 4, 1, 1);
    EXPECT_FATAL(g.run(true, activation(AM_None), activation(AM_None)), "tensorNumElements\\(pwFilterDesc\\)");
    // The pointwise half is left out, so the input channel count is what must fit in the output.
    Fixture3x3 k;
    k.outputDesc = tensor4df(DT_F32, DF_NCHW, 1, 4, 4, 4);  // depthwise-only writes 8 channels
    EXPECT_FATAL(k.run(false, activation(AM_None), activation(AM_None)), "ic <= oc");
    Fixture3x3 m;
    // The filter is reduced to 4 planes to match, which leaves the incomplete block of 8 channels
    // as the condition to be refused.
    m.inputDesc = tensor4df(DT_F32, DF_NCHWC8, 1, 4, 4, 4);
    m.dwFilterDesc = tensor4df(DT_F32, DF_NCHW, 4, 1, 3, 3);
    EXPECT_FATAL(m.run(false, activation(AM_None), activation(AM_None)), "ic % 8 == 0");
    Fixture3x3 b;
    // Two batch items would be written into an output that has room for one.
    b.inputDesc = tensor4df(DT_F32, DF_NCHW, 2, 8, 4, 4);
    EXPECT_FATAL(b.run(false, activation(AM_None), activation(AM_None)), "in <= on");
}

}  // namespace
