// Operators with stored weights: weight and bias tensors, the layer's weight record and weight binding.
#ifndef QIV_ENGINE_WEIGHT_OPERATOR_HPP
#define QIV_ENGINE_WEIGHT_OPERATOR_HPP

#include <cstring>

#include "operator.hpp"

class WeightOperator : public Operator {
public:
    WeightOperator()
    {
        std::memset(&this->weightSpec, 0, sizeof(this->weightSpec));
        this->hasBias = false;
    }

    bool has_weights() override
    {
        return true;
    }

    virtual void set_weight_tensors(std::vector<Tensor> weights)
    {
        this->weightTensors = weights;
    }

    virtual std::vector<Tensor> get_weight_tensors()
    {
        return this->weightTensors;
    }

    virtual void set_bias_tensors(std::vector<Tensor> biases)
    {
        this->biasTensors = biases;
    }

    virtual std::vector<Tensor> get_bias_tensors()
    {
        return this->biasTensors;
    }

    virtual void set_weight_spec(WeightSpec spec)
    {
        std::memcpy(&this->weightSpec, &spec, sizeof(WeightSpec));
    }

    virtual WeightSpec get_weight_spec();

    virtual void set_has_bias(bool withBias)
    {
        this->hasBias = withBias;
    }

    virtual void set_weight_scale(U32 count, QuantSpec *specs);

    virtual Status build_weight_descs()
    {
        return SUCCESS;
    }

    // Whether the layer's kernels read weights of the element type `stored`, the type of its weight record. By
    // default a layer reads its weights in the float type it computes in (an int8 model's is the float type of its
    // feature maps); layers that read other types say so.
    virtual bool reads_weight_type(DataType stored) const;

    // Ends the process, naming the layer, when its weight record holds weights of a type its kernels do not read
    // (they would take its bytes for values of another size). The graph asks it when it hands the record over.
    void check_weight_type();

    // Binds the weight record's bytes to the weight and bias tensors: in place (no copy) for the convolution,
    // deconvolution, fully connected and recurrent types, copied for all others; biases are always copied and a
    // layer without bias bytes gets zero biases. With `modelPtr` the weights and then the biases are read from
    // consecutive bytes where it points, and it is advanced behind them.
    //
    // Before anything is read, the bytes that the descriptors need are compared with the bytes the record holds;
    // a record that holds fewer (or holds none while claiming some) is refused.
    virtual Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr);

    virtual Status transform_filter()
    {
        return SUCCESS;
    }

    bool get_has_bias() const
    {
        return this->hasBias;
    }
    std::vector<std::vector<F32>> get_weight_scale() const
    {
        return this->weightScale;
    }

    WeightOperator &operator=(const WeightOperator &other);

protected:
    static U64 descs_bytes(const std::vector<Tensor> &tensors);

    // The record must hold at least the bytes that the descriptors need, behind a real pointer.
    void check_record_bytes(const char *kind, U64 need, U32 have, const U8 *pointer, bool zeroFill);

    // Gives `tensor` zero bytes for `desc`, sharing one zero buffer that only grows.
    static void bind_zero(Tensor &tensor, TensorDesc desc, CpuMemory *zeroMemory);

    std::vector<std::vector<F32>> weightScale;
    std::vector<Tensor> weightTensors;
    std::vector<Tensor> biasTensors;
    bool hasBias;
    // Set when the weight tensors hold copies of their own (not the model's bytes).
    bool weightsCopied = false;
    WeightSpec weightSpec;
    ByteBuffer weightBuffer;
    ByteBuffer biasBuffer;
};

#endif
