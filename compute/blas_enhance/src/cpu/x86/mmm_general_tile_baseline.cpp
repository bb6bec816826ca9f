// The register tile of the portable matrix-matrix product for the x86-64 baseline (SSE2): 6 rows by 8 columns.
#include "cpu_feature_probe.h"

#include "kernel_table.h"
#include "mmm_general_tile.h"

void mmm_general_tile_x86_baseline(
    U32 K, U32 rows, const F32 *a, const F32 *b, F32 *out, U32 outStride, bool accumulate)
{
    mmm_general_tile<4, 2>(K, rows, a, b, out, outStride, accumulate);
}
