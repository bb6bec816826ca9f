// The member functions of Deconvolution and DeconvolutionCPU declared in deconvolution.hpp and deconvolution_cpu.hpp.
#include "deconvolution_cpu.hpp"

// Runs a transposed convolution whose filter is first described, then transformed for a chosen
// algorithm, then used by each run. build_weight_descs() must come before
// infer_forward_algorithm(), which reads the filter's descriptor, and the algorithm stored in
// this->alg must be settled before transform_filter(), infer_tmp_bytes() and run(), which pass it
// on. Three-dimensional inputs are handled as four-dimensional ones, and the output shape is
// turned back to three dimensions.
Deconvolution::Deconvolution(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec activationParam)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->activationDesc = activationParam;
    this->groupChannels = 0;
    this->alg = CONV_ALG_UNSET;
}

std::shared_ptr<Operator> DeconvolutionCPU::clone()
{
    std::shared_ptr<DeconvolutionCPU> mem =
        std::shared_ptr<DeconvolutionCPU>(new DeconvolutionCPU(this->dt, this->p, this->activationDesc));
    *mem = *this;
    return mem;
}

Status DeconvolutionCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    TensorDesc inDim = tensor_3d_as_4d(inTensors[0]->get_desc());
    DataType idt;
    DataFormat idf;
    U32 in, ic, ih, iw;
    CHECK_STATUS(tensor4dGet(inDim, &idt, &idf, &in, &ic, &ih, &iw));
    Tensor inputTensor(CPUMem);
    inputTensor.resize(inDim);
    // The filter channels of one group: 32 input channels in 4 groups give 8. A group count of 0
    // gives 0 instead of a division by 0.
    this->groupChannels = (this->p.group == 0) ? 0 : ic / this->p.group;
    Tensor filterTensor(CPUMem);
    filterTensor.resize(this->filter_desc(this->dt));
    // DT_F16_8Q describes a layer with int8 products, not a tensor, so the output is asked for as
    // DT_I8.
    DataType targetType = (this->dt == DT_F16_8Q) ? DT_I8 : this->dt;
    CHECK_STATUS(
        deconvolution_infer_output_size(&inputTensor, filterTensor, p, outTensors[0], targetType, &this->archInfo));
    // The result is brought back to the rank of the input by leaving out the width. An output of
    // n=1, c=8, h=20, w=1 becomes the dimensions 20, 8, 1, innermost first.
    if (inTensors[0]->get_desc().nDims == 3) {
        TensorDesc outputDesc = outTensors[0]->get_desc();
        DataType odt;
        DataFormat odf;
        U32 on, oc, oh, ow;
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
        TensorDesc desc = outputDesc;
        desc.nDims = 3;
        desc.dims[0] = oh;
        desc.dims[1] = oc;
        desc.dims[2] = on;
        desc.dims[3] = 1;
        outTensors[0]->resize(desc);
    }
    return SUCCESS;
}

U32 DeconvolutionCPU::infer_tmp_bytes()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    // A named object, so that it lives until the method returns and thus past the call that uses
    // both tensors.
    WidenedTensors widened({inputTensor, outputTensor});
    U32 bytes = 0;
    CHECK_STATUS(deconvolution_infer_forward_tmp_bytes(
        inputTensor, this->weightTensors[0], outputTensor, p, this->alg, &bytes, &this->archInfo));
    return bytes;
}

void DeconvolutionCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    WidenedTensors widened({inputTensor, outputTensor});
    Tensor filterTensor = this->weightTensors[0];
    Tensor biasTensor = this->biasTensors[0];
    DataType fdt = filterTensor.get_desc().dt;
    if (fdt == DT_BIN01 || fdt == DT_BIN11) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    CHECK_STATUS(deconvolution(inputTensor, filterTensor, p, this->alg, nullptr, biasTensor, this->temp, outputTensor,
        this->activationDesc, &this->archInfo));
}

// A choice recorded under the operator's name is taken over without a new search; otherwise the
// heuristic picks one and records it for the next lookup. Without a map the choice is still made,
// but kept in this->alg alone.
Status DeconvolutionCPU::infer_forward_algorithm(std::shared_ptr<AlgorithmMap> algorithms)
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    WidenedTensors widened({inputTensor, outputTensor});
    DataType targetType = this->weightTensors[0].get_desc().dt;
    int value = 0;
    if (algorithms != nullptr && algorithms->get_algorithm_values(this->name, &value, 1)) {
        this->alg = static_cast<ConvolutionAlgorithm>(value);
        return SUCCESS;
    }
    AlgorithmPolicy policy = ALG_POLICY_HEURISTIC;
    CHECK_STATUS(deconvolution_infer_forward_algorithm(inputTensor, this->weightTensors[0], outputTensor, p, policy,
        &(this->alg), targetType, this->activationDesc, &this->archInfo));
    value = this->alg;
    if (algorithms != nullptr) {
        algorithms->set_algorithm_values(this->name, &value, 1);
    }
    return SUCCESS;
}

Status DeconvolutionCPU::build_weight_descs()
{
    // The type named by the weight record counts only if the record holds bytes; otherwise the
    // filter has the layer's type.
    DataType filterDt = (this->weightSpec.weight_bytes != 0) ? this->weightSpec.mdt : this->dt;
    CHECK_REQUIREMENT(filterDt != DT_BIN01 && filterDt != DT_BIN11);
    Tensor filter(CPUMem);
    filter.resize(this->filter_desc(filterDt));
    this->weightTensors = std::vector<Tensor>{filter};
    // The bias stays in floating point when the layer multiplies in int8.
    DataType biasDt = (this->dt == DT_F16_8Q) ? DT_F16 : this->dt;
    Tensor bias(CPUMem);
    bias.resize(tensor1df(biasDt, DF_NCHW, this->p.num_outputs));
    this->biasTensors = std::vector<Tensor>{bias};
    return SUCCESS;
}

// Replaces the filter by its form for this->alg. The byte count and the transform must be asked
// with the same algorithm, or the buffer would not match what is written. run() passes the same
// algorithm with the result, so changing this->alg afterwards would leave a filter laid out for
// another one.
Status DeconvolutionCPU::transform_filter()
{
    Tensor filterTensor = this->weightTensors[0];
    U32 wtmBytes = 0;
    CHECK_STATUS(
        deconvolution_transform_filter_bytes(this->weightTensors[0], this->p, this->alg, &wtmBytes, &this->archInfo));
    Tensor wtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, wtmBytes));
    CHECK_STATUS(deconvolution_transform_filter(filterTensor, this->p, this->alg, this->temp, &wtm, &this->archInfo));
    this->weightTensors[0] = wtm;
    return SUCCESS;
}
