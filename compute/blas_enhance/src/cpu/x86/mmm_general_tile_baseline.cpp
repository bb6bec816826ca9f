// The register tile of the portable matrix-matrix product for the x86-64 baseline (SSE2): 6 rows by 8 columns.

#include "mmm_general_kernels.h"
#include "mmm_general_tile.h"

void mmm_general_tile_x86_baseline(U32 K, U32 rows, const MmmGeneralTileOperands &op)
{
    mmm_general_tile<4, 2>(K, rows, op);
}
