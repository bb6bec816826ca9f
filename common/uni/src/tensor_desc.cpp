// Text form of a descriptor and the conversion of stored elements to float.
#include "tensor_desc.h"

#include <string>

#include "arm_cpu_info.h"

// Renders a tensor descriptor as text and widens stored elements to F32. The two functions are
// independent of each other. The conversion picks a loop by data type and asks cpu_supports_fp16
// how to decode half precision, so that path can trigger the processor detection and fix its
// answer.
std::string tensorDescToString(TensorDesc desc)
{
    std::string text = std::string("dt:") + DataTypeName[desc.dt] + " df:" + DataFormatName[desc.df] +
        " dims:" + std::to_string(desc.nDims);
    if (desc.nDims != 0) {
        // A corrupt descriptor may claim more dimensions than the record holds; print only those it has.
        U32 n = desc.nDims < DIM_LEN ? desc.nDims : DIM_LEN;
        text += "(";
        for (U32 i = 0; i < n; i++) {
            if (i > 0) {
                text += ",";
            }
            // dims[0] is the innermost dimension and is printed last: dims {4, 3, 2} with nDims 3
            // gives "(2,3,4)".
            text += std::to_string(desc.dims[n - 1 - i]);
        }
        text += ")";
    }
    return text;
}

void transformToFloat(DataType dt, const void *source, F32 *destination, I32 count, F32 scale)
{
    if (count <= 0) {
        return;
    }
    switch (dt) {
        case DT_U8: {
            const U8 *in = static_cast<const U8 *>(source);
            for (I32 i = 0; i < count; i++) {
                destination[i] = static_cast<F32>(in[i]);
            }
            break;
        }
        case DT_I8: {
            const I8 *in = static_cast<const I8 *>(source);
            for (I32 i = 0; i < count; i++) {
                // Only this case uses `scale`, and as a divisor: a stored 50 with scale 25 becomes
                // 2.
                destination[i] = static_cast<F32>(in[i]) / scale;
            }
            break;
        }
        case DT_U32: {
            const U8 *in = static_cast<const U8 *>(source);
            for (I32 i = 0; i < count; i++) {
                U32 v;
                // Copying bytes works at any address, while a U32 read through a cast pointer
                // would need an aligned source.
                std::memcpy(&v, in + 4 * static_cast<size_t>(i), 4);
                destination[i] = static_cast<F32>(v);
            }
            break;
        }
        case DT_I32: {
            const U8 *in = static_cast<const U8 *>(source);
            for (I32 i = 0; i < count; i++) {
                I32 v;
                std::memcpy(&v, in + 4 * static_cast<size_t>(i), 4);
                destination[i] = static_cast<F32>(v);
            }
            break;
        }
        case DT_F16:
        case DT_F16_8Q: {
            const U8 *in = static_cast<const U8 *>(source);
            bool exact = cpu_supports_fp16();
            for (I32 i = 0; i < count; i++) {
                U16 h;
                std::memcpy(&h, in + 2 * static_cast<size_t>(i), 2);
                destination[i] = half_to_float(h, exact);
            }
            break;
        }
        case DT_F32:
        case DT_F32_8Q: std::memcpy(destination, source, 4 * static_cast<size_t>(count)); break;
        case DT_BIN01:
        case DT_BIN11: {
            const U8 *in = static_cast<const U8 *>(source);
            F32 zero = (dt == DT_BIN01) ? 0.0f : -1.0f;
            for (I32 i = 0; i < count; i++) {
                // Eight elements share a byte, the first in the highest bit: element 10 is in byte
                // 1, shifted right by 7 - 2 = 5. A clear bit becomes 0 for DT_BIN01 and -1 for
                // DT_BIN11.
                U32 bit = (in[i / 8] >> (7 - (i % 8))) & 1u;
                destination[i] = bit ? 1.0f : zero;
            }
            break;
        }
        case DT_U8_Q: {
            const U8 *in = static_cast<const U8 *>(source);
            for (I32 i = 0; i < count; i++) {
                // The subtraction is done in I32, so 0 becomes -128 and 255 becomes 127 without
                // wrapping.
                destination[i] = static_cast<F32>(static_cast<I32>(in[i]) - 128);
            }
            break;
        }
        default: UNI_PLAIN_ERROR("[ERROR] can not transform %s to float.\n", DataTypeName[dt]);
    }
}
