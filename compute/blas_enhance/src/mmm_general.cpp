// Portable matrix-matrix product C += A·B (fp32, fp16, int8).
//
// The result of every output is fixed: s = 0; for k = 0 .. K-1 in ascending order s += A(m, k)·B(k, n) in single
// precision (the product rounded, then added); then the output becomes s + C(m, n) in the output's type. The kernel
// keeps exactly that order and computes many outputs at once: a register tile of MR rows by NR columns holds MR·NR
// independent sums, one per vector lane, over MR rows of A (read where they are for single-precision rows that are
// not transposed, else from a packed copy in panels of MR rows, k-major) and a packed NR-column strip of B (k-major,
// zero padded). fp16 and int8 operands are widened to single precision while they are packed;
// a product of two widened int8 values is exact, so it equals the exact integer product converted to single
// precision.
//
// On x86-64 the tile exists twice, for the baseline instruction set and for AVX2, and is taken from the x86 kernel
// table (AVX2 where the processor reports it); both give the same bits, as separate multiply and add instructions are
// used (no fused multiply-add). When the packing buffers cannot be allocated the same sums are computed by the plain
// loop.

#include "blas_general.h"
#include "blas_transpose4.h"
#include "blas_general_steps.h"
#include "mmm_general_kernels.h"
#include "mmm_general_tile.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

template <typename T, typename TC>
void mmm_plain(U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const T *A, const T *B, TC *C)
{
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            F32 s = 0;
            for (U32 k = 0; k < K; k++) {
                F32 a = widen(transposeA ? A[(size_t)k * M + m] : A[(size_t)m * K + k]);
                F32 b = widen(transposeB ? B[(size_t)n * K + k] : B[(size_t)k * N + n]);
                F32 p = a * b;
                s = s + p;
            }
            update(C + (size_t)m * N + n, s);
        }
    }
}

constexpr U32 MR = MMM_GENERAL_TILE_ROWS;

// Rows m0 .. m0+h-1 of A, widened, k-major: element (m0 + r, k) at dst[k·h + r]. (Single-precision rows that are
// not transposed are read in place by the tile.)
template <typename T>
BLAS_INLINE void pack_a_panel(U32 M, U32 K, bool transposeA, const T *A, U32 m0, U32 h, F32 *dst)
{
    if (h == MR && !transposeA) {
        const T *src = A + (size_t)m0 * K;
        for (U32 k = 0; k < K; k++) {
#pragma GCC unroll 8
            for (U32 r = 0; r < MR; r++) {
                dst[(size_t)k * MR + r] = widen(src[(size_t)r * K + k]);
            }
        }
    } else if (h == MR) {
        for (U32 k = 0; k < K; k++) {
            const T *src = A + (size_t)k * M + m0;
#pragma GCC unroll 8
            for (U32 r = 0; r < MR; r++) {
                dst[(size_t)k * MR + r] = widen(src[r]);
            }
        }
    } else {
        for (U32 k = 0; k < K; k++) {
            for (U32 r = 0; r < h; r++) {
                dst[(size_t)k * h + r] = widen(transposeA ? A[(size_t)k * M + m0 + r] : A[(size_t)(m0 + r) * K + k]);
            }
        }
    }
}

// dst[c·dstStride + r] = src[r·srcStride + c] for r, c in 0 .. 3.
BLAS_INLINE void transpose_4x4(const F32 *src, size_t srcStride, F32 *dst, size_t dstStride)
{
    BlasV4 o[4];
    blas_transpose_4x4(src, srcStride, o);
    // Four stores written out: as a loop the compiler kept the block on the stack and copied it from there.
    memcpy(dst, &o[0], sizeof(BlasV4));
    memcpy(dst + dstStride, &o[1], sizeof(BlasV4));
    memcpy(dst + 2 * dstStride, &o[2], sizeof(BlasV4));
    memcpy(dst + 3 * dstStride, &o[3], sizeof(BlasV4));
}

