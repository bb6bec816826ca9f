// Clip, PReLU, select, pre-allocated memory, cast, equal and where front-ends against scalar models, with their
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

ArchInfo general = arch_info(CPU_GENERAL);

TEST(ClipFrontEnd, BoundsEveryElement)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {3}), std::vector<F32>{-3, 0.5f, 2});
    Tensor out(CPUMem);
    ASSERT_EQ(clip_infer_output_size(&in, &out, &general), SUCCESS);
    out.alloc();
    ASSERT_EQ(clip(in, ClipParamSpec{-1, 1}, out, &general), SUCCESS);
    EXPECT_EQ(values_of<F32>(out), (std::vector<F32>{-1, 0.5f, 1}));
    // min above max gives max everywhere.
    ASSERT_EQ(clip(in, ClipParamSpec{2, 1}, out, &general), SUCCESS);
    EXPECT_EQ(values_of<F32>(out), (std::vector<F32>{1, 1, 1}));
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(clip(in, ClipParamSpec{0, 1}, out, &mali), NOT_SUPPORTED);
}

TEST(ClipFrontEndDeathTest, NullTensorsAndASmallOutput)
{
    Tensor t(CPUMem);
    EXPECT_FATAL(clip_infer_output_size(nullptr, &t, &general), "Null Pointer");
    EXPECT_FATAL(clip_infer_output_size(&t, nullptr, &general), "Null Pointer");
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {8}), std::vector<F32>(8, 1.0f));
    Tensor small = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {4}));
    EXPECT_FATAL(clip(in, ClipParamSpec{0, 1}, small, &general), "smaller than the input");
}

TEST(PReLUFrontEnd, SharedAndPerChannelSlopes)
{
    std::vector<F32> x = random_values(2 * 3 * 4, 21);
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3, 2, 2}), x);
    Tensor out(CPUMem);
    ASSERT_EQ(prelu_infer_output_size(&in, &out, &general), SUCCESS);
    out.alloc();
    std::vector<F32> slopes = {0.5f, -2.0f, 0.25f};
    Tensor w = tensor_with(desc_of(DT_F32, DF_NCHW, {3}), slopes);
    PReLUParamSpec perChannel;
    perChannel.shared_slope = 0;
    ASSERT_EQ(prelu(in, w, perChannel, out, &general), SUCCESS);
    std::vector<F32> got = values_of<F32>(out);
    for (size_t i = 0; i < x.size(); i++) {
        F32 slope = slopes[(i / 4) % 3];
        EXPECT_EQ(got[i], x[i] > 0 ? x[i] : x[i] * slope) << i;
    }
    PReLUParamSpec shared;
    shared.shared_slope = 1;
    ASSERT_EQ(prelu(in, w, shared, out, &general), SUCCESS);
    got = values_of<F32>(out);
    for (size_t i = 0; i < x.size(); i++) {
        EXPECT_EQ(got[i], x[i] > 0 ? x[i] : x[i] * 0.5f) << i;
    }
    for (Arch arch : {X86_AVX2, MALI}) {
        ArchInfo other = arch_info(arch);
        EXPECT_EQ(prelu(in, w, shared, out, &other), NOT_SUPPORTED);
    }
}

