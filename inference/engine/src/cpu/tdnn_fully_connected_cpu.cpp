// The member functions of TdnnFullyConnectedCPU declared in tdnn_fully_connected_cpu.hpp.
#include "tdnn_fully_connected_cpu.hpp"

// Computes a time-delay layer as a fully connected product over rows that join several input
// frames. Shape inference derives the row width, the frame counts and keepOutput;
// build_splice_index prepares the frame numbers to gather, and run then picks the cheapest way to
// present the rows: straight from the input, as a view of its tail, or gathered into the scratch
// buffer. With keepOutput the earlier output frames stay in the buffer and only the newest is
// computed. The frame counts, the index and keepOutput have to agree, which run checks before it
// writes anything to the output.
TdnnFullyConnectedCPU::TdnnFullyConnectedCPU(DataType dataType, TdnnParamSpec paramSpec)
    : FullyConnectedCPU(dataType, fc_param(paramSpec), 0)
{
    this->keepOutput = false;
    this->stepFrames = 1;
    this->tdnnParamSpec = paramSpec;
    this->inputFrames = 0;
    this->outputFrames = 0;
}

std::shared_ptr<Operator> TdnnFullyConnectedCPU::clone()
{
    std::shared_ptr<TdnnFullyConnectedCPU> mem =
        std::shared_ptr<TdnnFullyConnectedCPU>(new TdnnFullyConnectedCPU(this->dt, this->tdnnParamSpec));
    *mem = *this;
    return mem;
}

Status TdnnFullyConnectedCPU::infer_output_tensors_size(
    std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    this->keepOutput = false;
    if (this->tensorPositions.size() != 2) {
        UNI_ERROR_LOG("Tdnn's memory reuse parameter is invalid.\n");
    }
    // A position of -1 marks an output whose buffer still holds the frames of the previous run,
    // which is what computing only the newest frame relies on.
    this->keepOutput = (this->tensorPositions[1] == -1);
    TensorDesc inputDesc = inTensors[0]->get_desc();
    CHECK_REQUIREMENT(inputDesc.nDims == 3);
    // Comes before context_range and the products below, which depend on a valid number of
    // offsets.
    this->check_record();

    I32 cmin, cmax;
    this->context_range(&cmin, &cmax);
    // One joined row holds every feature once per offset: 40 features with 3 offsets make K = 120
    // inputs for the product.
    U64 K = static_cast<U64>(inputDesc.dims[0]) * this->tdnnParamSpec.num_context;
    if (K == 0 || K > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("Tdnn %s: rows of %u features x %u offsets.\n", this->name.c_str(), inputDesc.dims[0],
            this->tdnnParamSpec.num_context);
    }
    this->numInputs = static_cast<U32>(K);
    this->inputFrames = static_cast<I32>(inputDesc.dims[1]);
    // The window spans cmax - cmin + 1 frames and the output loses one frame less than that: 10
    // input frames with offsets -2, 0, 2 leave 10 - 4 = 6.
    I64 frames = static_cast<I64>(inputDesc.dims[1]) - (static_cast<I64>(cmax) - cmin);
    // An input shorter than the window gives an empty output, which run accepts unless the output
    // is kept.
    this->outputFrames = (frames >= 1) ? static_cast<I32>(frames) : 0;
    if (static_cast<I64>(inputDesc.dims[1]) > std::numeric_limits<I32>::max()) {
        UNI_ERROR_LOG("Tdnn %s: %u input frames.\n", this->name.c_str(), inputDesc.dims[1]);
    }
    if (this->keepOutput && this->outputFrames < 1) {
        UNI_ERROR_LOG("Tdnn %s keeps its output, but its %u input frames are fewer than its context window of "
                      "%lld frames.\n",
            this->name.c_str(), inputDesc.dims[1], static_cast<long long>(cmax) - cmin + 1);
    }
    // Needs numInputs, so it can only follow the computation of K.
    this->check_weight_bytes();
    this->singleRow = this->keepOutput && inputDesc.dims[2] == 1;

    TensorDesc outputDesc = inputDesc;
    outputDesc.nDims = 3;
    outputDesc.dims[0] = this->tdnnParamSpec.num_outputs;
    outputDesc.dims[1] = static_cast<U32>(this->outputFrames);
    outTensors[0]->resize(outputDesc);
    return SUCCESS;
}

