// The activation column of the operator table.
#include "parameter_spec.h"

// Maps operator kinds to activation modes through a switch generated from the operator table, and
// searches that mapping backwards from mode to kind.
ActivationMode operator_activation_mode(OperatorType type)
{
#define QIV_OT_ACTIVATION(kind, value, record, activation)                                                             \
    case OT_##kind: return activation;
    switch (type) {
        QIV_OPERATOR_TABLE(QIV_OT_ACTIVATION)
        default: return AM_None;
    }
#undef QIV_OT_ACTIVATION
}

bool activation_operator_type(ActivationMode mode, OperatorType *type)
{
    if (mode == AM_None) {
        return false;
    }
    // Kinds that share a mode resolve to the lowest value; `*type` is untouched when none matches.
    for (U32 t = 0; t < OT_NUM; t++) {
        if (operator_activation_mode(static_cast<OperatorType>(t)) == mode) {
            *type = static_cast<OperatorType>(t);
            return true;
        }
    }
    return false;
}
