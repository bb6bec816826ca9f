// The member functions of Convolution and ConvolutionCPU declared in convolution.hpp and convolution_cpu.hpp.
#include "convolution_cpu.hpp"

#include "quant_scale.h"

// Computes ordinary, depthwise and depthwise-pointwise convolutions, in floating point or, for the
// ordinary type in an int8 model, with quantized filters. Shape inference creates the filter and
// bias tensors, and loading gives them their stored types and values. The algorithm choice, unset
// at construction, must come before the scratch size and transform_filter, since both depend on
// it. transform_filter replaces the raw filters by packed ones and creates the scale cells, which
// run needs for an int8 layer. The layer's type dt is shared by all these steps, and some of them
// change it.
Convolution::Convolution(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec dwActivationParam,
    ActivationParamSpec pwActivationParam)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->dwActivationParamSpec = dwActivationParam;
    this->pwActivationParamSpec = pwActivationParam;
    this->pwAlg = CONV_ALG_UNSET;
    this->dwAlg = DWPW_ALG_UNSET;
}

// The constructor leaves both algorithms unset; the assignment then brings over the ones this
// layer has already chosen, with the rest of its state.
std::shared_ptr<Operator> ConvolutionCPU::clone()
{
    std::shared_ptr<ConvolutionCPU> mem = std::shared_ptr<ConvolutionCPU>(
        new ConvolutionCPU(this->dt, this->p, this->dwActivationParamSpec, this->pwActivationParamSpec));
    *mem = *this;
    return mem;
}

