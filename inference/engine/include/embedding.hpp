// Embedding layers: a table lookup, one table entry of `num_output` values per index.
#ifndef QIV_ENGINE_EMBEDDING_HPP
#define QIV_ENGINE_EMBEDDING_HPP

#include "weight_operator.hpp"

class Embedding : public WeightOperator {
public:
    Embedding(DataType dataType, EmbedParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    // `table` is freed by its ByteBuffer when its last holder (this operator or a clone) goes.
    ~Embedding() override = default;

    OperatorType op_type() override
    {
        return OT_Embedding;
    }

    EmbedParamSpec get_param() const
    {
        return this->p;
    }
    const ByteBuffer &get_table() const
    {
        return this->table;
    }

protected:
    EmbedParamSpec p;
    ByteBuffer table;  // the INT8 dequantisation table when the table is DT_I8 and the output is not
};

#endif
