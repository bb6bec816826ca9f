// The INT8 dequantisation table of the embedding and gather operators: 255 values of the target type, entry k
// holding the real value of the code k - 127 (codes -127 to 127; -128 has no entry).
#ifndef QIV_ENGINE_BUILD_TABLE_H
#define QIV_ENGINE_BUILD_TABLE_H

#include "operator.hpp"

// Only `target.dt` is read: DT_F32 gives 1020 bytes, DT_F16 510 bytes; entry k = (k - 127) x (1 / scale).
inline Status build_dequantize_table(TensorDesc target, ByteBuffer *table, F32 scale)
{
    if (table == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    F32 r = 1.0f / scale;
    U8 *buffer = nullptr;
    U64 size = 0;
    switch (target.dt) {
        case DT_F32: {
            size = 255 * sizeof(F32);
            buffer = static_cast<U8 *>(cpu_memory_alloc(size));
            F32 *values = reinterpret_cast<F32 *>(buffer);
            for (int k = 0; k < 255; k++) {
                values[k] = static_cast<F32>(k - 127) * r;
            }
            break;
        }
        case DT_F16: {
            size = 255 * sizeof(F16);
            buffer = static_cast<U8 *>(cpu_memory_alloc(size));
            F16 *values = reinterpret_cast<F16 *>(buffer);
            for (int k = 0; k < 255; k++) {
                values[k] = F16(static_cast<F32>(k - 127) * r);
            }
            break;
        }
        default: UNI_ERROR_LOG("Can not support convert INT8 data to %s.\n", DataTypeName[target.dt]);
    }
    table->take(buffer, size);
    return SUCCESS;
}

#endif
