// NEON single-precision LSTM cell step (arm/rnn_cell_steps.h), and the DF_NKN32 panel product of the recurrent cells.

#include <arm_neon.h>

#include <cmath>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/fp32/rnn_cells_fp32.h"
#include "arm/rnn_cell_steps.h"

using namespace qiv_neon_fp32;

// Computes the matrix product used by the recurrent cells and the gate and state arithmetic of the
// LSTM. The product adds to y, so y must hold its starting values before the call. LstmF32 is the
// template argument through which lstm_cell_steps gets the cell work: lstm_cells turns four gate
// parts into a new cell state and output, and zoneout_h mixes an output into the hidden state.
void mvm_nkn32_fp32(U32 rows, U32 K, const F32 *matrix, const F32 *v, F32 *y)
{
    U32 r0 = 0;
    for (; r0 + 32 <= rows; r0 += 32) {
        // The r0 rows before this panel take r0 * K values; the cast keeps that product from
        // wrapping at 32 bits.
        const F32 *w = matrix + static_cast<size_t>(r0) * K;
        F32 *out = y + r0;
        float32x4_t acc[8];
        for (int a = 0; a < 8; a++) {
            acc[a] = vld1q_f32(out + 4 * a);
        }
        for (U32 k = 0; k < K; k++, w += 32) {
            // The two hints reach 32 and 8 columns ahead, at 32 values a column. They change no
            // result, and a prefetch beyond the end of the matrix does not fault.
            __builtin_prefetch(w + 1024, 0, 2);
            __builtin_prefetch(w + 256, 0, 3);
            const F32 vk = v[k];
            for (int a = 0; a < 8; a++) {
                acc[a] = vfmaq_n_f32(acc[a], vld1q_f32(w + 4 * a), vk);
            }
        }
        for (int a = 0; a < 8; a++) {
            vst1q_f32(out + 4 * a, acc[a]);
        }
    }
    // With rows = 70 two whole panels end at r0 = 64 and width is 6, so column k starts at w + 6k
    // instead of w + 32k.
    if (r0 < rows) {
        // The last panel: w rows per column.
        const U32 width = rows - r0;
        const F32 *w = matrix + static_cast<size_t>(r0) * K;
        F32 *out = y + r0;
        for (U32 k = 0; k < K; k++) {
            const F32 vk = v[k];
            for (U32 j = 0; j < width; j++) {
                // The fused form rounds once, as the vector loop does for the whole panels.
                out[j] = std::fma(w[static_cast<size_t>(k) * width + j], vk, out[j]);
            }
        }
    }
}

F32 sigmoid_remaining_fp32(F32 x)
{
    // For a very negative x expf overflows to infinity and the quotient becomes 0, the right
    // limit.
    return static_cast<F32>(1.0 / (1.0 + static_cast<F64>(expf(-x))));
}

namespace {

// z a + (1 - z) b as (a z) + (b (1 - z)): the zoneout mix of a previous value a and a new value b.
inline F32 zoneout(F32 previous, F32 fresh, F32 z, F32 keepFresh)
{
    return previous * z + fresh * keepFresh;
}

struct LstmF32 : RnnCellsF32 {
    typedef F32 Forget;
    static F32 forget_bias(F32 b)
    {
        return b;
    }
    // The gate array holds four parts of C values each: input gate, new cell values, forget gate
    // and output gate. With C = 4 they start at 0, 4, 8 and 12.
    static void lstm_cells(const F32 *gate, F32 *cState, F32 *hCell, U32 C, F32 zc, F32 keepC, F32 forgetBias)
    {
        const float32x4_t vForget = vdupq_n_f32(forgetBias);
        U32 j = 0;
        for (; j + 4 <= C; j += 4) {
            float32x4_t i = sigmoid_ps<exp_ps_full>(vld1q_f32(gate + j));
            float32x4_t g = tanh_ps<exp_ps_full>(vld1q_f32(gate + C + j));
            // The forget bias is added before the sigmoid, so it shifts the gate's input and f
            // still stays between 0 and 1.
            float32x4_t f = sigmoid_ps<exp_ps_full>(vaddq_f32(vld1q_f32(gate + 2 * C + j), vForget));
            float32x4_t o = sigmoid_ps<exp_ps_full>(vld1q_f32(gate + 3 * C + j));
            float32x4_t cPrev = vld1q_f32(cState + j);
            float32x4_t c = vaddq_f32(vmulq_f32(f, cPrev), vmulq_f32(i, g));
            // The output is taken from the cell state before zoneout; moving this below the mix
            // would change hCell whenever zc is not 0.
            float32x4_t h = vmulq_f32(o, tanh_ps<exp_ps_full>(c));
            // A zero zc skips the mix, and the new state is stored exactly as computed.
            if (zc != 0.0f) {
                c = vaddq_f32(vmulq_n_f32(cPrev, zc), vmulq_n_f32(c, keepC));
            }
            vst1q_f32(cState + j, c);
            vst1q_f32(hCell + j, h);
        }
        for (; j < C; j++) {
            F32 i = sigmoid_remaining_fp32(gate[j]);
            F32 g = tanhf(gate[C + j]);
            F32 f = sigmoid_remaining_fp32(gate[2 * C + j] + forgetBias);
            F32 o = sigmoid_remaining_fp32(gate[3 * C + j]);
            F32 cPrev = cState[j];
            F32 c = f * cPrev + i * g;
            F32 h = o * tanhf(c);
            cState[j] = (zc != 0.0f) ? zoneout(cPrev, c, zc, keepC) : c;
            hCell[j] = h;
        }
    }
    static void zoneout_h(F32 *hState, const F32 *out, U32 H, F32 zo, F32 keepO)
    {
        for (U32 k = 0; k < H; k++) {
            // hState must still hold the previous step's values here. With zo = 0.25 and keepO =
            // 0.75, an old 2 and a new 4 give 0.5 + 3 = 3.5.
            hState[k] = zoneout(hState[k], out[k], zo, keepO);
        }
    }
};

}  // namespace

Status lstm_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    return lstm_cell_steps<LstmF32>(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp,
        rnnParamSpec, batchStrideX, batchStrideH, hDesc, output);
}
