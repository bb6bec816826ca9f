// Helpers of the recurrent and attention tests: a scalar model of the LSTM and GRU cells on row-major weights (in
// double precision), the re-laid filter layout read back, and tensors over test data.
#ifndef QIV_TESTS_SEQ_TEST_UTIL_H
#define QIV_TESTS_SEQ_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend_util.h"
#include "scalar_model_util.h"
#include "tensor_computing.h"

namespace seqtest {

using ::arch_info;
using ::tensor_with;
using ::values_of;

inline std::vector<F32> random_values(size_t n, unsigned seed, F32 lo = -0.5f, F32 hi = 0.5f)
{
    return scalar_model::random_f32(n, seed, lo, hi);
}

inline RNNParamSpec rnn_param(U32 mode, U32 numOutput, I32 steps, I32 numProjection = 0, bool bi = false)
{
    RNNParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = mode;
    p.numOutput = numOutput;
    p.steps = steps;
    p.numProjection = numProjection;
    p.biDirection = bi ? 1 : 0;
    p.activationMode = AM_TanH;
    return p;
}

inline U32 gates_of(U32 mode)
{
    return mode == 1 ? 4 : 3;
}

inline U32 cells_of(const RNNParamSpec &p)
{
    return p.numProjection > 0 ? static_cast<U32>(p.numProjection) : p.numOutput;
}

// One direction's weights as a model file stores them: the gate filter, gates x cells rows of [input weights,
// recurrent weights], the projection filter (numOutput rows of cells values), the gate bias and the second bias
// (mode 3).
struct CellWeights {
    std::vector<F32> gate, projection, bias, bias2;
};

inline CellWeights random_cell(const RNNParamSpec &p, U32 xDim, unsigned seed)
{
    U32 G = gates_of(p.mode), C = cells_of(p), H = p.numOutput;
    CellWeights w;
    w.gate = random_values(static_cast<size_t>(G) * C * (xDim + H), seed, -0.4f, 0.4f);
    if (p.numProjection > 0) {
        w.projection = random_values(static_cast<size_t>(H) * C, seed + 1, -0.4f, 0.4f);
    }
    w.bias = random_values(static_cast<size_t>(G) * C, seed + 2, -0.2f, 0.2f);
    w.bias2 = random_values(H, seed + 3, -0.2f, 0.2f);
    return w;
}

inline double sigmoid(double v)
{
    return 1.0 / (1.0 + std::exp(-v));
}

// row r of a matrix of `cols` columns times v from column c0 (v.size() values).
inline double row_dot(const std::vector<F32> &m, U32 cols, U32 r, U32 c0, const std::vector<double> &v)
{
    double s = 0;
    for (size_t k = 0; k < v.size(); k++) {
        s += static_cast<double>(m[static_cast<size_t>(r) * cols + c0 + k]) * v[k];
    }
    return s;
}

// One step of one batch row. LSTM state: c (cells) then h (numOutput); GRU state: h. Returns the output.
inline std::vector<double> cell_step(
    const RNNParamSpec &p, const CellWeights &w, const std::vector<double> &x, std::vector<double> *state)
{
    U32 H = p.numOutput, C = cells_of(p);
    U32 X = static_cast<U32>(x.size());
    U32 K = X + H;
    if (p.mode == 1) {
        std::vector<double> c(state->begin(), state->begin() + C), h(state->begin() + C, state->end());
        std::vector<double> u = x;
        u.insert(u.end(), h.begin(), h.end());
        std::vector<double> hPre(C), cNew(C);
        for (U32 k = 0; k < C; k++) {
            double i = sigmoid(w.bias[k] + row_dot(w.gate, K, k, 0, u));
            double n = std::tanh(w.bias[C + k] + row_dot(w.gate, K, C + k, 0, u));
            double f = sigmoid(w.bias[2 * C + k] + row_dot(w.gate, K, 2 * C + k, 0, u) + p.forgetBias);
            double o = sigmoid(w.bias[3 * C + k] + row_dot(w.gate, K, 3 * C + k, 0, u));
            cNew[k] = n * i + c[k] * f;
            hPre[k] = o * std::tanh(cNew[k]);
        }
        std::vector<double> out = hPre;
        if (p.numProjection > 0) {
            out.assign(H, 0.0);
            for (U32 r = 0; r < H; r++) {
                out[r] = row_dot(w.projection, C, r, 0, hPre);
            }
        }
        for (U32 k = 0; k < C; k++) {
            (*state)[k] = p.zoneoutCell == 0 ? cNew[k] : (1 - p.zoneoutCell) * cNew[k] + p.zoneoutCell * c[k];
        }
        for (U32 k = 0; k < H; k++) {
            (*state)[C + k] = p.zoneoutOutput == 0 ? out[k] : (1 - p.zoneoutOutput) * out[k] + p.zoneoutOutput * h[k];
        }
        return out;
    }
    std::vector<double> h = *state;
    std::vector<double> u = x;
    u.insert(u.end(), h.begin(), h.end());
    std::vector<double> z(H), r(H), out(H);
    for (U32 k = 0; k < H; k++) {
        z[k] = sigmoid(w.bias[k] + row_dot(w.gate, K, k, 0, u));
        r[k] = sigmoid(w.bias[H + k] + row_dot(w.gate, K, H + k, 0, u));
    }
    std::vector<double> rh(H);
    for (U32 k = 0; k < H; k++) {
        rh[k] = r[k] * h[k];
    }
    for (U32 k = 0; k < H; k++) {
        double n;
        if (p.mode == 2) {
            std::vector<double> ur = x;
            ur.insert(ur.end(), rh.begin(), rh.end());
            n = std::tanh(w.bias[2 * H + k] + row_dot(w.gate, K, 2 * H + k, 0, ur));
        } else {
            double recurrent = w.bias2[k] + row_dot(w.gate, K, 2 * H + k, X, h);
            n = std::tanh(w.bias[2 * H + k] + row_dot(w.gate, K, 2 * H + k, 0, x) + r[k] * recurrent);
        }
        out[k] = z[k] * h[k] + (1 - z[k]) * n;
    }
    *state = out;
    return out;
}

inline std::vector<double> widen(const std::vector<F32> &v)
{
    return std::vector<double>(v.begin(), v.end());
}

inline void expect_near(
    const std::vector<F32> &got, const std::vector<double> &want, double tolerance, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_NEAR(got[i], want[i], tolerance * (1.0 + std::fabs(want[i]))) << what << " element " << i;
    }
}

// The weights of one element of a DF_NKN32 block of `rows` rows and `cols` columns: W[r][k] at
// (r / 32) x 32 x cols + w x k + r mod 32, w the rows of r's panel.
inline size_t nkn32_index(U32 rows, U32 cols, U32 r, U32 k)
{
    U32 r0 = r / 32 * 32;
    U32 w = (rows - r0 < 32) ? rows - r0 : 32;
    return static_cast<size_t>(r0) * cols + static_cast<size_t>(w) * k + (r - r0);
}

}  // namespace seqtest

#endif
