// Drives single operators through the slots in the order the graph uses (shapes, tensors, weights and algorithm,
// shared scratch, filter transform, scratch again, storage, run), with tensors and weight records owned by the
// test.
#ifndef QIV_TESTS_OP_HARNESS_H
#define QIV_TESTS_OP_HARNESS_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fatal_check.h"
#include "operator.hpp"
#include "weight_operator.hpp"

namespace qiv_test {

// The cast is unchecked: the tensor's memory has to be a CpuMemory, as it is for tensors
// constructed with CPUMem.
inline void *ptr_of(const Tensor &tensor)
{
    return static_cast<CpuMemory *>(tensor.get_memory().get())->get_ptr();
}

inline Tensor make_tensor(TensorDesc desc)
{
    Tensor tensor(CPUMem);
    tensor.resize(desc);
    tensor.alloc();
    return tensor;
}

// The values have to fill the descriptor exactly: a 2 x 3 tensor of 4-byte elements needs 6
// values, 24 bytes.
template <typename T>
inline Tensor make_tensor(TensorDesc desc, const std::vector<T> &values)
{
    Tensor tensor = make_tensor(desc);
    EXPECT_EQ(tensor.bytes(), values.size() * sizeof(T));
    if (!values.empty()) {
        std::memcpy(ptr_of(tensor), values.data(), values.size() * sizeof(T));
    }
    return tensor;
}

// The element count is the tensor's byte size divided by sizeof(T), so T has to be the stored
// element type.
template <typename T>
inline std::vector<T> values_of(const Tensor &tensor)
{
    std::vector<T> values(tensor.bytes() / sizeof(T));
    if (!values.empty()) {
        std::memcpy(values.data(), ptr_of(tensor), values.size() * sizeof(T));
    }
    return values;
}

// The same seed repeats the same values. Zero is not filtered out, so it may occur when the range
// includes it.
inline std::vector<F32> random_values(size_t count, unsigned seed, F32 low = -1.0f, F32 high = 1.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> dist(low, high);
    std::vector<F32> values(count);
    for (auto &v : values) {
        v = dist(gen);
    }
    return values;
}

template <typename T>
inline std::vector<U8> bytes_of(const std::vector<T> &values)
{
    std::vector<U8> bytes(values.size() * sizeof(T));
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return bytes;
}

// A weight record over bytes that the test keeps alive (as the model image would be).
struct WeightRecord {
    // `spec` holds raw pointers into these vectors and to `quant`, so the record has to stay
    // alive, in place and unresized while the spec or a copy of it is in use.
    std::vector<U8> weight;
    std::vector<U8> vec;
    std::vector<F32> scaleValues;
    QuantSpec quant;
    WeightSpec spec;

    // The pointers are taken from the members after the moves, not from the parameters. Zeroing
    // both structs first means no scales are announced until set_scale(); an empty weight or bias
    // becomes a null pointer with 0 bytes.
    WeightRecord(DataType dt, std::vector<U8> weightBytes, std::vector<U8> biasBytes)
        : weight(std::move(weightBytes)), vec(std::move(biasBytes))
    {
        std::memset(&spec, 0, sizeof(spec));
        std::memset(&quant, 0, sizeof(quant));
        spec.mdt = dt;
        spec.weight_bytes = static_cast<U32>(weight.size());
        spec.weight = weight.empty() ? nullptr : weight.data();
        spec.vec_bytes = static_cast<U32>(vec.size());
        spec.vec = vec.empty() ? nullptr : vec.data();
    }

    // Call this before attach(), which passes on the spec as it stands. The values move into the
    // member first because `quant.scale` points at its buffer. Three values give num_scale 3 but
    // still one QuantSpec, hence num_quant_scale 1.
    void set_scale(std::vector<F32> values)
    {
        scaleValues = std::move(values);
        quant.num_scale = static_cast<I32>(scaleValues.size());
        quant.scale = scaleValues.data();
        spec.num_quant_scale = 1;
        spec.weight_scale = &quant;
    }

