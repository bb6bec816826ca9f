// The exported functions and the engine handle, driven the way the host application drives them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <regex>

#include "base/kaldi-common.h"
#include "fake_engine.h"
#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "voiceprint_test_util.h"

using Tavrin::Qiv::TemplateRecord;

namespace {

// Runs each test against two handles in a scratch directory. SetUp initialises one with no
// templates, state 0 and an empty model, and leaves the other as QivAutoLearnGetInstance made it.
// A test that releases a handle must set the member to nullptr, because TearDown deletes whatever
// the two members still hold.
class AutoLearnTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset goes first: EnsureModelFile stores the model path in the fake's configuration,
        // where a later reset could discard it.
        fake_engine::Reset();
        vptest::EnsureModelFile();
        // An ASSERT inside the lambda returns from the lambda only. gtest skips the test body
        // after a fatal failure in SetUp, but within a test body the lines after a capture run
        // even when an ASSERT inside it failed.
        vptest::CaptureStdout([&]() {
            ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0);
            ASSERT_EQ(QivAutoLearnGetInstance(&fresh), 0);
            ASSERT_EQ(QivAutoLearnInit(engine, {}, 0, {}), 0);
        });
    }

    void TearDown() override
    {
        // Engines that a test has not released are destroyed directly.
        vptest::CaptureStdout([&]() {
            delete engine;
            delete fresh;
        });
    }

    // Processes the pending utterance and returns the floats the network was given. The record is
    // cleared first, so exactly one run must follow; otherwise the test fails and an empty vector
    // comes back. The return code of the process is dropped.
    std::vector<float> ProcessedInput()
    {
        fake_engine::record().runInputs.clear();
        vptest::CaptureStdout([&]() { QivAutolearnProcess(engine); });
        if (fake_engine::record().runInputs.size() != 1) {
            ADD_FAILURE() << "the network did not run";
            return {};
        }
        const std::vector<uint8_t> &bytes = fake_engine::record().runInputs[0];
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }

    int Write(const std::vector<int16_t> &pcm)
    {
        int ret = 0;
        vptest::CaptureStdout(
            [&]() { ret = QivAutolearnWritePcm(engine, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f); });
        return ret;
    }

    // A member, so it is constructed before SetUp and destroyed after TearDown: the engines are
    // made, used and deleted while the scratch directory is current.
    vptest::ScopedWorkDir workDir;
    QivAutoLearnHandle engine = nullptr;  // initialised
    QivAutoLearnHandle fresh = nullptr;   // never initialised
};

// One call of the exported interface with the code and text it must give. The handles come in as
// arguments because the table is built before any fixture exists; the test passes the fixture's
// own pair when it runs.
struct ApiCase {
    const char *name;
    std::function<int(QivAutoLearnHandle engine, QivAutoLearnHandle fresh)> call;
    int expected;
    // Looked up as a substring of the captured text. A message of several lines therefore also
    // fixes their order and that nothing is printed between them.
    const char *message;  // printed
    const char *absent;   // not printed ("" for no check)
};

void PrintTo(const ApiCase &c, std::ostream *os)
{
    *os << c.name;
}

class AutoLearnApiTest : public AutoLearnTest, public testing::WithParamInterface<ApiCase> {};

TEST_P(AutoLearnApiTest, ReturnsItsCodeAndMessage)
{
    const ApiCase &tc = GetParam();
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() { ret = tc.call(engine, fresh); });
    EXPECT_EQ(ret, tc.expected);
    EXPECT_NE(text.find(tc.message), std::string::npos) << text;
    if (*tc.absent != '\0') {
        EXPECT_EQ(text.find(tc.absent), std::string::npos) << text;
    }
}

// 64000 samples are the most a write takes. Cases that need less pass a smaller count and so use
// the start of the same audio.
const std::vector<int16_t> kPcm = vptest::SyntheticPcm(64000, 11);
std::vector<TemplateRecord> gRecords;
int gState = 0;
std::vector<float> gModel;

