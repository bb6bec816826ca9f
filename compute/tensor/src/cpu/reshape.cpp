// Reshape of the CPU operator layer: the output shape of a reshape record and the data move.
#include <cstring>

#include "cpu_error_log.h"
#include "cpu_functions.h"

// Turns a target dim list into an output descriptor, then moves the data to match it. Targets are
// read outermost first while descriptors store dims innermost first, so indices are mirrored on
// every crossing. Shape inference first rewrites the targets (flatten, then batch repair), then
// resolves 0 as "keep the input dim" and -1 as "whatever is left". The data move relies on the
// resulting format and dims: a blocked input whose shape changes is unpacked to plain channel
// order, and everything else is a flat copy.
Status reshape_infer_output_size_cpu(TensorDesc inputDesc, ReshapeParamSpec p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        return NULL_POINTER;
    }
    // Ranks and target dims come from a model file: a descriptor holds at most six dims, and a negative target
    // other than the one inferred entry would wrap into a huge dimension.
    I32 n = p.shape_size;
    CHECK_REQUIREMENT(n >= 0 && n <= DIM_LEN);
    CHECK_REQUIREMENT(inputDesc.nDims <= DIM_LEN);
    U32 inDims = inputDesc.nDims;
    // Outermost-first input dim i.
    auto inputDim = [&](U32 i) { return inputDesc.dims[inDims - 1 - i]; };

    // Two -1 entries here mean flatten around the axis: an input of 2x3x4x5 with axis 2 gives 6
    // and 20.
    if (n == 2 && p.num_axes != -1 && p.shape_dims[0] == -1 && p.shape_dims[1] == -1) {
        I32 signedAxis = p.axis;
        if (signedAxis < 0) {
            signedAxis += static_cast<I32>(inDims);
        }
        // An axis still negative after the shift becomes a huge unsigned value and fails the check
        // below. An axis equal to the rank is allowed and leaves the back product at 1.
        U32 axis = static_cast<U32>(signedAxis);
        CHECK_REQUIREMENT(axis <= inputDesc.nDims);
        U32 front = 1;
        U32 back = 1;
        for (U32 i = 0; i < inDims; i++) {
            if (i < axis) {
                front *= inputDim(i);
            } else {
                back *= inputDim(i);
            }
        }
        p.shape_dims[0] = static_cast<I32>(front);
        p.shape_dims[1] = static_cast<I32>(back);
    }

    U32 E = tensorNumElements(inputDesc);
    U32 sProduct = 1;
    for (I32 i = 0; i < n; i++) {
        // Multiplied unsigned because signed overflow would be undefined.
        sProduct *= static_cast<U32>(p.shape_dims[i]);
    }
    I64 S = static_cast<I32>(sProduct);

    // Batch repair: a target that differs from the input only in its batch takes the input's batch.
    U32 m = static_cast<U32>(n) < inDims ? static_cast<U32>(n) : inDims;
    // A 0 target makes S zero and a lone -1 normally makes it negative, so the repair is meant for
    // fully spelled-out targets.
    if (m >= 1 && static_cast<I64>(E) != S && E >= 1 && S >= 1) {
        for (U32 k = 0; k < m; k++) {
            U32 d = inputDim(k);
            U32 left = (d == 0) ? 0 : E / d;
            I64 divisor = p.shape_dims[k];
            I64 right = (divisor == 0) ? 0 : S / divisor;
            // Equal quotients mean the remaining dims agree. For input 4x3x8 and target 1x24, 96 /
            // 4 equals 24 / 1, so the target becomes 4x24. Only the first match is replaced.
            if (static_cast<I64>(left) == right) {
                p.shape_dims[k] = static_cast<I32>(d);
                break;
            }
        }
    }

    *outputDesc = inputDesc;
    outputDesc->nDims = static_cast<U32>(n);
    if (n == 1 || n == 2) {
        outputDesc->df = DF_NORMAL;
    } else if (n == 3) {
        outputDesc->df = DF_MTK;
    } else if (n >= 4) {
        outputDesc->df = DF_NCHW;
    }
    U32 P = 1;
    U32 inferred = 0;
    for (I32 i = 0; i < n; i++) {
        I32 v = p.shape_dims[i];
        if (v == 0) {
            // A kept dim must exist in the input.
            CHECK_REQUIREMENT(static_cast<U32>(i) < inDims);
            v = static_cast<I32>(inputDim(i));
        }
        CHECK_REQUIREMENT(v >= -1);
        // Zero marks the inferred slot until P is complete.
        U32 stored = (v == -1) ? 0 : static_cast<U32>(v);
        outputDesc->dims[n - 1 - i] = stored;
        if (v == -1) {
            inferred++;
        } else {
            P *= stored;
        }
    }
    if (inferred >= 2) {
        return NOT_SUPPORTED;
    }
    for (I32 i = 0; i < n; i++) {
        if (outputDesc->dims[i] == 0) {
            // With E = 96 and targets 0, -1 on a 4x3x8 input, P is 4 and the open dim becomes 24.
            // A kept dim of size 0 also lands here, but it makes P zero, so it stays 0 and nothing
            // divides by zero.
            outputDesc->dims[i] = (P == 0) ? 0 : E / P;
        }
    }
    if (outputDesc->nDims == inputDesc.nDims) {
        bool same = true;
        for (U32 i = 0; i < inDims; i++) {
            if (outputDesc->dims[i] != inputDesc.dims[i]) {
                same = false;
            }
        }
        if (same) {
            // An unchanged shape keeps its blocked layout, which lets the data move copy it as is.
            outputDesc->df = inputDesc.df;
        }
    }
    return SUCCESS;
}

