/*
 * Turns a ModelSpec into a graph of operators, gives its tensors memory and runs it on the CPU.
 * build_graph makes the operators and fills tensorMap, where one name joins a layer's output to
 * the next layer's input. prepare relies on the list from collect_operator_names; it infers
 * shapes, picks algorithms, transforms filters, folds small layers into the one before them and
 * assigns storage. mark_model_io ties the model's inputs and outputs to tensors in tensorMap, so
 * it has to come before data is bound. Binding inputs, run and reading outputs can then repeat,
 * with resize_inputs for new shapes and clone for a graph with buffers of its own.
 */
#include "cnn.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "control_flow.h"
#include "cpu/fusion_cpu.hpp"
#include "memory_cpu.hpp"

// Backward jumps one run may take: far more than a loop over the frames of an utterance needs.
static const U32 kMaxBackwardJumps = 1u << 16;

#ifndef QIV_MODEL_MEMORY_BUDGET
// 2^30 bytes, 1 GiB, unless the build defines its own figure. The suffix keeps the constant 64
// bits wide, like the sums compared with it.
#define QIV_MODEL_MEMORY_BUDGET (1ull << 30)
#endif
// The most bytes that the tensors and scratch of one prepared network may take.
static const U64 kModelMemoryBudget = QIV_MODEL_MEMORY_BUDGET;
// The layer at work, for a status check of its kernels that fails with NOT_SUPPORTED or NOT_MATCH: its name and
// kind first, then its schedule, the types and shapes it was given and what the status says of them.
static void describe_layer(const void *subject, Status status, char *text, size_t capacity)
{
    // The context travels as a const void pointer; this gives back the Operator that LayerAtWork
    // registered, so no other kind of object may be registered with this function.
    Operator *op = const_cast<Operator *>(static_cast<const Operator *>(subject));
    auto list = [](const std::vector<Tensor> &tensors) {
        std::string line;
        for (const Tensor &tensor : tensors) {
            // The separator goes in front of the second and later entries, so two tensors read "a;
            // b" with nothing trailing.
            line += (line.empty() ? "" : "; ") + tensorDescToString(tensor.get_desc());
        }
        return line.empty() ? std::string("none") : line;
    };
    // NOT_MATCH gets the wording about shapes; any other status that arrives here gets the wording
    // about unsupported types.
    const bool mismatch = (status == NOT_MATCH);
    // snprintf cuts the text to `capacity`. The strings returned by list() are temporaries that
    // live until this statement ends, which is why their c_str() pointers are used inside the call
    // and not kept.
    snprintf(text, capacity, "layer %s (%s) on %s %s: inputs %s, outputs %s; %s.", op->get_name().c_str(),
        OperatorTypeName[op->op_type()], ArchName[op->get_arch()],
        mismatch ? "was given shapes that do not fit together" : "can not compute the types it is given",
        list(op->get_input_tensors()).c_str(), list(op->get_output_tensors()).c_str(),
        mismatch ? "its kernel found the dims or layouts of its tensors, filters or record inconsistent"
                 : "its kernel does not support this element type, layout or mode on this processor class");
}

// Names `op` to the failed status checks of this thread while it lives.
class LayerAtWork {
public:
    // Hands over the raw pointer and takes no ownership, so the operator must outlive this object.
    explicit LayerAtWork(const Operator *op)
    {
        qiv_set_status_context(describe_layer, op);
    }
    // Clears the context instead of putting an earlier one back. Two of these must therefore not
    // nest on one thread: the end of the inner one would leave the outer layer unnamed.
    ~LayerAtWork()
    {
        qiv_set_status_context(nullptr, nullptr);
    }
    // A copy would clear the context in its own destructor while the original was still at work.
    LayerAtWork(const LayerAtWork &) = delete;
    LayerAtWork &operator=(const LayerAtWork &) = delete;
};

// Describes n plain bytes: with one dimension of U8, the element count equals the size in bytes.
// The dims beyond nDims are set to 1, so a product over four dims also gives n.
static TensorDesc byte_tensor_desc(U32 n)
{
    TensorDesc desc = tensor0d();
    desc.dt = DT_U8;
    desc.df = DF_NCHW;
    desc.nDims = 1;
    desc.dims[0] = n;
    desc.dims[1] = 1;
    desc.dims[2] = 1;
    desc.dims[3] = 1;
    return desc;
}

// With n = 0 this gives a placeholder: build_graph and add_tensor register such tensors under
// their names long before a shape is known, and a later resize gives them one.
std::shared_ptr<Tensor> allocate_tensor(U32 n)
{
    std::shared_ptr<Tensor> tensor = std::make_shared<Tensor>(CPUMem);
    tensor->resize(byte_tensor_desc(n));
    tensor->alloc();
    return tensor;
}

// A tensor whose memory borrows `buffer`, sized to `desc`.
static Tensor borrowed_tensor(TensorDesc desc, std::shared_ptr<U8> buffer)
{
    Tensor tensor(CPUMem);
    tensor.resize(desc);
    // The cast is unchecked; it holds because the tensor was created with CPUMem just above.
    std::static_pointer_cast<CpuMemory>(tensor.get_memory())->adopt_buffer(buffer);
    return tensor;
}

// Wraps a caller's raw pointer with a deleter that does nothing, so dropping the last reference
// leaves the memory alone. The caller must keep the buffer alive for as long as a tensor borrows
// it.
static std::shared_ptr<U8> unowned(U8 *pointer)
{
    return std::shared_ptr<U8>(pointer, [](U8 *) {});
}

// Copies the caller's bytes into a model input; the input's scale becomes that of a fresh tensor, 0.
static void copy_into(Tensor *input, U8 *bytes, bool blocking)
{
    // No length comes with `bytes`: the view takes its size from the input's descriptor, so the
    // caller's buffer must hold at least that many bytes.
    Tensor borrowed = borrowed_tensor(input->get_desc(), unowned(bytes));
    input->set_scale(borrowed.get_scale());
    CHECK_STATUS(input->get_memory()->copy_from(borrowed.get_memory().get(), blocking));
}

// The channels of one block of a channel-blocked layout; 0 for a layout without channel blocks.
static U32 channel_block(DataFormat df)
{
    switch (df) {
        case DF_NCHWC4: return 4;
        case DF_NCHWC8: return 8;
        case DF_NCHWC16: return 16;
        default: return 0;
    }
}

// A model input in a channel-blocked layout holds whole blocks: the caller's bytes fill every lane of every block,
// and no kernel reads a lane that nothing has written.
static void check_input_layout(const std::string &inputName, TensorDesc desc)
{
    U32 block = channel_block(desc.df);
    // Keeps the index below in range: with fewer than two dims there is no channel dimension, and
    // a rank above DIM_LEN is not used to index dims.
    if (block == 0 || desc.nDims < 2 || desc.nDims > DIM_LEN) {
        return;
    }
    // Dims run from the innermost outwards, so the channels stand one place before the outermost
    // dimension: dims[2] when nDims is 4.
    U32 channels = desc.dims[desc.nDims - 2];
    // With blocks of 8, 16 channels pass (two whole blocks), while 12 leave a remainder of 4 and
    // are reported.
    if (channels % block != 0) {
        UNI_ERROR_LOG("the model input %s is laid out in %s, in blocks of %u channels, but has %u channels: not a "
                      "whole number of blocks.\n",
            inputName.c_str(), DataFormatName[desc.df], block, channels);
    }
}

