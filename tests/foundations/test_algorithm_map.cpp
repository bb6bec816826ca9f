// The algorithm map: file names, value texts, the file and memory forms and the common-map search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fatal_check.h"
#include "algorithm_map.h"
#include "temp_dir.h"

namespace {

// Checks how tuning results are named, turned into text, stored and found again. An AlgorithmMap
// holds two key-to-text maps, one for a single model and one common to models, and each has its
// own file and loaded flag. Values go in as integers, become slash-separated text, and pass
// through a directory or a memory buffer built by put_u32 and put_entry before they are read back.
// Damaged, empty and absent input is tried on the same paths, where the entries read before the
// damage must survive. The last test looks up shapes that were never stored and must land on the
// nearby stored key.
struct FilterCase {
    const char *in;
    const char *out;
};
// GoogleTest finds this overload by argument type and uses it to print the parameter, which would
// otherwise appear as the raw bytes of two pointers.
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.out;
}

class FilterModelName : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterModelName, KeepsOnlyNameCharacters)
{
    EXPECT_EQ(filter_model_name(GetParam().in), GetParam().out);
}

// Replacement goes byte by byte and keeps the length: "../../" gives six underscores, and each
// two-byte UTF-8 letter gives two. A digit is replaced only in first place, so "9-" becomes "__"
// while "net_01" and "_9" stay as they are.
INSTANTIATE_TEST_SUITE_P(Names, FilterModelName,
    ::testing::Values(FilterCase{"9-layer x.v2", "__layer_x_v2"}, FilterCase{"net_01", "net_01"},
        FilterCase{"../../etc/passwd", "______etc_passwd"}, FilterCase{"/abs", "_abs"}, FilterCase{"", ""},
        FilterCase{"\xc3\xa9t\xc3\xa9", "__t__"}, FilterCase{"_9", "_9"}));

TEST(AlgorithmMap, FileNames)
{
    // The empty third argument still leaves its separator, hence the double underscore. The
    // numbers at the end are the values of the processor kind and the data type; the common name
    // leaves out the model.
    AlgorithmMap map(ARM_V8, "xvec", "", DT_F32);
    EXPECT_EQ(map.algorithm_file_name, "algorithmInfo__xvec_4_6");
    EXPECT_EQ(map.common_file_name, "commonAlgoInfo__4_6");
    // Both texts are filtered before they are joined, so neither can add a directory level to the
    // path. "../x/../y" becomes "___x____y", and the separator in front makes the first run four
    // underscores long.
    AlgorithmMap hostile(ARM_A76, "../x/../y", "dev/1", DT_F16);
    EXPECT_EQ(hostile.algorithm_file_name, "algorithmInfo_dev_1____x____y_6_4");
    EXPECT_EQ(hostile.algorithm_file_name.find('/'), std::string::npos);
    EXPECT_FALSE(map.algorithm_loaded);
    EXPECT_FALSE(map.common_loaded);
}

TEST(AlgorithmMap, ValueText)
{
    AlgorithmMap map(CPU_GENERAL, "m", "", DT_F32);
    const int values[] = {5, -1};
    map.set_algorithm_values("conv1", values, 2, false);
    EXPECT_EQ(map.algorithm_info["conv1"], "/5/-1/");
    int out[2] = {0, 0};
    EXPECT_TRUE(map.get_algorithm_values("conv1", out, 2, false));
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], -1);
    // Asking for fewer values than are stored succeeds and writes just that many; the 42 shows
    // that the second slot is left alone.
    int one[2] = {0, 42};
    EXPECT_TRUE(map.get_algorithm_values("conv1", one, 1, false));
    EXPECT_EQ(one[0], 5);
    EXPECT_EQ(one[1], 42);
    int more[3] = {7, 7, 7};
    EXPECT_TRUE(map.get_algorithm_values("conv1", more, 3, false));  // fewer fields: the rest stays
    EXPECT_EQ(more[2], 7);
    EXPECT_FALSE(map.get_algorithm_values("conv1", out, 1, true));  // not in the common map
    EXPECT_FALSE(map.get_algorithm_values("conv2", out, 1, false));
    // With no values only the opening slash remains, and the key still exists.
    map.set_algorithm_values("none", values, 0, true);
    EXPECT_EQ(map.common_info["none"], "/");
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<unsigned char> read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST(AlgorithmMap, SaveLoadRoundTrip)
{
    TempDir dir;
    {
        AlgorithmMap map(ARM_A55, "model", "", DT_F16);
        const int a[] = {3};
        const int b[] = {1, 2};
        // Stored in reverse key order, so that the bytes below show the file is sorted by key and
        // not by insertion.
        map.set_algorithm_values("conv_b", a, 1, false);
        map.set_algorithm_values("conv_a", b, 2, false);
        map.set_algorithm_values(AlgorithmMap::tuning_key(2, 4, 32, 16, 16, 64, 3, 3, 1, 1), a, 1, true);
        map.save_to_dir(dir.path());
    }
    std::vector<unsigned char> bytes = read_all(dir.file("algorithmInfo__model_5_4"));
    // count 2, then "conv_a" first (key order), then the end mark.
    ASSERT_GE(bytes.size(), 12u);
    // Numbers take four bytes, low byte first: byte 0 is the count, byte 4 the length of the first
    // key, and the key itself starts at byte 8.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[4], 6);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 14), "conv_a");
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()), std::vector<unsigned char>(4, 0));

    // The directory is accepted with or without a closing slash.
    for (const std::string &directory : {dir.path(), dir.path() + "/"}) {
        AlgorithmMap map(ARM_A55, "model", "", DT_F16);
        map.load_from_dir(directory);
        EXPECT_TRUE(map.algorithm_loaded);
        EXPECT_TRUE(map.common_loaded);
        EXPECT_EQ(map.algorithm_info.size(), 2u);
        EXPECT_EQ(map.algorithm_info["conv_a"], "/1/2/");
        int v = 0;
        // The stored shape is not the one asked for: 17 is looked up as 32, 3 as 16 and filter
        // width 2 as 3, which gives the key saved above.
        EXPECT_TRUE(map.search_kernel_config(2, 4, 17, 16, 3, 64, 3, 2, 1, 1, &v, 1));
        EXPECT_EQ(v, 3);
    }
}

