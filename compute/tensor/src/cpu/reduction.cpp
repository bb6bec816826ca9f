// Reduction entry of the CPU operator layer: one pass per listed axis, every pass through the array helpers of the
// processor kind.
#include <cmath>
#include <cstring>

#include "axis_view.h"
#include "cpu_functions.h"

namespace {

// The function pointers are looked up once per reduction and shared by its passes, so all of them
// use the helpers of the same processor kind.
struct ReductionHelpers {
    ArrayMinMaxValueFunction minmax_value_func;
    ArrayMulAndAddFunction mul_and_add_func;
    ArrayVarFunction var_func;
    ArraySumFunction sum_func;
    ArrayMeanFunction mean_func;
    ArrayAddFunction add_func;
    ArrayScaleFunction scale_func;
    ArrayMaxFunction max_func;
    ArrayPowerFunction power_func;

    // Every selector ends the process for a processor kind without helpers.
    explicit ReductionHelpers(Arch arch)
        : minmax_value_func(get_array_minmax_value_function(arch)),
          mul_and_add_func(get_array_mul_and_add_function(arch)), var_func(get_array_var_function(arch)),
          sum_func(get_array_sum_function(arch)), mean_func(get_array_mean_function(arch)),
          add_func(get_array_add_function(arch)), scale_func(get_array_scale_function(arch)),
          max_func(get_array_max_function(arch)), power_func(get_array_power_function(arch))
    {}
};

// The working descriptor: up to one dimension more than a tensor (the block lanes of a channel-blocked input).
struct WorkDesc {
    // dims[0] is the innermost dimension, as in a tensor descriptor. Each pass updates the
    // dimension it has reduced, so this always describes the data that the next pass will read.
    U32 nDims;
    U32 dims[DIM_LEN + 1];

