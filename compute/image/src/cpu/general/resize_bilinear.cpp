// Portable bilinear resize.
#include "image_cpu.h"
#include "image_general.h"

namespace {

template <typename T>
F32 load_value(const T *data, U32 at)
{
    return (F32)data[at];
}

template <typename T>
void store_value(T *data, F32 v)
{
    *data = (T)v;
}
template <>
void store_value<F16>(F16 *data, F32 v)
{
    *data = F16(v);
}

template <typename TI, typename TO>
void resize_bilinear_kernel(
    TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, ResizeParamSpec p)
{
    resize_check_trans_mode(p.trans_mode);
    const TI *in = static_cast<const TI *>(input);
    resize_walk_output<TO>(
        inputDesc, input, outputDesc, output,
        [&](U32 d, U32 I, U32 O) { return resize_bilinear_tap(d, I, O, p.trans_mode); },
        [&](const ResizeShapes &s, U32 n, U32 k, const BilinearTap &r, const BilinearTap &col, TO *out) {
            F32 w00 = r.w0 * col.w0;
            F32 w01 = r.w0 * col.w1;
            F32 w10 = r.w1 * col.w0;
            F32 w11 = r.w1 * col.w1;
            for (U32 j = 0; j < s.block; j++) {
                U32 c = k * s.block + j;
                F32 a00 = load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i0, col.i0));
                F32 a01 = load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i0, col.i1));
                F32 a10 = load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i1, col.i0));
                F32 a11 = load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i1, col.i1));
                F32 v = w00 * a00 + w01 * a01;
                v = v + w10 * a10;
                v = v + w11 * a11;
                store_value(out + j, v);
            }
        });
}

}  // namespace

Status resize_bilinear_general(
    TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, ResizeParamSpec p)
{
    // A float or half input is written as its own type.
    return resize_run_type_pair<F16>(inputDesc.dt, outputDesc.dt, [&](auto types) {
        typedef decltype(types) Types;
        resize_bilinear_kernel<typename Types::Input, typename Types::Output>(inputDesc, input, outputDesc, output, p);
    });
}
