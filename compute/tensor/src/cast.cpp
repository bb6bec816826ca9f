// Cast front-end: every element converted from the input's type to the output's.
#include <cstring>
#include <limits>

#include "frontend_common.h"
#include "tensor_computing.h"

namespace {

bool cast_type_supported(DataType dt)
{
    return dt == DT_U8 || dt == DT_I8 || dt == DT_U32 || dt == DT_I32 || dt == DT_F16 || dt == DT_F32;
}

// Toward zero into the signed 32-bit range, saturating at its ends; NaN gives 0.
I32 truncate_i32(F32 v)
{
    if (v != v) {
        return 0;
    }
    if (v <= -2147483648.0f) {
        return std::numeric_limits<I32>::min();
    }
    if (v >= 2147483648.0f) {
        return std::numeric_limits<I32>::max();
    }
    return static_cast<I32>(v);
}

// Toward zero into 0 .. 4294967295; negatives and NaN give 0.
U32 truncate_u32(F32 v)
{
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 4294967296.0f) {
        return std::numeric_limits<U32>::max();
    }
    return static_cast<U32>(v);
}

// One source element as the converter reads it: integers as their value (sign- or zero-extended), floating-point
// values as F32 (an F16 value converts exactly).
struct CastValue {
    bool floating;
    I64 integer;
    F32 real;
};

CastValue load(DataType dt, const void *data, U32 i)
{
    switch (dt) {
        case DT_U8: return {false, static_cast<const U8 *>(data)[i], 0.0f};
        case DT_I8: return {false, static_cast<const I8 *>(data)[i], 0.0f};
        case DT_U32: return {false, static_cast<const U32 *>(data)[i], 0.0f};
        case DT_I32: return {false, static_cast<const I32 *>(data)[i], 0.0f};
        case DT_F16: return {true, 0, static_cast<F32>(static_cast<const F16 *>(data)[i])};
        default: return {true, 0, static_cast<const F32 *>(data)[i]};
    }
}

void store(DataType dt, void *data, U32 i, CastValue v)
{
    switch (dt) {
        case DT_U8:
        case DT_I8: {
            // The low byte of the integer, or of the truncated value; no saturation to 8 bits.
            I64 x = v.floating ? truncate_i32(v.real) : v.integer;
            static_cast<U8 *>(data)[i] = static_cast<U8>(static_cast<U64>(x) & 0xFFu);
            break;
        }
        case DT_U32:
            static_cast<U32 *>(data)[i] =
                v.floating ? truncate_u32(v.real) : static_cast<U32>(static_cast<U64>(v.integer) & 0xFFFFFFFFu);
            break;
        case DT_I32:
            static_cast<I32 *>(data)[i] =
                v.floating ? truncate_i32(v.real) : static_cast<I32>(static_cast<U32>(static_cast<U64>(v.integer)));
            break;
        case DT_F16:
            // Integers go to F32 (nearest) and then to F16 (nearest).
            static_cast<F16 *>(data)[i] = F16(v.floating ? v.real : static_cast<F32>(v.integer));
            break;
        default: static_cast<F32 *>(data)[i] = v.floating ? v.real : static_cast<F32>(v.integer); break;
    }
}

}  // namespace

Status cast_infer_output_size(
    Tensor *inputTensor, Tensor *outputTensor, CastParamSpec p, ArchInfo_t archInfo, DataType dt)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = inputDesc;
    outputDesc.dt = (p.target_type == DT_RELAX) ? dt : p.target_type;
    if (p.target_type == DT_F32 && dt == DT_F16 && inputDesc.dt != DT_F16) {
        outputDesc.dt = DT_F16;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status cast(Tensor inputTensor, Tensor outputTensor, CastParamSpec p, ArchInfo_t archInfo)
{
    (void)p;
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    const void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    if (!cast_type_supported(inputDesc.dt) || !cast_type_supported(outputDesc.dt)) {
        return NOT_SUPPORTED;
    }
    U32 count = tensorNumElements(outputDesc);
    if (tensorNumElements(inputDesc) < count) {
        UNI_ERROR_LOG("cast: the input %s holds fewer elements than the output %s.\n",
            tensorDescToString(inputDesc).c_str(), tensorDescToString(outputDesc).c_str());
    }
    if (count > 0 && (nullptr == input || nullptr == output)) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt == outputDesc.dt) {
        std::memcpy(output, input, static_cast<size_t>(count) * bytesOf(outputDesc.dt));
        return SUCCESS;
    }
    for (U32 i = 0; i < count; i++) {
        store(outputDesc.dt, output, i, load(inputDesc.dt, input, i));
    }
    return SUCCESS;
}
