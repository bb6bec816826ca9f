// The network graph: operators, named tensors, the model's inputs and outputs, the storage slots and the one
// scratch tensor; built from a ModelSpec, prepared for input shapes, then run on the calling thread.
#ifndef QIV_ENGINE_CNN_H
#define QIV_ENGINE_CNN_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model.hpp"
#include "model_spec.h"
#include "tensor.hpp"
#include "weight_operator.hpp"

// A new CPU tensor of n bytes: {DT_U8, DF_NCHW, one dimension of n}, allocated (no buffer for n = 0).
std::shared_ptr<Tensor> allocate_tensor(U32 n);

// True when both tensors have a buffer and it is the same one.
bool is_same_tensor(Tensor a, Tensor b);

// The graph's storage plan: one byte size per shared slot (sizes only grow) and whether the tensors must be given
// their storage again.
class StoragePlan {
public:
    void add_operator(std::shared_ptr<Operator> op, const std::vector<std::string> &tensorNames);

    std::vector<U32> slotSizes;
    bool storageOutdated = true;
};

typedef struct _TernilCallback {
    void (*function)(void *user_data);
    void *user_data;
} TernilCallback;

class CNN : public Model {
public:
    CNN();
    CNN(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName);
    CNN(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName, CpuInfoSource source);
    // A graph that shares every operator, tensor, slot and the scratch with `cnn` (a step of clone).
    CNN(const CNN &cnn);
    // Takes over every member of `cnn` (its Model part is copied) and leaves its containers empty.
    CNN &operator=(CNN &&cnn);
    ~CNN() override;

    // An independent graph of the prepared one: new operators, tensors, slots and scratch, prepared for the current
    // input shapes; the operators' weights, the shared-weight tensors and the algorithm map stay shared. The graph
    // itself is not changed. A clone that shares a buffer it must not share ends the process.
    CNN clone() const;

    void collect_operator_names(const ModelSpec *ms);
    void build_graph(const ModelSpec *ms);

    void prepare(std::map<std::string, TensorDesc> inputDescMap) override;
    Status infer_output_descs(std::map<std::string, TensorDesc> inputDescMap) override;
    void apply_input_descs(std::map<std::string, TensorDesc> inputDescMap);
    void infer_operator_output_sizes();
    void collect_operator_tensors();
    void assign_storage() override;
    void size_tmp_buffer() override;
    void share_tmp_buffer() override;
    void resize_inputs(std::map<std::string, TensorDesc> inputDescMap);
    bool input_descs_unchanged(std::map<std::string, TensorDesc> inputDescMap);
    Status mark_model_io();

    void run() override;
    void set_input_by_pointer(std::map<std::string, std::shared_ptr<U8>> modelTensorsInput);
    void set_input_by_copy(std::map<std::string, U8 *> modelTensorsInput, bool blocking = true);
    void set_input_by_copy_ordered(std::vector<U8 *> inputPtrs, bool blocking = true);
    void get_output_by_copy_ordered(std::vector<U8 *> outputPtrs, bool blocking, TernilCallback *callback);

    Tensor get_tensor(std::string tensorName);
    TensorDesc get_tensor_desc(std::string tensorName);
    const std::vector<std::string> &input_names() const;
    const std::vector<std::string> &output_names() const;
    std::map<std::string, TensorDesc> input_descs() const;
    std::map<std::string, TensorDesc> output_descs() const;
    std::map<std::string, std::shared_ptr<Tensor>> get_inputs() const;
    std::map<std::string, std::shared_ptr<Tensor>> get_outputs() const;
    std::vector<std::shared_ptr<Tensor>> get_outputs_ordered() const;
    Tensor *get_storage_tensor(U32 slot, const Tensor &reference);

    // Read-only views for tests and tools.
    const StoragePlan &storage_plan() const
    {
        return this->storagePlan;
    }
    Tensor tmp_tensor() const
    {
        return this->tmpTensor;
    }
    const std::vector<std::string> &operator_names() const
    {
        return this->operatorNames;
    }
    const std::vector<std::shared_ptr<Operator>> &operators() const
    {
        return this->ops;
    }

private:
    void check_clone(CNN &cnn) const;
    void add_tensor(std::shared_ptr<Operator> op, const std::vector<std::string> *inputNames,
        const std::vector<std::string> *outputNames);
    void wire_operator(std::shared_ptr<Operator> op, const I32 *positions, const std::vector<std::string> *inputNames,
        const std::vector<std::string> *outputNames);
    void operator_io(const std::string &name, std::vector<Tensor *> *inputs, std::vector<Tensor *> *outputs);
    // The input tensor of that name; a name the network has no input of ends the process.
    std::shared_ptr<Tensor> named_input(const std::string &inputName) const;
    // The tensors (storage slots counted once, at their largest) and the scratch fit the memory budget; the tensor
    // or scratch that breaks it ends the process.
    void check_memory_budget() const;
    // A TDNN or fully connected layer takes over the ReLU and batch normalisation that follow it where the tensors
    // between them have no other reader (FullyConnectedCPU::fold_store_epilogue); those layers leave the graph.
    void fold_store_epilogues();

    std::map<std::string, std::shared_ptr<Tensor>> tensorMap;
    std::map<std::string, std::shared_ptr<Operator>> operatorMap;
    std::map<std::string, std::vector<std::vector<std::string>>> operatorTensorMap;
    std::set<std::string> sharedWeightTensorNames;
    std::vector<std::string> modelInputNames;
    std::map<std::string, std::shared_ptr<Tensor>> inputTensors;
    std::vector<std::string> modelOutputNames;
    std::map<std::string, std::shared_ptr<Tensor>> outputTensors;
    std::vector<std::shared_ptr<Tensor>> storageMemory;
    Tensor tmpTensor;
    std::vector<std::string> operatorNames;
    StoragePlan storagePlan;
};

#endif
