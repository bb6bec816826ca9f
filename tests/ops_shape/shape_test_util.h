// Helpers of the shape, layout and indexing tests: descriptors outermost first, plain <-> channel-blocked data,
// scalar models' index arithmetic and the networks of the model writer run through the C interface.
#ifndef QIV_TESTS_OPS_SHAPE_SHAPE_TEST_UTIL_H
#define QIV_TESTS_OPS_SHAPE_SHAPE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "frontend_util.h"
#include "op_harness.h"
#include "engine_network.h"
#include "model_writer.h"
#include "shape_nets.h"

namespace shapetest {

// Row-major strides of a shape given outermost first.
inline std::vector<size_t> strides_of(const std::vector<U32> &shape)
{
    std::vector<size_t> s(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;) {
        s[i - 1] = s[i] * shape[i];
    }
    return s;
}

inline size_t count_of(const std::vector<U32> &shape)
{
    size_t n = 1;
    for (U32 d : shape) {
        n *= d;
    }
    return n;
}

// The coordinates (outermost first) of element `index` of a row-major shape.
inline std::vector<U32> coords_of(size_t index, const std::vector<U32> &shape)
{
    std::vector<U32> c(shape.size());
    for (size_t i = shape.size(); i-- > 0;) {
        c[i] = static_cast<U32>(index % shape[i]);
        index /= shape[i];
    }
    return c;
}

inline size_t offset_of(const std::vector<U32> &coords, const std::vector<U32> &shape)
{
    size_t offset = 0;
    for (size_t i = 0; i < shape.size(); i++) {
        offset = offset * shape[i] + coords[i];
    }
    return offset;
}

// Plain data of shape [n, c, rest...] (outermost first) in the channel-blocked order of 8 (or 16) lanes, and back.
// visit(plain, blocked) is called with the two positions of every element.
template <typename Visit>
void for_each_blocked(const std::vector<U32> &shape, Visit visit, size_t lanes = 8)
{
    size_t n = shape[0], c = shape[1];
    size_t inner = count_of(shape) / (n * c);
    for (size_t b = 0; b < n; b++) {
        for (size_t ch = 0; ch < c; ch++) {
            for (size_t s = 0; s < inner; s++) {
                visit((b * c + ch) * inner + s, ((b * (c / lanes) + ch / lanes) * inner + s) * lanes + ch % lanes);
            }
        }
    }
}

template <typename T>
std::vector<T> to_blocked(const std::vector<T> &plain, const std::vector<U32> &shape, size_t lanes = 8)
{
    std::vector<T> blocked(plain.size());
    for_each_blocked(
        shape, [&](size_t p, size_t b) { blocked[b] = plain[p]; }, lanes);
    return blocked;
}

template <typename T>
std::vector<T> from_blocked(const std::vector<T> &blocked, const std::vector<U32> &shape)
{
    std::vector<T> plain(blocked.size());
    for_each_blocked(shape, [&](size_t p, size_t b) { plain[p] = blocked[b]; });
    return plain;
}

inline std::vector<F32> iota_values(size_t count, F32 start = 0.0f)
{
    std::vector<F32> v(count);
    std::iota(v.begin(), v.end(), start);
    return v;
}

inline TensorDesc desc_of(DataType dt, DataFormat df, const std::vector<U32> &shape)
{
    return desc_outermost_first(dt, df, shape);
}

// Builds a registered network with the seed and runs it once through the C interface.
inline std::vector<enginetest::TensorData> run_registered(const std::string &name, uint32_t seed,
    const std::vector<std::vector<uint8_t>> &inputs, qiv_model_writer::ModelDescription *model = nullptr)
{
    qiv_model_writer::ModelDescription m;
    EXPECT_TRUE(qiv_model_writer::build_network(name, seed, &m)) << name;
    if (model != nullptr) {
        *model = m;
    }
    return enginetest::run_network(qiv_model_writer::model_bytes(m), inputs);
}

using enginetest::output_named;

}  // namespace shapetest

#endif
