// Power and check: the CPU-layer entries against scalar models, and their front-ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cpu_functions.h"
#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

// The comparison with powf is exact, so the model has to follow the kernel's steps: the product is
// stored first and the shift added afterwards. Folding both into one expression or a fused
// multiply-add could round differently and fail in the last bit.
TEST(PowerCpu, ScaleShiftThenPowerPerElement)
{
    // Inputs from 0.1 to 3.0 keep the base 1.5 * x + 0.25 at 0.4 or more. A negative base with
    // power 0.5 or 1.7 would give NaN, which never compares equal to itself.
    std::vector<F32> x = random_values(37, 5, 0.1f, 3.0f);
    for (F32 power : {2.0f, 0.5f, -1.0f, 1.0f, 3.0f, 1.7f}) {
        // Each expected value is positive, so an element the kernel skipped would still hold -9
        // and be caught.
        std::vector<F32> y(x.size(), -9.0f);
        TensorDesc d = desc_of(DT_F32, DF_NCHW, {37});
        ASSERT_EQ(power_cpu(d, x.data(), d, y.data(), CPU_GENERAL, 1.5f, 0.25f, power), SUCCESS);
        for (size_t i = 0; i < x.size(); i++) {
            F32 scaled = 1.5f * x[i];
            scaled = scaled + 0.25f;
            EXPECT_EQ(y[i], powf(scaled, power)) << "power " << power << " element " << i;
        }
    }
}

TEST(PowerCpu, EdgeCases)
{
    TensorDesc d2 = desc_of(DT_F32, DF_NCHW, {2});
    std::vector<F32> x = {1, 2}, y(2);
    // 2 * 1 + 1 = 3 gives 9 and 2 * 2 + 1 = 5 gives 25, so the shift is applied before the power.
    ASSERT_EQ(power_cpu(d2, x.data(), d2, y.data(), CPU_GENERAL, 2, 1, 2), SUCCESS);
    EXPECT_EQ(y, (std::vector<F32>{9, 25}));
    // In place with the identity.
    ASSERT_EQ(power_cpu(d2, x.data(), d2, x.data(), CPU_GENERAL, 1, 0, 1), SUCCESS);
    EXPECT_EQ(x, (std::vector<F32>{1, 2}));
    // Integers are stored after the scale, before the power: 1.5 becomes 1.
    TensorDesc i1 = desc_of(DT_I32, DF_NCHW, {1});
    std::vector<I32> xi = {3}, yi = {0};
    ASSERT_EQ(power_cpu(i1, xi.data(), i1, yi.data(), CPU_GENERAL, 0.5f, 0, 2), SUCCESS);
    // Raising 1.5 to the power first would give 2.25, stored as 2, so the expected 1 tells the two
    // orders apart.
    EXPECT_EQ(yi[0], 1);
    // A descriptor without dims: nothing written.
    F32 untouched = 42;
    TensorDesc none = desc_of(DT_F32, DF_NCHW, {});
    // Scale, shift and power of 3 would change 42 if a single element were processed. No dims
    // therefore has to count as zero elements, not as a scalar.
    ASSERT_EQ(power_cpu(none, &untouched, none, &untouched, CPU_GENERAL, 3, 3, 3), SUCCESS);
    EXPECT_EQ(untouched, 42);
}

TEST(PowerCpuDeathTest, ProcessorKindAndPointers)
{
    TensorDesc d = desc_of(DT_F32, DF_NCHW, {2});
    std::vector<F32> x = {1, 2};
    // At this layer a processor kind without a kernel is fatal and returns no status. The
    // front-end test below expects NOT_SUPPORTED for the same MALI case, so the two layers must
    // not be given one shared expectation.
    EXPECT_FATAL(power_cpu(d, x.data(), d, x.data(), X86_AVX2, 1, 0, 1), "func != nullptr");
    EXPECT_FATAL(power_cpu(d, x.data(), d, x.data(), MALI, 1, 0, 1), "func != nullptr");
    EXPECT_FATAL(power_cpu(d, nullptr, d, x.data(), CPU_GENERAL, 1, 0, 1), "Null Pointer");
}