    U64 elements() const
    {
        U64 n = 1;
        for (U32 i = 0; i < nDims; i++) {
            n *= dims[i];
        }
        return n;
    }
};

// Must be asked before any pass runs: reduce_row treats every mode it does not list as L2, and the
// slice loop of reduction_pass adds up rows for a mode it does not recognise.
bool mode_known(I32 mode)
{
    return mode == REDUCTION_SUM || mode == REDUCTION_MEAN || mode == REDUCTION_STD_DEVIATION ||
        mode == REDUCTION_SQUARE || mode == REDUCTION_MAX || mode == REDUCTION_L2;
}

// One value of a contiguous row by the mode's helpers, in single precision.
F32 reduce_row(const ReductionHelpers &h, const TensorDesc &inputDesc, const U8 *array, I32 len, I32 reductionMode)
{
    const DataType dt = inputDesc.dt;
    switch (reductionMode) {
        case REDUCTION_SUM: return h.sum_func(dt, array, len);
        case REDUCTION_MEAN: return h.mean_func(dt, array, len);
        case REDUCTION_STD_DEVIATION: {
            // The deviation needs two walks over the row, as the variance helper takes the mean as
            // an argument.
            F32 mean = h.mean_func(dt, array, len);
            return sqrtf(h.var_func(dt, array, len, mean));
        }
        // The variance about 0 is the mean of the squares.
        case REDUCTION_SQUARE: return h.var_func(dt, array, len, 0);
        case REDUCTION_MAX: {
            F32 maxValue = 0;
            ArrayMinMaxValueFunction minmax_value_func = h.minmax_value_func;
            // Mode 2 asks for the maximum alone and writes a single value, whereas the
            // quantisation code uses mode 3 for a minimum and maximum pair.
            CHECK_STATUS(minmax_value_func(inputDesc.dt, array, len, 2, &maxValue));
            return maxValue;
        }
        // L2 turns the mean of squares back into their sum before the root: for {3, 4} it is
        // sqrt(12.5 * 2) = 5.
        default: return sqrtf(h.var_func(dt, array, len, 0) * static_cast<F32>(len));
    }
}

// One pass over the axis of the working descriptor, from src into dst (room for dstCapacity elements). mask is null
// or holds maskLen F32 values. The reduced dimension of the working descriptor becomes the number of groups.
Status reduction_pass(const ReductionHelpers &h, const TensorDesc &inputDesc, WorkDesc *work, I32 axis, const U8 *src,
    U8 *dst, U64 dstCapacity, const F32 *mask, U64 maskLen, I32 reductionMode)
{
    const DataType dt = inputDesc.dt;
    if (dt != DT_I32 && dt != DT_F16 && dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    if (nullptr == src || nullptr == dst) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 N = work->nDims;
    U32 a = record_axis(axis, N, "Reduction");
    // Axes count from the outermost dimension, while dims counts from the innermost: axis 1 of 4
    // dimensions is dims[2].
    U32 k = N - 1 - a;
    AxisView v = axis_view(work->dims, N, k);
    U64 groups = 1;
    // The mask is a table with one row per group and one column per position on the axis. A mask
    // of 12 values on an axis of length 4 gives 3 groups, so the axis has length 3 afterwards;
    // without a mask it has length 1.
    if (nullptr != mask) {
        if (v.len == 0 || maskLen % v.len != 0) {
            UNI_ERROR_LOG("Reduction: a mask of %llu values does not divide into rows of the axis length %llu.\n",
                static_cast<unsigned long long>(maskLen), static_cast<unsigned long long>(v.len));
        }
        groups = maskLen / v.len;
    }
    // The size of the result is checked before the first write, since dst may be half of the
    // temporary buffer and smaller than the output.
    U64 written = v.outer * groups * v.inner;
    if (written > dstCapacity) {
        UNI_ERROR_LOG("Reduction: a pass writes %llu values into room for %llu.\n",
            static_cast<unsigned long long>(written), static_cast<unsigned long long>(dstCapacity));
    }
    // The reduced axis stays in place with its new length instead of being removed, so the axis
    // numbers of later passes remain valid. It is set before the early return below, which keeps
    // the element count right for empty data as well.
    work->dims[k] = static_cast<U32>(groups);
    if (v.outer == 0) {
        return SUCCESS;
    }
    const U32 esize = dataTypeBytes(dt);
    const I32 len = helper_count(v.len);
    const I32 inner = helper_count(v.inner);
    // On the innermost dimension the values to reduce lie next to each other, so each row goes
    // through a helper as a whole and its result is converted from single precision to the element
    // type. Masks are not supported on this path.
    if (v.inner == 1) {
        if (nullptr != mask) {
            return NOT_SUPPORTED;
        }
        for (U64 i = 0; i < v.outer; i++) {
            F32 value = reduce_row(h, inputDesc, src + i * v.len * esize, len, reductionMode);
            store_as(dt, dst, i, value);
        }
        return SUCCESS;
    }
    // On other axes whole slices are combined step by step, which offers no way to form a
    // deviation about the mean.
    CHECK_REQUIREMENT(REDUCTION_STD_DEVIATION != reductionMode);
    const size_t sliceBytes = static_cast<size_t>(v.inner) * esize;
    // 1 / len in double precision, rounded to single.
    const F32 inverseLen = static_cast<F32>(1.0 / static_cast<double>(v.len));
    const bool squares = (reductionMode == REDUCTION_SQUARE || reductionMode == REDUCTION_L2);
    for (U64 i = 0; i < v.outer; i++) {
        for (U64 g = 0; g < groups; g++) {
            // Groups lie next to each other within each outer position. With 3 groups, i = 2 and g
            // = 1 the result goes to slice 7.
            U8 *out = dst + (g + groups * i) * sliceBytes;
            bool first = true;
            // Sums of squares accumulate onto zeros. The other modes start from a copy of the
            // first selected row; starting MAX from zeros would give 0 for data that is entirely
            // negative.
            if (squares) {
                memset(out, 0, sliceBytes);
            }
            for (U64 r = 0; r < v.len; r++) {
                // Only a mask value of exactly 1 selects a row; any other value leaves it out.
                if (nullptr != mask && mask[g * v.len + r] != 1.0f) {
                    continue;
                }
                const U8 *row = src + (i * v.len + r) * sliceBytes;
                if (squares) {
                    // Adds row * row to out in place.
                    h.mul_and_add_func(dt, row, row, out, out, inner);
                } else if (first) {
                    memcpy(out, row, sliceBytes);
                } else if (reductionMode == REDUCTION_MAX) {
                    h.max_func(dt, out, row, out, inner);
                } else {
                    h.add_func(dt, out, row, out, inner);
                }
                first = false;
            }
            if (first && !squares) {
                // A mask row that selects nothing gives zeros.
                memset(out, 0, sliceBytes);
            }
            // These steps finish the accumulated slice: MEAN and SQUARE multiply the sum by 1 /
            // len, and L2 takes the square root as a power of 0.5. SUM and MAX are already
            // complete.
            if (reductionMode == REDUCTION_MEAN || reductionMode == REDUCTION_SQUARE) {
                h.scale_func(dt, out, out, inner, inverseLen, 0);
            } else if (reductionMode == REDUCTION_L2) {
                h.power_func(dt, out, out, inner, 0.5f);
            }
        }
    }
    return SUCCESS;
}

}  // namespace

// Checks the arguments, brings the input shape into a working descriptor and runs one
// reduction_pass per axis, each reading what the previous one wrote. The factor coeff is applied
// last, to the finished output.
Status reduction_cpu(TensorDesc inputDesc, const void *input, TensorDesc maskDesc, const void *mask,
    ReductionParamSpec p, I32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, Arch arch)
{
    ReductionHelpers h(arch);
    const U32 n = inputDesc.nDims;
    if (n > DIM_LEN || outputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("Reduction: descriptors of more than %d dimensions.\n", DIM_LEN);
    }
    if (p.num_axes > 8) {
        UNI_ERROR_LOG("Reduction: %d axes, at most 8 are possible.\n", p.num_axes);
    }
    // All axes are checked against the original number of dimensions before they are renumbered
    // for blocked layouts and before anything is written.
    for (I32 i = 0; i < p.num_axes; i++) {
        record_axis(p.axes[i], n, "Reduction");
    }
    if (!mode_known(p.reduction_mode)) {
        return NOT_SUPPORTED;
    }
    const F32 *maskData = static_cast<const F32 *>(mask);
    U64 maskLen = tensorNumElements64(maskDesc);
    if (maskLen == 0) {
        maskData = nullptr;  // a mask without elements selects everything
    } else if (nullptr != maskData && maskDesc.dt != DT_F32) {
        UNI_ERROR_LOG("Reduction: the mask must hold F32 values.\n");
    }

    WorkDesc work;
    work.nDims = n;
    memset(work.dims, 0, sizeof(work.dims));
    for (U32 i = 0; i < n; i++) {
        work.dims[i] = inputDesc.dims[i];
    }
    // The first pass number. It becomes -1 when a blocked input is reduced over its channels,
    // which adds a pass over the lanes within a block ahead of the listed axes.
    I32 first = 0;
    if (inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16) {
        U32 b = (inputDesc.df == DF_NCHWC8) ? 8 : 16;
        if (n < 2 || inputDesc.dims[n - 2] % b != 0) {
            UNI_ERROR_LOG("Reduction: a channel-blocked input needs channels in whole blocks of %u.\n", b);
        }
        for (I32 i = 0; i < p.num_axes; i++) {
            // Axis 1 holds the channels; its negative form is 1 - n, which is -3 for 4 dimensions.
            if (p.axes[i] == 1 || p.axes[i] == 1 - static_cast<I32>(n)) {
                first = -1;
            }
            // The lanes become a new innermost dimension, so axes counted from the end move by
            // one: -1 of 4 dimensions is -2 of 5, in both cases axis 3. Axes counted from the
            // front keep their numbers.
            if (p.axes[i] < 0) {
                p.axes[i] -= 1;
            }
        }
        // The shift runs from the top down so that no entry is overwritten before it has been
        // moved. Dims {7, 7, 32, 1} in blocks of 8 become {8, 7, 7, 4, 1}.
        for (U32 i = n; i > 0; i--) {
            work.dims[i] = work.dims[i - 1];
        }
        work.dims[0] = b;
        work.dims[n - 1] /= b;
        work.nDims = n + 1;
    }

    const U32 esize = dataTypeBytes(inputDesc.dt);
    U8 *dst = static_cast<U8 *>(output);
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // This holds only when there are no axes and no pass over lanes; the data is then copied
    // unchanged if the byte sizes agree.
    if (first >= p.num_axes) {
        if (tensorNumBytes64(inputDesc) != tensorNumBytes64(outputDesc)) {
            UNI_ERROR_LOG("Reduction: nothing to reduce, but the output %s differs from the input %s.\n",
                tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
        }
        memcpy(output, input, tensorByteSize(outputDesc));
    } else {
        const I32 passes = p.num_axes - first;
        const U64 outputCapacity = tensorNumElements64(outputDesc);
        // The temporary buffer is split into two halves that take turns as source and target. With
        // tmpBytes = 1000 each half has 500 bytes, room for 125 values of F32; a size of zero or
        // less leaves no room at all.
        const U32 half = (tmpBytes > 0) ? static_cast<U32>(tmpBytes) / 2 : 0;
        const U64 halfCapacity = (esize == 0) ? 0 : half / esize;
        const U8 *src = static_cast<const U8 *>(input);
        for (I32 j = first; j < p.num_axes; j++) {
            U64 capacity = outputCapacity;
            dst = static_cast<U8 *>(output);
            // A single pass writes straight into the output. With several passes all of them, even
            // the last, go to the temporary buffer, so no pass overwrites the data it is reading.
            // A missing buffer gives a null target, which reduction_pass checks for.
            if (passes > 1) {
                dst = (nullptr == tmp) ? nullptr : static_cast<U8 *>(tmp) + ((j - first) % 2) * half;
                capacity = halfCapacity;
            }
            // Pass -1 reduces the lanes: axis n is the last, and so the innermost, of the n + 1
            // working dimensions.
            I32 axis = (j < 0) ? static_cast<I32>(n) : p.axes[j];
            Status ret =
                reduction_pass(h, inputDesc, &work, axis, src, dst, capacity, maskData, maskLen, p.reduction_mode);
            if (ret != SUCCESS) {
                return ret;
            }
            src = dst;
        }
        // Only the number of elements is compared, so the output may keep the reduced dimensions
        // with length 1 or drop them.
        if (work.elements() != tensorNumElements64(outputDesc)) {
            UNI_ERROR_LOG("Reduction: the result holds %llu values, but the output %s holds %llu.\n",
                static_cast<unsigned long long>(work.elements()), tensorDescToString(outputDesc).c_str(),
                static_cast<unsigned long long>(tensorNumElements64(outputDesc)));
        }
        // After several passes the result still lies in one half of the temporary buffer.
        if (dst != output) {
            memcpy(output, dst, tensorByteSize(outputDesc));
        }
    }
    // Applied in place with the type of the output; the usual factor of 1 skips the extra walk
    // over the data.
    if (p.coeff != 1.0f) {
        h.scale_func(outputDesc.dt, output, output, helper_count(tensorNumElements64(outputDesc)), p.coeff, 0);
    }
    return SUCCESS;
}