TEST(AlgorithmMap, SaveAfterLoadWritesNothing)
{
    TempDir dir;
    {
        AlgorithmMap map(ARM_V8, "m", "", DT_F32);
        map.save_to_dir(dir.path());  // an empty per-model map is still written; no common file
    }
    // Four bytes for a count of zero and four for the end mark.
    EXPECT_EQ(read_all(dir.file("algorithmInfo__m_4_6")).size(), 8u);
    struct stat st;
    EXPECT_NE(stat(dir.file("commonAlgoInfo__4_6").c_str(), &st), 0);
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    map.load_from_dir(dir.path());
    EXPECT_TRUE(map.algorithm_loaded);
    EXPECT_FALSE(map.common_loaded);
    EXPECT_TRUE(map.algorithm_info.empty());
    const int v[] = {9};
    // A non-empty common map would be written by a map that had loaded nothing, so the absent file
    // below comes from the earlier load.
    map.set_algorithm_values("k", v, 1, true);
    map.save_to_dir(dir.path());
    EXPECT_NE(stat(dir.file("commonAlgoInfo__4_6").c_str(), &st), 0);  // not even the common map
}

TEST(AlgorithmMap, EmptyDirectoryDoesNothingAndMissingFilesAreNoError)
{
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    map.load_from_dir("");
    map.save_to_dir("");
    map.load_from_dir("/nonexistent/dir");
    EXPECT_FALSE(map.algorithm_loaded);
    EXPECT_FALSE(map.common_loaded);
    map.save_to_dir("/nonexistent/dir");  // cannot be created: not fatal
    SUCCEED();
}

TEST(AlgorithmMap, ZeroByteFileCountsAsRead)
{
    TempDir dir;
    // The file lacks even a count. The loaded flag therefore tells that the file was there, not
    // that it held entries.
    FILE *f = fopen(dir.file("algorithmInfo__m_4_6").c_str(), "wb");
    fclose(f);
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    map.load_from_dir(dir.path());
    EXPECT_TRUE(map.algorithm_loaded);
    EXPECT_TRUE(map.algorithm_info.empty());
}

void put_u32(std::vector<char> *b, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        b->push_back(static_cast<char>(v >> (8 * i)));
    }
}
// Both texts are preceded by their length and have no terminator.
void put_entry(std::vector<char> *b, const std::string &key, const std::string &value)
{
    put_u32(b, static_cast<uint32_t>(key.size()));
    b->insert(b->end(), key.begin(), key.end());
    put_u32(b, static_cast<uint32_t>(value.size()));
    b->insert(b->end(), value.begin(), value.end());
}

