// Recurrent front-end: output shapes of a cell step and of a sequence, scratch sizes, the filter re-layout and the
// two computations, handed to the CPU layer.
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// The buffer pointers of a list of tensor pointers; none on the GPU kinds.
std::vector<void *> get_data_from_tensor_ptrs(const std::vector<Tensor *> &tensors, Arch arch)
{
    std::vector<void *> data;
    data.reserve(tensors.size());
    for (const Tensor *t : tensors) {
        // A null entry is still pushed for a GPU tensor, so the result keeps the length of the
        // list and index i still belongs to tensor i. The tensor pointers are dereferenced
        // unchecked; callers must rule out null ones first.
        data.push_back(arch_is_gpu(arch) ? nullptr : get_ptr_from_tensor(*t, arch));
    }
    return data;
}

// The descriptors and read-only data of a list of weight tensors, in its order.
struct WeightList {
    // Callers unpack this struct with structured bindings, which go by position: the descriptors
    // must stay first and the data second.
    std::vector<TensorDesc> descs;
    std::vector<const void *> data;
};
WeightList weight_list(const std::vector<Tensor> &tensors, Arch arch)
{
    const std::vector<void *> data = get_data_from_tensors(tensors, arch);
    // A vector of void * does not convert to a vector of const void *, so the pointers are copied
    // element by element through the iterators.
    return {get_desc_from_tensors(tensors), std::vector<const void *>(data.begin(), data.end())};
}

// A width of the record that must fit a descriptor dimension.
U32 record_width(U64 width, const char *what)
{
    // Widths arrive as 64-bit products so that an excess is seen here and not lost in a wrap: two
    // directions of 3,000,000,000 outputs make 6,000,000,000, above the limit of 4,294,967,295.
    if (width > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "RNN: %s of %llu values does not fit a tensor dimension.\n", what, static_cast<unsigned long long>(width));
    }
    return static_cast<U32>(width);
}

// A 2-D {dt, df, [width, rows]} descriptor with dims 2 and 3 of 1.
TensorDesc state_desc(DataType dt, DataFormat df, U32 rows, U32 width)
{
    TensorDesc desc = tensor2df(dt, df, rows, width);
    desc.dims[2] = 1;
    desc.dims[3] = 1;
    return desc;
}

// The width of the cell state c, which differs from that of the output h when there is a
// projection: numOutput 256 with numProjection 512 gives h 256 and c 512. Without a projection
// both are numOutput.
U32 cell_width(const RNNParamSpec &p)
{
    return p.numProjection > 0 ? static_cast<U32>(p.numProjection) : p.numOutput;
}

// A projection of the record: 0 (none) or a positive count.
void check_projection(const RNNParamSpec &p)
{
    if (p.numProjection < 0) {
        UNI_ERROR_LOG("RNN: a projection of %d outputs.\n", p.numProjection);
    }
}

// A given initial state (or part of one) holds the values of the state of every batch row: fewer would leave the
// rest of the state unset (more are refused when the state is taken).
void check_state_input(const Tensor *state, U64 batch, U64 width, const char *what)
{
    if (nullptr == state) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Elements are compared, not shapes, so a state may be laid out in any dimensions as long as
    // it holds enough. A batch of 4 with a width of 768 needs 3072 values.
    U64 values = tensorNumElements64(state->get_desc());
    if (values < batch * width) {
        UNI_ERROR_LOG("RNN: the initial %s %s holds %llu values, but %llu rows of a state of %llu need %llu.\n", what,
            tensorDescToString(state->get_desc()).c_str(), (unsigned long long)values, (unsigned long long)batch,
            (unsigned long long)width, (unsigned long long)(batch * width));
    }
}

}  // namespace

