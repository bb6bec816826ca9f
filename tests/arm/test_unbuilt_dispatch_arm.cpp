// The ARM dispatchers whose kernels this library does not carry yet: other types return NOT_SUPPORTED without a
// log line (so do fp16 tensors on a class without fp16 arithmetic); fp32 and fp16 end the process naming the kernel.
#include <gtest/gtest.h>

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
        {"softmax_arm", "softmax_fp32", "softmax_fp16",
            [=](DataType dt, Arch arch) { return softmax_arm(desc(dt), p, {-1}, desc(dt), p, arch); }},
        {"logsoftmax_arm", "logsoftmax_fp32", "logsoftmax_fp16",
            [=](DataType dt, Arch arch) { return logsoftmax_arm(desc(dt), p, {1}, desc(dt), p, arch); }},
        {"rnncell_arm", "rnncell_fp32", "rnncell_fp16",
            [=](DataType dt, Arch arch) {
                RNNParamSpec rnn = {};
                rnn.mode = 1;
                TensorDesc x = desc_outermost_first(dt, DF_NORMAL, {1, 8});
                return rnncell_arm(x, p, nullptr, nullptr, nullptr, nullptr, p, 0, p, rnn, 8, 8, x, p, arch);
            }},
    };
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
