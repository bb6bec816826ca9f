// The member functions of Resize and ResizeCPU declared in resize.hpp and resize_cpu.hpp.
#include "resize_cpu.hpp"

Resize::Resize(DataType paramDataType, ResizeParamSpec paramSpec)
{
    if (paramDataType != DT_U32 && paramDataType != DT_F32) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    this->paramDT = paramDataType;
    this->p = paramSpec;
}

std::shared_ptr<Operator> ResizeCPU::clone()
{
    std::shared_ptr<ResizeCPU> mem = std::shared_ptr<ResizeCPU>(new ResizeCPU(this->paramDT, this->p));
    *mem = *this;
    return mem;
}

Status ResizeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(resize_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    // Sizes from the record whose byte count wraps 32 bits would leave the output a smaller buffer than its data.
    TensorDesc outputDesc = outTensors[0]->get_desc();
    if (tensorNumBytes64(outputDesc) > UINT32_MAX) {
        UNI_ERROR_LOG("Resize %s: the output %s does not fit 32 bits of bytes.\n", this->name.c_str(),
            tensorDescToString(outputDesc).c_str());
    }
    return SUCCESS;
}

U32 ResizeCPU::infer_tmp_bytes()
{
    this->check_tensors();
    U32 bytes = 0;
    CHECK_STATUS(resize_infer_forward_tmp_bytes(
        this->inputTensors[0], this->p, this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

void ResizeCPU::check_tensors() const
{
    check_input_count(this->name, this->inputTensors.size(), 1);
    if (this->outputTensors.empty()) {
        UNI_ERROR_LOG("%s needs an output tensor.\n", this->name.c_str());
    }
}
