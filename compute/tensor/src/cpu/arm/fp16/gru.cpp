// NEON half-precision GRU cell step (arm/rnn_cell_steps.h): groups of 8, the last one partial, every step an fp16
// vector operation.

#include <arm_neon.h>

#include "arm/fp16/activation_fp16.h"
#include "arm/fp16/rnn_cells_fp16.h"
#include "arm/rnn_cell_steps.h"

namespace {

// y = op(a, b) over n values in groups of 8 (the last one partial); y may be a or b.
template <typename Op>
void lanes_fp16(const float16_t *a, const float16_t *b, U32 n, float16_t *y, Op op)
{
    for (U32 j = 0; j < n; j += 8) {
        const U32 k = (n - j < 8) ? n - j : 8;
        store_lanes_fp16(y + j, op(load_lanes_fp16(a + j, k), load_lanes_fp16(b + j, k)), k);
    }
}

struct GruF16 : RnnCellsF16 {
    static void sigmoid(float16_t *x, U32 n)
    {
        lanes_fp16(x, x, n, x, [](float16x8_t a, float16x8_t) { return vector_sigmoid_fp16(a); });
    }
    static void tanh(float16_t *x, U32 n)
    {
        lanes_fp16(x, x, n, x, [](float16x8_t a, float16x8_t) { return vector_tanh_fp16(a); });
    }
    // y = a b (y may be a or b).
    static void multiply(const float16_t *a, const float16_t *b, U32 n, float16_t *y)
    {
        lanes_fp16(a, b, n, y, [](float16x8_t x, float16x8_t w) { return vmulq_f16(x, w); });
    }
    // c = r c.
    static void reset_candidate(const float16_t *r, float16_t *c, U32 n)
    {
        multiply(r, c, n, c);
    }
    // c = part + c.
    static void add_input_part(const float16_t *part, float16_t *c, U32 n)
    {
        lanes_fp16(part, c, n, c, [](float16x8_t x, float16x8_t w) { return vaddq_f16(x, w); });
    }
    // h_new = (z h_prev) + ((1 - z) c), each step an fp16 operation.
    static void update(const float16_t *z, const float16_t *hPrev, const float16_t *c, U32 n, float16_t *out)
    {
        const float16x8_t one = vdupq_n_f16(static_cast<float16_t>(1.0f));
        for (U32 j = 0; j < n; j += 8) {
            const U32 k = (n - j < 8) ? n - j : 8;
            float16x8_t vz = load_lanes_fp16(z + j, k);
            float16x8_t zh = vmulq_f16(vz, load_lanes_fp16(hPrev + j, k));
            float16x8_t zc = vmulq_f16(vsubq_f16(one, vz), load_lanes_fp16(c + j, k));
            store_lanes_fp16(out + j, vaddq_f16(zh, zc), k);
        }
    }
};

}  // namespace

Status gru_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    return gru_cell_steps<GruF16>(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp,
        rnnParamSpec, batchStrideX, batchStrideH, hDesc, output);
}