// The first K - K mod 4 rows of a full strip of NR columns from a transposed fp32 B (column n0 + j at src + j·K),
// four columns by four k at a time; the strip's width is a constant, so every store has a fixed offset.
template <U32 NR>
BLAS_INLINE U32 pack_b_strip_transposed_4x4(U32 K, const F32 *src, F32 *dst)
{
    U32 k0 = 0;
    for (; k0 + 4 <= K; k0 += 4) {
#pragma GCC unroll 4
        for (U32 j = 0; j < NR; j += 4) {
            transpose_4x4(src + (size_t)j * K + k0, K, dst + (size_t)k0 * NR + j, NR);
        }
    }
    return k0;
}

// Columns n0 .. n0+w-1 of B, widened, k-major in rows of nr values: element (k, n0 + j) at dst[k·nr + j]; the
// columns w .. nr-1 are zero.
template <typename T>
BLAS_INLINE void pack_b_strip(U32 N, U32 K, bool transposeB, const T *B, U32 n0, U32 w, U32 nr, F32 *dst)
{
    if (!transposeB) {
        for (U32 k = 0; k < K; k++) {
            const T *src = B + (size_t)k * N + n0;
            F32 *d = dst + (size_t)k * nr;
            if constexpr (std::is_same<T, F32>::value) {
                if (w == nr) {
                    memcpy(d, src, nr * sizeof(F32));
                    continue;
                }
            }
            U32 j = 0;
            for (; j < w; j++) {
                d[j] = widen(src[j]);
            }
            for (; j < nr; j++) {
                d[j] = 0;
            }
        }
    } else {
        // Full fp32 strips of the tiles' widths (8 and 16 columns) four columns by four k at a time, transposed in
        // registers; any other strip k by k below.
        U32 k0 = 0;
        if constexpr (std::is_same<T, F32>::value) {
            if (w == nr && nr == 16) {
                k0 = pack_b_strip_transposed_4x4<16>(K, B + (size_t)n0 * K, dst);
            } else if (w == nr && nr == 8) {
                k0 = pack_b_strip_transposed_4x4<8>(K, B + (size_t)n0 * K, dst);
            }
        }
        // k by k, each strip row written whole: the w source rows are read side by side, each in order.
        for (U32 k = k0; k < K; k++) {
            const T *src = B + (size_t)n0 * K + k;
            F32 *d = dst + (size_t)k * nr;
            U32 j = 0;
            for (; j < w; j++) {
                d[j] = widen(src[(size_t)j * K]);
            }
            for (; j < nr; j++) {
                d[j] = 0;
            }
        }
    }
}

// All of B in strips of nr columns, strip s at dst + s·K·nr (ceil(N / nr)·nr·K values).
template <typename T>
void pack_b_strips(U32 N, U32 K, bool transposeB, const T *B, U32 nr, F32 *dst)
{
    for (U32 n0 = 0; n0 < N; n0 += nr) {
        U32 w = (N - n0 < nr) ? N - n0 : nr;
        pack_b_strip(N, K, transposeB, B, n0, w, nr, dst + (size_t)(n0 / nr) * K * nr);
    }
}

// The ReLU of the activation's per-value definition with slope 0: 0·x where 0·x > x, else x.
BLAS_INLINE F32 relu_value(F32 x)
{
    F32 z = 0.0f * x;
    return z > x ? z : x;
}

// Adds the h x w sums of a tile (rows of nr sums) to C at (m0, n0); each output then takes the epilogue (fp32 only).
template <typename TC>
BLAS_INLINE void store_tile(
    U32 N, U32 h, U32 w, U32 nr, const F32 *sums, TC *C, U32 m0, U32 n0, const MmmStoreEpilogue &epilogue = {})
{
    for (U32 r = 0; r < h; r++) {
        TC *c = C + (size_t)(m0 + r) * N + n0;
        const F32 *s = sums + r * nr;
        U32 j = 0;
        if constexpr (std::is_same<TC, F32>::value) {
            // Four outputs at a time: each lane is its own output's s + C.
            for (; j + 4 <= w; j += 4) {
                BlasV4 sv, cv;
                memcpy(&sv, s + j, sizeof(BlasV4));
                memcpy(&cv, c + j, sizeof(BlasV4));
                cv = sv + cv;
                memcpy(c + j, &cv, sizeof(BlasV4));
            }
        }
        for (; j < w; j++) {
            update(c + j, s[j]);
        }
        if constexpr (std::is_same<TC, F32>::value) {
            for (j = 0; (epilogue.relu || epilogue.scale != nullptr) && j < w; j++) {
                F32 x = epilogue.relu ? relu_value(c[j]) : c[j];
                if (epilogue.scale != nullptr) {
                    F32 p = epilogue.scale[n0 + j] * x;
                    x = p + epilogue.shift[n0 + j];
                }
                c[j] = x;
            }
        }
    }
}