U32 TdnnFullyConnectedCPU::infer_tmp_bytes()
{
    // The weights must already be described, since the size query below takes the weight tensor.
    CHECK_REQUIREMENT(!this->weightTensors.empty());
    TensorDesc splicedDesc = this->spliced_desc(this->inputTensors[0].get_desc());
    Tensor tmpInput(CPUMem);
    tmpInput.resize(splicedDesc);
    U32 bytes = 0;
    CHECK_STATUS(fully_connected_infer_forward_tmp_bytes(
        tmpInput, this->weightTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
    // The scratch serves two purposes at once: the product works at the front and the joined rows
    // lie at the end, where tail_view puts them. With 1000 bytes for the product and 480 for the
    // rows, the rows start at byte 1000 of 1480. Dropping either term would make the two overlap.
    U64 total = static_cast<U64>(bytes) + spliced_bytes(splicedDesc);
    if (total > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG(
            "Tdnn %s: a scratch of %llu bytes.\n", this->name.c_str(), static_cast<unsigned long long>(total));
    }
    return static_cast<U32>(total);
}

void TdnnFullyConnectedCPU::build_splice_index()
{
    // The window of the newest frame is then one unbroken block at the end of the input, which run
    // reads directly, so no index is needed.
    if (this->keepOutput && this->consecutive_offsets()) {
        return;
    }
    I32 cmin, cmax;
    this->context_range(&cmin, &cmax);
    I64 T = this->inputFrames;
    // When the output is kept, only the last stepFrames frames with a full window are wanted. With
    // 10 frames, cmax = 1 and one step, the loop starts at 10 - 1 - 1 = 8; frame 9 is skipped
    // because it would need frame 10.
    I64 first = this->keepOutput ? T - cmax - this->stepFrames : 0;
    U64 index_num = static_cast<U64>(this->frames()) * this->tdnnParamSpec.num_context;
    if (index_num > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("Tdnn %s: %llu index entries.\n", this->name.c_str(), static_cast<unsigned long long>(index_num));
    }
    this->index = make_tensor_from_desc(tensor1df(DT_U32, DF_NCHW, static_cast<U32>(index_num)));
    // The frame count and the mode are stored with the index so that index_outdated can tell when
    // it no longer fits.
    this->indexFrames = this->inputFrames;
    this->indexKeepsOutput = this->keepOutput;
    U32 *table = static_cast<U32 *>(static_cast<CpuMemory *>(this->index.get_memory().get())->get_ptr());
    U64 id = 0;
    for (I64 t = first; t < T; t++) {
        // Frames whose window reaches over either end of the input are left out. In full mode, 10
        // frames with offsets -2, 0, 2 keep t = 2 to 7: the first row is 0 2 4, the last 5 7 9.
        if (t + cmin < 0 || t + cmin >= T || t + cmax < 0 || t + cmax >= T) {
            continue;
        }
        for (U32 j = 0; j < this->tdnnParamSpec.num_context; j++, id++) {
            // Never write past the index; the count check below refuses one that does not fit.
            if (id < index_num) {
                table[id] = static_cast<U32>(t + this->tdnnParamSpec.context[j]);
            }
        }
    }
    // The rows found must match the size given to the index, or it would hold entries that were
    // never written.
    CHECK_REQUIREMENT(index_num == id);
}

void TdnnFullyConnectedCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    if (inputDesc.nDims != 3 || outputDesc.nDims != 3 || inputDesc.dims[2] != 1) {
        UNI_ERROR_LOG("TdnnFullyConnectedCPU not support batch\n");
    }
    // The input has another length than the one inferred. The counts are taken from the actual
    // tensors, and check_run_shapes below verifies that they belong together.
    if (static_cast<I64>(inputDesc.dims[1]) != this->inputFrames) {
        UNI_WARNING_LOG("use dynamic input Tdnn may encounter error when using clone, because many threads may "
                        "change weight tensor at same time\n");
        this->inputFrames = static_cast<I32>(inputDesc.dims[1]);
        this->outputFrames = static_cast<I32>(outputDesc.dims[1]);
        this->build_splice_index();
    } else if (this->index_outdated()) {
        // The shapes were inferred again for another frame count since the index was built.
        this->build_splice_index();
    }
    this->check_run_shapes(inputDesc, outputDesc);
    if (this->outputFrames == 0) {
        return;  // no frame to compute
    }

    // Makes room for the new frame by moving the kept ones up by one row. With 6 output rows, rows
    // 1 to 5 become 0 to 4 and row 5 is free to be overwritten. This has to happen before the
    // product writes its result.
    if (this->keepOutput) {
        U32 rowBytes = this->tdnnParamSpec.num_outputs * bytesOf(outputDesc.dt);
        U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, this->archInfo.arch));
        for (U32 b = 0; b < outputDesc.dims[2]; b++) {
            U8 *batch = output + static_cast<U64>(b) * outputDesc.dims[1] * rowBytes;
            if (outputDesc.dims[1] > 1) {
                // Source and destination overlap in all but one row, so memmove is required and
                // memcpy would not do.
                std::memmove(batch, batch + rowBytes, static_cast<U64>(outputDesc.dims[1] - 1) * rowBytes);
            }
        }
    }

    ActivationParamSpec activationDesc;
    std::memset(&activationDesc, 0, sizeof(activationDesc));
    activationDesc.mode = this->tdnnParamSpec.activation_type;
    // The first choice is to multiply without copying any frame. A result of false means that the
    // rows still have to be prepared below.
    if (this->run_on_input_rows(inputTensor, outputTensor, activationDesc)) {
        return;
    }

    TensorDesc splicedDesc = this->spliced_desc(inputDesc);
    U32 splicedBytes = spliced_bytes(splicedDesc);
    Tensor spliceResult(CPUMem);
    // In these cases the joined rows already lie next to each other in the input, and a view of
    // them replaces the gathering.
    if ((this->keepOutput && this->consecutive_offsets()) || this->reads_input_in_place(inputTensor, outputTensor)) {
        spliceResult = tail_view(inputTensor, splicedDesc);
    } else {
        // The rows go to the end of the scratch, behind the part reserved for the product by
        // infer_tmp_bytes.
        spliceResult = tail_view(this->temp, splicedDesc);
        EmbedParamSpec embedParamSpec;
        std::memset(&embedParamSpec, 0, sizeof(embedParamSpec));
        embedParamSpec.input_dim = inputDesc.dims[1];
        embedParamSpec.num_output = inputDesc.dims[0];
        embedParamSpec.transpose = false;
        // The gather writes one input row per index entry, so entries times row size must equal
        // the view exactly: 18 entries of 40 four-byte values are 2880 bytes, as are 6 rows of 120
        // such values.
        CHECK_REQUIREMENT(
            this->index.length() * static_cast<U64>(inputDesc.dims[0]) * bytesOf(inputDesc.dt) == splicedBytes);
        CHECK_STATUS(embedding(this->index, inputTensor, embedParamSpec, this->temp, spliceResult, &this->archInfo));
    }

    Tensor tmpOutputTensor = outputTensor;
    // Only the last stepFrames rows are presented as output, so the product cannot touch the
    // frames just moved up.
    if (this->keepOutput) {
        TensorDesc lastDesc = outputDesc;
        lastDesc.dims[1] = static_cast<U32>(this->stepFrames);
        tmpOutputTensor = tail_view(outputTensor, lastDesc);
    }

    // The inherited product reads the operator's own tensor lists. The prepared rows and the
    // output view stand in for the graph's tensors during the call and are swapped back
    // afterwards, so that the next run starts from the real ones.
    this->inputTensors[0] = spliceResult;
    this->outputTensors[0] = tmpOutputTensor;
    this->run_with_activation(activationDesc);
    this->inputTensors[0] = inputTensor;
    this->outputTensors[0] = outputTensor;
}

