// The embedding operator on the CPU schedules: a row gather from the stored table (or from input 1) through the
// embedding front-end; an INT8 table is expanded through a 255-entry dequantisation table.
#ifndef QIV_ENGINE_EMBEDDING_CPU_HPP
#define QIV_ENGINE_EMBEDDING_CPU_HPP

#include <cstring>

#include "build_table.h"
#include "embedding.hpp"
#include "tensor_computing.h"

class EmbeddingCPU : public Embedding {
public:
    EmbeddingCPU(DataType dataType, EmbedParamSpec paramSpec) : Embedding(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    EmbeddingCPU &operator=(const EmbeddingCPU &other);

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    // The stored table is always copied; it never points into the model bytes.
    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override;

    // Reads its stored values by the record's own type (the tensors it binds take that type).
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    Status transform_filter() override;

private:
    // The stored table, else input 1.
    Tensor table_tensor() const;

    TensorDesc table_desc(DataType dataType) const;

    bool quantised_output() const;
};

#endif
