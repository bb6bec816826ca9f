// The member functions of PriorBox declared in prior_box.hpp.
#include "prior_box.hpp"

// Clones the prior box operator and infers the size of output 0 from the whole input list and the
// parameters p.
std::shared_ptr<Operator> PriorBox::clone()
{
    std::shared_ptr<PriorBox> mem = std::shared_ptr<PriorBox>(new PriorBox(this->dt, this->p));
    *mem = *this;
    return mem;
}

PriorBox &PriorBox::operator=(const PriorBox &other)
{
    Operator::operator=(other);
    // Operator's assignment does not know p; without this line an assigned object would keep its
    // old parameters.
    this->p = other.p;
    return *this;
}

Status PriorBox::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(priorbox_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