// The tensors `op` writes, given its input and output names: its outputs, and a copy's destination too.
static std::vector<std::string> written_tensors(
    const std::shared_ptr<Operator> &op, const std::vector<std::vector<std::string>> &names)
{
    // In these name lists entry 0 holds the inputs and entry 1 the outputs, the form in which
    // add_tensor stores them.
    std::vector<std::string> written = names[1];
    // A copy names its destination as its second input, so the output list alone would miss this
    // write.
    if (op->op_type() == OT_Copy && names[0].size() >= 2) {
        written.push_back(names[0][1]);
    }
    return written;
}

// Every tensor an operator writes has memory: a storage position of -1 (a buffer of its own) or a slot at one of its
// mentions at least. Positions below -1 give none, and a kernel would write through a null pointer. Model inputs
// take the caller's buffers and shared weights the model's.
static void check_written_storage(const std::vector<std::shared_ptr<Operator>> &ops,
    const std::map<std::string, std::vector<std::vector<std::string>>> &operatorTensorMap,
    const std::map<std::string, std::shared_ptr<Tensor>> &modelInputs, const std::set<std::string> &sharedWeights)
{
    // First pass: gathers the names that get memory at one mention or more. It has to cover the
    // whole list before the second pass judges a writer, because the mention that gives storage
    // may belong to a later operator.
    std::set<std::string> stored;
    for (const std::shared_ptr<Operator> &op : ops) {
        const std::vector<std::vector<std::string>> &names = operatorTensorMap.at(op->get_name());
        const std::vector<I32> &positions = op->get_input_positions();
        // Positions form one flat list, inputs first and outputs after them, so c runs on from one
        // name list into the next.
        size_t c = 0;
        for (const std::vector<std::string> &list : names) {
            for (const std::string &tensorName : list) {
                // A mention past the end of the positions does not count as storage.
                if (c < positions.size() && positions[c] >= -1) {
                    stored.insert(tensorName);
                }
                c++;
            }
        }
    }
    for (const std::shared_ptr<Operator> &op : ops) {
        const std::vector<std::vector<std::string>> &names = operatorTensorMap.at(op->get_name());
        const std::vector<I32> &positions = op->get_input_positions();
        for (const std::string &tensorName : written_tensors(op, names)) {
            // One source of memory is enough: a slot or own buffer somewhere, the caller's buffer
            // for a model input, or the shared weight's own.
            if (stored.count(tensorName) > 0 || modelInputs.count(tensorName) > 0 ||
                sharedWeights.count(tensorName) > 0) {
                continue;
            }
            // The position of this mention: an output's comes after the inputs', a copy's destination is input 1.
            auto at = std::find(names[1].begin(), names[1].end(), tensorName);
            // With two inputs, the first output has index 2 + 0 = 2. A written name that is not
            // among the outputs can only be a copy's destination, hence index 1.
            size_t c = (at != names[1].end()) ? names[0].size() + static_cast<size_t>(at - names[1].begin()) : 1;
            I32 position = (c < positions.size()) ? positions[c] : -1;
            UNI_ERROR_LOG("operator %s (%s) writes the tensor %s, but its storage position %d gives it no memory and "
                          "no other position of it does.\n",
                op->get_name().c_str(), OperatorTypeName[op->op_type()], tensorName.c_str(), position);
        }
    }
}

// Every operator input is a model input or the output of an earlier operator (a copy also writes its destination):
// anything else would be read as an empty tensor or as memory that nothing has written yet.
static void check_tensor_producers(const std::vector<std::shared_ptr<Operator>> &ops,
    const std::map<std::string, std::vector<std::vector<std::string>>> &operatorTensorMap,
    const std::vector<std::string> &modelInputNames)
{
    // The return type is spelled out because a lambda would otherwise return the name lists by
    // value and copy them at each call.
    auto names_of = [&](const std::shared_ptr<Operator> &op) -> const std::vector<std::vector<std::string>> & {
        return operatorTensorMap.at(op->get_name());
    };
    auto written_by = [&](const std::shared_ptr<Operator> &op) { return written_tensors(op, names_of(op)); };
    // Grows as the walk goes down the list, so at operator i it holds the model inputs and what
    // operators 0 to i - 1 write.
    std::set<std::string> produced(modelInputNames.begin(), modelInputNames.end());
    for (size_t i = 0; i < ops.size(); i++) {
        // Inputs are looked up before the operator's own writes are added, so it can not pass as
        // the producer of what it reads. A copy's destination is among its inputs and needs an
        // earlier producer as well.
        for (const std::string &tensorName : names_of(ops[i])[0]) {
            if (produced.count(tensorName) > 0) {
                continue;
            }
            // The input is already known to be wrong here; the search through later operators
            // serves to tell a bad order from a tensor that nobody produces.
            for (size_t k = i + 1; k < ops.size(); k++) {
                std::vector<std::string> later = written_by(ops[k]);
                if (std::find(later.begin(), later.end(), tensorName) != later.end()) {
                    UNI_ERROR_LOG("operator %s reads the tensor %s before operator %s produces it.\n",
                        ops[i]->get_name().c_str(), tensorName.c_str(), ops[k]->get_name().c_str());
                }
            }
            UNI_ERROR_LOG("operator %s reads the tensor %s, which no operator and no model input produces.\n",
                ops[i]->get_name().c_str(), tensorName.c_str());
        }
        for (const std::string &tensorName : written_by(ops[i])) {
            produced.insert(tensorName);
        }
    }
}

// Merges one operator's tensors into the slot plan. A slot is as large as the biggest tensor ever
// planned into it and does not shrink, so a return to smaller shapes needs no new storage. Tensors
// of 100 and 60 bytes at position 2 of an empty plan give slot sizes 0, 0 and 100.
void StoragePlan::add_operator(std::shared_ptr<Operator> op, const std::vector<std::string> &tensorNames)
{
    (void)tensorNames;
    std::vector<I32> &positions = op->get_input_positions();
    std::vector<Tensor> inputs = op->get_input_tensors();
    std::vector<Tensor> outputs = op->get_output_tensors();
    // The lambda calls below index positions without a check of their own; this one covers them.
    CHECK_REQUIREMENT(positions.size() >= inputs.size() + outputs.size());
    auto plan = [&](const Tensor &tensor, I32 p) {
        U32 bytes = tensor.bytes();
        if (p >= 0) {
            // Slots may be met in any order; those skipped over start at 0 bytes until a tensor
            // claims them.
            if (this->slotSizes.size() <= (size_t)p) {
                this->slotSizes.resize((size_t)p + 1, 0);
            }
            // Growth alone marks the storage as outdated, since a smaller tensor still fits the
            // slot that exists.
            if (this->slotSizes[p] < bytes) {
                this->slotSizes[p] = bytes;
                this->storageOutdated = true;
            }
        } else if (!this->storageOutdated) {
            // A tensor outside the slots is measured against the buffer it has now. Once the
            // storage is known to be outdated the question is settled and this is skipped.
            U32 capacity = 0;
            tensor.get_memory()->capacity(&capacity);
            if (bytes > capacity) {
                this->storageOutdated = true;
            }
        }
    };
    for (size_t k = 0; k < inputs.size(); k++) {
        plan(inputs[k], positions[k]);
    }
    for (size_t j = 0; j < outputs.size(); j++) {
        plan(outputs[j], positions[inputs.size() + j]);
    }
}

