// Fully connected layers: N outputs per row of K input values, y = W x + b.
#ifndef QIV_ENGINE_FULLY_CONNECTED_HPP
#define QIV_ENGINE_FULLY_CONNECTED_HPP

#include "weight_operator.hpp"

class FullyConnected : public WeightOperator {
public:
    explicit FullyConnected(DataType dataType)
    {
        this->dt = dataType;
    }
};

#endif