// Sizes the sequence output and, if the caller passes them, the final states. The number of input
// tensors selects which initial states are checked, and the number of output tensors selects
// whether the final state is joined or split into h and c.
Status rnn_infer_output_size(std::vector<Tensor *> inputTensors, RNNParamSpec rnnParamSpec,
    std::vector<Tensor *> outputTensors, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (inputTensors.empty() || nullptr == inputTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (outputTensors.empty() || nullptr == outputTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensors[0]->get_desc();
    U32 n = inputDesc.nDims;
    // The two outermost dimensions are read as batch and steps, so at least two must exist; the
    // inner ones do not affect the output shape.
    if (n < 2 || n > DIM_LEN) {
        return NOT_MATCH;
    }
    check_projection(rnnParamSpec);
    DataType idt = inputDesc.dt;
    U32 batch = inputDesc.dims[n - 1];
    U32 steps = inputDesc.dims[n - 2];
    // These three are 64-bit so that the products below are formed in full before record_width()
    // judges them.
    U64 D = rnnParamSpec.biDirection ? 2 : 1;
    U64 H = rnnParamSpec.numOutput;
    U64 g = cell_width(rnnParamSpec);
    // A whole initial state (h, or c then h for an LSTM), or an initial h and an initial c, of one direction.
    if (inputTensors.size() == 2) {
        // Mode 1 carries a cell state beside h, so its joined state is H + g wide, 256 + 512 = 768
        // in the example of cell_width(); the other modes need only H.
        check_state_input(inputTensors[1], batch, (rnnParamSpec.mode == 1) ? H + g : H, "state");
    } else if (inputTensors.size() == 3) {
        check_state_input(inputTensors[1], batch, H, "h");
        check_state_input(inputTensors[2], batch, g, "c");
    }
    // Both directions lie side by side in a row: batch 2, 10 steps and 256 outputs in two
    // directions give dims {512, 10, 2}.
    TensorDesc outputDesc = tensor3df(idt, DF_MTK, batch, steps, record_width(D * H, "the output row"));
    outputDesc.dims[3] = 1;
    outputTensors[0]->resize(outputDesc);
    if (outputTensors.size() == 3) {
        // Both state tensors are checked before either is resized.
        for (size_t i = 1; i < 3; i++) {
            if (nullptr == outputTensors[i]) {
                CHECK_STATUS(NULL_POINTER);
            }
        }
        outputTensors[1]->resize(state_desc(idt, DF_NORMAL, batch, record_width(D * H, "the last output")));
        outputTensors[2]->resize(state_desc(idt, DF_NORMAL, batch, record_width(D * g, "the last cell state")));
    } else if (outputTensors.size() == 2) {
        if (nullptr == outputTensors[1]) {
            CHECK_STATUS(NULL_POINTER);
        }
        // With two outputs the final state is one tensor. For mode 1 with D = 2, H = 256 and g =
        // 512 it is 2 * 768 = 1536 wide, where the three-output form splits it into 512 and 1024.
        U64 width = (rnnParamSpec.mode == 1) ? D * (H + g) : D * H;
        outputTensors[1]->resize(state_desc(idt, DF_NORMAL, batch, record_width(width, "the last state")));
    }
    return SUCCESS;
}

// One step takes exactly two inputs, x and the previous state, and has no steps dimension. The
// first output is h; a second one, if given, receives the whole new state.
Status rnncell_infer_output_size(std::vector<Tensor *> inputTensors, RNNParamSpec rnnParamSpec,
    std::vector<Tensor *> outputTensors, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (inputTensors.size() != 2) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == inputTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == inputTensors[1]) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (outputTensors.empty() || nullptr == outputTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensors[0]->get_desc();
    DataType idt = DT_F32;
    DataFormat idf = DF_NORMAL;
    U32 batch = 0, xDim = 0;
    // The input must read as a 2-D batch of rows; its type and format carry over to h, while the
    // width of x plays no part in the output sizes.
    CHECK_STATUS(tensor2dGet(inputDesc, &idt, &idf, &batch, &xDim));
    check_projection(rnnParamSpec);
    U64 H = rnnParamSpec.numOutput;
    outputTensors[0]->resize(state_desc(idt, idf, batch, rnnParamSpec.numOutput));
    if (outputTensors.size() == 2) {
        if (nullptr == outputTensors[1]) {
            CHECK_STATUS(NULL_POINTER);
        }
        // The new state has the width of one direction, since a cell step runs only one: H, plus
        // the cell state for mode 1.
        U64 width = H + (rnnParamSpec.mode == 1 ? cell_width(rnnParamSpec) : 0);
        outputTensors[1]->resize(state_desc(idt, DF_NORMAL, batch, record_width(width, "the new state")));
    }
    return SUCCESS;
}

namespace {

// The sequence query and the cell query of the CPU layer share this signature, which lets one
// helper hold the architecture check for both.
typedef Status (*RnnTmpBytesFunction)(TensorDesc, TensorDesc, TensorDesc, RNNParamSpec, U32 *, Arch);

// The scratch of a sequence or of a cell step, from the CPU layer on the CPU kinds.
Status tmp_bytes_on_cpu(RnnTmpBytesFunction function, Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    RNNParamSpec rnnParamSpec, U32 *bytes, Arch arch)
{
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return function(
        inputTensor.get_desc(), filterTensor.get_desc(), outputTensor.get_desc(), rnnParamSpec, bytes, arch);
}

}  // namespace

// Differs from the cell version below only in the CPU function it passes to the shared helper.
Status rnn_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo)
{
    return tmp_bytes_on_cpu(
        rnn_infer_forward_tmp_bytes_cpu, inputTensor, filterTensor, outputTensor, rnnParamSpec, bytes, archInfo->arch);
}

Status rnncell_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo)
{
    return tmp_bytes_on_cpu(rnncell_infer_forward_tmp_bytes_cpu, inputTensor, filterTensor, outputTensor, rnnParamSpec,
        bytes, archInfo->arch);
}

