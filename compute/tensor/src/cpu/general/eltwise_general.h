// Portable element-wise combination of N input runs into one output run.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_ELTWISE_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_ELTWISE_GENERAL_H

#include <vector>

#include "data_type.h"
#include "error.h"

// Writes len output elements; element i takes input j at index i when inputSize[j] is 0, else at
// i mod |inputSize[j]|. The running value starts as input 0 and takes inputs 1 .. num-1 by `mode`:
// 0 sum, 1 and 9 maximum, 2 minimum, 3 and 8 product, 4 difference, 5 quotient (DT_U8: 0 for a zero divisor),
// 10 inequality (1 where the values differ, else 0). Modes 6, 7, negative and above 10 return NOT_SUPPORTED
// before anything is written (when num >= 2 and len >= 1). Element types DT_U8, DT_F16 (rounded after every
// step), DT_F32; any other returns NOT_SUPPORTED with the output untouched. num may not exceed the list sizes.
Status eltwise_general(
    DataType dt, std::vector<const void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);

// The same for callers that hold their pointers as void*.
Status eltwise_general(
    DataType dt, std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);

#endif
