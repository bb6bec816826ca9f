// The operator interface that the graph drives.
//
// Every layer of a model is one operator object. The graph calls its slots in one fixed order: building (name,
// storage positions, processor kind, feature scales, algorithm map, weight record), preparing (output shapes,
// tensors, weights and algorithm, scratch size and the shared scratch, filter transform, scratch size again,
// storage) and running. Operators hold `Tensor` copies that share memory with the graph's tensors.
#ifndef QIV_ENGINE_OPERATOR_HPP
#define QIV_ENGINE_OPERATOR_HPP

#include <memory>
#include <string>
#include <vector>

#include "algorithm_map.h"
#include "data_type.h"
#include "error.h"
#include "model_spec.h"
#include "operator_type.h"
#include "parameter_spec.h"
#include "quant_scale.h"
#include "tensor.hpp"
#include "tensor_desc.h"

// Owned or borrowed bytes of an operator (re-encoded weights and biases, INT8 dequantisation tables).
// An owned buffer comes from `cpu_memory_alloc`; a borrowed one is another operator's (the source of a clone). The
// buffer is freed when the last holder, owner or borrower, is destroyed or stores another buffer, so a clone and
// its source may go in either order.
class ByteBuffer {
public:
    U8 *ptr = nullptr;
    U64 size = 0;
    bool borrowed = false;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer()
    {
        release();
    }

    void *data() const
    {
        return ptr;
    }
    bool empty() const
    {
        return ptr == nullptr;
    }
    // Lets go of the buffer and leaves the holder empty.
    void release();
    // Takes ownership of a buffer from `cpu_memory_alloc`; the previous buffer is let go (unless it is the same
    // buffer).
    void take(U8 *buffer, U64 bytes);
    // The copy-assignment rule of operators: when the pointers differ, let go of the own buffer, then hold the
    // source's buffer as borrowed.
    void borrow_from(const ByteBuffer &source);

private:
    std::shared_ptr<U8> holder;
};

class Operator {
public:
    Operator();

    virtual ~Operator() = default;

    virtual std::shared_ptr<Operator> clone() = 0;

    virtual Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) = 0;

    virtual U32 infer_tmp_bytes()
    {
        this->tempBytes = 0;
        return 0;
    }

    virtual void set_temp(Tensor tempTensor)
    {
        this->tempBytes = tempTensor.bytes();
        this->temp = tempTensor;
    }

    virtual void run() = 0;

    virtual void set_io_tensors(std::vector<Tensor> inputs, std::vector<Tensor> outputs)
    {
        this->set_input_tensors(inputs);
        this->set_output_tensors(outputs);
    }

    virtual void set_input_tensors(std::vector<Tensor> inputs)
    {
        this->inputTensors = inputs;
    }

    virtual std::vector<Tensor> get_input_tensors()
    {
        return this->inputTensors;
    }

    virtual void set_output_tensors(std::vector<Tensor> outputs)
    {
        this->outputTensors = outputs;
    }

    virtual std::vector<Tensor> get_output_tensors()
    {
        return this->outputTensors;
    }

    virtual bool runs_in_place()
    {
        return false;
    }

    virtual bool has_weights()
    {
        return false;
    }

    virtual U32 tmp_bytes()
    {
        return this->tempBytes;
    }

    virtual Tensor get_temp()
    {
        return this->temp;
    }

    virtual void set_name(std::string opName)
    {
        this->name = opName;
    }

    virtual void set_arch(Arch arch)
    {
        this->archInfo.arch = arch;
    }

    virtual void set_input_positions(std::vector<I32> positions)
    {
        this->tensorPositions = positions;
    }

    // The stored list itself; the graph reads it in place.
    virtual std::vector<I32> &get_input_positions()
    {
        return this->tensorPositions;
    }

    virtual int next_operator_index()
    {
        return -1;
    }

    // One list whose first value is 0 turns a DT_F32_8Q operator into DT_F32 and a DT_F16_8Q one into DT_F16 and
    // keeps no scales; otherwise the lists are copied. A model's scale list with a negative length or a null
    // array is refused.
    virtual void set_feature_scale(U32 count, QuantSpec *specs);

    virtual void assign_feature_scale(std::vector<std::vector<F32>> scales);

    // True for convolution, fully connected and matrix multiply layers, unless their first feature scale is 0.
    // A first list without values counts as no scales.
    virtual bool quantizable();

    virtual bool tensors_valid();

    virtual OperatorType op_type() = 0;

    virtual Status infer_forward_algorithm(std::shared_ptr<AlgorithmMap> algorithms)
    {
        (void)algorithms;
        return SUCCESS;
    }

    virtual void attach_algorithm_map(std::shared_ptr<AlgorithmMap> algorithms)
    {
        this->algorithmMap = algorithms;
    }

    // Not a slot of the graph's interface: the layer name, for messages and tests.
    std::string get_name() const
    {
        return this->name;
    }
    DataType get_dt() const
    {
        return this->dt;
    }
    Arch get_arch() const
    {
        return this->archInfo.arch;
    }
    std::vector<std::vector<F32>> get_feature_scale() const
    {
        return this->featureScale;
    }

    Operator &operator=(const Operator &) = default;

protected:
    Operator(const Operator &) = delete;

    // The output type of a DT_F32_8Q or DT_F16_8Q product layer: its float type when the first value of the last
    // feature-scale list is -2, DT_I8 otherwise. Layers of other types keep the output's type.
    void set_quantised_product_output_type(Tensor *output) const;

    // The first value of list `index`; false when the list does not exist or holds no value.
    static bool first_value(const std::vector<std::vector<F32>> &lists, size_t index, F32 *value);

    // Copies `count` model scale lists into `lists`.
    void copy_scale_lists(U32 count, const QuantSpec *specs, std::vector<std::vector<F32>> *lists, const char *kind);

    static bool desc_valid(TensorDesc desc);

    ArchInfo archInfo;
    DataType dt;
    std::vector<Tensor> inputTensors;
    std::vector<Tensor> outputTensors;
    std::vector<I32> tensorPositions;
    U32 tempBytes;
    Tensor temp;
    std::string name;
    std::vector<std::vector<F32>> featureScale;
    std::shared_ptr<AlgorithmMap> algorithmMap;
};

#endif
