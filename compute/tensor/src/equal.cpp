// Equal front-end: each input element compared with the matching element of a constant (or its single element).
#include <cstdint>

#include "frontend_common.h"
#include "tensor_computing.h"

namespace {

// Weight element i as F32, read by the weight's own type.
bool weight_value(DataType dt, const void *weight, U32 i, F32 *value)
{
    // A type other than these two returns false and leaves *value untouched. The caller can ignore
    // the result because equal rejects such weights before its loop.
    if (dt == DT_F32) {
        *value = static_cast<const F32 *>(weight)[i];
        return true;
    }
    if (dt == DT_F16) {
        *value = static_cast<F32>(static_cast<const F16 *>(weight)[i]);
        return true;
    }
    return false;
}

bool compare(DataType dt, const void *input, U32 i, F32 w)
{
    switch (dt) {
        case DT_F32: return static_cast<const F32 *>(input)[i] == w;
        // The weight is first rounded to half precision. A weight of 0.1f becomes about 0.09998,
        // the same value an F16 input of 0.1 holds; compared unrounded, the two would differ.
        case DT_F16: return static_cast<F32>(static_cast<const F16 *>(input)[i]) == static_cast<F32>(F16(w));
        default: {
            // The weight truncated toward zero to an integer, saturating at the range's ends; a NaN equals nothing.
            if (w != w) {
                return false;
            }
            // 2.7 becomes 2, -2.7 becomes -2 and 3e9 becomes INT32_MAX. The limits are tested
            // before the cast because converting an out-of-range float is undefined. The upper
            // limit is 2^31, as INT32_MAX itself has no exact F32 value.
            I32 v = (w <= -2147483648.0f) ? INT32_MIN : (w >= 2147483648.0f) ? INT32_MAX : static_cast<I32>(w);
            return static_cast<const I32 *>(input)[i] == v;
        }
    }
}

}  // namespace

Status equal_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc desc = inputTensor->get_desc();
    // The result keeps the input's shape and layout, with one byte per element.
    desc.dt = DT_U8;
    outputTensor->resize(desc);
    return SUCCESS;
}

Status equal(Tensor inputTensor, Tensor weightTensor, EqualParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc weightDesc = weightTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    const void *input = get_ptr_from_tensor(inputTensor, arch);
    const void *weight = get_ptr_from_tensor(weightTensor, arch);
    U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, arch));
    U32 n = tensorNumElements(inputDesc);
    U32 m = tensorNumElements(weightDesc);
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16 && inputDesc.dt != DT_I32) {
        return NOT_SUPPORTED;
    }
    if (weightDesc.dt != DT_F32 && weightDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    // With equal counts the elements are matched by their position in memory; the shapes and
    // layouts themselves are not compared.
    if (m != n && m != 1) {
        return NOT_SUPPORTED;
    }
    // Placed before the pointer check, so an empty input succeeds even when its data is null.
    if (n == 0) {
        return SUCCESS;
    }
    if (outputTensor.bytes() < n) {
        UNI_ERROR_LOG("equal: the output %s can not hold a byte for every element of the input %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    if (nullptr == input || nullptr == weight || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Only the lowest bit counts: 2 does not invert, 3 does.
    bool invert = (p.invert & 1) != 0;
    for (U32 i = 0; i < n; i++) {
        F32 w = 0.0f;
        weight_value(weightDesc.dt, weight, (m == 1) ? 0 : i, &w);
        bool same = compare(inputDesc.dt, input, i, w);
        // Acts as an exclusive or: a match gives 1, or 0 when inverted. A NaN matches nothing, so
        // it gives 0, or 1 when inverted.
        output[i] = (same != invert) ? 1 : 0;
    }
    return SUCCESS;
}