// Is called while the base class is being constructed, before tdnnParamSpec is set, and therefore
// takes the parameters as an argument. Fields not set here stay zero.
FullyConnectedParamSpec TdnnFullyConnectedCPU::fc_param(TdnnParamSpec p)
{
    FullyConnectedParamSpec fc;
    std::memset(&fc, 0, sizeof(fc));
    fc.num_outputs = p.num_outputs;
    fc.num_slices = 1;
    return fc;
}

void TdnnFullyConnectedCPU::context_range(I32 *cmin, I32 *cmax) const
{
    *cmin = 0;
    *cmax = 0;
    U32 n = this->tdnnParamSpec.num_context;
    // The limit of 8 keeps the loop within the offsets that check_record allows, whatever
    // num_context says. The first offset replaces the initial zeros.
    for (U32 j = 0; j < n && j < 8; j++) {
        I32 c = this->tdnnParamSpec.context[j];
        if (j == 0 || c < *cmin) {
            *cmin = c;
        }
        if (j == 0 || c > *cmax) {
            *cmax = c;
        }
    }
}

// Offsets must rise by exactly one in their given order: -1, 0, 1 qualifies, while -2, 0, 2 and 0,
// -1 do not. A single offset counts as consecutive because the loop has no pair to compare.
bool TdnnFullyConnectedCPU::consecutive_offsets() const
{
    U32 n = this->tdnnParamSpec.num_context;
    for (U32 j = 1; j < n && j < 8; j++) {
        // Widened to 64 bits because adding 1 to the largest I32 would overflow.
        I64 previous = this->tdnnParamSpec.context[j - 1];
        if (static_cast<I64>(this->tdnnParamSpec.context[j]) != previous + 1) {
            return false;
        }
    }
    return true;
}

