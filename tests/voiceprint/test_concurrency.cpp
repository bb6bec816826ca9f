// A PCM write that runs while another thread processes must not disturb the utterance being processed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "run_together.h"
#include "voiceprint_test_util.h"

namespace {

using Tavrin::Qiv::PcmLockEvent;
using Tavrin::Qiv::PcmLockSite;

TEST(ConcurrencyTest, WritingWhileProcessingLeavesTheProcessedCopyWhole)
{
    fake_engine::Reset();
    vptest::EnsureModelFile();
    vptest::ScopedWorkDir workDir;
    const std::vector<int16_t> a = vptest::SyntheticPcm(64000, 31);
    const std::vector<int16_t> b = vptest::SyntheticPcm(64000, 32);
    const std::vector<uint8_t> inputA = vptest::Bytes(vptest::PipelineInput(a));
    const std::vector<uint8_t> inputB = vptest::Bytes(vptest::PipelineInput(b));
    ASSERT_NE(inputA, inputB);

    QivAutoLearnHandle engine = nullptr;
    vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0);
        ASSERT_EQ(QivAutoLearnInit(engine, {}, 0, {}), 0);
    });

    const int rounds = 4;
    int sawA = 0;
    int sawB = 0;
    vptest::CaptureStdout([&]() {
        for (int round = 0; round < rounds; round++) {
            ASSERT_EQ(QivAutolearnWritePcm(engine, a.data(), 64000, 11, 0.0f), 0);
            std::atomic<bool> processing{true};
            std::atomic<int> writes{0};
            std::thread writer([&]() {
                // Alternate the two utterances for as long as the other thread processes.
                while (processing.load()) {
                    const std::vector<int16_t> &pcm = (writes.load() % 2 == 0) ? b : a;
                    EXPECT_EQ(QivAutolearnWritePcm(engine, pcm.data(), 64000, 11, 0.0f), 0);
                    writes++;
                }
            });
            // Let the writer start before the buffer is copied.
            while (writes.load() < 3) {
                std::this_thread::yield();
            }
            QivAutolearnProcess(engine);
            processing = false;
            writer.join();
            ASSERT_EQ(fake_engine::record().runInputs.size(), 1u);
            const std::vector<uint8_t> &seen = fake_engine::record().runInputs[0];
            // The network saw one whole utterance, never a mixture or a buffer changed under it.
            if (seen == inputA) {
                sawA++;
            } else if (seen == inputB) {
                sawB++;
            } else {
                ADD_FAILURE() << "round " << round << ": the processed utterance was disturbed";
            }
        }
        QivAutolearnRelease(engine);
    });
    EXPECT_EQ(sawA + sawB, rounds);
}

// Engines of their own on several threads, initialised, read and released at the same time: the state that the
// learners of all engines share is safe to touch from all of them (the thread sanitizer build checks it), and
// each engine keeps its own templates.
TEST(ConcurrencyTest, EnginesOnSeveralThreadsInitialiseAndReleaseTogether)
{
    fake_engine::Reset();
    const int threads = 4;
    const int rounds = 20;
    std::atomic<int> failures{0};
    vptest::CaptureStdout([&]() {
        RunTogether(threads, [&](int t) {
            for (int round = 0; round < rounds; round++) {
                QivAutoLearnHandle engine = nullptr;
                std::vector<Tavrin::Qiv::TemplateRecord> saved(1);
                saved[0].values.assign(320, 1.0f);
                saved[0].count = t + 1;
                std::vector<Tavrin::Qiv::TemplateRecord> records;
                int state = -1;
                std::vector<float> model;
                if (QivAutoLearnGetInstance(&engine) != 0 || QivAutoLearnInit(engine, saved, 0, {}) != 0 ||
                    QivAutolearnGetInfo(engine, &records, &state, &model) != 0 || records.size() != 1 ||
                    records[0].count != t + 1 || QivAutolearnRelease(engine) != 0) {
                    failures++;
                }
            }
        });
    });
    EXPECT_EQ(failures.load(), 0);
}

// What the engine's PCM lock hook has seen. The first call at the holder's site that holds the lock stays in
// the hook until the test releases it; the call at the other site is recorded.
struct LockProbe {
    std::mutex mutex;
    std::condition_variable changed;
    PcmLockSite holder = PcmLockSite::PROCESS;
    bool holderPaused = false;
    bool holderInside = false;
    bool released = false;
    bool otherWaited = false;
    bool otherHeld = false;
    bool otherHeldWhileHolderInside = false;
    int finished = 0;  // calls that have returned
};

LockProbe *gProbe = nullptr;

void ProbeHook(PcmLockSite site, PcmLockEvent event)
{
    LockProbe &p = *gProbe;
    std::unique_lock<std::mutex> lock(p.mutex);
    if (site == p.holder) {
        if (event == PcmLockEvent::HELD && !p.holderPaused) {
            p.holderPaused = true;
            p.holderInside = true;
            p.changed.notify_all();
            p.changed.wait(lock, [&]() { return p.released; });
            p.holderInside = false;
        }
        return;
    }
    if (event == PcmLockEvent::WAITING) {
        p.otherWaited = true;
    } else {
        p.otherHeld = true;
        p.otherHeldWhileHolderInside = p.holderInside;
    }
    p.changed.notify_all();
}

