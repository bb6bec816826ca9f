// Status texts, name tables, the engine log line and the fatal checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fatal_check.h"
#include "data_type.h"
#include "error.h"
#include "operator_type.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

// The Android log as this test sees it: the last line written (replaces the library's stand-in).
static int g_last_priority = -1;
// Overwritten by each log call, so a test has to read these right after the line it checks.
static std::string g_last_tag;
static std::string g_last_text;

// C linkage and the exact platform signature are needed so that the engine's log calls resolve to
// this definition. It copies the tag and text into strings because the caller's pointers need not
// outlive the call.
extern "C" int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
    // Longer lines are cut to 1023 characters plus the terminator by vsnprintf, so compare only
    // short messages through this buffer.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    g_last_priority = prio;
    g_last_tag = tag;
    g_last_text = text;
    return 1;
}

namespace {

struct StatusTextCase {
    // A plain int, so that the table can hold numbers that aren't named statuses, such as 4 and
    // -1.
    int value;
    const char *text;
};
void PrintTo(const StatusTextCase &c, std::ostream *os)
{
    *os << c.value;
}

class StatusText : public ::testing::TestWithParam<StatusTextCase> {};

TEST_P(StatusText, MatchesTable)
{
    EXPECT_STREQ(status_text(static_cast<Status>(GetParam().value)), GetParam().text);
}

// The gaps matter as much as the names: 52 lies between two known values and still has to read
// "Unknown".
INSTANTIATE_TEST_SUITE_P(Values, StatusText,
    ::testing::Values(StatusTextCase{0, "SUCCESS"}, StatusTextCase{1, "Null Pointer"}, StatusTextCase{2, "Not Match"},
        StatusTextCase{3, "Not Found"}, StatusTextCase{50, "Not Implemented"}, StatusTextCase{51, "Not Supported"},
        StatusTextCase{53, "Error with file system"}, StatusTextCase{52, "Unknown"}, StatusTextCase{4, "Unknown"},
        StatusTextCase{-1, "Unknown"}));

struct NameCase {
    // A pointer, so one case type serves the different tables; the test dereferences it before
    // indexing.
    const NameTable *table;
    // Wide and signed, so that 0xFFFFFFFF stays a large positive index and -1 stays negative. Both
    // must give "UNKNOWN" without reading outside the table.
    long long value;
    const char *name;
};
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class NameTables : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTables, NameOfValue)
{
    EXPECT_STREQ((*GetParam().table)[GetParam().value], GetParam().name);
}

// The cases 13, 43 and 97 are the first indexes past the end of their tables and match the sizes
// checked below. Adding a name to one of those tables means moving the matching case and size
// together.
INSTANTIATE_TEST_SUITE_P(Values, NameTables,
    ::testing::Values(NameCase{&ArchName, ARM_A55, "ARM_V8.2_LITTLE"}, NameCase{&ArchName, CPU_GENERAL, "SERIAL"},
        NameCase{&ArchName, ARM_A76, "ARM_V8.2_BIG"}, NameCase{&ArchName, 0, "UNKNOWN"},
        NameCase{&ArchName, X86_AVX512, "X86_AVX512"}, NameCase{&DataTypeName, DT_F32, "DT_F32"},
        NameCase{&DataTypeName, DT_NUM, "DT_NUM"}, NameCase{&DataTypeName, 13, "UNKNOWN"},
        NameCase{&DataTypeName, 0xFFFFFFFFll, "UNKNOWN"}, NameCase{&DataFormatName, DF_NCHWC8, "DF_NCHWC8"},
        NameCase{&DataFormatName, 14, "DF_NORMAL"}, NameCase{&DataFormatName, 15, "DF_MTK"},
        NameCase{&DataFormatName, 24, "DF_NHWC"}, NameCase{&DataFormatName, 41, "DF_NCHWC16"},
        NameCase{&DataFormatName, 42, "DF_NCHWC2NxC4"}, NameCase{&DataFormatName, 43, "UNKNOWN"},
        NameCase{&OperatorTypeName, 0, "OT_None"}, NameCase{&OperatorTypeName, 9, "OT_Pooling"},
        NameCase{&OperatorTypeName, 19, "OT_LogSoftmax"}, NameCase{&OperatorTypeName, 49, "OT_PreAllocatedMemory"},
        NameCase{&OperatorTypeName, 65, "OT_Splice"}, NameCase{&OperatorTypeName, 72, "OT_Tdnn"},
        NameCase{&OperatorTypeName, 91, "OT_ExtractPooling"}, NameCase{&OperatorTypeName, 96, "OT_AdativeInstanceNorm"},
        NameCase{&OperatorTypeName, 97, "UNKNOWN"}, NameCase{&OperatorTypeName, -1, "UNKNOWN"}));

