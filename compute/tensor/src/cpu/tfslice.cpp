// Strided slice of the CPU operator layer: one window with a step per axis, on plain layouts and on DF_NCHWC8.
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "shape_index.h"

namespace {

// Normalises begin and end of every axis of the input (outermost first) against its dims. Every stride must be
// at least 1 and every window must take at least one position.
void normalise_axes(TensorDesc inputDesc, TfSliceParamSpec *p)
{
    U32 n = inputDesc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    for (U32 j = 0; j < n; j++) {
        I64 d = inputDesc.dims[n - 1 - j];
        I64 axisBegin = (p->begin_mask[j] == 1) ? 0 : p->begin[j];
        if (axisBegin < 0) {
            axisBegin = (axisBegin + d > 0) ? axisBegin + d : 0;
        }
        I64 axisEnd = (p->end_mask[j] == 1) ? d : p->end[j];
        if (axisEnd < 0) {
            axisEnd = (p->end_mask[j] == ATTRIBUTE_DYNAMIC) ? d : d + axisEnd;
        } else if (axisEnd > d) {
            axisEnd = d;
        }
        CHECK_REQUIREMENT(axisBegin >= 0 && axisEnd >= 0);
        if (p->strides[j] < 1) {
            CPU_ERROR_LINE(
                "strided slice: axis %u has the stride %d, but strides must be at least 1.\n", j, p->strides[j]);
            CHECK_REQUIREMENT(p->strides[j] >= 1);
        }
        if (axisBegin >= axisEnd) {
            CPU_ERROR_LINE("strided slice: axis %u of size %lld takes nothing from %lld to %lld.\n", j,
                static_cast<long long>(d), static_cast<long long>(axisBegin), static_cast<long long>(axisEnd));
            CHECK_REQUIREMENT(axisBegin < axisEnd);
        }
        p->begin[j] = static_cast<I32>(axisBegin);
        p->end[j] = static_cast<I32>(axisEnd);
    }
}

// The number of positions begin, begin + stride, ... below end of axis j (normalised record).
U32 window_length(const TfSliceParamSpec *p, U32 j)
{
    U32 length = static_cast<U32>(p->end[j] - p->begin[j]);
    U32 stride = static_cast<U32>(p->strides[j]);
    return length / stride + ((length % stride) ? 1 : 0);
}

// A blocked input keeps its layout when the channel window starts on a block, steps by 1 and spans whole blocks.
bool keeps_blocks(TensorDesc inputDesc, const TfSliceParamSpec *p)
{
    return inputDesc.df == DF_NCHWC8 && inputDesc.nDims >= 2 && p->begin[1] % 8 == 0 && p->strides[1] == 1 &&
        (p->end[1] - p->begin[1]) % 8 == 0;
}

// The window's output descriptor of a normalised record.
TensorDesc window_desc(TensorDesc inputDesc, const TfSliceParamSpec *p)
{
    TensorDesc desc = inputDesc;
    U32 n = inputDesc.nDims;
    for (U32 j = 0; j < n; j++) {
        desc.dims[n - 1 - j] = window_length(p, j);
    }
    if (inputDesc.df == DF_NCHWC8 && !keeps_blocks(inputDesc, p)) {
        desc.df = DF_NCHW;
    }
    return desc;
}

// Per-axis lists innermost first, over which the copy walks.
struct AxisLists {
    U32 count = 0;
    U64 inDims[DIM_LEN + 1];
    U64 outDims[DIM_LEN + 1];
    U64 begin[DIM_LEN + 1];
    U64 end[DIM_LEN + 1];
    U64 stride[DIM_LEN + 1];
    U64 inStep[DIM_LEN + 1];
    U64 outStep[DIM_LEN + 1];
};

// Copies the window of axis j (innermost-first list index) and every axis inside it down to the tail.
void copy_window(const AxisLists &a, U32 j, U32 tailAxis, U64 tailBytes, const U8 *in, U8 *out)
{
    U64 t = 0;
    if (j == tailAxis) {
        if (a.stride[j] == 1) {
            std::memcpy(out, in + a.begin[j] * a.inStep[j], (a.end[j] - a.begin[j]) * tailBytes);
            return;
        }
        for (U64 p = a.begin[j]; p < a.end[j]; p += a.stride[j], t++) {
            std::memcpy(out + t * tailBytes, in + p * a.inStep[j], tailBytes);
        }
        return;
    }
    for (U64 p = a.begin[j]; p < a.end[j]; p += a.stride[j], t++) {
        copy_window(a, j - 1, tailAxis, tailBytes, in + p * a.inStep[j], out + t * a.outStep[j]);
    }
}

// Input and output in the same layout: whole inner axes form a contiguous tail, the others are walked.
void copy_same_layout(
    TensorDesc inputDesc, const TfSliceParamSpec *p, TensorDesc outputDesc, U32 e, const U8 *in, U8 *out)
{
    U32 n = inputDesc.nDims;
    AxisLists a;
    bool blocked = inputDesc.df == DF_NCHWC8;
    if (blocked) {
        // A lane axis of 8 innermost; the channel axis counts whole blocks.
        a.inDims[0] = a.outDims[0] = 8;
        a.begin[0] = 0;
        a.end[0] = 8;
        a.stride[0] = 1;
        a.count = 1;
    }
    for (U32 i = 0; i < n; i++) {
        U32 j = n - 1 - i;  // the record's axis
        U32 k = a.count++;
        a.inDims[k] = inputDesc.dims[i];
        a.outDims[k] = outputDesc.dims[i];
        a.begin[k] = static_cast<U64>(p->begin[j]);
        a.end[k] = static_cast<U64>(p->end[j]);
        a.stride[k] = static_cast<U64>(p->strides[j]);
        if (blocked && j == 1) {
            a.inDims[k] /= 8;
            a.outDims[k] /= 8;
            a.begin[k] /= 8;
            a.end[k] /= 8;
        }
    }
    U64 tailBytes = e;
    U32 tailAxis = 0;
    while (tailAxis < a.count && a.begin[tailAxis] == 0 && a.end[tailAxis] == a.inDims[tailAxis] &&
        a.stride[tailAxis] == 1) {
        tailBytes *= a.inDims[tailAxis];
        tailAxis++;
    }
    if (tailAxis == a.count) {
        std::memcpy(out, in, tailBytes);
        return;
    }
    U64 inStep = tailBytes, outStep = tailBytes;
    for (U32 k = tailAxis; k < a.count; k++) {
        a.inStep[k] = inStep;
        a.outStep[k] = outStep;
        inStep *= a.inDims[k];
        outStep *= a.outDims[k];
    }
    copy_window(a, a.count - 1, tailAxis, tailBytes, in, out);
}

// A blocked input sliced into a plain output, element by element.
void copy_unblocked(
    TensorDesc inputDesc, const TfSliceParamSpec *p, TensorDesc outputDesc, U32 e, const U8 *in, U8 *out)
{
    U32 n = inputDesc.nDims;
    U32 channel = n - 2;
    U64 blockedDims[DIM_LEN];
    for (U32 i = 0; i < n; i++) {
        blockedDims[i] = inputDesc.dims[i];
    }
    blockedDims[channel] /= 8;
    U64 total = tensorNumElements64(outputDesc);
    for (U64 o = 0; o < total; o++) {
        U64 rest = o;
        U64 offset = 0, scale = 8;
        U64 lane = 0;
        for (U32 i = 0; i < n; i++) {
            U32 j = n - 1 - i;
            U64 coordinate = rest % outputDesc.dims[i];
            rest /= outputDesc.dims[i];
            U64 position = static_cast<U64>(p->begin[j]) + coordinate * static_cast<U64>(p->strides[j]);
            if (i == channel) {
                lane = position % 8;
                position /= 8;
            }
            offset += position * scale;
            scale *= blockedDims[i];
        }
        std::memcpy(out + o * e, in + (offset + lane) * e, e);
    }
}

}  // namespace

