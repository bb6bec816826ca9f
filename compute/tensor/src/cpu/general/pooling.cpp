// Portable max and mean pooling.
#include "pooling_general.h"

namespace {

// One window along one axis: [start, end) inside an extent, from the unclamped start (signed 32-bit arithmetic,
// wrapping).
struct Window {
    I32 start;
    I32 end;
};

// With stride 2, pad 1, kernel 3 and extent 5, position 0 starts at -1 and ends at 2, giving [0,
// 2); position 2 covers 3 to 6 and gives [3, 5).
inline Window window_of(U32 o, U32 stride, U32 pad, U32 kernel, U32 extent)
{
    Window w;
    const I32 start = static_cast<I32>(o * stride - pad);
    // The end follows from the start before clamping, so padding positions use up part of the
    // kernel. Clamping first would stretch the first window of the example to [0, 3).
    const I32 end = static_cast<I32>(static_cast<U32>(start) + kernel);
    w.end = (end < static_cast<I32>(extent)) ? end : static_cast<I32>(extent);
    w.start = (start > 0) ? start : 0;
    return w;
}

// Every output position along one axis must see at least one input element.
inline void check_windows(U32 outputs, U32 stride, U32 pad, U32 kernel, U32 extent)
{
    for (U32 o = 0; o < outputs; o++) {
        const Window window = window_of(o, stride, pad, kernel, extent);
        // An empty window would leave the mean dividing by zero and the maximum at its start
        // value.
        CHECK_REQUIREMENT(window.end > window.start);
    }
}

inline F32 add_value(F32 acc, F32 x)
{
    return acc + x;
}
// Rounds to half after each addition, so a half-precision mean depends on the order in which the
// window is walked.
inline F16 add_value(F16 acc, F16 x)
{
    return F16(float(acc) + float(x));
}

template <typename T>
Status pooling_kernel(const T *input, U32 in, U32 ic, U32 it, U32 ih, U32 iw, const PoolingParamSpec &p, U32 ot, U32 oh,
    U32 ow, T *output, T initialMax)
{
    const U32 alignSize = 8;
    CHECK_REQUIREMENT(ic % alignSize == 0);
    if (p.mode != 0 && p.mode != 1) {
        return NOT_SUPPORTED;
    }
    const bool maxPooling = (p.mode == 0);
    // The three axes are checked before the first store, so a refused window leaves the output
    // untouched.
    check_windows(ot, p.stride_t, p.pad_before, p.kernel_t, it);
    check_windows(oh, p.stride_h, p.pad_top, p.kernel_h, ih);
    check_windows(ow, p.stride_w, p.pad_left, p.kernel_w, iw);

    const U32 blocks = ic / alignSize;
    for (U64 n = 0; n < in; n++) {
        for (U64 b = 0; b < blocks; b++) {
            // n and b are 64-bit, which makes the whole offset product 64-bit. Each step of b
            // skips one block of 8 interleaved channels.
            const T *src = input + (n * blocks + b) * it * ih * iw * alignSize;
            T *dst = output + (n * blocks + b) * ot * oh * ow * alignSize;
            for (U32 k = 0; k < alignSize; k++) {
                for (U32 t = 0; t < ot; t++) {
                    const Window wt = window_of(t, p.stride_t, p.pad_before, p.kernel_t, it);
                    for (U32 h = 0; h < oh; h++) {
                        const Window wh = window_of(h, p.stride_h, p.pad_top, p.kernel_h, ih);
                        for (U32 w = 0; w < ow; w++) {
                            const Window ww = window_of(w, p.stride_w, p.pad_left, p.kernel_w, iw);
                            T acc = maxPooling ? initialMax : T(0.0f);
                            for (I32 z = wt.start; z < wt.end; z++) {
                                for (I32 y = wh.start; y < wh.end; y++) {
                                    // Lane k of a position lies k values into its group of 8. With
                                    // ih = 4 and iw = 5, the value at z = 1, y = 2, x = 3, k = 6
                                    // has index ((1 * 4 + 2) * 5 + 3) * 8 + 6 = 270.
                                    const T *row = src + (((size_t)z * ih + y) * iw) * alignSize + k;
                                    for (I32 x = ww.start; x < ww.end; x++) {
                                        const T value = row[(size_t)x * alignSize];
                                        if (maxPooling) {
                                            // The negated comparison also replaces acc when either
                                            // side is NaN, so a NaN is taken up and then dropped
                                            // again by the next value. On a tie the later value
                                            // wins.
                                            if (!(float(acc) > float(value))) {
                                                acc = value;
                                            }
                                        } else {
                                            acc = add_value(acc, value);
                                        }
                                    }
                                }
                            }
                            if (!maxPooling) {
                                // Clamped extents are multiplied, so padding does not count: a 3 x
                                // 3 corner window with padding 1 on a 4-D tensor averages 2 * 1 *
                                // 2 = 4 values.
                                const I32 count = static_cast<I32>(static_cast<U32>(wh.end - wh.start) *
                                    static_cast<U32>(wt.end - wt.start) * static_cast<U32>(ww.end - ww.start));
                                acc = T(float(acc) / static_cast<F32>(count));
                            }
                            dst[(((size_t)t * oh + h) * ow + w) * alignSize + k] = acc;
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}

}  // namespace

Status pooling_general(TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    PoolingShapes shapes;
    if (!pooling_shapes(inputDesc, outputDesc, &shapes)) {
        return NOT_SUPPORTED;
    }
    // The names bind to the members of PoolingShapes by position, so their order must follow the
    // struct's declaration; swapping two members of one type would still compile.
    auto &[idt, odt, idf, odf, in, ic, it, ih, iw, on, oc, ot, oh, ow] = shapes;
    if (in != on || odf != DF_NCHWC8 || idf != DF_NCHWC8 || ic != oc) {
        CHECK_STATUS(NOT_MATCH);
    }
    switch (idt) {
        case DT_F32:
            // The last argument starts the maximum at the lowest finite value of the type, so any
            // finite element replaces it.
            return pooling_kernel<F32>(static_cast<const F32 *>(input), in, ic, it, ih, iw, p, ot, oh, ow,
                static_cast<F32 *>(output), -3.4028235e38f);
        case DT_F16:
            return pooling_kernel<F16>(static_cast<const F16 *>(input), in, ic, it, ih, iw, p, ot, oh, ow,
                static_cast<F16 *>(output), F16(-65504.0f));
        default: return NOT_SUPPORTED;
    }
}