// The register tile that a product runs and the width of the B strip it reads.
struct TileKernel {
    MmmGeneralTileKernel tile;
    U32 columns;
};

constexpr U32 STRIP_MAX = 16;  // the widest strip of B that a tile reads

#if !defined(__x86_64__)
void mmm_general_tile_portable(U32 K, U32 rows, const MmmGeneralTileOperands &op)
{
    mmm_general_tile<4, 4>(K, rows, op);
}
#endif

// The tile of this processor: on x86-64 the one of the x86 kernel table (AVX2 where the processor reports it).
TileKernel default_tile()
{
#if defined(__x86_64__)
    const X86Kernels &row = x86_kernels();
    return {row.mmm_general_tile, row.mmm_general_tile_columns};
#else
    return {mmm_general_tile_portable, 16};
#endif
}

// Whether the tile reads A where it is (single-precision rows, not transposed) instead of from a packed copy.
template <typename T>
constexpr bool reads_a_in_place(bool transposeA)
{
    return std::is_same<T, F32>::value && !transposeA;
}

// The bytes of A that the tile reads for one more row: K values, or, for rows read in place in segments, the rows'
// stride (consecutive rows of a TDNN layer share all but that many of their values).
constexpr size_t a_row_bytes(U32 K, const MmmRowsOfA *rowsOfA)
{
    return (size_t)((rowsOfA != nullptr && rowsOfA->segments > 1 && rowsOfA->rowStride < K) ? rowsOfA->rowStride : K) *
        sizeof(F32);
}

// The rows of A are taken in blocks that stay in the second-level cache (together with the strip of B the tile
// reads) while every strip of B passes over them, so that A is fetched from memory once, not once per strip.
// Each output is still one tile's sum over all of K: the blocks change the order in which outputs are computed,
// never the order of any output's additions.
constexpr size_t A_BLOCK_BYTES = 192 * 1024;

// Rows per block: a multiple of the tile's rows, at least one tile.
constexpr U32 a_block_rows(size_t rowBytes)
{
    size_t rows = (rowBytes == 0 ? A_BLOCK_BYTES : A_BLOCK_BYTES / rowBytes) / MR * MR;
    return rows < MR ? MR : (rows > 0x7FFFFFF0u ? 0x7FFFFFF0u : (U32)rows);
}

