// Per-model memory of chosen kernel algorithms: a per-model map keyed by operator name and a common map keyed by
// a convolution's bucketed shape, each with a file of its own in a directory the caller names.
#ifndef QIV_COMMON_UNI_ALGORITHM_MAP_H
#define QIV_COMMON_UNI_ALGORITHM_MAP_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "data_type.h"
#include "error.h"

// Keeps letters, digits and '_' (the first character: letters and '_'); every other byte becomes '_'.
std::string filter_model_name(const std::string &name);

class AlgorithmMap {
public:
    // Files: "algorithmInfo_" + device + "_" + model + "_" + arch + "_" + dt and
    // "commonAlgoInfo_" + device + "_" + arch + "_" + dt, from the filtered names.
    AlgorithmMap(Arch arch, const std::string &modelName, const std::string &deviceName, DataType dt);

    // Reads both files from `directory` (nothing for an empty directory); sets the loaded flags.
    void load_from_dir(const std::string &directory);

    // Reads one map in the memory form (a count, then {u32 key length, key, u32 value length, value} entries) from
    // buffer + offset; returns the offset past it, or `offset` when the count is 0. A null buffer or map is fatal.
    // The bounded form reads nothing at or past buffer + length and stops at the first entry that would.
    size_t parse_stream(const char *buffer, size_t offset, std::map<std::string, std::string> *map);
    size_t parse_stream(const char *buffer, size_t length, size_t offset, std::map<std::string, std::string> *map);

    // Writes the per-model map (unless it was loaded) and the common map (when it has entries and was not loaded).
    void save_to_dir(const std::string &directory);

    bool read_map_file(
        const std::string &fileName, const std::string &directory, std::map<std::string, std::string> *map);
    void write_map_file(const std::string &fileName, const std::string &directory,
        const std::map<std::string, std::string> &map, bool loaded);

    // Fills values[0..count-1] from the stored text "/v0/v1/.../"; false when the key is absent.
    bool get_algorithm_values(const std::string &key, int *values, unsigned count, bool common = false);
    // Stores "/" + each value + "/" under the key.
    void set_algorithm_values(const std::string &key, const int *values, unsigned count, bool common = false);

    // The common-map lookup of a convolution's algorithm by its bucketed shape.
    bool search_kernel_config(int op, int dt, unsigned ic, unsigned ih, unsigned iw, unsigned fn, unsigned fh,
        unsigned fw, int sh, int sw, int *values, unsigned count);

    // Step 16 and cap 640 for ic, ih, iw, fn; filter widths {1, 2, 3, 4, 5, 7}; stride widths {1, 2}.
    static void tuning_limits(
        unsigned *step, unsigned *cap, std::vector<unsigned> *filterWidths, std::vector<int> *strideWidths);
    static std::string tuning_key(
        int op, int dt, unsigned ic, unsigned ih, unsigned iw, unsigned fn, unsigned fh, unsigned fw, int sh, int sw);

    std::map<std::string, std::string> algorithm_info;
    std::string algorithm_file_name;
    Arch arch;
    bool algorithm_loaded;
    std::map<std::string, std::string> common_info;
    std::string common_file_name;
    bool common_loaded;
};

#endif