CNN::CNN() : tmpTensor(CPUMem)
{
    // No storage exists yet, so a resize must not conclude that the present buffers will do.
    this->storagePlan.storageOutdated = true;
}

CNN::CNN(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName)
    : CNN(affinityPolicy, dataType, std::move(modelName), default_cpu_info_source())
{}

CNN::CNN(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName, CpuInfoSource source)
    : Model(affinityPolicy, dataType, std::move(modelName), source), tmpTensor(CPUMem)
{
    this->storagePlan.storageOutdated = true;
}

// The member-wise copy shares the source's operators and tensors through their shared pointers.
// clone starts from this and then replaces them, so a plain copy is not an independent graph.
CNN::CNN(const CNN &) = default;

CNN &CNN::operator=(CNN &&cnn)
{
    // Without this, the clearing further down would empty the very object being assigned to.
    if (this == &cnn) {
        return *this;
    }
    // A named parameter is an lvalue, so the base part is copied here and not moved.
    Model::operator=(cnn);
    this->tensorMap = std::move(cnn.tensorMap);
    this->operatorMap = std::move(cnn.operatorMap);
    this->operatorTensorMap = std::move(cnn.operatorTensorMap);
    this->sharedWeightTensorNames = std::move(cnn.sharedWeightTensorNames);
    this->modelInputNames = std::move(cnn.modelInputNames);
    this->inputTensors = std::move(cnn.inputTensors);
    this->modelOutputNames = std::move(cnn.modelOutputNames);
    this->outputTensors = std::move(cnn.outputTensors);
    this->storageMemory = std::move(cnn.storageMemory);
    this->tmpTensor = cnn.tmpTensor;
    this->operatorNames = std::move(cnn.operatorNames);
    this->storagePlan = cnn.storagePlan;
    // A moved-from container is valid but its content is unspecified; clearing makes the source
    // definitely empty.
    cnn.tensorMap.clear();
    cnn.operatorMap.clear();
    cnn.operatorTensorMap.clear();
    cnn.sharedWeightTensorNames.clear();
    cnn.modelInputNames.clear();
    cnn.inputTensors.clear();
    cnn.modelOutputNames.clear();
    cnn.outputTensors.clear();
    cnn.storageMemory.clear();
    // The scratch was copied above, so the source gets a fresh tensor and no longer refers to the
    // same memory.
    cnn.tmpTensor = Tensor(CPUMem);
    cnn.operatorNames.clear();
    cnn.storagePlan = StoragePlan();
    return *this;
}

// Compares where the buffers start, not names or shapes. Two tensors without a buffer are not the
// same, which lets unbound inputs pass in check_clone. Both must live in CPU memory, as the casts
// are unchecked.
bool is_same_tensor(Tensor a, Tensor b)
{
    const void *pa = std::static_pointer_cast<CpuMemory>(a.get_memory())->get_ptr();
    const void *pb = std::static_pointer_cast<CpuMemory>(b.get_memory())->get_ptr();
    return pa != nullptr && pa == pb;
}

// Copies the shell of the graph, swaps in new operators and tensors, then repeats shape inference
// and storage assignment so that the clone gets its own buffers. Shared weights are the exception
// and stay the source's tensors.
CNN CNN::clone() const
{
    CNN cnn(*this);
    for (size_t i = 0; i < cnn.ops.size(); i++) {
        // run walks `ops` while shape inference looks operators up in operatorMap, so both must
        // end up with the same new object.
        cnn.ops[i] = cnn.ops[i]->clone();
        cnn.operatorMap[cnn.ops[i]->get_name()] = cnn.ops[i];
    }
    for (auto &entry : cnn.tensorMap) {
        // Until here the map points at the source's tensors, and resizing through it would change
        // the source's shapes too.
        entry.second = std::make_shared<Tensor>(entry.second->clone(false));
    }
    cnn.tmpTensor = this->tmpTensor.clone(true);
    // The source's model inputs, with their current shapes.
    std::map<std::string, TensorDesc> inputDescs;
    // These entries are still the source's tensors; they are redirected to the clone's near the
    // end.
    for (auto &entry : cnn.inputTensors) {
        inputDescs[entry.first] = entry.second->get_desc();
    }
    // The copied plan keeps the source's slot sizes, so the clone's slots come out at least as
    // large as the source's.
    cnn.infer_output_descs(inputDescs);
    cnn.assign_storage();
    cnn.size_tmp_buffer();
    cnn.tmpTensor.alloc();
    for (auto &entry : cnn.operatorTensorMap) {
        std::vector<Tensor> tensors[2];
        for (int k = 0; k < 2; k++) {
            for (const std::string &tensorName : entry.second[k]) {
                if (cnn.sharedWeightTensorNames.count(tensorName) > 0) {
                    // assign_storage skips shared weights, so the clone's own tensor for them
                    // would have no data of its own. Sharing the source's tensor gives it the
                    // published weights.
                    cnn.tensorMap[tensorName] = this->tensorMap.at(tensorName);
                }
                tensors[k].push_back(*cnn.tensorMap[tensorName]);
            }
        }
        std::shared_ptr<Operator> op = cnn.operatorMap[entry.first];
        // assign_storage has already handed tensors to the operators, but before the shared
        // weights were replaced, so they are handed out again.
        op->set_io_tensors(tensors[0], tensors[1]);
        op->set_temp(cnn.tmpTensor);
    }
    // The copied maps would still expose the source's tensors, and a caller binding data to the
    // clone would write into the source graph.
    for (auto &entry : cnn.inputTensors) {
        entry.second = cnn.tensorMap[entry.first];
    }
    for (auto &entry : cnn.outputTensors) {
        entry.second = cnn.tensorMap[entry.first];
    }
    this->check_clone(cnn);
    return cnn;
}

