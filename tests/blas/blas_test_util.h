// Shared by the matrix library tests: deterministic operands in every element type, the plain triple loop that
// defines each product, and a death-test helper for the engine's fatal messages.
#ifndef QIV_TESTS_BLAS_TEST_UTIL_H
#define QIV_TESTS_BLAS_TEST_UTIL_H

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "data_type.h"

#include "fatal_check.h"

namespace blas_test {

// Values of wide magnitude spread, so that a sum taken in another order shows in the low bits.
inline std::vector<F32> random_f32(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-6, 6);
    std::vector<F32> v(n);
    for (auto &x : v) {
        x = std::ldexp(mantissa(gen), exponent(gen));
    }
    return v;
}

inline std::vector<F16> random_f16(size_t n, unsigned seed)
{
    std::vector<F32> f = random_f32(n, seed);
    std::vector<F16> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = F16(f[i]);
    }
    return v;
}

inline std::vector<INT8> random_i8(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-128, 127);
    std::vector<INT8> v(n);
    for (auto &x : v) {
        x = static_cast<INT8>(dist(gen));
    }
    return v;
}

inline std::vector<I32> random_i32(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-5000000, 5000000);
    std::vector<I32> v(n);
    for (auto &x : v) {
        x = dist(gen);
    }
    return v;
}

inline F32 as_f32(F32 v)
{
    return v;
}
inline F32 as_f32(F16 v)
{
    return static_cast<float>(v);
}
inline F32 as_f32(INT8 v)
{
    return static_cast<F32>(v);
}

// The output update from a finished single-precision sum, per output type.
inline void add_sum(F32 *c, F32 s)
{
    *c = s + *c;
}
inline void add_sum(F16 *c, F32 s)
{
    *c = F16(s + static_cast<float>(*c));
}
inline void add_sum(I32 *c, F32 s)
{
    F32 v = s + static_cast<F32>(*c);
    *c = v >= 2147483648.0f ? INT32_MAX : (v <= -2147483648.0f ? INT32_MIN : static_cast<I32>(v));
}

// C(m, n) = (sum over ascending k, from 0, of A(m, k)·B(k, n)) + C(m, n).
template <typename T, typename TC>
void reference_mmm(U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const T *A, const T *B, TC *C)
{
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            F32 s = 0;
            for (U32 k = 0; k < K; k++) {
                F32 a = as_f32(transposeA ? A[k * M + m] : A[m * K + k]);
                F32 b = as_f32(transposeB ? B[n * K + k] : B[k * N + n]);
                F32 p = a * b;
                s = s + p;
            }
            add_sum(&C[m * N + n], s);
        }
    }
}

// y[n] = (sum over ascending k, from 0, of M(n, k)·x[k]) + y[n].
template <typename T, typename TY>
void reference_mvm(U32 N, U32 K, bool transposed, const T *matrix, const T *x, TY *y)
{
    for (U32 n = 0; n < N; n++) {
        F32 s = 0;
        for (U32 k = 0; k < K; k++) {
            F32 p = as_f32(transposed ? matrix[k * N + n] : matrix[n * K + k]) * as_f32(x[k]);
            s = s + p;
        }
        add_sum(&y[n], s);
    }
}

// Bit patterns, so that -0 and +0 or two NaNs are told apart and equal NaNs compare equal.
inline std::vector<U32> bits(const std::vector<F32> &v)
{
    std::vector<U32> r(v.size());
    std::memcpy(r.data(), v.data(), v.size() * sizeof(F32));
    return r;
}
inline std::vector<U16> bits(const std::vector<F16> &v)
{
    std::vector<U16> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        r[i] = v[i].bits();
    }
    return r;
}
inline bool same_bits(F32 a, F32 b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
inline std::vector<I32> bits(const std::vector<I32> &v)
{
    return v;
}

}  // namespace blas_test

#endif
