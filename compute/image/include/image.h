// Image resize library: resizes 3-D {h, c, n} and 4-D {w, h, c, n} tensors (dims innermost first) bilinearly or by
// nearest neighbour, for the resize operator. The front-end answers the output shape and the scratch size and runs
// the resize; it dispatches by processor kind itself (portable kernels for CPU_GENERAL, the NEON bilinear kernel for
// the ARM kinds) and does not go through the CPU operator layer. The kernels know the layout DF_NCHWC8 and read and
// write every other layout in NCHW order.
#ifndef QIV_COMPUTE_IMAGE_IMAGE_H
#define QIV_COMPUTE_IMAGE_IMAGE_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor.hpp"
#include "tensor_desc.h"

// ResizeParamSpec::mode.
typedef enum ResizeMode : U32 {
    RESIZE_BILINEAR = 0,
    RESIZE_NEAREST = 1,
} ResizeMode;

// ResizeParamSpec::trans_mode: how an output coordinate maps to a source coordinate.
typedef enum CoordinateTransMode : U32 {
    COORD_ALIGN_CORNERS = 0,
    COORD_HALF_PIXEL = 1,
    COORD_HALF_PIXEL_LEN1_ZERO = 2,
    COORD_ASYMMETRIC = 3,
} CoordinateTransMode;

// ResizeParamSpec::round_mode (nearest neighbour only); 2 and 3 have no rule.
typedef enum RoundMode : U32 {
    ROUND_CEIL = 0,
    ROUND_FLOOR = 1,
    ROUND_HALF_DOWN = 4,
    ROUND_HALF_AWAY = 5,
} RoundMode;

// Output height `sizes`[0] and width `sizes`[1] (1 when num_sizes is 1), or, with num_sizes 0, the input's height
// and width times scales[2] and scales[3] truncated (width 1 unless num_scales is 4 or more); a product that is not
// a finite size ends the process. Layout DF_NCHWC16 for a DF_NCHWC16 input, else DF_NCHWC8 when the channel count is
// a multiple of 8, else the input's. A rank other than 3 or 4 ends the process.
Status resize_infer_output_size_cpu(TensorDesc inputDesc, ResizeParamSpec p, TensorDesc *outputDesc);

Status resize_infer_output_size(Tensor *inputTensor, ResizeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// The scratch of the layout conversions around the NEON bilinear kernel (ARM and x86 kinds, input not DF_NCHWC8):
// the input and the output with their channels padded to a multiple of 8; 0 otherwise.
Status resize_infer_forward_tmp_bytes(
    Tensor inputTensor, ResizeParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

// Equal height and width on a CPU kind: the data copied (re-laid when the output's layout is blocked and the
// input's is not, or the other way round). Otherwise mode 0 bilinear, mode 1 nearest (general and ARM kinds),
// other modes NOT_SUPPORTED.
Status resize(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ResizeParamSpec p, ArchInfo_t archInfo);

// The bilinear entry: the portable kernel for CPU_GENERAL, the NEON kernel (with the conversions to and from
// DF_NCHWC8 in tmp) for the ARM kinds; any failure ends the process.
Status resize_bilinear_cpu(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, void *tmp,
    ResizeParamSpec p, ArchInfo_t archInfo);

// The nearest-neighbour entry: resize_nearest_cpu for CPU_GENERAL and the ARM kinds, NOT_SUPPORTED otherwise.
Status resize_nearest_by_arch(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, void *tmp,
    ResizeParamSpec p, ArchInfo_t archInfo);

#endif
