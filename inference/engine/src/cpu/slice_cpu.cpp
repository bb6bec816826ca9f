// The member functions of SliceCPU declared in slice_cpu.hpp.
#include "slice_cpu.hpp"

void SliceCPU::run()
{
    check_input_count(this->name, this->inputTensors.size(), 1);
    CHECK_STATUS(slice(inputTensors[0], this->p, this->temp, outputTensors, &this->archInfo));
    for (auto &tensor : this->outputTensors) {
        tensor.set_scale(this->inputTensors[0].get_scale());
    }
}

Status SliceCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty()) {
        return NULL_POINTER;
    }
    CHECK_STATUS(slice_infer_output_size(inTensors[0], this->p, outTensors, &this->archInfo));
    // A first output of 1 x 1 x w is a matrix of one row.
    TensorDesc desc = outTensors[0]->get_desc();
    if (desc.nDims == 3 && desc.dims[1] == 1 && desc.dims[2] == 1) {
        desc.nDims = 2;
        desc.df = DF_NORMAL;
        desc.dims[2] = 0;
        outTensors[0]->resize(desc);
    }
    return SUCCESS;
}
