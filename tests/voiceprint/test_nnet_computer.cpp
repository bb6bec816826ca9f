// The network runner against the test double of the engine's C interface.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <numeric>

#include "cpu_nnet_computer.h"
#include "fake_engine.h"
#include "voiceprint_test_util.h"

using Tavrin::Qiv::CpuNnetComputer;
using Tavrin::Qiv::NnetComputerParam;
using Tavrin::Qiv::NnetIoSpec;

namespace {

// Drives CpuNnetComputer through Init and Compute while a fake engine records the calls it gets.
// The fixture clears the fake, writes a small model file into a work directory and points the fake
// at it. A typical test edits fake_engine::config(), calls Run, then reads fake_engine::record(),
// out and outSize. The configuration has to be complete before Run, because Compute reads the
// network's layout from the fake. The tests cover call order, output padding, input slicing, half
// precision, failures and size limits.
class NnetComputerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: tests change config() and do not put it back, and record() would
        // otherwise still hold the calls of an earlier test.
        fake_engine::Reset();
        modelPath = workDir.path() + "/model.zarn";
        // The first eight bytes, QIVFAKE1, are what the call-order test expects to find in
        // record().imageHead, so the two must change together.
        vptest::WriteFile(modelPath, "QIVFAKE1 network image used by the runner tests\n");
        fake_engine::config().modelFile = modelPath;
    }

    // Runs one Compute on size values 0, 1, 2, ... with the runner initialised for path.
    int Run(const std::string &path, int size, std::string *output = nullptr)
    {
        // The values stay in the fixture so that tests can compare them with the bytes the engine
        // received.
        input.resize(size);
        std::iota(input.begin(), input.end(), 0.0f);
        // A size of 0 still allocates one float, so the pointer is not null. The array deleter is
        // needed because shared_ptr<float> would otherwise release a new[] block with plain
        // delete.
        std::shared_ptr<float> in(new float[size > 0 ? size : 1], std::default_delete<float[]>());
        std::memcpy(in.get(), input.data(), input.size() * sizeof(float));
        // The runner is local and is destroyed on return, so checks on live handles and mappings
        // made after Run also cover its destructor. The result in out outlives it.
        CpuNnetComputer runner;
        NnetComputerParam param;
        param.modelPath = path;
        // Init is expected to succeed even when path does not exist; the file problem surfaces in
        // Compute. EXPECT is used because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(runner.Init(param), 0);
        int ret = 0;
        std::string text = vptest::CaptureStdout([&]() { ret = runner.Compute(in, size, &out, &outSize); });
        if (output != nullptr) {
            *output = text;
        }
        return ret;
    }

    vptest::ScopedWorkDir workDir;
    std::string modelPath;
    std::vector<float> input;
    std::shared_ptr<float> out;
    int outSize = 0;
};

// A dimension of 0 means absent and counts as one, so (1, 400, 40, 0) has 16000 elements.
fake_engine::TensorInfo Tensor(const std::string &name, int n, int c, int h, int w, DATA_TYPE dt = TYPE_F32)
{
    fake_engine::TensorInfo t;
    t.name = name;
    t.n = n;
    t.c = c;
    t.h = h;
    t.w = w;
    t.dt = dt;
    return t;
}

TEST_F(NnetComputerTest, CallsTheEngineInOrderAndUnmapsBeforeRunning)
{
    ASSERT_EQ(Run(modelPath, 16000), 0);
    // The whole list is compared, so an added, missing or reordered engine call fails the test.
    // The output layout is read from the result handle before RunModel, which lets a bad output be
    // refused without a run. The result handle is freed before its model is destroyed.
    const std::vector<std::string> expected = {"CreateModelWithFileStreamSize", "GetNumInputsFromModel",
        "GetInputDataInfoFromModel", "PrepareModel", "AllocAllResultHandle", "GetNumOutputsFromResultHandle",
        "GetOutputDataInfoFromResultHandle", "RunModel", "GetOutputDataFromResultHandle", "FreeResultHandle",
        "DestroyModel"};
    EXPECT_EQ(fake_engine::record().calls, expected);
    EXPECT_EQ(fake_engine::record().imageHead, "QIVFAKE1");
    EXPECT_EQ(fake_engine::record().imageLength, vptest::ReadFile(modelPath).size());
    // PrepareModel still needs the file image, so the mapping has to last until then; it must be
    // gone by the time RunModel starts.
    EXPECT_TRUE(fake_engine::record().imageReadableAtPrepare);
    EXPECT_TRUE(fake_engine::record().mappedAtPrepare);
    EXPECT_FALSE(fake_engine::record().mappedAtRun);
    EXPECT_FALSE(fake_engine::IsMapped(modelPath));
    EXPECT_EQ(fake_engine::record().liveModels, 0);
    EXPECT_EQ(fake_engine::record().liveResults, 0);
}

