// ARM softmax and log-softmax dispatchers: the kernels of the class's kernel-table row by the input's type.
#include "arm/softmax_table.h"
#include "arm/operators_arm.h"

namespace {

// Both public entries funnel into one dispatcher and differ only in the log flag they pass. It
// fetches the row for arch, picks the kernel by the input's element type and returns that kernel's
// status. The output buffer is cast to the input's type, so the two must match; outputDesc is
// handed on without being looked at.
Status softmax_arm_any(TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output,
    Arch arch, bool log)
{
    // Fetched before the type is examined, so an arch outside the ARM classes ends the process
    // even for an unsupported type.
    const ArmSoftmaxKernels &row = arm_softmax_kernels(arch);
    switch (inputDesc.dt) {
        case DT_F32: {
            SoftmaxFp32Kernel kernel = log ? row.logsoftmax_fp32 : row.softmax_fp32;
            return kernel(inputDesc, static_cast<const F32 *>(input), p.axis, outputDesc, static_cast<F32 *>(output));
        }
        case DT_F16: {
            SoftmaxFp16Kernel kernel = log ? row.logsoftmax_fp16 : row.softmax_fp16;
            if (kernel == nullptr) {
                return NOT_SUPPORTED;  // no half-precision arithmetic on this class
            }
            return kernel(inputDesc, input, p.axis, outputDesc, output);
        }
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status softmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    return softmax_arm_any(inputDesc, input, p, outputDesc, output, arch, false);
}

Status logsoftmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    return softmax_arm_any(inputDesc, input, p, outputDesc, output, arch, true);
}
