// Portable recurrent cell step against a scalar model written from the LSTM and GRU formulas, with plain
// row-major weight matrices packed into DF_NKN32 panels for the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "rnn_general.h"
#include "scalar_model_util.h"

namespace {

using scalar_model::bits;
using scalar_model::narrow;
using scalar_model::widen;

// Element arithmetic in the type's own precision (F16: each operation rounded to half).
template <typename T>
T mul(T a, T b)
{
    // For halves the single-precision product is exact, as two 11-bit significands give at most 22
    // bits and F32 holds 24; the narrowing is then the one rounding.
    return narrow<T>(widen(a) * widen(b));
}
template <typename T>
T add(T a, T b)
{
    return narrow<T>(widen(a) + widen(b));
}
template <typename T>
T sub(T a, T b)
{
    return narrow<T>(widen(a) - widen(b));
}

// The half nearest to a double, ties to the even bit pattern, by comparing the neighbouring halves in double.
F16 nearest_half(double d)
{
    // The cast to float rounds once and the conversion to half again, so the guess can end up one
    // half away from the right one. The loop therefore measures its two neighbours against d
    // itself.
    F16 guess = F16(static_cast<float>(d));
    F16 best = guess;
    double bestErr = std::fabs(static_cast<double>(static_cast<F32>(guess)) - d);
    for (int delta : {-1, 1}) {
        // Neighbouring bit patterns of one sign are neighbouring values. For a guess of +0 the
        // step down gives 0xFFFF, a NaN; both comparisons with its error are false and the
        // candidate drops out.
        F16 cand = F16::from_bits(static_cast<U16>(guess.bits() + delta));
        double err = std::fabs(static_cast<double>(static_cast<F32>(cand)) - d);
        if (err < bestErr || (err == bestErr && (cand.bits() & 1) == 0)) {
            best = cand;
            bestErr = err;
        }
    }
    return best;
}

double sigmoid_d(F32 v)
{
    // Only the sum and the division are in double: v is F32, so std::exp is the single-precision
    // one. For very negative v the exponential overflows to infinity and the result is 0.
    return 1.0 / (1.0 + static_cast<double>(std::exp(-v)));
}
template <typename T>
T sigmoid_t(F32 v);
template <>
F32 sigmoid_t<F32>(F32 v)
{
    return static_cast<F32>(sigmoid_d(v));
}
template <>
F16 sigmoid_t<F16>(F32 v)
{
    // Goes straight from double to half. A detour through F32 would round twice, and the test
    // HalfGruRoundsTheSigmoidFromDoubleStraightToHalf looks for an input where that changes the
    // result.
    return nearest_half(sigmoid_d(v));
}

// A plain matrix: rows x cols, row-major.
template <typename T>
struct Matrix {
    U32 rows = 0, cols = 0;
    std::vector<T> w;
    T at(U32 r, U32 k) const
    {
        // Widened before the multiplication, so the index is not computed in 32 bits.
        return w[static_cast<size_t>(r) * cols + k];
    }
};

template <typename T>
Matrix<T> random_matrix(U32 rows, U32 cols, unsigned seed)
{
    Matrix<T> m;
    m.rows = rows;
    m.cols = cols;
    // Small weights keep the gate sums in the range where sigmoid and tanh still vary; saturated
    // gates would hide wrong sums.
    std::vector<F32> f = scalar_model::random_f32(static_cast<size_t>(rows) * cols, seed, -0.3f, 0.3f);
    for (F32 v : f) {
        m.w.push_back(narrow<T>(v));
    }
    return m;
}

// W[32p + j][k] at p * 32 * K + 32 * k + j, appended to `out`.
template <typename T>
void pack_nkn32(const Matrix<T> &m, std::vector<T> &out)
{
    // Only whole panels are packed, so the row count must be a multiple of 32; zero rows pack
    // nothing. With 5 columns, row 33, column 2 lands at 1 * 32 * 5 + 32 * 2 + 1 = 225.
    for (U32 p = 0; p < m.rows / 32; p++) {
        for (U32 k = 0; k < m.cols; k++) {
            for (U32 j = 0; j < 32; j++) {
                out.push_back(m.at(32 * p + j, k));
            }
        }
    }
}

// start + sum over k of v[k] * W[r][k]: the sum in single precision from 0 in k order, added to start once.
template <typename T>
T row_product(T start, const Matrix<T> &m, U32 r, const std::vector<T> &v)
{
    F32 sum = 0.0f;
    for (U32 k = 0; k < m.cols; k++) {
        // Bit equality rests on this order. Floating-point addition is not associative, so another
        // order of k, or a sum that begins at start, could change the last bits.
        sum = sum + widen(v[k]) * widen(m.at(r, k));
    }
    return narrow<T>(widen(start) + sum);
}

template <typename T>
std::vector<T> random_values(size_t n, unsigned seed, F32 range)
{
    std::vector<T> r;
    for (F32 v : scalar_model::random_f32(n, seed, -range, range)) {
        r.push_back(narrow<T>(v));
    }
    return r;
}

RNNParamSpec make_record(U32 mode, U32 H, I32 cells, F32 zc, F32 zo, F32 forgetBias)
{
    RNNParamSpec p;
    // Fields that are not set below are zero, not indeterminate.
    std::memset(&p, 0, sizeof(p));
    p.mode = mode;
    p.numOutput = H;
    // Stays 1 even for the cases with precomputed gates of several steps; there the distance
    // between bias rows follows from the output stride.
    p.steps = 1;
    p.numCellUnits = cells;
    p.zoneoutCell = zc;
    p.zoneoutOutput = zo;
    p.forgetBias = forgetBias;
    p.activationMode = AM_TanH;
    return p;
}

// ---------------------------------------------------------------- LSTM

struct LstmCase {
    std::string name;
    U32 B, X, H;
    I32 cells;  // numCellUnits (> 0: projection)
    F32 zc, zo, forgetBias;
    U32 steps;  // X = 0: the rows of bias[0] are per step (S = steps)
};

// Each case runs through run_lstm in both precisions.
class LstmTable : public ::testing::TestWithParam<LstmCase> {};

template <typename T>
void run_lstm(const LstmCase &c, DataType dt)
{
    const U32 B = c.B, X = c.X, H = c.H;
    // Both 0 and -1 mean no projection, and then there are as many cells as outputs.
    const bool projection = c.cells > 0;
    const U32 C = projection ? static_cast<U32>(c.cells) : H;
    const U32 K = X + H, R = 4 * C;
    // Without an input the rows of bias[0] stand for gates already computed for each step, so two
    // items lie S rows apart.
    const U32 S = (X == 0) ? c.steps : 1;
    // The gap of 3 values between the rows of x shows whether the kernel follows the stride or
    // assumes dense rows.
    const U32 strideX = X + 3;
    // With X = 0 the stride spans all steps of an item, which tells the kernel how far apart the
    // bias rows are. PrecomputedGates has 3 steps of 32 outputs, so the stride is 96 and the bias
    // of item 1 starts at 1 * 128 * 3 = 384.
    const U32 strideH = (X == 0) ? c.steps * H : H + 5;
    Matrix<T> W = random_matrix<T>(R, K, 101);
    // Without a projection this matrix has no rows, nothing is packed from it and filter[1] below
    // is null.
    Matrix<T> P = random_matrix<T>(projection ? H : 0, C, 102);
    std::vector<T> packedW, packedP;
    pack_nkn32(W, packedW);
    pack_nkn32(P, packedP);
    std::vector<T> x = random_values<T>(static_cast<size_t>(B) * strideX + 1, 103, 1.0f);
    std::vector<T> bias0 = random_values<T>(static_cast<size_t>(B) * R * S + 1, 104, 0.5f);
    std::vector<T> state = random_values<T>(static_cast<size_t>(B) * (C + H), 105, 0.8f);
    // The kernel updates state in place, so the model needs this copy of the values before the
    // step.
    std::vector<T> stateIn = state;
    // Filled with 9 so that a write between the output rows is seen by the last loop.
    std::vector<T> currentH(static_cast<size_t>(B) * strideH + 1, narrow<T>(9.0f));
    // Room for [x, h] and the gates of one item, whatever the batch.
    std::vector<T> tmp(X + H + R);

    TensorDesc xDesc = tensor2df(dt, DF_NORMAL, B, X);
    TensorDesc filterDesc[2] = {tensor2df(dt, DF_NKN32, R, K), tensor2df(dt, DF_NKN32, H, C)};
    TensorDesc biasDesc[2] = {tensor1d(dt, R), tensor1d(dt, R)};
    const void *filter[2] = {packedW.data(), projection ? packedP.data() : nullptr};
    // No projection bias is given, and the model accordingly starts its projection sums at 0.
    const void *bias[2] = {bias0.data(), nullptr};
    RNNParamSpec p = make_record(1, H, c.cells, c.zc, c.zo, c.forgetBias);
    TensorDesc hDesc = tensor2df(dt, DF_NORMAL, B, H);
    ASSERT_EQ(SUCCESS,
        rnncell_general(xDesc, X ? x.data() : nullptr, filterDesc, filter, biasDesc, bias, state.data(),
            static_cast<U32>(tmp.size() * sizeof(T)), tmp.data(), p, strideX, strideH, hDesc, currentH.data()));

    for (U32 b = 0; b < B; b++) {
        // A state row is C cells followed by H outputs.
        const T *cPrev = stateIn.data() + static_cast<size_t>(b) * (C + H);
        const T *hPrev = cPrev + C;
        // The vector the gate matrix is multiplied with: x, then the previous h. With X = 0 only h
        // remains, and the gate matrix has H columns.
        std::vector<T> u;
        for (U32 k = 0; k < X; k++) {
            u.push_back(x[static_cast<size_t>(b) * strideX + k]);
        }
        for (U32 k = 0; k < H; k++) {
            u.push_back(hPrev[k]);
        }
        std::vector<T> G(R);
        for (U32 r = 0; r < R; r++) {
            G[r] = row_product(bias0[static_cast<size_t>(b) * R * S + r], W, r, u);
        }
        std::vector<T> cell(C), hPre(C);
        for (U32 k = 0; k < C; k++) {
            // The gates lie in blocks of C values in the order i, g, f, o. Everything up to cv is
            // in single precision for F16 too, unlike in the GRU model, where each step is rounded
            // to the type.
            F32 i = sigmoid_t<F32>(widen(G[k]));
            F32 g = std::tanh(widen(G[C + k]));
            // The forget bias is added to the sum before the sigmoid, not to the gate.
            F32 f = sigmoid_t<F32>(widen(G[2 * C + k]) + c.forgetBias);
            F32 o = sigmoid_t<F32>(widen(G[3 * C + k]));
            F32 cp = widen(cPrev[k]);
            F32 cv = g * i + cp * f;
            // The output comes from cv before any zoneout, so blending the stored cell does not
            // change the h of this step.
            hPre[k] = narrow<T>(std::tanh(cv) * o);
            if (c.zc == 0.0f) {
                cell[k] = narrow<T>(cv);
            } else {
                // Both parts are rounded to T before they are added, and the sum is rounded again.
                // In F16 a blend rounded only once could differ in the last bit.
                cell[k] = add(narrow<T>((1.0f - c.zc) * cv), narrow<T>(c.zc * cp));
            }
        }
        std::vector<T> out(H);
        for (U32 k = 0; k < H; k++) {
            out[k] = projection ? row_product(narrow<T>(0.0f), P, k, hPre) : hPre[k];
        }
        const T *cNew = state.data() + static_cast<size_t>(b) * (C + H);
        const T *hNew = cNew + C;
        for (U32 k = 0; k < C; k++) {
            ASSERT_EQ(bits(cell[k]), bits(cNew[k])) << "item " << b << " cell " << k;
        }
        for (U32 k = 0; k < H; k++) {
            ASSERT_EQ(bits(out[k]), bits(currentH[static_cast<size_t>(b) * strideH + k])) << "item " << b << " h " << k;
            // Zoneout of the output affects only the h kept for the next step; currentH gets the
            // unblended value checked above.
            T stored = (c.zo == 0.0f)
                ? out[k]
                : add(narrow<T>((1.0f - c.zo) * widen(out[k])), narrow<T>(c.zo * widen(hPrev[k])));
            ASSERT_EQ(bits(stored), bits(hNew[k])) << "item " << b << " stored h " << k;
        }
        // Covers the values between two output rows. With X = 0 these are the places of the item's
        // other steps, which a single step must leave alone.
        for (U32 k = H; k < strideH && b + 1 < B; k++) {
            ASSERT_EQ(bits(narrow<T>(9.0f)), bits(currentH[static_cast<size_t>(b) * strideH + k]))
                << "written between output rows";
        }
    }
}

TEST_P(LstmTable, MatchesModelBitExactly)
{
    // A failed ASSERT returns only from run_lstm, so the F16 run still takes place after a failure
    // in F32.
    run_lstm<F32>(GetParam(), DT_F32);
    run_lstm<F16>(GetParam(), DT_F16);
}

// H and C are multiples of 32 in every case, as pack_nkn32 requires. WideHidden has 4 * 64 = 256
// gate rows, eight panels.
INSTANTIATE_TEST_SUITE_P(Cells, LstmTable,
    ::testing::Values(LstmCase{"Plain", 2, 7, 32, 0, 0.0f, 0.0f, 1.0f, 1},
        LstmCase{"Zoneout", 3, 5, 32, -1, 0.3f, 0.2f, 0.0f, 1},
        LstmCase{"Projection", 2, 3, 32, 64, 0.0f, 0.0f, 0.5f, 1},
        LstmCase{"ProjectionZoneout", 1, 4, 32, 64, 0.25f, 0.5f, 0.0f, 1},
        LstmCase{"PrecomputedGates", 2, 0, 32, 0, 0.0f, 0.0f, 1.0f, 3},
        LstmCase{"PrecomputedGatesProjection", 3, 0, 32, 64, 0.1f, 0.1f, 0.0f, 2},
        LstmCase{"WideHidden", 1, 9, 64, 0, 0.0f, 0.0f, 0.0f, 1}),
    [](const ::testing::TestParamInfo<LstmCase> &paramInfo) { return paramInfo.param.name; });

// ---------------------------------------------------------------- GRU

struct GruCase {
    std::string name;
    // 2 applies the reset gate to h before the product, 3 applies it to the finished recurrent
    // product.
    U32 mode;
    U32 B, X, H;
    // Matters only with X = 0, where it sets the distance between bias rows and between output
    // rows.
    U32 steps;
};

class GruTable : public ::testing::TestWithParam<GruCase> {};

template <typename T>
void run_gru(const GruCase &c, DataType dt)
{
    const U32 B = c.B, X = c.X, H = c.H, K = X + H, R = 3 * H;
    const U32 S = (X == 0) ? c.steps : 1;
    const U32 strideX = X + 2;
    const U32 strideH = (X == 0) ? c.steps * H : H + 1;
    // Rows 0 to H - 1 belong to the update gate z and the next H to the reset gate r; both see the
    // same [x, h].
    Matrix<T> Wzr = random_matrix<T>(2 * H, K, 201);
    Matrix<T> Wn = random_matrix<T>(H, K, 202);   // mode 2: over [x, r * h]
    Matrix<T> WnX = random_matrix<T>(H, X, 203);  // mode 3: input half
    Matrix<T> WnH = random_matrix<T>(H, H, 204);  // mode 3: recurrent half
    // One buffer behind one descriptor of 3H x K: the rows of z and r, then the candidate's
    // weights, whole for mode 2 or as input half and recurrent half for mode 3. Either way it
    // holds 3 * H * K values.
    std::vector<T> packed;
    pack_nkn32(Wzr, packed);
    if (c.mode == 2) {
        pack_nkn32(Wn, packed);
    } else {
        pack_nkn32(WnX, packed);
        pack_nkn32(WnH, packed);
    }
    std::vector<T> x = random_values<T>(static_cast<size_t>(B) * strideX + 1, 205, 1.0f);
    std::vector<T> bias0 = random_values<T>(static_cast<size_t>(B) * R * S + 1, 206, 0.5f);
    // The bias of mode 3's recurrent product; the model of mode 2 does not use it.
    std::vector<T> bias1 = random_values<T>(H, 207, 0.5f);
    std::vector<T> state = random_values<T>(static_cast<size_t>(B) * H, 208, 0.8f);
    std::vector<T> stateIn = state;
    std::vector<T> currentH(static_cast<size_t>(B) * strideH + 1, narrow<T>(9.0f));
    std::vector<T> tmp(X + H + R);

    TensorDesc xDesc = tensor2df(dt, DF_NORMAL, B, X);
    TensorDesc filterDesc[1] = {tensor2df(dt, DF_NKN32, R, K)};
    TensorDesc biasDesc[2] = {tensor1d(dt, R), tensor1d(dt, H)};
    const void *filter[1] = {packed.data()};
    const void *bias[2] = {bias0.data(), bias1.data()};
    RNNParamSpec p = make_record(c.mode, H, 0, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(SUCCESS,
        rnncell_general(xDesc, X ? x.data() : nullptr, filterDesc, filter, biasDesc, bias, state.data(),
            static_cast<U32>(tmp.size() * sizeof(T)), tmp.data(), p, strideX, strideH, tensor2df(dt, DF_NORMAL, B, H),
            currentH.data()));

    const T one = narrow<T>(1.0f);
    for (U32 b = 0; b < B; b++) {
        const T *hPrev = stateIn.data() + static_cast<size_t>(b) * H;
        const T *row = bias0.data() + static_cast<size_t>(b) * R * S;
        std::vector<T> xb(
            x.begin() + static_cast<size_t>(b) * strideX, x.begin() + static_cast<size_t>(b) * strideX + X);
        std::vector<T> u = xb;
        u.insert(u.end(), hPrev, hPrev + H);
        std::vector<T> z(H), r(H), n(H);
        for (U32 k = 0; k < H; k++) {
            // The reset gate has to come first because the candidate n needs it. The update gate
            // is needed only for the final blend and is computed there.
            r[k] = sigmoid_t<T>(widen(row_product(row[H + k], Wzr, H + k, u)));
        }
        if (c.mode == 2) {
            std::vector<T> ur = xb;
            for (U32 k = 0; k < H; k++) {
                // The product with r is rounded to T before it enters the sum, so in F16 the
                // candidate works on rounded values.
                ur.push_back(mul(r[k], hPrev[k]));
            }
            for (U32 k = 0; k < H; k++) {
                n[k] = row_product(row[2 * H + k], Wn, k, ur);
            }
        } else {
            std::vector<T> hp(hPrev, hPrev + H);
            for (U32 k = 0; k < H; k++) {
                // Reset after the product: the recurrent sum, with bias1 already in it, is rounded
                // and then scaled by r.
                T rec = mul(row_product(bias1[k], WnH, k, hp), r[k]);
                // With X = 0 the input product is taken as already contained in the bias row, so
                // that value is added as it stands.
                n[k] = (X > 0) ? add(row_product(row[2 * H + k], WnX, k, xb), rec) : add(rec, row[2 * H + k]);
            }
        }
        for (U32 k = 0; k < H; k++) {
            z[k] = sigmoid_t<T>(widen(row_product(row[k], Wzr, k, u)));
            T nt = narrow<T>(std::tanh(widen(n[k])));
            // h = z * hPrev + (1 - z) * n, with a rounding after each operation. A GRU has no
            // separate cell, so the same value is expected as output and as state.
            T h = add(mul(z[k], hPrev[k]), mul(sub(one, z[k]), nt));
            ASSERT_EQ(bits(h), bits(currentH[static_cast<size_t>(b) * strideH + k])) << "item " << b << " h " << k;
            ASSERT_EQ(bits(h), bits(state[static_cast<size_t>(b) * H + k])) << "item " << b << " stored h " << k;
        }
    }
}

TEST_P(GruTable, MatchesModelBitExactly)
{
    run_gru<F32>(GetParam(), DT_F32);
    run_gru<F16>(GetParam(), DT_F16);
}

INSTANTIATE_TEST_SUITE_P(Cells, GruTable,
    ::testing::Values(GruCase{"ResetBeforeProduct", 2, 2, 5, 32, 1}, GruCase{"ResetAfterProduct", 3, 2, 5, 32, 1},
        GruCase{"ResetBeforePrecomputed", 2, 3, 0, 32, 3}, GruCase{"ResetAfterPrecomputed", 3, 2, 0, 32, 2},
        GruCase{"WideHidden", 3, 1, 11, 64, 1}),
    [](const ::testing::TestParamInfo<GruCase> &paramInfo) { return paramInfo.param.name; });

// ---------------------------------------------------------------- worked examples and checks

struct ZeroCell {
    // run() takes the output stride and the output size from it. Changing it does not resize the
    // buffers, so a test that does so must enlarge them itself.
    U32 H = 32;
    // state stays empty until a test assigns it; the check for a missing state buffer relies on
    // that.
    std::vector<F32> filter, bias0, bias1, tmp, currentH, state;
    TensorDesc filterDesc[2];
    TensorDesc biasDesc[2];
    // These point into the vectors above, so a test that reassigns filter or bias0 must set the
    // pointer again.
    const void *filters[2];
    const void *biases[2];
    ZeroCell(U32 mode, U32 X, U32 B)
    {
        U32 R = (mode == 1) ? 4 * H : 3 * H;
        filter.assign(static_cast<size_t>(R) * (X + H), 0.0f);
        bias0.assign(static_cast<size_t>(R) * B, 0.0f);
        bias1.assign(H, 0.0f);
        tmp.assign(X + H + R, 0.0f);
        currentH.assign(static_cast<size_t>(B) * H, 0.0f);
        filterDesc[0] = tensor2df(DT_F32, DF_NKN32, R, X + H);
        filterDesc[1] = tensor2df(DT_F32, DF_NKN32, H, H);
        biasDesc[0] = biasDesc[1] = tensor1d(DT_F32, R);
        filters[0] = filter.data();
        filters[1] = nullptr;
        biases[0] = bias0.data();
        biases[1] = bias1.data();
    }
    // The rows of x and of the output are dense here: their strides are X and H.
    Status run(RNNParamSpec p, U32 X, U32 B, const F32 *x, TensorDesc xDesc)
    {
        return rnncell_general(xDesc, x, filterDesc, filters, biasDesc, biases, state.data(),
            static_cast<U32>(tmp.size() * 4), tmp.data(), p, X, H, tensor2df(DT_F32, DF_NORMAL, B, H), currentH.data());
    }
};

TEST(RnnCell, LstmWithZeroWeightsHalvesTheCell)
{
    ZeroCell cell(1, 0, 1);
    cell.state.assign(64, 0.0f);
    for (U32 k = 0; k < 32; k++) {
        cell.state[k] = 1.0f;  // c_prev
    }
    ASSERT_EQ(
        SUCCESS, cell.run(make_record(1, 32, 0, 0.0f, 0.0f, 0.0f), 0, 1, nullptr, tensor2df(DT_F32, DF_NORMAL, 1, 0)));
    // Each sigmoid of 0 is 0.5 and g = tanh(0) = 0, so c = 0 * 0.5 + 1 * 0.5 = 0.5 and h =
    // tanh(0.5) * 0.5, about 0.2311.
    EXPECT_EQ(0.5f, cell.state[0]);
    EXPECT_NEAR(0.2311f, cell.currentH[0], 1e-4f);
    // Without zoneout the h behind the 32 cells equals the output.
    EXPECT_EQ(cell.currentH[0], cell.state[32]);
}

TEST(RnnCell, LstmFullZoneoutKeepsThePreviousState)
{
    ZeroCell cell(1, 0, 1);
    cell.state.assign(64, 0.75f);
    ASSERT_EQ(
        SUCCESS, cell.run(make_record(1, 32, 0, 1.0f, 1.0f, 0.0f), 0, 1, nullptr, tensor2df(DT_F32, DF_NORMAL, 1, 0)));
    // At a rate of 1 the new value has weight 0 and the old one weight 1. The output skips the
    // blend: it is tanh(0.375) * 0.5, about 0.18.
    EXPECT_EQ(0.75f, cell.state[0]);
    EXPECT_EQ(0.75f, cell.state[32]);
    EXPECT_NE(0.75f, cell.currentH[0]);  // the output carries the new h
}

TEST(RnnCell, GruWithZeroWeightsHalvesTheOutput)
{
    for (U32 mode : {2u, 3u}) {
        ZeroCell cell(mode, 0, 1);
        cell.state.assign(32, 0.5f);
        ASSERT_EQ(SUCCESS,
            cell.run(make_record(mode, 32, 0, 0.0f, 0.0f, 0.0f), 0, 1, nullptr, tensor2df(DT_F32, DF_NORMAL, 1, 0)));
        // z is sigmoid(0) = 0.5 and the candidate tanh(0) = 0, so h = 0.5 * 0.5 + 0.5 * 0 = 0.25.
        EXPECT_EQ(0.25f, cell.currentH[0]);
        EXPECT_EQ(0.25f, cell.state[31]);
    }
}

TEST(RnnCell, HalfGruRoundsTheSigmoidFromDoubleStraightToHalf)
{
    // Find a half pre-activation whose sigmoid rounds differently through single precision; with zero weights,
    // h_prev = 1 and n = tanh(0) = 0 the output is the update gate z itself.
    F16 pre = F16(0.0f);
    bool found = false;
    // The patterns below 0x7C00 are zero and the finite positive halves; the inner loop tries each
    // with both signs.
    for (U32 b = 0; b < 0x7C00u && !found; b++) {
        for (U16 sign : {U16(0), U16(0x8000u)}) {
            F16 v = F16::from_bits(static_cast<U16>(b | sign));
            double s = sigmoid_d(static_cast<F32>(v));
            if (nearest_half(s).bits() != F16(static_cast<float>(s)).bits()) {
                pre = v;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // If no such input exists, the comparison below could not tell one rounding from two, so
        // the test is skipped.
        GTEST_SKIP() << "no half value whose sigmoid rounds twice differently";
    }
    for (U32 mode : {2u, 3u}) {
        const U32 H = 32;
        std::vector<F16> filter(3 * H * H, F16(0.0f)), bias0(3 * H, F16(0.0f)), bias1(H, F16(0.0f));
        std::vector<F16> state(H, F16(1.0f)), tmp(4 * H), currentH(H);
        for (U32 k = 0; k < H; k++) {
            // The first H biases belong to the update gate; those of the reset gate and of the
            // candidate stay 0.
            bias0[k] = pre;
        }
        TensorDesc filterDesc[1] = {tensor2df(DT_F16, DF_NKN32, 3 * H, H)};
        TensorDesc biasDesc[2] = {tensor1d(DT_F16, 3 * H), tensor1d(DT_F16, H)};
        const void *filters[1] = {filter.data()};
        const void *biases[2] = {bias0.data(), bias1.data()};
        ASSERT_EQ(SUCCESS,
            rnncell_general(tensor2df(DT_F16, DF_NORMAL, 1, 0), nullptr, filterDesc, filters, biasDesc, biases,
                state.data(), static_cast<U32>(tmp.size() * 2), tmp.data(), make_record(mode, H, 0, 0, 0, 0), 0, H,
                tensor2df(DT_F16, DF_NORMAL, 1, H), currentH.data()));
        EXPECT_EQ(nearest_half(sigmoid_d(static_cast<F32>(pre))).bits(), currentH[0].bits()) << "mode " << mode;
    }
}

TEST(RnnCell, EmptyBatchTouchesNothing)
{
    // The buffers are made for one item while the run gets a batch of 0, so a stray write would
    // land in them and show.
    ZeroCell cell(1, 0, 1);
    cell.state.assign(64, 3.0f);
    cell.currentH.assign(32, 4.0f);
    ASSERT_EQ(
        SUCCESS, cell.run(make_record(1, 32, 0, 0.0f, 0.0f, 0.0f), 0, 0, nullptr, tensor2df(DT_F32, DF_NORMAL, 0, 0)));
    EXPECT_EQ(3.0f, cell.state[0]);
    EXPECT_EQ(4.0f, cell.currentH[0]);
}

TEST(RnnCell, UnsupportedModesAndTypesReturnWithoutChecks)
{
    ZeroCell cell(1, 0, 1);
    cell.state.assign(64, 0.0f);
    TensorDesc xDesc = tensor2df(DT_F32, DF_NORMAL, 1, 0);
    EXPECT_EQ(NOT_SUPPORTED, cell.run(make_record(0, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc));
    EXPECT_EQ(NOT_SUPPORTED, cell.run(make_record(4, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc));
    // Every pointer is null, so the unsupported type must be refused before one of them is used.
    EXPECT_EQ(NOT_SUPPORTED,
        rnncell_general(tensor2df(DT_I32, DF_NORMAL, 1, 0), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
            nullptr, make_record(1, 32, 0, 0, 0, 0), 0, 32, tensor2df(DT_I32, DF_NORMAL, 1, 32), nullptr));
}

TEST(RnnCell, MatrixVectorProductAddsItsSumOnce)
{
    // K = 0 adds 0 to every output (a negative zero becomes +0).
    std::vector<F32> out(32, -0.0f);
    // One panel of 32 rows with no columns: neither weights nor vector are read, so both may be
    // null.
    mvm_nkn32_general<F32>(1, 0, nullptr, nullptr, out.data());
    EXPECT_EQ(scalar_model::f32_bits(0.0f), scalar_model::f32_bits(out[0]));
    // F16: the single-precision sum 1 + 1 = 2 is added to the widened 2048 once: 2050, where half sums would
    // have stayed at 2048.
    std::vector<F16> w(64, F16(1.0f)), v(2, F16(1.0f)), o(32, F16(2048.0f));
    // From 2048 on halves lie 2 apart, so 2048 + 1 is a tie that goes back to the even 2048.
    mvm_nkn32_general<F16>(1, 2, w.data(), v.data(), o.data());
    EXPECT_EQ(2050.0f, static_cast<F32>(o[5]));
}

TEST(RnnCellDeath, ChecksAreFatal)
{
    TensorDesc xDesc = tensor2df(DT_F32, DF_NORMAL, 1, 0);
    {
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        RNNParamSpec p = make_record(1, 32, 0, 0, 0, 0);
        // make_record asks for tanh; another activation ends in a fatal error, whereas an unknown
        // mode only returns a status.
        p.activationMode = AM_Sigmoid;
        EXPECT_FATAL(cell.run(p, 0, 1, nullptr, xDesc), "\\(Not Supported\\) = NOT_SUPPORTED");
    }
    {
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        cell.filterDesc[0].df = DF_NKN16;
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "\\(Not Match\\) = NOT_MATCH");
    }
    {
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        // The filter's type no longer matches the F32 of x.
        cell.filterDesc[0].dt = DT_F16;
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "\\(Not Match\\) = NOT_MATCH");
    }
    {
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        TensorDesc x3 = tensor3df(DT_F32, DF_NORMAL, 1, 1, 0);
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, x3),
            "tensor2dGet\\(xDesc, &idt, &idf, &in, &ix\\)");
        // The call below uses the two-dimensional xDesc again, so the rank of the filter is what
        // fails.
        cell.filterDesc[0].nDims = 3;
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc),
            "tensor2dGet\\(filterDesc\\[0\\], &fdt, &fdf, &fn, &fk\\)");
    }
    {
        ZeroCell cell(1, 0, 1);
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc),
            "\\(Null Pointer\\) = NULL_POINTER");  // no state buffer
    }
}

