// The prior box operator: the default boxes of an SSD head for one feature map (input 0) and the image (input 1).
// It has no CPU subclass; the class itself is created.
#ifndef QIV_ENGINE_PRIOR_BOX_HPP
#define QIV_ENGINE_PRIOR_BOX_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class PriorBox : public Operator {
public:
    PriorBox(DataType dataType, PriorBoxParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<PriorBox> mem = std::shared_ptr<PriorBox>(new PriorBox(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    PriorBox &operator=(const PriorBox &other)
    {
        Operator::operator=(other);
        this->p = other.p;
        return *this;
    }

    OperatorType op_type() override
    {
        return OT_PriorBox;
    }

    void run() override
    {
        CHECK_STATUS(priorbox(this->inputTensors, this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!outTensors.empty());
        CHECK_STATUS(priorbox_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    PriorBoxParamSpec get_param() const
    {
        return this->p;
    }

protected:
    PriorBoxParamSpec p;
};

#endif
