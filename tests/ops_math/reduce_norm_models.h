// Scalar models of the reduction, ordering, softmax and normalisation operations: plain loops over outermost-first
// shapes, written from the operations' formulas (the order of the single-precision sums where it is fixed), for
// the kernel, front-end and network tests.
#ifndef QIV_TESTS_OPS_MATH_REDUCE_NORM_MODELS_H
#define QIV_TESTS_OPS_MATH_REDUCE_NORM_MODELS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "reduce_norm_test_util.h"

namespace rn {

// One pass of the model over axis a of `shape` (outermost first): contiguous when nothing lies inside the axis.
// Sums run in index order in single precision; a mask row g selects the rows whose mask value is 1.
inline std::vector<F32> model_pass(
    const std::vector<F32> &x, std::vector<U32> *shape, size_t a, I32 mode, const std::vector<F32> &mask = {})
{
    rn::Split s = rn::split_at(*shape, a);
    U64 groups = mask.empty() ? 1 : mask.size() / s.len;
    std::vector<F32> y(s.outer * groups * s.inner, 0.0f);
    for (U64 o = 0; o < s.outer; o++) {
        for (U64 g = 0; g < groups; g++) {
            for (U64 i = 0; i < s.inner; i++) {
                F32 sum = 0, sumFromZero = 0, sq = 0, best = 0;
                bool first = true;
                for (U64 r = 0; r < s.len; r++) {
                    if (!mask.empty() && mask[g * s.len + r] != 1.0f) {
                        continue;
                    }
                    F32 v = x[rn::at(s, o, r, i)];
                    sum = first ? v : sum + v;  // a strided pass copies its first row
                    sumFromZero = sumFromZero + v;
                    F32 v2 = v * v;
                    sq = sq + v2;
                    best = (first || v > best) ? v : best;
                    first = false;
                }
                F32 len = static_cast<F32>(s.len);
                F32 out = 0;
                if (first) {
                    out = 0;  // nothing selected
                } else if (s.inner == 1) {
                    F32 mean = sumFromZero / len;
                    F32 dev = 0;
                    for (U64 r = 0; r < s.len; r++) {
                        F32 d = x[rn::at(s, o, r, i)] - mean;
                        dev += d * d;
                    }
                    switch (mode) {
                        case REDUCTION_SUM: out = sumFromZero; break;
                        case REDUCTION_MEAN: out = mean; break;
                        case REDUCTION_STD_DEVIATION: out = sqrtf(dev / len); break;
                        case REDUCTION_SQUARE: out = sq / len; break;
                        case REDUCTION_MAX: out = best; break;
                        default: out = sqrtf(sq / len * len); break;
                    }
                } else {
                    F32 inverse = static_cast<F32>(1.0 / static_cast<double>(s.len));
                    switch (mode) {
                        case REDUCTION_SUM: out = sum; break;
                        case REDUCTION_MEAN: out = inverse * sum + 0.0f; break;
                        case REDUCTION_SQUARE: out = inverse * sq + 0.0f; break;
                        case REDUCTION_MAX: out = best; break;
                        default: out = powf(sq, 0.5f); break;
                    }
                }
                y[(o * groups + g) * s.inner + i] = out;
            }
        }
    }
    (*shape)[a] = static_cast<U32>(groups);
    return y;
}

inline std::vector<I32> model_argmax(const std::vector<F32> &x, const std::vector<U32> &shape, size_t a)
{
    rn::Split s = rn::split_at(shape, a);
    std::vector<I32> y;
    for (U64 o = 0; o < s.outer; o++) {
        for (U64 i = 0; i < s.inner; i++) {
            U64 best = 0;
            for (U64 r = 1; r < s.len; r++) {
                if (x[rn::at(s, o, r, i)] > x[rn::at(s, o, best, i)]) {
                    best = r;
                }
            }
            y.push_back(static_cast<I32>(best));
        }
    }
    return y;
}

// The plain-loop model: every line sorted by value (largest first, or smallest first), equal values in index order,
// NaN last; unsorted results in index order.
template <typename T>
void model_topk(const std::vector<T> &x, const std::vector<U32> &shape, size_t a, TopKParamSpec p,
    std::vector<T> *values, std::vector<I32> *indices)
{
    rn::Split s = rn::split_at(shape, a);
    U64 K = static_cast<U64>(p.k);
    values->assign(s.outer * K * s.inner, T());
    indices->assign(s.outer * K * s.inner, -1);
    for (U64 o = 0; o < s.outer; o++) {
        for (U64 i = 0; i < s.inner; i++) {
            std::vector<U32> order(s.len);
            for (U32 r = 0; r < s.len; r++) {
                order[r] = r;
            }
            auto value = [&](U32 r) { return x[rn::at(s, o, r, i)]; };
            std::stable_sort(order.begin(), order.end(), [&](U32 l, U32 r) {
                bool nl = value(l) != value(l), nr = value(r) != value(r);
                if (nl || nr) {
                    return !nl && nr;
                }
                return p.largest ? value(l) > value(r) : value(l) < value(r);
            });
            order.resize(K);
            if (!p.sorted) {
                std::sort(order.begin(), order.end());
            }
            for (U64 t = 0; t < K; t++) {
                (*values)[(o * K + t) * s.inner + i] = value(order[t]);
                (*indices)[(o * K + t) * s.inner + i] = static_cast<I32>(order[t]);
            }
        }
    }
}

inline std::vector<F32> model_cumsum(
    const std::vector<F32> &x, const std::vector<U32> &shape, size_t a, bool reverse, bool exclusive)
{
    rn::Split s = rn::split_at(shape, a);
    std::vector<F32> y(x.size());
    for (U64 o = 0; o < s.outer; o++) {
        for (U64 i = 0; i < s.inner; i++) {
            F32 sum = 0;
            for (U64 step = 0; step < s.len; step++) {
                U64 r = reverse ? s.len - 1 - step : step;
                F32 v = x[rn::at(s, o, r, i)];
                if (exclusive) {
                    y[rn::at(s, o, r, i)] = sum;
                    sum = (step == 0) ? v : sum + v;
                } else {
                    sum = (step == 0) ? v : sum + v;
                    y[rn::at(s, o, r, i)] = sum;
                }
            }
        }
    }
    return y;
}

// Softmax in double precision along axis a, with the maximum subtracted; log-softmax as x - max - log(sum).
inline std::vector<F32> model_softmax(const std::vector<F32> &x, const std::vector<U32> &shape, size_t a, bool log)
{
    rn::Split s = rn::split_at(shape, a);
    std::vector<F32> y(x.size());
    for (U64 o = 0; o < s.outer; o++) {
        for (U64 i = 0; i < s.inner; i++) {
            double m = x[rn::at(s, o, 0, i)];
            for (U64 r = 1; r < s.len; r++) {
                m = std::max(m, static_cast<double>(x[rn::at(s, o, r, i)]));
            }
            double sum = 0;
            for (U64 r = 0; r < s.len; r++) {
                sum += std::exp(x[rn::at(s, o, r, i)] - m);
            }
            for (U64 r = 0; r < s.len; r++) {
                double v = x[rn::at(s, o, r, i)] - m;
                y[rn::at(s, o, r, i)] = static_cast<F32>(log ? v - std::log(sum) : std::exp(v) / sum);
            }
        }
    }
    return y;
}

// Every innermost row: mean and population variance in single precision in index order, then
// beta + (gamma * (x - mean)) / sqrt(var + 1e-6).
inline std::vector<F32> model_layer_norm(
    const std::vector<F32> &x, U32 C, const std::vector<F32> &gamma, const std::vector<F32> &beta)
{
    std::vector<F32> y(x.size());
    for (size_t r = 0; r * C < x.size(); r++) {
        F32 sum = 0;
        for (U32 k = 0; k < C; k++) {
            sum += x[r * C + k];
        }
        F32 mean = sum / static_cast<F32>(C);
        F32 sq = 0;
        for (U32 k = 0; k < C; k++) {
            F32 d = x[r * C + k] - mean;
            F32 d2 = d * d;
            sq += d2;
        }
        F32 stddev = std::sqrt(sq / static_cast<F32>(C) + 1e-6f);
        for (U32 k = 0; k < C; k++) {
            F32 scaled = gamma[k] * (x[r * C + k] - mean);
            y[r * C + k] = beta[k] + scaled / stddev;
        }
    }
    return y;
}

// Every run of len values: f = 1 / sqrt(max(sum of squares, 1e-24)) with the sum taken as the variance about 0
// times len, then f * x.
inline std::vector<F32> model_l2(const std::vector<F32> &x, U32 len)
{
    std::vector<F32> y(x.size());
    for (size_t r = 0; r * len < x.size(); r++) {
        F32 sq = 0;
        for (U32 k = 0; k < len; k++) {
            F32 v = x[r * len + k] - 0.0f;
            sq += v * v;
        }
        F32 squared = sq / static_cast<F32>(len) * static_cast<F32>(len);
        F32 f = 1.0f / sqrtf(squared < 1e-24f ? 1e-24f : squared);
        for (U32 k = 0; k < len; k++) {
            y[r * len + k] = f * x[r * len + k] + 0.0f;
        }
    }
    return y;
}

// Groups of perGroup consecutive elements of the plain order: helper-order mean and variance, then
// ((x - mean) * gamma) / sqrt(var + 1e-5) + beta with the parameters of group g mod G.
inline std::vector<F32> model_instance_norm(const std::vector<F32> &x, U64 perGroup, U64 G,
    const std::vector<F32> &gamma, const std::vector<F32> &beta, F32 eps = 1e-5f)
{
    std::vector<F32> y(x.size());
    for (U64 g = 0; g * perGroup < x.size(); g++) {
        const F32 *run = x.data() + g * perGroup;
        F32 sum = 0;
        for (U64 j = 0; j < perGroup; j++) {
            sum += run[j];
        }
        F32 mean = sum / static_cast<F32>(perGroup);
        F32 sq = 0;
        for (U64 j = 0; j < perGroup; j++) {
            F32 d = run[j] - mean;
            sq += d * d;
        }
        F32 var = sq / static_cast<F32>(perGroup);
        F32 stddev = sqrtf(var + eps);
        for (U64 j = 0; j < perGroup; j++) {
            F32 d = (run[j] - mean) * gamma[g % G];
            y[g * perGroup + j] = d / stddev + beta[g % G];
        }
    }
    return y;
}

}  // namespace rn

#endif
