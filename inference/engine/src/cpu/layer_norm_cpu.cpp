// The member functions of LayerNormCPU declared in layer_norm_cpu.hpp.
#include "layer_norm_cpu.hpp"

// Normalises an input with one weight and one bias tensor, both shaped by build_weight_descs
// before run reads them. In the quantised types a measured output scale turns the output into
// INT8. That choice is made during size inference, and infer_tmp_bytes reads it back from the
// output's type, so it must come second.
std::shared_ptr<Operator> LayerNormCPU::clone()
{
    std::shared_ptr<LayerNormCPU> mem = std::shared_ptr<LayerNormCPU>(new LayerNormCPU(this->dt, this->weightNum));
    *mem = *this;
    return mem;
}

void LayerNormCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor weightTensor = this->weightTensors[0];
    Tensor biasTensor = this->biasTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(layer_normalization(  //
        inputTensor, weightTensor, biasTensor, this->temp, outputTensor, &this->archInfo));
}

Status LayerNormCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(normalization_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    if ((this->dt == DT_F32_8Q || this->dt == DT_F16_8Q) && this->output_scale_measured()) {
        TensorDesc outputDesc = outTensors[0]->get_desc();
        outputDesc.dt = DT_I8;
        outTensors[0]->resize(outputDesc);
    }
    return SUCCESS;
}

U32 LayerNormCPU::infer_tmp_bytes()
{
    TensorDesc inputDesc = this->inputTensors[0].get_desc();
    TensorDesc outputDesc = this->outputTensors[0].get_desc();
    // Scratch for one unquantised value per output element is needed only when the types differ.
    if (this->output_scale_measured() && inputDesc.dt != outputDesc.dt) {
        return bytesOf(this->dt) * tensorNumElements(outputDesc);
    }
    return 0;
}

Status LayerNormCPU::build_weight_descs()
{
    WeightSpec spec = this->get_weight_spec();
    // Without weight bytes the count given at construction stays. With them it is recomputed: 2048
    // bytes of F32 give 512 weights.
    if (spec.weight_bytes != 0) {
        U32 size = bytesOf(spec.mdt);
        this->weightNum = (size == 0) ? 0 : spec.weight_bytes / size;
    }
    make_norm_weight_tensors(this->dt, this->weightNum, &this->weightTensors, &this->biasTensors);
    return SUCCESS;
}