TEST(RnnCellDeath, RecordsThatDoNotFitTheWeightsAreFatal)
{
    TensorDesc xDesc = tensor2df(DT_F32, DF_NORMAL, 1, 0);
    {
        // numOutput 0 would divide the bias row stride by zero.
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        EXPECT_FATAL(cell.run(make_record(1, 0, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "hiddenWidth > 0");
    }
    {
        // A gate matrix of more columns than [x, h] holds would be read past u.
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        cell.filterDesc[0] = tensor2df(DT_F32, DF_NKN32, 128, 40);
        // The buffer really has the 40 columns, so the check on the width has to stop the call,
        // not a read outside the memory.
        cell.filter.assign(128 * 40, 0.0f);
        cell.filters[0] = cell.filter.data();
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "fk");
    }
    {
        // LSTM with 4C = 128 gate values but a 160-row gate matrix would write past the gates.
        ZeroCell cell(1, 0, 1);
        cell.state.assign(64, 0.0f);
        // 160 rows are five full panels, a valid shape by itself; it only does not fit a record of
        // 32 cells.
        cell.filterDesc[0] = tensor2df(DT_F32, DF_NKN32, 160, 32);
        cell.filter.assign(160 * 32, 0.0f);
        cell.filters[0] = cell.filter.data();
        EXPECT_FATAL(cell.run(make_record(1, 32, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "4\\) \\* C");
    }
    {
        // GRU whose record asks for 3 x 64 rows from a 96-row matrix.
        ZeroCell cell(2, 0, 1);
        // State, bias and output are enlarged for 64 outputs, which leaves the matrix as the part
        // that is too small.
        cell.state.assign(64, 0.0f);
        cell.tmp.assign(64 * 3, 0.0f);
        cell.bias0.assign(64 * 3, 0.0f);
        cell.biases[0] = cell.bias0.data();
        cell.currentH.assign(64, 0.0f);
        cell.H = 64;
        // The record needs 192 rows of 64 columns, 12288 weights, and the matrix holds 96 * 64 =
        // 6144.
        cell.filterDesc[0] = tensor2df(DT_F32, DF_NKN32, 96, 64);
        cell.filter.assign(96 * 64, 0.0f);
        cell.filters[0] = cell.filter.data();
        EXPECT_FATAL(cell.run(make_record(2, 64, 0, 0, 0, 0), 0, 1, nullptr, xDesc), "reads <= matrixElements");
    }
}

}  // namespace