// The code for a null handle depends on the function: -2 from Init, -1 from SetParameter, -5 from
// WritePcm, -7 from Process, -8 from GetInfo and -9 from Release. A number has meaning only
// together with its function: -9 from Process says that the utterance was learned but the model is
// not complete.
const ApiCase kApiCases[] = {
    {"GetInstanceWithoutAddress",
        [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutoLearnGetInstance(nullptr); }, -1,
        "qivLearnHandle is nullptr\n", ""},
    {"InitNullHandle", [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutoLearnInit(nullptr, {}, 0, {}); }, -2,
        "funtion QivAutoLearnInit is called\nqivLearnHandle is nullptr\n", ""},
    {"InitSucceeds", [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutoLearnInit(e, {}, 0, {}); }, 0,
        "InitLearner b\nILearner Init b\ninit learner and model succ\nget version 24071510\n", ""},
    {"InitRefusesANegativeCount",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) {
            return QivAutoLearnInit(e, {TemplateRecord{std::vector<float>(320, 1.0f), -5}}, 0, {});
        },
        -8, "ILearner Init b\nsaved template 0 has a negative count: -5\ninit learner failed\n", "get version"},
    {"InitRefusesAModelThatIsNotFinite",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) {
            std::vector<float> model(320, 0.5f);
            model[7] = std::numeric_limits<float>::infinity();
            return QivAutoLearnInit(e, {}, 1, model);
        },
        -8, "saved model holds values that are not finite or too large\ninit learner failed\n", "get version"},
    {"SetParameterNullHandle",
        [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutolearnSetParameter(nullptr, "sec_path:/x"); }, -1,
        "qivLearnHandle is nullptr\n", "called2"},
    {"SetParameterEmpty", [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnSetParameter(e, ""); }, -8,
        "funtion QivAutolearnSetParameter is called2.\n", "setParameter:"},
    {"SetParameterWithoutPrefix",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnSetParameter(e, "path=/x"); }, -1,
        "setParameter: path=/x\n", "sec path"},
    {"SetParameterPrefixAlone",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnSetParameter(e, "sec_path:"); }, -1,
        "error set sec path: \n", "succ"},
    {"SetParameterTextBeforePrefix",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) {
            // The prefix need not open the text, and all that follows it is the path, spaces
            // included: here /data/a b, with mode=1; skipped.
            return QivAutolearnSetParameter(e, "mode=1;sec_path:/data/a b");
        },
        0, "succ sec path: /data/a b\n", ""},
    {"SetParameterBeforeInit",
        [](QivAutoLearnHandle, QivAutoLearnHandle f) { return QivAutolearnSetParameter(f, "sec_path:/x"); }, 0,
        "succ sec path: /x\n", ""},
    {"WritePcmCountZeroNullHandle",
        [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutolearnWritePcm(nullptr, kPcm.data(), 0, 11, 0.0f); },
        -4, "data len is invalid:0\n", "nullptr"},
    {"WritePcmNegativeCount",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), -3, 11, 0.0f); }, -4,
        "data len is invalid:-3\n", ""},
    {"WritePcmNullHandle",
        [](QivAutoLearnHandle, QivAutoLearnHandle) {
            // With a valid count the null handle is reached and gives -5. The count-zero case
            // above also passes a null handle but gets -4, so the count is checked before the
            // handle.
            return QivAutolearnWritePcm(nullptr, kPcm.data(), 16000, 11, 0.0f);
        },
        -5, "qivLearnHandle is nullptr\n", ""},
    {"WritePcmNullSamples",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, nullptr, 16000, 11, 0.0f); }, -8,
        "param error data null:16000, 11\n", "data type learn"},
    {"WritePcm159Samples",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), 159, 11, 0.0f); },
        -8, "param error data null:159, 11\n", ""},
    {"WritePcmType12",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), 16000, 12, 0.0f); },
        -8, "data type learn is:12\nparam no learn\n", ""},
    {"WritePcm15999Samples",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), 15999, 11, 0.0f); },
        -1, "data type learn is:11\ndata size so short AutoLearnWritePcm\n", ""},
    {"WritePcm16000Samples",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), 16000, 11, 0.0f); },
        0, "data type learn is:11\n", "error"},
    {"WritePcmType100",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnWritePcm(e, kPcm.data(), 64000, 100, 1.0f); },
        0, "data type learn is:100\n", "error"},
    {"WritePcmBeforeInit",
        [](QivAutoLearnHandle, QivAutoLearnHandle f) { return QivAutolearnWritePcm(f, kPcm.data(), 16000, 11, 0.0f); },
        -1, "memcpy array error AutoLearnWritePcm\n", ""},
    {"ProcessNullHandle", [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutolearnProcess(nullptr); }, -7,
        "funtion QivAutolearnProcess is called\nqivLearnHandle is nullptr\n", ""},
    {"ProcessBeforeInit", [](QivAutoLearnHandle, QivAutoLearnHandle f) { return QivAutolearnProcess(f); }, -1,
        "learner is null AutoLearnProcess\n", ""},
    {"ProcessWithoutUtterance", [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnProcess(e); }, -1,
        "funtion QivAutolearnProcess is called\nno pcm written since the last process AutoLearnProcess\n",
        "AutoLearnProcess enter:"},
    {"ProcessFirstUtterance",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) {
            // A failed write returns 1, which no case expects, so it cannot pass for the result of
            // the process.
            if (QivAutolearnWritePcm(e, kPcm.data(), 64000, 11, 0.0f) != 0) {
                return 1;
            }
            return QivAutolearnProcess(e);
        },
        -9, "AutoLearnProcess enter:\n", "AutoLearnProcess exit"},
    {"GetInfoNullHandle",
        [](QivAutoLearnHandle, QivAutoLearnHandle) {
            return QivAutolearnGetInfo(nullptr, &gRecords, &gState, &gModel);
        },
        -8, "funtion QivAutolearnGetInfo is called\nqivLearnHandle is nullptr\n", ""},
    {"GetInfoBeforeInit",
        [](QivAutoLearnHandle, QivAutoLearnHandle f) { return QivAutolearnGetInfo(f, &gRecords, &gState, &gModel); },
        -1, "learner is null AutoLearnProcess\n", ""},
    {"GetInfoWithoutOutputs",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnGetInfo(e, nullptr, &gState, &gModel); }, -1,
        "learn info output is nullptr\n", ""},
    {"GetInfoSucceeds",
        [](QivAutoLearnHandle e, QivAutoLearnHandle) { return QivAutolearnGetInfo(e, &gRecords, &gState, &gModel); }, 0,
        "funtion QivAutolearnGetInfo is called\n", "null"},
    {"ReleaseNullHandle", [](QivAutoLearnHandle, QivAutoLearnHandle) { return QivAutolearnRelease(nullptr); }, -9,
        "qivLearnHandle is nullptr\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Calls, AutoLearnApiTest, testing::ValuesIn(kApiCases),
    [](const testing::TestParamInfo<ApiCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Nothing of a refused saved state is learned from: the engine is left without a learner until the next
// initialisation succeeds.
TEST_F(AutoLearnTest, ARefusedSavedStateLeavesNoLearner)
{
    std::vector<float> values(320, 0.0f);
    values[0] = 3.0f;
    // The first record is acceptable and the second is not, which shows that one bad record
    // refuses the whole list and the good one is not kept.
    std::vector<TemplateRecord> saved = {TemplateRecord{values, 20}, TemplateRecord{values, -5}};
    vptest::CaptureStdout([&]() { EXPECT_EQ(QivAutoLearnInit(engine, saved, 0, {}), -8); });
    // The write succeeds without a learner. An utterance is now pending, so the refusal below
    // cannot be put down to missing pcm.
    ASSERT_EQ(Write(kPcm), 0);
    std::vector<TemplateRecord> records;
    int state = -1;
    std::vector<float> model;
    std::string text = vptest::CaptureStdout([&]() {
        EXPECT_EQ(QivAutolearnProcess(engine), -1);
        EXPECT_EQ(QivAutolearnGetInfo(engine, &records, &state, &model), -1);
    });
    EXPECT_EQ(text,
        "funtion QivAutolearnProcess is called\nlearner is null AutoLearnProcess\n"
        "funtion QivAutolearnGetInfo is called\nlearner is null AutoLearnProcess\n");
    EXPECT_EQ(fake_engine::record().runs, 0);

    // Only the count changes, from -5 to 5, and the same state is then accepted. The record comes
    // back at its old position with its count.
    saved[1].count = 5;
    vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnInit(engine, saved, 0, {}), 0);
        ASSERT_EQ(QivAutolearnGetInfo(engine, &records, &state, &model), 0);
    });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].count, 5);
}

