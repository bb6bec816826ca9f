// A PCM write that runs while another thread processes must not disturb the utterance being processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fake_engine.h"
#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "voiceprint_test_util.h"

namespace {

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

}  // namespace
