// Graph attention layers: per head, the attention coefficient of every edge of a graph, as a dense node-by-node
// matrix. Inputs by position: the node terms of the edges' sources, the source node numbers, the node terms of the
// targets, the target node numbers, the edge terms.
#ifndef QIV_ENGINE_GAT_HPP
#define QIV_ENGINE_GAT_HPP

#include "record_operator.hpp"

class GAT : public RecordOperator<GATParamSpec, OT_GAT> {
public:
    using RecordOperator::RecordOperator;
};

#endif
