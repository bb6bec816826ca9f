// The ARM dispatchers whose kernels this library does not carry yet: other types return NOT_SUPPORTED without a
// log line (so do fp16 tensors on a class without fp16 arithmetic); fp32 and fp16 end the process naming the kernel.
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

// One call of a dispatcher with a tensor of type dt on class arch.
typedef std::function<Status(DataType, Arch)> Dispatch;

struct UnbuiltDispatcher {
    std::string name;
    std::string fp32Kernel;
    std::string fp16Kernel;
    Dispatch call;
};

std::vector<UnbuiltDispatcher> dispatchers()
{
    static std::vector<U8> data(1024);
    void *p = data.data();
    auto desc = [](DataType dt) { return desc_outermost_first(dt, DF_NCHW, {1, 8, 2, 2}); };
    return {
        {"deconvolution_transform_filter_arm", "deconvolution_transform_filter_fp32",
            "deconvolution_transform_filter_fp16",
            [=](DataType dt, Arch arch) {
                TensorDesc ftm = tensor0d();
                return deconvolution_transform_filter_arm(desc(dt), p, 5, &ftm, p, arch);
            }},
        {"deconvolution_overlap_crop_arm", "deconvolution_overlap_crop_fp32", "deconvolution_overlap_crop_fp16",
            [=](DataType dt, Arch arch) {
                ConvolutionParamSpec conv = {};
                return deconvolution_overlap_crop_arm(p, p, desc(dt), desc(dt), conv, arch);
            }},
    };
}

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
        bool fp16 = armtest::row(arch).fp16;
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
        EXPECT_EQ(SUCCESS, rnncell_arm(xd, x.data(), fd, filters, bd, biases, state.data(), 256, tmp.data(), rnn, 8, 8,
                               xd, out.data(), arch));
        EXPECT_EQ(0.0f, out[0]);
    }
}

TEST(UnbuiltDispatchArm, OtherTypesAndFp16WithoutArithmeticAreNotSupported)
{
    bool fp16 = armtest::row(ARM_A76).fp16;
    for (const UnbuiltDispatcher &d : dispatchers()) {
        for (DataType dt : {DT_I8, DT_U8, DT_I32, DT_F16_8Q, DT_F32_8Q, DT_BIN11}) {
            EXPECT_EQ(NOT_SUPPORTED, d.call(dt, ARM_A76)) << d.name << " " << DataTypeName[dt];
        }
        EXPECT_EQ(NOT_SUPPORTED, d.call(DT_F16, ARM_V8)) << d.name;
        if (!fp16) {
            EXPECT_EQ(NOT_SUPPORTED, d.call(DT_F16, ARM_A76)) << d.name;
        }
    }
}

TEST(UnbuiltDispatchArmDeathTest, Fp32AndFp16NameTheMissingKernel)
{
    bool fp16 = armtest::row(ARM_A55).fp16;
    for (const UnbuiltDispatcher &d : dispatchers()) {
        for (Arch arch : kAllClasses) {
            EXPECT_FATAL(d.call(DT_F32, arch), d.fp32Kernel + " is not built into this library yet\\.")
                << d.name << " on " << class_name(arch);
        }
        if (fp16) {
            EXPECT_FATAL(d.call(DT_F16, ARM_A55), d.fp16Kernel + " is not built into this library yet\\.") << d.name;
        }
    }
}

}  // namespace
