// Table lookup of the CPU operator layer: output row j is the table entry named by index element j.
#include <cmath>
#include <cstring>

#include "arm_cpu_info.h"
#include "cpu_error_log.h"
#include "cpu_functions.h"

namespace {

// Fills `dst` with `len` floats. `dst` takes four bytes for every two read from `src`, so it needs
// twice the source's size.
void widen_f16_to_f32(const U16 *src, F32 *dst, U32 len)
{
    // The exact IEEE conversion on a processor with fp16 (by its conversion instructions where there are some), else
    // the simplified one.
    bool exact = cpu_supports_fp16();
#if defined(__aarch64__)
    // `exact` is read once before any value is converted, so one call never mixes the two
    // conversions.
    if (exact) {
        convert_f16_to_f32_arm(src, dst, len);
        return;
    }
#endif
    for (U32 i = 0; i < len; i++) {
        dst[i] = half_to_float(src[i], exact);
    }
}

// Position of an int8 code in the 255-value lookup table; the code -128 has no entry and reads that of -127.
inline U32 lookup_position(INT8 code)
{
    I32 c = code;
    // Clamping before the shift keeps the position in 0..254: code -127 gives 0, code 0 gives 127,
    // code 127 gives 254, and -128 shares position 0. Without it -128 would become -1 and wrap to
    // a huge unsigned position.
    if (c < -127) {
        c = -127;
    }
    return static_cast<U32>(c + 127);
}

// One index element as an entry number; a value outside [0, nEntry) ends the process, but for a DT_I32 one in
// [-nEntry, 0), which counts from the end.
U32 word_index(DataType dt, const void *input, U32 j, U32 nEntry, bool *supported)
{
    I64 value = 0;
    switch (dt) {
        case DT_U32: value = static_cast<const U32 *>(input)[j]; break;
        case DT_I32: value = static_cast<const I32 *>(input)[j]; break;
        case DT_F16:
        case DT_F32: {
            F32 f = (dt == DT_F32) ? static_cast<const F32 *>(input)[j]
                                   : static_cast<F32>(static_cast<const F16 *>(input)[j]);
            // NaN is the one value unequal to itself. It has to be caught before the cast below,
            // which has no defined result for it.
            if (!(f == f)) {
                UNI_ERROR_LOG("Expected word index must be a number, but got NaN. \n");
            }
            // Fractions are dropped toward zero, so 2.7 names entry 2 and -0.5 names entry 0,
            // while -1.5 becomes -1 and is refused further down.
            F32 t = truncf(f);
            // Limits the value before the cast, since casting a float outside the 64-bit range is
            // undefined. A value limited to 4294967295 still fails the range check, because a
            // 32-bit `nEntry` can't exceed it.
            value = (t >= 4294967295.0f) ? 4294967295ll : (t <= -2147483648.0f ? -2147483648ll : static_cast<I64>(t));
            break;
        }
        default:
            *supported = false;
            value = 0;
            break;
    }
    if (dt == DT_I32 && value < 0) {
        // A negative 32-bit index counts from the end: (value + nEntry) mod nEntry, so -1 names the last entry and
        // -nEntry the first. One below -nEntry would wrap onto an unrelated entry: refused.
        if (value < -static_cast<I64>(nEntry)) {
            CPU_ERROR_LINE("Expected word index must not be below minus the number of entries (%u), but got %lld. \n",
                nEntry, static_cast<long long>(value));
            CHECK_REQUIREMENT(value >= -static_cast<I64>(nEntry));
        }
        // The unsigned sum wraps on purpose. With 10 entries, -1 is 4294967295, plus 10 wraps to
        // 9; -10 plus 10 wraps to 0. The check above also keeps `nEntry` = 0 from reaching the
        // remainder.
        return (static_cast<U32>(value) + nEntry) % nEntry;
    }
    if (value < 0) {
        CPU_ERROR_LINE("Expected word index must not be negative, but got %lld. \n", static_cast<long long>(value));
        CHECK_REQUIREMENT(value >= 0);
    }
    U32 wordIndex = static_cast<U32>(value);
    if (!(wordIndex < nEntry)) {
        CPU_ERROR_LINE(
            "Expected word index must be less than the number of entries (%u), but got %u. \n", nEntry, wordIndex);
        CHECK_REQUIREMENT(wordIndex < nEntry);
    }
    return wordIndex;
}

}  // namespace

