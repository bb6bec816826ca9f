// The layer normalisation operator on the CPU schedules. The weight record holds gamma (weight bytes) and beta
// (bias bytes), one value per position of the innermost dimension. In an int8 model whose output scale asks to be
// measured (-1), the output is int8: the result is computed into the scratch and quantised.
#ifndef QIV_ENGINE_LAYER_NORM_CPU_HPP
#define QIV_ENGINE_LAYER_NORM_CPU_HPP

#include "layer_norm.hpp"
#include "norm_weights.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class LayerNormCPU : public LayerNorm {
public:
    LayerNormCPU(DataType dataType, U32 weightCount) : LayerNorm(dataType, weightCount) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<LayerNormCPU> mem = std::shared_ptr<LayerNormCPU>(new LayerNormCPU(this->dt, this->weightNum));
        *mem = *this;
        return mem;
    }

    LayerNormCPU &operator=(const LayerNormCPU &) = default;

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor weightTensor = this->weightTensors[0];
        Tensor biasTensor = this->biasTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(layer_normalization(  //
            inputTensor, weightTensor, biasTensor, this->temp, outputTensor, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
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

    U32 infer_tmp_bytes() override
    {
        TensorDesc inputDesc = this->inputTensors[0].get_desc();
        TensorDesc outputDesc = this->outputTensors[0].get_desc();
        if (this->output_scale_measured() && inputDesc.dt != outputDesc.dt) {
            return bytesOf(this->dt) * tensorNumElements(outputDesc);
        }
        return 0;
    }

    // One gamma and one beta tensor of the weight count, in the operator's floating-point type.
    Status build_weight_descs() override
    {
        WeightSpec spec = this->get_weight_spec();
        if (spec.weight_bytes != 0) {
            U32 size = bytesOf(spec.mdt);
            this->weightNum = (size == 0) ? 0 : spec.weight_bytes / size;
        }
        make_norm_weight_tensors(this->dt, this->weightNum, &this->weightTensors, &this->biasTensors);
        return SUCCESS;
    }

private:
    // The output's scale list (the last feature-scale list) begins with -1.
    bool output_scale_measured() const
    {
        return !this->featureScale.empty() && !this->featureScale.back().empty() &&
            this->featureScale.back()[0] == -1.0f;
    }
};

#endif
