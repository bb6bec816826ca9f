// The copy operator: runs of elements from input 0 copied into input 1, batch by batch.
#ifndef QIV_ENGINE_COPY_HPP
#define QIV_ENGINE_COPY_HPP

#include "operator.hpp"

class Copy : public Operator {
public:
    Copy(DataType dataType, CopyParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Copy;
    }

    CopyParamSpec get_param() const
    {
        return this->p;
    }

protected:
    CopyParamSpec p;
};

#endif
