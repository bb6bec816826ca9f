// The dot-product tiles that both int8 dot-product kernels share: 8 or 4 rows by a panel of 1 to 3 columns, and 1 to 3
// rows by a 12-wide panel. Compiled for ARMv8.2-A DotProd; reached only from mmm_int8_A55 and mmm_int8_A76.
#include "cpu/arm/int8/dotprod/mmm_int8_sdot_kernel.h"

namespace {

template <U32 RQ>
void columns_tile(U32 MInner, U32 N, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C)
{
    switch (MInner) {
        case 1: sdot_columns_tile<RQ, 1>(K4 / 4, packedA, packedB, C, N); break;
        case 2: sdot_columns_tile<RQ, 2>(K4 / 4, packedA, packedB, C, N); break;
        case 3: sdot_columns_tile<RQ, 3>(K4 / 4, packedA, packedB, C, N); break;
        default: break;
    }
}

}  // namespace

void mmm_int8_tile_8xn(U32 MInner, U32 N, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C)
{
    CHECK_REQUIREMENT(MInner < 4);
    columns_tile<2>(MInner, N, K4, packedA, packedB, C);
}

void mmm_int8_tile_4xn(U32 MInner, U32 N, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C)
{
    CHECK_REQUIREMENT(MInner < 4);
    columns_tile<1>(MInner, N, K4, packedA, packedB, C);
}

void mmm_int8_tile_mx12(U32 N, U32 h, U32 K4, const INT8 *packedA, const INT8 *packedB, I32 *C)
{
    CHECK_REQUIREMENT(h < 4);
    switch (h) {
        case 1: sdot_rows_tile<1, 3>(K4 / 4, packedA, packedB, C, N); break;
        case 2: sdot_rows_tile<2, 3>(K4 / 4, packedA, packedB, C, N); break;
        case 3: sdot_rows_tile<3, 3>(K4 / 4, packedA, packedB, C, N); break;
        default: break;
    }
}
