// Pieces shared by the half-precision depthwise(-pointwise) kernels (ARMv8.2 half-precision arithmetic; included by
// the fp16 units only): the little-core and big-core operand loads, the fused activations, and the pointwise product
// over pixel tiles.
//
// Pixel tiles: the P output pixels of an image are cut into tiles of 8 while 8 remain, then one of 4 when 4 remain,
// then single pixels. The tile of t pixels from pixel s holds channel k, tile pixel j at IC·s + k·t + j (IC the
// input channels), so that one load gives a channel's t pixels.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_DEPTHWISE_POINTWISE_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_DEPTHWISE_POINTWISE_FP16_H

#include <arm_neon.h>

#include <type_traits>
#include <utility>

#include "arm/fp16/activation_fp16.h"

namespace qiv_fp16 {

inline const float16_t *hp(const F16 *p)
{
    return reinterpret_cast<const float16_t *>(p);
}

inline float16_t *hp(F16 *p)
{
    return reinterpret_cast<float16_t *>(p);
}

// 128-bit operands: whole (big core) or as two 64-bit halves joined in the register (little core); same values.
template <bool Halves>
inline float16x8_t load8(const F16 *p)
{
    if (Halves) {
        return vcombine_f16(vld1_f16(hp(p)), vld1_f16(hp(p) + 4));
    }
    return vld1q_f16(hp(p));
}

inline void store8(F16 *p, float16x8_t v)
{
    vst1q_f16(hp(p), v);
}

// A fused activation on eight lanes: AM_None, AM_Relu (max(x, 0), the slope not read), AM_Relu6 and AM_HSwish
// (x·(min(max(x + 3, 0), 6) / 6), a true division) inline; any other mode through activation_fp16, so that every
// mode the array activation knows is applied.
struct FusedActivationFp16 {
    ActivationParamSpec spec;

