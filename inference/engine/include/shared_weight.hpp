// Shared weight layers: a constant tensor of the model. The weight record's bytes become a tensor of the record's
// descriptor, which the graph's tensor of the layer's output name then shares, so that other layers read the
// constant as an ordinary input.
#ifndef QIV_ENGINE_SHARED_WEIGHT_HPP
#define QIV_ENGINE_SHARED_WEIGHT_HPP

#include <map>
#include <string>

#include "weight_operator.hpp"

class SharedWeight : public WeightOperator {
public:
    SharedWeight(DataType dataType, TensorDesc desc, std::string outputName,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMap);

    OperatorType op_type() override
    {
        return OT_SharedWeight;
    }

    TensorDesc get_constant_desc() const
    {
        return this->constantDesc;
    }

protected:
    TensorDesc constantDesc;
    std::string outputTensorName;
    std::map<std::string, std::shared_ptr<Tensor>> *tensorMapPtr;  // the graph's, not owned
};

#endif
