// Where front-end: output = condition ? x : y, with the broadcasts of a one-element value and of a condition
// repeated along one dimension.
#include <cstring>

#include "tensor_computing.h"

namespace {

// The same number of dims and the same dims.
inline bool desc_shape_equal(TensorDesc a, TensorDesc b)
{
    // Only the rank and the extents count; type and format are ignored, so a byte condition can
    // match fp32 values.
    if (a.nDims != b.nDims) {
        return false;
    }
    // The DIM_LEN bound keeps the index inside dims even if nDims is larger.
    for (U32 i = 0; i < a.nDims && i < DIM_LEN; i++) {
        if (a.dims[i] != b.dims[i]) {
            return false;
        }
    }
    return true;
}

// With equal ranks of at least 2: the first dim from dims[1] outwards where a and b differ; else -1.
inline I32 desc_first_differing_dim(TensorDesc a, TensorDesc b)
{
    // dims[0] is never compared here: a difference in that dim alone also gives -1, which where()
    // answers with NOT_SUPPORTED.
    if (a.nDims != b.nDims || a.nDims < 2) {
        return -1;
    }
    for (U32 j = 1; j < a.nDims && j < DIM_LEN; j++) {
        if (a.dims[j] != b.dims[j]) {
            return static_cast<I32>(j);
        }
    }
    return -1;
}

// Condition element i is true when it is not zero, read by the condition's own type.
inline bool condition_at(DataType dt, const U8 *c, U32 i)
{
    switch (dt) {
        case DT_U32:
        // Signed and unsigned share this branch because a 32-bit zero has the same bits in both.
        case DT_I32: return reinterpret_cast<const U32 *>(c)[i] != 0;
        // A numeric comparison, not one of bits: -0.0 counts as false and NaN as true.
        case DT_F32: return reinterpret_cast<const F32 *>(c)[i] != 0.0f;
        case DT_F16: return static_cast<F32>(reinterpret_cast<const F16 *>(c)[i]) != 0.0f;
        // Every other type is read as one byte per element.
        default: return c[i] != 0;
    }
}

}  // namespace

Status where_infer_output_size(Tensor *xTensor, Tensor *yTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == xTensor || nullptr == yTensor || nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc x = xTensor->get_desc();
    TensorDesc y = yTensor->get_desc();
    CHECK_REQUIREMENT(x.nDims <= DIM_LEN && y.nDims <= DIM_LEN);
    // The descriptor of higher rank, y on a tie, supplies the type, the format and the dims that
    // the other lacks. Dims are matched from dims[0] upwards: x {1, 8} with y {4, 1, 3} starts as
    // {4, 1, 3} and ends as {4, 8, 3}.
    TensorDesc out = (x.nDims > y.nDims) ? x : y;
    for (U32 j = 0; j < x.nDims; j++) {
        out.dims[j] = (x.dims[j] > out.dims[j]) ? x.dims[j] : out.dims[j];
    }
    for (U32 j = 0; j < y.nDims; j++) {
        out.dims[j] = (y.dims[j] > out.dims[j]) ? y.dims[j] : out.dims[j];
    }
    outputTensor->resize(out);
    return SUCCESS;
}

