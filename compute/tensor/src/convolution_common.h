// Pieces shared by the front-ends of the convolution family (convolution, depthwise, depthwise-pointwise,
// deconvolution) and pooling: the checked output extent of one axis, the portable schedule's filter copy and the
// residual sum after a convolution. What the CPU layer uses as well is in cpu/convolution_shapes.h.
#ifndef QIV_COMPUTE_TENSOR_CONVOLUTION_COMMON_H
#define QIV_COMPUTE_TENSOR_CONVOLUTION_COMMON_H

#include "convolution_shapes.h"
#include "tensor_computing.h"

// The geometry of one axis of a sliding window, as a layer record gives it.
struct WindowAxis {
    const char *axis;  // "height", "width", "depth": for messages
    U32 input;
    U32 padBefore;
    U32 padAfter;
    U32 kernel;
    U32 stride;
    U32 dilation;
};

// floor((input + pads - dilation x (kernel - 1) - 1) / stride) + 1 for a kernel of at least 1. A layer whose
// record cannot give a meaningful extent ends the process with a message naming `layer` and the axis: a stride of
// 0, a dilation of 0, a dilated kernel larger than the padded input, a padding larger than the dilated kernel,
// or an extent beyond 2^31 - 1.
U32 convolution_checked_extent(const char *layer, const WindowAxis &a);

// The height and width extents of a 2-D window under the record's strides, paddings and dilations.
void convolution_spatial_extents(
    const char *layer, U32 ih, U32 iw, U32 fh, U32 fw, const ConvolutionParamSpec &p, U32 *oh, U32 *ow);

// The portable schedule's filter transform: the filter's bytes into the target's buffer (nothing is copied when
// either pointer is null, when they are the same buffer or when there are no bytes); *ftmDesc = the filter's
// descriptor.
void convolution_copy_filter(Tensor filterTensor, Tensor ftmTensor, TensorDesc *ftmDesc, Arch arch);

// The filter transform of a front-end whose ARM kernel is `armKernel`: the copy above on the portable schedule (the
// target then takes the filter's descriptor), the ARM kernel on the ARM kinds, NOT_SUPPORTED on any other.
Status convolution_transform_filter_by_arch(Tensor filterTensor, Tensor *ftmTensor, Arch arch, const char *armKernel);

// output = activation(output + residual) through the element-wise sum, with the record's bytes 84 to 91 carried
// into the element-wise record.
Status convolution_residual_sum(Tensor outputTensor, Tensor residualTensor, ActivationMode mode,
    const ConvolutionParamSpec &convParamSpec, Tensor tmpTensor, ArchInfo_t archInfo);

// Whether the portable kernel adds the residual itself: on the portable schedule, for a residual of the output's
// element count and layout, and only without an activation, so that every schedule gives
// activation(convolution + bias + residual) (the kernel would add the residual after the activation).
bool convolution_fuses_residual(Arch arch, TensorDesc residualDesc, TensorDesc outputDesc, ActivationMode mode);

// An int8 model's depthwise and depthwise-pointwise layers compute in its floating-point type (their filters are
// read as such): an int8 input (an int8 layer's output) is dequantised with its tensor's scale into the start of the
// scratch first. convolution_float_input_desc gives the descriptor the kernels compute on and the bytes of that
// copy (0 when the input is used as it is).
TensorDesc convolution_float_input_desc(TensorDesc inputDesc, TensorDesc filterDesc, U32 *copyBytes);

// *bytes (a scratch size) plus copyBytes; a sum beyond 32 bits ends the process naming `what`.
void convolution_add_scratch_bytes(U32 *bytes, U32 copyBytes, const char *what);

// The copy itself: *inputDesc and *input become the dequantised input's, and the scratch is what follows the copy.
Status convolution_dequantise_input(Tensor inputTensor, TensorDesc filterDesc, TensorDesc *inputDesc, void **input,
    U32 *tmpBytes, void **tmp, Arch arch);

// The answer of a front-end of the family on a processor kind other than the portable one while its ARM kernel
// `armKernel` is not built: on aarch64 builds the ARM kinds end the process naming the kernel; any other kind is
// NOT_SUPPORTED.
Status convolution_unbuilt_arm(Arch arch, const char *armKernel);

#endif