TEST_F(NnetComputerTest, CopiesTheFirst192ValuesAndZeroesTheOther88)
{
    // The network offers 300 values but the caller gets 280: values 0 to 191 are copied and 192 to
    // 279 are zero.
    fake_engine::config().outputs[0] = Tensor("embedding", 1, 300, 0, 0);
    fake_engine::config().firstOutput.assign(300, 0.0f);
    for (int i = 0; i < 300; i++) {
        // The values are distinct and non-zero, so a shifted copy shows up, and so does one that
        // runs too far: index 192 would then hold 193.5 instead of 0.
        fake_engine::config().firstOutput[i] = 1.5f + i;
    }
    ASSERT_EQ(Run(modelPath, 16000), 0);
    ASSERT_EQ(outSize, 280);
    ASSERT_TRUE(out);
    for (int i = 0; i < 192; i++) {
        EXPECT_EQ(out.get()[i], 1.5f + i) << i;
    }
    for (int i = 192; i < 280; i++) {
        EXPECT_EQ(out.get()[i], 0.0f) << i;
    }
}

TEST_F(NnetComputerTest, InputOf400By40GetsA16000ValueBufferWithTheFeatures)
{
    // 1 * 400 * 40, with the missing width counted as one, is 16000, exactly the number of values
    // that Run passes.
    fake_engine::config().inputs[0] = Tensor("feat", 1, 400, 40, 0);
    ASSERT_EQ(Run(modelPath, 16000), 0);
    ASSERT_EQ(fake_engine::record().runInputs.size(), 1u);
    EXPECT_EQ(fake_engine::record().runInputs[0], vptest::Bytes(input));
    EXPECT_EQ(fake_engine::record().runInputNames, std::vector<std::string>{"feat"});
}

// A network that asks for half precision gets the features rounded to half precision (to nearest, ties to even),
// and its half-precision embedding comes back widened.
TEST_F(NnetComputerTest, HalfPrecisionNetworkGetsRoundedFeaturesAndGivesBackFloats)
{
    // The inputs take 4 and 2 values, which uses up all six. Offsets count values and not bytes:
    // the first input receives only 8 bytes, yet the second starts at value 4.
    fake_engine::config().inputs = {Tensor("feat", 1, 4, 0, 0, TYPE_F16), Tensor("frames", 1, 2, 0, 0, TYPE_I32)};
    fake_engine::config().outputs[0] = Tensor("embedding", 1, 200, 0, 0, TYPE_F16);
    fake_engine::config().firstOutput.assign(200, 0.0f);
    for (int i = 0; i < 200; i++) {
        // Runs from -40.0 to 59.5 in steps of 0.5, so widening loses nothing and the results can
        // be compared exactly.
        fake_engine::config().firstOutput[i] = 0.5f * i - 40.0f;  // every one a half-precision value
    }
    // 1 + 2^-11 is a tie (to the even 1.0), 1 + 3 * 2^-11 rounds up, 65520 overflows to infinity, 2^-25 (half the
    // smallest subnormal) is a tie to zero; the integer input takes the last two values unchanged.
    const std::vector<float> values = {1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, 65520.0f, 0x1p-25f, 7.0f, 8.0f};
    // Run is not used here because it would fill the buffer with 0, 1, 2, ..., none of which needs
    // rounding.
    std::shared_ptr<float> in(new float[values.size()], std::default_delete<float[]>());
    std::memcpy(in.get(), values.data(), values.size() * sizeof(float));
    CpuNnetComputer runner;
    NnetComputerParam param;
    param.modelPath = modelPath;
    ASSERT_EQ(runner.Init(param), 0);
    int ret = -1;
    vptest::CaptureStdout([&]() { ret = runner.Compute(in, static_cast<int>(values.size()), &out, &outSize); });
    ASSERT_EQ(ret, 0);
    const auto &runInputs = fake_engine::record().runInputs;
    ASSERT_EQ(runInputs.size(), 2u);
    // 1 + 3 * 2^-11 lies midway between 0x3C01 and 0x3C02 and goes to the even 0x3C02. 65520 lies
    // midway between 65504, the largest finite half, and 65536, and becomes infinity, 0x7C00.
    const std::vector<uint16_t> halves = {0x3C00, 0x3C02, 0x7C00, 0x0000};
    std::vector<uint8_t> expected(halves.size() * 2);
    std::memcpy(expected.data(), halves.data(), expected.size());
    EXPECT_EQ(runInputs[0], expected);
    // The integer input holds the bit patterns of the floats 7.0 and 8.0; nothing is converted to
    // the integers 7 and 8.
    EXPECT_EQ(runInputs[1], vptest::Bytes(std::vector<float>{7.0f, 8.0f}));
    ASSERT_EQ(outSize, 280);
    for (int i = 0; i < 192; i++) {
        EXPECT_EQ(out.get()[i], 0.5f * i - 40.0f) << i;
    }
    for (int i = 192; i < 280; i++) {
        EXPECT_EQ(out.get()[i], 0.0f) << i;
    }
}