Status tfslice_infer_output_size_cpu(TensorDesc inputDesc, TfSliceParamSpec *p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc || nullptr == p) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (p->num_dims > 8) {
        UNI_ERROR_LOG("strided slice: the record describes %u axes, but holds 8.\n", p->num_dims);
    }
    normalise_axes(inputDesc, p);
    *outputDesc = window_desc(inputDesc, p);
    return SUCCESS;
}

Status tfslice_cpu(TensorDesc inputDesc, void *input, TfSliceParamSpec *p, TensorDesc outputDesc, void *output)
{
    if (nullptr == p) {
        CHECK_STATUS(NULL_POINTER);
    }
    normalise_axes(inputDesc, p);
    U32 e = movable_element_bytes(inputDesc.dt);
    if (e == 0 || outputDesc.dt != inputDesc.dt) {
        return NOT_SUPPORTED;
    }
    // The output must be the window the record names, or the copies would run past it.
    TensorDesc expected = window_desc(inputDesc, p);
    bool fits = outputDesc.nDims == expected.nDims;
    for (U32 i = 0; fits && i < expected.nDims; i++) {
        fits = outputDesc.dims[i] == expected.dims[i];
    }
    if (!fits) {
        UNI_ERROR_LOG("strided slice: the output %s is not the window %s of the input.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(expected).c_str());
    }
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U8 *in = static_cast<const U8 *>(input);
    U8 *out = static_cast<U8 *>(output);
    if (inputDesc.df == DF_NCHWC8) {
        // Blocked data holds whole blocks of 8 channels.
        CHECK_REQUIREMENT(inputDesc.nDims >= 2 && inputDesc.dims[inputDesc.nDims - 2] % 8 == 0);
    }
    if (inputDesc.df != outputDesc.df) {
        CHECK_REQUIREMENT(inputDesc.df == DF_NCHWC8);
        copy_unblocked(inputDesc, p, outputDesc, e, in, out);
    } else {
        if (inputDesc.df == DF_NCHWC8) {
            CHECK_REQUIREMENT(keeps_blocks(inputDesc, p));
        }
        copy_same_layout(inputDesc, p, outputDesc, e, in, out);
    }
    return SUCCESS;
}