// packedA holds M·K values (unused when the tile reads A in place), packedB K·nr values. With `prepackedB` the strips
// are read from there (strip s at s·K·nr) instead of packed from B into packedB (once per block of rows of A).
template <typename T, typename TC>
void mmm_packed(TileKernel kernel, U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const T *A, const T *B, TC *C,
    F32 *packedA, F32 *packedB, const F32 *prepackedB = nullptr, const MmmStoreEpilogue &epilogue = {},
    const MmmRowsOfA *rowsOfA = nullptr)
{
    const U32 nr = kernel.columns;
    alignas(64) F32 sums[MR * STRIP_MAX];
    const bool inPlace = reads_a_in_place<T>(transposeA);
    if (!inPlace) {
        for (U32 m0 = 0; m0 < M; m0 += MR) {
            U32 h = (M - m0 < MR) ? M - m0 : MR;
            pack_a_panel(M, K, transposeA, A, m0, h, packedA + (size_t)m0 * K);
        }
    }
    const U32 blockRows = a_block_rows(a_row_bytes(K, inPlace ? rowsOfA : nullptr));
    for (U32 mb = 0, mEnd = 0; mb < M; mb = mEnd) {
        mEnd = (M - mb < blockRows) ? M : mb + blockRows;
        for (U32 n0 = 0; n0 < N; n0 += nr) {
            U32 w = (N - n0 < nr) ? N - n0 : nr;
            if (prepackedB != nullptr) {
                packedB = const_cast<F32 *>(prepackedB) + (size_t)(n0 / nr) * K * nr;  // read only
            } else {
                pack_b_strip(N, K, transposeB, B, n0, w, nr, packedB);
            }
            for (U32 m0 = mb; m0 < mEnd; m0 += MR) {
                U32 h = (mEnd - m0 < MR) ? mEnd - m0 : MR;
                // The outputs this tile adds to are fetched while it computes.
                for (U32 r = 0; r < h; r++) {
                    __builtin_prefetch(C + (size_t)(m0 + r) * N + n0);
                }
                // A packed copy of A exists only where the tile does not read A in place (packedA may be null then).
                const F32 *aPanel = inPlace ? nullptr : packedA + (size_t)m0 * K;
                MmmGeneralTileOperands op = {
                    aPanel, h, 1, packedB, sums, nr, false, false, nullptr, nullptr, 0, nullptr};
                if (inPlace) {
                    const U32 rowStride = (rowsOfA != nullptr) ? rowsOfA->rowStride : K;
                    op.a = reinterpret_cast<const F32 *>(A) + (size_t)m0 * rowStride;  // T is F32 here
                    op.aStep = 1;
                    op.aRowStride = rowStride;
                    if (rowsOfA != nullptr) {
                        op.segments = rowsOfA->segments;
                        op.segmentOffset = rowsOfA->segmentOffset;
                    }
                }
                if constexpr (std::is_same<TC, F32>::value) {
                    // A whole strip of single-precision outputs: the tile adds its sums to C itself (s + C, as update).
                    if (w == nr) {
                        op.out = C + (size_t)m0 * N + n0;
                        op.outStride = N;
                        op.accumulate = true;
                        op.relu = epilogue.relu;
                        if (epilogue.scale != nullptr) {
                            op.scale = epilogue.scale + n0;
                            op.shift = epilogue.shift + n0;
                        }
                        kernel.tile(K, h, op);
                        continue;
                    }
                }
                kernel.tile(K, h, op);
                store_tile(N, h, w, nr, sums, C, m0, n0, epilogue);
            }
        }
    }
}

template <typename T, typename TC>
void mmm_dispatch(
    TileKernel kernel, U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const T *A, const T *B, TC *C)
{
    if (M == 0 || N == 0) {
        return;
    }
    // Packed A (M·K values, unless the tile reads A in place) and one strip of B (K·STRIP_MAX values); with more
    // than one block of rows of A, all of B, packed once (ceil(N / nr)·nr·K values), instead of one strip.
    const bool blocked = M > a_block_rows(a_row_bytes(K, nullptr));
    const U32 nr = kernel.columns;
    unsigned long long packedAElements = reads_a_in_place<T>(transposeA) ? 0 : (unsigned long long)M * K;
    unsigned long long packedBElements =
        (unsigned long long)K * (blocked ? ((unsigned long long)N + nr - 1) / nr * nr : STRIP_MAX);
    unsigned long long elements = packedAElements + packedBElements;
    F32 *buffer = nullptr;
    if (elements < (unsigned long long)(SIZE_MAX / sizeof(F32)) - 16) {
        buffer = static_cast<F32 *>(
            ::operator new((size_t)(elements + 16) * sizeof(F32), std::align_val_t(64), std::nothrow));
    }
    if (buffer == nullptr) {
        mmm_plain(N, M, K, transposeA, transposeB, A, B, C);
        return;
    }
    F32 *packedB = buffer;
    F32 *packedA = buffer + (size_t)packedBElements + 16;
    if (blocked) {
        pack_b_strips(N, K, transposeB, B, nr, packedB);
        mmm_packed(kernel, N, M, K, transposeA, transposeB, A, B, C, packedA, nullptr, packedB);
    } else {
        mmm_packed(kernel, N, M, K, transposeA, transposeB, A, B, C, packedA, packedB);
    }
    ::operator delete(buffer, std::align_val_t(64));
}