TEST_F(NnetComputerTest, InputsTakeConsecutiveRangesOfTheValues)
{
    // The sizes are 100, 5 * 10 = 50 and 1, so the inputs start at values 0, 100 and 150. Only 151
    // of the 200 values are used; the remaining 49 are no error.
    fake_engine::config().inputs = {
        Tensor("a", 1, 100, 0, 0), Tensor("b", 5, 10, 0, 0, TYPE_I32), Tensor("c", 1, 0, 0, 0, TYPE_U32)};
    ASSERT_EQ(Run(modelPath, 200), 0);
    const auto &runInputs = fake_engine::record().runInputs;
    ASSERT_EQ(runInputs.size(), 3u);
    EXPECT_EQ(runInputs[0], vptest::Bytes(std::vector<float>(input.begin(), input.begin() + 100)));
    EXPECT_EQ(runInputs[1], vptest::Bytes(std::vector<float>(input.begin() + 100, input.begin() + 150)));
    EXPECT_EQ(runInputs[2], vptest::Bytes(std::vector<float>(input.begin() + 150, input.begin() + 151)));
}

TEST_F(NnetComputerTest, MissingModelFileGivesMinusOneWithoutTouchingTheEngine)
{
    std::string text;
    EXPECT_EQ(Run(workDir.path() + "/absent.zarn", 16000, &text), -1);
    // Error 2 is ENOENT. The three messages show the failure passing from path resolution through
    // the model loading step up to Compute.
    EXPECT_NE(text.find("real path error: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set CreateModelFs Report Path error\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[ERROR] CreateModelFs failed. \n"), std::string::npos) << text;
    EXPECT_TRUE(fake_engine::record().calls.empty());
}

TEST_F(NnetComputerTest, UnmappableModelFilesGiveMinusOne)
{
    vptest::WriteFile(workDir.path() + "/empty.zarn", "");
    // Both paths exist, so resolving them works and the mapping is what fails: mmap refuses a
    // length of zero, and it cannot map a directory.
    for (const std::string &path : {workDir.path() + "/empty.zarn", workDir.path()}) {
        std::string text;
        EXPECT_EQ(Run(path, 16000, &text), -1) << path;
        EXPECT_NE(text.find("[ERROR] Failed to mmap file .\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[ERROR] CreateModelFs failed. \n"), std::string::npos) << text;
    }
    EXPECT_TRUE(fake_engine::record().calls.empty());
}

