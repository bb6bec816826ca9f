// The weight tensor of the operators whose weight record holds plain values (the check's input B, the equal
// operator's constant): (bytes / element size) x 1 values of the record's own type, so that its bytes are read as
// they are stored.
#ifndef QIV_ENGINE_WEIGHT_VALUES_TENSOR_HPP
#define QIV_ENGINE_WEIGHT_VALUES_TENSOR_HPP

#include "tensor.hpp"
#include "model_spec.h"

inline Tensor weight_values_tensor(const WeightSpec &spec)
{
    U32 size = bytesOf(spec.mdt);
    U32 count = (size == 0) ? 0 : spec.weight_bytes / size;
    Tensor weight(CPUMem);
    weight.resize(tensor2df(spec.mdt, DF_NCHW, 1, count));
    return weight;
}

#endif
