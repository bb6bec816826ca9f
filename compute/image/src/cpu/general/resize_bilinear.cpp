// Portable bilinear resize.
#include <vector>

#include "cpu_feature_probe.h"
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
    ResizeShapes s = resize_kernel_shapes(inputDesc, input, outputDesc, output);
    if (s.empty) {
        return;
    }
    U32 B = s.block, K = s.blocks;
    const TI *in = static_cast<const TI *>(input);
    TO *out = static_cast<TO *>(output);
    std::vector<BilinearTap> columns(s.ow);
    for (U32 x = 0; x < s.ow; x++) {
        columns[x] = resize_bilinear_tap(x, s.iw, s.ow, p.trans_mode);
    }
    for (U32 n = 0; n < s.on; n++) {
        for (U32 k = 0; k < K; k++) {
            for (U32 y = 0; y < s.oh; y++) {
                BilinearTap r = resize_bilinear_tap(y, s.ih, s.oh, p.trans_mode);
                for (U32 x = 0; x < s.ow; x++) {
                    const BilinearTap &col = columns[x];
                    F32 w00 = r.w0 * col.w0;
                    F32 w01 = r.w0 * col.w1;
                    F32 w10 = r.w1 * col.w0;
                    F32 w11 = r.w1 * col.w1;
                    for (U32 j = 0; j < B; j++) {
                        U32 c = k * B + j;
                        F32 a00 =
                            load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i0, col.i0));
                        F32 a01 =
                            load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i0, col.i1));
                        F32 a10 =
                            load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i1, col.i0));
                        F32 a11 =
                            load_value(in, resize_element_index(s.inputBlocked, s.ic, s.ih, s.iw, n, c, r.i1, col.i1));
                        F32 v = w00 * a00 + w01 * a01;
                        v = v + w10 * a10;
                        v = v + w11 * a11;
                        store_value(out++, v);
                    }
                }
            }
        }
    }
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
