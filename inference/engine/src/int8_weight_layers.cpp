// The engine's rule for the layers that keep int8 weights (int8_weight_layers.hpp).
#include "int8_weight_layers.hpp"

bool computes_with_int8_weights(const OperatorSpec &op)
{
    if (op.type != OT_FC && op.type != OT_Tdnn) {
        return false;
    }
    const QuantSpec *lists = op.feature_scales;
    if (op.num_feature_scales == 1 && lists[0].num_scale > 0 && lists[0].scale_values[0] == 0.0f) {
        return false;
    }
    if (op.num_feature_scales >= 2 && lists[0].num_scale > 0 && lists[0].scale_values[lists[0].num_scale - 1] == 0.0f) {
        return false;
    }
    return true;
}
