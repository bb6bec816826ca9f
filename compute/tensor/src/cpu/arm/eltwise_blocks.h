// The loop shared by the ARM element-wise kernels: output element e combines element e mod s_j of every input j.
//
// Full blocks of Ops::W output elements are combined with the vector operations of Ops, the remaining elements one
// at a time in Ops::Acc (the element type, or single precision for half-precision data) and narrowed once. An input
// block is read in place when its period leaves room for a whole block; a period of 1 is replicated; only blocks
// that cross the end of a period are gathered through a small scratch block.
//
// Everything here has internal linkage, so the half-precision unit (built for ARMv8.2-A FP16) and the baseline units
// each keep their own copy and the linker can never hand one unit's code to the other.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_ELTWISE_BLOCKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_ELTWISE_BLOCKS_H

#include <vector>

#include "data_type.h"
#include "error.h"

namespace {

// The W values of elements e .. e+W-1 of an input of period s > 1, in place when the period leaves room for a whole
// block, else gathered into scratch, continuing from the period's start.
template <typename T, U32 W>
inline const T *eltwise_period_block(const T *input, U32 s, U32 e, T *scratch)
{
    U32 f = e % s;
    if (s - f >= W) {
        return input + f;
    }
    for (U32 k = 0; k < W; k++) {
        scratch[k] = input[f];
        f = (f + 1 == s) ? 0 : f + 1;
    }
    return scratch;
}

// The remainder arithmetic of an element type computed in that type: Acc is the element type, widen and narrow keep
// the value.
template <typename E>
struct EltwiseOwnTypeAcc {
    typedef E Acc;
    static Acc widen(E v)
    {
        return v;
    }
    static E narrow(Acc v)
    {
        return v;
    }
};

// Ops: T (element), V (vector of W elements), Acc (remainder arithmetic); supported(mode); load(const T *),
// dup(const T *), store(T *, V); combine(V, V, mode); widen(T) -> Acc, narrow(Acc) -> T, step(Acc, Acc, mode).
template <typename Ops>
Status eltwise_blocks(
    const std::vector<void *> &input, const std::vector<I32> &inputSize, U32 num, U32 len, void *outputData, I32 mode)
{
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    typedef typename Ops::Acc Acc;
    constexpr U32 W = Ops::W;
    if (num >= 2 && len > 0 && !Ops::supported(mode)) {
        return NOT_SUPPORTED;
    }
    T *output = static_cast<T *>(outputData);
    T scratch[W];
    auto block = [&](U32 j, U32 e) -> V {
        const T *in = static_cast<const T *>(input[j]);
        U32 s = static_cast<U32>(inputSize[j]);
        if (s == 1) {
            return Ops::dup(in);
        }
        return Ops::load(eltwise_period_block<T, W>(in, s, e, scratch));
    };
    U32 whole = len - len % W;
    for (U32 e = 0; e < whole; e += W) {
        V acc = block(0, e);
        for (U32 j = 1; j < num; j++) {
            acc = Ops::combine(acc, block(j, e), mode);
        }
        Ops::store(output + e, acc);
    }
    for (U32 e = whole; e < len; e++) {
        Acc acc = Ops::widen(static_cast<const T *>(input[0])[e % static_cast<U32>(inputSize[0])]);
        for (U32 j = 1; j < num; j++) {
            T v = static_cast<const T *>(input[j])[e % static_cast<U32>(inputSize[j])];
            acc = Ops::step(acc, Ops::widen(v), mode);
        }
        output[e] = Ops::narrow(acc);
    }
    return SUCCESS;
}

}  // namespace

#endif
