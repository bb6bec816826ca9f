// Concatenation of the CPU operator layer: inputs in DF_NCHW and DF_NCHWC8 mixed, joined along one axis.
#include <cstring>

#include "cpu_functions.h"
#ifdef __aarch64__
#include "arm/int8/int8_functions.h"
#endif
#include "tensor_transpose.h"

Status concat_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, F32 *inputScale, I32 concatDim,
    void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale)
{
    if (outputDesc.dt == DT_I8) {
#ifdef __aarch64__
        // The model's axis counts outermost first; a negative one counts from the innermost.
        const I32 n = static_cast<I32>(outputDesc.nDims);
        CHECK_REQUIREMENT(n >= 1 && concatDim >= -n && concatDim < n);
        return concat_int8(
            inputDesc, input, inputScale, static_cast<U32>((concatDim + n) % n), outputDesc, output, outputScale);
#else
        (void)inputScale;
        (void)outputScale;
        UNI_ERROR_LOG("concat_int8 is not available on this processor.\n");
#endif
    }
    if (nullptr == output) {
        return NULL_POINTER;
    }
    if (inputDesc.size() != input.size()) {
        return NOT_MATCH;
    }
    std::vector<TensorDesc> descs;
    std::vector<void *> datas;
    for (size_t i = 0; i < inputDesc.size(); i++) {
        if (input[i] == nullptr || tensorNumElements(inputDesc[i]) == 0) {
            continue;
        }
        descs.push_back(inputDesc[i]);
        datas.push_back(input[i]);
    }
    if (descs.empty()) {
        return SUCCESS;
    }
    I32 n = static_cast<I32>(outputDesc.nDims);
    // The axis comes from a model file: it must name one of the output's dims.
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN && concatDim >= -n && concatDim < n);
    I32 k = n - 1 - ((n + concatDim) % n);
    U32 elementBytes = dataTypeBytes(outputDesc.dt);
    U64 tileBytes = elementBytes;
    for (I32 i = 0; i < k; i++) {
        tileBytes *= outputDesc.dims[i];
    }
    U64 rows = 1;
    for (I32 i = k + 1; i < n; i++) {
        rows *= outputDesc.dims[i];
    }
    if (k < n - 2 && outputDesc.df == DF_NCHWC8) {
        rows /= 8;
        tileBytes *= 8;
    }
    // Every input's dims off the axis must agree with the output's and the axis sizes must fit in the output's,
    // or the tile copies below would run past an input or the output.
    U64 axisTotal = 0;
    for (const TensorDesc &d : descs) {
        CHECK_REQUIREMENT(d.nDims == outputDesc.nDims);
        for (I32 i = 0; i < n; i++) {
            CHECK_REQUIREMENT(i == k || d.dims[i] == outputDesc.dims[i]);
        }
        axisTotal += d.dims[k];
    }
    CHECK_REQUIREMENT(axisTotal <= outputDesc.dims[k]);

    std::vector<bool> written(descs.size(), false);
    U8 *cursor = static_cast<U8 *>(tmp);
    U64 axisBefore = 0;
    for (size_t i = 0; i < descs.size(); i++) {
        TensorDesc d = descs[i];
        U32 bytes = tensorNumBytes(d);
        bool unitSpatial = d.nDims == 4 && d.dims[0] == 1 && d.dims[1] == 1;
        if (!unitSpatial) {
            if (outputDesc.df != DF_NCHWC8 && d.df == DF_NCHWC8) {
                TensorDesc target = d;
                target.df = DF_NCHW;
                void *dst = cursor;
                if (rows == 1) {
                    dst = static_cast<U8 *>(output) + axisBefore * tileBytes;
                    written[i] = true;
                }
                CHECK_REQUIREMENT(dst != nullptr);
                CHECK_STATUS(transformToNCHW(d, datas[i], target, dst));
                datas[i] = cursor;
                cursor += bytes;
            } else if (outputDesc.df == DF_NCHWC8 && d.df != DF_NCHWC8) {
                TensorDesc target = d;
                target.df = DF_NCHWC8;
                // The blocked copy pads the channels to a multiple of 8; it must fit in the input's own region.
                CHECK_REQUIREMENT(cursor != nullptr && d.nDims >= 3 && d.dims[d.nDims - 2] % 8 == 0);
                CHECK_STATUS(transformNCHWToNCHWC8(d, datas[i], target, cursor));
                datas[i] = cursor;
                cursor += bytes;
            }
        }
        axisBefore += d.dims[k];
    }

    U64 rowBytes = 0;
    for (const TensorDesc &d : descs) {
        rowBytes += tileBytes * d.dims[k];
    }
    U8 *out = static_cast<U8 *>(output);
    for (U64 r = 0; r < rows; r++) {
        U64 offset = 0;
        for (size_t i = 0; i < descs.size(); i++) {
            U64 length = tileBytes * descs[i].dims[k];
            if (!written[i] && length > 0) {
                std::memcpy(out + r * rowBytes + offset, static_cast<const U8 *>(datas[i]) + r * length, length);
            }
            offset += length;
        }
    }
    return SUCCESS;
}
