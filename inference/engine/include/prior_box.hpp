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

    std::shared_ptr<Operator> clone() override;

    PriorBox &operator=(const PriorBox &other);

    OperatorType op_type() override
    {
        return OT_PriorBox;
    }

    void run() override
    {
        CHECK_STATUS(priorbox(this->inputTensors, this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    PriorBoxParamSpec get_param() const
    {
        return this->p;
    }

protected:
    PriorBoxParamSpec p;
};

#endif
