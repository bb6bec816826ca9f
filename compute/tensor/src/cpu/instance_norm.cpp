// Instance (and group) normalisation entries of the CPU operator layer.
#include <cmath>

#include "axis_view.h"
#include "cpu_functions.h"

namespace {

// One epsilon for every processor kind and layout.
const F32 kInstanceNormEps = 1e-5f;

// The groups of a tensor: G per outer position along the axis, each of perGroup consecutive elements of the plain
// (channel-major) order.
struct InstanceShape {
    // Counted from the outermost dimension, whereas desc.dims is stored innermost first; hence the
    // index n - 1 - axis in instance_shape.
    U32 axis;
    AxisView v;
    // Also the number of gamma and beta values read: group g takes coefficient g % G, so the
    // coefficients repeat for each outer position.
    U64 G;
    U64 groups;
    U64 perGroup;
};

// G must divide the axis, so that no group straddles two positions of the axis' outer dimensions.
InstanceShape instance_shape(TensorDesc desc, InstanceNormParamSpec p)
{
    InstanceShape s;
    U32 n = desc.nDims;
    s.axis = record_axis(p.axis, n, "InstanceNorm");
    s.v = axis_view(desc.dims, n, n - 1 - s.axis);
    // A positive axis_dim is the group count; otherwise each position along the axis forms a group
    // of its own.
    s.G = (p.axis_dim > 0) ? static_cast<U64>(p.axis_dim) : s.v.len;
    // G is 0 when the axis is empty and no group count is given. Both this test and perGroup below
    // must avoid dividing by it; groups then becomes 0 and the loops over groups do not run.
    if (s.G != 0 && s.v.len % s.G != 0) {
        UNI_ERROR_LOG("InstanceNorm: %llu groups do not divide the %llu positions of axis %d.\n",
            static_cast<unsigned long long>(s.G), static_cast<unsigned long long>(s.v.len), p.axis);
    }
    // For a 2 x 8 x 4 x 4 tensor on axis 1 with axis_dim 2, outer is 2, len 8 and inner 16, so
    // groups is 4 and perGroup is 16 * (8 / 2) = 64.
    s.groups = s.G * s.v.outer;
    s.perGroup = (s.G == 0) ? 0 : s.v.inner * (s.v.len / s.G);
    return s;
}

template <typename T>
F32 load(const T *p, U64 i)
{
    return static_cast<F32>(p[i]);
}
inline void store(F32 *p, U64 i, F32 v)
{
    p[i] = v;
}
inline void store(F16 *p, U64 i, F32 v)
{
    p[i] = F16(v);
}

// y = ((x - mean) * gamma) / sqrt(var + eps) + beta over the elements position(0 .. count - 1).
template <typename T, typename Position>
void normalize_run(const T *x, T *y, U64 count, F32 mean, F32 var, F32 gamma, F32 beta, Position position)
{
    // The epsilon inside the root keeps the divisor above 0 when var is 0; elements equal to the
    // mean then come out as beta.
    F32 stdValue = sqrtf(var + kInstanceNormEps);
    for (U64 j = 0; j < count; j++) {
        U64 at = position(j);
        // gamma is applied before the division; scaling afterwards could round differently.
        F32 d = (load(x, at) - mean) * gamma;
        store(y, at, d / stdValue + beta);
    }
}

// Population mean and variance in single precision over the elements position(0 .. count - 1), in order.
template <typename T, typename Position>
void run_statistics(const T *x, U64 count, Position position, F32 *mean, F32 *var)
{
    // Two passes are needed because the deviations use the finished mean. For {1, 3} the sum is 4
    // and the mean 2, then sq is 1 + 1 and the variance 2 / 2 = 1. Visiting the elements in
    // another order may change the rounding.
    F32 sum = 0;
    for (U64 j = 0; j < count; j++) {
        sum += load(x, position(j));
    }
    *mean = sum / static_cast<F32>(count);
    F32 sq = 0;
    for (U64 j = 0; j < count; j++) {
        F32 d = load(x, position(j)) - *mean;
        sq += d * d;
    }
    *var = sq / static_cast<F32>(count);
}

template <typename T>
Status instance_norm_plain(const InstanceShape &s, DataType dt, const T *x, const T *gamma, const T *beta, T *y,
    ArrayMeanFunction mean_func, ArrayVarFunction var_func)
{
    // The mean and variance functions take an I32 length, while normalize_run counts in U64.
    I32 count = helper_count(s.perGroup);
    // In the plain layout a group is one contiguous run. Its statistics are complete before its
    // first output is written, and runs do not overlap, so writing y over x does not disturb a
    // later group.
    for (U64 g = 0; g < s.groups; g++) {
        const T *run = x + g * s.perGroup;
        F32 mean = mean_func(dt, run, count);
        F32 var = var_func(dt, run, count, mean);
        U64 base = g * s.perGroup;
        normalize_run(
            x, y, s.perGroup, mean, var, load(gamma, g % s.G), load(beta, g % s.G), [base](U64 j) { return base + j; });
    }
    return SUCCESS;
}

// The DF_NCHWC8 kernels: element (image, channel c, position q) lies at ((image * C/8 + c/8) * count + q) * 8 + c%8;
// group i covers perGroup consecutive elements of the channel-major order image, channel, position.
template <typename T>
Status instance_norm_blocked(
    TensorDesc inputDesc, const void *input, const void *scale, const void *bias, InstanceNormParamSpec p, void *output)
{
    if (nullptr == input || nullptr == output || nullptr == scale || nullptr == bias) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.df != DF_NCHWC8) {
        CHECK_STATUS(NOT_MATCH);
    }
    InstanceShape s = instance_shape(inputDesc, p);
    U32 n = inputDesc.nDims;
    if (n < 2 || s.axis != 1) {
        return NOT_SUPPORTED;  // the blocks run along the channel axis only
    }
    const U64 C = s.v.len;
    const U64 count = s.v.inner;
    if (C % 8 != 0) {
        UNI_ERROR_LOG(
            "InstanceNorm: %llu channels do not fill whole blocks of 8.\n", static_cast<unsigned long long>(C));
    }
    // Groups that are not single channels are accepted for 3-D and 4-D tensors only; one group per
    // channel works for any rank from 2 up.
    if (s.G != C && n != 3 && n != 4) {
        return NOT_SUPPORTED;
    }
    const T *x = static_cast<const T *>(input);
    const T *gamma = static_cast<const T *>(scale);
    const T *beta = static_cast<const T *>(bias);
    T *y = static_cast<T *>(output);
    // Maps a channel-major index to its place in the blocked buffer. With C = 16 and count = 4,
    // plain 38 gives q = 2, c = 9 and image 0, so the result is ((0 + 1) * 4 + 2) * 8 + 1 = 49.
    auto blocked = [C, count](U64 plain) {
        U64 q = plain % count;
        U64 c = (plain / count) % C;
        U64 image = plain / (count * C);
        return ((image * (C / 8) + c / 8) * count + q) * 8 + c % 8;
    };
    if (count == 0) {
        return SUCCESS;
    }
    // Neighbours in a group are usually apart in the blocked buffer, so statistics and
    // normalisation both go through the same position mapping. Reads and writes use the same
    // index, which keeps each group within its own elements.
    for (U64 g = 0; g < s.groups; g++) {
        U64 base = g * s.perGroup;
        auto position = [base, &blocked](U64 j) { return blocked(base + j); };
        F32 mean, var;
        run_statistics(x, s.perGroup, position, &mean, &var);
        normalize_run(x, y, s.perGroup, mean, var, load(gamma, g % s.G), load(beta, g % s.G), position);
    }
    return SUCCESS;
}

}  // namespace

