// Tile layers: the input repeated along its dims.
#ifndef QIV_ENGINE_TILE_HPP
#define QIV_ENGINE_TILE_HPP

#include "record_operator.hpp"

class Tile : public RecordOperator<TileParamSpec, OT_Tile> {
public:
    using RecordOperator::RecordOperator;
};

#endif
