// Top-k entry of the CPU operator layer: the k largest or smallest values along one axis and their indices.
#include <algorithm>
#include <cstring>

#include "axis_view.h"
#include "cpu_functions.h"

namespace {

template <typename T>
bool is_nan(T v)
{
    // NaN is the one value that differs from itself. For I32 the test is false for every value, so
    // integers can share the template.
    return v != v;
}

// Orders the positions of one line by value, descending for `largest`, else ascending. NaN values come after every
// number and equal values in index order, so that the order is total and the selection does not depend on the
// sorting algorithm.
template <typename T>
struct ValueOrder {
    // Position r of the line lies at x[r * stride]; x is the first element of the line, not of the
    // tensor.
    const T *x;
    U64 stride;
    bool largest;

    bool operator()(U32 ia, U32 ib) const
    {
        T va = x[ia * stride];
        T vb = x[ib * stride];
        bool na = is_nan(va), nb = is_nan(vb);
        if (na || nb) {
            // If just one value is NaN, ia goes first exactly when ib holds the NaN. Without this
            // branch a NaN would tie with every number, and std::partial_sort needs a strict weak
            // order.
            return (na != nb) ? nb : ia < ib;
        }
        if (largest ? (va > vb) : (va < vb)) {
            return true;
        }
        return va == vb && ia < ib;
    }
};

// Sorts positions instead of values, one line at a time, and reads the values back through the
// chosen positions. index is scratch with room for v.len entries, and K must not exceed v.len.
template <typename T>
void topk_sorted(const T *input, AxisView v, U64 K, TopKParamSpec p, U32 *index, T *values, I32 *indices)
{
    for (U64 o = 0; o < v.outer; o++) {
        for (U64 i = 0; i < v.inner; i++) {
            // Neighbours on the axis are v.inner apart. With len = 4 and inner = 3, the line o =
            // 1, i = 2 starts at 14 and goes on at 17, 20 and 23.
            const T *x = input + o * v.len * v.inner + i;
            for (U32 r = 0; r < v.len; r++) {
                // The previous line left the positions permuted, so they are filled in afresh.
                index[r] = r;
            }
            ValueOrder<T> order = {x, v.inner, p.largest != 0};
            std::partial_sort(index, index + K, index + v.len, order);
            if (p.sorted == 0) {
                // An unsorted result lists the chosen positions in input order: for 5, 9, 1, 7 and
                // K = 3 the largest are at 1, 3, 0, which become 0, 1, 3 with the values 5, 9, 7.
                std::sort(index, index + K);
            }
            for (U64 t = 0; t < K; t++) {
                // In the outputs the axis has length K instead of v.len, so the outer step is K *
                // v.inner.
                U64 at = (o * K + t) * v.inner + i;
                indices[at] = static_cast<I32>(index[t]);
                values[at] = x[index[t] * v.inner];
            }
        }
    }
}

// The one largest value: indices by argmax_cpu, values by the maximum helpers.
Status topk_one_largest(TensorDesc inputDesc, const void *input, TopKParamSpec p, AxisView v, TensorDesc indicesDesc,
    void *values, void *indices, Arch arch)
{
    ArgMaxParamSpec amPs;
    amPs.axis = p.axis;
    TensorDesc outputDesc = indicesDesc;
    void *index = indices;
    CHECK_STATUS(argmax_cpu(inputDesc, input, amPs, outputDesc, index));
    ArrayMinMaxValueFunction minmax_value_func = get_array_minmax_value_function(arch);
    ArrayMaxFunction max_func = get_array_max_function(arch);
    if (v.outer < 1) {
        return SUCCESS;
    }
    const U32 esize = dataTypeBytes(inputDesc.dt);
    const U8 *x = static_cast<const U8 *>(input);
    U8 *y = static_cast<U8 *>(values);
    I32 len = helper_count(v.len);
    I32 inner = helper_count(v.inner);
    for (U64 o = 0; o < v.outer; o++) {
        const U8 *array = x + o * v.len * v.inner * esize;
        // With inner = 1 a line is contiguous and one helper call reduces it; its F32 result is
        // stored back in the tensor's type.
        if (v.inner == 1) {
            F32 maxValue = 0;
            CHECK_STATUS(minmax_value_func(inputDesc.dt, array, len, 2, &maxValue));
            store_as(inputDesc.dt, values, o, maxValue);
        } else {
            U8 *slice = y + o * v.inner * esize;
            // The output slice starts as row 0 and takes the elementwise maximum with rows 1 to
            // len - 1, which avoids walking each line with a stride.
            memcpy(slice, array, v.inner * esize);
            for (U64 r = 1; r < v.len; r++) {
                max_func(inputDesc.dt, slice, array + r * v.inner * esize, slice, inner);
            }
        }
    }
    return SUCCESS;
}

}  // namespace

Status topk_cpu(TensorDesc inputDesc, const void *input, TopKParamSpec p, void *tmp, TensorDesc valuesDesc,
    void *values, TensorDesc indicesDesc, void *indices, Arch arch)
{
    if (nullptr == input || nullptr == values || nullptr == indices) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType dt = inputDesc.dt;
    if (dt != DT_I32 && dt != DT_F16 && dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    U32 n = inputDesc.nDims;
    U32 a = record_axis(p.axis, n, "TopK");
    // The record counts axes from the outermost, dims from the innermost: axis 1 of a 4-D tensor
    // is dims[2].
    AxisView v = axis_view(inputDesc.dims, n, n - 1 - a);
    if (p.k < 1 || static_cast<U64>(p.k) > v.len) {
        UNI_ERROR_LOG("TopK: k = %d, but the axis holds %llu values.\n", p.k, static_cast<unsigned long long>(v.len));
    }
    U64 K = static_cast<U64>(p.k);
    U64 results = v.outer * K * v.inner;
    if (tensorNumElements64(valuesDesc) != results || tensorNumElements64(indicesDesc) != results ||
        valuesDesc.dt != dt) {
        UNI_ERROR_LOG("TopK: outputs %s and %s do not hold %llu results of %s.\n",
            tensorDescToString(valuesDesc).c_str(), tensorDescToString(indicesDesc).c_str(),
            static_cast<unsigned long long>(results), tensorDescToString(inputDesc).c_str());
    }
    // argmax_cpu computes floating-point values only; integers take the sorting path.
    if (p.largest != 0 && K == 1 && dt != DT_I32) {
        return topk_one_largest(inputDesc, input, p, v, indicesDesc, values, indices, arch);
    }
    // There are no lines to sort, so tmp may be null here. Otherwise it must hold v.len U32
    // positions.
    if (v.outer == 0 || v.inner == 0) {
        return SUCCESS;
    }
    if (nullptr == tmp) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 *index = static_cast<U32 *>(tmp);
    I32 *out = static_cast<I32 *>(indices);
    switch (dt) {
        case DT_I32:
            topk_sorted(static_cast<const I32 *>(input), v, K, p, index, static_cast<I32 *>(values), out);
            break;
        case DT_F16:
            topk_sorted(static_cast<const F16 *>(input), v, K, p, index, static_cast<F16 *>(values), out);
            break;
        default: topk_sorted(static_cast<const F32 *>(input), v, K, p, index, static_cast<F32 *>(values), out); break;
    }
    return SUCCESS;
}