TEST_F(AutoLearnTest, GetInstancePrintsTheHandle)
{
    QivAutoLearnHandle h = nullptr;
    std::string text = vptest::CaptureStdout([&]() { ASSERT_EQ(QivAutoLearnGetInstance(&h), 0); });
    ASSERT_NE(h, nullptr);
    char expected[64];
    // The value goes through %x as an unsigned int, so only the low 32 bits appear: 0x7f0012345678
    // is shown as 12345678. The expected text is cut down the same way.
    snprintf(expected, sizeof(expected), "succ:%x .\n", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(h)));
    EXPECT_EQ(text,
        std::string("funtion QivAutoLearnGetInstance is called .\nfuntion QivAutoLearnGetInstance is called ") +
            expected);
    delete h;
}

// Every engine is released by its own release, in any order, whatever other engines did before: none is left
// behind (the sanitizer build's leak check fails the test otherwise). Each handle is released once; a second
// release is refused without touching it.
TEST_F(AutoLearnTest, EachReleaseDestroysItsOwnEngineOnce)
{
    QivAutoLearnHandle second = nullptr;
    vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnGetInstance(&second), 0);
        ASSERT_EQ(QivAutoLearnInit(second, {}, 0, {}), 0);
    });
    // The entry line and the last line of each release (the learner prints its own lines in between).
    const std::string live = "funtion QivAutolearnRelease is called1:0.\n";
    const std::string gone = "funtion QivAutolearnRelease is called1:1.\n";
    struct Step {
        QivAutoLearnHandle handle;
        int expected;
        std::string first, last;
    };
    // The releases follow neither the order of creation nor its reverse, and the repeats use yet
    // another order. The handle without a learner gives -1 the first time and -9 the second, which
    // shows that it was released despite the -1.
    const std::vector<Step> steps = {
        {engine, 0, live, "AutoLearnRelease succ:0\n"},
        {second, 0, live, "AutoLearnRelease succ:0\n"},
        {fresh, -1, live, "learner is null AutoLearnProcess\n"},
        {second, -9, gone, "funtion QivAutolearnRelease has called.\n"},
        {engine, -9, gone, "funtion QivAutolearnRelease has called.\n"},
        {fresh, -9, gone, "funtion QivAutolearnRelease has called.\n"},
    };
    // The table holds its own copies of the handles. The members are cleared before the first
    // release so that TearDown does not delete an engine twice.
    engine = nullptr;
    fresh = nullptr;
    for (size_t i = 0; i < steps.size(); i++) {
        int ret = 1;
        std::string text = vptest::CaptureStdout([&]() { ret = QivAutolearnRelease(steps[i].handle); });
        EXPECT_EQ(ret, steps[i].expected) << "release " << i;
        EXPECT_EQ(text.rfind(steps[i].first, 0), 0u) << "release " << i << ": " << text;
        // Without this check a shorter text would make the unsigned subtraction below wrap round,
        // and substr would throw.
        ASSERT_GE(text.size(), steps[i].last.size()) << text;
        EXPECT_EQ(text.substr(text.size() - steps[i].last.size()), steps[i].last) << "release " << i << ": " << text;
    }
}