// The clone shares no buffer with this graph but the published shared weights; every operator's tensors are the
// graph's tensors of their names (the same tensor memory: a model input has no buffer until it is bound).
void CNN::check_clone(CNN &cnn) const
{
    auto shared = [this](const std::string &tensorName) { return this->sharedWeightTensorNames.count(tensorName) > 0; };
    CHECK_REQUIREMENT(!is_same_tensor(this->tmpTensor, cnn.tmpTensor));
    // Slots are compared pairwise by index, as both graphs number them by the same positions.
    for (size_t i = 0; i < this->storageMemory.size() && i < cnn.storageMemory.size(); i++) {
        CHECK_REQUIREMENT(!is_same_tensor(*(this->storageMemory[i].get()), *(cnn.storageMemory[i].get())));
    }
    for (auto &iter : this->tensorMap) {
        if (!shared(iter.first)) {
            CHECK_REQUIREMENT(!is_same_tensor(*(iter.second.get()), *(cnn.tensorMap[iter.first].get())));
        }
    }
    for (auto &iter : this->inputTensors) {
        CHECK_REQUIREMENT(!is_same_tensor(*(iter.second.get()), *(cnn.inputTensors[iter.first].get())));
    }
    for (auto &iter : this->outputTensors) {
        if (!shared(iter.first)) {
            CHECK_REQUIREMENT(!is_same_tensor(*(iter.second.get()), *(cnn.outputTensors[iter.first].get())));
        }
    }
    for (auto &iter : this->operatorMap) {
        std::shared_ptr<Operator> source = iter.second;
        std::shared_ptr<Operator> copy = cnn.operatorMap[iter.first];
        const std::vector<std::vector<std::string>> &names = this->operatorTensorMap.at(iter.first);
        for (int k = 0; k < 2; k++) {
            std::vector<Tensor> tensor1 = (k == 0) ? source->get_input_tensors() : source->get_output_tensors();
            std::vector<Tensor> tensor2 = (k == 0) ? copy->get_input_tensors() : copy->get_output_tensors();
            CHECK_REQUIREMENT(tensor1.size() == tensor2.size() && tensor1.size() == names[k].size());
            for (size_t j = 0; j < tensor1.size(); j++) {
                // Empty tensors are passed over; they hold no bytes that the two graphs could
                // share.
                if (tensor1[j].bytes() == 0) {
                    continue;
                }
                // Compares the memory objects and not the buffer addresses: an input that is not
                // bound yet has a null address, which would say nothing.
                CHECK_REQUIREMENT(tensor1[j].get_memory() == this->tensorMap.at(names[k][j])->get_memory());
                CHECK_REQUIREMENT(tensor2[j].get_memory() == cnn.tensorMap[names[k][j]]->get_memory());
                if (!shared(names[k][j])) {
                    CHECK_REQUIREMENT(!is_same_tensor(tensor1[j], tensor2[j]));
                }
            }
        }
    }
}

// Clearing gives up this graph's references only. A tensor that a clone or a caller holds as well,
// such as a shared weight, lives on until the last shared pointer goes.
CNN::~CNN()
{
    this->storagePlan = StoragePlan();
    this->operatorNames.clear();
    this->storageMemory.clear();
    this->outputTensors.clear();
    this->modelOutputNames.clear();
    this->inputTensors.clear();
    this->modelInputNames.clear();
    this->sharedWeightTensorNames.clear();
    this->operatorTensorMap.clear();
    this->operatorMap.clear();
    this->tensorMap.clear();
}

// Lists the operators in model order, which later passes follow. The entry is skipped when its
// name is exactly "data"; build_graph skips by the same test, so this list and `ops` line up.
void CNN::collect_operator_names(const ModelSpec *ms)
{
    this->operatorNames.clear();
    for (int i = 0; i < ms->num_operators; i++) {
        if (strcmp(ms->operators[i].name, "data") != 0) {
            this->operatorNames.push_back(ms->operators[i].name);
        }
    }
}

// Creates tensors and operators from the spec, checks the finished graph and then hands the
// weights to their owners. Shapes of inner tensors and their memory are left to prepare.
void CNN::build_graph(const ModelSpec *ms)
{
    this->modelInputNames.resize(ms->num_inputs);
    for (int i = 0; i < ms->num_inputs; i++) {
        std::string inputName = ms->input_names[i];
        check_input_layout(inputName, ms->input_descs[i]);
        // A stand-alone placeholder that carries the shape from the spec; the graph's own tensor
        // of this name, made below, stays empty until apply_input_descs. mark_model_io later
        // replaces the placeholder with it.
        this->inputTensors[inputName] = allocate_tensor(0);
        this->inputTensors[inputName]->resize(ms->input_descs[i]);
        this->tensorMap[inputName] = allocate_tensor(0);
        this->modelInputNames[i] = inputName;
    }
    this->modelOutputNames.resize(ms->num_outputs);
    for (int i = 0; i < ms->num_outputs; i++) {
        std::string outputName = ms->output_names[i];
        this->outputTensors[outputName] = allocate_tensor(0);
        this->modelOutputNames[i] = outputName;
    }

    // Maps a name to its place in `ops`, so "data" entries take no number: the list data, a, b
    // gives a = 0 and b = 1. run uses jump targets as indexes into that same list.
    std::map<std::string, int> operatorIndexMap;
    int index = 0;
    for (int i = 0; i < ms->num_operators; i++) {
        if (strcmp(ms->operators[i].name, "data") != 0) {
            operatorIndexMap[ms->operators[i].name] = index++;
        }
    }

    std::shared_ptr<Factory> factory = make_cpu_factory();
    this->tmpTensor = Tensor(CPUMem);
    for (int i = 0; i < ms->num_operators; i++) {
        const OperatorSpec &curOps = ms->operators[i];
        if (strcmp(curOps.name, "data") == 0) {
            continue;
        }
        std::vector<std::string> inputNames;
        std::vector<std::string> outputNames;
        for (U32 k = 0; k < curOps.num_inputs; k++) {
            inputNames.push_back(curOps.input_names[k]);
        }
        for (U32 k = 0; k < curOps.num_outputs; k++) {
            outputNames.push_back(curOps.output_names[k]);
        }
        // The factory gets pointers to tensorMap and to the set of shared weight names, so it can
        // add to both; add_tensor then creates just the tensors that are still absent.
        std::shared_ptr<Operator> op = factory->create_operator(curOps, this->dt, operatorIndexMap, &this->tensorMap,
            inputNames, outputNames, &this->sharedWeightTensorNames);
        // add_tensor files the operator under get_name(), so the name has to be set first.
        op->set_name(curOps.name);
        this->add_tensor(op, &inputNames, &outputNames);
        this->wire_operator(op, curOps.storage_positions, &inputNames, &outputNames);
        op->set_arch(this->deviceInfo.schedule);
        op->set_feature_scale(curOps.num_feature_scales, curOps.feature_scales);
        op->attach_algorithm_map(this->algorithmMap);
        this->ops.push_back(op);
    }
    // The checks wait until the operators are all wired, because a tensor's producer, or the
    // mention that gives it storage, may stand further down the list.
    check_tensor_producers(this->ops, this->operatorTensorMap, this->modelInputNames);
    check_control_flow(this->ops, this->operatorTensorMap);
    check_written_storage(this->ops, this->operatorTensorMap, this->inputTensors, this->sharedWeightTensorNames);

    for (int i = 0; i < ms->num_weights; i++) {
        const WeightSpec &curOpWs = ms->weights[i];
        std::string owner = curOpWs.owner_name;
        // Weights find their operator by name. An entry without an owner in the graph is logged
        // and passed over, so it does not stop the build.
        auto it = this->operatorMap.find(owner);
        if (it == this->operatorMap.end()) {
            UNI_WARNING_LOG("unsed weight %s in model.\n", owner.c_str());
            continue;
        }
        if (!it->second->has_weights()) {
            continue;
        }
        WeightOperator *weightOp = dynamic_cast<WeightOperator *>(it->second.get());
        CHECK_REQUIREMENT(weightOp != nullptr);
        weightOp->set_weight_spec(curOpWs);
        weightOp->check_weight_type();
        weightOp->set_weight_scale(curOpWs.num_quant_scale, curOpWs.weight_scale);
        // The byte count decides whether the layer has a bias; a count above zero must come with a
        // pointer.
        if (curOpWs.vec_bytes != 0) {
            CHECK_REQUIREMENT(curOpWs.vec != nullptr);
            weightOp->set_has_bias(true);
        }
    }
}