TEST(SelectFrontEnd, PicksByTheMask)
{
    std::vector<U8> mask = {1, 0, 0, 1, 7};
    std::vector<F32> a = {1, 2, 3, 4, 5}, b = {-1, -2, -3, -4, -5};
    Tensor m = tensor_with(desc_of(DT_U8, DF_NCHW, {5}), mask);
    Tensor ta = tensor_with(desc_of(DT_F32, DF_NCHW, {5}), a);
    Tensor tb = tensor_with(desc_of(DT_F32, DF_NCHW, {5}), b);
    Tensor out(CPUMem);
    ASSERT_EQ(select_infer_output_size(&ta, &out, &general), SUCCESS);
    out.alloc();
    ASSERT_EQ(select(m, ta, tb, out, &general), SUCCESS);
    EXPECT_EQ(values_of<F32>(out), (std::vector<F32>{1, -2, -3, 4, 5}));
    std::vector<F16> ha = {F16(1.0f), F16(2.0f)}, hb = {F16(3.0f), F16(4.0f)};
    Tensor m2 = tensor_with(desc_of(DT_U8, DF_NCHW, {2}), std::vector<U8>{0, 1});
    Tensor out16 = make_tensor_from_desc(desc_of(DT_F16, DF_NCHW, {2}));
    ASSERT_EQ(select(m2, tensor_with(desc_of(DT_F16, DF_NCHW, {2}), ha), tensor_with(desc_of(DT_F16, DF_NCHW, {2}), hb),
                  out16, &general),
        SUCCESS);
    std::vector<F16> got = values_of<F16>(out16);
    EXPECT_EQ(static_cast<F32>(got[0]), 3.0f);
    EXPECT_EQ(static_cast<F32>(got[1]), 2.0f);
    Tensor outI = make_tensor_from_desc(desc_of(DT_I32, DF_NCHW, {5}));
    EXPECT_EQ(select(m, ta, tb, outI, &general), NOT_SUPPORTED);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(select_infer_output_size(&ta, &out, &mali), NOT_SUPPORTED);
}

TEST(SelectFrontEndDeathTest, MaskTypeAndCoverage)
{
    Tensor fmask = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{1, 0});
    Tensor a = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{1, 2});
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2}));
    EXPECT_FATAL(select(fmask, a, a, out, &general), "choiceDesc.dt == DT_U8");
    Tensor shortMask = tensor_with(desc_of(DT_U8, DF_NCHW, {1}), std::vector<U8>{1});
    EXPECT_FATAL(select(shortMask, a, a, out, &general), "do not cover the output");
    Tensor shortValue = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{1});
    Tensor mask = tensor_with(desc_of(DT_U8, DF_NCHW, {2}), std::vector<U8>{1, 1});
    EXPECT_FATAL(select(mask, a, shortValue, out, &general), "do not cover the output");
    Tensor t(CPUMem);
    EXPECT_FATAL(select_infer_output_size(nullptr, &t, &general), "Null Pointer");
    EXPECT_FATAL(select_infer_output_size(&t, nullptr, &general), "Null Pointer");
}

TEST(PreallocatedMemoryFrontEnd, ClearsTheDescriptorsBytes)
{
    Tensor t = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3}), std::vector<F32>(6, 5.0f));
    ASSERT_EQ(preallocated_memory(t, &general), SUCCESS);
    EXPECT_EQ(values_of<F32>(t), std::vector<F32>(6, 0.0f));
    // 20 bit elements are 2 bytes; the third byte stays.
    Tensor bits = tensor_with(desc_of(DT_U8, DF_NCHW, {3}), std::vector<U8>{0xFF, 0xFF, 0xFF});
    TensorDesc b = desc_of(DT_BIN01, DF_NCHW, {20});
    bits.resize(b);
    ASSERT_EQ(preallocated_memory(bits, &general), SUCCESS);
    const U8 *p = static_cast<const U8 *>(ptr_of(bits));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0xFF);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(preallocated_memory(t, &mali), NOT_SUPPORTED);
}

// ---- cast ----