TEST(AlgorithmMap, MemoryFormHoldsBothMaps)
{
    std::vector<char> buffer;
    put_u32(&buffer, 1);
    put_entry(&buffer, "conv1", "/3/");
    put_u32(&buffer, 2);
    put_entry(&buffer, "k1", "/1/");
    // The length 7 is passed explicitly, since a string made from the literal alone would end at
    // the NUL. The key is cut to "k2", yet the parser must step over all seven bytes to reach the
    // value.
    put_entry(&buffer, std::string("k2\0junk", 7), "/2/");  // taken up to the NUL
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    size_t next = map.parse_stream(buffer.data(), 0, &map.algorithm_info);
    EXPECT_EQ(next, 4u + 4 + 5 + 4 + 3);
    // The returned offset is where the next map starts, which lets two maps share a buffer. This
    // overload also takes the buffer's length as a limit.
    size_t end = map.parse_stream(buffer.data(), buffer.size(), next, &map.common_info);
    EXPECT_EQ(end, buffer.size());
    EXPECT_EQ(map.algorithm_info["conv1"], "/3/");
    EXPECT_EQ(map.common_info.size(), 2u);
    EXPECT_EQ(map.common_info["k2"], "/2/");

    std::vector<char> marked;
    put_u32(&marked, 1);
    put_entry(&marked, "conv1", "/3/");
    put_u32(&marked, 0);  // an end mark after the first map
    put_u32(&marked, 2);
    AlgorithmMap second(ARM_V8, "m", "", DT_F32);
    size_t at = second.parse_stream(marked.data(), marked.size(), 0, &second.algorithm_info);
    // A zero in place of the second map's count means there is no second map: the offset does not
    // move, and the 2 behind it is not taken as a count.
    EXPECT_EQ(second.parse_stream(marked.data(), marked.size(), at, &second.common_info), at);
    EXPECT_TRUE(second.common_info.empty());
}

TEST(AlgorithmMap, CorruptBufferStopsWithinItsLength)
{
    std::vector<char> buffer;
    put_u32(&buffer, 3);
    put_entry(&buffer, "a", "/1/");
    put_u32(&buffer, 1000);  // a key longer than what remains
    buffer.push_back('x');
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    // The count promises three entries but one is whole. The result is 16, the end of that entry,
    // and not a position inside the broken one.
    size_t end = map.parse_stream(buffer.data(), buffer.size(), 0, &map.algorithm_info);
    EXPECT_EQ(map.algorithm_info.size(), 1u);
    EXPECT_EQ(end, 4u + 4 + 1 + 4 + 3);
}

TEST(AlgorithmMap, CorruptFileKeepsWhatWasRead)
{
    TempDir dir;
    std::vector<char> buffer;
    put_u32(&buffer, 5);
    put_entry(&buffer, "a", "/1/");
    // A length close to the 32-bit limit: added to the offset 20 in 32-bit arithmetic it would
    // wrap to 4 and look as if it fitted.
    put_u32(&buffer, 0xFFFFFFF0u);
    FILE *f = fopen(dir.file("algorithmInfo__m_4_6").c_str(), "wb");
    fwrite(buffer.data(), 1, buffer.size(), f);
    fclose(f);
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    map.load_from_dir(dir.path());
    EXPECT_TRUE(map.algorithm_loaded);
    EXPECT_EQ(map.algorithm_info.size(), 1u);
}

TEST(AlgorithmMap, NullStreamIsFatal)
{
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    // The message is matched as a pattern, so its parentheses and full stop are escaped.
    EXPECT_FATAL({ map.parse_stream(nullptr, 0, &map.algorithm_info); },
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER\\.");
}

TEST(AlgorithmMap, SearchBucketsTheShape)
{
    AlgorithmMap map(ARM_V8, "m", "", DT_F32);
    // A value no entry holds, to show that a failed search leaves the output untouched.
    int v = -5;
    EXPECT_FALSE(map.search_kernel_config(2, 6, 17, 700, 40, 64, 3, 6, 1, 3, &v, 1));  // empty common map
    EXPECT_EQ(v, -5);
    EXPECT_EQ(AlgorithmMap::tuning_key(2, 6, 32, 640, 48, 64, 3, 5, 1, 2), "op2dt6ic32ih640iw48fn64fh3fw5sh1sw2");
    const int stored[] = {11};
    map.set_algorithm_values("op2dt6ic32ih640iw48fn64fh3fw5sh1sw2", stored, 1, true);
    // Sizes go up to a multiple of 16 and stop at 640: 17 becomes 32, 40 becomes 48 and 700
    // becomes 640. Filter width 6 is looked up as 5 and stride 3 as 2, which gives the key stored
    // above.
    EXPECT_TRUE(map.search_kernel_config(2, 6, 17, 700, 40, 64, 3, 6, 1, 3, &v, 1));
    EXPECT_EQ(v, 11);
    map.set_algorithm_values("op2dt6ic16ih16iw16fn16fh0fw7sh1sw2", stored, 1, true);
    // Reset so that the 11 from the previous search cannot satisfy the next check.
    v = 0;
    EXPECT_TRUE(map.search_kernel_config(2, 6, 1, 1, 1, 1, 0, 0, 1, 0, &v, 1));  // 0 sizes: fw 7, sw 2
    EXPECT_EQ(v, 11);
    unsigned step = 0, cap = 0;
    std::vector<unsigned> fw;
    std::vector<int> sw;
    AlgorithmMap::tuning_limits(&step, &cap, &fw, &sw);
    EXPECT_EQ(step, 16u);
    EXPECT_EQ(cap, 640u);
    EXPECT_EQ(fw, (std::vector<unsigned>{1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(sw, (std::vector<int>{1, 2}));
    // Each output is optional; the call must return normally when all four are null.
    AlgorithmMap::tuning_limits(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