TensorDesc TdnnFullyConnectedCPU::spliced_desc(TensorDesc inputDesc) const
{
    CHECK_REQUIREMENT(inputDesc.nDims == 3);
    TensorDesc desc = inputDesc;
    desc.nDims = 3;
    // A row is numInputs wide instead of one frame wide, so numInputs must have been set by shape
    // inference.
    desc.dims[0] = this->numInputs;
    desc.dims[1] = static_cast<U32>(this->frames());
    desc.dims[2] = inputDesc.dims[2];
    desc.dims[3] = 1;
    desc.dims[4] = 0;
    desc.dims[5] = 0;
    return desc;
}

U32 TdnnFullyConnectedCPU::spliced_bytes(TensorDesc desc)
{
    U64 elements = static_cast<U64>(desc.dims[0]) * desc.dims[1] * desc.dims[2];
    // Binary types pack eight elements into a byte: 6 rows of 120 take 720 / 8 = 90 bytes.
    U64 bytes = (desc.dt == DT_BIN01 || desc.dt == DT_BIN11) ? elements / 8 : elements * bytesOf(desc.dt);
    if (bytes > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("Tdnn: spliced rows of %llu bytes.\n", static_cast<unsigned long long>(bytes));
    }
    return static_cast<U32>(bytes);
}

