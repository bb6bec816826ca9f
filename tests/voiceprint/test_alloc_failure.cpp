// Allocation failures: the creators return empty pointers and the engine reports them with its codes.
// This executable replaces the global allocation functions so that chosen allocations fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fake_engine.h"
#include "make_shared_no_throw.h"
#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "voiceprint_test_util.h"

namespace {

// While armed: fail the allocation with this ordinal (0 = the next one), or every allocation of this size.
int gFailOrdinal = -1;
// An exact byte count; zero switches this off, so requests of zero bytes can not be singled out.
size_t gFailSize = 0;
// Allocations made since the last reset.
long gAllocations = 0;

// Common path of the replaced operators. An ordinal of 2 lets two allocations pass, counting down
// to 0, then fails the third and returns to -1, so it strikes once. A size keeps failing each
// matching request until Disarm(). Refused requests are counted in gAllocations as well.
void *Allocate(size_t size)
{
    if (fake_engine::InsideEngine()) {
        // The engine's own allocations (a C interface that never throws) are not under test.
        return std::malloc(size > 0 ? size : 1);
    }
    gAllocations++;
    if (gFailOrdinal == 0 || (gFailSize != 0 && size == gFailSize)) {
        gFailOrdinal = -1;
        return nullptr;
    }
    if (gFailOrdinal > 0) {
        gFailOrdinal--;
    }
    return std::malloc(size > 0 ? size : 1);
}

// Has to run before the test allocates for itself again, or an armed failure would hit the test's
// own strings and messages.
void Disarm()
{
    gFailOrdinal = -1;
    gFailSize = 0;
}

}  // namespace

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size)
{
    // Turns the null result into the exception that the throwing form must deliver; the nothrow
    // forms below pass the null on.
    void *p = Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new[](size_t size)
{
    return operator new(size);
}

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size);
}

// Both paths of Allocate use malloc, so free fits whether the block came from inside the fake
// engine or from the library.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

// The size is not needed, since free finds the block by its address.
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    std::free(p);
}

namespace {

using Tavrin::Qiv::QivAutoLearnEngine;

// 64000 samples of 2 bytes make 128000 bytes, the size by which the tests pick out the sample
// buffer among the other allocations.
constexpr size_t PCM_BYTES = 64000 * sizeof(int16_t);

TEST(MakeSharedNoThrowTest, AllocationFailuresGiveEmptyPointers)
{
    std::shared_ptr<int> object;
    std::string text = vptest::CaptureStdout([&]() {
        // Armed and disarmed inside the captured function, so that the set-up of the capture and
        // the building of its text are not hit.
        gFailOrdinal = 0;
        object = MakeSharedNoThrow<int>(5);
        Disarm();
    });
    EXPECT_FALSE(object);
    EXPECT_EQ(text, "Make shared bad alloc\n");

    std::shared_ptr<float> array;
    text = vptest::CaptureStdout([&]() {
        // Chosen by size, 1000 * 4 = 4000 bytes, so that the array itself fails wherever it comes
        // in the order of allocations.
        gFailSize = 1000 * sizeof(float);
        array = MakeSharedArrayNoThrow<float>(1000);
        Disarm();
    });
    EXPECT_FALSE(array);
    EXPECT_EQ(text, "Make shared array bad alloc\n");
}

TEST(MakeSharedNoThrowTest, ArraySizesFrom1To524288000)
{
    // Zero, a negative count and one above the limit: these are refused with a message of their
    // own, different from the one for a failed allocation.
    for (int n : {0, -1, 524288001}) {
        std::shared_ptr<float> array;
        std::string text = vptest::CaptureStdout([&]() { array = MakeSharedArrayNoThrow<float>(n); });
        EXPECT_FALSE(array) << n;
        EXPECT_EQ(text, "Make shared array size is error\n") << n;
    }
    EXPECT_TRUE(MakeSharedArrayNoThrow<float>(1));
    // The largest size is accepted; it may still fail to allocate (as here, on purpose, to stay small).
    std::shared_ptr<uint8_t> largest;
    std::string text = vptest::CaptureStdout([&]() {
        // One byte per element, so the byte count to refuse equals the element count.
        gFailSize = 524288000;
        largest = MakeSharedArrayNoThrow<uint8_t>(524288000);
        Disarm();
    });
    EXPECT_FALSE(largest);
    EXPECT_EQ(text, "Make shared array bad alloc\n");
}

TEST(GetInstanceTest, NoMemoryGivesMinusOne)
{
    QivAutoLearnHandle engine = nullptr;
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() {
        // The size of the engine object singles out its allocation; the handle must then still be
        // null.
        gFailSize = sizeof(QivAutoLearnEngine);
        ret = QivAutoLearnGetInstance(&engine);
        Disarm();
    });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(text, "funtion QivAutoLearnGetInstance is called .\n");
}

