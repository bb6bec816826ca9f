/*
 * Checks the return codes of memcpy_s and memset_s and the bytes they leave in and around the
 * destination. The copy cases are table rows run through one parameterized body, which places the
 * destination inside a larger patterned buffer so that a stray write shows up in the guard bytes.
 * A refused call must also leave the destination zeroed where the row says so.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "securec.h"

namespace {

struct CopyCase {
    const char *what;
    size_t destMax;
    bool nullDest;
    bool nullSrc;
    size_t count;
    int srcOffset;  // >= 0: source inside the destination buffer at this offset (overlap cases)
    bool ok;
    bool cleared;  // destination zeroed to destMax on failure
};

class MemcpyS : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MemcpyS, ReturnsAndWritesWithinBounds)
{
    const CopyCase &c = GetParam();
    std::vector<unsigned char> buf(64, 0xAA);  // destination region is buf[8 .. 8+destMax), guards around
    std::vector<unsigned char> src(64);
    // Source bytes run from 1 to 64, so none equals the 0xAA guard pattern or the zero of a
    // cleared destination.
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<unsigned char>(i + 1);
    unsigned char *dest = c.nullDest ? nullptr : buf.data() + 8;
    const void *from = c.nullSrc ? nullptr : (c.srcOffset >= 0 ? buf.data() + 8 + c.srcOffset : src.data());
    errno_t rc = memcpy_s(dest, c.destMax, from, c.count);
    EXPECT_EQ(rc == EOK, c.ok) << c.what << " rc=" << rc;
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(buf[i], 0xAA) << c.what;
    // With destMax 16 the rear guard is buf[24..63]; with 0 it starts at buf[8]. Above 40 no such
    // region fits in buf, so the loop is skipped.
    size_t end = 8 + (c.destMax <= 40 ? c.destMax : 0);
    for (size_t i = end; i < buf.size() && c.destMax <= 40; i++)
        EXPECT_EQ(buf[i], 0xAA) << c.what << " at " << i;
    if (c.ok && c.srcOffset < 0) {
        EXPECT_EQ(0, memcmp(buf.data() + 8, src.data(), c.count)) << c.what;
    }
    if (c.cleared) {
        for (size_t i = 0; i < c.destMax; i++)
            EXPECT_EQ(buf[8 + i], 0) << c.what;
    }
}

// In the overlap row the source is buf[12..19] and the destination buf[8..15], sharing four bytes.
INSTANTIATE_TEST_SUITE_P(Cases, MemcpyS,
    ::testing::Values(CopyCase{"exact fit", 16, false, false, 16, -1, true, false},
        CopyCase{"shorter copy", 16, false, false, 5, -1, true, false},
        CopyCase{"zero count", 16, false, false, 0, -1, true, false},
        CopyCase{"count above destMax", 16, false, false, 17, -1, false, true},
        CopyCase{"null source", 16, false, true, 4, -1, false, true},
        CopyCase{"null destination", 16, true, false, 4, -1, false, false},
        CopyCase{"destMax zero", 0, false, false, 0, -1, false, false},
        CopyCase{"destMax too large", SECUREC_MEM_MAX_LEN + 1, false, false, 4, -1, false, false},
        CopyCase{"overlapping source", 16, false, false, 8, 4, false, true}));

TEST(MemsetS, FillsWithinBounds)
{
    unsigned char buf[24];
    memset(buf, 0x11, sizeof(buf));
    EXPECT_EQ(EOK, memset_s(buf + 4, 8, 0x7f, 8));
    EXPECT_EQ(0x11, buf[3]);
    EXPECT_EQ(0x7f, buf[4]);
    EXPECT_EQ(0x7f, buf[11]);
    EXPECT_EQ(0x11, buf[12]);

    // Refilling removes the 0x7f bytes, so the checks below see only the second call.
    memset(buf, 0x11, sizeof(buf));
    EXPECT_NE(EOK, memset_s(buf + 4, 8, 0, 9));  // too long: fills destMax bytes only
    EXPECT_EQ(0, buf[11]);
    EXPECT_EQ(0x11, buf[12]);

    EXPECT_NE(EOK, memset_s(nullptr, 8, 0, 4));
    EXPECT_NE(EOK, memset_s(buf, 0, 0, 0));
}

}  // namespace
