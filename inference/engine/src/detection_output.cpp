// The member functions of DetectionOutput declared in detection_output.hpp.
#include "detection_output.hpp"

// Clones the detection output operator and infers the size of output 0 from the whole input list
// and the parameters p.
std::shared_ptr<Operator> DetectionOutput::clone()
{
    std::shared_ptr<DetectionOutput> mem = std::shared_ptr<DetectionOutput>(new DetectionOutput(this->dt, this->p));
    *mem = *this;
    return mem;
}

DetectionOutput &DetectionOutput::operator=(const DetectionOutput &other)
{
    Operator::operator=(other);
    // The base assignment covers the Operator part alone, so p is copied here, and clone relies on
    // that.
    this->p = other.p;
    return *this;
}

Status DetectionOutput::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(detectionoutput_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
