// RoIAlign of the CPU operator layer: every region's bins averaged from bilinear samples of its image.
#include <cmath>
#include <vector>

#include "cpu_functions.h"
#include "tensor_transpose.h"

namespace {

// The largest adaptive sampling grid along one axis of a bin (ceil of the bin's extent); the grid as a whole is
// bounded by kRoIAlignMaxSamplesPerBin.
const F32 kMaxAdaptiveSamples = 65536.0f;

// The bilinear value of the plane (ih x iw, at least one row and column) at (y, x); 0 more than one pixel outside
// (and at a coordinate that is not a number).
template <typename T>
F32 sample(const T *plane, U32 ih, U32 iw, F32 y, F32 x)
{
    // Written as a negated "inside" test so that a NaN, which fails every comparison, leaves here
    // and never reaches the conversion to U32 below.
    if (!(y >= -1.0f && y <= (F32)ih && x >= -1.0f && x <= (F32)iw)) {
        return 0.0f;
    }
    // A coordinate in [-1, 0) takes the border's value: y = -0.4 becomes 0 and reads row 0 alone.
    // The floor below is therefore never negative when it is converted to U32.
    y = (y < 0.0f) ? 0.0f : y;
    x = (x < 0.0f) ? 0.0f : x;
    U32 y_low = (U32)std::floor(y), x_low = (U32)std::floor(x);
    // y may equal ih, whose floor is one row past the end: with ih = 4, y = 4.0 is brought back to
    // row 3.
    y_low = (y_low > ih - 1) ? ih - 1 : y_low;
    x_low = (x_low > iw - 1) ? iw - 1 : x_low;
    F32 ly = y - (F32)y_low, lx = x - (F32)x_low;
    U32 y_high = y_low + 1, x_high = x_low + 1;
    // The last row has no neighbour below, so its weight becomes 1: with ih = 4, y = 3.6 gives ly
    // = 0.6, reset to 0, and row 3 is read alone. Columns follow the same rule.
    if (y_low + 1 >= ih) {
        y_high = ih - 1;
        ly = 0.0f;
    }
    if (x_low + 1 >= iw) {
        x_high = iw - 1;
        lx = 0.0f;
    }
    F32 hy = 1.0f - ly, hx = 1.0f - lx;
    auto f = [&](U32 yy, U32 xx) { return (F32)(plane[(U64)yy * iw + xx]); };
    // The four weights sum to 1. At y = 1.25, x = 2.5 the two pixels of row 1 weigh 0.375 each and
    // those of row 2 weigh 0.125 each.
    return hy * (hx * f(y_low, x_low) + lx * f(y_low, x_high)) + ly * (hx * f(y_high, x_low) + lx * f(y_high, x_high));
}

// The batch index of region r from a list of the given type; it must name an image of the feature map.
U32 region_batch(DataType dt, const void *indices, U32 r, U32 images)
{
    // F64 holds every 32-bit integer and every F16 or F32 value exactly, so one range test serves
    // all four types.
    F64 v;
    switch (dt) {
        case DT_I32: v = static_cast<const I32 *>(indices)[r]; break;
        case DT_U32: v = static_cast<const U32 *>(indices)[r]; break;
        case DT_F32: v = static_cast<const F32 *>(indices)[r]; break;
        // roialign_cpu admits only four index types, so F16 is what remains here.
        default: v = (F32) static_cast<const F16 *>(indices)[r]; break;
    }
    // The negated range also catches NaN, and the floor test catches fractions: with 2 images, 0
    // and 1 pass while 1.5 does not.
    if (!(v >= 0.0 && v < (F64)images) || v != std::floor(v)) {
        UNI_ERROR_LOG("RoIAlign: region %u names image %g of a feature map of %u.\n", r, v, images);
    }
    return (U32)v;
}

// Expects feature_map in plain NCHW order with at least one row and column, and output extents
// above zero, since the bin sizes divide by them. A null `batches` places every region on image 0.
// The output is ordered region, channel, bin row, bin column.
template <typename T>
void roialign_kernel(const T *feature_map, U32 ic, U32 ih, U32 iw, const T *regions, U32 R, DataType batchDt,
    const void *batches, U32 images, RoIAlignParamSpec p, T *output)
{
    U32 oh = p.output_h, ow = p.output_w;
    for (U32 r = 0; r < R; r++) {
        U32 image = (nullptr == batches) ? 0 : region_batch(batchDt, batches, r, images);
        F32 x1 = (F32)regions[4 * r] * p.spatial_scale;
        F32 y1 = (F32)regions[4 * r + 1] * p.spatial_scale;
        F32 x2 = (F32)regions[4 * r + 2] * p.spatial_scale;
        F32 y2 = (F32)regions[4 * r + 3] * p.spatial_scale;
        // The extent is at least 1, also for reversed corners or a NaN difference. Bins are thus
        // positive, their ceil is at least 1, and the adaptive sample count cannot be 0.
        F32 roi_w = (x2 - x1 > 1.0f) ? x2 - x1 : 1.0f;
        F32 roi_h = (y2 - y1 > 1.0f) ? y2 - y1 : 1.0f;
        F32 bin_w = roi_w / (F32)ow, bin_h = roi_h / (F32)oh;
        U32 gw = p.sampling_ratio, gh = p.sampling_ratio;
        if (p.sampling_ratio == 0) {
            // A region 20 wide over 7 bins has bins of about 2.86 and takes 3 samples across each.
            // The per-axis bound is tested before the product, so only finite, small values are
            // converted to U64.
            F32 cw = std::ceil(bin_w), ch = std::ceil(bin_h);
            // A grid of ceil(bin) samples needs bins of a finite, bounded extent.
            if (!(cw <= kMaxAdaptiveSamples && ch <= kMaxAdaptiveSamples &&
                    (U64)cw * (U64)ch <= kRoIAlignMaxSamplesPerBin)) {
                UNI_ERROR_LOG("RoIAlign: region %u asks for %g x %g samples a bin.\n", r, ch, cw);
            }
            gw = (U32)cw;
            gh = (U32)ch;
        }
        // This bounds a fixed ratio too. The product is taken in 64 bits because 65536 x 65536
        // would wrap to 0 in 32.
        if ((U64)gh * gw > kRoIAlignMaxSamplesPerBin) {
            UNI_ERROR_LOG("RoIAlign: a sampling ratio of %u gives %llu samples a bin, more than %llu.\n", gw,
                (unsigned long long)gh * gw, (unsigned long long)kRoIAlignMaxSamplesPerBin);
        }
        F32 count = (F32)((U64)gh * gw);
        for (U32 c = 0; c < ic; c++) {
            const T *plane = feature_map + ((U64)image * ic + c) * ih * iw;
            for (U32 ph = 0; ph < oh; ph++) {
                for (U32 pw = 0; pw < ow; pw++) {
                    F32 sum = 0.0f;
                    for (U32 iy = 0; iy < gh; iy++) {
                        // Samples sit at the centres of equal cells: with y1 = 10, bin_h = 3 and
                        // gh = 3, bin 0 is sampled at 10.5, 11.5 and 12.5.
                        F32 y = y1 + (F32)ph * bin_h + ((F32)iy + 0.5f) * bin_h / (F32)gh;
                        for (U32 ix = 0; ix < gw; ix++) {
                            F32 x = x1 + (F32)pw * bin_w + ((F32)ix + 0.5f) * bin_w / (F32)gw;
                            sum += sample(plane, ih, iw, y, x);
                        }
                    }
                    // Samples outside the image add 0 but still count in the divisor, so they pull
                    // the bin's mean towards 0.
                    output[(((U64)r * ic + c) * oh + ph) * ow + pw] = T(sum / count);
                }
            }
        }
    }
}

}  // namespace

