// The algorithm map and its files.
//
// File form, all integers little-endian u32: count, then per entry {key length, key, value length, value}, then an
// end mark 0. The memory form is the per-model map (count and entries) directly followed by the common map.
// File names are built only from the filtered model and device names and fixed parts, so no model name can reach
// outside the directory the caller names.
#include "algorithm_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest key or value the readers accept; a longer length marks a corrupt file or buffer, where reading stops.
constexpr U32 kLongestText = 4096;

// ASCII ranges are compared directly, so the answer does not depend on the locale, and each byte
// of a multi-byte character fails the test.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Cuts a stored text at its first zero byte: the four bytes a, b, zero, c give "ab". The file
// reader and the buffer parser both pass their texts through here, so the two forms yield the same
// strings. At most length bytes are looked at, so the text needs no terminator.
std::string up_to_nul(const char *text, size_t length)
{
    const void *nul = std::memchr(text, '\0', length);
    return std::string(text, nul ? static_cast<const char *>(nul) - text : length);
}

std::string join_directory(const std::string &directory)
{
    if (!directory.empty() && directory.back() != '/') {
        return directory + "/";
    }
    return directory;
}

// Builds the value byte by byte, so the result does not depend on the host's byte order. On a
// short read *value is left as it was.
bool read_u32(FILE *file, U32 *value)
{
    U8 bytes[4];
    if (fread(bytes, 1, 4, file) != 4) {
        return false;
    }
    *value = static_cast<U32>(bytes[0]) | (static_cast<U32>(bytes[1]) << 8) | (static_cast<U32>(bytes[2]) << 16) |
        (static_cast<U32>(bytes[3]) << 24);
    return true;
}

bool read_text(FILE *file, std::string *text)
{
    U32 length = 0;
    // The length is tested before the string is allocated, so a corrupt length cannot ask for a
    // huge block. *text is not touched on failure.
    if (!read_u32(file, &length) || length > kLongestText) {
        return false;
    }
    std::string bytes(length, '\0');
    if (length != 0 && fread(&bytes[0], 1, length, file) != length) {
        return false;
    }
    *text = up_to_nul(bytes.data(), bytes.size());
    return true;
}

void write_u32(FILE *file, U32 value)
{
    U8 bytes[4] = {static_cast<U8>(value), static_cast<U8>(value >> 8), static_cast<U8>(value >> 16),
        static_cast<U8>(value >> 24)};
    fwrite(bytes, 1, 4, file);
}

// The caller must have checked that four bytes are there. Reading through unsigned bytes matters:
// a plain char of 0xFF could be sign-extended and spoil the higher bytes.
U32 load_u32(const char *p)
{
    const U8 *b = reinterpret_cast<const U8 *>(p);
    return static_cast<U32>(b[0]) | (static_cast<U32>(b[1]) << 8) | (static_cast<U32>(b[2]) << 16) |
        (static_cast<U32>(b[3]) << 24);
}

}  // namespace

// Replaces byte for byte, so the length stays the same and an empty name stays empty. A digit is
// kept except in first place: "3d-net.v2" becomes "_d_net_v2".
std::string filter_model_name(const std::string &name)
{
    std::string filtered = name;
    for (size_t i = 0; i < filtered.size(); i++) {
        char c = filtered[i];
        bool keep = is_letter(c) || c == '_' || (i > 0 && is_digit(c));
        if (!keep) {
            filtered[i] = '_';
        }
    }
    return filtered;
}

// Builds the two file names without touching the disk. The common name leaves out the model, so
// models with the same device, arch and data type share that file. The enums enter as numbers, so
// renumbering them changes which files are looked for.
AlgorithmMap::AlgorithmMap(Arch arch_, const std::string &modelName, const std::string &deviceName, DataType dt)
    : arch(arch_), algorithm_loaded(false), common_loaded(false)
{
    std::string model = filter_model_name(modelName);
    std::string device = filter_model_name(deviceName);
    std::string archText = std::to_string(static_cast<int>(arch_));
    std::string dtText = std::to_string(static_cast<unsigned>(dt));
    algorithm_file_name = "algorithmInfo_" + device + "_" + model + "_" + archText + "_" + dtText;
    common_file_name = "commonAlgoInfo_" + device + "_" + archText + "_" + dtText;
}

// Entries read here are merged into the maps already held. The two flags record that a file could
// be opened, and save_to_dir later uses them to leave existing files alone.
void AlgorithmMap::load_from_dir(const std::string &directory)
{
    if (directory.empty()) {
        return;
    }
    std::string path = join_directory(directory);
    algorithm_loaded = read_map_file(algorithm_file_name, path, &algorithm_info);
    common_loaded = read_map_file(common_file_name, path, &common_info);
}

