// The statistics pooling operator on the CPU schedules: shape inference and execution by the statistics pooling
// front-end.
#ifndef QIV_ENGINE_EXTRACT_POOLING_CPU_HPP
#define QIV_ENGINE_EXTRACT_POOLING_CPU_HPP

#include <limits>

#include "extract_pooling.hpp"
#include "tensor_computing.h"

class ExtractPoolingCPU : public ExtractPooling {
public:
    ExtractPoolingCPU(DataType dataType, ExtractPoolingParamSpec paramSpec) : ExtractPooling(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    ExtractPoolingCPU &operator=(const ExtractPoolingCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

private:
    // The record must fit the input: 1 to 8 windows, each a range of the input's frames whose count, the divisor of
    // its sums, is positive and has the range's length as its integer part (a window with no frame and a count below
    // 1 gives means of 0), and an output row that fits a tensor dimension.
    void check_windows(TensorDesc inputDesc) const;
};

#endif
