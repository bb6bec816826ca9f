// Scalar model of the int8 Winograd F(4x4, 3x3) convolution of the ARM backend, written out from the arithmetic the
// kernel documents: the input transform (exact integers for int8 input, half precision with its guard for fp16
// input), the per-point quantisation of each tile group, the exact int32 sums, the dequantised fp16 point results,
// the fp16 output transform with bias, activation and crop, and the requantisation of an int8 output; and the
// half-precision filter tile U = G g G^T.
#ifndef QIV_TESTS_ARM_WINOGRAD_INT8_MODEL_H
#define QIV_TESTS_ARM_WINOGRAD_INT8_MODEL_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "data_type.h"
#include "half_model.h"
#include "parameter_spec.h"

namespace wino8 {

using halfmodel::hadd;
using halfmodel::hfma;
using halfmodel::hsub;

struct Shape {
    U32 in, ic, ih, iw, oc, pad;
    // An unpadded 3x3 kernel at stride 1 takes two rows off, so ih = 8 with pad = 1 gives 8 and
    // with pad = 0 gives 6. The arithmetic is unsigned, so ih + 2 * pad must be at least 2 or the
    // result wraps.
    U32 oh() const
    {
        return ih + 2 * pad - 2;
    }
    U32 ow() const
    {
        return iw + 2 * pad - 2;
    }
};

// Logical operands: input [n][c][y][x] (int8 codes as floats or fp16 values), the filter codes [o][c][k] of the 36
// points with their scales, fp16 biases.
struct Operands {
    std::vector<F32> input;
    std::vector<INT8> filter;
    std::vector<F32> filterScale;  // 36
    std::vector<F32> bias;
};

// outputScale stays at -1 and codes stays empty unless the output type is DT_I8; values is filled
// either way.
struct Expected {
    F32 outputScale = -1;
    std::vector<F32> values;  // logical NCHW (fp16 values)
    std::vector<INT8> codes;  // logical NCHW, DT_I8 output
};

inline F16 h16(float v)
{
    return F16(v);
}

// Infinities become the largest finite half of the same sign; a NaN passes through, so callers
// test for it separately.
inline float saturate(float v)
{
    return std::isinf(v) ? std::copysign(65504.0f, v) : v;
}

// One column or row of B^T applied to x0 … x5, in fp16.
inline void input_1d(const F16 x[6], F16 y[6])
{
    // a and b hold the parts that y[1] and y[2] share, d and ee those of y[3] and y[4]. Each step
    // rounds to half, so regrouping the terms can change the result bits even where the algebra is
    // equal.
    const F16 m4(-4.0f), m5(-5.0f), four(4.0f);
    const F16 a = hfma(x[1], m4, x[3]), b = hfma(x[2], m4, x[4]);
    const F16 e = hsub(x[3], x[1]), d = hsub(x[4], x[2]), ee = hadd(e, e);
    y[0] = hfma(x[2], m5, hfma(x[0], four, x[4]));
    y[1] = hadd(a, b);
    y[2] = hsub(b, a);
    y[3] = hadd(ee, d);
    y[4] = hsub(d, ee);
    y[5] = hfma(x[3], m5, hfma(x[1], four, x[5]));
}

// Recomputes point j of input_1d as a base plus a scaled difference, for when the direct form gave
// NaN. With t1 = -20000, t2 = 20000 and t3 = t4 = 0, the direct y[1] adds +inf to -inf, while here
// -4 * (t1 + t2) is 0 and the point is 0. The inner term is saturated before the addition, so its
// overflow cannot cancel against an infinite base.
inline float split_form(const F16 t16[6], U32 j)
{
    float t[6];
    for (U32 i = 0; i < 6; i++) {
        t[i] = float(t16[i]);
    }
    const float bases[6] = {t[4] - t[2], t[3] + t[4], t[4] - t[3], t[4] - t[2], t[4] - t[2], t[5] - t[3]};
    const float inner[6] = {4 * (t[0] - t[2]), -4 * (t[1] + t[2]), 4 * (t[1] - t[2]), 2 * (t[3] - t[1]),
        2 * (t[1] - t[3]), 4 * (t[1] - t[3])};
    return saturate(float(h16(float(h16(bases[j])) + saturate(float(h16(inner[j]))))));
}

// The 36 points of a 6x6 tile d[r][c].
inline void input_tile_fp16(const F16 d[6][6], F16 V[36])
{
    // Columns go first, into u, with no guard: an overflow there enters the row pass as an
    // infinity. The NaN fallback and the saturation apply to the row results alone.
    F16 u[6][6];
    for (U32 c = 0; c < 6; c++) {
        F16 x[6], y[6];
        for (U32 r = 0; r < 6; r++) {
            x[r] = d[r][c];
        }
        input_1d(x, y);
        for (U32 i = 0; i < 6; i++) {
            u[i][c] = y[i];
        }
    }
    for (U32 i = 0; i < 6; i++) {
        F16 y[6];
        input_1d(u[i], y);
        for (U32 j = 0; j < 6; j++) {
            float v = float(y[j]);
            // An infinity kept here would make the later scale 127 / inf = 0 and wipe out the
            // whole point for its tile group.
            v = std::isnan(v) ? split_form(u[i], j) : saturate(v);
            V[6 * i + j] = h16(v);
        }
    }
}

// Computes B^T d B directly in integers. The absolute values in a row of BT sum to at most 10, so
// int8 codes give at most 10 * 10 * 128 = 12800, which a float also holds exactly.
inline void input_tile_int(const int d[6][6], int V[36])
{
    static const int BT[6][6] = {{4, 0, -5, 0, 1, 0}, {0, -4, -4, 1, 1, 0}, {0, 4, -4, -1, 1, 0}, {0, -2, -1, 2, 1, 0},
        {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
    for (U32 i = 0; i < 6; i++) {
        for (U32 j = 0; j < 6; j++) {
            int v = 0;
            for (U32 r = 0; r < 6; r++) {
                for (U32 c = 0; c < 6; c++) {
                    v += BT[i][r] * d[r][c] * BT[j][c];
                }
            }
            V[6 * i + j] = v;
        }
    }
}

// One column or row of A^T in fp16.
inline void output_1d(const F16 m[6], F16 z[4])
{
    // The sums a, b feed z[0] and z[2], the differences p, q feed z[1] and z[3]; m[0] reaches z[0]
    // alone and m[5] z[3] alone. The nesting of the additions fixes the fp16 rounding.
    const F16 a = hadd(m[1], m[2]), b = hadd(m[3], m[4]), p = hsub(m[1], m[2]), q = hsub(m[3], m[4]);
    z[0] = hadd(m[0], hadd(a, b));
    z[1] = hfma(q, F16(2.0f), p);
    z[2] = hfma(b, F16(4.0f), a);
    z[3] = hadd(hfma(q, F16(8.0f), p), m[5]);
}

using halfmodel::ieee_max;
using halfmodel::ieee_min;

// Returns the largest scale that keeps [m, M] within ±127, for M >= 0 >= m. M = 50 and m = -100
// give 2.54 and 1.27, so 1.27 wins. The callable q sets the precision of the division. Callers
// must rule out M == 0 && m == 0, which would divide by zero.
template <typename Quotient>
float choose_scale(float M, float m, Quotient q)
{
    if (M > 0 && m < 0) {
        const float a = q(127.0f, M), b = q(-127.0f, m);
        return a < b ? a : b;
    }
    if (M > 0) {
        return q(127.0f, M);
    }
    return q(-127.0f, m);
}

// Truncates toward zero, so 126.9 becomes 126, and -128 is not produced. NaN fails both
// comparisons and must be caught before the cast, which is undefined for it.
inline INT8 clamped_code(float x)
{
    if (x > 127.0f) {
        return 127;
    }
    if (x < -127.0f) {
        return -127;
    }
    return std::isnan(x) ? 0 : static_cast<INT8>(x);
}

inline Expected model(
    const Shape &s, DataType idt, DataType odt, ActivationMode mode, const Operands &o, F32 inputScale)
{
    // Tile counts round up: ow = 10 needs 3 tiles, and the last one keeps 2 of its 4 columns.
    const U32 oh = s.oh(), ow = s.ow(), tileW = (ow + 3) / 4, tileH = (oh + 3) / 4, tiles = tileW * tileH;
    Expected e;
    e.values.assign(static_cast<size_t>(s.in) * s.oc * oh * ow, 0.0f);
    // Output extremes are kept in eight lanes chosen by oc % 8. Starting from 0 keeps zero inside
    // the range, as choose_scale expects.
    float hi[8], lo[8];
    for (U32 l = 0; l < 8; l++) {
        hi[l] = lo[l] = 0;
    }
    // Coordinates are relative to the padded image. Zero is returned for the padding and also
    // where the last tiles reach past the input; the signed types let the y < 0 test work.
    auto pixel = [&](U32 n, U32 c, int y, int x) -> float {
        y -= static_cast<int>(s.pad);
        x -= static_cast<int>(s.pad);
        if (y < 0 || x < 0 || y >= static_cast<int>(s.ih) || x >= static_cast<int>(s.iw)) {
            return 0.0f;
        }
        return o.input[((static_cast<size_t>(n) * s.ic + c) * s.ih + y) * s.iw + x];
    };
    for (U32 n = 0; n < s.in; n++) {
        for (U32 first = 0; first < tiles;) {
            const U32 left = tiles - first;
            // Groups are 12, 8, 4 or 1 tiles: 23 tiles split into 12, 8, 1, 1, 1. The split
            // affects the numbers, because each group gets its own scale per point.
            const U32 T = left >= 12 ? 12 : (left >= 8 ? 8 : (left >= 4 ? 4 : 1));
            // V[k][t][c] as floats (exact integers or fp16 values).
            std::vector<float> V(36 * T * s.ic);
            for (U32 t = 0; t < T; t++) {
                const U32 th = (first + t) / tileW, tw = (first + t) % tileW;
                for (U32 c = 0; c < s.ic; c++) {
                    if (idt == DT_I8) {
                        int d[6][6], v[36];
                        for (U32 r = 0; r < 6; r++) {
                            for (U32 cc = 0; cc < 6; cc++) {
                                // Tiles advance by 4 but read 6 pixels, so neighbours overlap by
                                // 2.
                                d[r][cc] = static_cast<int>(pixel(n, c, 4 * th + r, 4 * tw + cc));
                            }
                        }
                        input_tile_int(d, v);
                        for (U32 k = 0; k < 36; k++) {
                            // The point index is outermost, so the values that share one scale
                            // form a contiguous run of T * ic entries.
                            V[(k * T + t) * s.ic + c] = static_cast<float>(v[k]);
                        }
                    } else {
                        F16 d[6][6], v[36];
                        for (U32 r = 0; r < 6; r++) {
                            for (U32 cc = 0; cc < 6; cc++) {
                                d[r][cc] = h16(pixel(n, c, 4 * th + r, 4 * tw + cc));
                            }
                        }
                        input_tile_fp16(d, v);
                        for (U32 k = 0; k < 36; k++) {
                            V[(k * T + t) * s.ic + c] = float(v[k]);
                        }
                    }
                }
            }
            std::vector<int> q(V.size(), 0);
            float f[36];
            for (U32 k = 0; k < 36; k++) {
                float M = 0, m = 0;
                for (size_t i = k * T * s.ic; i < (k + 1) * T * s.ic; i++) {
                    M = ieee_max(M, V[i]);
                    m = ieee_min(m, V[i]);
                }
                float ps = 0;
                // For an all-zero point ps stays 0, which makes f[k] zero and skips the sums
                // below.
                if (!(M == 0 && m == 0)) {
                    if (idt == DT_I8) {
                        const float sc = choose_scale(M, m, [](float a, float b) {
                            return static_cast<float>(static_cast<double>(a) / static_cast<double>(b));
                        });
                        for (size_t i = k * T * s.ic; i < (k + 1) * T * s.ic; i++) {
                            // No clamp is needed: sc comes from the extremes of this same run, and
                            // a slight rounding above 127 still truncates to 127.
                            q[i] = static_cast<int>(sc * V[i]);
                        }
                        // The input codes already carry inputScale, so the dequantisation has to
                        // undo both factors.
                        ps = sc * inputScale;
                    } else {
                        const float sc = choose_scale(M, m, [](float a, float b) { return a / b; });
                        // Codes use the scale rounded to half, or the float one if that overflows,
                        // while ps keeps the unrounded sc.
                        float mult = float(h16(sc));
                        mult = std::isinf(mult) ? sc : mult;
                        for (size_t i = k * T * s.ic; i < (k + 1) * T * s.ic; i++) {
                            q[i] = clamped_code(mult * V[i]);
                        }
                        ps = sc;
                    }
                }
                // Combined factor 1 / (ps * filterScale): ps = 2 and a filter scale of 4 give
                // 0.125, so a sum of 80 becomes 10. The divisions run in double and narrow once.
                f[k] = ps == 0
                    ? 0.0f
                    : static_cast<float>((1.0 / static_cast<double>(ps)) / static_cast<double>(o.filterScale[k]));
            }
            for (U32 oc = 0; oc < s.oc; oc++) {
                for (U32 t = 0; t < T; t++) {
                    F16 M[36];
                    for (U32 k = 0; k < 36; k++) {
                        if (f[k] == 0) {
                            M[k] = F16(0.0f);
                            continue;
                        }
                        // Each product is at most 127 * 128 = 16256 in magnitude, so int32 has
                        // room for about 132,000 input channels.
                        int32_t acc = 0;
                        for (U32 c = 0; c < s.ic; c++) {
                            acc += q[(k * T + t) * s.ic + c] * o.filter[(static_cast<size_t>(oc) * s.ic + c) * 36 + k];
                        }
                        M[k] = h16(static_cast<float>(acc) * f[k]);
                    }
                    F16 g[4][6];
                    for (U32 c = 0; c < 6; c++) {
                        F16 x[6], z[4];
                        for (U32 r = 0; r < 6; r++) {
                            x[r] = M[6 * r + c];
                        }
                        output_1d(x, z);
                        for (U32 i = 0; i < 4; i++) {
                            g[i][c] = z[i];
                        }
                    }
                    const U32 th = (first + t) / tileW, tw = (first + t) % tileW;
                    for (U32 i = 0; i < 4; i++) {
                        F16 y[4];
                        output_1d(g[i], y);
                        for (U32 j = 0; j < 4; j++) {
                            const U32 yy = 4 * th + i, xx = 4 * tw + j;
                            // Cropped pixels are skipped before the range update too, so they
                            // cannot influence the output scale.
                            if (yy >= oh || xx >= ow) {
                                continue;
                            }
                            float v = float(hadd(F16(o.bias[oc]), y[j]));
                            // Modes other than AM_None clamp at zero; AM_Relu6 adds the upper
                            // bound.
                            if (mode != AM_None) {
                                v = ieee_max(v, 0.0f);
                            }
                            if (mode == AM_Relu6) {
                                v = ieee_min(v, 6.0f);
                            }
                            e.values[((static_cast<size_t>(n) * s.oc + oc) * oh + yy) * ow + xx] = v;
                            hi[oc % 8] = ieee_max(hi[oc % 8], v);
                            lo[oc % 8] = ieee_min(lo[oc % 8], v);
                        }
                    }
                }
            }
            first += T;
        }
    }
    if (odt != DT_I8) {
        return e;
    }
    // With these plain comparisons a NaN in lanes 1 to 7 would be ignored, while one in lane 0
    // would stay.
    float M = hi[0], m = lo[0];
    for (U32 l = 1; l < 8; l++) {
        M = hi[l] > M ? hi[l] : M;
        m = lo[l] < m ? lo[l] : m;
    }
    float sc = 1.0f;
    if (!(M == 0 && m == 0)) {
        // The scale is rounded to half first, and float is used only if that overflows. For M = 6,
        // m = 0 the half scale is 21.171875 and 6 maps to 127.03, which clamped_code brings back
        // to 127.
        sc = choose_scale(M, m, [](float a, float b) { return float(h16(a / b)); });
        if (std::isinf(sc)) {
            sc = choose_scale(M, m, [](float a, float b) { return a / b; });
        }
    }
    e.outputScale = sc;
    e.codes.resize(e.values.size());
    for (size_t i = 0; i < e.values.size(); i++) {
        e.codes[i] = clamped_code(sc * e.values[i]);
    }
    return e;
}

// The fp16 tile U = G g G^T of a 3 x 3 kernel g[3 r + c] (fp16 values), point 6 i + j.
inline void filter_tile(const F16 g[9], F16 U[36])
{
    // ns and nt are sx and t with the sign bit set, so the pairs y[1], y[2] and y[3], y[4] each
    // share a partial sum and differ in the sign of the x1 term.
    const F16 q = F16::from_bits(0x3400), sx = F16::from_bits(0x3155), t = F16::from_bits(0x2D55);
    const F16 u = F16::from_bits(0x2955), ns = F16::from_bits(0xB155), nt = F16::from_bits(0xAD55);
    auto column = [&](F16 x0, F16 x1, F16 x2, F16 y[6]) {
        y[0] = halfmodel::hmul(x0, q);
        const F16 a = hsub(halfmodel::hmul(x0, ns), halfmodel::hmul(x2, sx));
        y[1] = hfma(ns, x1, a);
        y[2] = hfma(sx, x1, a);
        const F16 b = hfma(u, x0, halfmodel::hmul(x2, sx));
        y[3] = hfma(t, x1, b);
        y[4] = hfma(nt, x1, b);
        y[5] = x2;
    };
    F16 T[6][3];
    for (U32 c = 0; c < 3; c++) {
        F16 y[6];
        column(g[c], g[3 + c], g[6 + c], y);
        for (U32 i = 0; i < 6; i++) {
            T[i][c] = y[i];
        }
    }
    // The second pass runs over the rows of T = G g and writes each six-point row straight into U;
    // swapping the passes could round differently.
    for (U32 i = 0; i < 6; i++) {
        column(T[i][0], T[i][1], T[i][2], U + 6 * i);
    }
}

}  // namespace wino8

#endif
