// The DF_NKN32K4 packer of the int8 matrix-vector product (baseline code).
#include "cpu_feature_probe.h"

#include <cstring>

#include "cpu/arm/int8/blas_int8.h"

U32 mvm_nkn32k4_bytes_int8(U32 N, U32 K)
{
    return N / 32 * 32 * int8_round_up(K, 4) + N % 32 * K;
}

Status mvm_transform_weight_int8(TensorDesc desc, const INT8 *src, INT8 *dst)
{
    DataType dt = DT_I8;
    DataFormat df = DF_NORMAL;
    U32 N = 0, K = 0;
    // W(n, k) at src[n·rowStride + k·kStride].
    size_t rowStride = 0, kStride = 0;
    switch (desc.df) {
        case DF_NORMAL:
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
            rowStride = K;
            kStride = 1;
            break;
        case DF_TRANSPOSE:
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
            rowStride = 1;
            kStride = N;
            break;
        default: return NOT_SUPPORTED;
    }
    const U32 K4 = int8_round_up(K, 4), groups = K4 / 4, panels = N / 32;
    for (U32 p = 0; p < panels; p++) {
        INT8 *panel = dst + (size_t)p * 32 * K4;
        for (U32 g = 0; g < groups; g++) {
            U32 k0 = 4 * g, run = (K - k0 < 4) ? K - k0 : 4;
            INT8 *out = panel + (size_t)g * 128;
            if (kStride == 1) {
                for (U32 r = 0; r < 32; r++) {
                    const INT8 *row = src + (size_t)(32 * p + r) * rowStride + k0;
                    if ((k0 & 63) == 0) {
                        __builtin_prefetch(row + 64, 0, 2);
                    }
                    memcpy(out + 4 * r, row, run);
                    memset(out + 4 * r + run, 0, 4 - run);
                }
            } else {
                for (U32 t = 0; t < 4; t++) {
                    if (t < run) {
                        __builtin_prefetch(src + (size_t)(k0 + 4 + t) * kStride + 32 * p, 0, 2);
                    }
                }
                for (U32 r = 0; r < 32; r++) {
                    for (U32 t = 0; t < 4; t++) {
                        out[4 * r + t] = t < run ? src[(size_t)(k0 + t) * kStride + 32 * p + r] : 0;
                    }
                }
            }
        }
    }
    INT8 *rows = dst + (size_t)panels * 32 * K4;
    for (U32 n = panels * 32; n < N; n++) {
        INT8 *out = rows + (size_t)(n - panels * 32) * K;
        if (kStride == 1) {
            memcpy(out, src + (size_t)n * rowStride, K);
        } else {
            for (U32 k = 0; k < K; k++) {
                out[k] = src[(size_t)k * kStride + n];
            }
        }
    }
    return SUCCESS;
}
