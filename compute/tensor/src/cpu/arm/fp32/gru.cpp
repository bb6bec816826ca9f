// NEON single-precision GRU cell step (arm/rnn_cell_steps.h): blocks of 4, the remaining values one at a time.

#include <arm_neon.h>

#include <cmath>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/fp32/rnn_cells_fp32.h"
#include "arm/rnn_cell_steps.h"

using namespace qiv_neon_fp32;

namespace {

// Holds the arithmetic of one GRU step as loops over n values, which gru_fp32 passes to
// gru_cell_steps as a template argument. The activations, the reset and the addition of the input
// part all overwrite their operand, so a caller that still needs the old values must keep a copy.
// The element type and the matrix product come from RnnCellsF32.
struct GruF32 : RnnCellsF32 {
    static void sigmoid(F32 *x, U32 n);
    static void tanh(F32 *x, U32 n);
    // y = a b (y may be a or b).
    static void multiply(const F32 *a, const F32 *b, U32 n, F32 *y);
    // c = c r.
    static void reset_candidate(const F32 *r, F32 *c, U32 n)
    {
        // The candidate is both an operand and the destination, which relies on multiply allowing
        // y to be a.
        multiply(c, r, n, c);
    }
    // c = c + part.
    static void add_input_part(const F32 *part, F32 *c, U32 n);
    // h_new = z h_prev + (1 - z) c.
    static void update(const F32 *z, const F32 *hPrev, const F32 *c, U32 n, F32 *out);
};

void GruF32::sigmoid(F32 *x, U32 n)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(x + j, sigmoid_ps<exp_ps_full>(vld1q_f32(x + j)));
    }
    // At most three values are left here, and they use the scalar sigmoid shared with the LSTM
    // cell.
    for (; j < n; j++) {
        x[j] = sigmoid_remaining_fp32(x[j]);
    }
}

void GruF32::tanh(F32 *x, U32 n)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(x + j, tanh_ps<exp_ps_full>(vld1q_f32(x + j)));
    }
    for (; j < n; j++) {
        x[j] = tanhf(x[j]);
    }
}

void GruF32::multiply(const F32 *a, const F32 *b, U32 n, F32 *y)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        // Both operands are loaded before the store, so y may be exactly a or b. An overlap
        // shifted by a few elements would read products already written.
        vst1q_f32(y + j, vmulq_f32(vld1q_f32(a + j), vld1q_f32(b + j)));
    }
    for (; j < n; j++) {
        y[j] = a[j] * b[j];
    }
}

void GruF32::add_input_part(const F32 *part, F32 *c, U32 n)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(c + j, vaddq_f32(vld1q_f32(c + j), vld1q_f32(part + j)));
    }
    for (; j < n; j++) {
        c[j] = c[j] + part[j];
    }
}

void GruF32::update(const F32 *z, const F32 *hPrev, const F32 *c, U32 n, F32 *out)
{
    U32 j = 0;
    const float32x4_t one = vdupq_n_f32(1.0f);
    for (; j + 4 <= n; j += 4) {
        float32x4_t vz = vld1q_f32(z + j);
        float32x4_t zh = vmulq_f32(vz, vld1q_f32(hPrev + j));
        // The weights z and 1 - z add up to 1, so the result lies between the old state and the
        // candidate: z = 0.25, hPrev = 4 and c = 8 give 1 + 6 = 7.
        float32x4_t zc = vmulq_f32(vsubq_f32(one, vz), vld1q_f32(c + j));
        // The store comes after the three loads of this block, so out may be the same array as z,
        // hPrev or c.
        vst1q_f32(out + j, vaddq_f32(zh, zc));
    }
    for (; j < n; j++) {
        out[j] = z[j] * hPrev[j] + (1.0f - z[j]) * c[j];
    }
}

}  // namespace

Status gru_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    return gru_cell_steps<GruF32>(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp,
        rnnParamSpec, batchStrideX, batchStrideH, hDesc, output);
}
