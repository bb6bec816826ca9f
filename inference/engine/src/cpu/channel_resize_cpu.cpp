// The member functions of ChannelResizeCPU declared in channel_resize_cpu.hpp.
#include "channel_resize_cpu.hpp"

// Pads channels up to whole blocks of 8 or cuts them back, group by group, changing between NCHW
// and NCHWC8 on the way. Shape inference runs first: it settles whether the layer is enabled,
// fills in a record of 0 groups and gives the output its layout. run then relies on those
// decisions, copying the input when the layer is disabled and otherwise checking the shapes before
// convert moves the data.
Status ChannelResizeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(inTensors.size() > 0);
    if (inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    TensorDesc inDesc = inTensors[0]->get_desc();
    CHECK_REQUIREMENT(inDesc.nDims > 0);
    if (this->p.group != 0) {
        this->check_groups();
    } else if (this->p.channel_before != 0 || this->p.channel_after != 0) {
        UNI_ERROR_LOG("ChannelResize %s: a record of 0 groups takes its channel counts from the input, but "
                      "gives %d and %d.\n",
            this->name.c_str(), this->p.channel_before, this->p.channel_after);
    }
    I32 before = this->p.channel_before;
    I32 after = this->p.channel_after;
    DataFormat idf = inDesc.df;
    // Padding an input already in NCHWC8, or cutting one in NCHW, turns the layer off: the output
    // takes the input's descriptor and run copies the bytes.
    if ((after > before && idf == DF_NCHWC8) || (after < before && idf == DF_NCHW)) {
        this->enabled = false;
    }
    TensorDesc outDesc = inDesc;
    if (!this->enabled) {
        // the input as it is
    } else if (before == after && idf == DF_NCHWC8) {
        // Equal counts on a blocked input change the layout alone. A record of 0 groups also lands
        // here, as both its counts are 0.
        this->check_rank(inDesc);
        outDesc.df = DF_NCHW;
    } else {
        this->check_rank(inDesc);
        // Dimensions count from the innermost, so channels are dims[2] of a 4-D tensor and dims[1]
        // of a 3-D one.
        U32 channelAxis = inDesc.nDims - 2;
        if (this->p.group == 0) {
            U32 channels = inDesc.dims[channelAxis];
            // The limit keeps the rounded count below within a signed 32-bit integer.
            if (channels > 0x7FFFFFF0u) {
                UNI_ERROR_LOG("ChannelResize %s: %u channels are too many.\n", this->name.c_str(), channels);
            }
            // The derived counts are written into the record, so run sees them and a later
            // inference takes the other branch. 13 channels give (13 + 7) / 8 * 8 = 16.
            this->p.group = 1;
            this->p.channel_before = static_cast<I32>(channels);
            this->p.channel_after = static_cast<I32>((channels + 7) / 8 * 8);
        } else {
            CHECK_REQUIREMENT((int)inDesc.dims[channelAxis] == this->p.channel_before);
            this->check_groups();
        }
        outDesc.dims[channelAxis] = static_cast<U32>(this->p.channel_after);
        // A cut from 16 to 8 stays in whole blocks and keeps NCHWC8; a cut from 16 to 13 does not
        // and becomes NCHW.
        outDesc.df =
            (this->p.channel_after > this->p.channel_before || this->p.channel_after % 8 == 0) ? DF_NCHWC8 : DF_NCHW;
    }
    outTensors[0]->resize(outDesc);
    return SUCCESS;
}

// The 4-D views let convert use one set of channel and batch indices for both ranks.
void ChannelResizeCPU::run()
{
    check_input_count(this->name, this->inputTensors.size(), 1);
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc inputDesc = tensor_3d_as_4d(inputTensor.get_desc());
    TensorDesc outputDesc = tensor_3d_as_4d(outputTensor.get_desc());
    U8 *input = static_cast<U8 *>(static_cast<CpuMemory *>(inputTensor.get_memory().get())->get_ptr());
    U8 *output = static_cast<U8 *>(static_cast<CpuMemory *>(outputTensor.get_memory().get())->get_ptr());
    U32 inputSize = tensorNumBytes(inputDesc);
    U32 outputSize = tensorNumBytes(outputDesc);
    if (inputSize > 0 && (input == nullptr || output == nullptr)) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!this->enabled) {
        // Input and output may share one buffer, and then there is nothing to copy.
        if (input != output) {
            CHECK_REQUIREMENT(inputSize == outputSize);
            if (inputSize > 0) {
                std::memcpy(output, input, inputSize);
            }
        }
    } else {
        this->check_shapes(inputDesc, outputDesc);
        this->convert(inputDesc, input, outputDesc, output);
    }
    // Moving or padding values does not rescale them, so the input's quantization scale still
    // holds.
    outputTensor.set_scale(inputTensor.get_scale());
}

