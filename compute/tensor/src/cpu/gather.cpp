// Gather of the CPU operator layer: along one axis, element by element, and by index tuples with leading batch
// dimensions. Every index is read by its tensor's own type and must name a position inside the data.
#include <cstring>

#include "cpu_functions.h"
#include "shape_index.h"

namespace {

// Moves runs of data elements into the output: a plain copy when both have the type (or both are 32-bit
// integers), the conversions of the table lookup for fp16 into fp32 and int8 codes into floats.
class ElementMover {
public:
    // Decides once whether runs are copied or converted, so the loops of the gather forms needn't
    // look at types again.
    ElementMover(DataType sdt, DataType ddt, const void *table) : sdt_(sdt), ddt_(ddt), table_(table)
    {
        se_ = dataTypeBytes(sdt);
        de_ = dataTypeBytes(ddt);
        // The bits are kept between the two integer types, so -1 in DT_I32 data arrives as
        // 4294967295 in a DT_U32 output.
        bool integers = (sdt == DT_U32 || sdt == DT_I32) && (ddt == DT_U32 || ddt == DT_I32);
        if (sdt == ddt || integers) {
            convert_ = false;
        } else if ((sdt == DT_F16 && ddt == DT_F32) || (sdt == DT_I8 && (ddt == DT_F16 || ddt == DT_F32))) {
            convert_ = true;
            if (sdt == DT_I8 && nullptr == table) {
                UNI_ERROR_LOG("gather: int8 data needs its lookup table to become %s.\n", DataTypeName[ddt]);
            }
        } else {
            UNI_ERROR_LOG("gather: can not move %s data into a %s output.\n", DataTypeName[sdt], DataTypeName[ddt]);
        }
    }

    U32 source_bytes() const
    {
        return se_;
    }
    U32 target_bytes() const
    {
        return de_;
    }

