// The benchmarks' operands: uniform values in [-1, 1) from a fixed seed.
#ifndef QIV_BENCH_BENCH_RANDOM_H
#define QIV_BENCH_BENCH_RANDOM_H

#include <random>
#include <vector>

#include "data_type.h"

inline std::vector<F32> uniform(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> dist(-1.0f, 1.0f);
    std::vector<F32> v(n);
    for (auto &x : v) {
        x = dist(gen);
    }
    return v;
}

#endif
