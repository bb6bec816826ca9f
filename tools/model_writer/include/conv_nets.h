// The small convolutional networks of conv_nets.cpp, by weight form (DT_F32, DT_F16 or DT_F32_8Q): see there for
// their layers. Registered as "conv-small", "dwpw-small", "deconv-small", "conv-blocked", "conv-blocked-batch2",
// "deconv-gemm-small", "dwpw-wide", "concat-small" and "dwpw-twelve" with "-f16" and "-int8" variants; "conv-small",
// "dwpw-small", "conv-blocked" and "concat-small" also with "-int8-f16" (every convolution with an fp16 output),
// "concat-small" and "conv-blocked" with "-int8-chain" (int8 values from layer to layer, an fp16 last layer).
// "bnn-small" is an fp16 model with an XNOR and a DoReFa binary convolution.
#ifndef QIV_TOOLS_MODEL_WRITER_CONV_NETS_H
#define QIV_TOOLS_MODEL_WRITER_CONV_NETS_H

#include "model_writer.h"

namespace qiv_model_writer {

ModelDescription conv_small_model(uint32_t seed, DataType modelDt);
ModelDescription dwpw_small_model(uint32_t seed, DataType modelDt);
ModelDescription deconv_small_model(uint32_t seed, DataType modelDt);
ModelDescription conv_blocked_model(uint32_t seed, DataType modelDt);
ModelDescription conv_blocked_batch2_model(uint32_t seed, DataType modelDt);
ModelDescription dwpw_wide_model(uint32_t seed, DataType modelDt);
ModelDescription dwpw_twelve_model(uint32_t seed, DataType modelDt);
ModelDescription bnn_small_model(uint32_t seed);

}  // namespace qiv_model_writer

#endif