template <typename T>
std::vector<U8> bytes(const std::vector<T> &v)
{
    std::vector<U8> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

struct CastCase {
    const char *label;
    DataType from, to;
    std::vector<U8> input, expected;
};

class CastTable : public ::testing::TestWithParam<CastCase> {};

TEST_P(CastTable, Converts)
{
    const CastCase &c = GetParam();
    U32 n = static_cast<U32>(c.input.size() / bytesOf(c.from));
    Tensor in = tensor_with(desc_of(c.from, DF_NCHW, {n}), c.input);
    Tensor out(CPUMem);
    CastParamSpec p;
    p.target_type = c.to;
    ASSERT_EQ(cast_infer_output_size(&in, &out, p, &general, DT_F32), SUCCESS);
    ASSERT_EQ(out.get_desc().dt, c.to);
    out.alloc();
    ASSERT_EQ(cast(in, out, p, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(out), c.expected);
}

const F32 kNaN = std::numeric_limits<F32>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Table, CastTable,
    ::testing::Values(
        CastCase{"F32ToU8KeepsTheLowByte", DT_F32, DT_U8, bytes<F32>({2.9f, -2.9f, 255.5f, 256.0f}), {2, 254, 255, 0}},
        CastCase{"F32ToI8", DT_F32, DT_I8, bytes<F32>({300.7f, -1.5f}), bytes<I8>({44, -1})},
        CastCase{"F32ToU32", DT_F32, DT_U32, bytes<F32>({-3.7f, 3.7f, 5e9f, kNaN}), bytes<U32>({0, 3, 4294967295u, 0})},
        CastCase{"F32ToI32", DT_F32, DT_I32, bytes<F32>({5e9f, -5e9f, kNaN, -2.5f}),
            bytes<I32>({2147483647, -2147483647 - 1, 0, -2})},
        CastCase{"I32ToF32Nearest", DT_I32, DT_F32, bytes<I32>({16777217, -3}), bytes<F32>({16777216.0f, -3.0f})},
        CastCase{"F32ToF16Overflow", DT_F32, DT_F16, bytes<F32>({70000.0f, 1.0f}), bytes<U16>({0x7C00, 0x3C00})},
        CastCase{"I8ToF16", DT_I8, DT_F16, bytes<I8>({-128, 1}), bytes<U16>({0xD800, 0x3C00})},
        CastCase{"I8ToU32SignExtends", DT_I8, DT_U32, bytes<I8>({-1, 2}), bytes<U32>({4294967295u, 2})},
        CastCase{"U8ToI32ZeroExtends", DT_U8, DT_I32, {255, 1}, bytes<I32>({255, 1})},
        CastCase{"U32ToI8LowByte", DT_U32, DT_I8, bytes<U32>({0x1234u, 0xFFu}), {0x34, 0xFF}},
        CastCase{"F16ToF32", DT_F16, DT_F32, bytes<U16>({0x3555, 0xC000}), bytes<F32>({0.333251953125f, -2.0f})},
        CastCase{"U32ToF16", DT_U32, DT_F16, bytes<U32>({65520u, 2048u}), bytes<U16>({0x7C00, 0x6800})}),
    [](const ::testing::TestParamInfo<CastCase> &c) { return std::string(c.param.label); });

TEST(CastFrontEnd, OutputTypeRules)
{
    Tensor f32 = tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 8, 1, 1}), std::vector<F32>(8, 0.0f));
    Tensor f16 = tensor_with(desc_of(DT_F16, DF_NCHW, {2}), std::vector<F16>(2, F16(0.0f)));
    Tensor out(CPUMem);
    CastParamSpec relax;
    relax.target_type = DT_RELAX;
    ASSERT_EQ(cast_infer_output_size(&f32, &out, relax, &general, DT_I32), SUCCESS);
    EXPECT_EQ(out.get_desc(), desc_of(DT_I32, DF_NCHWC8, {1, 8, 1, 1}));
    CastParamSpec toF32;
    toF32.target_type = DT_F32;
    ASSERT_EQ(cast_infer_output_size(&f32, &out, toF32, &general, DT_F16), SUCCESS);
    EXPECT_EQ(out.get_desc().dt, DT_F16);
    ASSERT_EQ(cast_infer_output_size(&f16, &out, toF32, &general, DT_F16), SUCCESS);
    EXPECT_EQ(out.get_desc().dt, DT_F32);
}

TEST(CastFrontEnd, RefusedTypesAndKinds)
{
    Tensor q = make_tensor_from_desc(desc_of(DT_F16_8Q, DF_NCHW, {2}));
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2}));
    CastParamSpec p;
    p.target_type = DT_F32;
    EXPECT_EQ(cast(q, out, p, &general), NOT_SUPPORTED);
    EXPECT_EQ(cast(out, q, p, &general), NOT_SUPPORTED);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(cast(out, out, p, &mali), NOT_SUPPORTED);
}

TEST(CastFrontEndDeathTest, AnInputSmallerThanTheOutput)
{
    Tensor in = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2}));
    Tensor out = make_tensor_from_desc(desc_of(DT_I32, DF_NCHW, {4}));
    CastParamSpec p;
    p.target_type = DT_I32;
    EXPECT_FATAL(cast(in, out, p, &general), "fewer elements than the output");
    Tensor t(CPUMem);
    EXPECT_FATAL(cast_infer_output_size(nullptr, &t, p, &general, DT_F32), "Null Pointer");
}

