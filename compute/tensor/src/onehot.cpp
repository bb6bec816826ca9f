// One-hot front-end: the output shape with the depth dimension and the encoding through the CPU layer.
#include "cpu_functions.h"
#include "shape_index.h"
#include "tensor_computing.h"

Status onehot_infer_output_size(Tensor *inputTensor, OneHotParamSpec p, DataType dt, Tensor *outputTensor)
{
    if (nullptr == inputTensor || nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    U32 n = inputDesc.nDims;
    // The rank must stay below DIM_LEN because the loop below writes one extent more than the
    // input has, at dims[n].
    CHECK_REQUIREMENT(n >= 1 && n < DIM_LEN);
    if (p.depth < 1) {
        UNI_ERROR_LOG("one-hot: the depth %d must be at least 1.\n", p.depth);
    }
    // A negative axis counts from the end through unsigned wrap-around: with n = 2 and axis -1 the
    // sum wraps to 1, so c = 1 and d = 0.
    U32 c = (static_cast<U32>(p.axis) + n) % n;  // outermost first
    U32 d = n - 1 - c;                           // the depth's place, innermost first
    TensorDesc outputDesc = inputDesc;
    outputDesc.dt = dt;
    outputDesc.nDims = n + 1;
    // Extents below d keep their index and those from d on move up by one: dims {5, 3} with depth
    // 10 and d = 0 become {10, 5, 3}.
    for (U32 i = 0; i <= n; i++) {
        outputDesc.dims[i] =
            (i < d) ? inputDesc.dims[i] : ((i == d) ? static_cast<U32>(p.depth) : inputDesc.dims[i - 1]);
    }
    // The layout follows the new rank, since the input's layout describes one dimension fewer.
    outputDesc.df = (n + 1 == 4) ? DF_NCHW : ((n + 1 == 3) ? DF_MTK : DF_NORMAL);
    check_shape_fits_32_bits("one-hot", outputDesc);
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status onehot(Tensor inputTensor, OneHotParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return onehot_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), p, outputTensor.get_desc(),
        get_ptr_from_tensor(outputTensor, arch));
}
