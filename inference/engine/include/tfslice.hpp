// Strided slice layers: one window with a step per axis; starts and ends may come from extra inputs at run time.
#ifndef QIV_ENGINE_TFSLICE_HPP
#define QIV_ENGINE_TFSLICE_HPP

#include "record_operator.hpp"

class TfSlice : public RecordOperator<TfSliceParamSpec, OT_TfSlice> {
public:
    using RecordOperator::RecordOperator;
};

#endif