// ---- equal ----

TEST(EqualFrontEnd, ComparesWithTheWeight)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {3}), std::vector<F32>{1, 2, 3});
    Tensor out(CPUMem);
    ASSERT_EQ(equal_infer_output_size(&in, &out, &general), SUCCESS);
    EXPECT_EQ(out.get_desc(), desc_of(DT_U8, DF_NCHW, {3}));
    out.alloc();
    Tensor two = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{2});
    EqualParamSpec p;
    p.invert = 0;
    ASSERT_EQ(equal(in, two, p, out, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(out), (std::vector<U8>{0, 1, 0}));
    p.invert = 1;
    ASSERT_EQ(equal(in, two, p, out, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(out), (std::vector<U8>{1, 0, 1}));
    // Integer input: the weight truncated toward zero; element by element.
    Tensor ints = tensor_with(desc_of(DT_I32, DF_NCHW, {2}), std::vector<I32>{2, -2});
    Tensor w2 = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{2.9f, -2.9f});
    Tensor out2 = make_tensor_from_desc(desc_of(DT_U8, DF_NCHW, {2}));
    p.invert = 0;
    ASSERT_EQ(equal(ints, w2, p, out2, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(out2), (std::vector<U8>{1, 1}));
    // Half input: the weight rounded to half first; a half weight is read as halves.
    Tensor half = tensor_with(desc_of(DT_F16, DF_NCHW, {1}), std::vector<F16>{F16(0.1f)});
    Tensor tenth = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{0.1f});
    Tensor one = make_tensor_from_desc(desc_of(DT_U8, DF_NCHW, {1}));
    ASSERT_EQ(equal(half, tenth, p, one, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(one)[0], 1);
    Tensor halfWeight = tensor_with(desc_of(DT_F16, DF_NCHW, {1}), std::vector<F16>{F16(0.1f)});
    ASSERT_EQ(equal(half, halfWeight, p, one, &general), SUCCESS);
    EXPECT_EQ(values_of<U8>(one)[0], 1);
}

TEST(EqualFrontEnd, RefusedCountsAndTypes)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {3}), std::vector<F32>{1, 2, 3});
    Tensor w2 = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{1, 2});
    Tensor out = tensor_with(desc_of(DT_U8, DF_NCHW, {3}), std::vector<U8>{9, 9, 9});
    EqualParamSpec p;
    p.invert = 0;
    EXPECT_EQ(equal(in, w2, p, out, &general), NOT_SUPPORTED);
    Tensor bytesIn = tensor_with(desc_of(DT_U8, DF_NCHW, {3}), std::vector<U8>{1, 2, 3});
    Tensor w1 = tensor_with(desc_of(DT_F32, DF_NCHW, {1}), std::vector<F32>{1});
    EXPECT_EQ(equal(bytesIn, w1, p, out, &general), NOT_SUPPORTED);
    Tensor intWeight = tensor_with(desc_of(DT_I32, DF_NCHW, {1}), std::vector<I32>{1});
    EXPECT_EQ(equal(in, intWeight, p, out, &general), NOT_SUPPORTED);
    EXPECT_EQ(values_of<U8>(out), (std::vector<U8>{9, 9, 9}));
}

// ---- where ----

TEST(WhereFrontEnd, OutputShape)
{
    Tensor x(CPUMem), y(CPUMem), out(CPUMem);
    x.resize(desc_of(DT_F32, DF_NCHW, {1, 4}));
    y.resize(desc_of(DT_F16, DF_MTK, {2, 3, 1}));
    ASSERT_EQ(where_infer_output_size(&x, &y, &out, &general), SUCCESS);
    EXPECT_EQ(out.get_desc(), desc_of(DT_F16, DF_MTK, {2, 3, 4}));
}

struct WhereCase {
    const char *label;
    std::vector<U32> c, x, y;  // outermost first
};

class WhereTable : public ::testing::TestWithParam<WhereCase> {};

