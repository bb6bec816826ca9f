// Attention bias layers: a 2-D sequence mask (1 for a real position, 0 for padding) expanded into the 4-D additive
// bias of the attention scores (batch x heads x query rows x key columns), of the layer's type.
#ifndef QIV_ENGINE_ATTENTION_HPP
#define QIV_ENGINE_ATTENTION_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class Attention : public Operator {
public:
    Attention(DataType dataType, AttentionParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override;

    Attention &operator=(const Attention &) = default;

    OperatorType op_type() override
    {
        return OT_Attention;
    }

    // A mask of another type than the layer's (integers, say) is converted by value into the scratch first.
    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    AttentionParamSpec get_param() const
    {
        return this->p;
    }

protected:
    AttentionParamSpec p;
};

#endif