    void move(const U8 *src, U8 *dst, U64 count) const
    {
        // An empty run may come with null pointers, which memcpy must not be given even for 0
        // bytes.
        if (count == 0) {
            return;
        }
        if (!convert_) {
            // Source and target elements have the same size on this path, so either size gives the
            // byte count.
            std::memcpy(dst, src, count * de_);
        } else {
            CHECK_STATUS(convertDT(sdt_, ddt_, src, dst, static_cast<U32>(count), table_));
        }
    }

private:
    DataType sdt_, ddt_;
    const void *table_;
    U32 se_ = 0, de_ = 0;
    bool convert_ = false;
};

// The output holds exactly the elements the form writes.
void check_output_count(TensorDesc outputDesc, U64 count, const char *form)
{
    U64 have = tensorNumElements64(outputDesc);
    // Each form calls this before its first write: a smaller output would be overrun, a larger one
    // left partly unwritten.
    if (have != count) {
        UNI_ERROR_LOG("gather (%s): the output %s does not hold the %llu gathered elements.\n", form,
            tensorDescToString(outputDesc).c_str(), static_cast<unsigned long long>(count));
    }
}

// Views the data as `outer` blocks of `length` positions of `inner` elements, dims[0] being the
// innermost. Dims 4, 3, 2 gathered along dims[1] give `inner` 4, `length` 3 and `outer` 2; five
// indices then produce 2 x 5 x 4 = 40 elements.
Status gather_axis(TensorDesc dataDesc, const U8 *data, TensorDesc indexDesc, const void *index, I32 axis,
    TensorDesc outputDesc, U8 *output, void *table)
{
    U32 n = dataDesc.nDims;
    U32 a = shape_axis_index(n, axis);
    U64 inner = dims_product(dataDesc, 0, a);
    U32 length = dataDesc.dims[a];
    U64 outer = dims_product(dataDesc, a + 1, n);
    U64 count = tensorNumElements64(indexDesc);
    // With nothing outside the axis the table lookup does the work, so its index rules apply,
    // including its own handling of index types.
    if (outer == 1) {
        // Row lookup: the data is a table of `length` entries of `inner` elements.
        check_output_count(outputDesc, count * inner, "rows");
        EmbedParamSpec embedParamSpec;
        std::memset(&embedParamSpec, 0, sizeof(embedParamSpec));
        embedParamSpec.input_dim = length;
        embedParamSpec.num_output = static_cast<U32>(inner);
        embedParamSpec.transpose = 0;
        CHECK_STATUS(
            embedding_cpu(indexDesc, (void *)index, (void *)data, embedParamSpec, dataDesc, outputDesc, output, table));
        return SUCCESS;
    }
    // A dim of size 0 outside the axis leaves nothing to gather.
    if (outer < 1) {
        return SUCCESS;
    }
    if (!index_type_supported(indexDesc.dt)) {
        return NOT_SUPPORTED;
    }
    check_output_count(outputDesc, outer * count * inner, "axis");
    ElementMover mover(dataDesc.dt, outputDesc.dt, table);
    // The output advances in target bytes while the data offset counts source bytes; the two
    // differ when fp16 widens to fp32.
    U64 run = inner * mover.target_bytes();
    U8 *out = output;
    for (U64 o = 0; o < outer; o++) {
        for (U64 i = 0; i < count; i++) {
            U64 v = index_position(index_value(indexDesc.dt, index, i), length);
            // With `length` 3 and `inner` 4, block 1 and position 2 start at element (1 x 3 + 2) x
            // 4 = 20.
            mover.move(data + (o * length + v) * inner * mover.source_bytes(), out, inner);
            out += run;
        }
    }
    return SUCCESS;
}

// Output element i belongs to index element i: it keeps that element's coordinates, except along
// the axis, where the index value takes over.
Status gather_elements(TensorDesc dataDesc, const U8 *data, TensorDesc indexDesc, const void *index, I32 axis,
    TensorDesc outputDesc, U8 *output, void *table)
{
    U32 n = dataDesc.nDims;
    U32 a = shape_axis_index(n, axis);
    if (!index_type_supported(indexDesc.dt)) {
        return NOT_SUPPORTED;
    }
    // The index has the data's rank and no dim larger than the data's off the axis.
    bool fits = indexDesc.nDims == n;
    // The axis itself may be longer than the data's, because its coordinate is replaced by a
    // checked position.
    for (U32 j = 0; fits && j < n; j++) {
        fits = j == a || indexDesc.dims[j] <= dataDesc.dims[j];
    }
    if (!fits) {
        UNI_ERROR_LOG("gather (elements): the index %s does not fit the data %s.\n",
            tensorDescToString(indexDesc).c_str(), tensorDescToString(dataDesc).c_str());
    }
    U64 count = tensorNumElements64(indexDesc);
    check_output_count(outputDesc, count, "elements");
    ElementMover mover(dataDesc.dt, outputDesc.dt, table);
    for (U64 i = 0; i < count; i++) {
        U64 position = index_position(index_value(indexDesc.dt, index, i), dataDesc.dims[a]);
        U64 offset = offset_with_position(indexDesc, dataDesc, i, a, position);
        mover.move(data + offset * mover.source_bytes(), output + i * mover.target_bytes(), 1);
    }
    return SUCCESS;
}

// The innermost index dim holds the tuples, the outermost `batchDims` dims pair index batches with
// data batches. For data dims 5, 4, 3, 2 with one batch dim and tuples of 2, `slice` is 5 and
// `block` is 60.
Status gather_tuples(TensorDesc dataDesc, const U8 *data, TensorDesc indexDesc, const void *index, I32 batchDims,
    TensorDesc outputDesc, U8 *output, void *table)
{
    U32 n = dataDesc.nDims;
    if (!index_type_supported(indexDesc.dt)) {
        return NOT_SUPPORTED;
    }
    if (indexDesc.nDims < 1 || indexDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("gather (tuples): the index %s holds no tuples.\n", tensorDescToString(indexDesc).c_str());
    }
    I64 k = indexDesc.dims[0];
    I64 b = batchDims;
    // Tuples address dims below the batch dims, and the index has no more batches than the data.
    bool fits = b >= 0 && k >= 1 && b + k <= static_cast<I64>(n) && b + 1 <= static_cast<I64>(indexDesc.nDims);
    // The subtractions are unsigned, so they are made only once the shapes fit; otherwise harmless
    // values stand in until the error below.
    U32 s = fits ? n - static_cast<U32>(b) : n;
    U64 m = fits ? dims_product(indexDesc, indexDesc.nDims - static_cast<U32>(b), indexDesc.nDims) : 0;
    if (!fits || m > dims_product(dataDesc, s, n)) {
        UNI_ERROR_LOG("gather (tuples): the index %s with %d batch dims does not fit the data %s.\n",
            tensorDescToString(indexDesc).c_str(), batchDims, tensorDescToString(dataDesc).c_str());
    }
    U64 total = tensorNumElements64(indexDesc);
    // Leaves before `m` is used as a divisor.
    if (m < 1) {
        return SUCCESS;
    }
    U64 tuples = total / m / static_cast<U64>(k);
    U64 slice = dims_product(dataDesc, 0, s - static_cast<U32>(k));
    U64 block = dims_product(dataDesc, 0, s);
    if (tuples < 1) {
        return SUCCESS;
    }
    check_output_count(outputDesc, m * tuples * slice, "tuples");
    ElementMover mover(dataDesc.dt, outputDesc.dt, table);
    U64 t = 0;
    U8 *out = output;
    for (U64 batch = 0; batch < m; batch++) {
        // `t` isn't reset between batches, since the tuples of all batches lie in one run.
        for (U64 c = 0; c < tuples; c++, t++) {
            U64 offset = batch * block;
            for (U32 j = 0; j < static_cast<U32>(k); j++) {
                // The first tuple element addresses the outermost dim below the batches. In the
                // shape above, tuple (2, 1) gives 2 x 20 + 1 x 5 = 45, and in batch 1, 105.
                U32 dim = s - 1 - j;
                U64 v = index_position(index_value(indexDesc.dt, index, t * k + j), dataDesc.dims[dim]);
                offset += v * dims_product(dataDesc, 0, dim);
            }
            mover.move(data + offset * mover.source_bytes(), out, slice);
            out += slice * mover.target_bytes();
        }
    }
    return SUCCESS;
}

}  // namespace

