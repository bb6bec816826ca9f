// Recurrent layers: LSTM and GRU cells with an optional output projection, one step (the state is an input) or a
// whole sequence (forward, or in both directions).
#ifndef QIV_ENGINE_RNNCELL_HPP
#define QIV_ENGINE_RNNCELL_HPP

#include "weight_operator.hpp"

class RNNCell : public WeightOperator {
public:
    RNNCell(DataType dataType, RNNParamSpec paramSpec);

    OperatorType op_type() override
    {
        return OT_RNN;
    }

    RNNParamSpec get_param() const
    {
        return this->p;
    }
    U32 get_xdim() const
    {
        return this->xDim;
    }
    ClipParamSpec get_clip_param() const
    {
        return this->clipParam;
    }

protected:
    RNNParamSpec p;
    U32 xDim;                 // the width of one input row
    ClipParamSpec clipParam;  // bounds of the quantised layer's input
};

#endif
