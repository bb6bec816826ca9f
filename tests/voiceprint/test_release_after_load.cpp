// Right after the library is loaded, before any engine is initialised, a release destroys the engine it is given
// (the sanitizer build's leak check fails the test otherwise) and says that it had no learner. (A process of its
// own: nothing has run before it.)
#include <gtest/gtest.h>

#include "qiv_auto_learn.h"
#include "qiv_auto_learn_engine.h"
#include "voiceprint_test_util.h"

namespace {

TEST(ReleaseAfterLoadTest, ReleaseBeforeAnyInitialisationDestroysTheEngine)
{
    QivAutoLearnHandle engine = nullptr;
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() {
        ASSERT_EQ(QivAutoLearnGetInstance(&engine), 0);
        ret = QivAutolearnRelease(engine);
    });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(
        text.find("funtion QivAutolearnRelease is called1:0.\nlearner is null AutoLearnProcess\n"), std::string::npos)
        << text;
    // Gone: a second release does not touch it.
    text = vptest::CaptureStdout([&]() { ret = QivAutolearnRelease(engine); });
    EXPECT_EQ(ret, -9);
    EXPECT_EQ(text, "funtion QivAutolearnRelease is called1:1.\nfuntion QivAutolearnRelease has called.\n");
}

}  // namespace
