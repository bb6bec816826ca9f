// The portable kernel of the image resize library (the general processor kind).
#ifndef QIV_COMPUTE_IMAGE_CPU_GENERAL_IMAGE_GENERAL_H
#define QIV_COMPUTE_IMAGE_CPU_GENERAL_IMAGE_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Bilinear resize of a 4-D tensor, computed in single precision with each product and sum rounded on its own:
// DT_F32 -> DT_F32, DT_F16 -> DT_F16 (rounded to nearest even), DT_U8 -> DT_F32 or DT_F16; other type pairs
// NOT_SUPPORTED before anything is checked. The output is written in NCHW order, or in DF_NCHWC8 order when its
// layout is DF_NCHWC8. A trans_mode above 3 and shapes resize_kernel_shapes refuses end the process.
Status resize_bilinear_general(
    TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, ResizeParamSpec p);

#endif