TEST(PowerFrontEnd, ShapeAndDispatch)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 8, 1, 1}), std::vector<F32>(8, 2.0f));
    Tensor out(CPUMem);
    ArchInfo general = arch_info(CPU_GENERAL);
    // Size inference has to run before alloc, because it gives the output the descriptor from
    // which its storage is sized.
    ASSERT_EQ(power_infer_output_size(&in, &out, &general), SUCCESS);
    EXPECT_EQ(out.get_desc(), in.get_desc());
    out.alloc();
    PowerParamSpec p = {2, 1, 2};
    ASSERT_EQ(power(in, p, out, &general), SUCCESS);
    // Each of the 8 values in the single channel block becomes 2 * 2 + 1 = 5, squared 25.
    EXPECT_EQ(values_of<F32>(out), std::vector<F32>(8, 25.0f));
    ArchInfo mali = arch_info(MALI);
    std::vector<F32> before = values_of<F32>(out);
    EXPECT_EQ(power(in, p, out, &mali), NOT_SUPPORTED);
    // The output still holds the 25s of the CPU run, which shows that the refusal happens before
    // anything is written.
    EXPECT_EQ(values_of<F32>(out), before);
}

TEST(PowerFrontEndDeathTest, NullTensorsAndMismatchedSizes)
{
    Tensor t(CPUMem);
    ArchInfo general = arch_info(CPU_GENERAL);
    EXPECT_FATAL(power_infer_output_size(nullptr, &t, &general), "Null Pointer");
    EXPECT_FATAL(power_infer_output_size(&t, nullptr, &general), "Null Pointer");
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {8}), std::vector<F32>(8, 1.0f));
    Tensor small = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {4}));
    // Eight input elements against room for four: the front-end has to stop here, since going on
    // would write past the smaller tensor.
    EXPECT_FATAL(power(in, PowerParamSpec{1, 0, 2}, small, &general), "differ in size");
}

// The check's scalar model: both values taken as long double, which holds every value of the four types.
bool holds(long double a, long double b, I32 mode)
{
    switch (mode) {
        case CHECK_EQUAL: return a == b;
        case CHECK_GREATER_EQUAL: return a >= b;
        case CHECK_GREATER: return a > b;
        case CHECK_LESS: return a < b;
        case CHECK_LESS_EQUAL: return a <= b;
        // Every value without a case of its own counts as not-equal, so callers must pass only
        // valid modes. The loops below keep to CHECK_EQUAL through CHECK_NOT_EQUAL.
        default: return a != b;
    }
}

// Stores float values into a byte buffer of type dt.
std::vector<U8> stored(DataType dt, const std::vector<F32> &v)
{
    // The buffer is untyped so that one test loop can serve several element types. Values go in
    // through memcpy, which needs no alignment and breaks no aliasing rule.
    std::vector<U8> b(v.size() * bytesOf(dt));
    for (size_t i = 0; i < v.size(); i++) {
        switch (dt) {
            case DT_U32: {
                // Converting a negative float straight to an unsigned type is undefined. Going
                // through I64 makes it wrap modulo 2^32, so -4 becomes 4294967292.
                U32 x = static_cast<U32>(static_cast<I64>(v[i]));
                std::memcpy(&b[i * 4], &x, 4);
                break;
            }
            case DT_I32: {
                I32 x = static_cast<I32>(v[i]);
                std::memcpy(&b[i * 4], &x, 4);
                break;
            }
            case DT_F16: {
                // Building the F16 rounds the value to half precision, and the elements are then
                // placed 2 bytes apart instead of 4.
                F16 x(v[i]);
                std::memcpy(&b[i * 2], &x, 2);
                break;
            }
            // The float's own four bytes are copied unchanged, so this branch suits DT_F32 and no
            // type with another representation.
            default: std::memcpy(&b[i * 4], &v[i], 4); break;
        }
    }
    return b;
}

