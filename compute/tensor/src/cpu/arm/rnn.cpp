// ARM recurrent-cell dispatcher.
#include "cpu_feature_probe.h"
#include "arm/kernels_not_built.h"
#include "arm/operators_arm.h"

Status rnncell_arm(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)currentX;
    (void)filterDesc;
    (void)filter;
    (void)biasDesc;
    (void)bias;
    (void)state;
    (void)tmpBytes;
    (void)tmp;
    (void)rnnParamSpec;
    (void)batchStrideX;
    (void)batchStrideH;
    (void)hDesc;
    (void)output;
    return arm_kernel_not_built(xDesc.dt, "rnncell_fp32", "rnncell_fp16", arch, __FILE__, __LINE__);
}
