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

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<AttentionMask> mem = std::shared_ptr<AttentionMask>(new AttentionMask(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    AttentionMask &operator=(const AttentionMask &) = default;

    OperatorType op_type() override
    {
        return OT_AttentionMask;
    }

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(attention_mask(inputTensor, this->p, outputTensor, &this->archInfo));
    }

    // An input of fewer than 2 dimensions returns NOT_MATCH to the graph.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || outTensors.empty()) {
            CHECK_STATUS(NULL_POINTER);
        }
        return attention_mask_infer_output_size(inTensors[0], outTensors[0]);
    }

    AttentionMaskParamSpec get_param() const
    {
        return this->p;
    }

protected:
    AttentionMaskParamSpec p;
};

#endif
