// The layers of a quantised model that compute with int8 weights, the rule the engine gives the model reader.
#ifndef QIV_ENGINE_INT8_WEIGHT_LAYERS_HPP
#define QIV_ENGINE_INT8_WEIGHT_LAYERS_HPP

#include "model_spec.h"

// Whether a layer of a DT_F32_8Q or DT_F16_8Q model computes with int8 weights: a fully connected or TDNN layer
// not marked to stay float (one feature scale list whose first value is 0 makes the whole layer a float one; with
// two lists or more, a last input scale of 0 keeps its weight float).
bool computes_with_int8_weights(const OperatorSpec &op);

#endif
