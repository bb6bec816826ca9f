/*
 * Combines inputs by and, or and exclusive or, bitwise for bytes and by truth value for floating
 * point. The entry point first asks eltwise_logical_mode whether the type and mode pair is
 * defined, then validates the sizes and pointers, and the kernel folds the inputs in list order.
 * The kernel relies on those checks, since it takes indices modulo the sizes.
 */
#include "eltwise_logical_general.h"

namespace {

inline U8 bitwise_step(U8 d, U8 v, I32 mode)
{
    switch (mode) {
        case 8: return static_cast<U8>(d & v);
        case 9: return static_cast<U8>(d | v);
        // Mode 10 lands here, as eltwise_logical_mode admits just 8 to 10 for bytes.
        default: return static_cast<U8>(d ^ v);
    }
}

template <typename T>
inline T logical_step(T d, T v, I32 mode)
{
    // Negative zero counts as false and NaN as true.
    bool a = static_cast<F32>(d) != 0.0f;
    bool b = static_cast<F32>(v) != 0.0f;
    bool r = (mode == 8) ? (a && b) : (a || b);
    return T(r ? 1.0f : 0.0f);
}

// Bytes keep their bit patterns: 6 and 3 under mode 8 give 2, not 1.
template <>
inline U8 logical_step<U8>(U8 d, U8 v, I32 mode)
{
    return bitwise_step(d, v, mode);
}

template <typename T>
void logical_kernel(
    const std::vector<const void *> &input, const std::vector<I32> &inputSize, U32 num, U32 len, T *output, I32 mode)
{
    const T *in0 = static_cast<const T *>(input[0]);
    U32 size0 = static_cast<U32>(inputSize[0]);
    for (U32 k = 0; k < len; k++) {
        T d = in0[k % size0];
        for (U32 j = 1; j < num; j++) {
            d = logical_step<T>(d, static_cast<const T *>(input[j])[k % static_cast<U32>(inputSize[j])], mode);
        }
        // With one input the value is copied as it is, not reduced to 0 or 1.
        output[k] = d;
    }
}

}  // namespace

bool eltwise_logical_mode(DataType dt, I32 mode)
{
    if (dt == DT_U8) {
        return mode >= 8 && mode <= 10;
    }
    return (dt == DT_F16 || dt == DT_F32) && (mode == 8 || mode == 9);
}

Status eltwise_logical_general(DataType dt, const std::vector<const void *> &input, const std::vector<I32> &inputSize,
    U32 num, U32 len, void *output, I32 mode)
{
    if (!eltwise_logical_mode(dt, mode)) {
        return NOT_SUPPORTED;
    }
    if (len == 0) {
        return SUCCESS;
    }
    CHECK_REQUIREMENT(num >= 1 && num <= input.size() && num <= inputSize.size());
    for (U32 j = 0; j < num; j++) {
        CHECK_REQUIREMENT(inputSize[j] >= 1 && input[j] != nullptr);
    }
    switch (dt) {
        case DT_U8: logical_kernel(input, inputSize, num, len, static_cast<U8 *>(output), mode); break;
        case DT_F16: logical_kernel(input, inputSize, num, len, static_cast<F16 *>(output), mode); break;
        default: logical_kernel(input, inputSize, num, len, static_cast<F32 *>(output), mode); break;
    }
    return SUCCESS;
}
