// Scalar models of the ARM matrix kernels, each in the order of operations its kernel keeps, for the ARM tests: the
// fp32 kernels' fused chains (fmaf), and the fp16 kernels' half-precision fused steps, additions and single-precision
// corners. Plus operands, the panel cutting of the packed layouts, and the error bounds against the portable kernels.
#ifndef QIV_TESTS_ARM_BLAS_ARM_MODEL_H
#define QIV_TESTS_ARM_BLAS_ARM_MODEL_H

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include <string>
#include <utility>

#include "../blas_test_util.h"
#include "data_type.h"

namespace armmodel {

// ---- operands ----

using blas_test::bits;
using blas_test::random_f32;  // 2^-6 to 2^6 in magnitude: another order of the same sums shows in the low bits

// Half-precision values in ±2^-3 .. ±1 (sums of a few thousand products stay far from overflow), rounding showing in
// every step.
inline std::vector<F16> random_f16(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-3, 0);
    std::vector<F16> v(n);
    for (auto &x : v) {
        x = F16(std::ldexp(mantissa(gen), exponent(gen)));
    }
    return v;
}

// Small integers: every product and every partial sum is exact in both precisions (sums stay below 2048).
template <typename T>
std::vector<T> small_integers(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-3, 3);
    std::vector<T> v(n);
    for (auto &x : v) {
        x = T((float)dist(gen));
    }
    return v;
}

// ---- shapes ----

// M, N and K of the matrix-matrix cases: every combination of 1, 7, 8, 9, 12, 17, 33 (every remainder of the register
// blocks); the widths in `columns` with 12 or 13 rows and K = 5 (panel and chunk boundaries); K = 0; and an x-vector
// layer (400 frames, 200 inputs, 128 outputs: 96 + 24 + 8 columns).
struct MmmShape {
    U32 M, K, N;
};

inline std::vector<MmmShape> mmm_shapes(std::initializer_list<U32> columns)
{
    const U32 sizes[] = {1, 7, 8, 9, 12, 17, 33};
    std::vector<MmmShape> shapes;
    for (U32 M : sizes) {
        for (U32 K : sizes) {
            for (U32 N : sizes) {
                shapes.push_back({M, K, N});
            }
        }
    }
    for (U32 N : columns) {
        shapes.push_back({13, 5, N});
        shapes.push_back({12, 5, N});
    }
    shapes.push_back({5, 0, 9});
    shapes.push_back({400, 200, 128});
    return shapes;
}

inline std::string shape_name(const MmmShape &s)
{
    return std::to_string(s.M) + "x" + std::to_string(s.K) + "x" + std::to_string(s.N);
}

// ---- layouts ----

// Width of the column panel of a packed B that starts with `remaining` columns left (`widest` 12 or 24): widest, 8,
// 4, then the rest.
inline U32 panel_width(U32 remaining, U32 widest)
{
    return remaining >= widest ? widest : (remaining >= 8 ? 8 : (remaining >= 4 ? 4 : remaining));
}

// The first column of the remainder panel (fewer than 4 columns) of N columns, N when there is none.
inline U32 remainder_column(U32 N, U32 widest)
{
    U32 c = 0;
    while (c < N) {
        U32 w = panel_width(N - c, widest);
        if (w < 4) {
            return c;
        }
        c += w;
    }
    return N;
}

// The first of the last 1 to 3 rows (rows past the panels of 8 and 4) of M rows.
inline U32 last_rows_start(U32 M)
{
    U32 p = M / 8 * 8;
    return (M - p >= 4) ? p + 4 : p;
}

// ---- fp32 ----

// The fused chains of the fp32 matrix-matrix kernel: a full-tile column starts from C; a remainder column of a row in
// a panel of 8 or 4 sums from zero and then adds C; one of the last rows against a remainder column multiplies and adds
// into C at every k. K = 0 leaves C untouched.
template <typename GetA, typename GetB>
void mmm_fp32_model(U32 N, U32 M, U32 K, GetA A, GetB B, F32 *C)
{
    if (K == 0) {
        return;
    }
    U32 rc = remainder_column(N, 12), lr = last_rows_start(M);
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            F32 &c = C[(size_t)m * N + n];
            if (n < rc) {
                for (U32 k = 0; k < K; k++) {
                    c = std::fmaf(A(m, k), B(k, n), c);
                }
            } else if (m < lr) {
                F32 s = 0;
                for (U32 k = 0; k < K; k++) {
                    s = std::fmaf(A(m, k), B(k, n), s);
                }
                c = s + c;
            } else {
                for (U32 k = 0; k < K; k++) {
                    F32 p = A(m, k) * B(k, n);
                    c = c + p;
                }
            }
        }
    }
}