TEST_F(NnetComputerTest, RealPathMarksDirectories)
{
    // A directory comes back with a trailing slash and a regular file without one. A path that
    // cannot be resolved gives an empty string and prints the error number.
    EXPECT_EQ(CpuNnetComputer::RealPath(workDir.path() + "/."), workDir.path() + "/");
    EXPECT_EQ(CpuNnetComputer::RealPath(workDir.path() + "/./model.zarn"), workDir.path() + "/model.zarn");
    EXPECT_EQ(vptest::CaptureStdout([&]() { EXPECT_EQ(CpuNnetComputer::RealPath("/nonexistent/x"), ""); }),
        "real path error: 2\n");
}

TEST_F(NnetComputerTest, NoModelHandleGivesMinusOne)
{
    fake_engine::config().createReturnsNull = true;
    std::string text;
    EXPECT_EQ(Run(modelPath, 16000, &text), -1);
    EXPECT_NE(text.find("[ERROR] CreateModelWithFileStream failed. \n"), std::string::npos) << text;
    // There is no handle to release, so DestroyModel must not follow. The file was already mapped
    // at this point and still has to be unmapped.
    EXPECT_EQ(fake_engine::record().calls, std::vector<std::string>{"CreateModelWithFileStreamSize"});
    EXPECT_FALSE(fake_engine::IsMapped(modelPath));
}

TEST_F(NnetComputerTest, InitOnceComputeNeedsInitAndInput)
{
    CpuNnetComputer runner;
    NnetComputerParam param;
    param.modelPath = modelPath;
    std::shared_ptr<float> in(new float[16000](), std::default_delete<float[]>());
    std::shared_ptr<float> result;
    int size = 0;
    // Compute before Init fails but does not use up the one Init that is allowed, as the next line
    // shows.
    EXPECT_EQ(runner.Compute(in, 16000, &result, &size), -1);
    EXPECT_EQ(runner.Init(param), 0);
    EXPECT_EQ(runner.Init(param), -1);
    // -8 stands for bad arguments, an empty size or a null buffer, while -1 above means wrong use
    // of Init. Neither gets as far as the engine.
    EXPECT_EQ(runner.Compute(in, 0, &result, &size), -8);
    EXPECT_EQ(runner.Compute(std::shared_ptr<float>(), 16000, &result, &size), -8);
    EXPECT_TRUE(fake_engine::record().calls.empty());
}