// Files the operator and its name lists, and makes an empty tensor for a name not met before. A
// name met again keeps its tensor, which is how the output of one layer becomes the input of
// another.
void CNN::add_tensor(std::shared_ptr<Operator> op, const std::vector<std::string> *inputNames,
    const std::vector<std::string> *outputNames)
{
    std::string opName = op->get_name();
    this->operatorMap[opName] = op;
    if (this->operatorTensorMap.find(opName) != this->operatorTensorMap.end()) {
        UNI_ERROR_LOG("duplicate tensor: %s\n", opName.c_str());
    }
    this->operatorTensorMap[opName] = {*inputNames, *outputNames};
    for (const std::vector<std::string> *names : {inputNames, outputNames}) {
        for (const std::string &tensorName : *names) {
            if (this->tensorMap.find(tensorName) == this->tensorMap.end()) {
                this->tensorMap[tensorName] = allocate_tensor(0);
            }
        }
    }
}

// Copies the storage positions, inputs first and outputs after them. With two inputs and one
// output the array must hold three entries. A null array leaves the positions at -1, a buffer of
// its own for each tensor.
void CNN::wire_operator(std::shared_ptr<Operator> op, const I32 *positions, const std::vector<std::string> *inputNames,
    const std::vector<std::string> *outputNames)
{
    size_t count = inputNames->size() + outputNames->size();
    std::vector<I32> tensorPositions(count, -1);
    if (positions != nullptr) {
        for (size_t i = 0; i < count; i++) {
            tensorPositions[i] = positions[i];
        }
    }
    op->set_input_positions(tensorPositions);
}

// Goes from shapes to a graph ready to run. The steps depend on each other: the scratch is sized
// and bound before filters are transformed, and layers are folded before storage is assigned, so
// that the folded layers' outputs land where the new plan says.
void CNN::prepare(std::map<std::string, TensorDesc> inputDescMap)
{
    this->infer_output_descs(inputDescMap);
    // Counted before the large buffers are allocated, so an oversized shape is reported by its
    // numbers and not by a failed allocation. The later calls repeat it because the scratch may
    // have grown.
    this->check_memory_budget();
    for (auto &op : this->ops) {
        LayerAtWork atWork(op.get());
        if (op->has_weights()) {
            WeightOperator *weightOpPtr = dynamic_cast<WeightOperator *>(op.get());
            CHECK_REQUIREMENT(weightOpPtr != nullptr);
            CHECK_STATUS(weightOpPtr->init_weight_bias_from_model(nullptr));
        }
        CHECK_STATUS(op->infer_forward_algorithm(this->algorithmMap));
    }
    this->size_tmp_buffer();
    this->check_memory_budget();
    this->share_tmp_buffer();
    for (auto &op : this->ops) {
        if (op->has_weights()) {
            WeightOperator *weightOpPtr = dynamic_cast<WeightOperator *>(op.get());
            LayerAtWork atWork(op.get());
            CHECK_STATUS(weightOpPtr->transform_filter());
        }
    }
    this->fold_store_epilogues();
    // A layer that has taken over its followers may ask for a different amount of scratch, so the
    // need is measured again.
    this->size_tmp_buffer();
    this->check_memory_budget();
    // The operators got their scratch in share_tmp_buffer and it is not handed out again here, so
    // their copies depend on sharing tmpTensor's memory.
    this->tmpTensor.alloc();
    this->assign_storage();
}