// Gives each test a reset fake and a new engine without a learner. Output of creating and deleting
// the engine is captured and dropped.
class InitFailureTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake_engine::Reset();
        vptest::EnsureModelFile();
        vptest::CaptureStdout([&]() { ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0); });
    }
    void TearDown() override
    {
        // Comes first because a test that ended early may have left a failure armed, which would
        // strike during the clean-up.
        Disarm();
        vptest::CaptureStdout([&]() { delete engine; });
    }

    // Runs f under capture and disarms as soon as it returns, before the captured text is built.
    // Tests arm inside f rather than before Call, because wrapping the lambda and starting the
    // capture may allocate and would use up the ordinal.
    int Call(const std::function<int()> &f, std::string *text)
    {
        int ret = 0;
        *text = vptest::CaptureStdout([&]() {
            ret = f();
            Disarm();
        });
        return ret;
    }

    vptest::ScopedWorkDir workDir;
    QivAutoLearnHandle engine = nullptr;
    std::vector<int16_t> pcm = vptest::SyntheticPcm(64000, 41);
};

TEST_F(InitFailureTest, LearnerNotCreated)
{
    std::string text;
    // The first allocation of the initialisation is the learner.
    EXPECT_EQ(Call(
                  [&]() {
                      gFailOrdinal = 0;
                      return engine->InitLearner({}, 0, {});
                  },
                  &text),
        -2);
    EXPECT_EQ(text, "InitLearner b\nMake shared bad alloc\nMemory exhausted, create learner failed\n");
    // Without a learner, later processing is refused with a code and a message instead of
    // following a null pointer.
    EXPECT_EQ(Call([&]() { return QivAutolearnProcess(engine); }, &text), -1);
    EXPECT_NE(text.find("learner is null AutoLearnProcess\n"), std::string::npos);
}

TEST_F(InitFailureTest, BufferNotCreatedKeepsTheNewLearner)
{
    std::string text;
    EXPECT_EQ(Call(
                  [&]() {
                      // The allocations for learner and model have other sizes and pass, which the
                      // expected log confirms: success first, then the failed array.
                      gFailSize = PCM_BYTES;
                      return engine->InitLearner({}, 0, {});
                  },
                  &text),
        -2);
    EXPECT_NE(
        text.find("init learner and model succ\nMake shared array bad alloc\nmake array failed\n"), std::string::npos)
        << text;
    // The learner stays, the buffer does not exist.
    EXPECT_EQ(Call([&]() { return QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f); }, &text), -1);
    EXPECT_NE(text.find("memcpy array error AutoLearnWritePcm\n"), std::string::npos);
    EXPECT_EQ(Call([&]() { return QivAutolearnProcess(engine); }, &text), -1);
    EXPECT_NE(text.find("no pcm written since the last process AutoLearnProcess\n"), std::string::npos) << text;
    std::vector<Tavrin::Qiv::TemplateRecord> records;
    int state = -1;
    std::vector<float> model;
    // Reading the state works although initialisation returned -2, which shows that the new
    // learner was kept.
    EXPECT_EQ(Call([&]() { return QivAutolearnGetInfo(engine, &records, &state, &model); }, &text), 0);
    EXPECT_EQ(state, 0);
}

TEST_F(InitFailureTest, ProcessingCopyNotCreated)
{
    std::string text;
    // Initialisation and writing must succeed before arming: the buffer made by the initialisation
    // has the same size as the processing copy, and would be the one to fail.
    ASSERT_EQ(Call([&]() { return QivAutoLearnInit(engine, {}, 0, {}); }, &text), 0);
    ASSERT_EQ(Call([&]() { return QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f); }, &text), 0);
    EXPECT_EQ(Call(
                  [&]() {
                      gFailSize = PCM_BYTES;
                      return QivAutolearnProcess(engine);
                  },
                  &text),
        -1);
    EXPECT_NE(text.find("make array failed\n"), std::string::npos) << text;
    // Neither the entry message nor a model run may appear, so the call gave up before it began
    // learning.
    EXPECT_EQ(text.find("AutoLearnProcess enter:"), std::string::npos) << text;
    EXPECT_EQ(fake_engine::record().runs, 0);
    // The utterance was not taken: the next call learns it.
    EXPECT_EQ(Call([&]() { return QivAutolearnProcess(engine); }, &text), -9);
    // A count of one shows that the model ran for the retried utterance, and not during the failed
    // attempt.
    EXPECT_EQ(fake_engine::record().runs, 1);
}

