// The element-wise operator on the CPU schedules. A sum or product of exactly two inputs, one of them a
// per-channel vector, runs as a scale along the channel axis; everything else runs through the element-wise
// front-end.
#ifndef QIV_ENGINE_ELTWISE_CPU_HPP
#define QIV_ENGINE_ELTWISE_CPU_HPP

#include <cstring>

#include "eltwise.hpp"
#include "tensor_computing.h"

class EltwiseCPU : public Eltwise {
public:
    EltwiseCPU(DataType dataType, EltwiseParamSpec eltwiseParam) : Eltwise(dataType, eltwiseParam) {}

    std::shared_ptr<Operator> clone() override;

    EltwiseCPU &operator=(const EltwiseCPU &) = default;

    // Whether the operation takes the vector road, and which input is the vector: a sum or product of two inputs
    // with the same second-outermost size, one of which is (1, C), (1, C, 1) or (1, C, 1, 1) (outermost first)
    // with fewer elements than the other.
    bool find_channel_vector(const std::vector<TensorDesc> &descs, U32 *vectorIndex) const;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override;

private:
    static bool is_channel_vector(const TensorDesc &d);

    static ScaleParamSpec channel_scale_param();
};

#endif
