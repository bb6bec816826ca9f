// The recurrent cell operator on the CPU schedules: one step of an LSTM or GRU cell for a batch of input rows, with
// the state (c then h for the LSTM, h for the GRU, per batch row) as input 1, updated in place. The model's filters
// are re-laid once into the kernels' panel layouts.
#ifndef QIV_ENGINE_RNNCELL_CPU_HPP
#define QIV_ENGINE_RNNCELL_CPU_HPP

#include <cstring>

#include "rnncell.hpp"
#include "tensor_computing.h"

class RNNCellCPU : public RNNCell {
public:
    RNNCellCPU(DataType dataType, RNNParamSpec paramSpec) : RNNCell(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    RNNCellCPU &operator=(const RNNCellCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    // Per direction the gate filter {DF_NK, [xDim + numOutput, G x g]} (and the projection filter {DF_NK,
    // [numProjection, numOutput]}), the gate bias [G x g] (and the second bias [numOutput] of mode 3 or of the
    // projection).
    Status build_weight_descs() override;

    // Re-lays every filter once into a buffer of its own; afterwards no weight tensor refers to the model's bytes.
    Status transform_filter() override;

protected:
    // The first gate filter (an empty tensor before the weights are bound).
    Tensor gate_filter() const
    {
        return this->weightTensors.empty() ? Tensor(CPUMem) : this->weightTensors[0];
    }

    static U32 gate_count(U32 mode)
    {
        return mode == 1 ? 4 : ((mode == 2 || mode == 3) ? 3 : 0);
    }

    U32 cell_width() const
    {
        return this->p.numProjection > 0 ? static_cast<U32>(this->p.numProjection) : this->p.numOutput;
    }

    // Values of one batch row's state: c then h (LSTM), h (GRU).
    U32 state_width() const
    {
        return this->p.numOutput + (this->p.mode == 1 ? this->cell_width() : 0);
    }

    // The filters and biases are of the layer's type, the INT8 modes computing in their float types.
    DataType weight_type() const;

    // What the cells compute: a cell of at least one output; a projection only for the LSTM.
    void check_record() const;

    // {dt, DF_NK, [columns, rows]}; a filter whose bytes do not fit 32 bits is refused.
    TensorDesc weight_desc(DataType wdt, U64 columns, U64 rows) const;

    TensorDesc bias_desc(DataType wdt, U64 length) const;
};

#endif
