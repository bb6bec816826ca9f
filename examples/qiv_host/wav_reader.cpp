/*
 * Loads a whole WAV file into memory and walks its RIFF chunks until it meets the samples. The
 * format chunk must come before the data chunk, since the samples are accepted only once their
 * layout has been checked; other chunks are skipped. Multi-byte fields are assembled byte by byte,
 * independent of the host's byte order and alignment. *samples changes only when the read
 * succeeds.
 */
#include "wav_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

static uint32_t le32(const unsigned char *p)
{
    // Each byte is widened before its shift, so the top byte cannot overflow a signed int. Bytes
    // 80 3E 00 00 give 0x3E80, or 16000.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static uint16_t le16(const unsigned char *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool read_wav_16k_mono(const std::string &path, std::vector<int16_t> *samples, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The length test comes first so that the comparisons stay inside the buffer.
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const unsigned char *chunk = bytes.data() + offset;
        uint32_t size = le32(chunk + 4);
        size_t body = offset + 8;
        // The loop condition guarantees body <= bytes.size(), so this subtraction cannot wrap,
        // whereas adding size to body could on a 32-bit size_t.
        if (size > bytes.size() - body) {
            *error = path + ": a chunk runs past the end of the file";
            return false;
        }
        if (memcmp(chunk, "fmt ", 4) == 0) {
            // The last field read below, bits, occupies bytes 14 and 15, hence at least 16 bytes.
            if (size < 16) {
                *error = path + ": format chunk too short";
                return false;
            }
            const unsigned char *f = bytes.data() + body;
            uint16_t format = le16(f), channels = le16(f + 2), bits = le16(f + 14);
            uint32_t rate = le32(f + 4);
            if (format != 1 || channels != 1 || rate != 16000 || bits != 16) {
                *error = path + ": need 16-bit mono PCM at 16000 Hz (got format " + std::to_string(format) + ", " +
                    std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
                    " bits)";
                return false;
            }
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                *error = path + ": data chunk before the format chunk";
                return false;
            }
            // An odd trailing byte is dropped: 5 bytes give 2 samples.
            samples->resize(size / 2);
            const unsigned char *d = bytes.data() + body;
            for (size_t i = 0; i < samples->size(); i++) {
                (*samples)[i] = static_cast<int16_t>(le16(d + 2 * i));
            }
            return true;
        }
        // RIFF pads odd chunks to an even length: a size of 5 moves 6 bytes past the body's start.
        offset = body + size + (size & 1);
    }
    *error = path + ": no data chunk";
    return false;
}
