// Scale front-end: y = alpha[k] x + beta[k], k the index along one axis.
#include "frontend_common.h"
#include "scale_general.h"
#include "tensor_computing.h"

#ifdef __aarch64__
#include "arm/operators_arm.h"
#endif

Status scale_infer_output_size(
    Tensor *inputTensor, ScaleParamSpec p, U32 axisLen, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    U32 n = inputDesc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    // A negative axis counts from the end, through unsigned wrap-around: with n = 4, axis -1 gives
    // (4 + 4294967295) mod 2^32 = 3, which is dims[0]. Axis 1 gives 5 % 4 = 1, which is dims[2].
    U32 g = (n + static_cast<U32>(p.axis)) % n;
    U32 position = n - 1 - g;
    U32 s = inputDesc.dims[position];
    // An extent of 1 is stretched to axisLen; otherwise the two must agree. Against 64 factors,
    // extents 1 and 64 pass and 3 gives NOT_MATCH.
    if (s != 1 && s != axisLen) {
        CHECK_STATUS(NOT_MATCH);
    }
    TensorDesc outputDesc = inputDesc;
    outputDesc.dims[position] = axisLen;
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status scale(Tensor inputTensor, void *alpha, void *beta, ScaleParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_arm(arch)) {
#ifdef __aarch64__
        return scale_arm(inputDesc, input, alpha, beta, p, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("scale_arm is not available in this build.\n");
#endif
    }
    // The general kernel takes the same operands without arch; kinds that match neither branch get
    // NOT_SUPPORTED.
    if (arch_is_general(arch)) {
        return scale_general(inputDesc, input, alpha, beta, p, outputDesc, output);
    }
    return NOT_SUPPORTED;
}
