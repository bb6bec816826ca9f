// The scale operator on the CPU schedules.
#ifndef QIV_ENGINE_SCALE_CPU_HPP
#define QIV_ENGINE_SCALE_CPU_HPP

#include "scale.hpp"
#include "tensor_computing.h"

class ScaleCPU : public Scale {
public:
    ScaleCPU(DataType dataType, ScaleParamSpec paramSpec, U32 axisLength) : Scale(dataType, paramSpec, axisLength) {}

    std::shared_ptr<Operator> clone() override;

    ScaleCPU &operator=(const ScaleCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    // One weight and one bias tensor of the record's type (empty without a record).
    Status build_weight_descs() override;

    // The number of positions along the axis: the record's value count, else the other input's element count;
    // the axis moves to the dim of that size when the record's axis has another size.
    U32 infer_axis_len(const std::vector<Tensor *> &inTensors);

private:
    static U32 element_size(DataType dt)
    {
        U32 e = bytesOf(dt);
        return (e == 0) ? 1 : e;
    }
};

#endif
