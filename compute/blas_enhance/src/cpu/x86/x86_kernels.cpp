// The matrix library's x86-64 kernel table, filled once from the processor's feature word.
#include "cpu_feature_probe.h"

#include <cstring>

#include "mmm_general_kernels.h"

namespace {

// Chooses the register tile of the portable matrix product from the processor's features, or by
// name for a caller that wants a given variant. The last field is the tile's column count, 4·2 = 8
// or 8·2 = 16, and must match the tile beside it.
const X86Kernels x86_baseline = {"baseline", mmm_general_tile_x86_baseline, 8};
const X86Kernels x86_avx2 = {"avx2", mmm_general_tile_x86_avx2, 16};

}  // namespace

X86Kernels x86_kernels_for(U32 features)
{
    return (features & QIV_X86_FEATURE_AVX2) ? x86_avx2 : x86_baseline;
}

const X86Kernels &x86_kernels()
{
    // The local static is initialised once, even with several threads calling, so the probe is not
    // repeated here.
    static const X86Kernels row = x86_kernels_for(cpu_feature_probe_x86());
    return row;
}

const X86Kernels *x86_kernels_variant(const char *variant)
{
    if (variant == nullptr) {
        return nullptr;
    }
    if (strcmp(variant, x86_baseline.variant) == 0) {
        return &x86_baseline;
    }
    // A known name is not enough: the AVX2 tile would hit illegal instructions on a processor
    // without them.
    if (strcmp(variant, x86_avx2.variant) == 0 && (cpu_feature_probe_x86() & QIV_X86_FEATURE_AVX2)) {
        return &x86_avx2;
    }
    return nullptr;
}
