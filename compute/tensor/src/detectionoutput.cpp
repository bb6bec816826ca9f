// Detection output front-end: the table of keep_top_k + 1 rows and the CPU layer's decoding and suppression.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

// Sizes and runs detection output on the CPU from three inputs. The size step takes its types and
// layout from the first and third descriptors and the row count from keep_top_k, so the table's
// shape does not depend on how many detections survive. The run hands all inputs and that table to
// the CPU layer.
Status detectionoutput_infer_output_size_cpu(
    std::vector<TensorDesc> inputDesc, DetectionOutputParamSpec detectionOutputParamSpec, TensorDesc *outputDesc)
{
    if (inputDesc.size() != 3) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt0, idt2;
    DataFormat idf0, idf2;
    U32 ih0, iw0, in2, ic2, ilens2;
    CHECK_STATUS(tensor2dGet(inputDesc[0], &idt0, &idf0, &ih0, &iw0));
    CHECK_STATUS(tensor3dGet(inputDesc[2], &idt2, &idf2, &in2, &ic2, &ilens2));
    CHECK_REQUIREMENT(iw0 == ilens2);
    // keep_top_k + 1 rows of 6 values: a count that wraps would give a table without room for its first row.
    U64 rows = (U64)detectionOutputParamSpec.keep_top_k + 1;
    // The product is taken in 64 bits. With keep_top_k 200 and 4-byte values it is 201 x 6 x 4 =
    // 4824 bytes.
    if (rows * 6 * dataTypeBytes(idt0) > UINT32_MAX) {
        UNI_ERROR_LOG("Detection output: keep_top_k %u gives a table that does not fit 32 bits.\n",
            detectionOutputParamSpec.keep_top_k);
    }
    TensorDesc out = tensor0d();
    // The element type follows the first input and the layout the third. dims[0] is the innermost
    // extent, so the 6 values of a row lie next to each other.
    out.dt = idt0;
    out.df = idf2;
    out.nDims = 2;
    out.dims[0] = 6;
    out.dims[1] = (U32)rows;
    *outputDesc = out;
    return SUCCESS;
}

Status detectionoutput_infer_output_size(std::vector<Tensor *> inputTensors,
    DetectionOutputParamSpec detectionOutputParamSpec, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    std::vector<TensorDesc> inputDesc = get_desc_from_tensor_ptrs(inputTensors);
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(detectionoutput_infer_output_size_cpu(inputDesc, detectionOutputParamSpec, &outputDesc));
    // The tensor is resized only after the checks, from a descriptor built afresh rather than from
    // its old one.
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status detectionoutput(std::vector<Tensor> inputTensors, DetectionOutputParamSpec detectionOutputParamSpec,
    Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    auto [inputDesc, input] = tensor_operands(inputTensors, arch);
    auto [outputDesc, output] = tensor_operand(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return detectionoutput_cpu(inputDesc, input, detectionOutputParamSpec, outputDesc, output, arch);
}
