// The member functions of PReLUCPU declared in prelu_cpu.hpp.
#include "prelu_cpu.hpp"

// Prepares a PReLU layer, whose negative slopes are either one shared value or one per channel.
// Shape inference compares the stored slopes with the input, and build_weight_descs() sizes the
// weight tensor and records which of the two cases applies.
std::shared_ptr<Operator> PReLUCPU::clone()
{
    std::shared_ptr<PReLUCPU> mem = std::shared_ptr<PReLUCPU>(new PReLUCPU(this->dt));
    *mem = *this;
    return mem;
}

Status PReLUCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    TensorDesc inputDesc = inTensors[0]->get_desc();
    U32 count = this->slope_count();
    // A single slope fits an input with any number of channels, so only longer lists are compared.
    if (count != 1 && this->weightSpec.weight != nullptr) {
        // Dims are stored innermost first, so the channels sit next to the last entry: dims[2] for
        // a 4-dim input. A rank out of range gives 0 channels.
        U32 channels = (inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN) ? inputDesc.dims[inputDesc.nDims - 2] : 0;
        if (count != channels) {
            UNI_ERROR_LOG("PReLU %s: %u slopes for the %u channels of %s.\n", this->name.c_str(), count, channels,
                tensorDescToString(inputDesc).c_str());
        }
    }
    // Only the element sizes have to agree here, not the type codes.
    if (this->weightSpec.weight != nullptr && bytesOf(this->weightSpec.mdt) != bytesOf(inputDesc.dt)) {
        UNI_ERROR_LOG("PReLU %s: slopes of type %s for an input of type %s.\n", this->name.c_str(),
            DataTypeName[this->weightSpec.mdt], DataTypeName[inputDesc.dt]);
    }
    CHECK_STATUS(prelu_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    return SUCCESS;
}

Status PReLUCPU::build_weight_descs()
{
    WeightSpec spec = this->get_weight_spec();
    if (nullptr == spec.weight) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    U32 count = this->slope_count();
    if (count == 0) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    // 64 slopes give 0 here and a weight tensor of 64 values; 1 slope gives 1 and a tensor of one
    // value.
    this->preluDesc.shared_slope = (count == 1) ? 1 : 0;
    Tensor weight(CPUMem);
    weight.resize(tensor1df(this->dt, DF_NCHW, count));
    this->weightTensors = std::vector<Tensor>{weight};
    return SUCCESS;
}
