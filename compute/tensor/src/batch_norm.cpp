// Batch normalisation front-end: the per-channel mean and variance become a scale and an offset once, and the
// layer then runs as a scale.
#include "cpu_functions.h"
#include "tensor_computing.h"

// Prepares and runs batch normalisation as alpha * x + beta. The byte query sizes the two buffers,
// the transform fills them from variance and mean, and the run step hands them to the shared scale
// front-end. The transform must therefore run before the first inference, and its results can
// serve later ones.
Status batch_norm_transform_filter_bytes(
    Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, U32 *bytes, ArchInfo_t archInfo)
{
    (void)p;
    if (nullptr == bytes) {
        return NULL_POINTER;
    }
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    // The caller provides room for two entries: alpha's size first, then beta's.
    bytes[0] = varianceTensor.bytes();
    bytes[1] = meanTensor.bytes();
    return SUCCESS;
}

Status batch_norm_transform_filter(Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, Tensor alphaTensor,
    Tensor betaTensor, ArchInfo_t archInfo)
{
    (void)p;
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc varianceDesc = varianceTensor.get_desc();
    U32 n = tensorNumElements(varianceDesc);
    DataType t = varianceDesc.dt;
    void *variance = get_ptr_from_tensor(varianceTensor, arch);
    void *mean = get_ptr_from_tensor(meanTensor, arch);
    void *alpha = get_ptr_from_tensor(alphaTensor, arch);
    void *beta = get_ptr_from_tensor(betaTensor, arch);
    ArrayPowerFunction power_func = get_array_power_function(arch);
    ArrayScaleFunction scale_func = get_array_scale_function(arch);
    ArrayMulFunction mul_func = get_array_mul_function(arch);
    // Tested before the pointers, so an empty variance list succeeds even when buffers are null.
    if (n == 0) {
        return SUCCESS;
    }
    if (nullptr == variance || nullptr == mean || nullptr == alpha || nullptr == beta) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The mean list and both results must hold one value per variance.
    U64 needed = static_cast<U64>(n) * dataTypeBytes(t);
    CHECK_REQUIREMENT(meanTensor.bytes() >= needed);
    CHECK_REQUIREMENT(alphaTensor.bytes() >= needed && betaTensor.bytes() >= needed);
    // Alpha becomes 1 / sqrt(variance). It must be ready before the multiplication below, which
    // reads it.
    power_func(t, variance, alpha, static_cast<I32>(n), -0.5f);
    scale_func(t, mean, beta, static_cast<I32>(n), -1.0f, 0.0f);
    // Beta first holds -mean and is then multiplied in place by alpha. With variance 4 and mean 6,
    // alpha is 0.5 and beta goes from -6 to -3; an input of 10 gives 0.5 * 10 - 3 = 2, the same as
    // (10 - 6) / 2.
    mul_func(t, alpha, beta, beta, static_cast<I32>(n));
    return SUCCESS;
}

Status batch_norm(Tensor inputTensor, Tensor alphaTensor, Tensor betaTensor, BatchNormParamSpec p, Tensor outputTensor,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    void *alpha = get_ptr_from_tensor(alphaTensor, arch);
    void *beta = get_ptr_from_tensor(betaTensor, arch);
    if (!arch_is_gpu(arch)) {
        // alpha and beta must hold one value per position along the axis.
        TensorDesc inputDesc = inputTensor.get_desc();
        U32 n = inputDesc.nDims;
        if (n >= 1 && n <= DIM_LEN) {
            // Adding n before the remainder maps a negative axis to its position from the front:
            // for n = 4, axis -3 gives 1, as axis 1 does. The length is then read from dims[2],
            // because dims is stored innermost first.
            U32 g = (n + static_cast<U32>(p.axis)) % n;
            U64 needed = static_cast<U64>(inputDesc.dims[n - 1 - g]) * dataTypeBytes(inputDesc.dt);
            CHECK_REQUIREMENT(alphaTensor.bytes() >= needed && betaTensor.bytes() >= needed);
        }
    }
    ScaleParamSpec scaleParam;
    scaleParam.axis = p.axis;
    scaleParam.num_concat = 0;
    // The scale front-end does the computation and its status is returned unchanged.
    return scale(inputTensor, alpha, beta, scaleParam, outputTensor, archInfo);
}

Status batch_norm_infer_output_size(
    Tensor *inputTensor, BatchNormParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)p;
    if (nullptr == inputTensor || nullptr == outputTensor) {
        return NULL_POINTER;
    }
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    outputTensor->resize(inputTensor->get_desc());
    return SUCCESS;
}