TEST_P(WhereTable, MatchesTheModel)
{
    const WhereCase &w = GetParam();
    std::vector<U32> out = (w.x.size() > w.y.size()) ? w.x : w.y;
    for (size_t k = 0; k < out.size(); k++) {
        U32 a = (k < w.x.size()) ? w.x[w.x.size() - 1 - k] : 0;
        U32 b = (k < w.y.size()) ? w.y[w.y.size() - 1 - k] : 0;
        out[out.size() - 1 - k] = std::max(std::max(a, b), out[out.size() - 1 - k]);
    }
    std::vector<U8> cond(product(w.c));
    for (size_t i = 0; i < cond.size(); i++) {
        cond[i] = static_cast<U8>((i * 7 + 3) % 3 == 0 ? 1 : 0);
    }
    std::vector<F32> xv = random_values(product(w.x), 1), yv = random_values(product(w.y), 2);
    Tensor tc = tensor_with(desc_of(DT_U8, DF_NCHW, w.c), cond);
    Tensor tx = tensor_with(desc_of(DT_F32, DF_NCHW, w.x), xv);
    Tensor ty = tensor_with(desc_of(DT_F32, DF_NCHW, w.y), yv);
    Tensor to(CPUMem);
    ASSERT_EQ(where_infer_output_size(&tx, &ty, &to, &general), SUCCESS);
    ASSERT_EQ(dims_of(to.get_desc()), out);
    to.alloc();
    ASSERT_EQ(where(tc, tx, ty, to, &general), SUCCESS);
    std::vector<F32> got = values_of<F32>(to);
    for (size_t e = 0; e < got.size(); e++) {
        bool c = cond[broadcast_index(e, out, w.c)] != 0;
        F32 expected = c ? xv[broadcast_index(e, out, w.x)] : yv[broadcast_index(e, out, w.y)];
        ASSERT_EQ(got[e], expected) << e;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WhereTable,
    ::testing::Values(WhereCase{"ConditionLikeXScalarY", {2, 4}, {2, 4}, {1}},
        WhereCase{"ConditionLikeYScalarX", {2, 4}, {1}, {2, 4}},
        WhereCase{"ConditionRepeatedAlongAMiddleDim", {3, 1, 4}, {3, 5, 4}, {3, 5, 4}},
        WhereCase{"ConditionRepeatedScalarX", {2, 1, 3}, {1}, {2, 6, 3}}),
    [](const ::testing::TestParamInfo<WhereCase> &c) { return std::string(c.param.label); });

TEST(WhereFrontEnd, ConditionReadByItsType)
{
    // An I32 condition {0, 256}: element 1 is true although its first byte is 0.
    Tensor c = tensor_with(desc_of(DT_I32, DF_NCHW, {2}), std::vector<I32>{0, 256});
    Tensor x = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{1, 2});
    Tensor y = tensor_with(desc_of(DT_F32, DF_NCHW, {2}), std::vector<F32>{-1, -2});
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2}));
    ASSERT_EQ(where(c, x, y, out, &general), SUCCESS);
    EXPECT_EQ(values_of<F32>(out), (std::vector<F32>{-1, 2}));
}

TEST(WhereFrontEnd, ShapesAndTypesItDoesNotServe)
{
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {3, 4}));
    auto run = [&](std::vector<U32> c, std::vector<U32> x, std::vector<U32> y, DataType dt = DT_F32) {
        Tensor tc = make_tensor_from_desc(desc_of(DT_U8, DF_NCHW, c));
        Tensor tx = make_tensor_from_desc(desc_of(dt, DF_NCHW, x));
        Tensor ty = make_tensor_from_desc(desc_of(dt, DF_NCHW, y));
        return where(tc, tx, ty, out, &general);
    };
    EXPECT_EQ(run({3, 4}, {3, 2}, {3, 2}), NOT_SUPPORTED);           // only the innermost dim differs
    EXPECT_EQ(run({3, 4}, {3, 4}, {2}), NOT_SUPPORTED);              // y neither one element nor x's count
    EXPECT_EQ(run({1, 4}, {2, 3, 4}, {2, 3, 4}), NOT_SUPPORTED);     // ranks differ
    EXPECT_EQ(run({2, 1, 3}, {2, 4, 3}, {3, 4, 3}), NOT_SUPPORTED);  // condition differs beyond dim d
    EXPECT_EQ(run({3, 4}, {3, 4}, {3, 4}, DT_I32), NOT_SUPPORTED);
}

}  // namespace
