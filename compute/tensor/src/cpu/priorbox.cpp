// SSD prior box of the CPU operator layer: the default boxes of every feature-map cell and their variances.
#include <cmath>
#include <vector>

#include "cpu_functions.h"

namespace {

// What the kernel needs of the geometry: FH and FW are the numbers of cell rows and columns, IW
// and IH divide the x and y coordinates, SW and SH are the distances between neighbouring cell
// centres in image units.
struct PriorBoxGrid {
    U32 FH, FW;
    F32 IW, IH, SW, SH;
};

// Writes the corners of every prior first and the variances after them. The boxes written per cell
// must agree in number with priorbox_priors_per_cell, because the start of the variances is
// computed from that count and not from the write position.
template <typename T>
Status priorbox_kernel(T *output, const PriorBoxGrid &g, const std::vector<F32> &minsizes,
    const std::vector<F32> &maxsizes, const std::vector<F32> &ars, const PriorBoxParamSpec &p, U64 priors, DataType dt,
    Arch arch)
{
    T *out = output;
    // Appends one box as left, top, right, bottom, in fractions of the image size, and moves out
    // on by four values.
    auto write = [&](F32 cx, F32 cy, F32 halfW, F32 halfH) {
        *out++ = T((cx - halfW) / g.IW);
        *out++ = T((cy - halfH) / g.IH);
        *out++ = T((cx + halfW) / g.IW);
        *out++ = T((cy + halfH) / g.IH);
    };
    for (U32 i = 0; i < g.FH; i++) {
        // The offset places the centre within its cell: a step of 8 with offset 0.5 puts row 2 at
        // 8 * 2.5 = 20.
        F32 cy = g.SH * (p.offset + (F32)i);
        for (U32 j = 0; j < g.FW; j++) {
            F32 cx = g.SW * (p.offset + (F32)j);
            for (size_t k = 0; k < minsizes.size(); k++) {
                F32 m = minsizes[k];
                F32 half = m * 0.5f;
                write(cx, cy, half, half);
                // priorbox_cpu has made sure that a non-empty max list is as long as the min list,
                // so k is a valid index into both.
                if (!maxsizes.empty()) {
                    // A second square with the geometric mean of both sizes as its side: 30 and 60
                    // give about 42.4, so half is about 21.2.
                    half = sqrtf(m * maxsizes[k]) * 0.5f;
                    write(cx, cy, half, half);
                }
                for (F32 r : ars) {
                    // Width and height are scaled by sqrt(r) in opposite directions, which keeps
                    // the area at m * m. For m = 30 and r = 2 the box is about 42.4 by 21.2; flip
                    // adds the same box turned on its side, as for a ratio of 1 / r.
                    F32 bw = m * sqrtf(r) * 0.5f;
                    F32 bh = m / sqrtf(r) * 0.5f;
                    write(cx, cy, bw, bh);
                    if (p.flip != 0) {
                        write(cx, cy, bh, bw);
                    }
                }
            }
        }
    }
    Status status = SUCCESS;
    U32 corners = (U32)(4 * priors);
    // Clipping works in place on the first 4 * priors values only, so the variances behind them
    // are not limited to [0, 1]. A failed clip is reported at the end, after the variances have
    // been written.
    if (p.clip_box != 0) {
        ClipParamSpec unit = {0.0f, 1.0f};
        TensorDesc cornersDesc = tensor1df(dt, DF_NCHW, corners);
        status = clip_cpu(cornersDesc, output, unit, cornersDesc, output, arch);
    }
    for (U64 k = 0; k < priors; k++) {
        for (U32 v = 0; v < 4; v++) {
            output[corners + 4 * k + v] = T(p.variances[v]);
        }
    }
    return status;
}

}  // namespace

// Zero marks an unused slot and ends the list: {2, 0} gives one value, while {0, 2} gives none.
std::vector<F32> priorbox_list(const F32 values[2])
{
    std::vector<F32> list;
    if (values[0] != 0.0f) {
        list.push_back(values[0]);
        if (values[1] != 0.0f) {
            list.push_back(values[1]);
        }
    }
    return list;
}