// A release that fails for want of a learner destroys the engine all the same; an engine initialised again after
// a failed initialisation is released normally.
TEST_F(AutoLearnTest, ReleaseOfAnEngineWithoutLearnerStillDestroysIt)
{
    std::vector<float> values(320, 0.0f);
    std::vector<TemplateRecord> refused = {TemplateRecord{values, -5}};
    vptest::CaptureStdout([&]() { EXPECT_NE(QivAutoLearnInit(engine, refused, 0, {}), 0); });
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() { ret = QivAutolearnRelease(engine); });
    // Cleared although the release returned -1: the engine is gone, and TearDown must not delete
    // it again.
    engine = nullptr;
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(text, "funtion QivAutolearnRelease is called1:0.\nlearner is null AutoLearnProcess\n");

    vptest::CaptureStdout([&]() {
        EXPECT_NE(QivAutoLearnInit(fresh, refused, 0, {}), 0);
        EXPECT_EQ(QivAutoLearnInit(fresh, {}, 0, {}), 0);
        ret = QivAutolearnRelease(fresh);
    });
    fresh = nullptr;
    EXPECT_EQ(ret, 0);
}

// A shorter utterance is followed by silence in the buffer, whatever was written or processed before it.
TEST_F(AutoLearnTest, AShortUtteranceIsFollowedBySilence)
{
    const std::vector<int16_t> a = vptest::SyntheticPcm(64000, 21);
    const std::vector<int16_t> b = vptest::SyntheticPcm(20000, 22);
    const std::vector<int16_t> c = vptest::SyntheticPcm(16000, 28);
    // The expected buffer has the full 64000 samples. With b, samples 0 to 19999 are the utterance
    // and 20000 to 63999 are zero; audio left over from a in that range would change the network
    // input.
    std::vector<int16_t> expectedB(64000, 0);
    std::copy(b.begin(), b.end(), expectedB.begin());
    std::vector<int16_t> expectedC(64000, 0);
    std::copy(c.begin(), c.end(), expectedC.begin());
    // Written over a longer one that was not processed.
    ASSERT_EQ(Write(a), 0);
    ASSERT_EQ(Write(b), 0);
    EXPECT_EQ(ProcessedInput(), vptest::PipelineInput(expectedB));
    // Written after a longer one was processed, and after a shorter one.
    ASSERT_EQ(Write(a), 0);
    ProcessedInput();
    ASSERT_EQ(Write(b), 0);
    EXPECT_EQ(ProcessedInput(), vptest::PipelineInput(expectedB));
    ASSERT_EQ(Write(c), 0);
    EXPECT_EQ(ProcessedInput(), vptest::PipelineInput(expectedC));
}

