// The descriptor reading and shape checks the ARM convolution and deconvolution units of every element type share
// (single, half precision and int8): defined out of line in one baseline unit, so that no copy built for a later
// instruction-set level stands in for them. Every failed check that ends the process goes through the fatal check.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_SHAPES_ARM_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_SHAPES_ARM_H

#include <cstddef>

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// A 4-D filter's element type and extents: fn filters of fc channels and fh x fw taps.
struct ArmFilterExtents {
    DataType dt;
    U32 fn, fc, fh, fw;
};

// The extents of a 4-D filter descriptor (any other ends the process).
ArmFilterExtents arm_filter_extents(TensorDesc filterDesc);

// A convolution filter's taps K (the product of every dimension inside fc), channels fc and filters fn, of a 4-D or
// 5-D descriptor; false for another rank.
bool conv_filter_extents(TensorDesc filterDesc, U32 *K, U32 *fc, U32 *fn);

// The filter descriptor in the re-laid format `df`, its extents as they stand (the unused dimensions zero).
TensorDesc relaid_filter_desc(TensorDesc filterDesc, DataFormat df);

// The extents of a convolution kernel's operands, 4-D ones as 5-D with one plane, and its record with the depth
// fields of a 4-D input made neutral (stride and dilation 1, no padding); the padded input extents, the taps
// ft x fh x fw and the output pixels ot x oh x ow.
struct ArmConvVolume {
    U32 in, ic, it, ih, iw, fn, fc, ft, fh, fw, on, oc, ot, oh, ow;
    ConvolutionParamSpec p;
    U32 it_p, ih_p, iw_p, taps, count;
};

// The volume, or NOT_SUPPORTED for an input neither 4-D nor 5-D; a filter or output of another rank than the input
// or a filter not in `filterFormat` ends the process.
Status read_conv_volume(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec p,
    DataFormat filterFormat, ArmConvVolume *v);

// The checks and the identity case every filter re-layout begins with: null `filter`, `ftmDesc` or `ftm` ends the
// process; a filter already in `ftmDataFormat` is copied as it stands (SUCCESS); a filter in another format than
// DF_NCHW is refused (NOT_SUPPORTED). Returns true with `*status` set in those two cases, false when the caller's
// re-layout from DF_NCHW is to run.
bool filter_relayout_settled(TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm,
    DataFormat ftmDataFormat, Status *status);

// Image n of `planes` planes of `it` x `ih` x `iw` pixels of `pixelBytes` bytes each (8 values for blocked data, 1 for
// plain), zero-padded plane by plane as `p` says into `dst`, every byte of the padded planes written; the image
// itself where `p` pads nothing.
const void *pad_image_planes(U32 n, U32 planes, size_t pixelBytes, U32 it, U32 ih, U32 iw,
    const ConvolutionParamSpec &p, const void *input, void *dst);

// The offset in a DF_NCHW deconvolution filter of filter n, channel c, tap s of the kernel rotated by 180 degrees.
size_t deconv_rotated_offset(const ArmFilterExtents &f, U32 n, U32 c, U32 s);

// The channel-wise deconvolution filter (fn 1) in DF_NCHWC8 with every kernel rotated by 180 degrees: for each block
// of 8 channels, each tap, the block's 8 values. The element bits are copied as they stand.
void deconv_relayout_nchwc8(const ArmFilterExtents &f, const F32 *filter, F32 *ftm);
void deconv_relayout_nchwc8(const ArmFilterExtents &f, const U16 *filter, U16 *ftm);

// The extents of a 4-D convolution's input, filter and output descriptors.
struct ArmConvShape {
    U32 in, ic, ih, iw;
    U32 fn, fc, fh, fw;
    U32 on, oc, oh, ow;
};

// The extents of 4-D input, filter and output descriptors; another rank or a filter not in `filterFormat` ends the
// process.
ArmConvShape read_conv4d_shape(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, DataFormat filterFormat);

// The depthwise(-pointwise) convolution operands the dispatchers of every element type check alike, with the
// depthwise filter as the filter. Ends the process on a null tmp, dwBias, input, dwFilter or output (NULL_POINTER),
// on an input or depthwise filter of another type than `inputDt`, an output of another type than `outputDt`, an
// input or output not in DF_NCHWC8, or input channels other than the depthwise filter's (NOT_MATCH); returns the
// extents.
ArmConvShape dwpw_checked_shape(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc, const void *dwFilter,
    const void *dwBias, const void *tmp, TensorDesc outputDesc, const void *output, DataType inputDt,
    DataType outputDt);

#endif