// Works on a 4-D view of a 3-D input and gives the output three dimensions again at the end.
// Besides sizing the output it creates the filter and bias tensors, so it must run before any step
// that reads weightTensors or biasTensors.
Status ConvolutionCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    TensorDesc inputDesc = tensor_3d_as_4d(inTensors[0]->get_desc());
    if (inputDesc.nDims != 4 && inputDesc.nDims != 5) {
        return NOT_SUPPORTED;
    }
    Tensor inputTensor(CPUMem);
    inputTensor.resize(inputDesc);
    // An int8 layer fed an NCHW input of its own float type becomes a float layer. The change is
    // kept in this->dt, so the filter descriptors below and the later choices in
    // infer_forward_algorithm, transform_filter and run follow it.
    if (inputDesc.df == DF_NCHW) {
        if (inputDesc.dt == DT_F16 && this->dt == DT_F16_8Q) {
            this->dt = DT_F16;
        } else if (inputDesc.dt == DT_F32 && this->dt == DT_F32_8Q) {
            this->dt = DT_F32;
        }
    }
    // Dimensions count from the innermost: channels are dims[2] after width and height, or dims[3]
    // when a time dimension lies between.
    const bool fiveD = (inputDesc.nDims == 5);
    const U32 ic = inputDesc.dims[fiveD ? 3 : 2];
    const U32 oc = this->p.output_channels;
    const U32 type = this->p.convolution_type;
    const bool ordinary = (type == CONV_TYPE_POINTWISE || type == CONV_TYPE_POINTWISE_FLOAT);
    if ((type == CONV_TYPE_DEPTHWISE || type == CONV_TYPE_DEPTHWISE_POINTWISE) && this->p.group != ic) {
        UNI_ERROR_LOG("%s: a depthwise layer convolves each of its %u input channels alone, but the record gives "
                      "%u groups.\n",
            this->name.c_str(), ic, this->p.group);
    }
    // Its bias holds output_channels values, and the kernel adds one to each of its input channels.
    if (type == CONV_TYPE_DEPTHWISE && oc < ic) {
        UNI_ERROR_LOG("%s: a depthwise layer gives one output channel per input channel, %u, but the record gives "
                      "%u output channels.\n",
            this->name.c_str(), ic, oc);
    }
    // An ordinary filter spans the input channels of one group: 64 channels in 4 groups give 16.
    // With 0 groups the result is 0 instead of a division by zero. A depthwise filter is described
    // as one filter over all input channels.
    const U32 ch = ordinary ? (this->p.group == 0 ? 0 : ic / this->p.group) : ic;
    DataType targetType = this->dt;
    // Tested only after the switch above, so a layer that fell back to floating point no longer
    // counts as int8.
    const bool int8Model = (this->dt == DT_F16_8Q || this->dt == DT_F32_8Q);
    const bool depthwise = (type == CONV_TYPE_DEPTHWISE || type == CONV_TYPE_DEPTHWISE_POINTWISE);
    if (type == CONV_TYPE_POINTWISE && int8Model) {
        targetType = DT_I8;
    } else if (depthwise && int8Model) {
        // The depthwise layers of an int8 model compute in its floating-point type, whatever their input is.
        targetType = (this->dt == DT_F16_8Q) ? DT_F16 : DT_F32;
    }

    std::vector<TensorDesc> filterDescs;
    const U32 fn = ordinary ? oc : 1;
    if (fiveD) {
        filterDescs.push_back(
            tensor5df(this->dt, DF_NCHW, fn, ch, this->p.kernel_t, this->p.kernel_h, this->p.kernel_w));
    } else {
        filterDescs.push_back(tensor4df(this->dt, DF_NCHW, fn, ch, this->p.kernel_h, this->p.kernel_w));
    }
    std::vector<TensorDesc> biasDescs;
    // The combined type has two filters and two biases. Index 0 is the depthwise part with one
    // bias per input channel, index 1 the 1x1 part with one per output channel; run and
    // transform_filter rely on this order.
    if (type == CONV_TYPE_DEPTHWISE_POINTWISE) {
        filterDescs.push_back(
            fiveD ? tensor5df(this->dt, DF_NCHW, oc, ic, 1, 1, 1) : tensor4df(this->dt, DF_NCHW, oc, ic, 1, 1));
        biasDescs.push_back(bias_desc(this->dt, ic));
    }
    biasDescs.push_back(bias_desc(this->dt, oc));
    // These tensors give the size inference the filter shapes, and become the layer's own weights
    // further down if it has none yet.
    std::vector<Tensor> filterTensor;
    for (TensorDesc desc : filterDescs) {
        Tensor tensor(CPUMem);
        tensor.resize(desc);
        filterTensor.push_back(tensor);
    }

    Tensor *outputTensor = outTensors[0];
    switch (type) {
        case CONV_TYPE_POINTWISE:
            CHECK_STATUS(convolution_infer_output_size(
                &inputTensor, filterTensor[0], p, outputTensor, targetType, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE:
            CHECK_STATUS(depthwise_convolution_infer_output_size(
                &inputTensor, filterTensor[0], p, outputTensor, targetType, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE_POINTWISE:
            CHECK_STATUS(depthwise_pointwise_convolution_infer_output_size(
                &inputTensor, filterTensor[0], filterTensor[1], p, outputTensor, targetType, &this->archInfo));
            break;
        case CONV_TYPE_POINTWISE_FLOAT:
            CHECK_STATUS(convolution_infer_output_size(
                &inputTensor, filterTensor[0], p, outputTensor, targetType, &this->archInfo));
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }

    // QUANT_SCALE_FLOAT_OUTPUT as the last feature scale asks an int8 layer for float output, so
    // the inferred type is replaced. The empty test must come first, since size() - 1 would wrap
    // around on an empty list. Depthwise types are left out because their target is already a
    // float type.
    F32 last;
    if (!depthwise && !this->featureScale.empty() &&
        first_value(this->featureScale, this->featureScale.size() - 1, &last) && last == QUANT_SCALE_FLOAT_OUTPUT) {
        TensorDesc outputDesc = outputTensor->get_desc();
        if (this->dt == DT_F16_8Q) {
            outputDesc.dt = DT_F16;
        } else if (this->dt == DT_F32_8Q) {
            if (IS_ARM(this->archInfo.arch)) {
                UNI_ERROR_LOG("ARMv8.2 processors do NOT SUPPORT INT8_FP32 mix precision inference, please use "
                              "INT8_FP16 instead!\n");
            }
            outputDesc.dt = DT_F32;
        }
        outputTensor->resize(outputDesc);
    }

    // Created only when absent: on a later call with another input size the tensors may already
    // hold loaded or transformed weights, which fresh ones would discard.
    if (this->weightTensors.empty()) {
        this->weightTensors = filterTensor;
    }
    if (this->biasTensors.empty()) {
        for (TensorDesc desc : biasDescs) {
            Tensor tensor(CPUMem);
            tensor.resize(desc);
            this->biasTensors.push_back(tensor);
        }
    }
    // Undoes the 4-D view by dropping the innermost dimension and moving the others down: dims {1,
    // 50, 64, 2} become {50, 64, 2}.
    if (inTensors[0]->get_desc().nDims == 3) {
        TensorDesc outputDesc = outputTensor->get_desc();
        if (outputDesc.nDims == 4) {
            TensorDesc desc = outputDesc;
            desc.nDims = 3;
            desc.dims[0] = outputDesc.dims[1];
            desc.dims[1] = outputDesc.dims[2];
            desc.dims[2] = outputDesc.dims[3];
            desc.dims[3] = 0;
            outputTensor->resize(desc);
        }
    }
    return SUCCESS;
}

// Looks for an algorithm stored under the layer's name, then, for CONV_TYPE_POINTWISE, for one
// recorded for the same kernel configuration, and only then asks the heuristic. A heuristic result
// is stored under the name, so that a later lookup can find it.
Status ConvolutionCPU::infer_forward_algorithm(std::shared_ptr<AlgorithmMap> algorithms)
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor filterTensor = this->weightTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    WidenedTensors widened({inputTensor, outputTensor});
    DataType targetType = filterTensor.get_desc().dt;
    const U32 type = this->p.convolution_type;
    if (type > CONV_TYPE_DEPTHWISE_POINTWISE) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    AlgorithmPolicy policy = ALG_POLICY_HEURISTIC;
    int value = 0;
    // The map is optional; the null test comes first so that it is not used when absent.
    const bool found = algorithms != nullptr && algorithms->get_algorithm_values(this->name, &value, 1);
    if (type == CONV_TYPE_POINTWISE || type == CONV_TYPE_POINTWISE_FLOAT) {
        // Matches the target type that shape inference gave the output, whatever type the filter
        // is still stored in.
        if (type == CONV_TYPE_POINTWISE && (this->dt == DT_F16_8Q || this->dt == DT_F32_8Q)) {
            targetType = DT_I8;
        }
        if (found) {
            this->pwAlg = static_cast<ConvolutionAlgorithm>(value);
        } else {
            TensorDesc inputDesc = inputTensor.get_desc();
            TensorDesc filterDesc = filterTensor.get_desc();
            // This lookup goes by data type, input size, filter size and stride, so layers of
            // different names can share one result.
            if (type == CONV_TYPE_POINTWISE && algorithms != nullptr &&
                algorithms->search_kernel_config(2, this->dt, inputDesc.dims[2], inputDesc.dims[1], inputDesc.dims[0],
                    filterDesc.dims[3], filterDesc.dims[1], filterDesc.dims[0], this->p.stride_h, this->p.stride_w,
                    &value, 1)) {
                this->pwAlg = static_cast<ConvolutionAlgorithm>(value);
            } else {
                CHECK_STATUS(convolution_infer_forward_algorithm(inputTensor, filterTensor, outputTensor, p, policy,
                    &(this->pwAlg), targetType, this->pwActivationParamSpec, &this->archInfo));
                int chosen = this->pwAlg;
                if (algorithms != nullptr) {
                    algorithms->set_algorithm_values(this->name, &chosen, 1);
                }
            }
        }
    } else {
        if (found) {
            this->dwAlg = value;
        } else {
            if (type == CONV_TYPE_DEPTHWISE) {
                // dwAlg is a single integer field for two enumerations. Each kernel family wants a
                // pointer to its own type, so the value goes through a local variable and is
                // written back after the call.
                DepthwiseConvolutionAlgorithm alg = static_cast<DepthwiseConvolutionAlgorithm>(this->dwAlg);
                CHECK_STATUS(depthwise_convolution_infer_forward_algorithm(inputTensor, filterTensor, outputTensor, p,
                    policy, &alg, targetType, this->dwActivationParamSpec, &this->archInfo));
                this->dwAlg = alg;
            } else {
                DepthwisePointwiseAlgorithm alg = static_cast<DepthwisePointwiseAlgorithm>(this->dwAlg);
                CHECK_STATUS(depthwise_pointwise_convolution_infer_forward_algorithm(inputTensor, filterTensor,
                    this->weightTensors[1], outputTensor, p, policy, &alg, targetType, this->dwActivationParamSpec,
                    this->pwActivationParamSpec, &this->archInfo));
                this->dwAlg = alg;
            }
            int chosen = this->dwAlg;
            if (algorithms != nullptr) {
                algorithms->set_algorithm_values(this->name, &chosen, 1);
            }
        }
    }
    return SUCCESS;
}

// Needs the algorithm from infer_forward_algorithm, because the scratch size is asked for that
// algorithm.
U32 ConvolutionCPU::infer_tmp_bytes()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor filterTensor = this->weightTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    WidenedTensors widened({inputTensor, outputTensor});
    TensorDesc filterDesc = filterTensor.get_desc();
    // transform_filter quantizes such a filter to DT_I8 for an int8 layer, so the scratch is
    // measured for that type and not for the mixed type of the model.
    if (filterDesc.dt == DT_F16_8Q || filterDesc.dt == DT_F32_8Q) {
        filterDesc.dt = DT_I8;
        filterTensor.resize(filterDesc);
    }
    U32 bytes = 0;
    switch (this->p.convolution_type) {
        case CONV_TYPE_POINTWISE:
            CHECK_STATUS(convolution_infer_forward_tmp_bytes(
                inputTensor, filterTensor, outputTensor, p, this->pwAlg, &bytes, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE:
            CHECK_STATUS(depthwise_convolution_infer_forward_tmp_bytes(inputTensor, filterTensor, outputTensor, p,
                static_cast<DepthwiseConvolutionAlgorithm>(this->dwAlg), &bytes, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE_POINTWISE:
            CHECK_STATUS(depthwise_pointwise_convolution_infer_forward_tmp_bytes(inputTensor, filterTensor,
                this->weightTensors[1], outputTensor, p, static_cast<DepthwisePointwiseAlgorithm>(this->dwAlg), &bytes,
                &this->archInfo));
            break;
        case CONV_TYPE_POINTWISE_FLOAT:
            CHECK_STATUS(convolution_infer_forward_tmp_bytes(
                inputTensor, filterTensor, outputTensor, p, this->pwAlg, &bytes, &this->archInfo));
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    // A residual that the kernel does not add goes through the element-wise sum afterwards, which may re-lay it
    // in the same scratch.
    if (this->inputTensors.size() >= 2 && this->p.convolution_type != CONV_TYPE_DEPTHWISE) {
        // A plain depthwise layer is excluded because run hands its kernel the first input alone,
        // with no residual. The two uses follow each other, so the larger size is enough: 4096
        // bytes for the kernel and 6000 for the sum need 6000.
        U32 sumBytes = 0;
        CHECK_STATUS(eltwise_infer_forward_tmp_bytes(
            {outputTensor, this->inputTensors[1]}, outputTensor, &sumBytes, &this->archInfo));
        bytes = (sumBytes > bytes) ? sumBytes : bytes;
    }
    return bytes;
}

// Expects the algorithm to be chosen and the filters transformed. The ordinary and combined
// kernels receive the whole input list, in which a second tensor is a residual. For an int8 layer
// the input and output scale cells are set again on each run, while the filter cell keeps what
// transform_filter left there.
void ConvolutionCPU::run()
{
    Tensor filterTensor = this->weightTensors[0];
    Tensor biasTensor = this->biasTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    WidenedTensors widened({this->inputTensors[0], outputTensor});
    std::vector<Tensor> tmpTensors(1, this->temp);
    switch (this->p.convolution_type) {
        case CONV_TYPE_POINTWISE: {
            F32 *scalePtr = nullptr;
            if (this->dt == DT_F16_8Q || this->dt == DT_F32_8Q) {
                // The cells are created in transform_filter, so a null pointer here means that
                // step has not happened.
                if (this->scales == nullptr) {
                    UNI_ERROR_LOG("convolution %s runs before its filter was transformed.\n", this->name.c_str());
                }
                scalePtr = this->scales.get();
                // The returned members point into the scale array itself; writing through them
                // changes what the kernel reads from scalePtr.
                const ConvolutionInt8Scales cells = convolution_int8_scales(scalePtr);
                *cells.input = this->inputTensors[0].get_scale();
                // The input tensor's own scale is only the starting value. A positive recorded
                // feature scale replaces it; failing that, an fp16 input is marked
                // QUANT_SCALE_MEASURED, as it brings no int8 scale.
                F32 value;
                if (first_value(this->featureScale, 0, &value) && value > 0.0f) {
                    *cells.input = value;
                } else if (this->inputTensors[0].get_desc().dt == DT_F16) {
                    *cells.input = QUANT_SCALE_MEASURED;
                }
                *cells.output = QUANT_SCALE_MEASURED;
                // The output scale is the second of at least three feature scales. With fewer, or
                // with the float output marker in its place, the cell stays at
                // QUANT_SCALE_MEASURED.
                if (this->featureScale.size() >= 3 && first_value(this->featureScale, 1, &value) &&
                    value != QUANT_SCALE_FLOAT_OUTPUT) {
                    *cells.output = value;
                }
            }
            CHECK_STATUS(convolution(this->inputTensors, filterTensor, p, this->pwAlg, scalePtr, biasTensor, tmpTensors,
                outputTensor, this->pwActivationParamSpec, &this->archInfo));
            // The cell is read after the kernel call because the scale is the kernel's to settle
            // when none was recorded. A float output needs no scale.
            DataType odt = outputTensor.get_desc().dt;
            if ((odt == DT_I8 || odt == DT_U8_Q) && scalePtr != nullptr) {
                outputTensor.set_scale(*convolution_int8_scales(scalePtr).output);
            }
            break;
        }
        case CONV_TYPE_DEPTHWISE:
            CHECK_STATUS(depthwise_convolution(this->inputTensors[0], filterTensor, p,
                static_cast<DepthwiseConvolutionAlgorithm>(this->dwAlg), biasTensor, this->temp, outputTensor,
                this->dwActivationParamSpec, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE_POINTWISE:
            CHECK_STATUS(depthwise_pointwise_convolution(this->inputTensors, filterTensor, weightTensors[1], p,
                static_cast<DepthwisePointwiseAlgorithm>(this->dwAlg), biasTensor, biasTensors[1], tmpTensors,
                outputTensor, this->dwActivationParamSpec, this->pwActivationParamSpec, &this->archInfo));
            break;
        // Shares the kernel of the ordinary type but passes no scale cells, so nothing is
        // quantized on this path.
        case CONV_TYPE_POINTWISE_FLOAT:
            CHECK_STATUS(convolution(this->inputTensors, filterTensor, p, this->pwAlg, nullptr, biasTensor, tmpTensors,
                outputTensor, this->pwActivationParamSpec, &this->archInfo));
            break;
        default: UNI_ERROR_LOG("unsupported convolution type %d\n", static_cast<int>(this->p.convolution_type));
    }
}

// Accepts the two binary types for ordinary convolutions only, matching the check in
// init_weight_bias_from_model, and leaves other types to the base class.
bool ConvolutionCPU::reads_weight_type(DataType stored) const
{
    if (stored == DT_BIN01 || stored == DT_BIN11) {
        return this->p.convolution_type == CONV_TYPE_POINTWISE || this->p.convolution_type == CONV_TYPE_POINTWISE_FLOAT;
    }
    return WeightOperator::reads_weight_type(stored);
}

// Settles the types of filters and biases, gives them to the tensors and then lets the base class
// load the values. Afterwards a binary layer without a bias record gets default scales and biases.
Status ConvolutionCPU::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    WeightSpec spec = this->get_weight_spec();
    const bool fromStream = (modelPtr != nullptr && modelPtr->get() != nullptr);
    // Biases are kept in floating point even in an int8 model, so DT_F16_8Q becomes DT_F16 and
    // DT_F32_8Q becomes DT_F32.
    DataType bdt = this->dt;
    if (bdt == DT_F16_8Q) {
        bdt = DT_F16;
    } else if (bdt == DT_F32_8Q) {
        bdt = DT_F32;
    }
    // A layer without a weight record gets zero filters of its own float type.
    const bool noRecord = (spec.weight == nullptr && spec.weight_bytes == 0);
    // Values read from the model stream have the layer's type; values from a weight record have
    // the type the record names, which may be binary.
    const DataType wdt = fromStream ? this->dt : (noRecord ? bdt : spec.mdt);
    const bool binary = (wdt == DT_BIN01 || wdt == DT_BIN11);
    const U32 type = this->p.convolution_type;
    const bool ordinary = (type == CONV_TYPE_POINTWISE || type == CONV_TYPE_POINTWISE_FLOAT);
    // Binary filters are packed and counted by the ordinary convolution only; a depthwise layer has no binary kernel.
    if (binary && !ordinary) {
        UNI_ERROR_LOG("%s: a binary filter (%s) serves an ordinary convolution only, not one of convolution type %u.\n",
            this->name.c_str(), DataTypeName[wdt], type);
    }
    // The binary kernels read and write fp16 feature maps with fp16 scales and biases; a processor without the fp16
    // capability reads an fp16 model as an fp32 one, whose feature maps no binary kernel takes.
    if (binary && bdt != DT_F16) {
        UNI_ERROR_LOG("%s: a binary convolution computes on fp16 feature maps, but this model's are %s.\n",
            this->name.c_str(), DataTypeName[bdt]);
    }
    // Shape inference described these tensors in the layer's type. They must have their stored
    // types before the base class runs, since the type decides how many bytes each one takes.
    for (Tensor &tensor : this->weightTensors) {
        TensorDesc desc = tensor.get_desc();
        desc.dt = wdt;
        tensor.resize(desc);
    }
    for (Tensor &tensor : this->biasTensors) {
        TensorDesc desc = tensor.get_desc();
        desc.dt = bdt;
        tensor.resize(desc);
    }
    // Both ordinary types run the same kernels: a binary one reads a scale and a bias per output channel.
    if (ordinary && !this->biasTensors.empty()) {
        // A binary layer keeps its scales and biases in one tensor, scales first: 64 output
        // channels need 128 values, a float layer 64.
        const U32 oc = this->p.output_channels;
        this->biasTensors[0].resize(bias_desc(bdt, binary ? 2 * oc : oc));
        if (binary) {
            // With a plain float type the layer no longer passes the int8 tests in
            // infer_forward_algorithm, transform_filter and run, so its binary filter is not
            // quantized.
            this->dt = bdt;
        }
    }
    Status status = WeightOperator::init_weight_bias_from_model(modelPtr);
    // Only a binary layer without a bias needs the defaults below, because its kernel reads a
    // scale for each channel in any case.
    if (status != SUCCESS || this->hasBias || !binary) {
        return status;
    }
    // Scales of 1.0 (half precision) and biases of 0 in a buffer of the layer's own.
    for (Tensor &tensor : this->biasTensors) {
        TensorDesc desc = tensor.get_desc();
        Tensor ones = make_tensor_from_desc(desc);
        U8 *data = static_cast<U8 *>(static_cast<CpuMemory *>(ones.get_memory().get())->get_ptr());
        const U32 blen = tensorNumBytes(desc);
        // Zeroing the whole buffer already sets the biases in the second half; the loop then
        // writes only the scales.
        std::memset(data, 0, blen);
        const U16 one = 0x3C00;
        // The second condition keeps the writes in the first half. For 64 channels the buffer has
        // 256 bytes, so the last index is 63, where 64 * 2 = 128 equals blen / 2.
        for (U32 i = 0; i < this->p.output_channels && (i + 1) * 2 <= blen / 2; i++) {
            std::memcpy(data + 2 * i, &one, 2);
        }
        tensor = ones;
    }
    return SUCCESS;
}

// Returns the packed size of the first filter under the chosen algorithm. bytesExtra is filled for
// the combined type only, with the size of its second filter, so the caller must set it
// beforehand.
U32 ConvolutionCPU::transformed_filter_bytes(U32 *bytesExtra)
{
    Tensor filterTensor = this->weightTensors[0];
    U32 bytes = 0;
    switch (this->p.convolution_type) {
        case CONV_TYPE_POINTWISE:
            CHECK_STATUS(
                convolution_transform_filter_bytes(filterTensor, this->p, this->pwAlg, &bytes, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE:
            CHECK_STATUS(depthwise_convolution_transform_filter_bytes(filterTensor, this->p,
                static_cast<DepthwiseConvolutionAlgorithm>(this->dwAlg), &bytes, &this->archInfo));
            break;
        case CONV_TYPE_DEPTHWISE_POINTWISE:
            CHECK_STATUS(depthwise_pointwise_convolution_transform_filter_bytes(filterTensor, weightTensors[1], this->p,
                static_cast<DepthwisePointwiseAlgorithm>(this->dwAlg), &bytes, bytesExtra, &this->archInfo));
            break;
        case CONV_TYPE_POINTWISE_FLOAT:
            CHECK_STATUS(
                convolution_transform_filter_bytes(filterTensor, this->p, this->pwAlg, &bytes, &this->archInfo));
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    return bytes;
}

// Packs the raw filters for the chosen algorithm by one of three routes: int8 Winograd, other
// int8, or no quantization. The result replaces weightTensors[0] as a flat byte buffer without the
// filter's shape, so a second call would take packed data for a raw filter.
Status ConvolutionCPU::transform_filter()
{
    Tensor filterTensor = this->weightTensors[0];
    Tensor wtm(CPUMem);
    const bool int8Layer =
        (this->dt == DT_F16_8Q || this->dt == DT_F32_8Q) && this->p.convolution_type == CONV_TYPE_POINTWISE;
    F32 storedScale = QUANT_SCALE_MEASURED;
    F32 value;
    // A positive recorded scale is used for the filter; otherwise QUANT_SCALE_MEASURED is handed
    // to quantize.
    if (first_value(this->weightScale, 0, &value) && value > 0.0f) {
        storedScale = value;
    }
    // Winograd transforms the filter in floating point first and quantizes the transformed values,
    // the reverse of the other int8 route. Its scale therefore belongs to the transformed filter
    // and not to the raw one.
    if (int8Layer && this->pwAlg == CONV_ALG_WINOGRAD) {
        U32 ftBytes = 0;
        CHECK_STATUS(convolution_transform_filter_bytes(filterTensor, this->p, this->pwAlg, &ftBytes, &this->archInfo));
        Tensor tFilter = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, ftBytes));
        TensorDesc filterDesc = filterTensor.get_desc();
        filterDesc.dt = DT_F16_8Q;
        filterTensor.resize(filterDesc);
        CHECK_STATUS(
            convolution_transform_filter(filterTensor, this->p, this->pwAlg, this->temp, &tFilter, &this->archInfo));
        // The transformed values are fp16 with 2 bytes each and the quantized ones take 1, so 8192
        // bytes become 4096.
        wtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, ftBytes / 2));
        // This route has its own cell count, so the array must be allocated with the Winograd
        // constant.
        this->scales = new_scales(CONV_INT8_WINOGRAD_SCALE_CELLS);
        const ConvolutionInt8Scales cells = convolution_int8_scales(this->scales.get());
        *cells.filter = storedScale;
        // The scale is passed by its cell's address, which ties the quantization to the array that
        // run later gives to the kernel.
        CHECK_STATUS(quantize(tFilter, &wtm, cells.filter, &(this->archInfo)));
    } else if (int8Layer) {
        // Here the raw filter is quantized in its original shape and packed afterwards.
        TensorDesc qDesc = filterTensor.get_desc();
        qDesc.dt = DT_I8;
        Tensor qFilterTensor = make_tensor_from_desc(qDesc);
        this->scales = new_scales(CONV_INT8_SCALE_CELLS);
        const ConvolutionInt8Scales cells = convolution_int8_scales(this->scales.get());
        *cells.filter = storedScale;
        CHECK_STATUS(quantize(filterTensor, &qFilterTensor, cells.filter, &(this->archInfo)));
        // The size is asked for the quantized tensor, since the packed bytes depend on the element
        // type.
        U32 ftmBytes = 0;
        CHECK_STATUS(
            convolution_transform_filter_bytes(qFilterTensor, this->p, this->pwAlg, &ftmBytes, &this->archInfo));
        wtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, ftmBytes));
        CHECK_STATUS(
            convolution_transform_filter(qFilterTensor, this->p, this->pwAlg, this->temp, &wtm, &this->archInfo));
    } else {
        // Float and binary filters, and all depthwise ones, are packed in the type they are stored
        // in.
        U32 bytesExtra = 0;
        U32 bytes = this->transformed_filter_bytes(&bytesExtra);
        wtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytes));
        switch (this->p.convolution_type) {
            case CONV_TYPE_POINTWISE:
                CHECK_STATUS(convolution_transform_filter(
                    filterTensor, this->p, this->pwAlg, this->temp, &wtm, &this->archInfo));
                break;
            case CONV_TYPE_DEPTHWISE:
                CHECK_STATUS(depthwise_convolution_transform_filter(filterTensor, this->p,
                    static_cast<DepthwiseConvolutionAlgorithm>(this->dwAlg), &wtm, &this->archInfo));
                break;
            case CONV_TYPE_DEPTHWISE_POINTWISE: {
                // The 1x1 filter gets its own buffer. weightTensors[1] is replaced only after the
                // call, which still reads the raw filter from it.
                Tensor pwTensor = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytesExtra));
                CHECK_STATUS(depthwise_pointwise_convolution_transform_filter(filterTensor, weightTensors[1], this->p,
                    static_cast<DepthwisePointwiseAlgorithm>(this->dwAlg), &wtm, &pwTensor, &this->archInfo));
                this->weightTensors[1] = pwTensor;
                break;
            }
            case CONV_TYPE_POINTWISE_FLOAT:
                CHECK_STATUS(convolution_transform_filter(
                    filterTensor, this->p, this->pwAlg, this->temp, &wtm, &this->archInfo));
                break;
            default: CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    // Replaced last, after every route has finished reading the raw filter.
    this->weightTensors[0] = wtm;
    return SUCCESS;
}

// Describes a vector of the given length whose next three dimensions are 1, so the product of the
// first four is still the length: 64 gives {64, 1, 1, 1, 0, 0}.
TensorDesc ConvolutionCPU::bias_desc(DataType dt, U32 length)
{
    TensorDesc desc = tensor1df(dt, DF_NCHW, length);
    desc.dims[1] = desc.dims[2] = desc.dims[3] = 1;
    desc.dims[4] = desc.dims[5] = 0;
    return desc;
}

// The array deleter is required because the memory comes from new[]. Every cell starts as
// QUANT_SCALE_MEASURED, so one that no step sets holds a defined value and not leftover memory.
std::shared_ptr<F32> ConvolutionCPU::new_scales(U32 count)
{
    std::shared_ptr<F32> scales(new F32[count], std::default_delete<F32[]>());
    for (U32 i = 0; i < count; i++) {
        scales.get()[i] = QUANT_SCALE_MEASURED;
    }
    return scales;
}
