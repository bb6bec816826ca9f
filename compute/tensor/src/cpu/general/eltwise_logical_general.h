// Portable logical element-wise combination: the AND, OR and XOR modes of the element-wise operation.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_ELTWISE_LOGICAL_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_ELTWISE_LOGICAL_GENERAL_H

#include <vector>

#include "data_type.h"
#include "error.h"

// True for the (type, mode) pairs that eltwise_logical_general computes: DT_U8 with modes 8, 9, 10 (bitwise and,
// or, exclusive or) and DT_F16 / DT_F32 with modes 8, 9 (logical and, or of the values' non-zero-ness, giving 1 or
// 0).
bool eltwise_logical_mode(DataType dt, I32 mode);

// Writes len output elements; element k takes input j at index k mod inputSize[j] (every size at least 1). The
// running value starts as input 0 and takes inputs 1 .. num-1 by the mode. A pair outside eltwise_logical_mode
// returns NOT_SUPPORTED without writing.
Status eltwise_logical_general(DataType dt, const std::vector<const void *> &input, const std::vector<I32> &inputSize,
    U32 num, U32 len, void *output, I32 mode);

#endif