    float16x8_t operator()(float16x8_t x) const
    {
        switch (spec.mode) {
            case AM_None: return x;
            case AM_Relu: return vmaxq_f16(x, vdupq_n_f16(0));
            case AM_Relu6: return vminq_f16(vmaxq_f16(x, vdupq_n_f16(0)), vdupq_n_f16(6));
            case AM_HSwish: {
                float16x8_t t = vaddq_f16(x, vdupq_n_f16(3));
                t = vminq_f16(vmaxq_f16(t, vdupq_n_f16(0)), vdupq_n_f16(6));
                return vmulq_f16(x, vdivq_f16(t, vdupq_n_f16(6)));
            }
            default: {
                F16 v[8];
                store8(v, x);
                activation_fp16(v, 8, spec, v);
                return vld1q_f16(hp(v));
            }
        }
    }
};

// Whether activation_fp16 applies the mode (the kernels refuse the others before writing anything).
inline bool activation_known_fp16(ActivationParamSpec p)
{
    F16 v[8] = {};
    return activation_fp16(v, 8, p, v) == SUCCESS;
}

// The tiles of P pixels in order: f(s, t) for each tile.
template <typename F>
inline void for_each_tile(U32 P, F f)
{
    U32 s = 0;
    for (; s + 8 <= P; s += 8) {
        f(s, 8u);
    }
    if (s + 4 <= P) {
        f(s, 4u);
        s += 4;
    }
    for (; s < P; s++) {
        f(s, 1u);
    }
}

// Lane j of the T tile values v: vector, half vector or scalar.
template <U32 T>
struct TileValues;
template <>
struct TileValues<8> {
    float16x8_t v;
    template <bool Halves>
    void load(const F16 *p)
    {
        v = load8<Halves>(p);
    }
    // acc + w·v[J] by the by-element form (the compiler would otherwise broadcast the lane first).
    template <int J>
    float16x8_t fma(float16x8_t acc, float16x8_t w) const
    {
        __asm__("fmla %0.8h, %1.8h, %2.h[%3]" : "+w"(acc) : "w"(w), "x"(v), "i"(J));
        return acc;
    }
};
template <>
struct TileValues<4> {
    float16x4_t v;
    template <bool Halves>
    void load(const F16 *p)
    {
        v = vld1_f16(hp(p));
    }
    template <int J>
    float16x8_t fma(float16x8_t acc, float16x8_t w) const
    {
        __asm__("fmla %0.8h, %1.8h, %2.h[%3]" : "+w"(acc) : "w"(w), "x"(v), "i"(J));
        return acc;
    }
};
template <>
struct TileValues<1> {
    float16_t v;
    template <bool Halves>
    void load(const F16 *p)
    {
        v = *hp(p);
    }
    template <int J>
    float16x8_t fma(float16x8_t acc, float16x8_t w) const
    {
        return vfmaq_n_f16(acc, w, v);
    }
};

// The product of a tile of T columns with W = 16 or 8 rows: acc[j] (and acc1[j] for W = 16) += Σ_k w[k·W …]·x[k·T + j]
// over k = 0 … K − 1, one fused step per k (the tile's values broadcast from one load). The accumulators stay in
// registers.
template <bool Halves, U32 T, U32 W, size_t... J>
inline void tile_product(
    const F16 *x, U32 K, const F16 *w, float16x8_t (&acc0)[T], float16x8_t (&acc1)[T], std::index_sequence<J...>)
{
    float16x8_t a0[T], a1[T];
    ((a0[J] = acc0[J]), ...);
    if (W == 16) {
        ((a1[J] = acc1[J]), ...);
    }
    for (U32 k = 0; k < K; k++) {
        TileValues<T> v;
        v.template load<Halves>(x + static_cast<size_t>(k) * T);
        const float16x8_t w0 = load8<Halves>(w + static_cast<size_t>(k) * W);
        ((a0[J] = v.template fma<J>(a0[J], w0)), ...);
        if (W == 16) {
            const float16x8_t w1 = load8<Halves>(w + static_cast<size_t>(k) * W + 8);
            ((a1[J] = v.template fma<J>(a1[J], w1)), ...);
        }
    }
    ((acc0[J] = a0[J]), ...);
    if (W == 16) {
        ((acc1[J] = a1[J]), ...);
    }
}

template <bool Halves, U32 T, U32 W>
inline void tile_product(const F16 *x, U32 K, const F16 *w, float16x8_t (&acc0)[T], float16x8_t (&acc1)[T])
{
    tile_product<Halves, T, W>(x, K, w, acc0, acc1, std::make_index_sequence<T>());
}

// Pointwise product of one tile of T pixels from pixel s: for each block of 16 output channels, then the 8-channel
// tail when oc mod 16 = 8, v = bias[o] + Σ_k W[o][k]·tile[k·T + j] (k ascending, one fused step each), activated,
// stored to output channel block o / 8 at pixel s + j. out is the image's output (P pixels a block).
template <bool Halves, U32 T>
inline void pointwise_tile(const F16 *tile, U32 IC, const F16 *pw, const F16 *pwBias, U32 oc, U32 P, U32 s, F16 *out,
    const FusedActivationFp16 &act)
{
    const U32 full = oc / 16;
    for (U32 b = 0; b < full; b++) {
        const F16 *w = pw + static_cast<size_t>(b) * 16 * IC;
        float16x8_t acc[T], acc1[T];
        const float16x8_t b0 = load8<Halves>(pwBias + 16 * b), b1 = load8<Halves>(pwBias + 16 * b + 8);
        for (U32 j = 0; j < T; j++) {
            acc[j] = b0;
            acc1[j] = b1;
        }
        tile_product<Halves, T, 16>(tile, IC, w, acc, acc1);
        F16 *o0 = out + (static_cast<size_t>(2 * b) * P + s) * 8, *o1 = o0 + static_cast<size_t>(P) * 8;
        for (U32 j = 0; j < T; j++) {
            store8(o0 + 8 * j, act(acc[j]));
            store8(o1 + 8 * j, act(acc1[j]));
        }
    }
    if (oc % 16 >= 8) {
        const F16 *w = pw + static_cast<size_t>(full) * 16 * IC;
        float16x8_t acc[T], unused[T];
        const float16x8_t b0 = load8<Halves>(pwBias + 16 * full);
        for (U32 j = 0; j < T; j++) {
            acc[j] = b0;
        }
        tile_product<Halves, T, 8>(tile, IC, w, acc, unused);
        F16 *o0 = out + (static_cast<size_t>(2 * full) * P + s) * 8;
        for (U32 j = 0; j < T; j++) {
            store8(o0 + 8 * j, act(acc[j]));
        }
    }
}

// The pointwise product of a whole image whose depthwise results lie in tile form at tiles (IC·s for the tile from
// pixel s).
template <bool Halves>
inline void pointwise_image(
    const F16 *tiles, U32 IC, const F16 *pw, const F16 *pwBias, U32 oc, U32 P, F16 *out, const FusedActivationFp16 &act)
{
    for_each_tile(P, [&](U32 s, U32 t) {
        const F16 *tile = tiles + static_cast<size_t>(IC) * s;
        if (t == 8) {
            pointwise_tile<Halves, 8>(tile, IC, pw, pwBias, oc, P, s, out, act);
        } else if (t == 4) {
            pointwise_tile<Halves, 4>(tile, IC, pw, pwBias, oc, P, s, out, act);
        } else {
            pointwise_tile<Halves, 1>(tile, IC, pw, pwBias, oc, P, s, out, act);
        }
    });
}

// Writes the eight channels of v (block c) at tile pixel j of the tile of t pixels from s.
inline void store_to_tile(F16 *tiles, U32 IC, U32 s, U32 t, U32 j, U32 c, float16x8_t v)
{
    F16 lanes[8];
    store8(lanes, v);
    F16 *dst = tiles + static_cast<size_t>(IC) * s + static_cast<size_t>(8 * c) * t + j;
    for (U32 l = 0; l < 8; l++) {
        dst[static_cast<size_t>(l) * t] = lanes[l];
    }
}

}  // namespace qiv_fp16

#endif
