// Portable array helpers of the CPU operator layer: one plain loop per helper, in index order.
#include "general_functions.h"

#include <cmath>
#include <cstring>

#include "activation_template.h"

namespace {

// Converts with truncation towards zero, so 3.9 becomes 3. NaN and values up to zero give 0, and
// large values clamp to the maximum, because a cast from a float outside the U32 range is
// undefined.
U32 float_to_u32(F32 v)
{
    if (!(v == v) || v <= 0.0f) {
        return 0;
    }
    // The bound is 2^32, which F32 holds exactly; the largest float below it is 4294967040, so
    // what passes this test fits the cast.
    if (v >= 4294967296.0f) {
        return 4294967295u;
    }
    return static_cast<U32>(v);
}

// Access policy for the loops below: load widens an element to F32 and store narrows the result
// back, so each loop is written once for several types. The primary template has no body, so using
// a type without a specialisation fails to compile.
template <typename T>
struct Element;

template <>
struct Element<F32> {
    static F32 load(const void *p, I32 i)
    {
        return static_cast<const F32 *>(p)[i];
    }
    static void store(void *p, I32 i, F32 v)
    {
        static_cast<F32 *>(p)[i] = v;
    }
};

template <>
struct Element<F16> {
    static F32 load(const void *p, I32 i)
    {
        return static_cast<F32>(static_cast<const F16 *>(p)[i]);
    }
    static void store(void *p, I32 i, F32 v)
    {
        static_cast<F16 *>(p)[i] = F16(v);
    }
};

// Integers pass through F32, which has 24 significant bits, so large ones lose their low digits:
// 16777217 loads as 16777216.
template <>
struct Element<I32> {
    static F32 load(const void *p, I32 i)
    {
        return static_cast<F32>(static_cast<const I32 *>(p)[i]);
    }
    static void store(void *p, I32 i, F32 v)
    {
        static_cast<I32 *>(p)[i] = qiv_activation::saturate_to_i32(v);
    }
};

template <>
struct Element<U32> {
    static F32 load(const void *p, I32 i)
    {
        return static_cast<F32>(static_cast<const U32 *>(p)[i]);
    }
    static void store(void *p, I32 i, F32 v)
    {
        static_cast<U32 *>(p)[i] = float_to_u32(v);
    }
};

// Scales before adding beta and converts back at the store, so integer types keep the fraction in
// between: U32 5 with alpha 0.5 and beta 0.5 gives 2.5 + 0.5 = 3. Each element is read before its
// own index is written, so input and output may be the same array.
template <typename T>
void scale_loop(const void *input, void *output, I32 len, F32 alpha, F32 beta)
{
    for (I32 i = 0; i < len; i++) {
        F32 x = Element<T>::load(input, i);
        F32 y = x * alpha;
        y = y + beta;
        Element<T>::store(output, i, y);
    }
}

// For U32 the store clamps special results: 0 to the power -1 is infinity and is stored as
// 4294967295.
template <typename T>
void power_loop(const void *input, void *output, I32 len, F32 power)
{
    for (I32 i = 0; i < len; i++) {
        Element<T>::store(output, i, powf(Element<T>::load(input, i), power));
    }
}

// Applies op to pairs with equal index, both widened to F32. The result may overwrite a or b in
// place, because index i is read before it is written.
template <typename T, typename Op>
void binary_loop(const void *a, const void *b, void *c, I32 len, Op op)
{
    for (I32 i = 0; i < len; i++) {
        Element<T>::store(c, i, op(Element<T>::load(a, i), Element<T>::load(b, i)));
    }
}

template <typename T>
void minmax_loop(const void *data, I32 len, I32 mode, F32 *result)
{
    // An empty array leaves result untouched, although array_minmax_value_general still reports
    // SUCCESS, so a caller that may pass no elements must preset it.
    if (len <= 0) {
        return;
    }
    // Both bounds start from the first element, so no artificial limits are needed. A NaN in a
    // later position fails both comparisons and is skipped, while a NaN here remains in both
    // bounds.
    F32 lo = Element<T>::load(data, 0);
    F32 hi = lo;
    for (I32 i = 1; i < len; i++) {
        F32 v = Element<T>::load(data, i);
        if (v < lo) {
            lo = v;
        }
        if (v > hi) {
            hi = v;
        }
    }
    array_minmax_write_result(mode, lo, hi, result);
}

// Accumulates in F32 for each element type, in index order. Rounding depends on that order, so
// regrouping the additions can change the result, and large I32 totals are approximate.
template <typename T>
F32 sum_loop(const void *data, I32 len)
{
    F32 sum = 0;
    for (I32 i = 0; i < len; i++) {
        sum += Element<T>::load(data, i);
    }
    return sum;
}

// Population variance around a mean supplied by the caller, dividing by len and not len - 1:
// values 1 and 3 with mean 2 give (1 + 1) / 2 = 1. A len of 0 would give 0 / 0, which is NaN.
template <typename T>
F32 var_loop(const void *data, I32 len, F32 mean)
{
    F32 sum = 0;
    for (I32 i = 0; i < len; i++) {
        F32 d = Element<T>::load(data, i) - mean;
        sum += d * d;
    }
    return sum / static_cast<F32>(len);
}

// For half precision the product and the sum stay in F32, so narrowing to F16 happens once, at the
// store.
template <typename T>
void mul_and_add_loop(const void *a, const void *b, const void *c, void *output, I32 len)
{
    for (I32 i = 0; i < len; i++) {
        F32 product = Element<T>::load(a, i) * Element<T>::load(b, i);
        F32 y = product + Element<T>::load(c, i);
        Element<T>::store(output, i, y);
    }
}

// Normalises by mean and variance, then applies gain and offset. With x = 5, mean 3, variance 4,
// gamma 2 and beta 1 the result is close to (2 * 2) / 2 + 1 = 3.
template <typename T>
void norm_scale_loop(const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta)
{
    const F32 eps = 1e-5f;
    // The epsilon keeps the divisor above zero for a constant input, where var is 0 and the root
    // is about 0.00316.
    F32 std_value = sqrtf(var + eps);
    // gamma and beta are single values stored in the element type; index 0 serves the whole array.
    F32 g = Element<T>::load(gamma, 0);
    F32 b = Element<T>::load(beta, 0);
    for (I32 i = 0; i < len; i++) {
        F32 x = Element<T>::load(input, i);
        F32 y = (x - mean) * g;
        y = y / std_value;
        y = y + b;
        Element<T>::store(output, i, y);
    }
}

// The unsigned cast turns a negative mode into a large number, so one upper bound rejects both
// ends; 9 is the gap inside the range.
bool activation_mode_defined(ActivationMode mode)
{
    U32 m = static_cast<U32>(mode);
    return m <= 18 && m != 9;
}

}  // namespace

