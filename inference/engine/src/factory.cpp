// The member functions of Factory declared in factory.hpp.
#include "factory.hpp"

// Turns the operator specs of a model into operator objects. create_operator picks out activations
// first and sends them to create_activation; other types go through a switch that passes the
// matching member of the parameter union, and a chosen data type, to a create method. The
// create_activation here builds nothing: it maps the mode back to an operator type and reports
// that as unsupported. Operators that move control also need the index map, which must already
// hold the names they refer to.
std::shared_ptr<Operator> Factory::create_activation(ActivationParamSpec activeDesc)
{
    OperatorType type = OT_None;
    activation_operator_type(activeDesc.mode, &type);
    unsupported_layer(type);
}

// Besides returning the operator, a shared weight has a side effect: its output name is added to
// weightOpOutputNames, so that pointer must be valid when such a spec is passed. tensorMapPtr is
// handed on to create_shared_weight alone.
std::shared_ptr<Operator> Factory::create_operator(const OperatorSpec &curOps, DataType dt,
    const std::map<std::string, int> &operatorIndexMap, std::map<std::string, std::shared_ptr<Tensor>> *tensorMapPtr,
    const std::vector<std::string> &inputTensorsName, const std::vector<std::string> &outputTensorsName,
    std::set<std::string> *weightOpOutputNames)
{
    OperatorType opType = curOps.type;
    // The data type with its int8 part removed: DT_F16_8Q gives DT_F16, DT_F32_8Q gives DT_F32,
    // and other types stay as they are. Cases below pass dtNoQ where the operator is to be built
    // with a plain type, and dt where it is to see the quantised one.
    DataType dtNoQ = (dt == DT_F16_8Q) ? DT_F16 : ((dt == DT_F32_8Q) ? DT_F32 : dt);
    std::string opName = curOps.name;
    std::shared_ptr<Operator> op;
    const ParameterSpec &curPs = curOps.param;
    int activationMode = activation_mode_of(opType);
    // A negative result means the type is not an activation and is left to the switch below; mode
    // 0 still counts as an activation.
    if (activationMode >= 0) {
        ActivationParamSpec activationDesc;
        // Clearing the whole record gives modes without parameters zeros in value instead of stale
        // stack bytes.
        memset(&activationDesc, 0, sizeof(activationDesc));
        activationDesc.mode = static_cast<ActivationMode>(activationMode);
        // Relu and Swish are the two activations whose parameters are read from the spec. Relu
        // fills value[0] with its negative slope, Swish fills value[0] and value[1].
        if (opType == OT_Relu) {
            activationDesc.value[0] = curPs.relu_spec.neg_slope;
        } else if (opType == OT_Swish) {
            activationDesc.value[0] = curPs.swish_spec.values[0];
            activationDesc.value[1] = curPs.swish_spec.values[1];
        }
        return this->create_activation(activationDesc);
    }
    switch (opType) {
        case OT_Conv: {
            // A convolution carries two activation modes, one for its depthwise and one for its
            // pointwise part. The spec holds bare modes, so each is widened to a full record with
            // zero parameters.
            ActivationParamSpec dwActivationParamSpec = activation_from_mode(curPs.conv_spec.dw_activation_mode);
            ActivationParamSpec pwActivationParamSpec = activation_from_mode(curPs.conv_spec.pw_activation_mode);
            op = this->create_convolution(dt, curPs.conv_spec, dwActivationParamSpec, pwActivationParamSpec);
            break;
        }
        case OT_Deconvolution:
            // Deconvolution shares conv_spec with convolution but uses the pointwise activation
            // alone, and is built with the unquantised type.
            op = this->create_deconvolution(
                dtNoQ, curPs.conv_spec, activation_from_mode(curPs.conv_spec.pw_activation_mode));
            break;
        case OT_Pooling: op = this->create_pooling(curPs.pooling_spec); break;
        case OT_FC: op = this->create_fully_connected(dt, curPs.fc_spec, 0); break;
        case OT_Softmax: op = this->create_softmax(dtNoQ, curPs.softmax_spec); break;
        case OT_LogSoftmax: op = this->create_logsoftmax(dtNoQ, curPs.softmax_spec); break;
        case OT_Concat: op = this->create_concat(curPs.concat_spec); break;
        case OT_Eltwise: op = this->create_eltwise(dt, curPs.eltwise_spec); break;
        case OT_Scale: op = this->create_scale(dtNoQ, curPs.scale_spec, 0); break;
        case OT_RNN:
            // The sign of steps selects the kind of operator: -1 builds a single cell, while 0 or
            // more builds the full recurrent layer.
            if (curPs.rnn_spec.steps < 0) {
                op = this->create_rnncell(dt, curPs.rnn_spec);
            } else {
                op = this->create_rnn(dt, curPs.rnn_spec);
            }
            break;
        case OT_Embedding: op = this->create_embedding(dtNoQ, curPs.embed_spec); break;
        case OT_Power: op = this->create_power(dt, curPs.power_spec); break;
        case OT_MatMul: op = this->create_matmul(dt, curPs.matmul_spec); break;
        case OT_LayerNorm: op = this->create_layer_norm(dt, 0); break;
        case OT_Reshape: op = this->create_reshape(dt, curPs.reshape_spec); break;
        case OT_Resize: {
            // The type tells the resize operator how its parameters are stored: explicit output
            // sizes are U32, scale factors are F32. Sizes win if both are given, and without sizes
            // exactly four scales are required.
            DataType paramDT = DT_F32;
            if (curPs.resize_spec.num_sizes != 0) {
                paramDT = DT_U32;
            } else {
                CHECK_REQUIREMENT(curPs.resize_spec.num_scales == 4);
            }
            op = this->create_resize(paramDT, curPs.resize_spec);
            break;
        }
        case OT_Slice: op = this->create_slice(dt, curPs.slice_spec); break;
        case OT_Transpose: op = this->create_transpose(dt, curPs.transpose_spec); break;
        case OT_Attention: op = this->create_attention(dtNoQ, curPs.attention_spec); break;
        case OT_Clip: op = this->create_clip(dtNoQ, curPs.clip_spec); break;
        case OT_Squeeze: op = this->create_squeeze(dtNoQ, curPs.squeeze_spec); break;
        case OT_Unsqueeze: op = this->create_unsqueeze(dtNoQ, curPs.unsqueeze_spec); break;
        case OT_Reduction: op = this->create_reduction(dtNoQ, curPs.reduction_spec); break;
        case OT_ArgMax: op = this->create_argmax(dtNoQ, curPs.argmax_spec); break;
        case OT_Copy: op = this->create_copy(dtNoQ, curPs.copy_spec); break;
        case OT_Check: op = this->create_check(dtNoQ, curPs.check_spec); break;
        case OT_Repeat: {
            // The first input name serves as the name of the operator to jump back to, not as a
            // tensor to read. Both names are turned into positions in the operator order.
            I32 jumpIndex = index_of(operatorIndexMap, inputTensorsName.empty() ? "" : inputTensorsName[0]);
            I32 currentIndex = index_of(operatorIndexMap, opName);
            op = this->create_repeat(dtNoQ, curPs.repeat_spec, jumpIndex, currentIndex);
            // The target must be a key of the index map, or the jump would have no operator to
            // land on.
            check_jump_target(operatorIndexMap, inputTensorsName, opName);
            break;
        }
        case OT_BilateralSliceApply: op = this->create_bilateral_slice_apply(dt, curPs); break;
        case OT_PreAllocatedMemory: op = this->create_preallocated_memory(dtNoQ, curPs.preallocated_memory_spec); break;
        case OT_SharedWeight:
            op = this->create_shared_weight(dtNoQ, curPs.shared_weight_spec,
                outputTensorsName.empty() ? std::string() : outputTensorsName[0], tensorMapPtr);
            // Recording the name lets the caller tell outputs that hold weights from ordinary
            // ones. With no output there is no name to record.
            if (!outputTensorsName.empty()) {
                weightOpOutputNames->insert(outputTensorsName[0]);
            }
            break;
        case OT_Jump: {
            // Resolved as for OT_Repeat: the first input names the target and opName gives the
            // jump's own position. Unlike there, no parameter record is passed.
            I32 jumpIndex = index_of(operatorIndexMap, inputTensorsName.empty() ? "" : inputTensorsName[0]);
            I32 currentIndex = index_of(operatorIndexMap, opName);
            op = this->create_jump(dtNoQ, jumpIndex, currentIndex);
            check_jump_target(operatorIndexMap, inputTensorsName, opName);
            break;
        }
        case OT_Space2Depth: op = this->create_space2depth(dt, curPs.space2depth_spec); break;
        case OT_Depth2Space: op = this->create_depth2space(dt, curPs.depth2space_spec); break;
        case OT_AttentionMask: op = this->create_attention_mask(dt, curPs.attention_mask_spec); break;
        case OT_RelativePositionEmbedding:
            op = this->create_relative_position_embedding(dtNoQ, curPs.relative_position_embed_spec);
            break;
        case OT_RelativeShift: op = this->create_relative_shift(dt, curPs.relative_shift_spec); break;
        case OT_Pad: op = this->create_padding(dt, curPs.pad_spec); break;
        case OT_PRelu: op = this->create_prelu(dt); break;
        case OT_PriorBox: op = this->create_priorbox(dt, curPs.prior_box_spec); break;
        case OT_DetectionOutput: op = this->create_detectionoutput(dt, curPs.detection_output_spec); break;
        case OT_Yolov3DetectionOutput:
            op = this->create_yolov3detectionoutput(dt, curPs.yolov3_detection_output_spec);
            break;
        case OT_ChannelResize: op = this->create_channel_resize(dt, curPs.channel_resize_spec); break;
        case OT_L2Normalization: op = this->create_l2normalization(dt); break;
        case OT_Tile: op = this->create_tile(dt, curPs.tile_spec); break;
        case OT_TfSlice: op = this->create_tfslice(dt, curPs.tfslice_spec); break;
        case OT_Splice: op = this->create_splice(dt, curPs.splice_spec); break;
        case OT_Shape: op = this->create_shape(); break;
        case OT_Where: op = this->create_where(dt); break;
        case OT_Tdnn: op = this->create_tdnn(dt, curPs.tdnn_spec); break;
        // Normalisation is never quantised: an INT8 model keeps its means and variances in floating point.
        case OT_BatchNorm: op = this->create_batch_norm(dtNoQ, curPs.bn_spec); break;
        case OT_TopK: op = this->create_topk(dt, curPs.topk_spec); break;
        case OT_Cast: op = this->create_cast(dt, curPs.cast_spec); break;
        case OT_Equal: op = this->create_equal(dt, curPs.equal_spec); break;
        case OT_Expand: op = this->create_expand(dt, curPs.expand_spec); break;
        case OT_Scatter: op = this->create_scatter(dt, curPs.scatter_spec); break;
        case OT_Gather: op = this->create_gather(dt, curPs.gather_spec); break;
        case OT_Select: op = this->create_select(dt); break;
        case OT_InstanceNorm: op = this->create_instance_norm(dt, curPs.in_spec); break;
        case OT_RoIAlign: op = this->create_roialign(curPs.roialign_spec); break;
        case OT_GenerateProposals: op = this->create_generate_proposals(dt, curPs); break;
        case OT_GAT: op = this->create_gat(dt, curPs.gat_spec); break;
        case OT_ExtractPooling: op = this->create_extract_pooling(dt, curPs.extract_pooling_spec); break;
        case OT_QuantizeLinear: op = this->create_quantize_linear(dt, curPs); break;
        case OT_CumSum: op = this->create_cumsum(dt, curPs.cumsum_spec); break;
        case OT_OneHot: op = this->create_onehot(dt, curPs.onehot_spec); break;
        // A type without a case ends in the same unsupported_layer call that create_activation
        // makes; op has not been assigned at this point.
        default: unsupported_layer(opType);
    }
    return op;
}

// Builds an activation record from a mode alone, for layers whose spec stores no activation
// parameters. The values are zero, so a Relu made this way has a negative slope of 0.
ActivationParamSpec Factory::activation_from_mode(ActivationMode mode)
{
    ActivationParamSpec p;
    memset(&p, 0, sizeof(p));
    p.mode = mode;
    return p;
}

void Factory::check_jump_target(
    const std::map<std::string, int> &indexMap, const std::vector<std::string> &inputs, const std::string &opName)
{
    // The empty test comes first because inputs[0] may be read only when there is an input.
    if (inputs.empty() || indexMap.find(inputs[0]) == indexMap.end()) {
        UNI_ERROR_LOG("%s jumps to %s, which names no operator of the graph.\n", opName.c_str(),
            inputs.empty() ? "nothing" : inputs[0].c_str());
    }
}
