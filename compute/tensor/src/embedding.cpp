// Embedding front-end: output row j is the table entry named by index element j.
#include "cpu_error_log.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status embedding_infer_output_size(
    Tensor *inputTensor, EmbedParamSpec p, DataType outputDt, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    bool oneDim = inputDesc.nDims == 1;
    // A 1-D index is viewed as 2-D with an outer extent of 1 so that it passes the same rank
    // check; oneDim remembers to drop that dim from the output again.
    if (oneDim) {
        inputDesc.nDims = 2;
        inputDesc.dims[1] = 1;
    }
    if (p.num_output == 0) {
        CPU_ERROR_LINE("Number of entries in table must be greater than 0. \n");
        CHECK_REQUIREMENT(p.num_output != 0);
    }
    CHECK_REQUIREMENT(tensorIs2d(inputDesc));
    // Starts from an empty descriptor so that nothing of the output's former shape remains. With
    // num_output 16, 7 indices give {16, 7}, and an index of dims {7, 2} gives {16, 7, 2}.
    outputDesc = tensor0d();
    outputDesc.dt = outputDt;
    outputDesc.dims[0] = p.num_output;
    outputDesc.dims[1] = inputDesc.dims[0];
    outputDesc.dims[2] = inputDesc.dims[1];
    outputDesc.dims[3] = 1;
    if (oneDim) {
        outputDesc.df = DF_NORMAL;
        outputDesc.nDims = 2;
    } else {
        outputDesc.df = DF_MTK;
        outputDesc.nDims = 3;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status embedding(Tensor inputTensor, Tensor weightTensor, EmbedParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo, void *table)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc weightDesc = weightTensor.get_desc();
    void *weight = get_ptr_from_tensor(weightTensor, arch);
    TensorDesc qDesc = outputTensor.get_desc();
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    // A table that already has the output's type needs no conversion, so its rows go straight to
    // the output and the scratch is not used.
    bool quantise = (qDesc.dt == DT_I8 || qDesc.dt == DT_U8_Q) && qDesc.dt != weightDesc.dt;
    void *dest = quantise ? tmp : get_ptr_from_tensor(outputTensor, arch);
    if (quantise) {
        // The rows are gathered into the scratch in the table's type first.
        U64 rowBytes = static_cast<U64>(p.num_output) * dataTypeBytes(weightDesc.dt);
        // Checked before embedding_cpu writes there. With 16 values per DT_F32 row and 7 indices,
        // the scratch must hold 64 * 7 = 448 bytes.
        CHECK_REQUIREMENT(rowBytes * tensorNumElements(inputDesc) <= tmpTensor.bytes());
    } else {
        // One row of num_output elements of the output type per index must fit in the output.
        U64 rowBytes = static_cast<U64>(p.num_output) * dataTypeBytes(qDesc.dt);
        CHECK_REQUIREMENT(rowBytes * tensorNumElements(inputDesc) <= outputTensor.bytes());
    }
    // The kernel writes to dest, which is either the output itself or the scratch that the step
    // below converts.
    Status ret = embedding_cpu(inputDesc, input, weight, p, weightDesc, qDesc, dest, table);
    if (quantise) {
        TensorDesc outputDesc = qDesc;
        // Describes the gathered rows in the scratch: the shape of the output, but still in the
        // table's type.
        outputDesc.dt = weightDesc.dt;
        void *output = tmp;
        // An I32 table also reads the scale after scaleO: keep it inside storage.
        F32 scaleStore[2] = {-1, 0};
        // A reference to the first of the two stored values, so that the address passed on has the
        // second one right behind it.
        F32 &scaleO = scaleStore[0];
        CHECK_STATUS(quantize_cpu(outputDesc, output, &qDesc, get_ptr_from_tensor(outputTensor, arch), &scaleO, arch));
        // Stored after the conversion, since scaleO holds just its starting value of -1 until
        // then.
        outputTensor.set_scale(scaleO);
    }
    return ret;
}
