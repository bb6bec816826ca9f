// The member functions of QuantizeLinearCPU declared in quantizelinear_cpu.hpp.
#include "quantizelinear_cpu.hpp"

// Turns a tensor into 8-bit codes, or passes it through unchanged. Shape inference makes the
// choice by setting the output type, and run() follows it by comparing the two types: different
// types are quantised, equal types are copied.
void QuantizeLinearCPU::run()
{
    check_input_count(this->name, this->inputTensors.size(), 1);
    TensorDesc inputDesc = this->inputTensors[0].get_desc();
    TensorDesc outputDesc = this->outputTensors[0].get_desc();
    if (inputDesc.dt != outputDesc.dt) {
        // This start value stays unless the layer carries a positive scale of its own for the
        // first feature.
        F32 scale = QUANT_SCALE_MEASURED;
        if (!this->featureScale.empty() && !this->featureScale[0].empty() && this->featureScale[0][0] > 0) {
            scale = this->featureScale[0][0];
        }
        // The scale goes in by address and is stored on the output only afterwards, so a value
        // written back by quantize() is the one recorded.
        CHECK_STATUS(quantize(this->inputTensors[0], &this->outputTensors[0], &scale, &this->archInfo));
        this->outputTensors[0].set_scale(scale);
        return;
    }
    void *input = get_ptr_from_tensor(this->inputTensors[0], this->archInfo.arch);
    void *output = get_ptr_from_tensor(this->outputTensors[0], this->archInfo.arch);
    U32 bytes = tensorNumBytes(inputDesc);
    if (input != output && bytes > 0) {
        CHECK_REQUIREMENT(input != nullptr && output != nullptr && bytes <= this->outputTensors[0].bytes());
        std::memcpy(output, input, bytes);
    }
}

Status QuantizeLinearCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    TensorDesc desc = inTensors[0]->get_desc();
    // Other layer types keep the input's type, which leads run() to the plain copy.
    if (this->dt == DT_F32_8Q || this->dt == DT_F16_8Q) {
        desc.dt = DT_I8;
    }
    outTensors[0]->resize(desc);
    return SUCCESS;
}