// Each min size yields its square and one box per ratio, or two with flip; each max size adds one
// more square. Two ratios with flip, one min size and one max size give (4 + 1) * 1 + 1 = 6.
U64 priorbox_priors_per_cell(const PriorBoxParamSpec &p)
{
    U64 A = priorbox_list(p.aspect_ratios).size() * (p.flip != 0 ? 2 : 1);
    return (A + 1) * priorbox_list(p.min_sizes).size() + priorbox_list(p.max_sizes).size();
}

// Works from the descriptors alone: the first gives the cell grid and the output type, the second
// the image size. No input data is read.
Status priorbox_cpu(
    std::vector<TensorDesc> inputDesc, PriorBoxParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.size() != 2) {
        return NOT_MATCH;
    }
    DataType idt0, idt1;
    DataFormat idf0, idf1;
    U32 in0, ic0, ih0, iw0, in1, ic1, ih1, iw1;
    CHECK_STATUS(tensor4dGet(inputDesc[0], &idt0, &idf0, &in0, &ic0, &ih0, &iw0));
    CHECK_STATUS(tensor4dGet(inputDesc[1], &idt1, &idf1, &in1, &ic1, &ih1, &iw1));
    DataType odt;
    if (idt0 == DT_F32) {
        odt = DT_F32;
    } else if (idt0 == DT_F16 || idt0 == DT_I8) {
        odt = DT_F16;
    } else {
        return NOT_SUPPORTED;
    }
    std::vector<F32> minsizes = priorbox_list(p.min_sizes);
    std::vector<F32> maxsizes = priorbox_list(p.max_sizes);
    std::vector<F32> ars = priorbox_list(p.aspect_ratios);
    // Each min size takes the max size of its position.
    if (!maxsizes.empty() && maxsizes.size() != minsizes.size()) {
        UNI_ERROR_LOG("Prior box: %u max sizes for %u min sizes.\n", (U32)maxsizes.size(), (U32)minsizes.size());
    }
    PriorBoxGrid g;
    g.FH = ih0;
    g.FW = iw0;
    I32 imageW = (I32)iw1, imageH = (I32)ih1;
    // The explicit image size replaces that of the second input only when both of its values are
    // set.
    if (p.image_w != 0 && p.image_h != 0) {
        imageW = (I32)p.image_w;
        imageH = (I32)p.image_h;
    }
    U64 priors = (U64)g.FH * g.FW * priorbox_priors_per_cell(p);
    // Each prior takes 8 values, 4 corners and 4 variances: a 38 x 38 grid with 6 priors per cell
    // needs 8 * 8664 = 69312. A larger output is accepted, and the values behind these are left
    // alone.
    if (tensorNumElements64(outputDesc) < 8 * priors || outputDesc.dt != odt) {
        UNI_ERROR_LOG("Prior box: the output %s does not hold the %llu corners and variances of %s.\n",
            tensorDescToString(outputDesc).c_str(), (unsigned long long)(8 * priors), DataTypeName[odt]);
    }
    if (priors != 0 && (imageW <= 0 || imageH <= 0)) {
        // The corners are fractions of the image size.
        UNI_ERROR_LOG("Prior box: an image of %d x %d has no area to place priors in.\n", imageW, imageH);
    }
    g.IW = (F32)imageW;
    g.IH = (F32)imageH;
    // Without two explicit steps the step is the whole-number quotient of image and grid size: 300
    // pixels over 38 cells give 7, not 7.89. An empty grid gets a step of 0 instead of a division
    // by zero.
    if (p.step_w != 0.0f && p.step_h != 0.0f) {
        g.SW = p.step_w;
        g.SH = p.step_h;
    } else {
        g.SW = (F32)(g.FW == 0 ? 0 : (U32)imageW / g.FW);
        g.SH = (F32)(g.FH == 0 ? 0 : (U32)imageH / g.FH);
    }
    if (odt == DT_F32) {
        return priorbox_kernel(static_cast<F32 *>(output), g, minsizes, maxsizes, ars, p, priors, odt, arch);
    }
    return priorbox_kernel(static_cast<F16 *>(output), g, minsizes, maxsizes, ars, p, priors, odt, arch);
}
