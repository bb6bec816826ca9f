// ARM softmax and log-softmax dispatchers.
#include "cpu_feature_probe.h"
#include "arm/kernels_not_built.h"
#include "arm/operators_arm.h"

Status softmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    (void)input;
    (void)p;
    (void)outputDesc;
    (void)output;
    return arm_kernel_not_built(inputDesc.dt, "softmax_fp32", "softmax_fp16", arch, __FILE__, __LINE__);
}

Status logsoftmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    (void)input;
    (void)p;
    (void)outputDesc;
    (void)output;
    return arm_kernel_not_built(inputDesc.dt, "logsoftmax_fp32", "logsoftmax_fp16", arch, __FILE__, __LINE__);
}
