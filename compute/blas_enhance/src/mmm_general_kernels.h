// The register tile of the portable matrix-matrix product and the matrix library's x86-64 kernel table: one row for
// the processor, filled once (cpu/x86/x86_kernels.cpp) from cpu_feature_probe_x86.
//
// Adding a variant: declare its function below (its unit compiled at its instruction-set level by the build), add a
// field to X86Kernels, fill it in cpu/x86/x86_kernels.cpp from the feature word, and test it through x86_kernels_for.
#ifndef QIV_COMPUTE_BLAS_MMM_GENERAL_KERNELS_H
#define QIV_COMPUTE_BLAS_MMM_GENERAL_KERNELS_H

#include <cstddef>

#include "data_type.h"

// The operands of one call of the register tile of the portable matrix-matrix product. Element (r, k) of A is at
// a[k·aStep + r·aRowStride]: a packed panel (aStep = rows, aRowStride = 1) or rows of the caller's own matrix
// (aStep = 1, aRowStride = its row length). With segments > 1 the depth is read in that many equal parts, part p
// (k = p·d + i, d = K / segments) at a[segmentOffset[p] + i·aStep + r·aRowStride].
struct MmmGeneralTileOperands {
    const F32 *a;
    U32 aStep;
    U32 aRowStride;
    const F32 *b;  // element (k, j) of B at b[k·columns + j]: a packed strip
    F32 *out;      // output (r, j) at out[r·outStride + j]
    U32 outStride;
    bool accumulate;  // add the sums to the outputs (s + out) instead of storing them
    bool relu;        // with accumulate: each output x = s + out then becomes 0·x where 0·x > x, else x (ReLU)
    // With accumulate, when not null: each output x (after the ReLU) then becomes scale[j]·x + shift[j] (multiply,
    // then add), column j's factor and term.
    const F32 *scale;
    const F32 *shift;
    U32 segments;                 // 0 or 1: the depth in one part
    const size_t *segmentOffset;  // with segments > 1: where each part starts, from a
};

// The register tile: s(r, j) = the sum over ascending k, from zero, of A(r, k)·B(k, j) in single precision (multiply,
// then add), for r < rows (1 to 6), j < columns; stored to, or added to, the outputs.
typedef void (*MmmGeneralTileKernel)(U32 K, U32 rows, const MmmGeneralTileOperands &op);

// The variants the x86 row holds: 8 columns with SSE2 (every x86-64 processor), 16 columns with AVX2. Both give the
// same bits.
void mmm_general_tile_x86_baseline(U32 K, U32 rows, const MmmGeneralTileOperands &op);
void mmm_general_tile_x86_avx2(U32 K, U32 rows, const MmmGeneralTileOperands &op);

struct X86Kernels {
    const char *variant;  // "baseline" or "avx2"

    // Portable matrix-matrix product: the register tile and the width of the B strip it reads.
    MmmGeneralTileKernel mmm_general_tile;
    U32 mmm_general_tile_columns;
};

// The row of this processor: filled once, on first use, from cpu_feature_probe_x86 ("avx2" where the processor
// reports AVX2, else "baseline").
const X86Kernels &x86_kernels();

// The row for a feature word of cpu_feature_probe_x86 (for tests).
X86Kernels x86_kernels_for(U32 features);

// The row of the variant named `variant` ("baseline", "avx2"), or null when there is no such variant or this
// processor cannot run it (tests, benchmarks).
const X86Kernels *x86_kernels_variant(const char *variant);

#endif