// Returns true once the file opens, even when its content is cut short. A null map reads through
// the entries without storing them, and a repeated key keeps its last value.
bool AlgorithmMap::read_map_file(
    const std::string &fileName, const std::string &directory, std::map<std::string, std::string> *map)
{
    FILE *file = fopen((directory + fileName).c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    U32 count = 0;
    if (read_u32(file, &count)) {
        for (U32 i = 0; i < count; i++) {
            std::string key, value;
            if (!read_text(file, &key) || !read_text(file, &value)) {
                break;  // a truncated or corrupt file: keep the entries read so far
            }
            if (map != nullptr) {
                (*map)[key] = value;
            }
        }
    }
    fclose(file);
    return true;
}

// With no length given the bounds tests have no real limit, so the caller must pass a buffer that
// holds the complete map.
size_t AlgorithmMap::parse_stream(const char *buffer, size_t offset, std::map<std::string, std::string> *map)
{
    return parse_stream(buffer, SIZE_MAX, offset, map);
}

// Returns the offset just past the last complete entry, from where the caller can parse what
// follows. One entry with key "ab" and value "/1/" at offset 0 takes 4 + (4 + 2) + (4 + 3) bytes,
// so 17 is returned. When the count is missing or 0, the offset comes back unchanged.
size_t AlgorithmMap::parse_stream(
    const char *buffer, size_t length, size_t offset, std::map<std::string, std::string> *map)
{
    if (buffer == nullptr || map == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Gives 0 for a position past the end, where the plain unsigned subtraction would wrap to a
    // huge number.
    auto remaining = [&](size_t at) { return at <= length ? length - at : 0; };
    if (remaining(offset) < 4) {
        return offset;
    }
    U32 count = load_u32(buffer + offset);
    if (count == 0) {
        return offset;
    }
    size_t at = offset + 4;
    size_t end = at;
    for (U32 i = 0; i < count; i++) {
        std::string texts[2];
        // p runs ahead through the key and value while at and end wait for both. An entry with a
        // good key but a cut value is therefore neither stored nor counted in the returned offset.
        size_t p = at;
        bool complete = true;
        for (std::string &text : texts) {
            if (remaining(p) < 4) {
                complete = false;
                break;
            }
            U32 n = load_u32(buffer + p);
            p += 4;
            // Comparing n with the bytes left, rather than p + n with length, keeps the test free
            // of overflow.
            if (n > kLongestText || remaining(p) < n) {
                complete = false;
                break;
            }
            text = up_to_nul(buffer + p, n);
            p += n;
        }
        if (!complete) {
            break;  // a corrupt buffer: keep the entries read so far
        }
        (*map)[texts[0]] = texts[1];
        at = p;
        end = p;
    }
    return end;
}

// A loaded per-model file stops the whole save, the common file included. Otherwise the per-model
// map is written even when empty, so that the next load finds a file, while an empty common map is
// not.
void AlgorithmMap::save_to_dir(const std::string &directory)
{
    if (directory.empty() || algorithm_loaded) {
        return;
    }
    std::string path = join_directory(directory);
    write_map_file(algorithm_file_name, path, algorithm_info, algorithm_loaded);
    if (!common_info.empty() && !common_loaded) {
        write_map_file(common_file_name, path, common_info, common_loaded);
    }
}

void AlgorithmMap::write_map_file(const std::string &fileName, const std::string &directory,
    const std::map<std::string, std::string> &map, bool loaded)
{
    if (loaded) {
        return;
    }
    std::string path = directory + fileName;
    // Opening in this mode empties an existing file. The map is then walked in key order, so equal
    // maps give equal bytes.
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        UNI_WARNING_LOG("can not write algorithm file %s.\n", path.c_str());
        return;
    }
    write_u32(file, static_cast<U32>(map.size()));
    for (const auto &entry : map) {
        write_u32(file, static_cast<U32>(entry.first.size()));
        fwrite(entry.first.data(), 1, entry.first.size(), file);
        write_u32(file, static_cast<U32>(entry.second.size()));
        fwrite(entry.second.data(), 1, entry.second.size(), file);
    }
    write_u32(file, 0);
    // Closing flushes buffered data, so a write error such as a full disk may first show here.
    if (fclose(file) != 0) {
        UNI_WARNING_LOG("can not write algorithm file %s.\n", path.c_str());
    }
}

// Reads the numbers between slashes: in "/3/16/" the first pass takes "3" between positions 0 and
// 2, the second "16" between 2 and 5, and a third would find no closing slash and stop. True means
// the key exists, not that count values were filled. With null values the call is a plain test for
// the key.
bool AlgorithmMap::get_algorithm_values(const std::string &key, int *values, unsigned count, bool common)
{
    const std::map<std::string, std::string> &map = common ? common_info : algorithm_info;
    auto found = map.find(key);
    if (found == map.end()) {
        return false;
    }
    const std::string &text = found->second;
    size_t start = text.find('/');
    for (unsigned i = 0; i < count && start != std::string::npos; i++) {
        size_t next = text.find('/', start + 1);
        if (next == std::string::npos) {
            break;  // fewer stored fields than asked for: the rest stays as it was
        }
        std::string field = text.substr(start + 1, next - start - 1);
        if (values != nullptr) {
            values[i] = static_cast<int>(strtol(field.c_str(), nullptr, 10));
        }
        start = next;
    }
    return true;
}

// Writes the form get_algorithm_values reads, so 3 and 16 become "/3/16/". The outer slashes are
// needed because a field counts only between two of them. An existing entry is replaced.
void AlgorithmMap::set_algorithm_values(const std::string &key, const int *values, unsigned count, bool common)
{
    std::string text = "/";
    for (unsigned i = 0; i < count; i++) {
        text += std::to_string(values[i]) + "/";
    }
    (common ? common_info : algorithm_info)[key] = text;
}

// The grid that search_kernel_config rounds to. Both lists must stay ascending, since the search
// takes the last value that fits and uses the back element as the largest. Null outputs are
// skipped.
void AlgorithmMap::tuning_limits(
    unsigned *step, unsigned *cap, std::vector<unsigned> *filterWidths, std::vector<int> *strideWidths)
{
    if (step) *step = 16;
    if (cap) *cap = 640;
    if (filterWidths) *filterWidths = {1, 2, 3, 4, 5, 7};
    if (strideWidths) *strideWidths = {1, 2};
}

// Entries are found by exact text, so storing and searching must both build keys in this order. A
// negative stride is written as its unsigned value, -1 as 4294967295.
std::string AlgorithmMap::tuning_key(
    int op, int dt, unsigned ic, unsigned ih, unsigned iw, unsigned fn, unsigned fh, unsigned fw, int sh, int sw)
{
    return "op" + std::to_string(op) + "dt" + std::to_string(dt) + "ic" + std::to_string(ic) + "ih" +
        std::to_string(ih) + "iw" + std::to_string(iw) + "fn" + std::to_string(fn) + "fh" + std::to_string(fh) + "fw" +
        std::to_string(fw) + "sh" + std::to_string(static_cast<unsigned>(sh)) + "sw" +
        std::to_string(static_cast<unsigned>(sw));
}

bool AlgorithmMap::search_kernel_config(int op, int dt, unsigned ic, unsigned ih, unsigned iw, unsigned fn, unsigned fh,
    unsigned fw, int sh, int sw, int *values, unsigned count)
{
    if (common_info.empty()) {
        return false;
    }
    unsigned step, cap;
    std::vector<unsigned> filterWidths;
    std::vector<int> strideWidths;
    tuning_limits(&step, &cap, &filterWidths, &strideWidths);
    // Rounds up to a multiple of step and limits the result to cap: 17 becomes 32, 700 becomes 704
    // and then 640, and 0 stays 0. The 64-bit sum keeps values near the unsigned maximum from
    // wrapping to a small bucket.
    auto bucket = [&](unsigned v) {
        unsigned long long up = (static_cast<unsigned long long>(v) + step - 1) / step * step;
        return static_cast<unsigned>(up < cap ? up : cap);
    };
    ic = bucket(ic);
    ih = bucket(ih);
    iw = bucket(iw);
    fn = bucket(fn);
    unsigned largest = fh > fw ? fh : fw;
    // No listed width is 0 or less, so the loop below would choose nothing; this case takes the
    // largest width, 7.
    if (largest == 0) {
        fw = filterWidths.back();
    } else {
        // Keeps the last listed width not above the larger filter side: 6 gives 5, and 7 or more
        // gives 7.
        for (unsigned v : filterWidths) {
            if (v <= largest) {
                fw = v;
            }
        }
    }
    // A stride width of 0 or less takes the largest listed one, 2. Positive values round down to
    // the list, so 3 also gives 2.
    if (sw <= 0) {
        sw = strideWidths.back();
    } else {
        int chosen = strideWidths.front();
        for (int v : strideWidths) {
            if (v <= sw) {
                chosen = v;
            }
        }
        sw = chosen;
    }
    return get_algorithm_values(tuning_key(op, dt, ic, ih, iw, fn, fh, fw, sh, sw), values, count, true);
}
