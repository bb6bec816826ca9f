// Layer normalisation front-end: the output descriptor and the computation by the ARM dispatcher or the portable
// kernel, with an int8 output quantised from a floating-point result in the scratch.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "normalization_general.h"
#include "quant_scale.h"
#include "tensor_computing.h"

#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

// The descriptor is worked out from the two tensors alone, so the result is the same for every
// architecture.
Status normalization_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    return same_desc_infer_output_size(inputTensor, outputTensor);
}

Status normalization_infer_forward_tmp_bytes(U32 *bytes, ArchInfo_t archInfo)
{
    return no_tmp_bytes(bytes, archInfo->arch);
}

// The kernel runs in the input's type. For an int8 output it writes to tmpTensor instead, and
// quantize_cpu then fills the real output and yields its scale.
Status layer_normalization(Tensor inputTensor, Tensor weightTensor, Tensor biasTensor, Tensor tmpTensor,
    Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *weight = get_ptr_from_tensor(weightTensor, arch);
    void *bias = get_ptr_from_tensor(biasTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // The dispatch further down has only two branches, and whatever is not ARM goes to the
    // portable kernel, so other architectures have to leave here.
    if (!arch_is_arm(arch) && !arch_is_general(arch)) {
        return NOT_SUPPORTED;
    }
    // One gamma and one beta per position of the innermost dimension, in the input's type.
    U32 C = (inputDesc.nDims == 0) ? 0 : inputDesc.dims[0];
    TensorDesc weightDesc = weightTensor.get_desc();
    TensorDesc biasDesc = biasTensor.get_desc();
    // Element counts are compared rather than shapes, so 768 gammas pass in any arrangement when
    // the rows hold 768 values. Null pointers are accepted only when C is 0 and there is nothing
    // to read.
    if (tensorNumElements64(weightDesc) != C || tensorNumElements64(biasDesc) != C || weightDesc.dt != inputDesc.dt ||
        biasDesc.dt != inputDesc.dt || (C > 0 && (nullptr == weight || nullptr == bias))) {
        UNI_ERROR_LOG("LayerNorm: weights %s and biases %s for rows of %u values of %s.\n",
            tensorDescToString(weightDesc).c_str(), tensorDescToString(biasDesc).c_str(), C,
            tensorDescToString(inputDesc).c_str());
    }
    if (tensorNumElements64(outputDesc) != tensorNumElements64(inputDesc)) {
        UNI_ERROR_LOG("LayerNorm: the output %s does not have the shape of the input %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    // An int8 type that equals the input's type does not count as quantised and goes straight to
    // the kernel.
    bool quantised = (outputDesc.dt == DT_I8 || outputDesc.dt == DT_U8_Q) && outputDesc.dt != inputDesc.dt;
    if (quantised) {
        // Only the local descriptor changes type; outputTensor keeps its int8 one. The scratch
        // must therefore hold the wider result: 1000 F32 values need 4000 bytes, although the int8
        // output takes 1000.
        outputDesc.dt = inputDesc.dt;
        output = get_ptr_from_tensor(tmpTensor, arch);
        if (static_cast<U64>(tmpTensor.bytes()) < tensorNumBytes64(outputDesc)) {
            UNI_ERROR_LOG("LayerNorm: %u scratch bytes cannot hold the result of %llu bytes.\n", tmpTensor.bytes(),
                static_cast<unsigned long long>(tensorNumBytes64(outputDesc)));
        }
    }
    Status ret;
    if (arch_is_arm(arch)) {
#if defined(__aarch64__)
        ret = layer_normalization_arm(inputDesc, input, weight, bias, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("layer_normalization_arm is not available in this build.\n");
#endif
    } else {
        ret = layer_normalization_general(inputDesc, input, weight, bias, outputDesc, output);
    }
    // Quantising waits for a successful kernel, because otherwise the scratch holds no complete
    // result.
    if (quantised && ret == SUCCESS) {
        F32 scaleO = QUANT_SCALE_MEASURED;
        TensorDesc qDesc;
        // The destination pointer is fetched again because output now points into the scratch. The
        // scale passed by address is stored on the tensor afterwards, so later readers can map the
        // int8 values back.
        CHECK_STATUS(quantize_cpu(outputDesc, output, &qDesc, get_ptr_from_tensor(outputTensor, arch), &scaleO, arch));
        outputTensor.set_scale(scaleO);
    }
    return ret;
}
