// The model writer's convolution networks through the engine's C interface on the ARM classes, each class chosen by
// the engine's own detection from a phone's processor files, against the same network on the portable schedule (a
// processor file without "CPU part" lines). The algorithms the convolution layers chose are read back from the
// algorithm-map file the engine writes, so that the blocked-input layers are known to have run on Winograd and on
// the blocked GEMM; a depthwise-pointwise layer of 12 input channels (not whole blocks of 8) on the plain image
// computes as the portable one does. A deconvolution to a channel count that is not a multiple of 8 is refused on
// every class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "algorithm_map.h"
#include "arm_model_run.h"
#include "arm_phone.h"
#include "c_api.h"
#include "convolution_types.h"
#include "engine_network.h"
#include "fatal_check.h"
#include "model_writer.h"
#include "temp_dir.h"

namespace {

using armphone::Phone;
namespace mw = qiv_model_writer;

// The layers whose algorithm a run reports, in this order.
const char *const kLayers[] = {"conv1", "conv2", "conv3", "conv4", "dw5"};
constexpr size_t kLayerCount = sizeof(kLayers) / sizeof(kLayers[0]);

struct LayerRun {
    Arch schedule = ARCH_UNKNOWN;
    I32 dt = -1, df = -1;
    I32 algorithms[kLayerCount] = {-1, -1, -1, -1, -1};  // -1: the layer is not in the map
    std::vector<float> values;
};

// Creates and prepares the model from a file with an algorithm-map directory and destroys it, which writes the map;
// then reads the layers' entries back from the file.
void read_algorithms(const mw::Bytes &image, const std::string &modelName, Arch schedule, I32 *algorithms)
{
    TempDir dir("qiv_arm_conv");
    const std::string path = dir.path() + "/model.zarn";
    if (!mw::write_file(path, image)) {
        return;
    }
    ModelHandle model = CreateModel(path.c_str(), AFFINITY_HIGH_PERFORMANCE, dir.path().c_str());
    int n = 0, c = 0, h = 0, w = 0;
    char name[128];
    char *names[1] = {name};
    DATA_TYPE dt;
    DATA_FORMAT df;
    GetInputDataInfoFromModel(model, 1, names, &n, &c, &h, &w, &dt, &df);
    PrepareModel(model, 1, names, &n, &c, &h, &w, &dt, &df);
    DestroyModel(model);
    AlgorithmMap map(schedule, modelName, std::string(), DT_F32);
    map.load_from_dir(dir.path());
    for (size_t i = 0; i < kLayerCount; i++) {
        int value = -1;
        if (map.get_algorithm_values(kLayers[i], &value, 1)) {
            algorithms[i] = value;
        }
    }
}

// Runs the network in a child process whose processor detection reads `phone`: the class, the algorithms of the
// layers of kLayers (when `algorithms` is set) and the output as floats.
LayerRun run_on(const Phone &phone, const mw::ModelDescription &m, const std::vector<float> &input, bool algorithms)
{
    const mw::Bytes image = mw::model_bytes(m);
    armphone::ChildResult child = armphone::run_in_child([&]() {
        std::vector<uint8_t> bytes;
        const I32 schedule = armphone::use_phone_schedule(phone);
        if (schedule == ARCH_UNKNOWN) {
            return bytes;
        }
        I32 found[kLayerCount] = {-1, -1, -1, -1, -1};
        if (algorithms) {
            read_algorithms(image, m.name, static_cast<Arch>(schedule), found);
        }
        std::vector<enginetest::TensorData> out = enginetest::run_network(image, {enginetest::raw_bytes(input)});
        I32 dt = out.empty() ? -1 : out[0].dt, df = out.empty() ? -1 : out[0].df;
        std::vector<float> values = out.empty() ? std::vector<float>() : out[0].floats();
        armphone::append(&bytes, &schedule, 1);
        armphone::append(&bytes, &dt, 1);
        armphone::append(&bytes, &df, 1);
        armphone::append(&bytes, found, kLayerCount);
        armphone::append(&bytes, values.data(), values.size());
        return bytes;
    });
    LayerRun r;
    EXPECT_EQ(0, child.exitCode) << "the run on " << phone.name << " did not end normally";
    size_t offset = 0;
    I32 schedule = -1;
    if (armphone::take(child.bytes, &offset, &schedule, 1) && armphone::take(child.bytes, &offset, &r.dt, 1) &&
        armphone::take(child.bytes, &offset, &r.df, 1) &&
        armphone::take(child.bytes, &offset, r.algorithms, kLayerCount)) {
        r.schedule = static_cast<Arch>(schedule);
        r.values = armphone::take_rest<float>(child.bytes, offset);
    }
    return r;
}

struct NetworkCase {
    const char *name;
    const char *network;  // the model writer's name
    Phone phone;
    Arch arch;  // the class the phone's files give
};

void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmConvNetworks : public ::testing::TestWithParam<NetworkCase> {};

// fp32 sums in other orders (GEMM, the Winograd transforms) than the portable kernels: the outputs stay within 1e-5
// of the largest portable value.
constexpr double kRelative = 1e-5;

TEST_P(ArmConvNetworks, MatchesThePortableSchedule)
{
    const NetworkCase &c = GetParam();
    mw::ModelDescription m;
    ASSERT_TRUE(mw::build_network(c.network, 11, &m));
    const bool blocked = std::string(c.network).rfind("conv-blocked", 0) == 0;
    std::vector<float> input = armphone::random_first_input(m, 41);

    LayerRun portable = run_on(armphone::kPortableHost, m, input, false);
    LayerRun arm = run_on(c.phone, m, input, blocked);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    EXPECT_EQ(TYPE_F32, arm.dt);
    EXPECT_EQ(portable.df, arm.df);
    ASSERT_FALSE(portable.values.empty());
    ASSERT_EQ(portable.values.size(), arm.values.size());
    const double largest = armphone::max_abs(portable.values);
    EXPECT_GT(largest, 0.1) << "the signal must not vanish through the layers";
    size_t nonZero = 0;
    double worst = 0;
    for (size_t i = 0; i < arm.values.size(); i++) {
        nonZero += portable.values[i] != 0.0f;
        worst = std::max(worst, std::fabs(static_cast<double>(arm.values[i]) - portable.values[i]));
    }
    EXPECT_GT(nonZero, portable.values.size() / 4) << "the activations leave too few values to compare";
    RecordProperty("relative_difference", std::to_string(worst / largest));
    printf("%s: largest difference %.3g of the largest value\n", c.name, worst / largest);
    EXPECT_LE(worst, kRelative * largest);

    if (blocked) {
        // The 3-channel NCHW input goes to the GEMM on NCHW input; from there the input is blocked: Winograd for the
        // 3x3 stride-1 padding-1 layer, the blocked GEMM for the dilated and the strided (grouped) layers.
        const I32 expected[kLayerCount] = {
            CONV_ALG_GEMM_ICNCHW, CONV_ALG_WINOGRAD, CONV_ALG_GEMM, CONV_ALG_GEMM, DW_ALG_DIRECT};
        for (size_t i = 0; i < kLayerCount; i++) {
            EXPECT_EQ(expected[i], arm.algorithms[i]) << kLayers[i];
        }
    }
}

const Phone kV8 = armphone::kArmV8Phone;
const Phone kA55 = armphone::kArmA55Phone;
const Phone kA76 = armphone::kArmA76Phone;

#define QIV_CONV_NETWORK_CASES(suffix, phone, arch)                                                                    \
    NetworkCase{"conv_small_" suffix, "conv-small", phone, arch},                                                      \
        NetworkCase{"dwpw_small_" suffix, "dwpw-small", phone, arch},                                                  \
        NetworkCase{"deconv_small_" suffix, "deconv-small", phone, arch},                                              \
        NetworkCase{"conv_blocked_" suffix, "conv-blocked", phone, arch},                                              \
        NetworkCase{"dwpw_twelve_" suffix, "dwpw-twelve", phone, arch}, NetworkCase                                    \
    {                                                                                                                  \
        "conv_blocked_batch2_" suffix, "conv-blocked-batch2", phone, arch                                              \
    }

INSTANTIATE_TEST_SUITE_P(Networks, ArmConvNetworks,
    ::testing::Values(QIV_CONV_NETWORK_CASES("v8", kV8, ARM_V8), QIV_CONV_NETWORK_CASES("a55", kA55, ARM_A55),
        QIV_CONV_NETWORK_CASES("a76", kA76, ARM_A76)),
    [](const ::testing::TestParamInfo<NetworkCase> &paramInfo) { return std::string(paramInfo.param.name); });

// A deconvolution of 8 input to 4 output channels: the CPU kernels write whole blocks of 8 output channels, so the
// network is refused when it is prepared, on the portable schedule and on every ARM class alike.
class ArmDeconvolutionRefusal : public ::testing::TestWithParam<Phone> {};

TEST_P(ArmDeconvolutionRefusal, EightToFourChannels)
{
    mw::ModelDescription m;
    ASSERT_TRUE(mw::build_network("deconv-small", 3, &m));
    m.operators.resize(1);
    m.operators[0].outputs = {"output"};
    ConvolutionParamSpec p;
    std::memcpy(&p, m.operators[0].param.data(), sizeof(p));
    p.output_channels = 4;
    m.operators[0].param = mw::param_bytes(p);
    m.weights.resize(1);
    m.weights[0].weight = mw::f32_bytes(std::vector<float>(8 * 4 * 16, 0.25f));
    m.weights[0].vec = mw::f32_bytes(std::vector<float>(4, 0.0f));
    const mw::Bytes image = mw::model_bytes(m);
    const std::vector<float> input(8 * 4 * 4, 1.0f);
    const Phone phone = GetParam();
    EXPECT_FATAL(
        {
            if (armphone::use_phone(phone)) {
                enginetest::run_network(image, {enginetest::raw_bytes(input)});
            }
        },
        "Not Supported\\) = NOT_SUPPORTED");
}

INSTANTIATE_TEST_SUITE_P(Classes, ArmDeconvolutionRefusal, ::testing::Values(armphone::kPortableHost, kV8, kA55, kA76),
    [](const ::testing::TestParamInfo<Phone> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
