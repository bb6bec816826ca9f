// Models of the int8 ARM matrix kernels for the ARM tests: operands that reach the int8 extremes, the kernels' integer
// arithmetic (every product exact, summed with the output in 32-bit integers that wrap), and the byte layouts of the
// packed operands of both instruction forms, written from their rules.
#ifndef QIV_TESTS_ARM_BLAS_INT8_MODEL_H
#define QIV_TESTS_ARM_BLAS_INT8_MODEL_H

#include <random>
#include <vector>

#include "data_type.h"

namespace int8model {

// ---- operands ----

// Signed bytes over the whole range, a quarter of them at -128 or 127.
inline std::vector<INT8> random_int8(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> value(-128, 127), pick(0, 7);
    std::vector<INT8> v(n);
    for (auto &x : v) {
        int p = pick(gen);
        x = (INT8)(p == 0 ? -128 : (p == 1 ? 127 : value(gen)));
    }
    return v;
}

// Outputs to accumulate into (a bias), within ±2^20.
inline std::vector<I32> random_i32(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<I32> value(-(1 << 20), 1 << 20);
    std::vector<I32> v(n);
    for (auto &x : v) {
        x = value(gen);
    }
    return v;
}

// ---- arithmetic ----

// c + the sum of the products of the K pairs (a(k), b(k)), modulo 2^32: what every int8 kernel computes for one
// output, in any order.
template <typename GetA, typename GetB>
I32 wrapped_dot(I32 c, U32 K, GetA a, GetB b)
{
    U32 sum = (U32)c;
    for (U32 k = 0; k < K; k++) {
        sum += (U32)((I32)a(k) * (I32)b(k));
    }
    return (I32)sum;
}

// C (M x N) += A · B with A(m, k) and B(k, n) given as functions.
template <typename GetA, typename GetB>
void mmm_model(U32 N, U32 M, U32 K, GetA A, GetB B, I32 *C)
{
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            I32 &c = C[(size_t)m * N + n];
            c = wrapped_dot(
                c, K, [&](U32 k) { return A(m, k); }, [&](U32 k) { return B(k, n); });
        }
    }
}

// y (N) += W · x with W(n, k) given as a function.
template <typename GetW>
void mvm_model(U32 N, U32 K, GetW W, const INT8 *x, I32 *y)
{
    for (U32 n = 0; n < N; n++) {
        y[n] = wrapped_dot(
            y[n], K, [&](U32 k) { return W(n, k); }, [&](U32 k) { return x[k]; });
    }
}

// ---- layouts ----

enum class Form { Sdot, I8mm };

inline U32 depth(Form f)
{
    return f == Form::Sdot ? 4 : 8;
}

inline U32 round_up(U32 K, U32 group)
{
    return (K + group - 1) / group * group;
}

// The next piece of a cut of `remaining` columns (widest 12: the panels of packed B) or rows (widest 8: the blocks of
// packed A): the widest while it fits, then 8 (panels only) and 4; then the rest (dot-product form) or 2 and 1
// (matrix-multiply form).
inline U32 next_piece(Form f, U32 remaining, U32 widest)
{
    for (U32 size : {widest, 8u, 4u}) {
        if (remaining >= size) {
            return size;
        }
    }
    if (f == Form::Sdot) {
        return remaining;
    }
    return remaining >= 2 ? 2 : 1;
}

// The widths (or heights) of the panels (blocks) that cut `count` columns (rows).
inline std::vector<U32> panels(Form f, U32 count, bool rows)
{
    std::vector<U32> cut;
    for (U32 c = 0; c < count;) {
        U32 w = next_piece(f, count - c, rows ? 8 : 12);
        cut.push_back(w);
        c += w;
    }
    return cut;
}

// The bytes of a grouped layout of `count` lines (columns of B, rows of A) of depth K, cut by `cut`, from the element
// value(line, k): panel at line l0 of width w at byte l0·Kr, byte D·j + t of group g holding value(l0 + j, D·g + t),
// 0 for k of K or more.
template <typename Value>
std::vector<INT8> grouped_layout(Form f, U32 K, const std::vector<U32> &cut, Value value)
{
    U32 D = depth(f), Kr = round_up(K, D);
    U32 count = 0;
    for (U32 w : cut) {
        count += w;
    }
    std::vector<INT8> out((size_t)count * Kr);
    U32 l0 = 0;
    for (U32 w : cut) {
        for (U32 g = 0; g < Kr / D; g++) {
            for (U32 j = 0; j < w; j++) {
                for (U32 t = 0; t < D; t++) {
                    U32 k = D * g + t;
                    out[(size_t)l0 * Kr + (size_t)g * D * w + D * j + t] = k < K ? value(l0 + j, k) : 0;
                }
            }
        }
        l0 += w;
    }
    return out;
}

// Packed B (K x N) of a form.
template <typename GetB>
std::vector<INT8> packed_b(Form f, U32 K, U32 N, GetB B)
{
    return grouped_layout(f, K, panels(f, N, false), [&](U32 n, U32 k) { return B(k, n); });
}

// Packed A (M x K) of a form.
template <typename GetA>
std::vector<INT8> packed_a(Form f, U32 M, U32 K, GetA A)
{
    return grouped_layout(f, K, panels(f, M, true), [&](U32 m, U32 k) { return A(m, k); });
}

// DF_NKN32K4 of W (N x K).
template <typename GetW>
std::vector<INT8> nkn32k4(U32 N, U32 K, GetW W)
{
    U32 P = N / 32, K4 = round_up(K, 4);
    std::vector<INT8> out((size_t)32 * P * K4 + (size_t)(N % 32) * K);
    for (U32 p = 0; p < P; p++) {
        for (U32 g = 0; g < K4 / 4; g++) {
            for (U32 r = 0; r < 32; r++) {
                for (U32 t = 0; t < 4; t++) {
                    U32 k = 4 * g + t;
                    out[(size_t)32 * p * K4 + (size_t)128 * g + 4 * r + t] = k < K ? W(32 * p + r, k) : 0;
                }
            }
        }
    }
    for (U32 n = 32 * P; n < N; n++) {
        for (U32 k = 0; k < K; k++) {
            out[(size_t)32 * P * K4 + (size_t)(n - 32 * P) * K + k] = W(n, k);
        }
    }
    return out;
}

}  // namespace int8model

#endif
