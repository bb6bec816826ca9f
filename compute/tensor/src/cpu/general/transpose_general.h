// Portable transpose: permutes the axes of a tensor of any element type, one element at a time.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_TRANSPOSE_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_TRANSPOSE_GENERAL_H

#include "error.h"
#include "tensor_desc.h"

// Output axis j (outermost first) is input axis perm[j]; perm holds outputDesc.nDims entries, each below
// inputDesc.nDims. Input axes that perm does not name are read at coordinate 0, so the input may have more
// dimensions than the output. Elements are copied as dataTypeBytes(inputDesc.dt) bytes; the output offset uses
// the output's element size. A null pointer, an input of fewer dimensions than the output or a permutation entry
// out of range ends the process.
Status transpose_general(TensorDesc inputDesc, const void *input, const U32 *perm, TensorDesc outputDesc, void *output);

#endif
