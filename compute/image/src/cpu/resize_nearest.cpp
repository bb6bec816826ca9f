// Nearest-neighbour resize: one portable implementation for the general and the ARM kinds.
#include <cmath>

#include "image_cpu.h"

namespace {

// round_mode applied to a single-precision coordinate.
I32 round_coordinate(F32 s, U32 roundMode)
{
    switch (roundMode) {
        case ROUND_CEIL: return (I32)std::ceil(s);
        case ROUND_FLOOR: return (I32)std::floor(s);
        case ROUND_HALF_DOWN: {
            F32 r = std::round(s);
            if (r - s == 0.5f) {
                r = r - 1.0f;
            }
            return (I32)r;
        }
        default: return (I32)std::round(s);
    }
}

// The source index of output coordinate d along an axis of input length I and output length O, kept inside
// 0 .. I - 1 (rounding up can otherwise reach I).
U32 nearest_source(U32 d, U32 I, U32 O, U32 transMode, U32 roundMode)
{
    I32 index = 0;
    switch (transMode) {
        case 0:
            // An output of length 1 has no corner-to-corner scale: index 0.
            if (O > 1) {
                F32 scale = (F32)((F64)(I - 1) / (F64)(O - 1));
                index = round_coordinate(scale * (F32)d, roundMode);
            }
            break;
        case 1:
        case 2:
            if (transMode == 1 || O >= 2) {
                F32 scale = (F32)((F64)I / (F64)O);
                F32 s = (F32)(((F64)d + 0.5) * (F64)scale - 0.5);
                index = round_coordinate(s, roundMode);
                index = (index > 0) ? index : 0;
            }
            break;
        default: {
            F32 scale = (F32)((F64)I / (F64)O);
            index = round_coordinate(scale * (F32)d, roundMode);
            break;
        }
    }
    if (index < 0) {
        index = 0;
    }
    return ((U32)index < I) ? (U32)index : I - 1;
}

template <typename TI, typename TO>
TO convert_value(TI v)
{
    return (TO)v;
}
template <>
F16 convert_value<U8, F16>(U8 v)
{
    return F16((F32)v);
}

template <typename TI, typename TO>
void resize_nearest_kernel(
    TensorDesc inputDesc, const void *input, ResizeParamSpec p, TensorDesc outputDesc, void *output)
{
    resize_check_trans_mode(p.trans_mode);
    if (p.round_mode != ROUND_CEIL && p.round_mode != ROUND_FLOOR && p.round_mode != ROUND_HALF_DOWN &&
        p.round_mode != ROUND_HALF_AWAY) {
        UNI_ERROR_LOG("Resize currently not support this round mode.\n");
    }
    const TI *in = static_cast<const TI *>(input);
    resize_walk_output<TO>(
        inputDesc, input, outputDesc, output,
        [&](U32 d, U32 I, U32 O) { return nearest_source(d, I, O, p.trans_mode, p.round_mode); },
        [&](const ResizeShapes &s, U32 n, U32 k, U32 row, U32 column, TO *out) {
            for (U32 j = 0; j < s.block; j++) {
                U32 c = k * s.block + j;
                U32 at = resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, row, column);
                out[j] = convert_value<TI, TO>(in[at]);
            }
        });
}

}  // namespace

Status resize_nearest_cpu(
    TensorDesc inputDesc, const void *input, ResizeParamSpec p, TensorDesc outputDesc, void *output)
{
    // The element is moved as the output's type: a float or half input needs an output of its own type (a half
    // element is moved as its 16 bits).
    return resize_run_type_pair<U16>(inputDesc.dt, outputDesc.dt, [&](auto types) {
        typedef decltype(types) Types;
        resize_nearest_kernel<typename Types::Input, typename Types::Output>(inputDesc, input, p, outputDesc, output);
    });
}
