// The member functions of Splice and SpliceCPU declared in splice.hpp and splice_cpu.hpp.
#include "splice_cpu.hpp"

// Joins each frame with its neighbours at the given context offsets by gathering rows through an
// index table. Shape inference sets the input and output frame counts; transform_filter then puts
// a table for them into weightTensors[0], either the one from the model or one computed from the
// offsets. The run compares tableFrames with the current frame count, renews the table if they
// differ, and hands it to the embedding kernel. In the static case the model's table must have
// been loaded before transform_filter is called.
Splice::Splice(DataType dataType, SpliceParamSpec paramSpec)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->inputFrameSize = 0;
    this->outputFrameSize = 0;
}

std::shared_ptr<Operator> SpliceCPU::clone()
{
    std::shared_ptr<SpliceCPU> mem = std::shared_ptr<SpliceCPU>(new SpliceCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void SpliceCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    CHECK_REQUIREMENT(inputDesc.nDims == 3 && outputDesc.nDims == 3);
    // The input's frame count differs from the inferred one, so both counts are taken from the
    // actual tensors before the table is rebuilt from them.
    if (inputDesc.dims[1] != this->inputFrameSize) {
        UNI_WARNING_LOG("use dynamic input Splice may encounter error when using clone, because many threads "
                        "may change weight tensor at same time\n");
        this->inputFrameSize = inputDesc.dims[1];
        this->outputFrameSize = outputDesc.dims[1];
        this->transform_filter();
    } else if (this->tableFrames != static_cast<I64>(this->inputFrameSize)) {
        // The shapes were inferred again for another frame count since the table was made.
        this->transform_filter();
    }
    // The gather writes one row of F values per table entry: the output must hold exactly those rows.
    U64 rows = static_cast<U64>(this->outputFrameSize) * static_cast<U64>(this->p.num_context);
    CHECK_REQUIREMENT(!this->weightTensors.empty() && this->weightTensors[0].length() == rows &&
        outputDesc.dims[1] == this->outputFrameSize &&
        static_cast<U64>(outputDesc.dims[0]) ==
            static_cast<U64>(inputDesc.dims[0]) * static_cast<U64>(this->p.num_context));
    // With no output frames or no offsets there is nothing to gather.
    if (rows == 0) {
        return;
    }
    EmbedParamSpec embedParamSpec;
    std::memset(&embedParamSpec, 0, sizeof(embedParamSpec));
    // The input's frames play the part of the embedding's dictionary: input_dim is the number of
    // rows and num_output the length of one row.
    embedParamSpec.input_dim = this->inputFrameSize;
    embedParamSpec.num_output = inputDesc.dims[0];
    embedParamSpec.transpose = false;
    // Table entry k copies frame k, and num_context rows in succession fill one output frame, so
    // no reshaping is needed afterwards.
    CHECK_STATUS(
        embedding(this->weightTensors[0], inputTensor, embedParamSpec, this->temp, outputTensor, &this->archInfo));
}

Status SpliceCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    // The number of offsets must be checked before context_range walks the context array.
    this->check_record();
    TensorDesc inputDesc = inTensors[0]->get_desc();
    CHECK_REQUIREMENT(inputDesc.nDims == 3);
    this->inputFrameSize = inputDesc.dims[1];
    I64 frames;
    // The model's table fixes the number of output frames: 36 bytes of 4-byte entries are 9
    // entries, which with 3 offsets give 3 frames.
    if (this->is_static_case()) {
        U32 bytes = bytesOf(this->weightSpec.mdt);
        I64 entries = (bytes == 0) ? 0 : this->weightSpec.weight_bytes / bytes;
        frames = (this->p.num_context == 0) ? 0 : entries / this->p.num_context;
        if (frames * this->p.num_context != entries) {
            UNI_ERROR_LOG("Splice %s: the model's index table has %lld entries, not a multiple of the %d "
                          "context offsets.\n",
                this->name.c_str(), static_cast<long long>(entries), this->p.num_context);
        }
    } else {
        I32 lo, hi;
        this->context_range(&lo, &hi);
        // Offsets -1, 0, 1 on 5 frames leave 5 - 1 - 1 = 3 frames. The sum is signed and 64 bits
        // wide because a short input makes it negative: 2 frames with offsets from -3 to 3 give
        // -4, which becomes 0 below.
        frames = static_cast<I64>(this->inputFrameSize) + lo - hi;
    }
    this->outputFrameSize = static_cast<U32>(std::max<I64>(frames, 0));
    // The product is formed in 64 bits so that an overflow is seen before it is narrowed to a
    // dimension: 40 features with 3 offsets give 120.
    U64 width = static_cast<U64>(inputDesc.dims[0]) * static_cast<U64>(this->p.num_context);
    if (width > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("Splice %s: %u features x %d offsets do not fit a tensor dimension.\n", this->name.c_str(),
            inputDesc.dims[0], this->p.num_context);
    }
    TensorDesc outputDesc = inputDesc;
    outputDesc.nDims = 3;
    outputDesc.dims[0] = static_cast<U32>(width);
    outputDesc.dims[1] = this->outputFrameSize;
    outTensors[0]->resize(outputDesc);
    return SUCCESS;
}