TEST(CheckCpu, EveryModeAgainstTheModelWithBroadcast)
{
    std::vector<F32> a = {1, 2, 3, -4, 5, 6};
    // B's two values repeat along memory order, not along a dimension: the pairs are 1 and 2, 2
    // and 5, 3 and 2, -4 and 5, 5 and 2, 6 and 5. The repeat runs across the rows of three, hence
    // b[i % 2] in the model.
    std::vector<F32> b = {2, 5};
    // All the inputs are small whole numbers that F32, F16 and I32 hold exactly, so the model can
    // compare the original floats whatever type was stored.
    for (DataType dt : {DT_F32, DT_F16, DT_I32}) {
        std::vector<U8> ab = stored(dt, a), bb = stored(dt, b);
        for (I32 mode = CHECK_EQUAL; mode <= CHECK_NOT_EQUAL; mode++) {
            std::vector<U8> out(6, 9);
            CheckParamSpec p;
            p.check_mode = mode;
            ASSERT_EQ(check_cpu(desc_of(dt, DF_NCHW, {2, 3}), ab.data(), desc_of(dt, DF_NCHW, {2}), bb.data(), p,
                          desc_of(DT_U8, DF_NCHW, {2, 3}), out.data()),
                SUCCESS);
            for (size_t i = 0; i < 6; i++) {
                EXPECT_EQ(out[i], holds(a[i], b[i % 2], mode) ? 1 : 0)
                    << DataTypeName[dt] << " mode " << mode << " element " << i;
            }
        }
    }
}

TEST(CheckCpu, ConversionsOfB)
{
    CheckParamSpec eq;
    eq.check_mode = CHECK_EQUAL;
    // I32 A against F32 B: b truncated toward zero.
    std::vector<I32> a = {5};
    std::vector<F32> b = {4.9f, 5.0f, 5.1f};
    std::vector<U8> out(3, 9);
    ASSERT_EQ(check_cpu(desc_of(DT_I32, DF_NCHW, {1}), a.data(), desc_of(DT_F32, DF_NCHW, {3}), b.data(), eq,
                  desc_of(DT_U8, DF_NCHW, {3}), out.data()),
        SUCCESS);
    // The single 5 is repeated against 4, 5 and 5, the truncated values of B. Comparing as floats
    // would give {0, 1, 0}.
    EXPECT_EQ(out, (std::vector<U8>{0, 1, 1}));
    // U32 A against I32 B: -1 taken bit for bit as 4294967295.
    std::vector<U32> ua = {1};
    std::vector<I32> ib = {-1};
    CheckParamSpec less;
    less.check_mode = CHECK_LESS;
    std::vector<U8> one(1, 9);
    ASSERT_EQ(check_cpu(desc_of(DT_U32, DF_NCHW, {1}), ua.data(), desc_of(DT_I32, DF_NCHW, {1}), ib.data(), less,
                  desc_of(DT_U8, DF_NCHW, {1}), one.data()),
        SUCCESS);
    // 1 < 4294967295 holds, whereas a signed comparison of 1 with -1 would give 0.
    EXPECT_EQ(one[0], 1);
    // F16 A against F32 B: b rounded to half first (0.1 is not a half value).
    std::vector<F16> ha = {F16(0.1f)};
    std::vector<F32> fb = {0.1f};
    ASSERT_EQ(check_cpu(desc_of(DT_F16, DF_NCHW, {1}), ha.data(), desc_of(DT_F32, DF_NCHW, {1}), fb.data(), eq,
                  desc_of(DT_U8, DF_NCHW, {1}), one.data()),
        SUCCESS);
    // Half precision stores 0.1 as about 0.09998, so the two are equal only because B is rounded
    // the same way before the comparison.
    EXPECT_EQ(one[0], 1);
    // NaN: false but for not-equal.
    std::vector<F32> nan = {std::numeric_limits<F32>::quiet_NaN()}, zero = {0};
    for (I32 mode = CHECK_EQUAL; mode <= CHECK_NOT_EQUAL; mode++) {
        CheckParamSpec p;
        p.check_mode = mode;
        ASSERT_EQ(check_cpu(desc_of(DT_F32, DF_NCHW, {1}), nan.data(), desc_of(DT_F32, DF_NCHW, {1}), zero.data(), p,
                      desc_of(DT_U8, DF_NCHW, {1}), one.data()),
            SUCCESS);
        EXPECT_EQ(one[0], mode == CHECK_NOT_EQUAL ? 1 : 0) << mode;
    }
}

