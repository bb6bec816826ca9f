// The gamma and beta tensors of the normalisation layers.
#ifndef QIV_ENGINE_NORM_WEIGHTS_HPP
#define QIV_ENGINE_NORM_WEIGHTS_HPP

#include <vector>

#include "tensor.hpp"
#include "tensor_desc.h"

// One 1-dimensional tensor of `count` gamma values and one of `count` beta values, in the floating-point type of
// the operator's data type (DT_F16_8Q as DT_F16, DT_F32_8Q as DT_F32), replacing what the lists held.
inline void make_norm_weight_tensors(
    DataType dt, U32 count, std::vector<Tensor> *weightTensors, std::vector<Tensor> *biasTensors)
{
    DataType wdt = (dt == DT_F16_8Q) ? DT_F16 : ((dt == DT_F32_8Q) ? DT_F32 : dt);
    TensorDesc desc = tensor1df(wdt, DF_NCHW, count);
    Tensor weightTensor;
    weightTensor.resize(desc);
    Tensor biasTensor;
    biasTensor.resize(desc);
    *weightTensors = std::vector<Tensor>{weightTensor};
    *biasTensors = std::vector<Tensor>{biasTensor};
}

#endif
