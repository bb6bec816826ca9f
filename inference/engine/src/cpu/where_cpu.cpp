// The member functions of WhereCPU declared in where_cpu.hpp.
#include "where_cpu.hpp"

// Clones the CPU where operator and sizes its output. The output shape is worked out from inputs 1
// and 2; input 0 must be present but has no part in the shape.
std::shared_ptr<Operator> WhereCPU::clone()
{
    std::shared_ptr<WhereCPU> mem = std::shared_ptr<WhereCPU>(new WhereCPU(this->dt));
    *mem = *this;
    return mem;
}

Status WhereCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.size() < 3) {
        UNI_ERROR_LOG("Invalid inTensors size in where ops, please use X2zarn(version > 1.3.0p3) reconvert zarn "
                      "model.\n");
    }
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(where_infer_output_size(inTensors[1], inTensors[2], outTensors[0], &this->archInfo));
    return SUCCESS;
}
