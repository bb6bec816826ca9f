// The register tile of the portable matrix-matrix product for AVX2: 6 rows by 16 columns. The build compiles this unit
// for AVX2 (separate multiply and add instructions, no fused multiply-add, so it gives the baseline tile's bits); it is
// only reached through the x86 kernel table on a processor that reports AVX2. Code of this unit must never run on a
// processor without AVX2.
#include "mmm_general_kernels.h"
#include "mmm_general_tile.h"

void mmm_general_tile_x86_avx2(U32 K, U32 rows, const MmmGeneralTileOperands &op)
{
    mmm_general_tile<8, 2>(K, rows, op);
}
