// YOLOv3 detection output front-end: the fixed detection table and the CPU layer's decoding.
#include "cpu_functions.h"
#include "tensor_computing.h"

// The size depends on neither the parameters nor the number and shapes of the heads; only the type
// comes from the input.
Status yolov3detectionoutput_infer_output_size(
    std::vector<Tensor *> inputTensor, Yolov3DetectionOutputParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)p;
    (void)archInfo;
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The table takes the type of head 0, so there must be one.
    if (inputTensor.empty() || nullptr == inputTensor[0]) {
        UNI_ERROR_LOG("YOLOv3 detection output needs at least one head.\n");
    }
    std::vector<TensorDesc> inputDesc = get_desc_from_tensor_ptrs(inputTensor);
    TensorDesc outputDesc = outputTensor->get_desc();
    // Starting from an empty descriptor drops whatever the output tensor described before.
    outputDesc = tensor0d();
    outputDesc.dt = inputDesc[0].dt;
    outputDesc.df = DF_NCHW;
    outputDesc.nDims = 2;
    // dims[0] is the innermost dim, so the table is 201 rows of 6 values, 1206 elements in all.
    outputDesc.dims[0] = 6;
    outputDesc.dims[1] = 201;
    outputDesc.dims[2] = 1;
    outputDesc.dims[3] = 1;
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status yolov3detectionoutput(
    std::vector<Tensor> inputTensor, Yolov3DetectionOutputParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> inputDesc = get_desc_from_tensors(inputTensor);
    // Descriptors and data pointers are gathered in the same order, so entry i of both belongs to
    // the same head.
    std::vector<void *> input = get_data_from_tensors(inputTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // Only CPU architectures reach the decoder; others return with the output unwritten.
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return yolov3detectionoutput_cpu(inputDesc, input, p, outputDesc, output, arch);
}
