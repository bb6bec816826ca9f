// The half-precision recurrent cells behind rnncell_fp16 and what they share (units built for ARMv8.2-A FP16 only;
// the inline helpers have internal linkage).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_RNN_CELLS_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_RNN_CELLS_FP16_H

#include <arm_neon.h>

#include <cstring>

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// y[r] += sum over k of W[r][k] v[k] for r < rows over DF_NKN32 panels (the last one holding the rows that remain,
// w values per column): each output one fp16 fused multiply-add per k, in k order, on top of its current value.
void mvm_nkn32_fp16(U32 rows, U32 K, const float16_t *matrix, const float16_t *v, float16_t *y);

Status lstm_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);
Status gru_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

// The element traits the half-precision cells share (arm/rnn_cell_steps.h); internal linkage.
namespace {
struct RnnCellsF16 {
    typedef float16_t T;
    static constexpr DataType kDataType = DT_F16;
    static void mvm(U32 rows, U32 K, const float16_t *matrix, const float16_t *v, float16_t *y)
    {
        mvm_nkn32_fp16(rows, K, matrix, v, y);
    }
};
}  // namespace

// Eight lanes from n <= 8 values (the others 0), and the first n lanes stored back: the cells run the values after
// their whole groups of 8 through the same vector steps.
static inline float16x8_t load_lanes_fp16(const float16_t *x, U32 n)
{
    if (n == 8) {
        return vld1q_f16(x);
    }
    float16_t lanes[8] = {};
    std::memcpy(lanes, x, n * sizeof(float16_t));
    return vld1q_f16(lanes);
}

static inline void store_lanes_fp16(float16_t *y, float16x8_t v, U32 n)
{
    if (n == 8) {
        vst1q_f16(y, v);
        return;
    }
    float16_t lanes[8];
    vst1q_f16(lanes, v);
    std::memcpy(y, lanes, n * sizeof(float16_t));
}

#endif
