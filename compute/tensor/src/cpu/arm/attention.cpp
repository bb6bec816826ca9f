// ARM attention-bias dispatcher: the counts of the kernels from the descriptors.
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

Status attention_arm(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, Arch arch)
{
    CHECK_REQUIREMENT(tensorIs2d(inputDesc));
    CHECK_REQUIREMENT(tensorIs4d(outputDesc));
    I32 batch = static_cast<I32>(outputDesc.dims[3]);
    I32 numHeads = static_cast<I32>(outputDesc.dims[2]);
    I32 fromSequenceLength = static_cast<I32>(outputDesc.dims[1]);
    I32 toSequenceLength = static_cast<I32>(outputDesc.dims[0]);
    DataType dt = outputDesc.dt;
    if (dt != DT_F32 && dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    if (dt == DT_F16 && !arm_features(arch).fp16) {
        return NOT_SUPPORTED;
    }
    // The output's columns and batch come from the operator's record: the mask must hold a row of that many
    // columns for every batch element.
    CHECK_REQUIREMENT(inputDesc.dims[0] == outputDesc.dims[0] && inputDesc.dims[1] >= outputDesc.dims[3]);
    if (dt == DT_F32) {
        return attention_fp32(batch, numHeads, fromSequenceLength, toSequenceLength, static_cast<const F32 *>(input),
            static_cast<F32 *>(output));
    }
    return attention_fp16(batch, numHeads, fromSequenceLength, toSequenceLength, input, output);
}
