// Transpose front-end: permutes the axes of a tensor; blocked layouts are rewritten into plain axes first.
#include "array_transpose.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"
#include "transpose_general.h"

// Sizes and runs an axis permutation given by a record that lists, from the outermost output axis
// inwards, which input axis goes there. The run expresses a blocked input as a plain tensor with
// one more dim, adapting the permutation and the output shape to match. It then checks the
// permutation against both shapes before handing over to the CPU layer or the portable kernel. The
// output's stored shape is part of that check, so it must have been sized first.
Status transpose_infer_output_size(Tensor *inputTensor, TransposeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    U32 n = inputDesc.nDims;
    // The record comes from a model file: it holds eight entries, and a descriptor six dims.
    CHECK_REQUIREMENT(p.trans_size <= 8 && n <= DIM_LEN);
    TensorDesc outputDesc = inputDesc;
    if (n == 4) {
        outputDesc.df = DF_NCHW;
    }
    U32 position = 0;
    for (U32 i = 0; i < p.trans_size; i++) {
        U32 v = p.trans_dims[i];
        // Entries beyond the rank are skipped without using up an output position, so a record
        // that also lists the inner block axis sizes correctly.
        if (v >= n) {
            continue;
        }
        CHECK_REQUIREMENT(position < n);
        // Order 0, 2, 3, 1 on shape (2, 3, 4, 5) gives (2, 4, 5, 3).
        outputDesc.dims[n - 1 - position] = inputDesc.dims[n - 1 - v];
        position++;
    }
    if (n > 3) {
        outputDesc.df = DF_NCHW;
        // Three entries on a 4-dim input leave dims[0] as the input had it. If that is 1, it is
        // dropped and the others move down: (2, 3, 4, 1) with order 0, 2, 1 gives (2, 4, 3).
        if (n == 4 && p.trans_size == 3 && outputDesc.dims[0] == 1) {
            outputDesc.nDims = 3;
            outputDesc.dims[0] = outputDesc.dims[1];
            outputDesc.dims[1] = outputDesc.dims[2];
            outputDesc.dims[2] = outputDesc.dims[3];
            outputDesc.dims[3] = 0;
        }
    } else if (inputDesc.df == DF_NCHWC8) {
        outputDesc.df = DF_NCHW;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status transpose_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)outputTensor;
    return no_tmp_bytes(bytes, archInfo->arch);
}

Status transpose(Tensor inputTensor, TransposeParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // Must come before the copy into the vector, which would otherwise read past the record's
    // eight entries.
    CHECK_REQUIREMENT(p.trans_size <= 8);
    std::vector<U32> dim(p.trans_dims, p.trans_dims + p.trans_size);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    CHECK_REQUIREMENT(inputDesc.nDims <= DIM_LEN && outputDesc.nDims <= DIM_LEN);
    // The counterpart of the 3-entry case in sizing: the trailing unit dim is removed from the
    // input so that its rank equals the length of the permutation.
    if (dim.size() == 3 && inputDesc.nDims == 4 && inputDesc.dims[0] == 1) {
        inputDesc.nDims = 3;
        inputDesc.dims[0] = inputDesc.dims[1];
        inputDesc.dims[1] = inputDesc.dims[2];
        inputDesc.dims[2] = inputDesc.dims[3];
        inputDesc.dims[3] = 1;
    }
    U32 c = 0;
    if (inputDesc.df == DF_NCHWC8) {
        c = 8;
    } else if (inputDesc.df == DF_NCHWC16) {
        CHECK_REQUIREMENT(inputDesc.dims[inputDesc.nDims - 2] % 16 == 0);
        c = 16;
    }
    if (c != 0) {
        U32 rank = inputDesc.nDims;
        // Rank + 1 must still fit in a descriptor.
        CHECK_REQUIREMENT(rank >= 2 && rank < DIM_LEN && outputDesc.nDims < DIM_LEN);
        // Kept before the inner axis is inserted, because the output's axes are matched below
        // against the order without it.
        std::vector<U32> original = dim;
        // The inner block axis gets the number rank and has to follow the channel axis directly:
        // order 0, 2, 3, 1 becomes 0, 2, 3, 1, 4. A record with another length is left as it is.
        if (dim.size() == rank) {
            for (size_t i = 0; i < dim.size(); i++) {
                if (dim[i] == 1) {
                    dim.insert(dim.begin() + i + 1, rank);
                    break;
                }
            }
        }
        TensorDesc blockedInput = inputDesc;
        blockedInput.nDims = rank + 1;
        // The dims shift up by one to make room for the block as innermost dim: (1, 16, 4, 4) in
        // blocks of 8 becomes (1, 2, 4, 4, 8).
        for (U32 i = rank; i > 0; i--) {
            blockedInput.dims[i] = inputDesc.dims[i - 1];
        }
        blockedInput.dims[0] = c;
        blockedInput.dims[rank - 1] = inputDesc.dims[rank - 2] / c;
        // The output in plain order: an entry 1 (the channel axis) places two dims, C / c and then c.
        std::vector<U32> outer;
        U32 outRank = outputDesc.nDims;
        // For an output of (1, 4, 4, 16) with order 0, 2, 3, 1 and c = 8, this collects 1, 4, 4,
        // 2, 8, which is the blocked input above in permuted order.
        for (U32 i = 0; i < outRank; i++) {
            U32 d = outputDesc.dims[outRank - 1 - i];
            if (i < original.size() && original[i] == 1) {
                outer.push_back(d / c);
                outer.push_back(c);
            } else {
                outer.push_back(d);
            }
        }
        CHECK_REQUIREMENT(outer.size() <= DIM_LEN);
        TensorDesc blockedOutput = outputDesc;
        blockedOutput.nDims = static_cast<U32>(outer.size());
        for (size_t i = 0; i < outer.size(); i++) {
            blockedOutput.dims[outer.size() - 1 - i] = outer[i];
        }
        // From here on both descriptors describe plain axes, so the checks and kernels below need
        // no case for blocks.
        inputDesc = blockedInput;
        outputDesc = blockedOutput;
    }
    // The permutation comes from a model file: it must name every axis of the rank exactly once, and the output
    // must have the permuted shape, or the element moves would leave the buffers.
    U32 rank = inputDesc.nDims;
    CHECK_REQUIREMENT(dim.size() == rank && outputDesc.nDims == rank);
    CHECK_REQUIREMENT(array_transpose_is_permutation(dim.data(), static_cast<I32>(rank)));
    for (U32 i = 0; i < rank; i++) {
        CHECK_REQUIREMENT(outputDesc.dims[rank - 1 - i] == inputDesc.dims[rank - 1 - dim[i]]);
    }
    if (arch_is_cpu_layer(arch)) {
        return transpose_cpu(inputDesc, input, dim.data(), outputDesc, output);
    }
    return transpose_general(inputDesc, input, dim.data(), outputDesc, output);
}