void array_scale_general(DataType dt, const void *input, void *output, I32 len, F32 alpha, F32 beta)
{
    switch (dt) {
        case DT_F32: scale_loop<F32>(input, output, len, alpha, beta); break;
        case DT_F16: scale_loop<F16>(input, output, len, alpha, beta); break;
        case DT_I32: scale_loop<I32>(input, output, len, alpha, beta); break;
        case DT_U32: scale_loop<U32>(input, output, len, alpha, beta); break;
        // The function returns void, so an unsupported type is reported through CHECK_STATUS,
        // unlike the helpers that return NOT_SUPPORTED.
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

void array_power_general(DataType dt, const void *input, void *output, I32 len, F32 power)
{
    switch (dt) {
        case DT_F32: power_loop<F32>(input, output, len, power); break;
        case DT_F16: power_loop<F16>(input, output, len, power); break;
        case DT_I32: power_loop<I32>(input, output, len, power); break;
        case DT_U32: power_loop<U32>(input, output, len, power); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

void array_mul_general(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    auto op = [](F32 x, F32 y) { return x * y; };
    switch (dt) {
        case DT_F32: binary_loop<F32>(a, b, c, len, op); break;
        case DT_F16: binary_loop<F16>(a, b, c, len, op); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

// Modes 1 and 2 write one value, the minimum or the maximum. Other modes write both, minimum
// first, so result then needs room for two floats.
void array_minmax_write_result(I32 mode, F32 lo, F32 hi, F32 *result)
{
    if (mode == 1) {
        result[0] = lo;
    } else if (mode == 2) {
        result[0] = hi;
    } else {
        result[0] = lo;
        result[1] = hi;
    }
}

Status array_minmax_value_general(DataType dt, const void *data, I32 len, I32 mode, F32 *result)
{
    // Checked before the type switch, because array_minmax_write_result would treat an unknown
    // mode as a request for both values.
    if (mode < 1 || mode > 3) {
        return NOT_SUPPORTED;
    }
    switch (dt) {
        case DT_F32: minmax_loop<F32>(data, len, mode, result); break;
        case DT_F16: minmax_loop<F16>(data, len, mode, result); break;
        case DT_I32: minmax_loop<I32>(data, len, mode, result); break;
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}

void array_max_general(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    // When either operand is NaN the comparison is false and y is returned, so swapping a and b
    // can change the result.
    auto op = [](F32 x, F32 y) { return x > y ? x : y; };
    switch (dt) {
        case DT_F32: binary_loop<F32>(a, b, c, len, op); break;
        case DT_F16: binary_loop<F16>(a, b, c, len, op); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

F32 array_sum_general(DataType dt, const void *data, I32 len)
{
    switch (dt) {
        case DT_F32: return sum_loop<F32>(data, len);
        case DT_F16: return sum_loop<F16>(data, len);
        case DT_I32: return sum_loop<I32>(data, len);
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    return 0;
}

F32 array_mean_general(DataType dt, const void *data, I32 len)
{
    F32 sum = 0;
    switch (dt) {
        case DT_F32: sum = sum_loop<F32>(data, len); break;
        case DT_F16: sum = sum_loop<F16>(data, len); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    // The sum of no elements is 0, and returning here avoids 0 / 0.
    if (len <= 0) {
        return 0;
    }
    return sum / static_cast<F32>(len);
}

// The mean is not computed here: pass the mean of the same data, for instance from
// array_mean_general, or the result is the mean squared distance from some other point.
F32 array_var_general(DataType dt, const void *data, I32 len, F32 mean)
{
    switch (dt) {
        case DT_F32: return var_loop<F32>(data, len, mean);
        case DT_F16: return var_loop<F16>(data, len, mean);
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    return 0;
}

void array_add_general(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    auto op = [](F32 x, F32 y) { return x + y; };
    switch (dt) {
        case DT_F32: binary_loop<F32>(a, b, c, len, op); break;
        case DT_F16: binary_loop<F16>(a, b, c, len, op); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

void array_mul_and_add_general(DataType dt, const void *a, const void *b, const void *c, void *output, I32 len)
{
    switch (dt) {
        case DT_F32: mul_and_add_loop<F32>(a, b, c, output, len); break;
        case DT_F16: mul_and_add_loop<F16>(a, b, c, output, len); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

void array_norm_scale_general(
    DataType dt, const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta)
{
    switch (dt) {
        case DT_F32: norm_scale_loop<F32>(input, output, len, mean, var, gamma, beta); break;
        case DT_F16: norm_scale_loop<F16>(input, output, len, mean, var, gamma, beta); break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

// Evaluates the activation in F32, converts the result to an integer and keeps its low eight bits,
// so an integer of 200 comes out as -56. out is written whatever the status is.
Status activation_template_int8(ActivationParamSpec p, F32 x, INT8 *out)
{
    F32 value = 0;
    Status status = activation_template_fp32(p, x, &value);
    *out = static_cast<INT8>(static_cast<U32>(qiv_activation::saturate_to_i32(value)) & 0xFFu);
    return status;
}

// The unsigned counterpart keeps the low byte too, so an integer of 300 comes out as 44.
Status activation_template_uint8(ActivationParamSpec p, F32 x, UINT8 *out)
{
    F32 value = 0;
    Status status = activation_template_fp32(p, x, &value);
    *out = static_cast<UINT8>(static_cast<U32>(qiv_activation::saturate_to_i32(value)) & 0xFFu);
    return status;
}

// The ReLU of the per-value definition (r = a·x where a·x > x, else x) on whole vectors of the first values of
// `in`, lane by lane; returns how many it wrote (input and output may be the same array).
static U32 relu_f32(const F32 *in, U32 len, F32 slope, F32 *out)
{
    typedef F32 V4 __attribute__((vector_size(16)));
    typedef I32 M4 __attribute__((vector_size(16)));
    const V4 a = {slope, slope, slope, slope};
    U32 i = 0;
    // Stops at the last full group of four: for len 10 it handles 8 values and returns 8, and
    // array_activation_general finishes the other two one by one.
    for (; i + 4 <= len; i += 4) {
        V4 x;
        // memcpy allows in to have plain F32 alignment, where dereferencing a V4 pointer would
        // require 16 bytes.
        memcpy(&x, in + i, sizeof(V4));
        // With slope 0.5, x = -4 gives -2, which is greater and is taken; x = 4 gives 2, so x is
        // kept. A NaN lane compares false and keeps x.
        V4 ax = a * x;
        // The lanes where a·x > x take a·x, the others x (a bitwise select of the two).
        M4 take = ax > x;
        // These casts reinterpret the bits without converting values, and a true comparison lane
        // is all ones, so the masks pick whole floats.
        M4 r = ((M4)ax & take) | ((M4)x & ~take);
        memcpy(out + i, &r, sizeof(M4));
    }
    return i;
}

Status array_activation_general(DataType dt, const void *input, U32 len, ActivationParamSpec p, void *output)
{
    // A mode without a per-value definition is refused before anything is written, so that a model asking for
    // it does not silently produce zeros.
    if (!activation_mode_defined(p.mode)) {
        return NOT_SUPPORTED;
    }
    switch (dt) {
        case DT_U8: {
            const UINT8 *in = static_cast<const UINT8 *>(input);
            UINT8 *out = static_cast<UINT8 *>(output);
            for (U32 i = 0; i < len; i++) {
                // The status of each value is not examined in these loops; undefined modes were
                // already turned away at the top.
                activation_template_uint8(p, static_cast<F32>(in[i]), out + i);
            }
            break;
        }
        case DT_I8: {
            const INT8 *in = static_cast<const INT8 *>(input);
            INT8 *out = static_cast<INT8 *>(output);
            for (U32 i = 0; i < len; i++) {
                activation_template_int8(p, static_cast<F32>(in[i]), out + i);
            }
            break;
        }
        case DT_F16: {
            const F16 *in = static_cast<const F16 *>(input);
            F16 *out = static_cast<F16 *>(output);
            for (U32 i = 0; i < len; i++) {
                activation_template_fp16(p, static_cast<F32>(in[i]), out + i);
            }
            break;
        }
        case DT_F32: {
            const F32 *in = static_cast<const F32 *>(input);
            F32 *out = static_cast<F32 *>(output);
            U32 i = 0;
            // The vector path covers a leading part of the array and i marks where the loop below
            // resumes; for other modes i stays 0 and that loop does all the work.
            if (p.mode == AM_Relu) {
                i = relu_f32(in, len, p.value[0], out);
            }
            for (; i < len; i++) {
                activation_template_fp32(p, in[i], out + i);
            }
            break;
        }
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}
