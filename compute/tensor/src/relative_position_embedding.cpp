// Relative position embedding front-end: the window's shape and the copy through the CPU layer.
#include "cpu_functions.h"
#include "shape_index.h"
#include "tensor_computing.h"

Status relative_position_embedding_infer_output_size(
    Tensor *inputTensor, RelativePositionEmbedParamSpec p, Tensor *outputTensor)
{
    if (nullptr == inputTensor || nullptr == outputTensor) {
        return NULL_POINTER;
    }
    TensorDesc desc = inputTensor->get_desc();
    // Only the extent along p.axis changes, to num_output; type, format and the other extents stay
    // those of the input. The helper turns the record's axis into a position in dims.
    desc.dims[shape_axis_index(desc.nDims, p.axis)] = p.num_output;
    outputTensor->resize(desc);
    return SUCCESS;
}

Status relative_position_embedding(
    Tensor inputTensor, RelativePositionEmbedParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    // Non-CPU kinds are turned away before a buffer pointer is fetched.
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return relative_position_embedding_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), p,
        outputTensor.get_desc(), get_ptr_from_tensor(outputTensor, arch));
}
