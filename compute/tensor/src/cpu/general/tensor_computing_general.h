// Every portable kernel of the general CPU schedule.
#ifndef QIV_TENSOR_COMPUTING_GENERAL_H
#define QIV_TENSOR_COMPUTING_GENERAL_H

#include "activation_template.h"
#include "attention_general.h"
#include "clip_general.h"
#include "convolution_general.h"
#include "cumsum_general.h"
#include "deconvolution_general.h"
#include "depthwise_pointwise_convolution_general.h"
#include "dequantize_general.h"
#include "eltwise_general.h"
#include "extract_pooling_general.h"
#include "normalization_general.h"
#include "pooling_general.h"
#include "prelu_general.h"
#include "rnn_general.h"
#include "scale_general.h"
#include "softmax_general.h"
#include "transpose_general.h"

// ---- element-wise logical modes ----
#include "eltwise_logical_general.h"

#endif