void ChannelResizeCPU::check_rank(TensorDesc desc) const
{
    if (desc.nDims != 3 && desc.nDims != 4) {
        UNI_ERROR_LOG("ChannelResize %s can resize the channels of a 3-D or 4-D tensor, not of %s.\n",
            this->name.c_str(), tensorDescToString(desc).c_str());
    }
}

// Both counts must divide evenly among the groups, because convert handles each group as a tensor
// of its own.
void ChannelResizeCPU::check_groups() const
{
    I32 group = this->p.group, before = this->p.channel_before, after = this->p.channel_after;
    if (group < 1 || before < 1 || after < 1 || before % group != 0 || after % group != 0) {
        UNI_ERROR_LOG("ChannelResize %s: %d groups can not resize %d channels to %d.\n", this->name.c_str(), group,
            before, after);
    }
    // Padding fills each group up to whole blocks of 8, no further.
    I32 padded = (before / group + 7) / 8 * 8;
    // 20 channels in 2 groups are 10 per group, padded to 16, so only 32 is accepted. A cut is not
    // held to this rule.
    if (after > before && after / group != padded) {
        UNI_ERROR_LOG("ChannelResize %s: padding %d channels in %d groups gives %d channels, not %d.\n",
            this->name.c_str(), before, group, padded * group, after);
    }
}

// Batch, height and width must agree. Channel counts may differ only as the record says; equal
// counts pass whatever the record holds, which the pure layout change with 0 groups needs.
void ChannelResizeCPU::check_shapes(TensorDesc inputDesc, TensorDesc outputDesc) const
{
    U32 cin = inputDesc.dims[2], cout = outputDesc.dims[2];
    bool resized = static_cast<I64>(cin) == this->p.channel_before && static_cast<I64>(cout) == this->p.channel_after;
    if (inputDesc.dims[0] != outputDesc.dims[0] || inputDesc.dims[1] != outputDesc.dims[1] ||
        inputDesc.dims[3] != outputDesc.dims[3] || (cin != cout && !resized)) {
        UNI_ERROR_LOG("ChannelResize %s: the input %s does not fit the output %s.\n", this->name.c_str(),
            tensorDescToString(inputDesc).c_str(), tensorDescToString(outputDesc).c_str());
    }
}

void ChannelResizeCPU::convert(TensorDesc inputDesc, const U8 *input, TensorDesc outputDesc, U8 *output) const
{
    U32 group = this->p.group >= 1 ? static_cast<U32>(this->p.group) : 1;
    U32 n = inputDesc.dims[3], cin = inputDesc.dims[2], cout = outputDesc.dims[2];
    CHECK_REQUIREMENT(outputDesc.dims[3] == n && cin % group == 0 && cout % group == 0);
    if (inputDesc.df == DF_NCHWC8 && outputDesc.df == DF_NCHWC8) {
        if (group > 1) {
            CHECK_STATUS(resizeNCHWC8ChannelGroups(inputDesc, input, group, outputDesc, output));
            return;
        }
        // The leading channels of every image (whole blocks).
        CHECK_REQUIREMENT(cout <= cin && cout % 8 == 0 && cin % 8 == 0);
        // Blocks of 8 channels lie one after another, so the kept channels are a prefix of each
        // image. The divisor of 1 avoids dividing by zero for an empty batch, whose loop does not
        // run.
        U64 inImage = tensorNumBytes(inputDesc) / (n == 0 ? 1 : n);
        U64 outImage = tensorNumBytes(outputDesc) / (n == 0 ? 1 : n);
        for (U32 i = 0; i < n; i++) {
            std::memcpy(output + i * outImage, input + i * inImage, outImage);
        }
        return;
    }
    // One group of one image becomes a tensor by itself. On a blocked side it must hold whole
    // blocks, or the byte offsets would fall inside a block.
    TensorDesc groupIn = inputDesc, groupOut = outputDesc;
    groupIn.dims[3] = groupOut.dims[3] = 1;
    groupIn.dims[2] = cin / group;
    groupOut.dims[2] = cout / group;
    bool toBlocked = outputDesc.df == DF_NCHWC8;
    CHECK_REQUIREMENT(inputDesc.df != DF_NCHWC8 || groupIn.dims[2] % 8 == 0);
    CHECK_REQUIREMENT(!toBlocked || groupOut.dims[2] % 8 == 0);
    U64 inBytes = tensorNumBytes(groupIn), outBytes = tensorNumBytes(groupOut);
    // With 2 images, 2 groups and a padding from 20 to 32, four steps each turn 10 channels into
    // 16. The 64-bit index keeps the offsets from wrapping.
    for (U64 g = 0; g < static_cast<U64>(n) * group; g++) {
        if (toBlocked) {
            CHECK_STATUS(transformNCHWToNCHWC8(groupIn, input + g * inBytes, groupOut, output + g * outBytes));
        } else {
            CHECK_STATUS(transformToNCHW(groupIn, input + g * inBytes, groupOut, output + g * outBytes));
        }
    }
}
