// Graph attention front-end: the dense output shape, the scratch, and the CPU layer's computation.
#include "cpu_functions.h"
#include "tensor_computing.h"

// Shapes, sizes and runs a graph attention layer, leaving the arithmetic to the CPU layer. The
// output shape comes from the first tensor's descriptor, the scratch size from the first and last
// inputs, and gat then runs with both buffers already allocated. No state is kept between the
// calls, so the same parameters have to be passed each time. Architectures other than the CPU get
// NOT_SUPPORTED.
Status gat_infer_output_size(Tensor *inputTensor, GATParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == inputTensor || nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc outputDesc = tensor0d();
    Status status = NOT_SUPPORTED;
    if (arch_is_cpu(archInfo->arch)) {
        status = gat_infer_output_size_cpu(inputTensor->get_desc(), p, &outputDesc);
    }
    outputTensor->resize(outputDesc);
    return status;
}

// The result depends on the source terms' and the edge tensor's descriptors as well as on p, so a
// change in one of them means asking again and allocating anew before gat runs.
Status gat_infer_forward_tmp_bytes(
    Tensor inputTensor0, Tensor inputTensor4, GATParamSpec p, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    return gat_infer_forward_tmp_bytes_cpu(inputTensor0.get_desc(), inputTensor4.get_desc(), p, bytes);
}

Status gat(Tensor inputTensor0, Tensor inputTensor1, Tensor inputTensor2, Tensor inputTensor3, Tensor inputTensor4,
    GATParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc nodeFeatureDesc = inputTensor0.get_desc();
    TensorDesc nodeDesc = inputTensor1.get_desc();
    TensorDesc edgeDesc = inputTensor4.get_desc();
    void *nodeFeatures0 = get_ptr_from_tensor(inputTensor0, arch);
    void *nodes0 = get_ptr_from_tensor(inputTensor1, arch);
    void *nodeFeatures1 = get_ptr_from_tensor(inputTensor2, arch);
    void *nodes1 = get_ptr_from_tensor(inputTensor3, arch);
    void *edgeFeature = get_ptr_from_tensor(inputTensor4, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The targets' terms and node numbers are read with the descriptors of the sources'.
    TensorDesc targetFeatureDesc = inputTensor2.get_desc(), targetNodeDesc = inputTensor3.get_desc();
    // Type and element count are compared, not the dims, so a target tensor with the same values
    // under another shape passes.
    if (targetFeatureDesc.dt != nodeFeatureDesc.dt ||
        tensorNumElements64(targetFeatureDesc) != tensorNumElements64(nodeFeatureDesc) ||
        targetNodeDesc.dt != nodeDesc.dt || tensorNumElements64(targetNodeDesc) != tensorNumElements64(nodeDesc)) {
        UNI_ERROR_LOG("GAT: the target terms %s and nodes %s differ from the source terms %s and nodes %s.\n",
            tensorDescToString(targetFeatureDesc).c_str(), tensorDescToString(targetNodeDesc).c_str(),
            tensorDescToString(nodeFeatureDesc).c_str(), tensorDescToString(nodeDesc).c_str());
    }
    // gat_cpu receives the scratch as a bare pointer without its length. The need is therefore
    // worked out again from the current descriptors and compared here, the last point where the
    // size is known.
    U32 bytes = 0;
    CHECK_STATUS(gat_infer_forward_tmp_bytes_cpu(nodeFeatureDesc, edgeDesc, p, &bytes));
    if (tmpTensor.bytes() < bytes) {
        UNI_ERROR_LOG(
            "GAT: the scratch of %u bytes is smaller than the %u this layer asked for.\n", tmpTensor.bytes(), bytes);
    }
    return gat_cpu(nodeFeatureDesc, nodeDesc, edgeDesc, nodeFeatures0, nodes0, nodeFeatures1, nodes1, edgeFeature, p,
        tmp, outputDesc, output, arch);
}