namespace {

// Compares element type, rank and dims; the layout takes no part. A rank above DIM_LEN counts as
// different, which keeps the loop within dims.
bool same_shape(TensorDesc a, TensorDesc b)
{
    if (a.dt != b.dt || a.nDims != b.nDims || a.nDims > DIM_LEN) {
        return false;
    }
    for (U32 i = 0; i < a.nDims; i++) {
        if (a.dims[i] != b.dims[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Lets a layer do the work of a plain relu, a batch norm or both that directly follow it. For FC,
// relu, norm at places i, i + 1, i + 2, j ends at i + 3, FC takes the norm's output name and
// position, and the two followers leave the graph.
void CNN::fold_store_epilogues()
{
    // Jumps name operators by their place in the list: a graph with them keeps every layer.
    for (const std::shared_ptr<Operator> &op : this->ops) {
        if (op->op_type() == OT_Repeat || op->op_type() == OT_Jump) {
            return;
        }
    }
    // Counts mentions, not layers: one layer that reads a tensor twice counts as 2, and the tensor
    // then fails the single-reader test.
    std::map<std::string, int> readers;
    for (const std::string &opName : this->operatorNames) {
        for (const std::string &tensorName : this->operatorTensorMap.at(opName)[0]) {
            readers[tensorName]++;
        }
    }
    std::set<std::string> outputs(this->modelOutputNames.begin(), this->modelOutputNames.end());
    // A tensor that only the next layer reads, of the graph's own (no model input or output, no shared weight).
    auto between = [&](const std::string &tensorName) {
        // The in-between tensor will no longer be written, so nobody else may depend on it,
        // neither another layer nor a caller who reads it as a model output.
        return readers[tensorName] == 1 && outputs.count(tensorName) == 0 &&
            this->inputTensors.count(tensorName) == 0 && this->sharedWeightTensorNames.count(tensorName) == 0;
    };
    auto io = [&](size_t i) -> std::vector<std::vector<std::string>> & {
        return this->operatorTensorMap.at(this->ops[i]->get_name());
    };
    // ops[i] reads exactly `tensorName` and writes one tensor of its shape.
    auto reads_only = [&](size_t i, const std::string &tensorName, TensorDesc desc) {
        const std::vector<std::vector<std::string>> &names = io(i);
        return names[0].size() == 1 && names[0][0] == tensorName && names[1].size() == 1 &&
            same_shape(this->tensorMap.at(names[1][0])->get_desc(), desc);
    };
    // The bound guarantees a following layer at i + 1, and is tested afresh on each turn because
    // `ops` shrinks when layers are folded.
    for (size_t i = 0; i + 1 < this->ops.size(); i++) {
        std::shared_ptr<Operator> op = this->ops[i];
        if (!store_epilogue_foldable(op.get()) || io(i)[1].size() != 1) {
            continue;
        }
        std::string last = io(i)[1][0];
        TensorDesc desc = this->tensorMap.at(last)->get_desc();
        if ((desc.dt != DT_F32 && desc.dt != DT_F16) || desc.nDims < 1 || desc.nDims > DIM_LEN) {
            continue;
        }
        // j stays one past the last layer taken over; j == i + 1 means that nothing follows that
        // can be folded.
        size_t j = i + 1;
        bool relu = false;
        if (is_plain_relu(this->ops[j].get()) && between(last) && reads_only(j, last, desc)) {
            relu = true;
            // From here `last` is the relu's output, so a norm has to read that tensor, and that
            // tensor has to pass the single-reader test too.
            last = io(j)[1][0];
            j++;
        }
        std::shared_ptr<BatchNormCPU> norm;
        // Taking the relu may have moved j to the end of the list, so the bound is tested again
        // before ops[j] is read.
        if (j < this->ops.size() && this->ops[j]->op_type() == OT_BatchNorm && between(last) &&
            reads_only(j, last, desc)) {
            // The normalisation must run over the innermost axis, the layer's outputs.
            norm = innermost_batch_norm(this->ops[j], desc);
            // A null result leaves the norm in the graph as a layer of its own; a relu found
            // before it can still be folded.
            if (norm != nullptr) {
                last = io(j)[1][0];
                j++;
            }
        }
        if (j == i + 1) {
            continue;
        }
        // The result goes where the last taken-over layer put its output; that must not be where the layer reads.
        std::vector<I32> positions = op->get_input_positions();
        const std::vector<I32> &lastPositions = this->ops[j - 1]->get_input_positions();
        size_t inputs = io(i)[0].size();
        // The layer must have exactly one position per input plus one output, and the last
        // follower one input and one output, or the indexes below would mean something else.
        if (positions.size() != inputs + 1 || lastPositions.size() != 2) {
            continue;
        }
        I32 target = lastPositions[1];
        // A slot will do for the kinds of layer accepted here, a buffer of its own (-1) just for
        // OT_FC, and a position below -1 gives no memory at all.
        bool fits = target >= 0 || (target == -1 && op->op_type() == OT_FC);
        for (size_t k = 0; k < inputs && fits; k++) {
            // The layer now writes the target while it still reads its inputs. If FC reads slot 0
            // and writes slot 1, and the relu writes slot 0 again, the target equals the input's
            // slot and the pair stays as it is. Negative positions name no slot and can not clash.
            fits = positions[k] < 0 || positions[k] != target;
        }
        if (!fits) {
            continue;
        }
        // The output's position stands right after the inputs'.
        positions[inputs] = target;
        op->set_input_positions(positions);
        io(i)[1][0] = last;
        fold_store_epilogue(op.get(), relu, norm);
        // `ops`, operatorNames and the two maps must stay in step, since later passes walk one and
        // look up in another. tensorMap keeps the in-between tensors, though no layer writes them
        // now.
        for (size_t k = i + 1; k < j; k++) {
            const std::string opName = this->ops[k]->get_name();
            this->operatorMap.erase(opName);
            this->operatorTensorMap.erase(opName);
            this->operatorNames.erase(std::find(this->operatorNames.begin(), this->operatorNames.end(), opName));
        }
        // The layer after the folded ones moves to i + 1, where the next turn of the loop picks it
        // up.
        this->ops.erase(this->ops.begin() + static_cast<long>(i) + 1, this->ops.begin() + static_cast<long>(j));
    }
    // Name lists and positions have changed, so the operators get their tensors anew and the plan
    // is extended. Slots that served the removed tensors keep the size they had.
    this->collect_operator_tensors();
}

// The order matters: input shapes go in first, the layers derive theirs from them, and then the
// operators receive tensors that carry the final shapes. Failures surface through the checks
// inside, so the return value is SUCCESS.
Status CNN::infer_output_descs(std::map<std::string, TensorDesc> inputDescMap)
{
    this->apply_input_descs(inputDescMap);
    this->infer_operator_output_sizes();
    this->collect_operator_tensors();
    return SUCCESS;
}

// Accepts the name of any tensor in the graph, but the block check applies to model inputs alone.
// A name the graph does not know is logged and skipped.
void CNN::apply_input_descs(std::map<std::string, TensorDesc> inputDescMap)
{
    for (auto &entry : inputDescMap) {
        auto it = this->tensorMap.find(entry.first);
        if (it == this->tensorMap.end()) {
            UNI_WARNING_LOG("Unused model input node: %s\n", entry.first.c_str());
            continue;
        }
        if (this->inputTensors.count(entry.first) > 0) {
            check_input_layout(entry.first, entry.second);
        }
        it->second->resize(entry.second);
    }
}

// Gives raw pointers into tensorMap, so a resize through them is seen by the other layers that
// name the same tensor. The map keeps ownership.
void CNN::operator_io(const std::string &opName, std::vector<Tensor *> *inputs, std::vector<Tensor *> *outputs)
{
    const std::vector<std::vector<std::string>> &names = this->operatorTensorMap[opName];
    for (const std::string &tensorName : names[0]) {
        inputs->push_back(this->tensorMap[tensorName].get());
    }
    for (const std::string &tensorName : names[1]) {
        outputs->push_back(this->tensorMap[tensorName].get());
    }
}

// One pass in list order is enough because check_tensor_producers has made sure that a layer's
// inputs come from earlier layers. Jumps are not followed here: a layer inside a loop is sized
// once.
void CNN::infer_operator_output_sizes()
{
    for (const std::string &opName : this->operatorNames) {
        std::shared_ptr<Operator> op = this->operatorMap[opName];
        std::vector<Tensor *> opInputs;
        std::vector<Tensor *> opOutputs;
        this->operator_io(opName, &opInputs, &opOutputs);
        LayerAtWork atWork(op.get());
        CHECK_STATUS(op->infer_output_tensors_size(opInputs, opOutputs));
    }
}

// Operators hold Tensor values and not pointers into the map, so this has to run again after
// shapes change. It also feeds the storage plan, which must be complete before assign_storage.
void CNN::collect_operator_tensors()
{
    for (const std::string &opName : this->operatorNames) {
        std::shared_ptr<Operator> op = this->operatorMap[opName];
        const std::vector<std::vector<std::string>> &names = this->operatorTensorMap[opName];
        std::vector<Tensor> inputs;
        std::vector<Tensor> outputs;
        for (const std::string &tensorName : names[0]) {
            inputs.push_back(*this->tensorMap[tensorName]);
        }
        for (const std::string &tensorName : names[1]) {
            outputs.push_back(*this->tensorMap[tensorName]);
        }
        op->set_io_tensors(inputs, outputs);
        std::vector<std::string> tensorNames = names[0];
        tensorNames.insert(tensorNames.end(), names[1].begin(), names[1].end());
        this->storagePlan.add_operator(op, tensorNames);
    }
}

// Gives memory to the tensors by their positions. Tensors with the same slot share the same bytes,
// so the plan in the model must not give one slot to two tensors that are needed at the same time.
void CNN::assign_storage()
{
    this->storageMemory.clear();
    for (U32 size : this->storagePlan.slotSizes) {
        this->storageMemory.push_back(allocate_tensor(size));
    }
    for (const std::string &opName : this->operatorNames) {
        std::shared_ptr<Operator> op = this->operatorMap[opName];
        std::vector<I32> positions = op->get_input_positions();
        const std::vector<std::vector<std::string>> &names = this->operatorTensorMap[opName];
        size_t c = 0;
        auto place = [&](const std::string &tensorName, bool isInput) {
            std::shared_ptr<Tensor> tensor = this->tensorMap[tensorName];
            // Shared weights keep the memory they have, and a model input that a layer reads keeps
            // the buffer the caller binds.
            bool excluded = this->sharedWeightTensorNames.count(tensorName) > 0 ||
                (isInput && this->inputTensors.count(tensorName) > 0);
            if (!excluded) {
                // 0 and above take a slot and -1 a buffer of its own; a lower position leaves the
                // tensor as it is, to get memory at another mention.
                I32 p = positions[c];
                if (p >= 0) {
                    CHECK_STATUS(tensor->get_memory()->reuse(this->storageMemory[p]->get_memory().get()));
                } else if (p == -1) {
                    tensor->alloc();
                }
            }
            // Counts excluded tensors too; otherwise the names after them would take their
            // neighbour's position.
            c++;
            return *tensor;
        };
        std::vector<Tensor> inputs;
        std::vector<Tensor> outputs;
        for (const std::string &tensorName : names[0]) {
            inputs.push_back(place(tensorName, true));
        }
        for (const std::string &tensorName : names[1]) {
            outputs.push_back(place(tensorName, false));
        }
        // Renews the operators' tensors now that the memory has been placed.
        op->set_io_tensors(inputs, outputs);
    }
    this->storagePlan.storageOutdated = false;
}

// Adds up what assign_storage and the scratch will take, without allocating. A slot counts with
// its largest tensor: 100, 300 and 200 bytes in one slot add 100, then 200, then nothing, 300 in
// all. Other tensors count once by name.
void CNN::check_memory_budget() const
{
    U64 total = 0;
    auto add = [&](const std::string &what, U64 bytes) {
        total += bytes;
        // Tested at each addition, so the message names the tensor that crosses the line. A total
        // equal to the budget still passes.
        if (total > kModelMemoryBudget) {
            UNI_ERROR_LOG("the tensors and scratch of the model need more than the budget of %llu bytes when %s of "
                          "%llu bytes is added (%llu bytes in all).\n",
                (unsigned long long)kModelMemoryBudget, what.c_str(), (unsigned long long)bytes,
                (unsigned long long)total);
        }
    };
    std::vector<U64> slots;
    std::set<std::string> counted;
    for (const std::string &opName : this->operatorNames) {
        const std::vector<I32> &positions = this->operatorMap.at(opName)->get_input_positions();
        const std::vector<std::vector<std::string>> &names = this->operatorTensorMap.at(opName);
        size_t c = 0;
        for (const std::vector<std::string> &list : names) {
            for (const std::string &tensorName : list) {
                I32 p = (c < positions.size()) ? positions[c] : -1;
                c++;
                // Shared weights are the model's; a position below -1 gives no buffer.
                if (this->sharedWeightTensorNames.count(tensorName) > 0 || p < -1) {
                    continue;
                }
                // Summed in 64 bits: in 32 bits a size of 4 GiB would wrap to 0 and slip under the
                // budget.
                U64 bytes = tensorNumBytes64(this->tensorMap.at(tensorName)->get_desc());
                std::string what = "the tensor " + tensorName;
                // A model input counts by itself even with a slot position, because it does not
                // live in the slot when layers read it.
                if (p >= 0 && this->inputTensors.count(tensorName) == 0) {
                    if (slots.size() <= (size_t)p) {
                        slots.resize((size_t)p + 1, 0);
                    }
                    if (bytes > slots[p]) {
                        add(what, bytes - slots[p]);
                        slots[p] = bytes;
                    }
                } else if (counted.insert(tensorName).second) {
                    add(what, bytes);
                }
            }
        }
    }
    add("the scratch", this->tmpTensor.bytes());
}

// Layers run one after another and share the scratch, so it takes the largest need and not the
// sum: 10, 40 and 20 bytes give 40. Starting from the present size keeps it from shrinking. The
// memory itself comes with the alloc that callers make next.
void CNN::size_tmp_buffer()
{
    U32 bytes = this->tmpTensor.bytes();
    for (auto &op : this->ops) {
        LayerAtWork atWork(op.get());
        U32 need = op->infer_tmp_bytes();
        if (need > bytes) {
            bytes = need;
        }
    }
    this->tmpTensor.resize(byte_tensor_desc(bytes));
}

void CNN::share_tmp_buffer()
{
    this->tmpTensor.alloc();
    for (auto &op : this->ops) {
        op->set_temp(this->tmpTensor);
    }
}

// Takes the graph to new input shapes, and needs a prepared graph. Algorithms and transformed
// filters stay as prepare left them.
void CNN::resize_inputs(std::map<std::string, TensorDesc> inputDescMap)
{
    if (this->input_descs_unchanged(inputDescMap)) {
        return;
    }
    this->infer_output_descs(inputDescMap);
    this->check_memory_budget();
    // When the new shapes still fit the slots and buffers, the tensors keep the memory they have
    // and just their descriptors change.
    if (this->storagePlan.storageOutdated) {
        this->assign_storage();
    }
    this->size_tmp_buffer();
    this->check_memory_budget();
    this->tmpTensor.alloc();
}

// Expects a shape for each model input and stops at the first dim that differs. Further names in
// the map are not looked at.
bool CNN::input_descs_unchanged(std::map<std::string, TensorDesc> inputDescMap)
{
    for (auto &entry : this->inputTensors) {
        auto it = inputDescMap.find(entry.first);
        if (it == inputDescMap.end()) {
            UNI_ERROR_LOG("no shape given for model input %s.\n", entry.first.c_str());
        }
        TensorDesc current = entry.second->get_desc();
        for (U32 i = 0; i < current.nDims && i < DIM_LEN; i++) {
            if (current.dims[i] != it->second.dims[i]) {
                return false;
            }
        }
    }
    UNI_WARNING_LOG("The new inputShape is the same as original inputShape.\n");
    return true;
}

// Replaces the placeholders from build_graph with the graph's own tensors. Until then, data given
// to the input setters would land in tensors that no layer reads.
Status CNN::mark_model_io()
{
    for (auto &entry : this->inputTensors) {
        auto it = this->tensorMap.find(entry.first);
        if (it == this->tensorMap.end()) {
            UNI_ERROR_LOG("can not find tensor(name: %s) to be marked as model input.\n", entry.first.c_str());
        }
        entry.second = it->second;
    }
    for (auto &entry : this->outputTensors) {
        auto it = this->tensorMap.find(entry.first);
        if (it == this->tensorMap.end()) {
            UNI_ERROR_LOG("can not find tensor(name: %s) to be marked as model output. Maybe this tensor is removed "
                          "by graph optimizer.\n",
                entry.first.c_str());
        }
        entry.second = it->second;
    }
    return SUCCESS;
}

// Walks `ops` by index. Jump and repeat operators do no computing of their own here; they just
// choose the next index, and one at or past the end of the list finishes the run.
void CNN::run()
{
    U32 i = 0;
    U32 backwardJumps = 0;
    while (i < this->ops.size()) {
        std::shared_ptr<Operator> op = this->ops[i];
        LayerAtWork atWork(op.get());
        OperatorType type = op->op_type();
        if (type == OT_Repeat || type == OT_Jump) {
            // A target equal to i counts as backward too, since it would come straight back here.
            // Forward jumps cost nothing; 65536 backward jumps are allowed in one run, counted
            // over all loops together, and the next one is reported.
            U32 next = static_cast<U32>(op->next_operator_index());
            // A loop ended by its data may never end; a run refuses to go round for ever.
            if (next <= i && ++backwardJumps > kMaxBackwardJumps) {
                UNI_ERROR_LOG("the loop of %s has jumped back %u times in one run and does not end.\n",
                    op->get_name().c_str(), kMaxBackwardJumps);
            }
            i = next;
        } else {
            op->run();
            i++;
        }
    }
}

std::shared_ptr<Tensor> CNN::named_input(const std::string &inputName) const
{
    auto it = this->inputTensors.find(inputName);
    if (it == this->inputTensors.end()) {
        UNI_ERROR_LOG("Invalid input name (%s) .\n", inputName.c_str());
    }
    CHECK_REQUIREMENT(this->inputTensors.find(inputName) != this->inputTensors.end());
    return it->second;
}

// Binds the caller's buffers in place of copying. A buffer must hold as many bytes as the input's
// present descriptor asks for.
void CNN::set_input_by_pointer(std::map<std::string, std::shared_ptr<U8>> modelTensorsInput)
{
    for (auto &entry : modelTensorsInput) {
        std::shared_ptr<Tensor> input = this->named_input(entry.first);
        std::shared_ptr<CpuMemory> memory = std::static_pointer_cast<CpuMemory>(input->get_memory());
        // The same buffer as last time is already bound, so a caller that refills it between runs
        // skips the rebinding.
        if (memory->get_ptr() == entry.second.get()) {
            continue;
        }
        Tensor borrowed = borrowed_tensor(input->get_desc(), entry.second);
        // Changes the memory object and not the tensor. The operators' copies hold that same
        // object, so they see the new buffer without another set_io_tensors.
        CHECK_STATUS(memory->reuse(borrowed.get_memory().get()));
    }
}

// Inputs are found by name, and one that is left out of the map keeps what it held before.
void CNN::set_input_by_copy(std::map<std::string, U8 *> modelTensorsInput, bool blocking)
{
    for (auto &entry : modelTensorsInput) {
        std::shared_ptr<Tensor> input = this->named_input(entry.first);
        copy_into(input.get(), entry.second, blocking);
    }
}

void CNN::set_input_by_copy_ordered(std::vector<U8 *> inputPtrs, bool blocking)
{
    const std::vector<std::string> &inputOrder = this->modelInputNames;
    // Pointers are matched to names by place alone, in the order the model declares its inputs, so
    // a list of the wrong length is refused.
    CHECK_REQUIREMENT(inputPtrs.size() == inputOrder.size());
    for (size_t i = 0; i < inputOrder.size(); i++) {
        auto it = this->inputTensors.find(inputOrder[i]);
        if (it == this->inputTensors.end()) {
            UNI_ERROR_LOG("Invalid input name: %s \n", inputOrder[i].c_str());
        }
        copy_into(it->second.get(), inputPtrs[i], blocking);
    }
}

void CNN::get_output_by_copy_ordered(std::vector<U8 *> outputPtrs, bool blocking, TernilCallback *callback)
{
    (void)callback;
    const std::vector<std::string> &outputOrder = this->modelOutputNames;
    CHECK_REQUIREMENT(outputPtrs.size() == outputOrder.size());
    for (size_t i = 0; i < outputOrder.size(); i++) {
        auto iter = this->outputTensors.find(outputOrder[i]);
        if (iter == this->outputTensors.end()) {
            UNI_ERROR_LOG("Invalid output name (%s) .\n", outputOrder[i].c_str());
        }
        CHECK_REQUIREMENT(iter != this->outputTensors.end());
        // The view has the output's descriptor, so outputPtrs[i] must have room for that many
        // bytes. unowned leaves the buffer with the caller.
        Tensor borrowed = borrowed_tensor(iter->second->get_desc(), unowned(outputPtrs[i]));
        CHECK_STATUS(iter->second->get_memory()->copy_with_callback(borrowed.get_memory().get(), blocking));
    }
}

// Returns a Tensor by value; like the copies given to operators, it refers to the memory of the
// graph's tensor and not to a snapshot of its data.
Tensor CNN::get_tensor(std::string tensorName)
{
    if (this->tensorMap.find(tensorName) == this->tensorMap.end()) {
        UNI_ERROR_LOG("Invalid tensor name (%s) .\n", tensorName.c_str());
    }
    CHECK_REQUIREMENT(this->tensorMap.find(tensorName) != this->tensorMap.end());
    return *this->tensorMap[tensorName];
}

// Unlike get_tensor, an unknown name is no error here: it yields a U8 descriptor of rank 4 that
// belongs to no tensor.
TensorDesc CNN::get_tensor_desc(std::string tensorName)
{
    auto it = this->tensorMap.find(tensorName);
    if (it == this->tensorMap.end()) {
        TensorDesc desc = tensor0d();
        desc.dt = DT_U8;
        desc.df = DF_NCHW;
        desc.nDims = 4;
        return desc;
    }
    return it->second->get_desc();
}

const std::vector<std::string> &CNN::input_names() const
{
    return this->modelInputNames;
}

const std::vector<std::string> &CNN::output_names() const
{
    return this->modelOutputNames;
}

// The map is sorted by name; input_names gives the order that the ordered setters expect.
std::map<std::string, TensorDesc> CNN::input_descs() const
{
    std::map<std::string, TensorDesc> descs;
    for (auto &entry : this->inputTensors) {
        descs[entry.first] = entry.second->get_desc();
    }
    return descs;
}

std::map<std::string, TensorDesc> CNN::output_descs() const
{
    std::map<std::string, TensorDesc> descs;
    for (auto &entry : this->outputTensors) {
        descs[entry.first] = entry.second->get_desc();
    }
    return descs;
}

// The map is a copy but its tensors are the graph's own, so resizing one through the result
// changes the graph.
std::map<std::string, std::shared_ptr<Tensor>> CNN::get_inputs() const
{
    return this->inputTensors;
}

std::map<std::string, std::shared_ptr<Tensor>> CNN::get_outputs() const
{
    return this->outputTensors;
}

std::vector<std::shared_ptr<Tensor>> CNN::get_outputs_ordered() const
{
    std::vector<std::shared_ptr<Tensor>> outputs;
    for (const std::string &outputName : this->modelOutputNames) {
        auto it = this->outputTensors.find(outputName);
        // A missing tensor leaves a null entry, so that result i still belongs to output name i;
        // callers have to test for it.
        outputs.push_back(it == this->outputTensors.end() ? nullptr : it->second);
    }
    return outputs;
}

// Gives null when the reference does not live in plain CPU memory. Otherwise the slot must exist.
// The pointer stays owned by storageMemory and dangles once assign_storage rebuilds the slots,
// which resize_inputs may cause.
Tensor *CNN::get_storage_tensor(U32 slot, const Tensor &reference)
{
    if (reference.get_memory()->memory_type() > CPUMem) {
        return nullptr;
    }
    CHECK_REQUIREMENT(slot < this->storageMemory.size());
    return this->storageMemory[slot].get();
}
