// The fully connected operator on the CPU schedules: every row of K innermost input values times a weight matrix of
// N rows of K values, plus a bias of N values. The stored weight is converted to the input's precision, quantised
// for the INT8 modes and packed once for the matrix library's kernels; the TDNN layer derives from this class.
#ifndef QIV_ENGINE_FULLY_CONNECTED_CPU_HPP
#define QIV_ENGINE_FULLY_CONNECTED_CPU_HPP

#include <cstring>

#include "arm_cpu_info.h"
#include "batch_norm_cpu.hpp"
#include "blas_enhance.h"
#include "fully_connected.hpp"
#include "tensor_computing.h"

// Narrows `count` F32 values to F16: the exact conversion (round to nearest) on a processor with fp16, else the
// simplified truncating one.
inline void fc_convert_f32_to_f16(const U8 *src, U8 *dst, U64 count)
{
    bool hardware = cpu_supports_fp16();
    for (U64 i = 0; i < count; i++) {
        F32 value;
        std::memcpy(&value, src + i * sizeof(F32), sizeof(F32));
        U16 half = float_to_half(value, hardware);
        std::memcpy(dst + i * sizeof(U16), &half, sizeof(U16));
    }
}

// Widens `count` F16 values to F32: the exact conversion on a processor with fp16, else the simplified one.
inline void fc_convert_f16_to_f32(const U8 *src, U8 *dst, U64 count)
{
    bool hardware = cpu_supports_fp16();
    for (U64 i = 0; i < count; i++) {
        U16 half;
        std::memcpy(&half, src + i * sizeof(U16), sizeof(U16));
        F32 value = half_to_float(half, hardware);
        std::memcpy(dst + i * sizeof(F32), &value, sizeof(F32));
    }
}

class FullyConnectedCPU : public FullyConnected {
public:
    FullyConnectedCPU(DataType dataType, FullyConnectedParamSpec paramSpec, U32 inputCount);

    std::shared_ptr<Operator> clone() override;

    FullyConnectedCPU &operator=(const FullyConnectedCPU &) = default;

    OperatorType op_type() override
    {
        return OT_FC;
    }

    // The weight of a run: the stored weight, or input 1 labelled for the product's form.
    Tensor get_weight_tensor();

    // The bias of a run: the stored bias, else the next input after the data (and weight) inputs, else none.
    Tensor get_bias_tensor();

    void run() override;

    // The run followed by `activationDesc` on the output (fully_connected_activation). With `rowsOfA` the product's
    // rows are read from the input as it describes (fully_connected_epilogue); false, having written nothing, where
    // the product cannot read them so.
    bool run_with_activation(ActivationParamSpec activationDesc, const MmmRowsOfA *rowsOfA = nullptr);

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    Status build_weight_descs() override;

    // fp32 and fp16 weights (converted to the input's type when the shapes are inferred) and int8 codes.
    bool reads_weight_type(DataType stored) const override
    {
        return stored == DT_F32 || stored == DT_F16 || stored == DT_I8;
    }

    Status transform_filter() override;

    // Dequantises, re-lays, quantises and packs the stored weight for an input of `inputDesc`; an int8 layer takes
    // stored int8 codes with a positive scale as they are. The packed tensor replaces the stored one, so no weight
    // tensor points into the model bytes afterwards.
    virtual Status transform_filter_by(TensorDesc inputDesc);

    U32 get_num_inputs() const
    {
        return this->numInputs;
    }
    bool is_single_row() const
    {
        return this->singleRow;
    }
    FullyConnectedParamSpec get_param() const
    {
        return this->p;
    }

    // Takes over the layers that read this layer's output, one after the other: a ReLU of slope 0 (with `relu`) and
    // then a batch normalisation over the output's channels (`norm`, or null). The layer's output becomes that of
    // the last of them, bit for bit: the product applies them as it stores its outputs where it can, else they run
    // on the output in place after it.
    void fold_store_epilogue(bool relu, std::shared_ptr<BatchNormCPU> norm);

    bool folds_store_epilogue() const
    {
        return this->foldedRelu || this->foldedNorm != nullptr;
    }

protected:
    // The bias type: dt, with the INT8 modes taken as their float types.
    DataType bias_type() const;

    // Product of the dims below the two outermost (1 for fewer than 3 dims).
    static U64 inner_product(TensorDesc desc);

    // The innermost input dims must multiply to K exactly for some prefix (the input's rows).
    void check_rows(TensorDesc inputDesc, U32 K) const;

    // The stored weight is packed once, for one input row (matrix-vector) or for several (matrix-matrix); new
    // input shapes must keep that form, since the weight is not packed again.
    void check_packed_form();

    // Converts a stored F32 weight and bias to an F16 input or the other way round, into buffers of the operator's
    // own; the weight record then describes the converted bytes.
    void convert_weight_precision(DataType inputDt, WeightSpec *spec);

    U32 numInputs;
    FullyConnectedParamSpec p;
    bool singleRow;
    int packedSingleRow = -1;  // the form the stored weight was packed for: -1 not packed, 0 rows, 1 one row
    bool foldedRelu = false;   // a following ReLU of slope 0 taken over (fold_store_epilogue)
    std::shared_ptr<BatchNormCPU> foldedNorm;  // a following batch normalisation taken over, or null
};

#endif