TEST_F(AutoLearnTest, OnlyTheFirst64000SamplesAreTaken)
{
    const std::vector<int16_t> longer = vptest::SyntheticPcm(100000, 23);
    ASSERT_EQ(Write(longer), 0);
    // The expected input is cut to 64000 before normalisation, so a peak among the 36000 dropped
    // samples must not influence the scaling.
    EXPECT_EQ(ProcessedInput(), vptest::PipelineInput(std::vector<int16_t>(longer.begin(), longer.begin() + 64000)));
}

TEST_F(AutoLearnTest, InitialisationStartsFromASilentBuffer)
{
    ASSERT_EQ(Write(vptest::SyntheticPcm(64000, 24)), 0);
    // A second Init on a live engine is allowed. It must clear the earlier audio, since the next
    // write covers only samples 0 to 15999 and the other 48000 have to be zero.
    vptest::CaptureStdout([&]() { ASSERT_EQ(QivAutoLearnInit(engine, {}, 0, {}), 0); });
    const std::vector<int16_t> oneSecond = vptest::SyntheticPcm(16000, 25);
    ASSERT_EQ(Write(oneSecond), 0);
    std::vector<int16_t> expected(64000, 0);
    std::copy(oneSecond.begin(), oneSecond.end(), expected.begin());
    EXPECT_EQ(ProcessedInput(), vptest::PipelineInput(expected));
}

TEST_F(AutoLearnTest, ProcessingDoesNotNormaliseTheBufferItself)
{
    const std::vector<int16_t> a = vptest::SyntheticPcm(64000, 26);
    ASSERT_EQ(Write(a), 0);
    std::vector<float> first = ProcessedInput();
    ASSERT_EQ(Write(a), 0);
    EXPECT_EQ(ProcessedInput(), first);
    EXPECT_EQ(first, vptest::PipelineInput(a));
}

