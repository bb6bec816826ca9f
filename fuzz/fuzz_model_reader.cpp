// Fuzz target: a model image of any bytes, read with its length, with and without fp16 capability. A refused
// image ends in the fatal log, which here throws back to the target instead of ending the process; anything else
// (a read or write outside a buffer, undefined behaviour, a wrapped size) is a finding.
#include <cstdint>
#include <cstring>
#include <vector>

#include "int8_weight_layers.hpp"
#include "model_spec.h"

namespace {
struct FatalEnd {};
void throw_fatal()
{
    throw FatalEnd();
}

void read_once(const std::vector<uint8_t> &image, bool fp16)
{
    ModelSpec ms;
    std::memset(&ms, 0, sizeof(ms));
    try {
        mt_load_model_for_processor(image.data(), image.size(), &ms, fp16, computes_with_int8_weights);
    } catch (const FatalEnd &) {
    }
    mt_destroy_model(&ms);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qiv_set_fatal_hook(throw_fatal);
    // An exact-size heap copy, so that any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    if (image.empty()) {
        return 0;
    }
    read_once(image, false);
    read_once(image, true);
    return 0;
}
