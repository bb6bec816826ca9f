// The member functions of CheckCPU declared in check_cpu.hpp.
#include "check_cpu.hpp"

// Compares two tensors, the second being either a stored weight or the second input. Shape
// inference decides this by the weight record's byte count, build_weight_descs wraps the record's
// values in a tensor, and run looks at whether that tensor exists.
std::shared_ptr<Operator> CheckCPU::clone()
{
    std::shared_ptr<CheckCPU> mem = std::shared_ptr<CheckCPU>(new CheckCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void CheckCPU::run()
{
    Tensor inputATensor = this->inputTensors[0];
    Tensor inputBTensor = this->weightTensors.empty() ? this->inputTensors[1] : this->weightTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(check(inputATensor, inputBTensor, this->p, outputTensor, &this->archInfo));
}

Status CheckCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    bool weightB = this->weightSpec.weight_bytes != 0;
    if (inTensors.empty() || outTensors.empty() || (!weightB && inTensors.size() < 2)) {
        UNI_ERROR_LOG("Check %s compares two tensors, but has %zu inputs and %s weight.\n", this->name.c_str(),
            inTensors.size(), weightB ? "a" : "no");
    }
    return check_infer_output_size(inTensors, outTensors[0], &this->archInfo);
}

// Must come before run for a layer with a weight; otherwise weightTensors is empty and run reads
// inputTensors[1].
Status CheckCPU::build_weight_descs()
{
    WeightSpec spec = this->get_weight_spec();
    if (spec.weight_bytes != 0) {
        this->weightTensors = std::vector<Tensor>{weight_values_tensor(spec)};
    }
    return SUCCESS;
}