TEST_F(AutoLearnTest, LearnsAModelOverSixteenUtterancesThenVerifies)
{
    std::vector<float> e(192, 0.0f);
    for (int i = 0; i < 192; i++) {
        // Small whole numbers, which a float holds exactly: the learned model is compared with
        // them further down without a tolerance.
        e[i] = (i % 3 == 0) ? 2.0f : -1.0f;
    }
    // The network gives this one vector for every utterance, so all of them match the same
    // template, and its count rises by one each time.
    fake_engine::config().firstOutput = e;
    std::vector<TemplateRecord> records;
    int state = 0;
    std::vector<float> model;
    for (int utterance = 1; utterance <= 16; utterance++) {
        ASSERT_EQ(Write(vptest::SyntheticPcm(64000, 100 + utterance)), 0);
        int ret = 0;
        vptest::CaptureStdout([&]() {
            // Order matters: the state is read after the process that changed it, and Init then
            // starts again from that state. Every utterance after the first is thus learned from
            // what the host gave back.
            ret = QivAutolearnProcess(engine);
            ASSERT_EQ(QivAutolearnGetInfo(engine, &records, &state, &model), 0);
            // The host stores the state and hands it back.
            ASSERT_EQ(QivAutoLearnInit(engine, records, state, model), 0);
        });
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].count, utterance);
        ASSERT_EQ(records[0].values.size(), 320u);
        // Up to the fifteenth utterance the process returns -9 with state 0 and no model. The
        // sixteenth raises the count to 16, and the process returns 0 with state 1 and a model.
        if (utterance < 16) {
            EXPECT_EQ(ret, -9) << utterance;
            EXPECT_EQ(state, 0);
            EXPECT_TRUE(model.empty());
        } else {
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(state, 1);
        }
    }
    ASSERT_EQ(model.size(), 320u);
    for (int i = 0; i < 320; i++) {
        EXPECT_EQ(model[i], i < 192 ? e[i] : 0.0f) << i;
    }
    // The relative name resolves in the scratch directory. ReadFile gives an empty string for a
    // missing file, so that would show as size 0.
    EXPECT_EQ(vptest::ReadFile("enroll.pb").size(), 1128u);

    ASSERT_EQ(Write(vptest::SyntheticPcm(64000, 200)), 0);
    int ret = -1;
    std::string text = vptest::CaptureStdout([&]() { ret = QivAutolearnProcess(engine); });
    EXPECT_EQ(ret, 0);
    EXPECT_NE(text.find("ENROLL_COMPLETE\n"), std::string::npos);
    EXPECT_NE(text.find("score is: 1.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AutoLearnProcess exit\n"), std::string::npos);
}