    // Building: what the graph does for a weight record owned by the operator.
    void attach(WeightOperator *op) const
    {
        op->set_weight_spec(spec);
        op->set_weight_scale(spec.num_quant_scale, spec.weight_scale);
        // Without bias bytes the operator's bias setting is left as it was built.
        if (spec.vec_bytes != 0) {
            op->set_has_bias(true);
        }
    }
};

// One operator with its tensors, prepared and run the way the graph does it.
struct Driver {
    std::shared_ptr<Operator> op;
    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    Tensor tmp;

    // Default positions are one zero per tensor, so two inputs and one output get three. The input
    // count comes from the member because the parameter has been moved from.
    Driver(std::shared_ptr<Operator> driven, std::vector<Tensor> inputTensors, size_t numOutputs = 1,
        std::vector<I32> positions = {})
        : op(std::move(driven)), inputs(std::move(inputTensors))
    {
        for (size_t i = 0; i < numOutputs; i++) {
            outputs.push_back(Tensor(CPUMem));
        }
        if (positions.empty()) {
            positions.assign(this->inputs.size() + numOutputs, 0);
        }
        this->op->set_name("layer");
        this->op->set_input_positions(positions);
        this->op->set_arch(CPU_GENERAL);
        this->op->set_feature_scale(0, nullptr);
        // Starting at zero bytes gives size_tmp() a valid size to compare with.
        tmp.resize(tensor1df(DT_U8, DF_NCHW, 0));
    }

    // Null when the operator is not a WeightOperator, so prepare() asks has_weights() before using
    // it.
    WeightOperator *weighted() const
    {
        return dynamic_cast<WeightOperator *>(op.get());
    }

    // The operator gets pointers to this driver's own tensors, so the inferred shapes land in
    // `outputs`. Only then are the tensors bound to it.
    void infer()
    {
        std::vector<Tensor *> in, out;
        for (auto &t : inputs) {
            in.push_back(&t);
        }
        for (auto &t : outputs) {
            out.push_back(&t);
        }
        CHECK_STATUS(op->infer_output_tensors_size(in, out));
        op->set_io_tensors(inputs, outputs);
    }

    // Scratch grows but never shrinks: with 256 bytes held and 100 requested it stays at 256. This
    // only sets the size; the caller allocates afterwards.
    void size_tmp()
    {
        U32 bytes = std::max(tmp.bytes(), op->infer_tmp_bytes());
        tmp.resize(tensor1df(DT_U8, DF_NCHW, bytes));
    }

    // Call once the inputs are in place and before run(). Each stage relies on earlier ones:
    // shapes and weights come before the algorithm choice, and the scratch request follows that
    // choice.
    void prepare()
    {
        infer();
        if (op->has_weights()) {
            CHECK_STATUS(weighted()->init_weight_bias_from_model(nullptr));
        }
        CHECK_STATUS(op->infer_forward_algorithm(nullptr));
        size_tmp();
        tmp.alloc();
        // Scratch is bound before the filter transform so that the transform can use it.
        op->set_temp(tmp);
        if (op->has_weights()) {
            CHECK_STATUS(weighted()->transform_filter());
        }
        // The scratch need is asked again after the transform, in case it has changed for the run.
        size_tmp();
        tmp.alloc();
        for (auto &t : outputs) {
            t.alloc();
        }
        // infer() bound the outputs before they had storage, so they are bound again now that they
        // are allocated.
        op->set_io_tensors(inputs, outputs);
    }

    // New input shapes on a prepared operator (shapes and storage again, no binding or transform).
    void resize_inputs()
    {
        // The new shapes are read from `inputs`, so the test replaces or resizes those tensors
        // before calling this.
        infer();
        size_tmp();
        tmp.alloc();
        for (auto &t : outputs) {
            t.alloc();
        }
        op->set_io_tensors(inputs, outputs);
    }

    // Needs prepare() first, since the constructor allocates neither outputs nor scratch.
    void run()
    {
        op->run();
    }
};

}  // namespace qiv_test

#endif
