// Marker values of quantisation scales. A layer's feature-scale lists in a model file and the scale cells the
// kernels read and write hold a positive scale, or one of these markers.
#ifndef QIV_COMMON_UNI_QUANT_SCALE_H
#define QIV_COMMON_UNI_QUANT_SCALE_H

#include "data_type.h"

// The scale is not given: the call measures it from its data (an input's from the input, an int8 output's from the
// results) and writes it back. Any value that is not positive reads the same way; this is the one written.
constexpr F32 QUANT_SCALE_MEASURED = -1.0f;

// First value of a quantised layer's last feature-scale list: the output keeps the layer's float type (DT_F16 for a
// DT_F16_8Q layer, DT_F32 for a DT_F32_8Q one) instead of int8 codes.
constexpr F32 QUANT_SCALE_FLOAT_OUTPUT = -2.0f;

#endif
