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

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<Attention> mem = std::shared_ptr<Attention>(new Attention(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    Attention &operator=(const Attention &) = default;

    OperatorType op_type() override
    {
        return OT_Attention;
    }

    // A mask of another type than the layer's (integers, say) is converted by value into the scratch first.
    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        TensorDesc maskDesc = inputTensor.get_desc();
        if (maskDesc.dt != this->dt) {
            maskDesc.dt = this->dt;
            if (this->temp.bytes() < tensorNumBytes(maskDesc)) {
                UNI_ERROR_LOG("Attention %s: the scratch of %u bytes cannot hold the converted mask of %u.\n",
                    this->name.c_str(), this->temp.bytes(), tensorNumBytes(maskDesc));
            }
            Tensor converted = make_scratch_tensor(get_ptr_from_tensor(this->temp, this->archInfo.arch), maskDesc);
            CastParamSpec castParam;
            castParam.target_type = this->dt;
            CHECK_STATUS(cast(inputTensor, converted, castParam, &this->archInfo));
            inputTensor = converted;
        }
        CHECK_STATUS(attention(inputTensor, outputTensor, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || nullptr == inTensors[0] || outTensors.empty() || nullptr == outTensors[0]) {
            CHECK_STATUS(NULL_POINTER);
        }
        // The bias has the layer's type; the mask keeps its own (it is converted when the layer runs).
        TensorDesc maskDesc = inTensors[0]->get_desc();
        maskDesc.dt = this->dt;
        Tensor inTensor(CPUMem);
        inTensor.resize(maskDesc);
        CHECK_STATUS(attention_infer_output_size(&inTensor, this->p, outTensors[0]));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        TensorDesc maskDesc = this->inputTensors[0].get_desc();
        if (maskDesc.dt == this->dt) {
            return 0;
        }
        maskDesc.dt = this->dt;
        return tensorNumBytes(maskDesc);
    }

    AttentionParamSpec get_param() const
    {
        return this->p;
    }

protected:
    AttentionParamSpec p;
};

#endif
