// The member functions of RNNCell and RNNCellCPU declared in rnncell.hpp and rnncell_cpu.hpp.
#include "rnncell_cpu.hpp"

// Runs one step of a recurrent cell: the kernel takes input 0 and the state in input 1, writes
// output 0 and updates the state in place. Shape inference stores xDim, from which
// build_weight_descs() sizes the filters; transform_filter() later replaces those filters with the
// kernel's own form. For a quantised layer infer_tmp_bytes() also sets the clip range, so it has
// to be called before run().
RNNCell::RNNCell(DataType dataType, RNNParamSpec paramSpec)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->xDim = 0;
    this->clipParam.min = 0;
    this->clipParam.max = 0;
}

std::shared_ptr<Operator> RNNCellCPU::clone()
{
    std::shared_ptr<RNNCellCPU> mem = std::shared_ptr<RNNCellCPU>(new RNNCellCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void RNNCellCPU::run()
{
    Tensor xTensor = this->inputTensors[0];
    Tensor stateTensor = this->inputTensors[1];
    Tensor hTensor = this->outputTensors[0];
    Tensor tmpTensor = this->temp;
    U32 tmpOffset = 0;
    // Two or more feature scales mark a quantised layer; its input is clipped to the range that
    // 8-bit codes can express.
    if (this->featureScale.size() >= 2) {
        // The clipped copy of the input lies at the start of the scratch, the kernel's scratch behind it.
        TensorDesc xDesc = xTensor.get_desc();
        if (tmpTensor.bytes() < tensorNumBytes(xDesc)) {
            UNI_ERROR_LOG("RNN %s: the scratch of %u bytes cannot hold the clipped input of %u.\n", this->name.c_str(),
                tmpTensor.bytes(), tensorNumBytes(xDesc));
        }
        Tensor clipped = make_scratch_tensor(get_ptr_from_tensor(tmpTensor, this->archInfo.arch), xDesc);
        CHECK_STATUS(clip(xTensor, this->clipParam, clipped, &this->archInfo));
        xTensor = clipped;
        // Tells the kernel to start its own scratch after the clipped copy. With offset 0 it would
        // overwrite the input it is reading.
        tmpOffset = tensorNumBytes(xDesc);
    }
    CHECK_STATUS(rnncell(xTensor, this->weightTensors, this->biasTensors, stateTensor, this->p, this->xDim,
        this->p.numOutput, tmpOffset, tmpTensor, hTensor, &this->archInfo));
    // By now input 1 holds the new state, so the optional second output is simply a copy of it.
    // Copying before the kernel call would hand out the old state.
    if (this->outputTensors.size() == 2) {
        Tensor newState = this->outputTensors[1];
        std::memcpy(get_ptr_from_tensor(newState, this->archInfo.arch),
            get_ptr_from_tensor(stateTensor, this->archInfo.arch), newState.bytes());
    }
}

Status RNNCellCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || nullptr == inTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    // A bad record is reported before its sizes are used for shapes.
    this->check_record();
    TensorDesc inDim = inTensors[0]->get_desc();
    DataType inputDt = DT_F32;
    DataFormat df = DF_NORMAL;
    U32 iB = 0, iX = 0;
    CHECK_STATUS(tensor2dGet(inDim, &inputDt, &df, &iB, &iX));
    // build_weight_descs() reads this width, so shapes have to be inferred before the weights are
    // described.
    this->xDim = iX;
    CHECK_STATUS(rnncell_infer_output_size(inTensors, this->p, outTensors, &this->archInfo));
    // The kernel updates the state in place: input 1 must hold a state row of the layer's type per batch row.
    TensorDesc stateDesc = inTensors[1]->get_desc();
    // For 2 batch rows of 7 state values at 4 bytes, the state needs 56 bytes. A larger state
    // tensor is accepted.
    U64 need = static_cast<U64>(iB) * this->state_width() * bytesOf(inputDt);
    if (stateDesc.dt != inputDt || tensorNumBytes64(stateDesc) < need) {
        UNI_ERROR_LOG("RNN %s: the state %s does not hold %u rows of %u values of %s.\n", this->name.c_str(),
            tensorDescToString(stateDesc).c_str(), iB, this->state_width(), DataTypeName[inputDt]);
    }
    return SUCCESS;
}

// Returns the scratch size and, for a quantised layer, sets the clip range as a side effect. The
// kernel's own need comes first, and the input's bytes are added for the clipped copy that run()
// makes.
U32 RNNCellCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(rnncell_infer_forward_tmp_bytes(
        this->inputTensors[0], this->gate_filter(), this->outputTensors[0], this->p, &bytes, &this->archInfo));
    if (this->featureScale.size() < 2) {
        return bytes;
    }
    if (this->featureScale[0].empty() || this->featureScale[1].empty()) {
        UNI_ERROR_LOG("RNN %s: a quantised layer without the scales of its input.\n", this->name.c_str());
    }
    CHECK_REQUIREMENT(featureScale[0][0] > 0);
    // One clip range is derived from the first scale, so the second has to be the same.
    CHECK_REQUIREMENT(featureScale[0][0] == featureScale[1][0]);
    F32 s = this->featureScale[0][0];
    // Codes run from -127 to 127 and a value is code / scale: a scale of 63.5 gives the range -2
    // to 2.
    this->clipParam.min = -127.0f / s;
    this->clipParam.max = 127.0f / s;
    // Added in 64 bits, as the sum of two 32-bit counts can wrap.
    U64 total = static_cast<U64>(bytes) + this->inputTensors[0].bytes();
    if (total > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("RNN %s: a scratch of %llu bytes exceeds the 32-bit byte count.\n", this->name.c_str(),
            static_cast<unsigned long long>(total));
    }
    return static_cast<U32>(total);
}