// The row dot product of the fp32 tail rows.
template <typename GetM>
void row_fp32_model(U32 K, GetM row, const F32 *x, F32 *y)
{
    U32 K4 = K / 4 * 4;
    F32 l[4] = {0, 0, 0, 0};
    for (U32 k = 0; k < K4; k += 4) {
        for (U32 j = 0; j < 4; j++) {
            l[j] = std::fmaf(row(k + j), x[k + j], l[j]);
        }
    }
    F32 s = K >= 4 ? (l[0] + l[1]) + (l[2] + l[3]) : 0.0f;
    F32 v = s + *y;
    for (U32 k = K4; k < K; k++) {
        F32 p = x[k] * row(k);
        v = v + p;
    }
    *y = v;
}

// DF_NKN16: 16-row panels chain from y, the tail rows are row dot products. M(n, k) is the logical element.
template <typename GetM>
void mvm_nkn16_model(U32 N, U32 K, GetM M, const F32 *x, F32 *y)
{
    U32 panels = N / 16 * 16;
    for (U32 n = 0; n < N; n++) {
        if (n < panels) {
            for (U32 k = 0; k < K; k++) {
                y[n] = std::fmaf(M(n, k), x[k], y[n]);
            }
        } else {
            row_fp32_model(
                K, [&](U32 k) { return M(n, k); }, x, y + n);
        }
    }
}

template <typename GetM>
void mvm_normal_fp32_model(U32 N, U32 K, GetM M, const F32 *x, F32 *y)
{
    U32 Q = N / 4, K4 = K / 4 * 4;
    for (U32 n = 0; n < 4 * Q; n++) {
        F32 l[4] = {0, 0, 0, 0};
        for (U32 k = 0; k < K4; k += 4) {
            for (U32 j = 0; j < 4; j++) {
                l[j] = std::fmaf(M(n, k + j), x[k + j], l[j]);
            }
        }
        F32 s = K >= 4 ? (l[0] + l[1]) + (l[2] + l[3]) : 0.0f;
        if (K4 != K) {
            F32 t = 0;
            for (U32 k = K4; k < K; k++) {
                t = std::fmaf(M(n, k), x[k], t);
            }
            s = s + t;
        }
        y[n] = s + y[n];
    }
    for (U32 n = 4 * Q; n < N; n++) {
        row_fp32_model(
            K, [&](U32 k) { return M(n, k); }, x, y + n);
    }
}

// The order in which the transposed kernels take k: 0, Q, 2Q, 3Q, 1, Q + 1, ..., then 4Q to K - 1 (Q = K div 4).
inline std::vector<U32> transposed_order(U32 K)
{
    U32 Q = K / 4;
    std::vector<U32> order;
    for (U32 i = 0; i < Q; i++) {
        for (U32 j = 0; j < 4; j++) {
            order.push_back(i + j * Q);
        }
    }
    for (U32 k = 4 * Q; k < K; k++) {
        order.push_back(k);
    }
    return order;
}

template <typename GetM>
void mvm_transpose_fp32_model(U32 N, U32 K, GetM M, const F32 *x, F32 *y)
{
    std::vector<U32> order = transposed_order(K);
    U32 N4 = N / 4 * 4;
    for (U32 n = 0; n < N; n++) {
        for (U32 k : order) {
            if (n < N4) {
                y[n] = std::fmaf(M(n, k), x[k], y[n]);
            } else {
                F32 p = x[k] * M(n, k);
                y[n] = y[n] + p;
            }
        }
    }
}

