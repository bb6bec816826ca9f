// qiv_features: the embedding pipeline's feature step from the command line.
//
//   qiv_features IN.s16 PRE.f32 POST.f32
//       IN.s16: raw 16-bit little-endian mono PCM at 16 kHz. Writes the MFCC features (frames x 40 float32,
//       row-major) as computed (PRE.f32) and after the compression round trip the pipeline applies (POST.f32).
//   qiv_features --compress IN.f32 ROWS OUT.f32
//       Writes the compression round trip of a ROWS x 40 float32 matrix (row-major).
//
// Exit status: 0 on success, 2 for bad arguments, 1 when a file cannot be read or written or the data is
// unusable.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "feat/feature-mfcc.h"
#include "matrix/compressed-matrix.h"
#include "matrix/kaldi-matrix.h"
#include "mfcc_options.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "qiv_features reads and writes little-endian files in the host's byte order"
#endif

namespace {

// The pipeline's own feature options (mfcc_options.h).
using Tavrin::Qiv::PipelineMfccOptions;
// Turns PCM samples into MFCC matrices, or takes a ready matrix, and writes the result of a lossy
// compression round trip as raw float32 rows. main picks one of two paths by argument count and
// first argument: Features writes the matrix before and after the round trip, while Compress reads
// a matrix and writes only the result. Both share ReadFile, CompressRoundTrip and WriteMatrix.
// Helpers report failure by throwing, and main turns exceptions into a message and exit status 1;
// argument errors return 2 directly.
constexpr int kNumCeps = Tavrin::Qiv::MFCC_NUM_CEPS;
constexpr float kSampleRate = Tavrin::Qiv::MFCC_SAMPLE_FREQUENCY;

const char kUsage[] = "usage: qiv_features IN.s16 PRE.f32 POST.f32\n"
                      "       qiv_features --compress IN.f32 ROWS OUT.f32\n"
                      "  IN.s16   raw 16-bit little-endian mono PCM at 16 kHz\n"
                      "  PRE.f32  features (frames x 40 float32, row-major) before compression\n"
                      "  POST.f32 the same after the compression round trip\n"
                      "  --compress writes the compression round trip of a ROWS x 40 float32 matrix\n";

// Carries a complete message for the user; main prints it after the program name.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

std::vector<char> ReadFile(const std::string &path)
{
    // Binary mode keeps the bytes unchanged, which the size checks in the callers rely on.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open '" + path + "' for reading: " + std::strerror(errno));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ToolError("cannot read '" + path + "'");
    return bytes;
}

void WriteMatrix(const std::string &path, const kaldi::MatrixBase<float> &m)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError("cannot open '" + path + "' for writing: " + std::strerror(errno));
    // Goes row by row because Kaldi may pad rows in memory. Only NumCols values of each are
    // written, so the file has no gaps.
    for (int r = 0; r < m.NumRows(); r++)
        out.write(
            reinterpret_cast<const char *>(m.RowData(r)), static_cast<std::streamsize>(sizeof(float)) * m.NumCols());
    // Closing flushes the buffer, so a late failure such as a full disk shows up in the check that
    // follows.
    out.close();
    if (!out) throw ToolError("cannot write '" + path + "'");
}

// The pipeline's round trip: compress with the automatic method and copy back into the same matrix.
void CompressRoundTrip(kaldi::Matrix<float> *features)
{
    // The compressed copy is complete before the copy back overwrites the matrix, so one matrix
    // can be both source and destination. Its size stays the same.
    kaldi::CompressedMatrix compressed(*features, kaldi::kAutomaticMethod);
    compressed.CopyToMat(features, kaldi::kNoTrans);
}

