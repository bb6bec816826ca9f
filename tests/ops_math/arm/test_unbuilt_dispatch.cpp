// The ARM dispatchers that once ended as "not built": their fp32 kernels run on every class, their fp16 kernels on the
// classes with half-precision arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"

namespace {

using namespace armop;

// Softmax, log-softmax and the recurrent cells are built: fp32 runs on every class, fp16 on the classes with
// half-precision arithmetic.
TEST(UnbuiltDispatchArm, SoftmaxAndRecurrentCellsRun)
{
    TensorDesc d32 = desc_outermost_first(DT_F32, DF_NCHW, {1, 8, 2, 2});
    TensorDesc d16 = desc_outermost_first(DT_F16, DF_NCHW, {1, 8, 2, 2});
    std::vector<F32> x(32, 0.5f), y(32, 0.0f);
    std::vector<F16> xh(32, F16(0.5f)), yh(32, F16(0.0f));
    for (Arch arch : kAllClasses) {
        EXPECT_EQ(SUCCESS, softmax_arm(d32, x.data(), {-1}, d32, y.data(), arch)) << class_name(arch);
        EXPECT_FLOAT_EQ(0.5f, y[0]);
        EXPECT_EQ(SUCCESS, logsoftmax_arm(d32, x.data(), {1}, d32, y.data(), arch)) << class_name(arch);
        EXPECT_NEAR(-std::log(8.0f), y[0], 1e-6);
        bool fp16 = armtest::caps(arch).fp16;
        EXPECT_EQ(fp16 ? SUCCESS : NOT_SUPPORTED, softmax_arm(d16, xh.data(), {-1}, d16, yh.data(), arch));
        EXPECT_EQ(fp16 ? SUCCESS : NOT_SUPPORTED, logsoftmax_arm(d16, xh.data(), {1}, d16, yh.data(), arch));
        // One LSTM step of one cell (8 cells: gates of 32 rows) from zero weights: h = sigmoid(0) tanh(c).
        RNNParamSpec rnn = {};
        rnn.mode = 1;
        rnn.numOutput = 8;
        rnn.activationMode = AM_TanH;
        TensorDesc xd = desc_outermost_first(DT_F32, DF_NORMAL, {1, 8});
        TensorDesc fd[2] = {tensor2df(DT_F32, DF_NKN32, 32, 16), tensor0d()};
        TensorDesc bd[2] = {tensor1d(DT_F32, 32), tensor0d()};
        std::vector<F32> filter(32 * 16, 0.0f), bias(32, 0.0f), state(16, 0.0f), tmp(64), out(8, 9.0f);
        const void *filters[2] = {filter.data(), nullptr};
        const void *biases[2] = {bias.data(), nullptr};
        EXPECT_EQ(SUCCESS,
            rnncell_arm(
                xd, x.data(), fd, filters, bd, biases, state.data(), 256, tmp.data(), rnn, 8, 8, xd, out.data(), arch));
        EXPECT_EQ(0.0f, out[0]);
    }
}

}  // namespace