// |ARM - portable| for one fp32 output: both are within gamma(K + 2)·S of the exact value (any order of K + 1
// additions, fused or not, with S = |C| + sum |a·b|; gamma(n) = n·u / (1 - n·u), u = 2^-24), so they are within twice
// that of each other.
inline double fp32_tolerance(U32 K, double S)
{
    double u = std::ldexp(1.0, -24), n = K + 2.0;
    return 2.0 * (n * u / (1.0 - n * u)) * S;
}

// ---- fp16 ----

// Correct rounding of a double to half precision: round to odd in single precision (more than two bits beyond half
// precision), then round to nearest even (the F16 conversion).
inline F16 half_from_double(double d)
{
    float f = (float)d;
    if ((double)f != d && std::isfinite(f)) {
        U32 u;
        std::memcpy(&u, &f, sizeof(u));
        if ((u & 1u) == 0) {
            f = std::nextafter(f, (double)f < d ? INFINITY : -INFINITY);
        }
    }
    return F16(f);
}

// A half-precision fused multiply-add, a·b + c rounded once. The product of two half-precision values is exact in
// double precision, and so is the sum wherever it does not overflow half precision (every operand is a multiple of
// 2^-24). (Rounding fmaf's single-precision result to half precision would round twice: 1.0009765625·0.99951171875 +
// 9·2^-24 would come out 1 instead of 1.0009765625.)
inline F16 hfma(F16 a, F16 b, F16 c)
{
    double p = (double)(float)a * (double)(float)b;
    double s = p + (double)(float)c;
    return half_from_double(s);
}

// A half-precision addition: the single-precision sum of the widened operands, rounded once.
inline F16 hadd(F16 a, F16 b)
{
    return F16((float)a + (float)b);
}

// half(single(a)·single(b) + single(c)).
inline F16 hcorner(F16 a, F16 b, F16 c)
{
    float p = (float)a * (float)b;
    return F16(p + (float)c);
}

// The fp16 matrix-matrix kernels: full-tile columns chain half-precision fused steps from C; remainder columns of rows
// in panels sum fused steps from zero and add C in half precision; the last rows against remainder columns take the
// single-precision corner at every k. K = 0 leaves C untouched.
template <typename GetA, typename GetB>
void mmm_fp16_model(U32 N, U32 M, U32 K, GetA A, GetB B, F16 *C)
{
    if (K == 0) {
        return;
    }
    U32 rc = remainder_column(N, 24), lr = last_rows_start(M);
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            F16 &c = C[(size_t)m * N + n];
            if (n < rc) {
                for (U32 k = 0; k < K; k++) {
                    c = hfma(A(m, k), B(k, n), c);
                }
            } else if (m < lr) {
                F16 s = F16(0.0f);
                for (U32 k = 0; k < K; k++) {
                    s = hfma(A(m, k), B(k, n), s);
                }
                c = hadd(s, c);
            } else {
                for (U32 k = 0; k < K; k++) {
                    c = hcorner(A(m, k), B(k, n), c);
                }
            }
        }
    }
}

// The fp16 row dot product (eight half-precision lanes reduced in single precision).
template <typename GetM>
void row_fp16_model(U32 K, GetM row, const F16 *x, F16 *y)
{
    U32 K8 = K / 8 * 8;
    F16 l[8];
    for (auto &v : l) {
        v = F16(0.0f);
    }
    for (U32 k = 0; k < K8; k += 8) {
        for (U32 j = 0; j < 8; j++) {
            l[j] = hfma(row(k + j), x[k + j], l[j]);
        }
    }
    float s = 0.0f;
    if (K >= 8) {
        s = (((float)l[0] + (float)l[4]) + ((float)l[1] + (float)l[5])) +
            (((float)l[2] + (float)l[6]) + ((float)l[3] + (float)l[7]));
    }
    F16 v = F16(s + (float)*y);
    for (U32 k = K8; k < K; k++) {
        v = hcorner(x[k], row(k), v);
    }
    *y = v;
}

template <typename GetM>
void mvm_nkn64_model(U32 N, U32 K, GetM M, const F16 *x, F16 *y)
{
    U32 panels = N / 64 * 64;
    for (U32 n = 0; n < N; n++) {
        if (n < panels) {
            for (U32 k = 0; k < K; k++) {
                y[n] = hfma(M(n, k), x[k], y[n]);
            }
        } else {
            row_fp16_model(
                K, [&](U32 k) { return M(n, k); }, x, y + n);
        }
    }
}

