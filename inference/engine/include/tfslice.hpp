// Strided slice layers: one window with a step per axis; starts and ends may come from extra inputs at run time.
#ifndef QIV_ENGINE_TFSLICE_HPP
#define QIV_ENGINE_TFSLICE_HPP

#include "operator.hpp"

class TfSlice : public Operator {
public:
    TfSlice(DataType dataType, TfSliceParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_TfSlice;
    }

    TfSliceParamSpec get_param() const
    {
        return this->p;
    }

protected:
    TfSliceParamSpec p;
};

#endif
