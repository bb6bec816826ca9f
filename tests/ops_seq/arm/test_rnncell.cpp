// ARM recurrent cells (LSTM, GRU modes 2 and 3; fp32, and fp16 on the classes with half-precision arithmetic)
// through rnncell_arm and the kernel table, against the portable cell kernel over a table of shapes.
//
// Tolerances: the vector sigmoid is the once-refined reciprocal estimate of 1 / (1 + e^-x), within 4e-6 relative
// (0.9999962 for 1); tanh and the exponential are within a few units of 1e-7. The gates, cell state and h, all
// within [-1, 1] or sums of a few such values, therefore differ from the portable ones by a few units of 1e-6:
// 3e-5 stated, and 3e-5 times (1 + the sum of a row's absolute weights) after a projection. fp16 against the
// portable kernel computing in fp16: each product, sum and activation rounded to 11 bits, over products of up to 84
// terms: 2e-2 stated, 6e-2 after a projection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fatal_check.h"
#include "arm/rnn_table.h"
#include "rnncell_arm_case.h"

namespace {

using namespace armrnn;
using armop::class_name;

template <typename T>
void expect_close(const std::vector<T> &want, const std::vector<T> &got, double tol, const std::string &what)
{
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        double w = static_cast<double>(static_cast<F32>(want[i]));
        double g = static_cast<double>(static_cast<F32>(got[i]));
        if (!(std::fabs(w - g) <= tol)) {
            ADD_FAILURE() << what << ": element " << i << " is " << g << ", the portable kernel gives " << w;
            return;
        }
    }
}

template <typename T>
void compare_with_portable(Arch arch, double tol, double projectedTol)
{
    for (const CellCase &c : cell_cases()) {
        CellOperands<T> o(c, 17 + c.hidden + c.ix);
        CellResult<T> want = run_cell(o, CPU_GENERAL);
        ASSERT_EQ(SUCCESS, want.status) << c.name();
        CellResult<T> got = run_cell(o, arch);
        ASSERT_EQ(SUCCESS, got.status) << c.name();
        EXPECT_TRUE(got.scratchIntact) << c.name() << ": the scratch was overrun";
        EXPECT_TRUE(got.outputIntact) << c.name() << ": the output was overrun";
        double t = (c.projection > 0) ? projectedTol : tol;
        expect_close(want.state, got.state, t, c.name() + " state on " + class_name(arch));
        // Output rows batchStrideH apart: only their hidden values are written.
        for (U32 b = 0; b < c.batch; b++) {
            std::vector<T> w(
                want.output.begin() + b * o.batchStrideH, want.output.begin() + b * o.batchStrideH + c.hidden);
            std::vector<T> g(
                got.output.begin() + b * o.batchStrideH, got.output.begin() + b * o.batchStrideH + c.hidden);
            expect_close(w, g, t, c.name() + " output row " + std::to_string(b) + " on " + class_name(arch));
        }
    }
}

class RnnCellArmF32 : public ::testing::TestWithParam<Arch> {};

TEST_P(RnnCellArmF32, MatchesThePortableCell)
{
    compare_with_portable<F32>(GetParam(), 3e-5, 3e-4);
}

// Without an input the GRU's mode 2 scales the previous h by r for the candidate, yet the update mixes the unscaled
// previous h: the state row itself is not overwritten before then.
TEST_P(RnnCellArmF32, GruWithoutInputUpdatesFromThePreviousState)
{
    CellCase c = {2, 0, 32, 0, 1, 0, 0, false};
    CellOperands<F32> o(c, 3);
    CellResult<F32> got = run_cell(o, GetParam());
    ASSERT_EQ(SUCCESS, got.status);
    CellResult<F32> want = run_cell(o, CPU_GENERAL);
    expect_close(want.output, got.output, 3e-5, "GRU mode 2 without input");
    expect_close(got.output, got.state, 0.0, "the state row is the output row");
}

// A projection to fewer outputs than a panel of 32, or to a partial last panel, computes every output column.
TEST_P(RnnCellArmF32, ProjectionComputesEveryColumn)
{
    for (U32 outputs : {24u, 40u}) {
        CellCase c = {1, 12, outputs, 16, 1, 0, 0, false};
        CellOperands<F32> o(c, 9);
        CellResult<F32> got = run_cell(o, GetParam());
        ASSERT_EQ(SUCCESS, got.status);
        for (U32 k = 32 * (outputs / 32); k < outputs; k++) {
            EXPECT_NE(0.0f, got.output[k]) << "output " << k << " of " << outputs;
        }
    }
}

TEST_P(RnnCellArmF32, OtherModesAndBatchZero)
{
    CellCase c = {1, 4, 8, 0, 1, 0, 0, false};
    CellOperands<F32> o(c, 1);
    for (U32 mode : {0u, 4u}) {
        CellOperands<F32> m = o;
        m.p.mode = mode;
        EXPECT_EQ(NOT_SUPPORTED, run_cell(m, GetParam()).status) << "mode " << mode;
    }
    // A batch of 0 passes the checks and writes nothing.
    TensorDesc x = tensor2df(DT_F32, DF_NORMAL, 0, 4);
    TensorDesc h = tensor2df(DT_F32, DF_NORMAL, 0, 8);
    std::vector<F32> state(16, 2.0f), out(8, 3.0f), tmp(64, 4.0f);
    const void *filter[2] = {o.gateFilter.data(), nullptr};
    const void *bias[2] = {o.bias0.data(), nullptr};
    EXPECT_EQ(SUCCESS,
        rnncell_arm(x, o.x.data(), o.filterDesc, filter, o.biasDesc, bias, state.data(), 256, tmp.data(), o.p, 4, 8, h,
            out.data(), GetParam()));
    EXPECT_EQ(std::vector<F32>(16, 2.0f), state);
    EXPECT_EQ(std::vector<F32>(8, 3.0f), out);
}

