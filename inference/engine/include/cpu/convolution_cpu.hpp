// The convolution operator on the CPU schedules: shapes, weight binding, algorithm choice, filter re-layout and the
// computation through the convolution, depthwise or depthwise-pointwise front-end by the record's convolution type.
#ifndef QIV_ENGINE_CONVOLUTION_CPU_HPP
#define QIV_ENGINE_CONVOLUTION_CPU_HPP

#include <cstring>

#include "convolution.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"
#include "widened_tensors.hpp"

class ConvolutionCPU : public Convolution {
public:
    ConvolutionCPU(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec dwActivationParam,
        ActivationParamSpec pwActivationParam)
        : Convolution(dataType, paramSpec, dwActivationParam, pwActivationParam)
    {}

    std::shared_ptr<Operator> clone() override;

    ConvolutionCPU &operator=(const ConvolutionCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    Status infer_forward_algorithm(std::shared_ptr<AlgorithmMap> algorithms) override;

    U32 infer_tmp_bytes() override;

    void run() override;

    // Types the descriptors for the record (the weight type is the stored one, biases in the float type of dt),
    // then binds the record's bytes: filters in place, biases copied, zero biases for a layer without bias bytes
    // (a binary layer gets scales of 1 and biases of 0). A record shorter than the descriptors is refused.
    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override;

    // Its float type; an ordinary convolution also reads binary weights (DT_BIN01, DT_BIN11).
    bool reads_weight_type(DataType stored) const override;

    U32 transformed_filter_bytes(U32 *bytesExtra);

    Status transform_filter() override;

private:
    // 1-D {dt, DF_NCHW, [length, 1, 1, 1, 0, 0]}.
    static TensorDesc bias_desc(DataType dt, U32 length);

    static std::shared_ptr<F32> new_scales(U32 count);
};

#endif
