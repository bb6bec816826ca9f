// int8 concatenation: every input copied into the output at the smallest input scale.

#include <cstring>

#include "arm/int8/int8_functions.h"

namespace {

// The fixed-point rule that brings codes at scale `own` to `common` (common <= own): unchanged for a ratio of at
// least 0.9921; else q -> (q x m) >> shift, m = trunc(ratio x 2^shift), with 7 bits while that leaves m >= 2 and
// 15 bits below (a ratio under 1/64, where 7 bits would leave the codes at their old scale or at zero).
struct Rescale {
    bool copy;
    I32 m;
    U32 shift;
};

Rescale rescale(F32 common, F32 own)
{
    const F32 ratio = common / own;
    if (static_cast<double>(ratio) >= 0.9921) {
        return {true, 1, 0};
    }
    const I32 m = static_cast<I32>(ratio * 128);
    if (m >= 2) {
        return {false, m, 7};
    }
    return {false, static_cast<I32>(ratio * 32768), 15};
}

void copy_at_scale(const INT8 *src, U64 count, Rescale r, INT8 *dst)
{
    if (r.copy) {
        memcpy(dst, src, count);
        return;
    }
    for (U64 i = 0; i < count; i++) {
        I32 v = (static_cast<I32>(src[i]) * r.m) >> r.shift;
        dst[i] = static_cast<INT8>(v > 127 ? 127 : (v < -128 ? -128 : v));
    }
}

}  // namespace

Status concat_int8(std::vector<TensorDesc> inputDesc, std::vector<void *> input, const F32 *inputScale, U32 axis,
    TensorDesc outputDesc, void *output, F32 *outputScale)
{
    const size_t num = inputDesc.size();
    if (num == 0 || input.size() != num) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (output == nullptr || inputScale == nullptr || outputScale == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U64 outputBytes = tensorNumBytes64(outputDesc);
    if (num == 1) {
        const U64 bytes = tensorNumBytes64(inputDesc[0]);
        if (bytes != outputBytes || (bytes > 0 && input[0] == nullptr)) {
            CHECK_STATUS(NOT_MATCH);
        }
        if (bytes > 0 && input[0] != output) {
            memcpy(output, input[0], bytes);
        }
        *outputScale = inputScale[0];
        return SUCCESS;
    }
    if (axis >= 2) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    size_t chosen = 0;
    for (size_t i = 1; i < num; i++) {
        if (inputScale[chosen] > inputScale[i]) {
            chosen = i;
        }
    }
    const F32 common = inputScale[chosen];
    if (outputDesc.nDims != 4 && outputDesc.nDims != 5) {
        return NOT_MATCH;
    }
    if (outputDesc.dt != DT_I8) {
        CHECK_STATUS(NOT_MATCH);
    }
    // Every input is read by its own element count; together they must fill the output, and on axis 1 each must
    // be laid out as the output is.
    U64 total = 0;
    for (size_t i = 0; i < num; i++) {
        const TensorDesc &d = inputDesc[i];
        if (d.dt != DT_I8 || (tensorNumElements64(d) > 0 && input[i] == nullptr) || !(inputScale[i] > 0)) {
            CHECK_STATUS(NOT_MATCH);
        }
        if (axis == 1) {
            if (d.nDims != outputDesc.nDims || d.df != outputDesc.df ||
                d.dims[d.nDims - 1] != outputDesc.dims[outputDesc.nDims - 1]) {
                CHECK_STATUS(NOT_MATCH);
            }
        }
        total += tensorNumElements64(d);
    }
    if (total != outputBytes || !(common > 0)) {
        CHECK_STATUS(NOT_MATCH);
    }
    *outputScale = common;
    INT8 *out = static_cast<INT8 *>(output);
    if (axis == 0) {
        for (size_t i = 0; i < num; i++) {
            const U64 count = tensorNumElements64(inputDesc[i]);
            copy_at_scale(static_cast<const INT8 *>(input[i]), count, rescale(common, inputScale[i]), out);
            out += count;
        }
        return SUCCESS;
    }
    const U32 batch = outputDesc.dims[outputDesc.nDims - 1];
    for (U32 j = 0; j < batch; j++) {
        for (size_t i = 0; i < num; i++) {
            const U64 length = tensorNumElements64(inputDesc[i]) / batch;
            copy_at_scale(
                static_cast<const INT8 *>(input[i]) + j * length, length, rescale(common, inputScale[i]), out);
            out += length;
        }
    }
    return SUCCESS;
}