// Describes the filters and biases of each direction. The weight vectors list all tensors of the
// first direction before those of the second, and the class members are replaced only after both
// lists are complete.
Status RNNCellCPU::build_weight_descs()
{
    U32 G = gate_count(this->p.mode);
    if (G == 0) {
        return NOT_SUPPORTED;
    }
    this->check_record();
    DataType wdt = this->weight_type();
    // The stored type matters only if the model brings weight bytes.
    if (this->weightSpec.weight_bytes != 0 && this->weightSpec.dt != wdt) {
        UNI_ERROR_LOG("RNN %s: the model stores %s weights for a layer of %s.\n", this->name.c_str(),
            DataTypeName[this->weightSpec.dt], DataTypeName[wdt]);
    }
    U32 D = this->p.biDirection ? 2 : 1;
    // The library counts cover both directions, so they are divided to get the number per
    // direction. F and Bn index two-entry arrays below and must not exceed 2.
    U32 F = rnn_filter_count(this->p) / D;
    U32 Bn = rnn_bias_count(this->p) / D;
    U64 g = this->cell_width();
    U64 H = this->p.numOutput;
    // The first filter maps input and previous output to the gates, the second maps g cell values
    // to H outputs. With xDim = 80, H = 128, g = 256 and G = 4, they are 1024 rows of 208 and 128
    // rows of 256.
    TensorDesc filterDescs[2] = {weight_desc(wdt, static_cast<U64>(this->xDim) + H, G * g), weight_desc(wdt, g, H)};
    TensorDesc biasDescs[2] = {bias_desc(wdt, G * g), bias_desc(wdt, H)};
    std::vector<Tensor> weights;
    std::vector<Tensor> biases;
    for (U32 d = 0; d < D; d++) {
        for (U32 i = 0; i < F; i++) {
            Tensor t(CPUMem);
            t.resize(filterDescs[i]);
            weights.push_back(t);
        }
        for (U32 i = 0; i < Bn; i++) {
            Tensor t(CPUMem);
            t.resize(biasDescs[i]);
            biases.push_back(t);
        }
    }
    this->weightTensors = weights;
    this->biasTensors = biases;
    return SUCCESS;
}