// Returns a tensor over the last bytes of the owner's buffer without copying. For 10 frames of 160
// bytes, a window of 3 frames takes 480 bytes and starts at byte 1600 - 480 = 1120, which is frame
// 7.
Tensor TdnnFullyConnectedCPU::tail_view(Tensor owner, TensorDesc desc) const
{
    CpuMemory *memory = static_cast<CpuMemory *>(owner.get_memory().get());
    U32 ownerBytes = owner.bytes();
    U32 capacity = 0;
    memory->capacity(&capacity);
    U32 bytes = tensorNumBytes(desc);
    // The first test keeps the subtraction below from wrapping, the second makes sure that the
    // size the tensor claims is really allocated. A null buffer is accepted only for an empty
    // view.
    if (bytes > ownerBytes || ownerBytes > capacity || (bytes > 0 && memory->get_ptr() == nullptr)) {
        UNI_ERROR_LOG(
            "Tdnn %s: %u bytes do not fit the %u bytes of their buffer.\n", this->name.c_str(), bytes, ownerBytes);
    }
    std::shared_ptr<U8> shared = memory->get_shared_ptr();
    Tensor view(CPUMem);
    view.resize(desc);
    // The pointer shares ownership with the whole buffer while pointing into it, so the memory
    // lives at least as long as the view.
    static_cast<CpuMemory *>(view.get_memory().get())
        ->adopt_buffer(std::shared_ptr<U8>(shared, shared.get() + (ownerBytes - bytes)));
    view.set_scale(owner.get_scale());
    return view;
}

void TdnnFullyConnectedCPU::check_record() const
{
    const char *opName = this->name.c_str();
    // Zero offsets are refused too: they would give rows of no width and a division by zero in the
    // message of check_weight_bytes.
    if (this->tdnnParamSpec.num_context < 1 || this->tdnnParamSpec.num_context > 8) {
        UNI_ERROR_LOG("Tdnn %s: %u context offsets, 1 to 8 are possible.\n", opName, this->tdnnParamSpec.num_context);
    }
    if (this->tdnnParamSpec.num_outputs == 0) {
        UNI_ERROR_LOG("Tdnn %s: the layer has 0 outputs.\n", opName);
    }
    if (static_cast<U32>(this->tdnnParamSpec.activation_type) > static_cast<U32>(AM_Swish)) {
        UNI_ERROR_LOG(
            "Tdnn %s: unknown activation %u.\n", opName, static_cast<U32>(this->tdnnParamSpec.activation_type));
    }
}

void TdnnFullyConnectedCPU::check_weight_bytes() const
{
    U32 size = bytesOf(this->weightSpec.mdt);
    // One weight per output and joined input: 512 outputs of 120 inputs in 4-byte floats need
    // 245760 bytes. The size must match exactly, so a model made for other offsets or features is
    // refused.
    U64 need = static_cast<U64>(this->numInputs) * this->tdnnParamSpec.num_outputs * size;
    if (size == 0 || this->weightSpec.weight_bytes != need) {
        UNI_ERROR_LOG("Tdnn %s: the model holds %u weight bytes, but %u outputs of %u inputs (%u features x %u "
                      "offsets) of %s need %llu.\n",
            this->name.c_str(), this->weightSpec.weight_bytes, this->tdnnParamSpec.num_outputs, this->numInputs,
            this->numInputs / this->tdnnParamSpec.num_context, this->tdnnParamSpec.num_context,
            DataTypeName[this->weightSpec.mdt], static_cast<unsigned long long>(need));
    }
}

