// The reshape operator on the CPU schedules. With the record's axis 8 the elements are reshaped in NHWC order: a
// 4-D input is first laid out as NHWC in the scratch, and a 4-D output is built as NHWC in the scratch and then
// converted to NCHW.
#ifndef QIV_ENGINE_RESHAPE_CPU_HPP
#define QIV_ENGINE_RESHAPE_CPU_HPP

#include "reshape.hpp"
#include "tensor_computing.h"
#include "tensor_transpose.h"

class ReshapeCPU : public Reshape {
public:
    ReshapeCPU(DataType dataType, ReshapeParamSpec paramSpec) : Reshape(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    ReshapeCPU &operator=(const ReshapeCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

private:
    // A tensor of `desc` over the start of the shared scratch (which holds the larger of the input and output).
    Tensor scratch_view(TensorDesc desc) const;
};

#endif
