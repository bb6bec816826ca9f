// Parameter records of the shape, layout and indexing layers, built field by field: used by the networks of
// shape_nets.cpp and by the tests that compute what those networks must give.
#ifndef QIV_TOOLS_MODEL_WRITER_SHAPE_NETS_H
#define QIV_TOOLS_MODEL_WRITER_SHAPE_NETS_H

#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

PadParamSpec pad_record(U32 front, U32 back, U32 top, U32 bottom, U32 left, U32 right, F32 value, U32 mode);

// Split points (at most eight) along `axis`.
SliceParamSpec slice_record(I32 axis, const std::vector<I32> &points, U32 size);

}  // namespace qiv_model_writer

#endif