struct LockCase {
    const char *name;
    PcmLockSite holder;  // holds the lock while the other call is made
};

void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

class PcmLockTest : public testing::TestWithParam<LockCase> {};

// One call holds the PCM lock (paused inside its locked section); a call from another thread must then report
// that it waits for the lock, and hold it only once the first has left.
TEST_P(PcmLockTest, ACallWaitsWhileTheOtherHoldsTheBuffer)
{
    const LockCase &tc = GetParam();
    fake_engine::Reset();
    vptest::EnsureModelFile();
    vptest::ScopedWorkDir workDir;
    const std::vector<int16_t> a = vptest::SyntheticPcm(64000, 41);
    const std::vector<int16_t> b = vptest::SyntheticPcm(64000, 42);
    QivAutoLearnHandle engine = nullptr;
    vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0);
        ASSERT_EQ(QivAutoLearnInit(engine, {}, 0, {}), 0);
        ASSERT_EQ(QivAutolearnWritePcm(engine, a.data(), 64000, 11, 0.0f), 0);
    });

    LockProbe probe;
    probe.holder = tc.holder;
    gProbe = &probe;
    Tavrin::Qiv::SetPcmLockHook(ProbeHook);
    auto call = [&](PcmLockSite site) {
        if (site == PcmLockSite::WRITE) {
            EXPECT_EQ(QivAutolearnWritePcm(engine, b.data(), 64000, 11, 0.0f), 0);
        } else {
            EXPECT_EQ(QivAutolearnProcess(engine), -9);
        }
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.finished++;
        probe.changed.notify_all();
    };
    const PcmLockSite other = tc.holder == PcmLockSite::WRITE ? PcmLockSite::PROCESS : PcmLockSite::WRITE;
    // What was seen before the first call was let go (checked after the capture, which would swallow messages).
    bool holderInside = false;
    bool otherWaited = false;
    bool otherHeld = false;
    int finished = 0;
    vptest::CaptureStdout([&]() {
        std::thread holding(call, tc.holder);
        std::unique_lock<std::mutex> lock(probe.mutex);
        probe.changed.wait(lock, [&]() { return probe.holderInside || probe.finished > 0; });
        holderInside = probe.holderInside;
        lock.unlock();
        std::thread waiting(call, other);
        lock.lock();
        probe.changed.wait(lock, [&]() { return probe.otherWaited || probe.otherHeld || probe.finished > 0; });
        otherWaited = probe.otherWaited;
        otherHeld = probe.otherHeld;
        finished = probe.finished;
        probe.released = true;
        probe.changed.notify_all();
        lock.unlock();
        holding.join();
        waiting.join();
    });
    Tavrin::Qiv::SetPcmLockHook(nullptr);
    gProbe = nullptr;
    EXPECT_TRUE(holderInside) << "the first call never held the lock";
    EXPECT_TRUE(otherWaited) << "the second call did not wait for the lock";
    EXPECT_FALSE(otherHeld) << "the second call held the lock while the first held it";
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(probe.otherHeld);
    EXPECT_FALSE(probe.otherHeldWhileHolderInside);
    EXPECT_EQ(probe.finished, 2);

    // Processing saw the utterance that was in the buffer when it took the lock, whole.
    ASSERT_EQ(fake_engine::record().runInputs.size(), 1u);
    if (tc.holder == PcmLockSite::PROCESS) {
        EXPECT_EQ(fake_engine::record().runInputs[0], vptest::Bytes(vptest::PipelineInput(a)));
    } else {
        EXPECT_EQ(fake_engine::record().runInputs[0], vptest::Bytes(vptest::PipelineInput(b)));
    }
    // The write has landed either way: after processing, or before it and then taken by it (nothing is left to
    // learn from).
    int ret = 0;
    vptest::CaptureStdout([&]() {
        ret = QivAutolearnProcess(engine);
        QivAutolearnRelease(engine);
    });
    if (tc.holder == PcmLockSite::PROCESS) {
        EXPECT_EQ(ret, -9);
        EXPECT_EQ(fake_engine::record().runs, 2);
    } else {
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(fake_engine::record().runs, 1);
    }
    ASSERT_EQ(fake_engine::record().runInputs.size(), 1u);
    EXPECT_EQ(fake_engine::record().runInputs[0], vptest::Bytes(vptest::PipelineInput(b)));
}

const LockCase kLockCases[] = {
    {"WriteWaitsForProcessing", PcmLockSite::PROCESS},
    {"ProcessingWaitsForWrite", PcmLockSite::WRITE},
};

INSTANTIATE_TEST_SUITE_P(Buffer, PcmLockTest, testing::ValuesIn(kLockCases),
    [](const testing::TestParamInfo<LockCase> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
