// Right after the library is loaded no engine is initialised: a release does nothing and leaves the engine
// alive. (One test per process: the state is process-wide.)
#include <gtest/gtest.h>

#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "voiceprint_test_util.h"

namespace {

TEST(ReleaseAfterLoadTest, ReleaseBeforeAnyInitialisationDoesNothing)
{
    QivAutoLearnHandle engine = nullptr;
    int ret = -1;
    std::string text = vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0);
        ret = QivAutolearnRelease(engine);
    });
    EXPECT_EQ(ret, 0);
    EXPECT_NE(text.find("funtion QivAutolearnRelease is called1:1.\nfuntion QivAutolearnRelease has called.\n"),
        std::string::npos)
        << text;
    // Still alive and usable.
    vptest::CaptureStdout([&]() { EXPECT_EQ(QivAutolearnSetParameter(engine, "sec_path:/data/x"), 0); });
    delete engine;
}

}  // namespace
