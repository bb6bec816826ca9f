// Pieces the operator front-ends share: the null checks of an output-size query, the scratch query of an operation
// that needs no scratch and the descriptors of tensors with their data.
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

// The scratch query of an operation that needs none: a null `bytes` ends the process, the GPU kinds are
// NOT_SUPPORTED, every other kind needs 0 bytes.
inline Status no_tmp_bytes(U32 *bytes, Arch arch)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    *bytes = 0;
    return SUCCESS;
}

// A tensor's descriptor and its CPU data on `arch` (no data on the GPU kinds).
struct TensorOperand {
    TensorDesc desc;
    void *data;
};
inline TensorOperand tensor_operand(Tensor tensor, Arch arch)
{
    return {tensor.get_desc(), get_ptr_from_tensor(tensor, arch)};
}

// The input's and output's descriptors and CPU data of a front-end with one input and one output.
struct UnaryOperands {
    TensorDesc inputDesc;
    void *input;
    TensorDesc outputDesc;
    void *output;
};
inline UnaryOperands unary_operands(Tensor inputTensor, Tensor outputTensor, Arch arch)
{
    const TensorOperand in = tensor_operand(inputTensor, arch);
    const TensorOperand out = tensor_operand(outputTensor, arch);
    return {in.desc, in.data, out.desc, out.data};
}

// The descriptors and CPU data of a list of tensors, in its order.
struct TensorOperands {
    std::vector<TensorDesc> descs;
    std::vector<void *> data;
};
inline TensorOperands tensor_operands(const std::vector<Tensor> &tensors, Arch arch)
{
    return {get_desc_from_tensors(tensors), get_data_from_tensors(tensors, arch)};
}

#endif