// Whichever allocation of a processing call fails, the call reports a failure code: nothing is thrown out
// of it, nothing leaks, and the next call works again.
TEST_F(InitFailureTest, EveryAllocationFailureOfAProcessingCallIsReported)
{
    std::string text;
    ASSERT_EQ(Call([&]() { return QivAutoLearnInit(engine, {}, 0, {}); }, &text), 0);
    ASSERT_EQ(Call([&]() { return QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f); }, &text), 0);
    long allocations = 0;
    // A first pass without failures counts the allocations, which sets the number of rounds below.
    // Its result of -9 is the normal answer to this first utterance, not an allocation failure.
    ASSERT_EQ(Call(
                  [&]() {
                      // Reset directly before the call and read directly after it, so that the
                      // test's own allocations stay out. Those of the fake engine are not counted
                      // either.
                      gAllocations = 0;
                      int ret = QivAutolearnProcess(engine);
                      allocations = gAllocations;
                      return ret;
                  },
                  &text),
        -9);
    printf("allocations of one processing call: %ld\n", allocations);
    ASSERT_GT(allocations, 0);
    // Ordinals start at 0, so a count of 30 gives rounds 0 to 29, each failing a different
    // allocation of the same sequence.
    for (long n = 0; n < allocations; n++) {
        // Every failure round starts from the same state: one template, a fresh learner.
        ASSERT_EQ(Call([&]() { return QivAutoLearnInit(engine, {}, 0, {}); }, &text), 0);
        ASSERT_EQ(Call([&]() { return QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f); }, &text), 0);
        int ret = Call(
            [&]() {
                gFailOrdinal = static_cast<int>(n);
                return QivAutolearnProcess(engine);
            },
            &text);
        // The normal result is negative too, so a negative code alone proves nothing; the next
        // check rules out -9, which would mean the failure went unnoticed.
        EXPECT_LT(ret, 0) << "allocation " << n;
        EXPECT_NE(ret, -9) << "allocation " << n << " failed unnoticed";
        // Handles must be released on the failure paths as well; one left behind shows up as a
        // count above zero.
        EXPECT_EQ(fake_engine::record().liveModels, 0) << "allocation " << n;
        EXPECT_EQ(fake_engine::record().liveResults, 0) << "allocation " << n;
    }
    // No new initialisation here: the learner that went through the last failed round has to work
    // again. The samples are written anew, as the failed call may already have taken them.
    ASSERT_EQ(Call([&]() { return QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f); }, &text), 0);
    ASSERT_EQ(Call([&]() { return QivAutolearnProcess(engine); }, &text), -9);
}

// The same for initialising with a saved state and for reading the state back.
TEST_F(InitFailureTest, EveryAllocationFailureOfInitAndGetInfoIsReported)
{
    // Three templates of 320 values and a model of the same length give both calls vectors to
    // copy, and so allocations that can fail.
    std::vector<Tavrin::Qiv::TemplateRecord> saved(3);
    for (auto &record : saved) {
        record.values.assign(320, 0.25f);
        record.count = 4;
    }
    const std::vector<float> savedModel(320, 0.5f);
    std::vector<Tavrin::Qiv::TemplateRecord> records;
    int state = -1;
    std::vector<float> model;
    // The lambdas refer to the locals above, and each is measured and then failed in the same way
    // by the loop below.
    const std::vector<std::function<int()>> calls = {
        [&]() { return QivAutoLearnInit(engine, saved, 1, savedModel); },
        [&]() {
            // Fresh outputs each time (no capacity left from an earlier call).
            std::vector<Tavrin::Qiv::TemplateRecord>().swap(records);
            std::vector<float>().swap(model);
            return QivAutolearnGetInfo(engine, &records, &state, &model);
        },
    };
    for (const auto &call : calls) {
        std::string text;
        // Puts the saved state in place before measuring: reading back then has something to copy,
        // and initialising replaces a learner that exists, just as in each failure round.
        ASSERT_EQ(Call([&]() { return QivAutoLearnInit(engine, saved, 1, savedModel); }, &text), 0);
        long allocations = 0;
        ASSERT_EQ(Call(
                      [&]() {
                          gAllocations = 0;
                          int ret = call();
                          allocations = gAllocations;
                          return ret;
                      },
                      &text),
            0);
        ASSERT_GT(allocations, 0);
        for (long n = 0; n < allocations; n++) {
            ASSERT_EQ(Call([&]() { return QivAutoLearnInit(engine, saved, 1, savedModel); }, &text), 0);
            int ret = Call(
                [&]() {
                    gFailOrdinal = static_cast<int>(n);
                    return call();
                },
                &text);
            // Success is 0 for both calls, so unlike in the processing test a negative code is
            // enough to show that the failure was noticed.
            EXPECT_LT(ret, 0) << "allocation " << n << " of " << allocations;
        }
    }
}

}  // namespace