// Tries three layouts in turn: the condition shaped like x, shaped like y, or repeated along one
// dim of y. Each selected element is copied as raw bytes, so no value is converted.
Status where(Tensor conditionTensor, Tensor xTensor, Tensor yTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc c = conditionTensor.get_desc();
    TensorDesc x = xTensor.get_desc();
    TensorDesc y = yTensor.get_desc();
    TensorDesc o = outputTensor.get_desc();
    const U8 *cond = static_cast<const U8 *>(get_ptr_from_tensor(conditionTensor, arch));
    const U8 *xData = static_cast<const U8 *>(get_ptr_from_tensor(xTensor, arch));
    const U8 *yData = static_cast<const U8 *>(get_ptr_from_tensor(yTensor, arch));
    U8 *out = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, arch));
    if (x.dt != DT_F32 && x.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    U32 size = bytesOf(x.dt);
    U32 cx = tensorNumElements(x), cy = tensorNumElements(y), cc = tensorNumElements(c);
    // y is read as x's type, and the output receives that type.
    auto check_sizes = [&](U64 written) {
        if (bytesOf(y.dt) != size || bytesOf(o.dt) != size || outputTensor.bytes() < written * size) {
            UNI_ERROR_LOG("where: values %s and %s, output %s: types or sizes do not agree.\n",
                tensorDescToString(x).c_str(), tensorDescToString(y).c_str(), tensorDescToString(o).c_str());
        }
        // Null data is accepted when nothing will be written, so empty tensors need no storage.
        if (written > 0 && (nullptr == cond || nullptr == xData || nullptr == yData || nullptr == out)) {
            CHECK_STATUS(NULL_POINTER);
        }
    };
    if (desc_shape_equal(x, c)) {
        // y must hold one element, reused at every position, or as many as x; only the counts are
        // compared. An empty x passes whatever y holds.
        if (cx > 0 && cy != 1 && cy != cx) {
            return NOT_SUPPORTED;
        }
        check_sizes(cx);
        for (U32 i = 0; i < cx; i++) {
            const U8 *v = condition_at(c.dt, cond, i) ? xData + static_cast<size_t>(i) * size
                                                      : yData + static_cast<size_t>(cy == 1 ? 0 : i) * size;
            std::memcpy(out + static_cast<size_t>(i) * size, v, size);
        }
        return SUCCESS;
    }
    if (desc_shape_equal(y, c)) {
        // The mirror case: y gives the element count and x may be the single repeated value.
        if (cy > 0 && cx != 1 && cx != cy) {
            return NOT_SUPPORTED;
        }
        check_sizes(cy);
        for (U32 i = 0; i < cy; i++) {
            const U8 *v = condition_at(c.dt, cond, i) ? xData + static_cast<size_t>(cx == 1 ? 0 : i) * size
                                                      : yData + static_cast<size_t>(i) * size;
            std::memcpy(out + static_cast<size_t>(i) * size, v, size);
        }
        return SUCCESS;
    }
    I32 d = desc_first_differing_dim(y, c);
    if (d < 0) {
        return NOT_SUPPORTED;
    }
    // The condition is repeated along dim d of y only: its dim d is 1 and every other dim is y's.
    for (U32 j = 0; j < y.nDims; j++) {
        // This pass also covers dims[0] and the dims beyond d, which the search for d did not
        // settle.
        bool ok = (static_cast<I32>(j) == d) ? (c.dims[j] == 1) : (c.dims[j] == y.dims[j]);
        if (!ok) {
            return NOT_SUPPORTED;
        }
    }
    // dims[0] varies fastest, so inner counts the elements below d and outer the blocks above it.
    // With y {4, 3, 2} and condition {4, 1, 2}, d is 1, inner 4, n 3 and outer 2.
    U32 inner = 1, outer = 1;
    for (I32 j = 0; j < d; j++) {
        inner *= y.dims[j];
    }
    U32 n = y.dims[d];
    for (U32 j = static_cast<U32>(d) + 1; j < y.nDims; j++) {
        outer *= y.dims[j];
    }
    if (cx != 1 && cx != cy) {
        return NOT_SUPPORTED;
    }
    // An empty result succeeds here, before any size or pointer is checked.
    if (outer < 1 || n < 1 || inner < 1) {
        return SUCCESS;
    }
    check_sizes(cy);
    // The loops read exactly outer * inner condition elements, 8 in the example above.
    CHECK_REQUIREMENT(cc == static_cast<U64>(outer) * inner);
    for (U32 ob = 0; ob < outer; ob++) {
        for (U32 j = 0; j < n; j++) {
            for (U32 k = 0; k < inner; k++) {
                // e walks all of y, while the condition index leaves out j and so repeats n times.
                // In the example, ob 1, j 2, k 3 gives e = (1 * 3 + 2) * 4 + 3 = 23 and condition
                // element 1 * 4 + 3 = 7.
                U32 e = (ob * n + j) * inner + k;
                const U8 *v = condition_at(c.dt, cond, ob * inner + k)
                    ? xData + static_cast<size_t>(cx == 1 ? 0 : e) * size
                    : yData + static_cast<size_t>(e) * size;
                std::memcpy(out + static_cast<size_t>(e) * size, v, size);
            }
        }
    }
    return SUCCESS;
}