TEST(NameTables, Sizes)
{
    EXPECT_EQ(DataTypeName.size(), 13u);
    EXPECT_EQ(DataFormatName.size(), 43u);
    EXPECT_EQ(ArchName.size(), 10u);
    EXPECT_EQ(OperatorTypeName.size(), 97u);
    EXPECT_STREQ(DataTypeName()[DT_I8], "DT_I8");  // the call form reads the same table
}

TEST(LogLine, WarningHasNoSourcePosition)
{
    ::testing::internal::CaptureStdout();
    UNI_WARNING_LOG("slow path %d\n", 7);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The expression must match the whole line, so a file name or line number between the thread
    // id and the text would make it fail.
    EXPECT_THAT(out, ::testing::MatchesRegex("Ternil: 1\\.3\\.0p6: \\[WARN\\] tid [0-9]+ slow path 7\n"));
}

TEST(LogLine, AndroidCopyHasDebugPriorityTagAndNoPrefix)
{
    ::testing::internal::CaptureStdout();
    UNI_WARNING_LOG("value %d\n", 3);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_last_priority, 3);
    EXPECT_EQ(g_last_tag, "Ternil: 1.3.0p6");
    EXPECT_THAT(g_last_text, ::testing::MatchesRegex("\\[WARN\\] tid [0-9]+ value 3\n"));
    // Both outputs carry the same text; standard output only puts the tag and ": " in front of it.
    EXPECT_EQ(out, "Ternil: 1.3.0p6: " + g_last_text);
}

TEST(LogLine, InformationAddsNoLineEnd)
{
    ::testing::internal::CaptureStdout();
    UNI_INFO_LOG("no line end");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::MatchesRegex("Ternil: 1\\.3\\.0p6: \\[INFO\\] tid [0-9]+ no line end"));
}

// Gives the status check a call to quote: the failure message shows the source text
// "returns(NULL_POINTER)" beside the status text of the value it returned.
Status returns(Status s)
{
    return s;
}

// The statement has to run in a child process, since the check ends the process it runs in. The
// source line is matched as a number only, so edits above don't break the expression.
TEST(FatalChecks, StatusCheckMessage)
{
    // Death tests match standard error: the child sends standard output there first.
    EXPECT_FATAL({ CHECK_STATUS(returns(NULL_POINTER)); },
        "Ternil: 1\\.3\\.0p6: \\[ERROR\\] tid [0-9]+ test_status_log\\.cpp:L[0-9]+ Invalid return code: Expected "
        "SUCCESS, but got \\(Null Pointer\\) = returns\\(NULL_POINTER\\)\\.");
}

TEST(FatalChecks, StatusCheckPassesSuccess)
{
    CHECK_STATUS(returns(SUCCESS));
    // Reaching this point is the real test: a failing check would have ended the process.
    SUCCEED();
}

TEST(FatalChecks, ConditionCheckMessage)
{
    int in = 1, on = 2;
    // The condition appears in the message as written, so renaming these variables means changing
    // the expected text too.
    EXPECT_FATAL({ CHECK_REQUIREMENT(in == on); },
        "\\[ERROR\\] tid [0-9]+ test_status_log\\.cpp:L[0-9]+ failed: Expected true = \\(in == on\\), but got "
        "false\\.");
}

TEST(FatalChecks, ErrorLogEndsProcess)
{
    EXPECT_FATAL({ UNI_ERROR_LOG("bad %s\n", "thing"); },
        "Ternil: 1\\.3\\.0p6: \\[ERROR\\] tid [0-9]+ test_status_log\\.cpp:L[0-9]+ bad thing");
}

TEST(FatalChecks, PlainErrorHasNoPrefix)
{
    // The caret ties the match to the start of the output; without it a message with the usual
    // prefix in front would pass as well.
    EXPECT_FATAL({ UNI_PLAIN_ERROR("[ERROR] can not transform %s to float.\n", "DT_RELAX"); },
        "^\\[ERROR\\] can not transform DT_RELAX to float\\.");
}

}  // namespace
