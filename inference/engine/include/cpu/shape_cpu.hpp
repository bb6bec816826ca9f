// The shape operator on the CPU schedules.
#ifndef QIV_ENGINE_SHAPE_CPU_HPP
#define QIV_ENGINE_SHAPE_CPU_HPP

#include "shape.hpp"
#include "tensor_computing.h"

class ShapeCPU : public Shape {
public:
    ShapeCPU() = default;

    std::shared_ptr<Operator> clone() override;

    ShapeCPU &operator=(const ShapeCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    // Output element j is the input's dim j counted from the outermost.
    void run() override;
};

#endif
