// The member functions of Yolov3DetectionOutput declared in yolov3_detection_output.hpp.
#include "yolov3_detection_output.hpp"

// Clones the operator by constructing it from dt and p and then assigning through operator=, and
// sizes outTensors[0] from the inputs and p.
std::shared_ptr<Operator> Yolov3DetectionOutput::clone()
{
    std::shared_ptr<Yolov3DetectionOutput> mem =
        std::shared_ptr<Yolov3DetectionOutput>(new Yolov3DetectionOutput(this->dt, this->p));
    *mem = *this;
    return mem;
}

Yolov3DetectionOutput &Yolov3DetectionOutput::operator=(const Yolov3DetectionOutput &other)
{
    // Copies the base-class part, which the assignment of p alone would leave out of a clone.
    Operator::operator=(other);
    this->p = other.p;
    return *this;
}

Status Yolov3DetectionOutput::infer_output_tensors_size(
    std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    // Must come first, since outTensors[0] is read next.
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(yolov3detectionoutput_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