// Shared by the table lookup and the gather forms. `len` counts elements, not bytes. A pair of
// types without a rule returns NOT_SUPPORTED before anything is written to `dst`.
Status convertDT(DataType sdt, DataType ddt, const void *src, void *dst, U32 len, const void *table)
{
    switch (sdt) {
        case DT_I8: {
            const INT8 *codes = static_cast<const INT8 *>(src);
            if (ddt == DT_I8) {
                std::memcpy(dst, src, len);
            } else if (ddt == DT_F16) {
                // The table is needed only when codes become floats, and its values must already
                // have the output type, as it is read as `ddt` elements.
                if (nullptr == table) {
                    CHECK_STATUS(NULL_POINTER);
                }
                const U16 *values = static_cast<const U16 *>(table);
                U16 *out = static_cast<U16 *>(dst);
                for (U32 i = 0; i < len; i++) {
                    out[i] = values[lookup_position(codes[i])];
                }
            } else if (ddt == DT_F32) {
                if (nullptr == table) {
                    CHECK_STATUS(NULL_POINTER);
                }
                const F32 *values = static_cast<const F32 *>(table);
                F32 *out = static_cast<F32 *>(dst);
                for (U32 i = 0; i < len; i++) {
                    out[i] = values[lookup_position(codes[i])];
                }
            } else {
                return NOT_SUPPORTED;
            }
            break;
        }
        case DT_U32:
        case DT_I32:
            if (ddt == DT_I8 || ddt == DT_U32 || ddt == DT_I32 || ddt == DT_U8_Q) {
                // The length is widened before the multiplication: with 32-bit arithmetic
                // 1073741824 elements times 4 would wrap to 0 bytes.
                std::memcpy(dst, src, static_cast<size_t>(len) * 4);
            } else {
                return NOT_SUPPORTED;
            }
            break;
        case DT_F16:
            if (ddt == DT_I8 || ddt == DT_F16 || ddt == DT_U8_Q) {
                std::memcpy(dst, src, static_cast<size_t>(len) * 2);
            } else if (ddt == DT_F32) {
                widen_f16_to_f32(static_cast<const U16 *>(src), static_cast<F32 *>(dst), len);
            } else {
                return NOT_SUPPORTED;
            }
            break;
        case DT_F32:
            if (ddt == DT_I8 || ddt == DT_F32 || ddt == DT_U8_Q) {
                std::memcpy(dst, src, static_cast<size_t>(len) * 4);
            } else {
                return NOT_SUPPORTED;
            }
            break;
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}

Status embedding_cpu(TensorDesc inputDesc, void *input, void *weight, EmbedParamSpec p, TensorDesc weightDesc,
    TensorDesc outputDesc, void *output, void *table)
{
    U32 n = tensorNumElements(inputDesc);
    U32 we = dataTypeBytes(weightDesc.dt);
    U32 oe = dataTypeBytes(outputDesc.dt);
    U32 total = tensorNumElements(weightDesc);

    bool convert = false;
    if (weightDesc.dt == DT_I8) {
        if (outputDesc.dt == DT_F16 || outputDesc.dt == DT_F32) {
            convert = true;
        } else if (outputDesc.dt != DT_I8) {
            UNI_ERROR_LOG("Can not support convert INT8 data to %s.\n", DataTypeName[outputDesc.dt]);
        }
    } else if (weightDesc.dt == DT_F16 && outputDesc.dt == DT_F32) {
        convert = true;
    }
    // Without index elements there is no row to write, so an empty call succeeds whatever the
    // table's shape.
    if (n == 0) {
        return SUCCESS;
    }
    // A row length of 0 would divide by zero. It gives 0 entries instead, so `word_index` refuses
    // every index.
    U32 nEntry = (p.num_output == 0) ? 0 : total / p.num_output;
    // The output step follows the bytes `convertDT` writes: the output's element size when it
    // converts, the table's when it copies.
    U32 e = convert ? oe : we;
    U64 rowBytes = static_cast<U64>(p.num_output) * e;
    bool transposed = p.transpose != 0;
    if (transposed && nEntry > 0) {
        // num_output rows of input_dim elements must lie inside the table.
        CHECK_REQUIREMENT(static_cast<U64>(p.input_dim) * p.num_output <= total);
    }
    const U8 *tableData = static_cast<const U8 *>(weight);
    U8 *out = static_cast<U8 *>(output);
    bool supported = true;
    for (U32 j = 0; j < n; j++) {
        U32 wordIndex = word_index(inputDesc.dt, input, j, nEntry, &supported);
        U8 *row = out + j * rowBytes;
        if (!transposed) {
            // Entries lie one after another, so entry 3 of rows of 8 elements starts at element
            // 24. The product is formed in 64 bits, as large tables exceed 32.
            const U8 *src = tableData + static_cast<U64>(wordIndex) * p.num_output * we;
            U8 *dest = row;
            CHECK_STATUS(convertDT(weightDesc.dt, outputDesc.dt, (void *)src, (void *)dest, p.num_output, table));
        } else {
            // Here an entry is a column, collected one element at a time: with `input_dim` 5 and
            // index 2, a row of 3 takes elements 2, 7 and 12. The requirement above makes
            // `input_dim` at most `nEntry`, so even index `nEntry` - 1 stays inside the table.
            for (U32 k = 0; k < p.num_output; k++) {
                const U8 *src = tableData + (static_cast<U64>(k) * p.input_dim + wordIndex) * we;
                U8 *dest = row + static_cast<U64>(k) * e;
                CHECK_STATUS(convertDT(weightDesc.dt, outputDesc.dt, (void *)src, (void *)dest, 1, table));
            }
        }
    }
    // An unsupported index type shows up only here: `word_index` reads each such element as 0, so
    // the output has been filled with entry 0 by the time NOT_SUPPORTED is returned.
    return supported ? SUCCESS : NOT_SUPPORTED;
}