TEST(CheckCpu, RefusedModesAndTypesLeaveTheOutput)
{
    std::vector<F32> a = {1, 2};
    std::vector<U8> out(2, 9);
    CheckParamSpec p;
    // Mode 6 stands for a value outside the accepted range and has to be answered with a status,
    // not a fatal stop.
    p.check_mode = 6;
    TensorDesc d = desc_of(DT_F32, DF_NCHW, {2});
    EXPECT_EQ(check_cpu(d, a.data(), d, a.data(), p, desc_of(DT_U8, DF_NCHW, {2}), out.data()), NOT_SUPPORTED);
    p.check_mode = CHECK_EQUAL;
    // The unsupported type is tried once as B and once as A, because both inputs' types take part
    // in the choice of comparison.
    TensorDesc q = desc_of(DT_F16_8Q, DF_NCHW, {2});
    EXPECT_EQ(check_cpu(d, a.data(), q, a.data(), p, desc_of(DT_U8, DF_NCHW, {2}), out.data()), NOT_SUPPORTED);
    EXPECT_EQ(check_cpu(q, a.data(), d, a.data(), p, desc_of(DT_U8, DF_NCHW, {2}), out.data()), NOT_SUPPORTED);
    EXPECT_EQ(out, (std::vector<U8>{9, 9}));
    // An output without elements reads nothing.
    EXPECT_EQ(check_cpu(d, nullptr, d, nullptr, p, desc_of(DT_U8, DF_NCHW, {0}), nullptr), SUCCESS);
}

// Each input's element count has to divide the output's. A count of 0 can never fill 6 elements,
// and 4 would leave a remainder of 2. Both cases are fatal, unlike the refused modes and types
// above.
TEST(CheckCpuDeathTest, InputsThatDoNotRepeatIntoTheOutput)
{
    std::vector<F32> a(6, 1.0f);
    std::vector<U8> out(6);
    CheckParamSpec p;
    p.check_mode = CHECK_EQUAL;
    EXPECT_FATAL(check_cpu(desc_of(DT_F32, DF_NCHW, {6}), a.data(), desc_of(DT_F32, DF_NCHW, {0}), a.data(), p,
                     desc_of(DT_U8, DF_NCHW, {6}), out.data()),
        "do not broadcast");
    EXPECT_FATAL(check_cpu(desc_of(DT_F32, DF_NCHW, {6}), a.data(), desc_of(DT_F32, DF_NCHW, {4}), a.data(), p,
                     desc_of(DT_U8, DF_NCHW, {6}), out.data()),
        "do not broadcast");
}

TEST(CheckFrontEnd, OutputShapeFromTheLargerInput)
{
    Tensor six = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3}), std::vector<F32>{1, 2, 3, 4, 5, 6});
    Tensor two = tensor_with(desc_of(DT_I32, DF_MTK, {1, 1, 2}), std::vector<I32>{2, 5});
    Tensor out(CPUMem);
    ArchInfo general = arch_info(CPU_GENERAL);
    // The smaller tensor comes first, so the result shows that the choice goes by element count
    // and not by position. Shape and format both come from the larger input, while the type
    // becomes U8.
    ASSERT_EQ(check_infer_output_size({&two, &six}, &out, &general), SUCCESS);
    EXPECT_EQ(out.get_desc(), desc_of(DT_U8, DF_NCHW, {2, 3}));
    // Equal counts keep input 0's shape.
    Tensor three = tensor_with(desc_of(DT_F32, DF_NCHW, {3, 2}), std::vector<F32>(6, 0.0f));
    ASSERT_EQ(check_infer_output_size({&three, &six}, &out, &general), SUCCESS);
    EXPECT_EQ(dims_of(out.get_desc()), (std::vector<U32>{3, 2}));
    ArchInfo mali = arch_info(MALI);
    ASSERT_EQ(check_infer_output_size({&six}, &out, &mali), SUCCESS);
    // The processor kind decides the output type: I32 for MALI, U8 for the CPU.
    EXPECT_EQ(out.get_desc().dt, DT_I32);
    // The computation: A = the 6 values, B = {2, 5} repeated.
    ASSERT_EQ(check_infer_output_size({&six, &two}, &out, &general), SUCCESS);
    // The descriptor was just inferred again for the CPU, because the MALI call had left it as
    // I32. Allocating without that step would size the storage for the wrong type.
    out.alloc();
    CheckParamSpec p;
    p.check_mode = CHECK_GREATER_EQUAL;
    ASSERT_EQ(check(six, two, p, out, &general), SUCCESS);
    // The pairs are 1 and 2, 2 and 5, 3 and 2, 4 and 5, 5 and 2, 6 and 5. B is I32 and A is F32,
    // so this run also converts B.
    EXPECT_EQ(values_of<U8>(out), (std::vector<U8>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(check(six, two, p, out, &mali), NOT_SUPPORTED);
}

}  // namespace
