// Instance normalisation front-end: the scratch of the channel-blocked form and the computation by the CPU layer.
#include "axis_view.h"
#include "cpu_functions.h"
#include "tensor_computing.h"

// Sizes the scratch for instance normalisation and runs it on the CPU after checking the operands
// against each other. Scratch is asked for first, and its size depends on the layout: plain input
// needs none, while DF_NCHWC8 input gets the CPU layer's figure, except on x86, where that query
// is not supported. The run then relies on weights, biases and output matching the input's
// descriptor.
Status instance_norm_infer_forward_tmp_bytes(
    Tensor inputTensor, InstanceNormParamSpec p, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    if (inputDesc.df != DF_NCHWC8) {
        *bytes = 0;
        return SUCCESS;
    }
    if (arch_is_x86(arch)) {
        return NOT_SUPPORTED;
    }
    return instance_norm_infer_forward_tmp_bytes_cpu(inputDesc, p, bytes);
}

Status instance_norm(Tensor inputTensor, Tensor tmpTensor, Tensor weightTensor, Tensor biasTensor,
    InstanceNormParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    void *weight = get_ptr_from_tensor(weightTensor, arch);
    void *bias = get_ptr_from_tensor(biasTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // Tested before n is used to index dims, which has room for DIM_LEN entries.
    if (inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("InstanceNorm: an input of %u dimensions.\n", inputDesc.nDims);
    }
    // One gamma and one beta per group, in the input's type; the output has the input's descriptor.
    U32 n = inputDesc.nDims;
    // Dims are stored innermost first, so axis 1 of a 4-dimensional input is dims[2]. Its extent
    // is the group count unless axis_dim gives a positive one.
    U32 d = inputDesc.dims[n - 1 - record_axis(p.axis, n, "InstanceNorm")];
    U64 G = (p.axis_dim > 0) ? static_cast<U64>(p.axis_dim) : d;
    TensorDesc weightDesc = weightTensor.get_desc();
    TensorDesc biasDesc = biasTensor.get_desc();
    // The CPU layer gets weight and bias as bare pointers, so a shorter array or another type
    // could not be noticed further down.
    if (tensorNumElements64(weightDesc) != G || tensorNumElements64(biasDesc) != G || weightDesc.dt != inputDesc.dt ||
        biasDesc.dt != inputDesc.dt) {
        UNI_ERROR_LOG("InstanceNorm: weights %s and biases %s for %llu groups of %s.\n",
            tensorDescToString(weightDesc).c_str(), tensorDescToString(biasDesc).c_str(),
            static_cast<unsigned long long>(G), tensorDescToString(inputDesc).c_str());
    }
    // The output's descriptor is not passed on either; the CPU layer writes by the input's.
    if (outputTensor.get_desc() != inputDesc) {
        UNI_ERROR_LOG("InstanceNorm: the output %s differs from the input %s.\n",
            tensorDescToString(outputTensor.get_desc()).c_str(), tensorDescToString(inputDesc).c_str());
    }
    return instance_norm_cpu(inputDesc, input, tmp, weight, bias, p, output, arch);
}
