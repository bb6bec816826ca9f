// The sum of n values in single precision behind the row_sum of the fp32 and fp16 element traits
// (fp32/neon_ops_fp32.h, fp16/neon_ops_fp16.h), which the normalisation and attention kernels use. For n >= W, W
// accumulators of the element type add the values block by block and Ops::lane_sum reduces them to single precision;
// the values after the last whole block (all of them, from 0, when n < W) are then added one by one in single
// precision.
//
// Ops supplies T, V, W, load, add, dup, narrow, widen and lane_sum(V). Internal linkage: the half-precision units
// (built for ARMv8.2-A FP16) and the baseline units each keep their own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_LANE_SUM_BLOCKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_LANE_SUM_BLOCKS_H

#include "data_type.h"

namespace {

template <typename Ops>
F32 lane_sum_blocks(const typename Ops::T *x, U32 n)
{
    constexpr U32 W = Ops::W;
    F32 sum = 0.0f;
    U32 j = 0;
    if (n >= W) {
        typename Ops::V acc = Ops::dup(Ops::narrow(0.0f));
        for (; j + W <= n; j += W) {
            acc = Ops::add(acc, Ops::load(x + j));
        }
        sum = Ops::lane_sum(acc);
    }
    for (; j < n; j++) {
        sum += Ops::widen(x[j]);
    }
    return sum;
}

}  // namespace

#endif