// Checks types, shapes and pointers first, because the kernel tests no pointer or buffer size
// itself, then gives it the feature map in NCHW order. The optional third input assigns each
// region to an image.
Status roialign_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, RoIAlignParamSpec p,
    TensorDesc outputDesc, void *output)
{
    // An output without elements (no regions, or bins of no extent) has no buffer: nothing to write.
    if (nullptr == output && tensorNumElements64(outputDesc) != 0) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_REQUIREMENT(inputDesc.size() >= 2 && input.size() == inputDesc.size());
    if (inputDesc[0].dt != DT_F32 && inputDesc[0].dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    DataType idt0, idt1;
    DataFormat idf0, idf1;
    U32 in0, ic0, ih0, iw0, ih1, iw1;
    CHECK_STATUS(tensor4dGet(inputDesc[0], &idt0, &idf0, &in0, &ic0, &ih0, &iw0));
    CHECK_STATUS(tensor2dGet(inputDesc[1], &idt1, &idf1, &ih1, &iw1));
    CHECK_REQUIREMENT(idf0 == DF_NCHWC8 || idf0 == DF_NCHW);
    // Four corners a region, in the feature map's type.
    if (iw1 != 4 || idt1 != idt0) {
        UNI_ERROR_LOG("RoIAlign: regions %s are not rows of 4 %s corners.\n", tensorDescToString(inputDesc[1]).c_str(),
            DataTypeName[idt0]);
    }
    U32 R = ih1;
    DataType batchDt = DT_I32;
    const void *batches = nullptr;
    if (inputDesc.size() >= 3) {
        DataType idt2;
        DataFormat idf2;
        U32 ilens2;
        CHECK_STATUS(tensor1dGet(inputDesc[2], &idt2, &idf2, &ilens2));
        if (ilens2 != R || (idt2 != DT_I32 && idt2 != DT_U32 && idt2 != DT_F32 && idt2 != DT_F16)) {
            UNI_ERROR_LOG("RoIAlign: the batch indices %s are not one number a region for %u regions.\n",
                tensorDescToString(inputDesc[2]).c_str(), R);
        }
        batchDt = idt2;
        batches = input[2];
        // The kernel takes a null list to mean image 0 for all regions, so a list that was given
        // without data must be stopped here.
        if (R != 0 && nullptr == batches) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    // The leading cast keeps the whole product in 64 bits. The output may hold more than these
    // values; the excess is left unwritten.
    U64 values = (U64)R * ic0 * p.output_h * p.output_w;
    if (outputDesc.dt != idt0 || tensorNumElements64(outputDesc) < values) {
        UNI_ERROR_LOG("RoIAlign: the output %s does not hold %llu values of %s.\n",
            tensorDescToString(outputDesc).c_str(), (unsigned long long)values, DataTypeName[idt0]);
    }
    // Placed before the pixel and input pointer checks, so an empty region list may come with null
    // inputs; it also keeps zero output extents from the kernel's divisions.
    if (values == 0) {
        return SUCCESS;
    }
    // sample() computes ih - 1 and iw - 1 unsigned, which would wrap for an empty plane.
    if (ih0 == 0 || iw0 == 0 || in0 == 0) {
        UNI_ERROR_LOG(
            "RoIAlign: the feature map %s has no pixels to sample.\n", tensorDescToString(inputDesc[0]).c_str());
    }
    if (nullptr == input[0] || nullptr == input[1]) {
        CHECK_STATUS(NULL_POINTER);
    }
    void *feature_map = input[0];
    // Owns the reordered copy; it must outlive the kernel call, which reads through feature_map.
    std::vector<U8> nchw;
    if (idf0 == DF_NCHWC8) {
        nchw.resize(tensorNumBytes(inputDesc[0]));
        void *tmp = input[0];
        feature_map = nchw.data();
        CHECK_STATUS(transformToNCHW(inputDesc[0], tmp, inputDesc[0], feature_map));
    }
    // The regions were checked to share the feature map's type, so one branch casts both inputs
    // and the output.
    if (idt0 == DT_F32) {
        roialign_kernel(static_cast<const F32 *>(feature_map), ic0, ih0, iw0, static_cast<const F32 *>(input[1]), R,
            batchDt, batches, in0, p, static_cast<F32 *>(output));
    } else {
        roialign_kernel(static_cast<const F16 *>(feature_map), ic0, ih0, iw0, static_cast<const F16 *>(input[1]), R,
            batchDt, batches, in0, p, static_cast<F16 *>(output));
    }
    return SUCCESS;
}
