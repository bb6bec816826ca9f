// Scatter of the CPU operator layer: a copy of the data in which update values replace the elements (axis form) or
// slices (tuple form) that an index names. Every index is read by its tensor's own type and must name a place
// inside the data; index and update must hold what the form reads.
#include <cstring>

#include "cpu_functions.h"
#include "shape_index.h"

namespace {

U32 scatter_element_bytes(DataType dt)
{
    switch (dt) {
        case DT_U8:
        case DT_I8: return 1;
        case DT_U32:
        case DT_I32:
        case DT_F32: return 4;
        case DT_F16: return 2;
        default: return 0;
    }
}

void check_holds(TensorDesc desc, U64 count, const char *what)
{
    if (tensorNumElements64(desc) < count) {
        UNI_ERROR_LOG("scatter: the %s %s holds fewer than the %llu elements it must give.\n", what,
            tensorDescToString(desc).c_str(), static_cast<unsigned long long>(count));
    }
}

}  // namespace

Status scatter_cpu(TensorDesc dataDesc, const void *data, TensorDesc indexDesc, const void *index,
    TensorDesc updateDesc, const void *update, ScatterParamSpec p, void *tmp, TensorDesc outputDesc, void *output)
{
    // The NCHW form of the data at the start of the scratch, that of the update behind it.
    U8 *scratch = static_cast<U8 *>(tmp);
    bool blockedData = dataDesc.df == DF_NCHWC8;
    data = unblocked(&dataDesc, data, scratch);
    if (blockedData) {
        scratch += tensorNumBytes(dataDesc);
    }
    update = unblocked(&updateDesc, update, scratch);
    U32 e = scatter_element_bytes(dataDesc.dt);
    if (e == 0) {
        return NOT_SUPPORTED;
    }
    if (!index_type_supported(indexDesc.dt)) {
        return NOT_SUPPORTED;
    }
    U32 n = dataDesc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN && indexDesc.nDims <= DIM_LEN);
    // The output is the data's shape and type, the update of the data's type.
    if (updateDesc.dt != dataDesc.dt || outputDesc.dt != dataDesc.dt ||
        tensorNumElements64(outputDesc) != tensorNumElements64(dataDesc)) {
        UNI_ERROR_LOG("scatter: data %s, update %s and output %s do not agree.\n", tensorDescToString(dataDesc).c_str(),
            tensorDescToString(updateDesc).c_str(), tensorDescToString(outputDesc).c_str());
    }
    U64 count = tensorNumElements64(dataDesc);
    if (count == 0) {
        return SUCCESS;
    }
    if (nullptr == data || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U8 *src = static_cast<const U8 *>(update);
    U8 *out = static_cast<U8 *>(output);
    if (out != data) {
        std::memcpy(out, data, count * e);
    }
    if (p.axis != 2147483647) {
        U32 a = shape_axis_index(n, p.axis);
        check_holds(indexDesc, count, "index");
        check_holds(updateDesc, count, "update");
        if (nullptr == index || nullptr == update) {
            CHECK_STATUS(NULL_POINTER);
        }
        for (U64 i = 0; i < count; i++) {
            U64 position = index_position(index_value(indexDesc.dt, index, i), dataDesc.dims[a]);
            U64 offset = offset_with_position(dataDesc, dataDesc, i, a, position);
            std::memcpy(out + offset * e, src + i * e, e);
        }
        return SUCCESS;
    }
    // Tuple form: k values address the k outermost dims; an index of one dim is a single tuple.
    U64 k = (indexDesc.nDims >= 1) ? indexDesc.dims[0] : 0;
    if (k < 1 || k > n) {
        UNI_ERROR_LOG("scatter: tuples of %llu values can not address the %u dims of the data.\n",
            static_cast<unsigned long long>(k), n);
    }
    U64 tuples = dims_product(indexDesc, 1, indexDesc.nDims);
    U64 slice = dims_product(dataDesc, 0, n - static_cast<U32>(k));
    check_holds(updateDesc, tuples * slice, "update");
    if (tuples * slice > 0 && (nullptr == index || nullptr == update)) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (U64 t = 0; t < tuples; t++) {
        U64 offset = 0;
        for (U32 j = 0; j < k; j++) {
            U32 dim = n - 1 - j;
            U64 v = index_position(index_value(indexDesc.dt, index, t * k + j), dataDesc.dims[dim]);
            offset += v * dims_product(dataDesc, 0, dim);
        }
        std::memcpy(out + offset * e, src + t * slice * e, slice * e);
    }
    return SUCCESS;
}
