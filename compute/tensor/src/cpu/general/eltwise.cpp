/*
 * Folds several input arrays into one output, element by element, with the operation chosen by a
 * mode number. The entry point checks the type and the list sizes, then the typed kernel checks
 * the mode and, for each output index, carries a running value through the inputs in list order.
 * Shorter inputs are repeated through broadcast_index. Order matters for difference and quotient:
 * inputs 9, 3, 2 under mode 4 give (9 - 3) - 2 = 4.
 */
#include "eltwise_general.h"

namespace {

bool eltwise_mode_supported(I32 mode)
{
    return (mode >= 0 && mode <= 5) || (mode >= 8 && mode <= 10);
}

// One step d = d op v for the floating-point types; F16 operators round to half after every operation.
template <typename T>
inline T eltwise_step(T d, T v, I32 mode)
{
    switch (mode) {
        case 0: return d + v;
        case 1:
        // The comparison is false for NaN, so a NaN in v is passed over while a NaN already in d
        // stays.
        case 9: return (v > d) ? v : d;
        case 2: return (v < d) ? v : d;
        case 3:
        case 8: return d * v;
        case 4: return d - v;
        case 5: return d / v;
        default:  // 10
            return (v != d) ? T(1.0f) : T(0.0f);
    }
}

// Unsigned 8-bit arithmetic modulo 256, truncated quotient, 0 for a zero divisor.
template <>
inline U8 eltwise_step<U8>(U8 d, U8 v, I32 mode)
{
    switch (mode) {
        // The operands are promoted to int and the cast keeps the low byte: 200 + 100 = 300 is
        // stored as 44.
        case 0: return static_cast<U8>(d + v);
        case 1:
        case 9: return (v > d) ? v : d;
        case 2: return (v < d) ? v : d;
        case 3:
        case 8: return static_cast<U8>(d * v);
        case 4: return static_cast<U8>(d - v);
        case 5: return (v == 0) ? static_cast<U8>(0) : static_cast<U8>(d / v);
        default:  // 10
            return (v != d) ? static_cast<U8>(1) : static_cast<U8>(0);
    }
}

inline U32 broadcast_index(U32 i, I32 length)
{
    if (length == 0) {
        return i;
    }
    // Negating after the conversion to unsigned stays defined even for the smallest I32. A length
    // of -3 gives m = 3, so index 7 reads element 1.
    U32 m = (length < 0) ? 0u - static_cast<U32>(length) : static_cast<U32>(length);
    return i % m;
}

template <typename T>
Status eltwise_kernel(
    const std::vector<const void *> &input, const std::vector<I32> &inputSize, U32 num, U32 len, T *output, I32 mode)
{
    if (len == 0) {
        return SUCCESS;
    }
    // A single input is copied without applying an operation, so its mode is not examined.
    if (num >= 2 && !eltwise_mode_supported(mode)) {
        return NOT_SUPPORTED;
    }
    const T *in0 = static_cast<const T *>(input[0]);
    for (U32 i = 0; i < len; i++) {
        T d = in0[broadcast_index(i, inputSize[0])];
        for (U32 j = 1; j < num; j++) {
            const T *inj = static_cast<const T *>(input[j]);
            d = eltwise_step<T>(d, inj[broadcast_index(i, inputSize[j])], mode);
        }
        output[i] = d;
    }
    return SUCCESS;
}

}  // namespace

Status eltwise_general(
    DataType dt, std::vector<const void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    if (dt != DT_U8 && dt != DT_F16 && dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    if (len == 0) {
        return SUCCESS;
    }
    // Every input that the kernel reads (input 0 always) needs a pointer and a length.
    U32 used = (num > 0) ? num : 1;
    CHECK_REQUIREMENT(used <= input.size() && used <= inputSize.size());
    switch (dt) {
        case DT_U8: return eltwise_kernel(input, inputSize, num, len, static_cast<U8 *>(output), mode);
        case DT_F16: return eltwise_kernel(input, inputSize, num, len, static_cast<F16 *>(output), mode);
        default: return eltwise_kernel(input, inputSize, num, len, static_cast<F32 *>(output), mode);
    }
}

Status eltwise_general(
    DataType dt, std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    // Building a vector of const pointers selects the overload above; passing input directly would
    // call this function again.
    return eltwise_general(
        dt, std::vector<const void *>(input.begin(), input.end()), inputSize, num, len, output, mode);
}
