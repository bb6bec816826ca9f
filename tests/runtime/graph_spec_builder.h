// Builds a ModelSpec in memory, for graph tests that do not go through a model file.
#ifndef QIV_TESTS_RUNTIME_GRAPH_SPEC_BUILDER_H
#define QIV_TESTS_RUNTIME_GRAPH_SPEC_BUILDER_H

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "model_spec.h"

// Collects names, operators and weights call by call, then get() lays them out as the flat arrays
// a ModelSpec points to. The raw pointers in the records refer to storage held here in deques,
// whose elements stay put as more are appended. The builder must therefore outlive the spec, and
// get() has to be called again after anything is added.
class GraphSpecBuilder {
public:
    explicit GraphSpecBuilder(DataType dt = DT_F32)
    {
        memset(&spec, 0, sizeof(spec));
        spec.dt = dt;
        strcpy(spec.model_name, "graph_test");
    }

    void input(const std::string &name, TensorDesc desc)
    {
        inputNames.push_back(keep(name));
        inputDescs.push_back(desc);
    }

    void output(const std::string &name)
    {
        outputNames.push_back(keep(name));
    }

    // An operator record; positions: one per input, then one per output.
    OperatorSpec &op(const std::string &name, OperatorType type, const std::vector<std::string> &inputs,
        const std::vector<std::string> &outputs, const std::vector<I32> &positions)
    {
        OperatorSpec o;
        memset(&o, 0, sizeof(o));
        // The record is zeroed first and one byte is held back, so a name that is too long is cut
        // but still terminated.
        strncpy(o.name, name.c_str(), NAME_LEN - 1);
        o.type = type;
        o.num_inputs = inputs.size();
        o.input_names = names(inputs);
        o.num_outputs = outputs.size();
        o.output_names = names(outputs);
        // Keep a copy, because the record stores a bare pointer and the caller's list is often a
        // temporary.
        positionLists.push_back(positions);
        o.storage_positions = positionLists.back().data();
        ops.push_back(o);
        // The caller can set further fields through this reference until get() copies the record.
        return ops.back();
    }

    void relu(const std::string &name, const std::string &in, const std::string &out, I32 inPos, I32 outPos)
    {
        op(name, OT_Relu, {in}, {out}, {inPos, outPos});
    }

    // A weight record owned by `owner` (bias bytes optional).
    void weight(const std::string &owner, std::vector<float> values, std::vector<float> bias = {})
    {
        weightValues.push_back(std::move(values));
        biasValues.push_back(std::move(bias));
        WeightSpec w;
        memset(&w, 0, sizeof(w));
        strncpy(w.owner_name, owner.c_str(), NAME_LEN - 1);
        w.dt = DT_F32;
        w.weight_bytes = weightValues.back().size() * sizeof(float);
        // Empty values are stored as a null pointer with 0 bytes, without relying on what data()
        // returns for an empty vector.
        w.weight = w.weight_bytes ? reinterpret_cast<U8 *>(weightValues.back().data()) : nullptr;
        w.vec_bytes = biasValues.back().size() * sizeof(float);
        w.vec = w.vec_bytes ? reinterpret_cast<U8 *>(biasValues.back().data()) : nullptr;
        weights.push_back(w);
    }

    ModelSpec *get()
    {
        // Records become contiguous here; op() and weight() keep them in deques so that earlier
        // references hold.
        opArray.assign(ops.begin(), ops.end());
        weightArray.assign(weights.begin(), weights.end());
        spec.num_inputs = inputNames.size();
        // The pointers are taken this late because input() and output() may reallocate these
        // vectors.
        spec.input_names = inputNames.data();
        spec.input_descs = inputDescs.data();
        spec.num_outputs = outputNames.size();
        spec.output_names = outputNames.data();
        spec.num_operators = opArray.size();
        spec.operators = opArray.data();
        spec.num_weights = weightArray.size();
        spec.weights = weightArray.data();
        return &spec;
    }

private:
    char *keep(const std::string &text)
    {
        strings.push_back(text);
        return &strings.back()[0];
    }

    char **names(const std::vector<std::string> &list)
    {
        nameLists.emplace_back();
        for (const std::string &n : list) {
            nameLists.back().push_back(keep(n));
        }
        // Taken after the list is complete, since growing it could move its entries.
        return nameLists.back().data();
    }

    ModelSpec spec;
    std::deque<std::string> strings;
    std::deque<std::vector<char *>> nameLists;
    std::deque<std::vector<I32>> positionLists;
    std::deque<std::vector<float>> weightValues;
    std::deque<std::vector<float>> biasValues;
    std::vector<char *> inputNames;
    std::vector<TensorDesc> inputDescs;
    std::vector<char *> outputNames;
    std::deque<OperatorSpec> ops;
    std::vector<OperatorSpec> opArray;
    std::deque<WeightSpec> weights;
    std::vector<WeightSpec> weightArray;
};

#endif