// Networks the runner is not built for: it refuses them before its tables or buffers would be overrun.
struct LimitCase {
    const char *name;
    // Applied to the fake's configuration after SetUp has reset it, so a case states only what
    // differs from the default network.
    std::function<void(fake_engine::Config &)> setup;
    // Number of values handed to Compute, which may be more than the network's inputs need.
    int size;
    int expected;
    const char *message;  // printed on refusal
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds only the parameter interface, since NnetComputerTest already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class NnetComputerLimitTest : public NnetComputerTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(NnetComputerLimitTest, RefusesOrAccepts)
{
    const LimitCase &tc = GetParam();
    tc.setup(fake_engine::config());
    std::string text;
    EXPECT_EQ(Run(modelPath, tc.size, &text), tc.expected);
    if (tc.expected != 0) {
        EXPECT_NE(text.find(tc.message), std::string::npos) << text;
        // A refusal may come after some engine calls, such as those that read the layout, but it
        // has to come before the network runs.
        for (const std::string &call : fake_engine::record().calls) {
            EXPECT_NE(call, "RunModel");
        }
    } else {
        EXPECT_EQ(fake_engine::record().runs, 1);
    }
    // Checked for accepted and refused networks alike, so an early return that leaks a model, a
    // result handle or the mapping is caught.
    EXPECT_EQ(fake_engine::record().liveModels, 0);
    EXPECT_EQ(fake_engine::record().liveResults, 0);
    EXPECT_FALSE(fake_engine::IsMapped(modelPath));
}

std::vector<fake_engine::TensorInfo> ManyTensors(int count, int elements)
{
    std::vector<fake_engine::TensorInfo> tensors;
    for (int i = 0; i < count; i++) {
        tensors.push_back(Tensor("t" + std::to_string(i), 1, elements, 0, 0));
    }
    return tensors;
}

// Each refused case sits just past a limit where it can. Seventeen inputs of 10 need 170 of 16000
// values, so only their count is wrong. With 15999 values, input 0 takes 8000 and leaves 7999, so
// the message names input 1. 65536^4 is 2^64, which would wrap to 0 in 64 bits and look like an
// input that fits. Half-precision sizes count values, not bytes: 40 * 400 needs 16000.
const LimitCase kLimitCases[] = {
    {"SixteenInputs", [](fake_engine::Config &c) { c.inputs = ManyTensors(16, 10); }, 160, 0, ""},
    {"SeventeenInputs", [](fake_engine::Config &c) { c.inputs = ManyTensors(17, 10); }, 16000, -1,
        "Nnet model inputs number is invalid: 17, max: 16"},
    {"SixteenOutputs", [](fake_engine::Config &c) { c.outputs = ManyTensors(16, 192); }, 16000, 0, ""},
    {"SeventeenOutputs", [](fake_engine::Config &c) { c.outputs = ManyTensors(17, 192); }, 16000, -1,
        "Nnet model outputs number is invalid: 17, max: 16"},
    {"InputsFillTheValues", [](fake_engine::Config &c) { c.inputs = ManyTensors(2, 8000); }, 16000, 0, ""},
    {"InputsNeedMoreThanGiven", [](fake_engine::Config &c) { c.inputs = ManyTensors(2, 8000); }, 15999, -1,
        "Nnet input size is invalid, input: 1"},
    {"HugeInput", [](fake_engine::Config &c) { c.inputs = {Tensor("feat", 65536, 65536, 65536, 65536)}; }, 16000, -1,
        "Nnet input size is invalid, input: 0"},
    {"HalfPrecisionInput", [](fake_engine::Config &c) { c.inputs = {Tensor("feat", 1, 40, 400, 0, TYPE_F16)}; }, 16000,
        0, ""},
    {"HalfPrecisionInputNeedsMoreThanGiven",
        [](fake_engine::Config &c) { c.inputs = {Tensor("feat", 1, 40, 400, 0, TYPE_F16)}; }, 15999, -1,
        "Nnet input size is invalid, input: 0"},
    {"FirstOutputOf192", [](fake_engine::Config &c) { c.outputs = {Tensor("e", 1, 192, 0, 0)}; }, 16000, 0, ""},
    {"FirstOutputOf191", [](fake_engine::Config &c) { c.outputs = {Tensor("e", 1, 191, 0, 0)}; }, 16000, -1,
        "Nnet output is invalid, type: 0, size: 191"},
    {"HalfPrecisionOutput", [](fake_engine::Config &c) { c.outputs = {Tensor("e", 1, 192, 0, 0, TYPE_F16)}; }, 16000, 0,
        ""},
    {"HalfPrecisionOutputOf191", [](fake_engine::Config &c) { c.outputs = {Tensor("e", 1, 191, 0, 0, TYPE_F16)}; },
        16000, -1, "Nnet output is invalid, type: 1, size: 191"},
    {"IntegerOutput", [](fake_engine::Config &c) { c.outputs = {Tensor("e", 1, 192, 0, 0, TYPE_I32)}; }, 16000, -1,
        "Nnet output is invalid, type: 2, size: 192"},
    {"NoOutput", [](fake_engine::Config &c) { c.outputs.clear(); }, 16000, -1,
        "Nnet output is invalid, model has no output"},
};

INSTANTIATE_TEST_SUITE_P(Limits, NnetComputerLimitTest, testing::ValuesIn(kLimitCases),
    [](const testing::TestParamInfo<LimitCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(NnetIoSpecTest, ElementCountTreatsMissingDimensionsAsOneAndSaturates)
{
    NnetIoSpec table;
    table.n[0] = 1;
    table.c[0] = 400;
    table.h[0] = 40;
    table.w[0] = 0;
    EXPECT_EQ(table.ElementCount(0), 16000u);
    // Only n is set for this entry. The expected 1 therefore also relies on a new table having no
    // positive dimensions in c, h and w.
    table.n[1] = -3;
    EXPECT_EQ(table.ElementCount(1), 1u);
    // Two such factors give about 2^62 and still fit in 64 bits; the third overflows, so the
    // product has to stop at the maximum instead of wrapping to a small number.
    table.n[2] = table.c[2] = table.h[2] = table.w[2] = 0x7fffffff;
    EXPECT_EQ(table.ElementCount(2), UINT64_MAX);
}

}  // namespace