Status gather_cpu(TensorDesc dataDesc, const void *data, TensorDesc indexDesc, const void *index, GatherParamSpec p,
    void *tmp, TensorDesc outputDesc, void *output, void *table)
{
    // Comes first because it may change the descriptor and the pointer together; every shape and
    // offset below must use this pair.
    data = unblocked(&dataDesc, data, tmp);
    DataType odt = outputDesc.dt;
    if (odt != DT_U32 && odt != DT_I32 && odt != DT_F16 && odt != DT_F32) {
        return NOT_SUPPORTED;
    }
    CHECK_REQUIREMENT(dataDesc.nDims >= 1 && dataDesc.nDims <= DIM_LEN && indexDesc.nDims <= DIM_LEN);
    // Null pointers are accepted only when the output has no elements.
    bool empty = tensorNumElements64(outputDesc) == 0;
    if (!empty && (nullptr == data || nullptr == index || nullptr == output)) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U8 *d = static_cast<const U8 *>(data);
    U8 *out = static_cast<U8 *>(output);
    // This axis value selects the tuple form and is tested first, so it wins over `element_level`.
    if (p.axis == 2147483647) {
        return gather_tuples(dataDesc, d, indexDesc, index, p.batch_dims, outputDesc, out, table);
    }
    if (p.element_level) {
        return gather_elements(dataDesc, d, indexDesc, index, p.axis, outputDesc, out, table);
    }
    return gather_axis(dataDesc, d, indexDesc, index, p.axis, outputDesc, out, table);
}
