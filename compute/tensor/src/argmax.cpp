// Argmax front-end: the output descriptor (the axis removed, 32-bit indices) and the computation.
#include "axis_view.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

// Finds the output shape of an argmax and runs it on CPU architectures. Sizing comes first,
// because the computation takes its descriptor from the resized output tensor and checks that it
// holds 32-bit indices. The scratch tensor is part of the interface but is not read.
Status argmax_infer_output_size(Tensor *inputTensor, ArgMaxParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    U32 n = inputDesc.nDims;
    if (n > DIM_LEN) {
        UNI_ERROR_LOG("ArgMax: an input of %u dimensions.\n", n);
    }
    // dims runs from the innermost dimension outward, so the axis is mirrored. With n = 4 and a
    // resolved axis of 1, k = 2: dims[3] moves into dims[2], and the outermost slot is cleared.
    U32 k = n - 1 - record_axis(p.axis, n, "ArgMax");
    TensorDesc outputDesc = inputDesc;
    for (U32 i = k; i + 1 < n; i++) {
        outputDesc.dims[i] = inputDesc.dims[i + 1];
    }
    outputDesc.dims[n - 1] = 0;
    outputDesc.nDims = n - 1;
    outputDesc.dt = DT_I32;
    // Chosen by the input's rank n, not the reduced one; ranks 1 and 2 keep the input's format.
    switch (n) {
        case 1:
        case 2: break;
        case 3: outputDesc.df = DF_NORMAL; break;
        case 4: outputDesc.df = DF_MTK; break;
        default: outputDesc.df = DF_NCHW; break;
    }
    if (outputDesc.nDims == 0) {
        // The one index of a 1-dimensional input.
        outputDesc.nDims = 1;
        // For n = 1 the clearing step above left dims[0] at 0, which would describe an empty
        // tensor.
        outputDesc.dims[0] = 1;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status argmax_infer_forward_tmp_bytes(
    Tensor inputTensor, ArgMaxParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)p;
    (void)outputTensor;
    return no_tmp_bytes(bytes, archInfo->arch);
}

Status argmax(Tensor inputTensor, ArgMaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    if (outputDesc.dt != DT_I32) {
        UNI_ERROR_LOG("ArgMax: the output %s does not hold 32-bit indices.\n", tensorDescToString(outputDesc).c_str());
    }
    return argmax_cpu(inputDesc, input, p, outputDesc, output);
}