Status mmm_general(TileKernel kernel, U32 N, U32 M, U32 K, bool transposeA, bool transposeB, DataType dt, const void *A,
    const void *B, void *C)
{
    switch (dt) {
        case DT_F32:
            mmm_dispatch(kernel, N, M, K, transposeA, transposeB, static_cast<const F32 *>(A),
                static_cast<const F32 *>(B), static_cast<F32 *>(C));
            return SUCCESS;
        case DT_F16:
            mmm_dispatch(kernel, N, M, K, transposeA, transposeB, static_cast<const F16 *>(A),
                static_cast<const F16 *>(B), static_cast<F16 *>(C));
            return SUCCESS;
        case DT_I8:
            mmm_dispatch(kernel, N, M, K, transposeA, transposeB, static_cast<const INT8 *>(A),
                static_cast<const INT8 *>(B), static_cast<I32 *>(C));
            return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

U32 matrix_matrix_multiply_general_strip_width()
{
    return default_tile().columns;
}

void matrix_matrix_multiply_pack_rhs_general(U32 N, U32 K, bool transposeB, const F32 *B, U32 width, F32 *dst)
{
    pack_b_strips(N, K, transposeB, B, width, dst);
}

Status matrix_matrix_multiply_general_packed_rhs(U32 N, U32 M, U32 K, bool transposeA, U32 width, const F32 *A,
    const F32 *packedB, F32 *C, const MmmStoreEpilogue &epilogue, const MmmRowsOfA *rowsOfA)
{
    TileKernel kernel = default_tile();
    if (transposeA) {
        return NOT_SUPPORTED;  // the tile reads the rows of A in place only
    }
    if (width != kernel.columns) {
        return NOT_MATCH;
    }
    if (M == 0 || N == 0) {
        return SUCCESS;
    }
    if (epilogue.scale != nullptr && epilogue.shift == nullptr) {
        return NULL_POINTER;
    }
    if (rowsOfA != nullptr && rowsOfA->segments > 1 &&
        (rowsOfA->segmentOffset == nullptr || K % rowsOfA->segments != 0)) {
        return NOT_MATCH;
    }
    mmm_packed(kernel, N, M, K, false, false, A, A, C, nullptr, nullptr, packedB, epilogue, rowsOfA);
    return SUCCESS;
}

void matrix_matrix_multiply_general_tile(MmmGeneralTileKernel *tile, U32 *columns)
{
    TileKernel kernel = default_tile();
    *tile = kernel.tile;
    *columns = kernel.columns;
}

Status matrix_matrix_multiply_general_fp16(
    U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const F16 *A, const F16 *B, F16 *C)
{
    return mmm_general(default_tile(), N, M, K, transposeA, transposeB, DT_F16, A, B, C);
}

Status matrix_matrix_multiply_general(
    U32 N, U32 M, U32 K, bool transposeA, bool transposeB, DataType dt, const void *A, const void *B, void *C)
{
    return mmm_general(default_tile(), N, M, K, transposeA, transposeB, dt, A, B, C);
}

Status matrix_matrix_multiply_general_variant(const char *variant, U32 N, U32 M, U32 K, bool transposeA,
    bool transposeB, DataType dt, const void *A, const void *B, void *C)
{
#if defined(__x86_64__)
    const X86Kernels *row = x86_kernels_variant(variant);
    if (row != nullptr) {
        return mmm_general(
            {row->mmm_general_tile, row->mmm_general_tile_columns}, N, M, K, transposeA, transposeB, dt, A, B, C);
    }
#else
    (void)variant;
    (void)N;
    (void)M;
    (void)K;
    (void)transposeA;
    (void)transposeB;
    (void)dt;
    (void)A;
    (void)B;
    (void)C;
#endif
    return NOT_SUPPORTED;
}
