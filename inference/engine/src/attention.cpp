// The member functions of Attention declared in attention.hpp.
#include "attention.hpp"

// The new object starts from this layer's type and parameters, and the assignment then copies the
// remaining state before it is returned as a base pointer.
std::shared_ptr<Operator> Attention::clone()
{
    std::shared_ptr<Attention> mem = std::shared_ptr<Attention>(new Attention(this->dt, this->p));
    *mem = *this;
    return mem;
}

void Attention::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc maskDesc = inputTensor.get_desc();
    if (maskDesc.dt != this->dt) {
        maskDesc.dt = this->dt;
        // temp must have been sized from infer_tmp_bytes for the current mask shape; a smaller
        // scratch stops here instead of letting the cast write past its end.
        if (this->temp.bytes() < tensorNumBytes(maskDesc)) {
            UNI_ERROR_LOG("Attention %s: the scratch of %u bytes cannot hold the converted mask of %u.\n",
                this->name.c_str(), this->temp.bytes(), tensorNumBytes(maskDesc));
        }
        Tensor converted = make_scratch_tensor(get_ptr_from_tensor(this->temp, this->archInfo.arch), maskDesc);
        CastParamSpec castParam;
        castParam.target_type = this->dt;
        CHECK_STATUS(cast(inputTensor, converted, castParam, &this->archInfo));
        inputTensor = converted;
    }
    CHECK_STATUS(attention(inputTensor, outputTensor, &this->archInfo));
}

Status Attention::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || nullptr == inTensors[0] || outTensors.empty() || nullptr == outTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The bias has the layer's type; the mask keeps its own (it is converted when the layer runs).
    TensorDesc maskDesc = inTensors[0]->get_desc();
    maskDesc.dt = this->dt;
    // A local tensor carries the mask's shape with the layer's type, so the caller's input
    // descriptor stays as it was.
    Tensor inTensor(CPUMem);
    inTensor.resize(maskDesc);
    CHECK_STATUS(attention_infer_output_size(&inTensor, this->p, outTensors[0]));
    return SUCCESS;
}

// Scratch is needed only when run has to convert the mask. A mask of 128 elements in a layer
// computing in a 2-byte type needs 128 x 2 = 256 bytes, whatever type it arrives in.
U32 Attention::infer_tmp_bytes()
{
    TensorDesc maskDesc = this->inputTensors[0].get_desc();
    if (maskDesc.dt == this->dt) {
        return 0;
    }
    maskDesc.dt = this->dt;
    return tensorNumBytes(maskDesc);
}
