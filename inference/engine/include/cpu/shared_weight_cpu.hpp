// The shared weight operator on the CPU schedules. The constant is always copied (it never points into the model
// bytes); a record that holds fewer bytes than its descriptor needs, or a graph without a tensor of the output
// name, is refused.
#ifndef QIV_ENGINE_SHARED_WEIGHT_CPU_HPP
#define QIV_ENGINE_SHARED_WEIGHT_CPU_HPP

#include <cstring>

#include "arm_cpu_info.h"
#include "shared_weight.hpp"

class SharedWeightCPU : public SharedWeight {
public:
    SharedWeightCPU(DataType dataType, TensorDesc desc, std::string outputName,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMap)
        : SharedWeight(dataType, desc, outputName, tensorMap)
    {}

    std::shared_ptr<Operator> clone() override;

    SharedWeightCPU &operator=(const SharedWeightCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override {}

    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override;

    // Reads its stored values by the record's own type (the tensors it binds take that type).
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    Status transform_filter() override
    {
        return SUCCESS;
    }

private:
    // The record's descriptor: 1 to 6 dims, a known element type, a non-empty byte count of 32 bits.
    void check_desc() const;
};

#endif