// Each utterance written is learned once. Processing with no utterance written since the last processing (or
// since the initialisation) is refused and learns nothing; a refused write does not count as one.
struct PendingCase {
    const char *name;
    std::function<void(QivAutoLearnHandle engine, int *ret)> before;  // ends with the call whose result is checked
    int expected;
    int runs;       // network runs in all
    int templates;  // templates learned
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

class PendingUtteranceTest : public AutoLearnTest, public testing::WithParamInterface<PendingCase> {};

TEST_P(PendingUtteranceTest, OnlyANewUtteranceIsLearned)
{
    const PendingCase &tc = GetParam();
    // Every utterance gets a template of its own.
    fake_engine::config().onRun = []() {
        // Each run sets its single 1 at a position taken from the run counter, so two neighbouring
        // runs give vectors with a dot product of 0. No utterance then matches an earlier
        // template, and the number of templates equals the number of utterances learned.
        std::vector<float> e(192, 0.0f);
        e[fake_engine::record().runs % 192] = 1.0f;
        fake_engine::config().firstOutput = e;
    };
    int ret = 1;
    std::string text = vptest::CaptureStdout([&]() { tc.before(engine, &ret); });
    EXPECT_EQ(ret, tc.expected) << text;
    EXPECT_EQ(fake_engine::record().runs, tc.runs);
    std::vector<TemplateRecord> records;
    int state = -1;
    std::vector<float> model;
    vptest::CaptureStdout([&]() { ASSERT_EQ(QivAutolearnGetInfo(engine, &records, &state, &model), 0); });
    EXPECT_EQ(static_cast<int>(records.size()), tc.templates);
    for (const TemplateRecord &record : records) {
        EXPECT_EQ(record.count, 1);
    }
    // -1 also stands for a missing learner, so the text has to show that the refusal came from the
    // missing utterance.
    if (tc.expected == -1) {
        EXPECT_NE(text.rfind("funtion QivAutolearnProcess is called\nno pcm written since the last process "
                             "AutoLearnProcess\n"),
            std::string::npos)
            << text;
    }
}

// Used by the cases in place of the fixture's Write, which would open a second capture inside the
// running one; gtest allows one at a time.
void WritePcm(QivAutoLearnHandle e, int samples)
{
    EXPECT_EQ(QivAutolearnWritePcm(e, kPcm.data(), samples, 11, 0.0f), 0);
}

const PendingCase kPendingCases[] = {
    {"NothingWrittenSinceInit", [](QivAutoLearnHandle e, int *ret) { *ret = QivAutolearnProcess(e); }, -1, 0, 0},
    {"SecondProcessOfOneUtterance",
        [](QivAutoLearnHandle e, int *ret) {
            WritePcm(e, 64000);
            EXPECT_EQ(QivAutolearnProcess(e), -9);
            *ret = QivAutolearnProcess(e);
        },
        -1, 1, 1},
    {"RefusedWriteAfterProcess",
        [](QivAutoLearnHandle e, int *ret) {
            WritePcm(e, 32000);
            EXPECT_EQ(QivAutolearnProcess(e), -9);
            // One sample short of the 16000 minimum: refused with -1, and the engine still has
            // nothing to process.
            EXPECT_EQ(QivAutolearnWritePcm(e, kPcm.data(), 15999, 11, 0.0f), -1);
            *ret = QivAutolearnProcess(e);
        },
        -1, 1, 1},
    {"WrittenBeforeInitAgain",
        [](QivAutoLearnHandle e, int *ret) {
            WritePcm(e, 64000);
            // Init drops the pending utterance, so the process is refused without a network run.
            EXPECT_EQ(QivAutoLearnInit(e, {}, 0, {}), 0);
            *ret = QivAutolearnProcess(e);
        },
        -1, 0, 0},
    {"EachOfTwoUtterances",
        [](QivAutoLearnHandle e, int *ret) {
            WritePcm(e, 64000);
            EXPECT_EQ(QivAutolearnProcess(e), -9);
            // These are the first 16000 samples of the same audio, yet they count as a new
            // utterance: what matters is the write, not the content.
            WritePcm(e, 16000);
            *ret = QivAutolearnProcess(e);
        },
        -9, 2, 2},
    {"TwoWritesAreOneUtterance",
        [](QivAutoLearnHandle e, int *ret) {
            WritePcm(e, 64000);
            // Replaces the 64000 samples written before, which are never processed, so there is
            // one run and one template.
            WritePcm(e, 20000);
            EXPECT_EQ(QivAutolearnProcess(e), -9);
            *ret = QivAutolearnProcess(e);
        },
        -1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Process, PendingUtteranceTest, testing::ValuesIn(kPendingCases),
    [](const testing::TestParamInfo<PendingCase> &paramInfo) { return std::string(paramInfo.param.name); });

// No exception leaves an exported function: one thrown below the pipeline becomes a failure code.
TEST_F(AutoLearnTest, AnExceptionBelowProcessingBecomesAFailureCode)
{
    // KALDI_ERR throws when its statement ends, so the exception starts inside the network run and
    // has to pass through the runner and the pipeline.
    fake_engine::config().onRun = []() { KALDI_ERR << "injected failure"; };
    ASSERT_EQ(Write(vptest::SyntheticPcm(64000, 27)), 0);
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() { ret = QivAutolearnProcess(engine); });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(text.find("funtion QivAutolearnProcess failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("injected failure"), std::string::npos) << text;
    // The runner still freed what it held.
    EXPECT_EQ(fake_engine::record().liveModels, 0);
    EXPECT_EQ(fake_engine::record().liveResults, 0);
    EXPECT_FALSE(fake_engine::IsMapped(QIV_TEST_MODEL_PATH));

    // With the hook gone, the same engine learns a newly written utterance and returns -9, so the
    // failure leaves it usable.
    fake_engine::config().onRun = nullptr;
    ASSERT_EQ(Write(vptest::SyntheticPcm(64000, 27)), 0);
    vptest::CaptureStdout([&]() { EXPECT_EQ(QivAutolearnProcess(engine), -9); });
}

}  // namespace