Status reshape_cpu(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (tensorNumElements(inputDesc) != tensorNumElements(outputDesc)) {
        if (inputDesc.df != DF_NCHWC8) {
            std::string in = tensorDescToString(inputDesc);
            std::string out = tensorDescToString(outputDesc);
            CPU_ERROR_LINE(
                "Expected the data size of Reshape's input and output should be the same, but got input (%s) and "
                "output (%s). \n",
                in.c_str(), out.c_str());
            CHECK_REQUIREMENT(DF_NCHWC8 == inputDesc.df);
        }
        CHECK_REQUIREMENT(tensorNumElements(inputDesc) >= tensorNumElements(outputDesc));
        // Relabelling the local descriptor bypasses the unpacking below, so just the output's byte
        // count is copied from the front of the input.
        inputDesc.df = DF_NCHW;
    }
    bool same = inputDesc.nDims == outputDesc.nDims;
    for (U32 i = 0; same && i < inputDesc.nDims && i < DIM_LEN; i++) {
        if (inputDesc.dims[i] != outputDesc.dims[i]) {
            same = false;
        }
    }
    if ((inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16) && !same) {
        // Unpacking scatters elements, so working in place would overwrite values not yet read.
        CHECK_REQUIREMENT(input != output);
        U32 in, ic, ih, iw;
        if (inputDesc.nDims == 4) {
            in = inputDesc.dims[3];
            ic = inputDesc.dims[2];
            ih = inputDesc.dims[1];
            iw = inputDesc.dims[0];
        } else if (inputDesc.nDims == 3) {
            in = inputDesc.dims[2];
            ic = inputDesc.dims[1];
            ih = inputDesc.dims[0];
            iw = 1;
        } else {
            return NOT_SUPPORTED;
        }
        U32 c = (inputDesc.df == DF_NCHWC8) ? 8 : 16;
        U32 elementSize = dataTypeBytes(inputDesc.dt);
        U32 hw = ih * iw;
        U32 blocks = ic / c;
        const U8 *src = static_cast<const U8 *>(input);
        U8 *dst = static_cast<U8 *>(output);
        for (U32 n = 0; n < in; n++) {
            for (U32 b = 0; b < blocks; b++) {
                for (U32 s = 0; s < hw; s++) {
                    for (U32 k = 0; k < c; k++) {
                        // With c = 8, ic = 16 and hw = 6, the element n = 0, b = 1, s = 2, k = 3
                        // moves from index 67 to (8 + 3) * 6 + 2 = 68.
                        U64 from = ((static_cast<U64>(n) * blocks + b) * hw + s) * c + k;
                        U64 to = (static_cast<U64>(n) * ic + b * c + k) * hw + s;
                        std::memcpy(dst + to * elementSize, src + from * elementSize, elementSize);
                    }
                }
            }
        }
    } else if (input != output) {
        std::memcpy(output, input, tensorNumBytes(outputDesc));
    }
    return SUCCESS;
}
