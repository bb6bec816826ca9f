// Check entry of the CPU operator layer: an element-wise comparison of two tensors into a byte mask.
#include <limits>

#include "cpu_functions.h"

namespace {

// Compares two tensors element by element and writes 1 or 0 per output element. check_cpu
// validates types, lengths, mode and pointers in that order, then picks check_kernel by A's type;
// that loop converts each B element to A's type and compares the pair. A's type therefore decides
// the arithmetic: an integer A of 2 equals a float B of 2.7, which is truncated to 2, while a
// float A of 2 does not.
template <typename T>
bool compare_values(T a, T b, I32 mode)
{
    switch (mode) {
        case CHECK_EQUAL: return a == b;
        case CHECK_GREATER_EQUAL: return a >= b;
        case CHECK_GREATER: return a > b;
        case CHECK_LESS: return a < b;
        case CHECK_LESS_EQUAL: return a <= b;
        // Also the one mode that gives true when either value is NaN. Modes outside CHECK_EQUAL ..
        // CHECK_NOT_EQUAL are refused by check_cpu before this runs.
        default: return a != b;  // CHECK_NOT_EQUAL
    }
}

// Truncation toward zero into the integer type, saturating at its ends (NaN gives 0).
template <typename I>
I truncate_saturating(F32 v)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (v != v) {
        return 0;
    }
    if (v <= static_cast<F32>(std::numeric_limits<I>::min())) {
        return std::numeric_limits<I>::min();
    }
    // As a float the I32 maximum rounds up to 2147483648, so >= catches every value the cast could
    // not hold; the next float below, 2147483520, converts exactly.
    if (v >= static_cast<F32>(std::numeric_limits<I>::max())) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(v);
}

// Element i of B converted to the comparison type of A.
template <typename TA>
TA converted(DataType bdt, const void *b, U32 i);

template <>
U32 converted<U32>(DataType bdt, const void *b, U32 i)
{
    switch (bdt) {
        case DT_U32:
        // Signed values keep their bits, so an I32 of -1 is compared as 4294967295.
        case DT_I32: return static_cast<const U32 *>(b)[i];
        case DT_F16: return truncate_saturating<U32>(static_cast<F32>(static_cast<const F16 *>(b)[i]));
        default: return truncate_saturating<U32>(static_cast<const F32 *>(b)[i]);
    }
}

template <>
I32 converted<I32>(DataType bdt, const void *b, U32 i)
{
    switch (bdt) {
        case DT_U32:
        case DT_I32: return static_cast<const I32 *>(b)[i];
        case DT_F16: return truncate_saturating<I32>(static_cast<F32>(static_cast<const F16 *>(b)[i]));
        default: return truncate_saturating<I32>(static_cast<const F32 *>(b)[i]);
    }
}

template <>
F32 converted<F32>(DataType bdt, const void *b, U32 i)
{
    switch (bdt) {
        // Integers beyond 24 bits are rounded here: 16777217 becomes 16777216 and equals an A of
        // that value.
        case DT_U32: return static_cast<F32>(static_cast<const U32 *>(b)[i]);
        case DT_I32: return static_cast<F32>(static_cast<const I32 *>(b)[i]);
        case DT_F16: return static_cast<F32>(static_cast<const F16 *>(b)[i]);
        default: return static_cast<const F32 *>(b)[i];
    }
}

template <>
F16 converted<F16>(DataType bdt, const void *b, U32 i)
{
    switch (bdt) {
        case DT_U32: return F16(static_cast<F32>(static_cast<const U32 *>(b)[i]));
        case DT_I32: return F16(static_cast<F32>(static_cast<const I32 *>(b)[i]));
        case DT_F16: return static_cast<const F16 *>(b)[i];
        default: return F16(static_cast<const F32 *>(b)[i]);
    }
}

// Half-precision values compare as the values they hold.
inline bool compare_converted(F16 a, F16 b, I32 mode)
{
    return compare_values(static_cast<F32>(a), static_cast<F32>(b), mode);
}
// F16 pairs prefer the non-template overload above, which leaves U32, I32 and F32 to this one.
template <typename T>
inline bool compare_converted(T a, T b, I32 mode)
{
    return compare_values(a, b, mode);
}

template <typename TA>
void check_kernel(const TA *a, U32 lenA, DataType bdt, const void *b, U32 lenB, I32 mode, U32 lenO, U8 *output)
{
    for (U32 i = 0; i < lenO; i++) {
        // The modulo repeats the shorter input: with lenB 2 and lenO 6, B is read at 0, 1, 0, 1,
        // 0, 1. Both lengths must be nonzero, which check_cpu has ensured.
        output[i] = compare_converted(a[i % lenA], converted<TA>(bdt, b, i % lenB), mode) ? 1 : 0;
    }
}

bool check_type_supported(DataType dt)
{
    return dt == DT_U32 || dt == DT_I32 || dt == DT_F16 || dt == DT_F32;
}

}  // namespace

Status check_cpu(TensorDesc inputADesc, void *inputA, TensorDesc inputBDesc, void *inputB, CheckParamSpec p,
    TensorDesc outputDesc, void *output)
{
    // Must precede the dispatch, because the default branches of converted and of the switch below
    // read whatever type they do not name as F32.
    if (!check_type_supported(inputADesc.dt) || !check_type_supported(inputBDesc.dt)) {
        return NOT_SUPPORTED;
    }
    U32 lenA = tensorNumElements(inputADesc);
    U32 lenB = tensorNumElements(inputBDesc);
    U32 lenO = tensorNumElements(outputDesc);
    // An empty output succeeds here, before the lengths, the mode and the pointers are examined,
    // so null buffers are accepted with it.
    if (lenO < 1) {
        return SUCCESS;
    }
    // The shorter input is repeated along the output; an input without elements, or one whose length does not
    // divide the output's, cannot be.
    if (lenA == 0 || lenB == 0 || lenO % lenA != 0 || lenO % lenB != 0) {
        UNI_ERROR_LOG("check: inputs %s and %s do not broadcast to the output %s.\n",
            tensorDescToString(inputADesc).c_str(), tensorDescToString(inputBDesc).c_str(),
            tensorDescToString(outputDesc).c_str());
    }
    if (p.check_mode < CHECK_EQUAL || p.check_mode > CHECK_NOT_EQUAL) {
        return NOT_SUPPORTED;
    }
    if (nullptr == inputA || nullptr == inputB || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U8 *out = static_cast<U8 *>(output);
    switch (inputADesc.dt) {
        case DT_U32:
            check_kernel(static_cast<const U32 *>(inputA), lenA, inputBDesc.dt, inputB, lenB, p.check_mode, lenO, out);
            break;
        case DT_I32:
            check_kernel(static_cast<const I32 *>(inputA), lenA, inputBDesc.dt, inputB, lenB, p.check_mode, lenO, out);
            break;
        case DT_F16:
            check_kernel(static_cast<const F16 *>(inputA), lenA, inputBDesc.dt, inputB, lenB, p.check_mode, lenO, out);
            break;
        default:
            check_kernel(static_cast<const F32 *>(inputA), lenA, inputBDesc.dt, inputB, lenB, p.check_mode, lenO, out);
            break;
    }
    return SUCCESS;
}