void TdnnFullyConnectedCPU::check_run_shapes(TensorDesc inputDesc, TensorDesc outputDesc) const
{
    I32 cmin, cmax;
    this->context_range(&cmin, &cmax);
    // The expected count is worked out again from the actual input, because run may have copied
    // outputFrames from the output tensor without comparing the two.
    I64 frames = static_cast<I64>(inputDesc.dims[1]) - (static_cast<I64>(cmax) - cmin);
    I64 expected = frames >= 1 ? frames : 0;
    bool ok = static_cast<U64>(inputDesc.dims[0]) * this->tdnnParamSpec.num_context == this->numInputs &&
        outputDesc.dims[0] == this->tdnnParamSpec.num_outputs &&
        static_cast<I64>(outputDesc.dims[1]) == this->outputFrames && this->outputFrames == expected &&
        (!this->keepOutput || this->outputFrames >= 1);
    // Scratch space and index matter only if rows may have to be gathered, hence not for an empty
    // output or a kept one with consecutive offsets. Testing ok first means that the joined shape
    // is computed only from dimensions that already match.
    if (ok && this->outputFrames > 0 && !(this->keepOutput && this->consecutive_offsets())) {
        ok = spliced_bytes(this->spliced_desc(inputDesc)) <= this->temp.bytes() &&
            this->index.length() == static_cast<U64>(this->frames()) * this->tdnnParamSpec.num_context;
    }
    if (!ok) {
        UNI_ERROR_LOG("Tdnn %s: input %s and output %s do not match the prepared layer.\n", this->name.c_str(),
            tensorDescToString(inputDesc).c_str(), tensorDescToString(outputDesc).c_str());
    }
}

// Kept outputs need no answer here, since a single offset counts as consecutive and run has then
// already chosen the view.
bool TdnnFullyConnectedCPU::reads_input_in_place(Tensor inputTensor, Tensor outputTensor) const
{
    // One offset c >= 0: the spliced rows are the input's rows c .. T - 1, its tail.
    if (this->keepOutput || this->tdnnParamSpec.num_context != 1 || this->tdnnParamSpec.context[0] < 0) {
        return false;
    }
    // The product must not write over rows it still reads.
    return this->apart(inputTensor, outputTensor);
}

bool TdnnFullyConnectedCPU::run_on_input_rows(
    Tensor inputTensor, Tensor outputTensor, ActivationParamSpec activationDesc)
{
    // Full mode: output frame o reads input frames o - cmin + c_j, at rows of the input's width apart.
    if (this->keepOutput || !this->apart(inputTensor, outputTensor)) {
        return false;
    }
    I32 cmin, cmax;
    this->context_range(&cmin, &cmax);
    U32 width = inputTensor.get_desc().dims[0];
    // Consecutive offsets read one window of the rows of num_context frames from frame o on: one part.
    size_t offsets[8];
    MmmRowsOfA rows = {width, 1, offsets};
    if (!this->consecutive_offsets()) {
        rows.segments = this->tdnnParamSpec.num_context;
        for (U32 j = 0; j < rows.segments && j < 8; j++) {
            // Offsets are counted from the start of the window, in elements: -2, 0, 2 with 40
            // features give 0, 80 and 160, so output frame 0 reads input frames 0, 2 and 4.
            offsets[j] = static_cast<size_t>(static_cast<I64>(this->tdnnParamSpec.context[j]) - cmin) * width;
        }
    }
    // The array behind rows is local, so the description is valid only during this call. The
    // result goes back to run, which gathers the rows itself if it is false.
    return this->run_with_activation(activationDesc, &rows);
}

bool TdnnFullyConnectedCPU::apart(Tensor inputTensor, Tensor outputTensor) const
{
    const U8 *in = static_cast<const U8 *>(get_ptr_from_tensor(inputTensor, this->archInfo.arch));
    const U8 *out = static_cast<const U8 *>(get_ptr_from_tensor(outputTensor, this->archInfo.arch));
    // Without both addresses nothing can be said about overlap, and false makes the callers take
    // the copying path.
    if (in == nullptr || out == nullptr) {
        return false;
    }
    // Buffers that merely touch are apart: an input over bytes 0 to 1599 does not collide with an
    // output starting at 1600.
    return out + outputTensor.bytes() <= in || in + inputTensor.bytes() <= out;
}

bool TdnnFullyConnectedCPU::index_outdated() const
{
    // No index is built for this case, so the stored frame count says nothing about it.
    if (this->keepOutput && this->consecutive_offsets()) {
        return false;
    }
    // The mode counts as well as the length: for the same input, a kept output needs the rows of
    // the newest frame only, the full mode those of all frames.
    return this->indexFrames != this->inputFrames || this->indexKeepsOutput != this->keepOutput;
}
