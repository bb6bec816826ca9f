// Processor detection from fixture files, the cpufreq figures and the processor-feature probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arm_cpu_info.h"
#include "cpu_feature_probe.h"
#include "temp_dir.h"

namespace {

// Returns a new string on each call, so a caller that keeps the path must keep the string itself;
// a pointer from c_str() lasts only as long as that string.
std::string data(const std::string &name)
{
    return std::string(QIV_FOUNDATIONS_DATA_DIR) + "/" + name;
}

// Both bits are needed before an unknown part counts as a big core: the fixture
// cpuinfo_v8_unknown.txt gives ARM_A76 for its second core with this mask, but ARM_V8 with
// QIV_HWCAP_ASIMDHP alone.
constexpr U32 kArmV82Hwcap = QIV_HWCAP_ASIMDHP | QIV_HWCAP_ASIMDDP;

struct CpuinfoCase {
    const char *name;
    // Owned as a string because data() hands back a temporary; a bare pointer stored here would
    // dangle before the test body ran.
    std::string file;
    U32 hwcap;
    // Its length also sets how many cores the reader is asked for, so a list shorter than the
    // fixture tests that reading stops early.
    std::vector<Arch> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CpuinfoCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const CpuinfoCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadCpuArchs : public ::testing::TestWithParam<CpuinfoCase> {};

TEST_P(ReadCpuArchs, FromFixture)
{
    // No case expects ARCH_UNKNOWN, so an entry the reader leaves unwritten shows up as a
    // mismatch.
    std::vector<Arch> archs(GetParam().expected.size(), ARCH_UNKNOWN);
    ::testing::internal::CaptureStdout();
    // Unknown parts make this call write a warning, so standard output is captured around it and
    // thrown away; the wording is checked in UnknownPartWarnsWithCoreAndHexPart.
    read_cpu_archs_with_hwcap(GetParam().file.c_str(), archs.data(), static_cast<int>(archs.size()), GetParam().hwcap);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(archs, GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores. The missing-file case passes the ARMv8.2 bits on purpose: without a file the
// result is still CPU_GENERAL for both cores, so the bits alone never choose an ARM class.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadCpuArchs,
    ::testing::Values(CpuinfoCase{"x86_without_cpu_part", data("cpuinfo_x86.txt"), 0,
                          {CPU_GENERAL, CPU_GENERAL, CPU_GENERAL, CPU_GENERAL}},
        CpuinfoCase{"missing_file", "/nonexistent/cpuinfo", kArmV82Hwcap, {CPU_GENERAL, CPU_GENERAL}},
        CpuinfoCase{"little_big_mix", data("cpuinfo_a55_a76.txt"), kArmV82Hwcap,
            {ARM_A55, ARM_A55, ARM_A76, ARM_A76, ARM_A55, ARM_A55, ARM_A55, ARM_A55}},
        CpuinfoCase{"fewer_cores_than_lines", data("cpuinfo_a55_a76.txt"), 0, {ARM_A55, ARM_A55, ARM_A76}},
        // An unknown part is an ARMv8.2 big core only when the processor shows the ARMv8.2 features.
        CpuinfoCase{
            "unknown_part_with_v82_features", data("cpuinfo_v8_unknown.txt"), kArmV82Hwcap, {ARM_V8, ARM_A76, ARM_V8}},
        CpuinfoCase{"unknown_part_without_v82_features", data("cpuinfo_v8_unknown.txt"), QIV_HWCAP_ASIMDHP,
            {ARM_V8, ARM_V8, ARM_V8}},
        // "CPU partition table" starts like a part line but does not parse: part 0, an unknown part.
        CpuinfoCase{"malformed_line", data("cpuinfo_malformed.txt"), 0, {ARM_A55, ARM_V8, ARM_A76, ARM_V8, ARM_A55}}),
    [](const ::testing::TestParamInfo<CpuinfoCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Registered as a suite of its own: the parameterised tests run under the prefixed name
// Fixtures/ReadCpuArchs, so this plain TEST doesn't clash with the fixture class of the same name.
TEST(ReadCpuArchs, UnknownPartWarnsWithCoreAndHexPart)
{
    Arch archs[2];
    ::testing::internal::CaptureStdout();
    // The temporary path string lives until the end of this full expression, so the pointer stays
    // valid for the whole call.
    read_cpu_archs_with_hwcap(data("cpuinfo_v8_unknown.txt").c_str(), archs, 2, kArmV82Hwcap);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("[WARN] tid "));
    // The core index counts from 0, so "CPU 1" is the second core; the part is written in
    // hexadecimal without a 0x prefix. The line feed in the expected text pins the end of the
    // message.
    EXPECT_THAT(out, ::testing::HasSubstr("unknown CPU 1 arch 123, set to ARM_A76\n"));
}

TEST(ReadCpuArchs, PartTable)
{
    struct {
        U32 part;
        Arch arch;
    } table[] = {{0xc07, ARM_V7}, {0xc0f, ARM_V7}, {0xd04, ARM_V7}, {0x205, ARM_V8}, {0x800, ARM_V8}, {0x801, ARM_V8},
        {0xd03, ARM_V8}, {0xd07, ARM_V8}, {0xd08, ARM_V8}, {0xd09, ARM_V8}, {0x803, ARM_A55}, {0x805, ARM_A55},
        {0xd05, ARM_A55}, {0xd46, ARM_A55}, {0x802, ARM_A76}, {0x804, ARM_A76}, {0xd01, ARM_A76}, {0xd0a, ARM_A76},
        {0xd0b, ARM_A76}, {0xd0d, ARM_A76}, {0xd40, ARM_A76}, {0xd41, ARM_A76}, {0xd44, ARM_A76}, {0xd47, ARM_A76},
        {0xd48, ARM_A76}, {0xd4d, ARM_A76}, {0xd4e, ARM_A76}};
    // The flag starts as the opposite of what is expected, false here and true for the unknown
    // part below, so a function that forgot to write it would fail both ways.
    for (const auto &entry : table) {
        bool known = false;
        EXPECT_EQ(arch_of_cpu_part(entry.part, &known), entry.arch) << std::hex << entry.part;
        EXPECT_TRUE(known);
    }
    bool known = true;
    // The returned class is ignored: for an unknown part only the flag matters, and
    // arch_of_unknown_cpu_part then picks the class from the feature bits.
    arch_of_cpu_part(0x123, &known);
    EXPECT_FALSE(known);
    EXPECT_EQ(arch_of_unknown_cpu_part(kArmV82Hwcap), ARM_A76);
    EXPECT_EQ(arch_of_unknown_cpu_part(0), ARM_V8);
}

// A sysfs tree in a temporary directory.
struct SysfsTree {
    TempDir dir;
    // Must return void, because ASSERT_NE leaves the function with a plain return. A failure ends
    // only this helper; the calling test goes on.
    void file(const std::string &relative, const std::string &content)
    {
        std::string path = dir.path();
        size_t start = 0;
        // Creates the parent directories from the outside in, as mkdir makes one level at a time.
        // For "cpu0/cpufreq/cpuinfo_max_freq" the prefixes are "cpu0" and then "cpu0/cpufreq"; the
        // last component has no slash after it and is left for fopen.
        while (true) {
            size_t slash = relative.find('/', start);
            if (slash == std::string::npos) {
                break;
            }
            path = dir.path() + "/" + relative.substr(0, slash);
            // The result is ignored because two files may share a directory, as under
            // cpu1/cpufreq, and the second mkdir then fails harmlessly. If a directory is really
            // missing, the fopen below fails and reports it.
            mkdir(path.c_str(), 0755);
            start = slash + 1;
        }
        FILE *f = fopen((dir.path() + "/" + relative).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(content.c_str(), f);
        fclose(f);
    }
};

// The tree fixes the order of the sources. Core 0 has the shared statistics file, which wins over
// its cpuinfo_max_freq of 2400000; core 1 has only its own statistics file and cpuinfo_max_freq,
// and the statistics win; core 2 has cpuinfo_max_freq alone.
TEST(ReadCoreMaxFrequency, FirstReadableFileAndItsFirstNumber)
{
    SysfsTree tree;
    tree.file("cpufreq/stats/cpu0/time_in_state", "300000 10\n1800000 5\n2400000 1\n");
    tree.file("cpu0/cpufreq/cpuinfo_max_freq", "2400000\n");
    tree.file("cpu1/cpufreq/stats/time_in_state", "576000 3\n2016000 9\n");
    tree.file("cpu1/cpufreq/cpuinfo_max_freq", "2016000\n");
    tree.file("cpu2/cpufreq/cpuinfo_max_freq", "1804800\n");
    tree.file("cpu3/cpufreq/cpuinfo_max_freq", "garbage\n");
    const char *root = tree.dir.path().c_str();
    EXPECT_EQ(read_core_max_frequency_from(root, 0), 300000);  // the first frequency listed, not the largest
    EXPECT_EQ(read_core_max_frequency_from(root, 1), 576000);
    EXPECT_EQ(read_core_max_frequency_from(root, 2), 1804800);
    // Core 3 has a file without a number and core 4 has no file; both come back as -1.
    EXPECT_EQ(read_core_max_frequency_from(root, 3), -1);
    EXPECT_EQ(read_core_max_frequency_from(root, 4), -1);
}

TEST(ReadCpuNumbers, FromTheProcessorLines)
{
    TempDir dir("qiv_cpu_numbers");
    std::string path = dir.file("cpuinfo");
    FILE *f = fopen(path.c_str(), "w");
    fputs("processor\t: 0\nCPU part\t: 0xd05\n\nprocessor\t: 6\nCPU part\t: 0xd0b\n\nprocessor\t: 4096\n"
          "processor\t: x\nprocessor\t: 7\n",
        f);
    fclose(f);
    // Filled with 99, a value the file doesn't contain, so that the -1 entries are known to be
    // written by the reader. The line with 4096 takes a slot and stores -1, the line with x takes
    // none, so 7 lands at index 3 and index 4 is left over as -1.
    std::vector<int> ids(5, 99);
    read_cpu_numbers_from(path.c_str(), ids.data(), 5);
    // A number the pinning cannot name counts as none; a line that does not parse is no processor line.
    EXPECT_EQ((std::vector<int>{0, 6, -1, 7, -1}), ids);
    // With no file every requested slot must still be written. The expected vectors are wrapped in
    // parentheses because the commas in a braced list would otherwise split the macro arguments.
    std::vector<int> none(2, 99);
    read_cpu_numbers_from("/nonexistent/cpuinfo", none.data(), 2);
    EXPECT_EQ((std::vector<int>{-1, -1}), none);
}

TEST(ReadOnlineProcessors, ListsAndRanges)
{
    struct Case {
        const char *text;  // null: no file
        std::vector<int> expected;
    };
    // The result is sorted and free of duplicates: "5,1-2" gives 1, 2, 5 and the shared 2 of
    // "1-2,2-3" appears once. Numbers stop at 1023, so 1020-2000 keeps four. One bad item empties
    // the whole list: "0-3,x" doesn't keep 0 to 3.
    const Case cases[] = {
        {"0-3,6-7\n", {0, 1, 2, 3, 6, 7}},
        {"0\n", {0}},
        {"5,1-2", {1, 2, 5}},
        {"1-2,2-3\n", {1, 2, 3}},
        {"1020-2000\n", {1020, 1021, 1022, 1023}},
        {"3-1\n", {}},
        {"0-3,x\n", {}},
        {"-1\n", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that the null case looks into a directory where this test
        // wrote no file.
        TempDir dir("qiv_cpu_online");
        if (c.text != nullptr) {
            FILE *f = fopen(dir.file("online").c_str(), "w");
            fputs(c.text, f);
            fclose(f);
        }
        // The reader is given the directory and adds the file name "online" itself.
        EXPECT_EQ(c.expected, read_online_processors_from(dir.path().c_str())) << (c.text ? c.text : "no file");
    }
}

TEST(CpuSupportsFp16, CachedAndConsistentWithCoreZero)
{
    Arch core0 = CPU_GENERAL;
    read_cpu_archs(&core0, 1);
    // On AArch64 this must match the answer worked out from core 0's class and the process feature
    // words; on other processors it must be false. The repeated call at the end must agree with
    // the first.
    bool first = cpu_supports_fp16();
#if defined(__aarch64__)
    EXPECT_EQ(first, cpu_supports_fp16_for(core0, cpu_feature_words().hwcap, cpu_feature_words().hwcap2));
#else
    EXPECT_FALSE(first);
#endif
    EXPECT_EQ(cpu_supports_fp16(), first);
}

// One answer for the kernel table and the model reader: the class's own extensions where the processor reports them.
TEST(ArmClassFeatures, ClassAndProcessorReportTogether)
{
    // Half precision needs the scalar and the vector bit together, which is why kFp16 holds two
    // bits; a row below sets only the vector one and expects no fp16.
    constexpr U32 kFp16 = QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP, kDot = QIV_HWCAP_ASIMDDP, kI8mm = QIV_HWCAP2_I8MM;
    struct Case {
        Arch arch;
        U32 hwcap, hwcap2;
        // The last column is the answer of cpu_supports_fp16_for. In these rows it is true exactly
        // when fp16 and dotprod are both true; i8mm has no influence on it.
        bool fp16, dotprod, i8mm, keepsReducedPrecision;
    };
    const Case cases[] = {
        {ARM_A55, kFp16 | kDot, 0, true, true, false, true}, {ARM_A76, kFp16 | kDot, kI8mm, true, true, true, true},
        // A phone file naming an ARMv8.2 core on a processor that reports none of it (an older kernel, a virtual
        // machine): a plain ARMv8 core's answer.
        {ARM_A76, 0, 0, false, false, false, false}, {ARM_A55, 0, kI8mm, false, false, true, false},
        {ARM_A76, kFp16, 0, true, false, false, false},  // no dot products: int8 layers could not run
        {ARM_A55, kDot, 0, false, true, false, false},
        {ARM_A55, QIV_HWCAP_ASIMDHP | kDot, 0, false, true, false, false},  // vector fp16 without scalar fp16
        {ARM_V8, kFp16 | kDot, kI8mm, false, false, true, false},           // the class has no ARMv8.2 kernels
        {ARM_V7, kFp16 | kDot, 0, false, false, false, false},
        {CPU_GENERAL, kFp16 | kDot, kI8mm, false, false, false, false},  // not an ARM class
    };
    for (const Case &c : cases) {
        // The label names the class and both words in decimal, since several rows share a class
        // and would otherwise look alike in a failure.
        std::string what =
            std::string(ArchName[c.arch]) + " " + std::to_string(c.hwcap) + " " + std::to_string(c.hwcap2);
        ArmClassFeatures f = arm_class_features(c.arch, c.hwcap, c.hwcap2);
        EXPECT_EQ(c.fp16, f.fp16) << what;
        EXPECT_EQ(c.dotprod, f.dotprod) << what;
        EXPECT_EQ(c.i8mm, f.i8mm) << what;
        EXPECT_EQ(c.keepsReducedPrecision, cpu_supports_fp16_for(c.arch, c.hwcap, c.hwcap2)) << what;
    }
}

// The feature probe with substituted sources.
unsigned long g_getauxval_value = 0;
// Shared by the probe tests, so a test that checks the count has to reset it first.
int g_getauxval_calls = 0;
// Has the signature of getauxval but ignores the requested type, so whatever is asked gets the
// preset value. A preset of 0 makes the probe go on to its next source.
unsigned long fake_getauxval(unsigned long)
{
    g_getauxval_calls++;
    return g_getauxval_value;
}

// Writes the words in the machine's own byte order, as the kernel lays out an auxiliary vector for
// a 64-bit process: pairs of type and value. The count isn't checked, so a test can leave a pair
// incomplete.
std::string write_auxv(const TempDir &dir, const std::vector<uint64_t> &words)
{
    std::string path = dir.file("auxv");
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(words.data(), sizeof(uint64_t), words.size(), f);
    fclose(f);
    return path;
}

TEST(CpuFeatureProbe, GetauxvalAnswerIsUsedFirst)
{
    g_getauxval_value = 0x2000;
    g_getauxval_calls = 0;
    // The three sources are the function, the C library to load and the vector file. The last two
    // don't exist, so a probe that went on past the function would try to use them and write a
    // message.
    CpuFeatureProbeSources sources = {fake_getauxval, "/nonexistent/libc.so", "/nonexistent/auxv"};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cpu_feature_probe_from(QIV_AT_HWCAP2, &sources), 0x2000u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing else was tried
    EXPECT_EQ(g_getauxval_calls, 1);
}

TEST(CpuFeatureProbe, FallsBackToTheAuxiliaryVectorFile)
{
    TempDir dir;
    // Pairs as the probe reads them: type 16 is passed over, type 26 matches QIV_AT_HWCAP2 and
    // yields 0x2000, and type 0 closes the list. The string must outlive sources, which holds only
    // a pointer into it.
    std::string auxv = write_auxv(dir, {16, 0xFF, 26, 0x2000, 0, 0});
    g_getauxval_value = 0;
    CpuFeatureProbeSources sources = {fake_getauxval, "/nonexistent/libc.so", auxv.c_str()};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cpu_feature_probe_from(QIV_AT_HWCAP2, &sources), 0x2000u);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("[INFO] tid "));
    // Proves the order: the function answered 0, then the library was tried and failed, and only
    // then was the file read.
    EXPECT_THAT(out, ::testing::HasSubstr("dlopen libc.so failed "));
    // Ties the literal used in these tests to the named feature bit.
    EXPECT_EQ(0x2000u & QIV_HWCAP2_I8MM, QIV_HWCAP2_I8MM);
}

TEST(CpuFeatureProbe, StopsAtTheEndEntry)
{
    TempDir dir;
    // The matching pair stands after the type 0 entry, so a search that ran on to the end of the
    // file would wrongly return 0x2000.
    std::string auxv = write_auxv(dir, {16, 0xFF, 0, 0, 26, 0x2000});
    // Null for the function and the library leaves the vector file as the only source.
    CpuFeatureProbeSources sources = {nullptr, nullptr, auxv.c_str()};
    EXPECT_EQ(cpu_feature_probe_from(QIV_AT_HWCAP2, &sources), 0u);
}

TEST(CpuFeatureProbe, ShortReadEndsTheSearch)
{
    TempDir dir;
    // Three words make one whole pair and half of another. The type matches but its value is
    // missing, and the answer has to be 0, not leftover buffer content.
    std::string auxv = write_auxv(dir, {16, 0xFF, 26});
    CpuFeatureProbeSources sources = {nullptr, nullptr, auxv.c_str()};
    EXPECT_EQ(cpu_feature_probe_from(QIV_AT_HWCAP2, &sources), 0u);
}

TEST(CpuFeatureProbe, UnreadableAuxvWritesMessageWithoutLineEnd)
{
    CpuFeatureProbeSources sources = {nullptr, nullptr, "/nonexistent/auxv"};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cpu_feature_probe_from(QIV_AT_HWCAP2, &sources), 0u);
    std::string out = ::testing::internal::GetCapturedStdout();
    // MatchesRegex must match the whole output, so a trailing line feed would fail the test. The
    // message names /proc/self/auxv even though another path was opened.
    EXPECT_THAT(
        out, ::testing::MatchesRegex("Ternil: 1\\.3\\.0p6: \\[INFO\\] tid [0-9]+ fopen /proc/self/auxv failed"));
}

TEST(CpuFeatureProbe, LoaderFallbackFindsGetauxval)
{
    // The C library through the dynamic loader (its real name here; "libc.so" is a link-time script on glibc).
    CpuFeatureProbeSources sources = {nullptr, "libc.so.6", nullptr};
    // With no function and no vector file, a non-zero answer can only come through the loaded
    // library. The test needs a system whose hardware capability word isn't zero.
    EXPECT_NE(cpu_feature_probe_from(QIV_AT_HWCAP, &sources), 0u);
}

TEST(CpuFeatureProbe, ProcessWordsProbedOnceAtLoad)
{
    // The words were probed before main with the process's own sources; asking again probes nothing and writes
    // nothing (a probe of a zero-valued word would log its fallbacks).
    ::testing::internal::CaptureStdout();
    const CpuFeatureWords &words = cpu_feature_words();
    const CpuFeatureWords &again = cpu_feature_words();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("", out);
    // Equal addresses show that both calls return the one shared object, not two copies with equal
    // contents.
    EXPECT_EQ(&words, &again);
    ::testing::internal::CaptureStdout();
    // These calls do probe afresh and may log their fallbacks, hence the second capture, whose
    // text is dropped.
    EXPECT_EQ(words.hwcap, cpu_feature_probe(QIV_AT_HWCAP));
    EXPECT_EQ(words.hwcap2, cpu_feature_probe(QIV_AT_HWCAP2));
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