// Asks the library for the size of each transformed filter, allocates plain byte tensors of those
// sizes and has them filled. From then on weightTensors holds these one-dimensional buffers, so
// the original filter shapes can no longer be read from it.
Status RNNCellCPU::transform_filter()
{
    std::vector<U32> bytes(this->weightTensors.size(), 0);
    CHECK_STATUS(rnn_transform_filter_bytes(this->weightTensors, this->p, bytes.data(), &this->archInfo));
    std::vector<Tensor> ftmTensors;
    std::vector<Tensor *> tmpFilter;
    ftmTensors.reserve(bytes.size());
    for (U32 size : bytes) {
        TensorDesc desc = tensor1df(DT_U8, DF_NCHW, size);
        desc.dims[1] = desc.dims[2] = desc.dims[3] = 1;
        ftmTensors.push_back(make_tensor_from_desc(desc));
    }
    // Pointers are taken after the vector is complete, because growing a vector can move its
    // elements.
    for (Tensor &t : ftmTensors) {
        tmpFilter.push_back(&t);
    }
    CHECK_STATUS(rnn_transform_filter(this->weightTensors, this->p, this->temp, tmpFilter, &this->archInfo));
    this->weightTensors = ftmTensors;
    return SUCCESS;
}

// The 8-bit quantised layer types still store their weights as floats of the matching width, so
// weights are described with that float type; other layer types use their own.
DataType RNNCellCPU::weight_type() const
{
    if (this->dt == DT_F32_8Q) {
        return DT_F32;
    }
    if (this->dt == DT_F16_8Q) {
        return DT_F16;
    }
    return this->dt;
}

void RNNCellCPU::check_record() const
{
    if (this->p.numOutput == 0) {
        UNI_ERROR_LOG("RNN %s: a cell of 0 outputs.\n", this->name.c_str());
    }
    // A projection is accepted only for mode 1, the mode that has a cell state to project from.
    if (this->p.mode != 1 && this->p.numProjection > 0) {
        UNI_ERROR_LOG("RNN %s: a GRU cell (mode %u) has no projection, but the layer asks for %d units.\n",
            this->name.c_str(), this->p.mode, this->p.numProjection);
    }
}

// Builds a two-dimensional filter descriptor. Sizes arrive in 64 bits so that they can be compared
// with the 32-bit limits before they are narrowed for the dims.
TensorDesc RNNCellCPU::weight_desc(DataType wdt, U64 columns, U64 rows) const
{
    if (columns > 0xFFFFFFFFull || rows > 0xFFFFFFFFull || columns * rows * bytesOf(wdt) > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("RNN %s: a filter of %llu rows of %llu values exceeds the 32-bit byte count.\n",
            this->name.c_str(), static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns));
    }
    TensorDesc desc = tensor2df(wdt, DF_NK, static_cast<U32>(rows), static_cast<U32>(columns));
    // The dims beyond the rank are set to 1, so code that multiplies all four still gets the right
    // count.
    desc.dims[2] = desc.dims[3] = 1;
    return desc;
}

// Describes a bias as a one-dimensional tensor, with the byte limit tested on the 64-bit length:
// 1024 values of 4 bytes count as 4096.
TensorDesc RNNCellCPU::bias_desc(DataType wdt, U64 length) const
{
    if (length * bytesOf(wdt) > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("RNN %s: a bias of %llu values exceeds the 32-bit byte count.\n", this->name.c_str(),
            static_cast<unsigned long long>(length));
    }
    TensorDesc desc = tensor1df(wdt, DF_NCHW, static_cast<U32>(length));
    desc.dims[1] = desc.dims[2] = desc.dims[3] = 1;
    return desc;
}