Status rnn_transform_filter_bytes(
    std::vector<Tensor> filterTensors, RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo)
{
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    std::vector<TensorDesc> filterDescs = get_desc_from_tensors(filterTensors);
    // The CPU layer receives a bare pointer without a length, so a list that is too short has to
    // be caught here. Surplus filters are accepted.
    if (filterDescs.size() < rnn_filter_count(rnnParamSpec)) {
        UNI_ERROR_LOG(
            "RNN: %zu filters given, the record has %u.\n", filterDescs.size(), rnn_filter_count(rnnParamSpec));
    }
    return rnn_transform_filter_bytes_cpu(filterDescs.data(), rnnParamSpec, bytes);
}

Status rnn_transform_filter(std::vector<Tensor> filterTensors, RNNParamSpec rnnParamSpec, Tensor tmpTensor,
    std::vector<Tensor *> ftmTensors, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> filterDescs = get_desc_from_tensors(filterTensors);
    std::vector<void *> filters = get_data_from_tensors(filterTensors, arch);
    // This loop must come before get_data_from_tensor_ptrs(), which dereferences every pointer.
    for (Tensor *t : ftmTensors) {
        if (nullptr == t) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    std::vector<void *> ftms = get_data_from_tensor_ptrs(ftmTensors, arch);
    // The target descriptors start out empty and are passed by pointer for the CPU layer to fill;
    // the loop at the end hands them to the target tensors.
    std::vector<TensorDesc> ftmDescs(ftmTensors.size(), tensor0d());
    Status ret = NOT_SUPPORTED;
    if (arch_is_cpu(arch)) {
        U32 count = rnn_filter_count(rnnParamSpec);
        // Sources and targets are both passed as bare arrays, so each list must reach the record's
        // filter count on its own.
        if (filterDescs.size() < count || ftmDescs.size() < count) {
            UNI_ERROR_LOG("RNN: %zu filters and %zu targets given, the record has %u filters.\n", filterDescs.size(),
                ftmDescs.size(), count);
        }
        std::vector<const void *> sources(filters.begin(), filters.end());
        ret = rnn_transform_filter_cpu(
            filterDescs.data(), sources.data(), rnnParamSpec, ftmDescs.data(), ftms.data(), arch);
    }
    for (size_t i = 0; i < ftmTensors.size(); i++) {
        ftmTensors[i]->resize(ftmDescs[i]);
    }
    return ret;
}

Status rnn(std::vector<Tensor> inputTensors, std::vector<Tensor> filterTensors, std::vector<Tensor> biasTensors,
    RNNParamSpec rnnParamSpec, std::vector<Tensor> tmpTensors, std::vector<Tensor> outputTensors, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The first element of each of these three lists is used below, so none may be empty.
    if (inputTensors.empty() || outputTensors.empty() || tmpTensors.empty()) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto [filterDescs, filters] = weight_list(filterTensors, arch);
    auto [biasDescs, biases] = weight_list(biasTensors, arch);
    // A sequence needs the record's full lists, with both directions' weights if it is
    // bidirectional; rnncell() asks for half in that case.
    if (filterDescs.size() < rnn_filter_count(rnnParamSpec) || biasDescs.size() < rnn_bias_count(rnnParamSpec)) {
        UNI_ERROR_LOG("RNN: %zu filters and %zu biases given, the record has %u and %u.\n", filterDescs.size(),
            biasDescs.size(), rnn_filter_count(rnnParamSpec), rnn_bias_count(rnnParamSpec));
    }
    Tensor tmpTensor = tmpTensors[0];
    return rnn_cpu(inputTensors[0].get_desc(), get_ptr_from_tensor(inputTensors[0], arch), filterDescs.data(),
        filters.data(), biasDescs.data(), biases.data(), rnnParamSpec, tmpTensor.bytes(),
        get_ptr_from_tensor(tmpTensor, arch), outputTensors[0].get_desc(), get_ptr_from_tensor(outputTensors[0], arch),
        arch);
}

// Runs a single step for one direction. The caller chooses the direction by the weight lists it
// passes, and the two batch strides go to the kernel unchanged.
Status rnncell(Tensor xTensor, std::vector<Tensor> filterTensors, std::vector<Tensor> biasTensors, Tensor stateTensor,
    RNNParamSpec rnnParamSpec, U32 batchStrideX, U32 batchStrideH, U32 tmpOffset, Tensor tmpTensor, Tensor hTensor,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    auto [filterDescs, filters] = weight_list(filterTensors, arch);
    auto [biasDescs, biases] = weight_list(biasTensors, arch);
    // A cell step reads one direction's lists.
    U32 filterCount = rnn_filter_count(rnnParamSpec) / (rnnParamSpec.biDirection ? 2 : 1);
    // The record's counts cover both directions, so a bidirectional count of 4 means 2 for this
    // step.
    U32 biasCount = rnn_bias_count(rnnParamSpec) / (rnnParamSpec.biDirection ? 2 : 1);
    if (filterDescs.size() < filterCount || biasDescs.size() < biasCount) {
        UNI_ERROR_LOG("RNN: %zu filters and %zu biases given, a cell step reads %u and %u.\n", filterDescs.size(),
            biasDescs.size(), filterCount, biasCount);
    }
    // The kernel's scratch begins tmpOffset bytes into the scratch tensor and holds what remains of it.
    U32 tmpBytes = tmpTensor.bytes();
    U8 *tmp = static_cast<U8 *>(get_ptr_from_tensor(tmpTensor, arch));
    // The remaining size is an unsigned difference: an offset of 128 into 100 bytes would wrap to
    // 4294967268. An offset equal to the size is allowed and leaves 0 bytes.
    if (tmpOffset > tmpBytes) {
        UNI_ERROR_LOG(
            "RNN: a scratch offset of %u bytes lies beyond the %u bytes of the scratch.\n", tmpOffset, tmpBytes);
    }
    // A null scratch pointer stays null, so the kernel does not get a small bogus address made
    // from the offset alone.
    if (tmp != nullptr) {
        tmp += tmpOffset;
    }
    return rnncell_cpu(xTensor.get_desc(), get_ptr_from_tensor(xTensor, arch), filterDescs.data(), filters.data(),
        biasDescs.data(), biases.data(), get_ptr_from_tensor(stateTensor, arch), rnnParamSpec, batchStrideX,
        batchStrideH, tmpBytes - tmpOffset, tmp, hTensor.get_desc(), get_ptr_from_tensor(hTensor, arch), arch);
}
