// Graph attention layers: per head, the attention coefficient of every edge of a graph, as a dense node-by-node
// matrix. Inputs by position: the node terms of the edges' sources, the source node numbers, the node terms of the
// targets, the target node numbers, the edge terms.
#ifndef QIV_ENGINE_GAT_HPP
#define QIV_ENGINE_GAT_HPP

#include "operator.hpp"

class GAT : public Operator {
public:
    GAT(DataType dataType, GATParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_GAT;
    }

    GATParamSpec get_param() const
    {
        return this->p;
    }

protected:
    GATParamSpec p;
};

#endif
