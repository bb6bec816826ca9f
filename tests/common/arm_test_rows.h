// Helpers of the ARM kernel tests: the kernel families' table rows of a class on the (emulated) processor running the
// test.
#ifndef QIV_TESTS_ARM_ARM_TEST_ROWS_H
#define QIV_TESTS_ARM_ARM_TEST_ROWS_H

#include "arm/convolution_table.h"
#include "arm/rnn_table.h"
#include "arm/softmax_table.h"
#include "arm_test_util.h"
#include "cpu/arm/blas_arm_table.h"

namespace armtest {

// The kernel families' table rows of `arch` on this processor.
inline ArmBlasKernels blas_row(Arch arch)
{
    return arm_blas_kernels_for(arch, hwcap(), hwcap2());
}
inline ArmConvolutionKernels conv_row(Arch arch)
{
    return arm_convolution_kernels_for(arch, hwcap(), hwcap2());
}
inline ArmSoftmaxKernels softmax_row(Arch arch)
{
    return arm_softmax_kernels_for(arch, hwcap(), hwcap2());
}
inline ArmRnnKernels rnn_row(Arch arch)
{
    return arm_rnn_kernels_for(arch, hwcap(), hwcap2());
}

}  // namespace armtest

#endif