INSTANTIATE_TEST_SUITE_P(Classes, RnnCellArmF32, ::testing::Values(ARM_V8, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &i) { return class_name(i.param); });

class RnnCellArmF16 : public ::testing::TestWithParam<Arch> {};

TEST_P(RnnCellArmF16, MatchesThePortableCell)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    if (armtest::rnn_row(GetParam()).rnncell_fp16 == nullptr) {
        GTEST_SKIP() << "no half-precision cells in this build";
    }
    compare_with_portable<F16>(GetParam(), 2e-2, 6e-2);
}

INSTANTIATE_TEST_SUITE_P(Classes, RnnCellArmF16, ::testing::Values(ARM_A55, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &i) { return class_name(i.param); });

TEST(RnnCellArm, HalfPrecisionWithoutItsArithmeticIsNotSupported)
{
    CellCase c = {1, 4, 8, 0, 1, 0, 0, false};
    CellOperands<F16> o(c, 1);
    EXPECT_EQ(NOT_SUPPORTED, run_cell(o, ARM_V8).status);
    if (!armtest::caps(ARM_A76).fp16) {
        EXPECT_EQ(NOT_SUPPORTED, run_cell(o, ARM_A76).status);
    }
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        EXPECT_TRUE(arm_rnn_kernels_for(arch, 0, 0).rnncell_fp16 == nullptr);
        EXPECT_TRUE(arm_rnn_kernels_for(arch, 0, 0).rnncell_fp32 == rnncell_fp32);
    }
}

// Operands that do not hold what the step reads end the process before anything is written.
TEST(RnnCellArmDeathTest, MissingOperandsEndTheProcess)
{
    CellCase three = {1, 4, 8, 0, 3, 0, 0, false};
    CellOperands<F32> oneRow(three, 2);
    oneRow.biasDesc[0] = tensor1d(DT_F32, three.gates());  // one bias row for three batch rows
    EXPECT_FATAL(run_cell(oneRow, ARM_V8), "failed: Expected true");

    CellCase gru = {3, 5, 32, 0, 1, 0, 0, false};
    CellOperands<F32> noCandidateBias(gru, 2);
    noCandidateBias.bias1.clear();
    noCandidateBias.bias1.shrink_to_fit();
    CellOperands<F32> o = noCandidateBias;
    TensorDesc x = tensor2df(DT_F32, DF_NORMAL, 1, 5);
    TensorDesc h = tensor2df(DT_F32, DF_NORMAL, 1, 32);
    std::vector<F32> state(o.state), out(32), tmp(o.scratch_elements());
    const void *filter[2] = {o.gateFilter.data(), nullptr};
    const void *bias[2] = {o.bias0.data(), nullptr};
    EXPECT_FATAL(rnncell_arm(x, o.x.data(), o.filterDesc, filter, o.biasDesc, bias, state.data(),
                     tmp.size() * sizeof(F32), tmp.data(), o.p, o.batchStrideX, o.batchStrideH, h, out.data(), ARM_A76),
        "failed: Expected true");
    const void *fullBias[2] = {o.bias0.data(), o.bias0.data()};
    EXPECT_FATAL(
        rnncell_arm(x, o.x.data(), o.filterDesc, filter, o.biasDesc, fullBias, state.data(),
            (tmp.size() - 1) * sizeof(F32), tmp.data(), o.p, o.batchStrideX, o.batchStrideH, h, out.data(), ARM_A76),
        "failed: Expected true");
    EXPECT_FATAL(rnncell_arm(x, o.x.data(), o.filterDesc, filter, nullptr, fullBias, state.data(),
                     tmp.size() * sizeof(F32), tmp.data(), o.p, o.batchStrideX, o.batchStrideH, h, out.data(), ARM_V8),
        "Null Pointer\\) = NULL_POINTER");
    RNNParamSpec sigmoid = o.p;
    sigmoid.activationMode = AM_Sigmoid;
    EXPECT_FATAL(
        rnncell_arm(x, o.x.data(), o.filterDesc, filter, o.biasDesc, fullBias, state.data(), tmp.size() * sizeof(F32),
            tmp.data(), sigmoid, o.batchStrideX, o.batchStrideH, h, out.data(), ARM_V8),
        "Not Supported\\) = NOT_SUPPORTED");
    TensorDesc wide = tensor2df(DT_F32, DF_NORMAL, 1, 33);
    EXPECT_FATAL(
        rnncell_arm(x, o.x.data(), o.filterDesc, filter, o.biasDesc, fullBias, state.data(), tmp.size() * sizeof(F32),
            tmp.data(), o.p, o.batchStrideX, o.batchStrideH, wide, out.data(), ARM_V8),
        "Not Match\\) = NOT_MATCH");
}

}  // namespace