// mvm_fp16_A55 / _A76 over an untransposed matrix.
template <typename GetM>
void mvm_normal_fp16_model(U32 N, U32 K, GetM M, const F16 *x, F16 *y)
{
    U32 Q = N / 4, K8 = K / 8 * 8;
    for (U32 n = 0; n < 4 * Q; n++) {
        F16 l[8];
        for (auto &v : l) {
            v = F16(0.0f);
        }
        for (U32 k = 0; k < K8; k += 8) {
            for (U32 j = 0; j < 8; j++) {
                l[j] = hfma(M(n, k + j), x[k + j], l[j]);
            }
        }
        F16 s = hadd(hadd(hadd(l[0], l[1]), hadd(l[2], l[3])), hadd(hadd(l[4], l[5]), hadd(l[6], l[7])));
        if (K8 != K) {
            F16 t = F16(0.0f);
            for (U32 k = K8; k < K; k++) {
                t = hfma(M(n, k), x[k], t);
            }
            s = hadd(s, t);
        }
        y[n] = hadd(s, y[n]);
    }
    for (U32 n = 4 * Q; n < N; n++) {
        row_fp16_model(
            K, [&](U32 k) { return M(n, k); }, x, y + n);
    }
}

template <typename GetM>
void mvm_transpose_fp16_model(U32 N, U32 K, GetM M, const F16 *x, F16 *y)
{
    U32 Q = K / 4;
    std::vector<U32> order = transposed_order(K);
    for (U32 n = 0; n < N; n++) {
        for (U32 i = 0; i < order.size(); i++) {
            U32 k = order[i];
            bool lastRows = i >= 4 * Q, lastOutputs = n >= N / 8 * 8;
            y[n] = (lastRows && lastOutputs) ? hcorner(x[k], M(n, k), y[n]) : hfma(M(n, k), x[k], y[n]);
        }
    }
}

// |ARM - portable| for one fp16 output: the ARM kernels round in half precision at every one of at most K + 2 steps
// (gamma_h(K + 2)·S, u_h = 2^-11), the portable kernel sums in single precision (gamma_s(K + 2)·S) and rounds once
// to half precision (u_h·(S + that)); a step that ends in the subnormal range of half precision adds up to 2^-25
// absolutely rather than relatively, at most K + 2 times.
inline double fp16_tolerance(U32 K, double S)
{
    double uh = std::ldexp(1.0, -11), us = std::ldexp(1.0, -24), n = K + 2.0;
    double gh = n * uh / (1.0 - n * uh), gs = n * us / (1.0 - n * us);
    return (gh + gs + uh * (1.0 + gs)) * S + n * std::ldexp(1.0, -25) * 2.0;
}

// One product of every depth remainder of the unrolled tiles (eight k steps per round for 8 rows, four for a single
// row) and of the A packing (four or eight columns per round), on 8-row, 4-row and single-row panels (M = 13, 14, 15:
// one to three single rows), for each width N: random A (untransposed) and B, a random C followed by 16 more values,
// and `model` applied to a copy of C (the product's expected bits, the values after C unchanged).
template <typename T>
struct DepthCase {
    MmmShape shape;
    std::vector<T> A, B, C, expected;
};

template <typename T, typename Random, typename Model>
std::vector<DepthCase<T>> mmm_depth_cases(std::initializer_list<U32> columns, Random random, Model model)
{
    std::vector<DepthCase<T>> cases;
    unsigned seed = 7;
    for (U32 K :
        {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 23u, 24u, 25u, 63u, 64u}) {
        for (U32 N : columns) {
            for (U32 M : {13u, 14u, 15u}) {
                DepthCase<T> c{{M, K, N}, random((size_t)M * K, seed), random((size_t)K * N, seed + 1),
                    random((size_t)M * N + 16, seed + 2), {}};
                seed += 3;
                c.expected = c.C;
                model(
                    N, M, K, [&](U32 m, U32 k) { return c.A[(size_t)m * K + k]; },
                    [&](U32 k, U32 n) { return c.B[(size_t)k * N + n]; }, c.expected.data());
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

}  // namespace armmodel

#endif