void Features(const std::string &in_path, const std::string &pre_path, const std::string &post_path)
{
    const std::vector<char> bytes = ReadFile(in_path);
    if (bytes.size() % 2 != 0) throw ToolError("'" + in_path + "' has an odd number of bytes; expected 16-bit samples");
    const size_t count = bytes.size() / 2;
    // Kaldi indexes vectors with a 32-bit signed integer, so a larger count would not survive the
    // casts below.
    if (count > static_cast<size_t>(INT32_MAX)) throw ToolError("'" + in_path + "' is too long");
    // Left uninitialised because the loop sets each element.
    kaldi::Vector<float> wave(static_cast<kaldi::MatrixIndexT>(count), kaldi::kUndefined);
    for (size_t i = 0; i < count; i++) {
        int16_t sample;
        // Copying the bytes avoids reading an int16_t through a char pointer, which could break
        // alignment and aliasing rules.
        std::memcpy(&sample, bytes.data() + 2 * i, sizeof(sample));
        wave(static_cast<kaldi::MatrixIndexT>(i)) = sample;  // unscaled, -32768..32767
    }
    kaldi::Mfcc mfcc(PipelineMfccOptions());
    kaldi::Matrix<float> features;
    // The 1.0 is the vocal tract length warp factor, meaning no warping.
    mfcc.ComputeFeatures(wave, kSampleRate, 1.0, &features);
    // Input too short for a frame, an empty file included, gives zero rows. Checking before the
    // first write leaves existing output files untouched.
    if (features.NumRows() == 0)
        throw ToolError("'" + in_path + "' holds " + std::to_string(count) +
            " samples, too few for one frame (at least 80 are needed)");
    // Must precede the round trip, which replaces the features in place; afterwards the original
    // values are gone.
    WriteMatrix(pre_path, features);
    CompressRoundTrip(&features);
    WriteMatrix(post_path, features);
}

// Returns -1 for anything but a whole positive decimal number in range, so a caller only has to
// test for a negative result.
int ParseRows(const char *text)
{
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12x" stops at the x and is refused. The upper bound keeps rows times columns within 32
    // bits: with 40 columns that is 53687091 rows.
    if (end == text || *end != '\0' || errno != 0 || value <= 0 || value > INT32_MAX / kNumCeps) return -1;
    return static_cast<int>(value);
}

void Compress(const std::string &in_path, int rows, const std::string &out_path)
{
    const std::vector<char> bytes = ReadFile(in_path);
    // Three rows need 3 x 40 x 4 = 480 bytes. Widening to size_t first keeps the product from
    // being computed in int.
    const size_t expected = static_cast<size_t>(rows) * kNumCeps * sizeof(float);
    if (bytes.size() != expected)
        throw ToolError("'" + in_path + "' has " + std::to_string(bytes.size()) + " bytes; " + std::to_string(rows) +
            " rows of 40 float32 values need " + std::to_string(expected));
    kaldi::Matrix<float> m(rows, kNumCeps, kaldi::kUndefined);
    // The file is packed but matrix rows may be padded, so each row is copied to its own start.
    for (int r = 0; r < rows; r++)
        std::memcpy(
            m.RowData(r), bytes.data() + static_cast<size_t>(r) * kNumCeps * sizeof(float), kNumCeps * sizeof(float));
    CompressRoundTrip(&m);
    WriteMatrix(out_path, m);
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        // Tested together with the count, so --compress with a missing argument falls through to
        // the usage message.
        if (argc == 5 && std::strcmp(argv[1], "--compress") == 0) {
            const int rows = ParseRows(argv[3]);
            if (rows < 0) {
                std::fprintf(stderr, "qiv_features: ROWS must be a positive integer, got '%s'\n%s", argv[3], kUsage);
                return 2;
            }
            Compress(argv[2], rows, argv[4]);
            return 0;
        }
        // A leading dash is never taken as an input path, so a mistyped option is not opened as a
        // file; such a file can be given as ./-name.
        if (argc == 4 && argv[1][0] != '-') {
            Features(argv[1], argv[2], argv[3]);
            return 0;
        }
        std::fprintf(stderr, "qiv_features: wrong arguments\n%s", kUsage);
        return 2;
    } catch (const ToolError &e) {
        // The handlers run from specific to general and fall through to the common return 1. The
        // std::exception one has to stay last, or it would catch the others' types first.
        std::fprintf(stderr, "qiv_features: %s\n", e.what());
    } catch (const kaldi::KaldiFatalError &e) {
        std::fprintf(stderr, "qiv_features: %s\n", e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "qiv_features: out of memory\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qiv_features: %s\n", e.what());
    }
    return 1;
}
