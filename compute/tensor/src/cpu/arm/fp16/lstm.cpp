// NEON half-precision LSTM cell step (arm/rnn_cell_steps.h), and the DF_NKN32 panel product of the half-precision
// recurrent cells.

#include <arm_neon.h>

#include "arm/fp16/activation_fp16.h"
#include "arm/fp16/rnn_cells_fp16.h"
#include "arm/rnn_cell_steps.h"

// Performs the half-precision LSTM cell step and holds the matrix-vector product of the recurrent
// cells. mvm_nkn32_fp16 adds the product to what y already contains, so y must be initialised
// first; it takes rows in panels of 32 and any remainder as one narrower panel. LstmF16 gives
// lstm_cell_steps its arithmetic: lstm_cells turns gate values and the stored cell state into a
// new state and output, and zoneout_h blends an output into the stored hidden state. lstm_fp16
// only forwards, ignoring arch.
void mvm_nkn32_fp16(U32 rows, U32 K, const float16_t *matrix, const float16_t *v, float16_t *y)
{
    U32 r0 = 0;
    for (; r0 + 32 <= rows; r0 += 32) {
        const float16_t *w = matrix + static_cast<size_t>(r0) * K;
        float16_t *out = y + r0;
        float16x8_t a0 = vld1q_f16(out), a1 = vld1q_f16(out + 8), a2 = vld1q_f16(out + 16), a3 = vld1q_f16(out + 24);
        for (U32 k = 0; k < K; k++, w += 32) {
            // Each step consumes 32 values, so the hint reaches 64 steps ahead. Near the end it
            // points beyond the matrix, where a prefetch does not fault.
            __builtin_prefetch(w + 2048, 0, 2);
            const float16_t vk = v[k];
            a0 = vfmaq_n_f16(a0, vld1q_f16(w), vk);
            a1 = vfmaq_n_f16(a1, vld1q_f16(w + 8), vk);
            a2 = vfmaq_n_f16(a2, vld1q_f16(w + 16), vk);
            a3 = vfmaq_n_f16(a3, vld1q_f16(w + 24), vk);
        }
        vst1q_f16(out, a0);
        vst1q_f16(out + 8, a1);
        vst1q_f16(out + 16, a2);
        vst1q_f16(out + 24, a3);
    }
    if (r0 < rows) {
        const U32 width = rows - r0;
        // The last panel is packed at its own width, not padded to 32. With 40 rows and K = 10 it
        // starts at value 320, and row 32 + j of column k is at 320 + 8k + j.
        const float16_t *w = matrix + static_cast<size_t>(r0) * K;
        float16_t *out = y + r0;
        for (U32 k = 0; k < K; k++) {
            const float16_t vk = v[k];
            for (U32 j = 0; j < width; j++) {
                // Fused like the panel loop, so a row is rounded the same way on either path.
                out[j] = vfmah_f16(out[j], w[static_cast<size_t>(k) * width + j], vk);
            }
        }
    }
}

namespace {

// fp16(fp32(a) w) + fp16(fp32(b) z) as an fp16 addition: the zoneout mix of a new value a and a previous value b,
// w = 1 - z in fp32.
inline float16x8_t zoneout_fp16(float16x8_t a, float16x8_t b, F32 w, F32 z)
{
    float16x8_t fresh = vcombine_f16(vcvt_f16_f32(vmulq_n_f32(vcvt_f32_f16(vget_low_f16(a)), w)),
        vcvt_f16_f32(vmulq_n_f32(vcvt_high_f32_f16(a), w)));
    float16x8_t kept = vcombine_f16(vcvt_f16_f32(vmulq_n_f32(vcvt_f32_f16(vget_low_f16(b)), z)),
        vcvt_f16_f32(vmulq_n_f32(vcvt_high_f32_f16(b), z)));
    return vaddq_f16(fresh, kept);
}

// The fp16 products a b and c d, widened, added in fp32 and rounded to fp16.
inline float16x8_t sum_of_products_fp16(float16x8_t a, float16x8_t b, float16x8_t c, float16x8_t d)
{
    float16x8_t ab = vmulq_f16(a, b);
    float16x8_t cd = vmulq_f16(c, d);
    float32x4_t lo = vaddq_f32(vcvt_f32_f16(vget_low_f16(ab)), vcvt_f32_f16(vget_low_f16(cd)));
    float32x4_t hi = vaddq_f32(vcvt_high_f32_f16(ab), vcvt_high_f32_f16(cd));
    return vcombine_f16(vcvt_f16_f32(lo), vcvt_f16_f32(hi));
}

struct LstmF16 : RnnCellsF16 {
    typedef float16x8_t Forget;
    static float16x8_t forget_bias(F32 b)
    {
        return vdupq_n_f16(static_cast<float16_t>(b));
    }
    // Groups of 8 cells, the last one partial; the stored cell state mixed by the cell zoneout in the same pass.
    static void lstm_cells(
        const float16_t *gate, float16_t *cState, float16_t *hCell, U32 C, F32 zc, F32 keepC, float16x8_t forgetBias)
    {
        for (U32 j = 0; j < C; j += 8) {
            const U32 n = (C - j < 8) ? C - j : 8;
            // gate holds four consecutive groups of C values: input gate, candidate, forget gate
            // and output gate. Cell j therefore reads gate[j], gate[C + j], gate[2C + j] and
            // gate[3C + j].
            float16x8_t i = vector_sigmoid_fp16(load_lanes_fp16(gate + j, n));
            float16x8_t g = vector_tanh_fp16(load_lanes_fp16(gate + C + j, n));
            float16x8_t f = vector_sigmoid_fp16(vaddq_f16(load_lanes_fp16(gate + 2 * C + j, n), forgetBias));
            float16x8_t o = vector_sigmoid_fp16(load_lanes_fp16(gate + 3 * C + j, n));
            float16x8_t cPrev = load_lanes_fp16(cState + j, n);
            float16x8_t c = sum_of_products_fp16(f, cPrev, i, g);
            // h is taken from c before any zoneout, so the mix below alters only the state carried
            // to the next step, not this step's output.
            float16x8_t h = vmulq_f16(o, vector_tanh_fp16(c));
            if (zc != 0.0f) {
                // With zc = 0.25 and keepC = 0.75, a new value 2 and a previous value 4 store 1.5
                // + 1 = 2.5. cPrev was loaded before the store below overwrites it.
                c = zoneout_fp16(c, cPrev, keepC, zc);
            }
            store_lanes_fp16(cState + j, c, n);
            store_lanes_fp16(hCell + j, h, n);
        }
    }
    static void zoneout_h(float16_t *hState, const float16_t *out, U32 H, F32 zo, F32 keepO)
    {
        for (U32 j = 0; j < H; j += 8) {
            const U32 n = (H - j < 8) ? H - j : 8;
            // hState supplies the previous values and receives the mix, so each group is read
            // before it is written; out stays unchanged.
            float16x8_t mixed = zoneout_fp16(load_lanes_fp16(out + j, n), load_lanes_fp16(hState + j, n), keepO, zo);
            store_lanes_fp16(hState + j, mixed, n);
        }
    }
};

}  // namespace

Status lstm_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    return lstm_cell_steps<LstmF16>(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp,
        rnnParamSpec, batchStrideX, batchStrideH, hDesc, output);
}
