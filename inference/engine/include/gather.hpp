// Gather layers: elements of a data tensor picked by an index tensor. The data and the index each come from the
// layer's inputs or from a tensor that the model stores: the record describes a stored one (nDims above 0), the
// stored data is bound as the layer's weight and the stored index as its bias.
#ifndef QIV_ENGINE_GATHER_HPP
#define QIV_ENGINE_GATHER_HPP

#include "weight_operator.hpp"

class Gather : public WeightOperator {
public:
    Gather(DataType dataType, GatherParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    // `table` is freed by its ByteBuffer when its last holder (this operator or a clone) goes.
    ~Gather() override = default;

    OperatorType op_type() override
    {
        return OT_Gather;
    }

    GatherParamSpec get_param() const
    {
        return this->p;
    }
    const ByteBuffer &get_table() const
    {
        return this->table;
    }

    // The stored data, else input 0.
    Tensor get_data_tensor() const;

    // The stored index, else input 1 (input 0 when the data is stored).
    Tensor get_index_tensor() const;

    // During shape inference: the holder, described as the stored data, or the first input.
    Tensor *get_data_tensor_ptr(std::vector<Tensor *> inTensors, Tensor *holder) const;

    Tensor *get_index_tensor_ptr(std::vector<Tensor *> inTensors, Tensor *holder) const;

protected:
    bool stored_data() const
    {
        return this->p.data_desc.nDims > 0;
    }
    bool stored_index() const
    {
        return this->p.index_desc.nDims > 0;
    }
    size_t index_input() const
    {
        return this->stored_data() ? 0 : 1;
    }

    GatherParamSpec p;
    ByteBuffer table;  // the INT8 dequantisation table when stored DT_I8 data is gathered into floats
};

#endif
