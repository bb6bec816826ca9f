// The overlap-add walk of the GEMM deconvolution and its additions, shared by its fp32 and fp16 kernels (each
// instantiates them for its own element type in its own unit; internal linkage keeps the copies apart).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_DECONVOLUTION_OVERLAP_WALK_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_DECONVOLUTION_OVERLAP_WALK_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

namespace {

// columns: per image, per input pixel (row-major) oc x kh x kw products ((((n ih + y) iw + x) oc + c) kh + r) kw + s;
// output: DF_NCHWC8 [n][oc / 8][oh][ow][8], already holding the bias. add8(out, column, step) adds the 8 column values
// column[l step], l < 8, into the 8 lanes at out. Every image is added; products outside the output are dropped.
template <typename T, typename Add8>
Status deconvolution_overlap_walk(
    const T *columns, T *output, TensorDesc inputDesc, TensorDesc outputDesc, const ConvolutionParamSpec &p, Add8 add8)
{
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (in == 0) {
        return SUCCESS;
    }
    // Only whole blocks of 8 output channels have their products in the rows.
    if (oc % 8 != 0 || on != in) {
        return NOT_MATCH;
    }
    const U32 kh = p.kernel_h, kw = p.kernel_w;
    const size_t taps = static_cast<size_t>(kh) * kw;
    for (U32 n = 0; n < in; n++) {
        const T *imageColumns = columns + static_cast<size_t>(n) * ih * iw * oc * taps;
        for (U32 b = 0; b < oc / 8; b++) {
            T *block = output + (static_cast<size_t>(n) * (oc / 8) + b) * oh * ow * 8;
            for (U32 y = 0; y < ih; y++) {
                for (U32 x = 0; x < iw; x++) {
                    const T *pixel = imageColumns + ((static_cast<size_t>(y) * iw + x) * oc + 8 * b) * taps;
                    for (U32 r = 0; r < kh; r++) {
                        const I64 oy = static_cast<I64>(y) * p.stride_h + r - p.pad_top;
                        if (oy < 0 || oy >= oh) {
                            continue;
                        }
                        for (U32 s = 0; s < kw; s++) {
                            const I64 ox = static_cast<I64>(x) * p.stride_w + s - p.pad_left;
                            if (ox < 0 || ox >= ow) {
                                continue;
                            }
                            add8(block + (static_cast<size_t>(oy) * ow + ox) * 8, pixel + r * kw + s, taps);
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}

// The walk with the additions in the element type of Ops (T, V, W, load, store, add): the 8 column values gathered,
// then added to the output block 8 / W vectors at a time.
template <typename Ops>
Status deconvolution_overlap_add(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, const ConvolutionParamSpec &p)
{
    typedef typename Ops::T T;
    return deconvolution_overlap_walk(static_cast<const T *>(columns), static_cast<T *>(output), inputDesc, outputDesc,
        p, [](T *out, const T *column, size_t step) {
            T v[8];
            for (U32 l = 0; l < 8; l++) {
                v[l] = column[l * step];
            }
            for (U32 l = 0; l < 8; l += Ops::W) {
                Ops::store(out + l, Ops::add(Ops::load(out + l), Ops::load(v + l)));
            }
        });
}

}  // namespace

#endif
