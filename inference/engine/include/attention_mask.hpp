// Attention mask layers: every query x key matrix of the attention scores masked by a causal or windowed pattern
// (hidden scores become -mask).
#ifndef QIV_ENGINE_ATTENTION_MASK_HPP
#define QIV_ENGINE_ATTENTION_MASK_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class AttentionMask : public Operator {
public:
    AttentionMask(DataType dataType, AttentionMaskParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override;

    AttentionMask &operator=(const AttentionMask &) = default;

    OperatorType op_type() override
    {
        return OT_AttentionMask;
    }

    void run() override;

    // An input of fewer than 2 dimensions returns NOT_MATCH to the graph.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    AttentionMaskParamSpec get_param() const
    {
        return this->p;
    }

protected:
    AttentionMaskParamSpec p;
};

#endif
