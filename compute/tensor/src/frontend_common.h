// Pieces the operator front-ends share: the null checks of an output-size query.
#ifndef QIV_COMPUTE_TENSOR_FRONTEND_COMMON_H
#define QIV_COMPUTE_TENSOR_FRONTEND_COMMON_H

#include "tensor_computing.h"

// A null input or output tensor of an output-size query ends the process.
inline void check_output_size_tensors(const Tensor *inputTensor, const Tensor *outputTensor)
{
    if (nullptr == inputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
}

#endif
