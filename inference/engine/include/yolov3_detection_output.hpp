// The YOLOv3 detection output operator: the detection heads (every input) decoded into the table of at most 200
// detections. It has no CPU subclass; the class itself is created.
#ifndef QIV_ENGINE_YOLOV3_DETECTION_OUTPUT_HPP
#define QIV_ENGINE_YOLOV3_DETECTION_OUTPUT_HPP

#include "operator.hpp"
#include "tensor_computing.h"

class Yolov3DetectionOutput : public Operator {
public:
    Yolov3DetectionOutput(DataType dataType, Yolov3DetectionOutputParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override;

    Yolov3DetectionOutput &operator=(const Yolov3DetectionOutput &other);

    OperatorType op_type() override
    {
        return OT_Yolov3DetectionOutput;
    }

    void run() override
    {
        CHECK_STATUS(yolov3detectionoutput(this->inputTensors, this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    Yolov3DetectionOutputParamSpec get_param() const
    {
        return this->p;
    }

protected:
    Yolov3DetectionOutputParamSpec p;
};

#endif
