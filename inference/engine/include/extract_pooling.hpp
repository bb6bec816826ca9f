// Statistics pooling layers: per frame window the log frame count, the mean and optionally the standard deviation.
#ifndef QIV_ENGINE_EXTRACT_POOLING_HPP
#define QIV_ENGINE_EXTRACT_POOLING_HPP

#include "operator.hpp"

class ExtractPooling : public Operator {
public:
    ExtractPooling(DataType dataType, ExtractPoolingParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_ExtractPooling;
    }

    ExtractPoolingParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ExtractPoolingParamSpec p;
};

#endif
