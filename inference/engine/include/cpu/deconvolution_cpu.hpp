// The deconvolution operator on the CPU schedules: shapes, weight descriptors, algorithm choice, filter re-layout
// and the computation through the deconvolution front-end. 3-D activations are seen as 4-D of width 1.
#ifndef QIV_ENGINE_DECONVOLUTION_CPU_HPP
#define QIV_ENGINE_DECONVOLUTION_CPU_HPP

#include "deconvolution.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"
#include "widened_tensors.hpp"

class DeconvolutionCPU : public Deconvolution {
public:
    DeconvolutionCPU(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec activationParam)
        : Deconvolution(dataType, paramSpec, activationParam)
    {}

    std::shared_ptr<Operator> clone() override;

    DeconvolutionCPU &operator=(const DeconvolutionCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    void run() override;

    Status infer_forward_algorithm(std::shared_ptr<AlgorithmMap> algorithms) override;

    Status build_weight_descs() override;

    Status transform_filter() override;

private:
    // [kernel width, kernel height, number of outputs, input channels per group].
    TensorDesc filter_desc(DataType dataType) const
    {
        return tensor4df(
            dataType, DF_NCHW, this->groupChannels, this->p.num_outputs, this->p.kernel_h, this->p.kernel_w);
    }
};

#endif
