// The element-wise operator: sum, maximum, minimum, product, difference, quotient and the logical forms of its
// inputs, with broadcasting and an optional fused activation.
#ifndef QIV_ENGINE_ELTWISE_HPP
#define QIV_ENGINE_ELTWISE_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class Eltwise : public Operator {
public:
    Eltwise(DataType dataType, EltwiseParamSpec eltwiseParam)
    {
        this->dt = dataType;
        this->eltwiseDesc = eltwiseParam;
    }

    OperatorType op_type() override
    {
        return OT_Eltwise;
    }

    U32 infer_tmp_bytes() override;

    EltwiseParamSpec get_param() const
    {
        return this->eltwiseDesc;
    }

protected:
    EltwiseParamSpec eltwiseDesc;
};

#endif