Status SpliceCPU::build_weight_descs()
{
    // Without a table in the model no tensor is described here, and transform_filter adds the
    // computed one later.
    if (this->weightSpec.weight != nullptr) {
        U32 bytes = bytesOf(this->weightSpec.mdt);
        U32 entries = (bytes == 0) ? 0 : this->weightSpec.weight_bytes / bytes;
        TensorDesc desc = tensor1df(DT_U32, DF_NCHW, entries);
        Tensor tensor;
        tensor.resize(desc);
        this->weightTensors = std::vector<Tensor>{tensor};
    }
    return SUCCESS;
}

Status SpliceCPU::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    Status status = WeightOperator::init_weight_bias_from_model(modelPtr);
    if (status == SUCCESS && !this->weightTensors.empty()) {
        // Keeps a handle on the loaded table so that transform_filter can put it back into
        // weightTensors[0].
        this->modelIndex = this->weightTensors[0];
        this->modelIndexBound = true;
    }
    return status;
}

Status SpliceCPU::transform_filter()
{
    if (this->is_static_case()) {
        CHECK_REQUIREMENT(this->modelIndexBound && !this->weightTensors.empty());
        this->weightTensors[0] = this->modelIndex;
        // The model's table does not depend on the frame count; recording the count only keeps the
        // run from coming here each time.
        this->tableFrames = this->inputFrameSize;
        return SUCCESS;
    }
    I32 lo, hi;
    this->context_range(&lo, &hi);
    U64 entries = static_cast<U64>(this->outputFrameSize) * static_cast<U64>(this->p.num_context);
    if (entries > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("Splice %s: %llu index entries do not fit a tensor.\n", this->name.c_str(),
            static_cast<unsigned long long>(entries));
    }
    Tensor index = make_tensor_from_desc(tensor1df(DT_U32, DF_NCHW, static_cast<U32>(entries)));
    U32 *table = static_cast<U32 *>(static_cast<CpuMemory *>(index.get_memory().get())->get_ptr());
    U32 id = 0;
    I64 frames = this->inputFrameSize;
    for (I64 i = 0; i<frames &&this->p.num_context> 0; i++) {
        // Checking the lowest and highest offset covers those between them. With offsets -1, 0, 1
        // and 5 frames, i runs over 1, 2, 3 and the table becomes 0 1 2, 1 2 3, 2 3 4.
        if (i + lo < 0 || i + lo >= frames || i + hi < 0 || i + hi >= frames) {
            continue;
        }
        for (I32 j = 0; j < this->p.num_context; j++, id++) {
            // Never write past the table; the count check below refuses a table that does not fit.
            if (id < entries) {
                table[id] = static_cast<U32>(this->p.context[j] + i);
            }
        }
    }
    // The output was sized from the offset range alone, so the entries counted by the loop must
    // agree with it.
    CHECK_REQUIREMENT(this->outputFrameSize * this->p.num_context == id);
    if (this->weightTensors.empty()) {
        this->weightTensors.push_back(index);
    } else {
        this->weightTensors[0] = index;
    }
    this->tableFrames = this->inputFrameSize;
    return SUCCESS;
}

void SpliceCPU::check_record() const
{
    // The bound of 8 also limits the loops over context, which run up to num_context.
    if (this->p.num_context < 0 || this->p.num_context > 8) {
        UNI_ERROR_LOG(
            "Splice %s: %d context offsets, at most 8 are possible.\n", this->name.c_str(), this->p.num_context);
    }
}

void SpliceCPU::context_range(I32 *lo, I32 *hi) const
{
    *lo = 0;
    *hi = 0;
    // The first offset replaces the initial zeros, so offsets 2 and 3 give the range 2 to 3 and
    // not 0 to 3. Without offsets both ends stay 0.
    for (I32 j = 0; j < this->p.num_context; j++) {
        if (j == 0 || this->p.context[j] < *lo) {
            *lo = this->p.context[j];
        }
        if (j == 0 || this->p.context[j] > *hi) {
            *hi = this->p.context[j];
        }
    }
}
