// Dispatch branches whose kernels this library does not carry yet.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_KERNELS_NOT_BUILT_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_KERNELS_NOT_BUILT_H

#include "error.h"
#include "kernel_table.h"

// DT_F32, and DT_F16 on a class with fp16 arithmetic, end the process with "<kernel> is not built into this library
// yet." under the caller's source position; any other type, and DT_F16 on a class without, return NOT_SUPPORTED.
inline Status arm_kernel_not_built(
    DataType dt, const char *fp32Kernel, const char *fp16Kernel, Arch arch, const char *file, int line)
{
    if (dt == DT_F32) {
        qiv_log_error(file, line, "%s is not built into this library yet.\n", fp32Kernel);
    }
    if (dt == DT_F16 && arm_kernels(arch).fp16) {
        qiv_log_error(file, line, "%s is not built into this library yet.\n", fp16Kernel);
    }
    return NOT_SUPPORTED;
}

#endif