Status instance_norm_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, InstanceNormParamSpec p, U32 *bytes)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    InstanceShape s = instance_shape(inputDesc, p);
    // With one group per axis position the reported scratch size is 0.
    if (p.axis_dim <= 0 || s.G == s.v.len) {
        *bytes = 0;
        return SUCCESS;
    }
    // One element for each tensor element plus two per group. An F32 tensor of 1 x 8 x 4 x 4 in 2
    // groups has perGroup 64, giving (2 * 64 + 4) * 4 = 528 bytes. The sum is kept in U64 so that
    // the limit can be tested before narrowing to U32.
    U64 total = (s.groups * s.perGroup + 2 * s.groups) * dataTypeBytes(inputDesc.dt);
    if (total > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "InstanceNorm: %llu scratch bytes exceed a 32-bit count.\n", static_cast<unsigned long long>(total));
    }
    *bytes = static_cast<U32>(total);
    return SUCCESS;
}

Status instance_norm_fp32(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output)
{
    (void)tmp;
    return instance_norm_blocked<F32>(inputDesc, input, scale, bias, p, output);
}

Status instance_norm_fp16(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output)
{
    (void)tmp;
    return instance_norm_blocked<F16>(inputDesc, input, scale, bias, p, output);
}

Status instance_norm_cpu(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output, Arch arch)
{
    // Blocked input is handled before the array functions are fetched, since its kernels compute
    // their own statistics.
    if (inputDesc.df == DF_NCHWC8) {
        if (arch != CPU_GENERAL && !IS_ARM(arch)) {
            return NOT_SUPPORTED;
        }
        switch (inputDesc.dt) {
            case DT_F16: return instance_norm_fp16(inputDesc, input, tmp, scale, bias, p, output);
            case DT_F32: return instance_norm_fp32(inputDesc, input, tmp, scale, bias, p, output);
            default: return NOT_SUPPORTED;
        }
    }
    ArrayMeanFunction mean_func = get_array_mean_function(arch);
    ArrayVarFunction var_func = get_array_var_function(arch);
    InstanceShape s = instance_shape(inputDesc, p);
    // Tested ahead of the pointers, so an empty plain tensor succeeds even with null buffers. The
    // blocked kernels check their pointers first.
    if (s.groups == 0 || s.perGroup == 0) {
        return SUCCESS;
    }
    if (nullptr == input || nullptr == output || nullptr == scale || nullptr == bias) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (inputDesc.dt) {
        case DT_F32:
            return instance_norm_plain(s, inputDesc.dt, static_cast<const F32 *>(input),
                static_cast<const F32 *>(scale), static_cast<const F32 *>(bias), static_cast<F32 *>(output), mean_func,
                var_func);
        case DT_F16:
            return instance_norm_plain(s, inputDesc.dt, static_cast<const F16 *>(input),
                static_cast<const F16 *>(scale), static_cast<const F16 *>(bias), static_cast<F16 *>(output), mean_func,
                var_func);
        default: CHECK_STATUS(NOT_SUPPORTED); return NOT_SUPPORTED;
    }
}
