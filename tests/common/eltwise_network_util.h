// Network tests of the element-wise family: a registered network's image, its weights read back from the
// description, and its outputs by name.
#ifndef QIV_TESTS_ELTWISE_NETWORK_UTIL_H
#define QIV_TESTS_ELTWISE_NETWORK_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eltwise_nets.h"
#include "engine_network.h"

namespace eltwise_test {

namespace mw = qiv_model_writer;

// The element count rounds down, so leftover bytes are dropped: 10 bytes give 2 floats. An empty
// record skips the copy.
inline std::vector<float> floats_of(const mw::Bytes &bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    if (!v.empty()) {
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    }
    return v;
}

// The first record with a matching owner wins. The result refers into `m`, which has to outlive
// it; a missing owner fails the test but still returns the first record.
inline const mw::WeightRecord &weight_of(const mw::ModelDescription &m, const std::string &owner)
{
    for (const mw::WeightRecord &w : m.weights) {
        if (w.owner == owner) {
            return w;
        }
    }
    ADD_FAILURE() << "no weight record of " << owner;
    return m.weights.at(0);
}

// Returns a pointer into the description, so a test can edit the operator before the model image
// is built. It is null after a missing name.
inline mw::OperatorRecord *operator_of(mw::ModelDescription *m, const std::string &name)
{
    for (mw::OperatorRecord &op : m->operators) {
        if (op.name == name) {
            return &op;
        }
    }
    ADD_FAILURE() << "no operator " << name;
    return nullptr;
}

using enginetest::output_named;

// The bytes are reinterpreted, not converted, so T has to match the element type in `t.dt`.
template <typename T>
std::vector<T> typed(const enginetest::TensorData &t)
{
    std::vector<T> v(t.bytes.size() / sizeof(T));
    if (!v.empty()) {
        std::memcpy(v.data(), t.bytes.data(), v.size() * sizeof(T));
    }
    return v;
}

// One float vector per model input, in the model's order. The empty shape list keeps the shapes
// the model declares, and only the last run's outputs are returned.
inline std::vector<enginetest::TensorData> run_model(
    const mw::ModelDescription &m, const std::vector<std::vector<float>> &inputs, int runs = 1)
{
    std::vector<std::vector<uint8_t>> raw;
    for (const std::vector<float> &v : inputs) {
        raw.push_back(enginetest::raw_bytes(v));
    }
    return enginetest::run_network(mw::model_bytes(m), raw, {}, runs);
}

}  // namespace eltwise_test

#endif
