// The SSD detection output operator: box locations (input 0), class scores (input 1) and priors (input 2) decoded
// into the table of the best detections. It has no CPU subclass; the class itself is created.
#ifndef QIV_ENGINE_DETECTION_OUTPUT_HPP
#define QIV_ENGINE_DETECTION_OUTPUT_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class DetectionOutput : public Operator {
public:
    DetectionOutput(DataType dataType, DetectionOutputParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override;

    DetectionOutput &operator=(const DetectionOutput &other);

    OperatorType op_type() override
    {
        return OT_DetectionOutput;
    }

    void run() override
    {
        CHECK_STATUS(detectionoutput(this->inputTensors, this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    DetectionOutputParamSpec get_param() const
    {
        return this->p;
    }

protected:
    DetectionOutputParamSpec p;
};

#endif
