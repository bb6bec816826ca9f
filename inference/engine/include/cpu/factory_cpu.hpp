// The factory of the CPU operator classes.
#ifndef QIV_ENGINE_CPU_FACTORY_CPU_HPP
#define QIV_ENGINE_CPU_FACTORY_CPU_HPP

#include "factory.hpp"

#include "activation_cpu.hpp"
#include "batch_norm_cpu.hpp"
#include "concat_cpu.hpp"
#include "embedding_cpu.hpp"
#include "extract_pooling_cpu.hpp"
#include "fully_connected_cpu.hpp"
#include "reshape_cpu.hpp"
#include "splice_cpu.hpp"
#include "tdnn_fully_connected_cpu.hpp"
#include "transpose_cpu.hpp"

// Overrides the creation slots of the layer classes it builds; every other slot keeps the factory's default, which
// ends the process as an unsupported layer.
class FactoryCPU : public Factory {
public:
    std::shared_ptr<Operator> create_fully_connected(DataType dt, FullyConnectedParamSpec p, U32 numInput) override
    {
        return std::shared_ptr<Operator>(new FullyConnectedCPU(dt, p, numInput));
    }

    std::shared_ptr<Operator> create_concat(ConcatParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ConcatCPU(p));
    }

    std::shared_ptr<Operator> create_activation(ActivationParamSpec activeDesc) override
    {
        return std::shared_ptr<Operator>(new ActivationCPU(activeDesc));
    }

    std::shared_ptr<Operator> create_embedding(DataType dt, EmbedParamSpec p) override
    {
        return std::shared_ptr<Operator>(new EmbeddingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_reshape(DataType dt, ReshapeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ReshapeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_transpose(DataType dt, TransposeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TransposeCPU(dt, p));
    }

    // No CPU class: ends the process with the NOT_SUPPORTED status.
    std::shared_ptr<Operator> create_bilateral_slice_apply(DataType /*dt*/, const ParameterSpec & /*p*/) override
    {
        CHECK_STATUS(NOT_SUPPORTED);
        return nullptr;
    }

    std::shared_ptr<Operator> create_splice(DataType dt, SpliceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SpliceCPU(dt, p));
    }

    std::shared_ptr<Operator> create_tdnn(DataType dt, TdnnParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TdnnFullyConnectedCPU(dt, p));
    }

    std::shared_ptr<Operator> create_batch_norm(DataType dt, BatchNormParamSpec p) override
    {
        return std::shared_ptr<Operator>(new BatchNormCPU(dt, p));
    }

    // No CPU class: ends the process with the NOT_SUPPORTED status.
    std::shared_ptr<Operator> create_generate_proposals(DataType /*dt*/, const ParameterSpec & /*p*/) override
    {
        CHECK_STATUS(NOT_SUPPORTED);
        return nullptr;
    }

    std::shared_ptr<Operator> create_extract_pooling(DataType dt, ExtractPoolingParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ExtractPoolingCPU(dt, p));
    }
};

#endif
