// Unsqueeze front-end: inserts unit axes.
#include <cstring>

#include "frontend_common.h"
#include "tensor_computing.h"
#include "tensor_transpose.h"

// Inserts axes of size 1 into a shape and moves the data, which mostly comes down to a byte copy
// because unit axes leave the element order alone. The shape function places the new axes first
// and then fills the remaining slots with the input's dims. The run also serves squeeze, and it
// rewrites a blocked input in plain order when the output has another layout.
Status unsqueeze_infer_output_size_cpu(TensorDesc inputDesc, const I32 *axes, I32 num, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Counts and axes come from a model file: the record holds eight axes and a descriptor six dims.
    CHECK_REQUIREMENT(num >= 0 && num <= 8);
    CHECK_REQUIREMENT(inputDesc.nDims + static_cast<U32>(num) <= DIM_LEN);
    if (num > 0 && nullptr == axes) {
        CHECK_STATUS(NULL_POINTER);
    }
    I32 n = static_cast<I32>(inputDesc.nDims) + num;
    TensorDesc desc = inputDesc;
    desc.nDims = static_cast<U32>(n);
    // Zero marks a slot as not yet taken by an inserted axis.
    for (I32 i = 0; i < DIM_LEN; i++) {
        desc.dims[i] = 0;
    }
    bool front = false;
    for (I32 i = 0; i < num; i++) {
        I32 a = axes[i];
        // Negative axes count against the output's rank: for 2 dims and one new axis, -1 means
        // axis 2.
        if (a < 0) {
            a += n;
        }
        CHECK_REQUIREMENT(a >= 0 && a < n);
        desc.dims[n - 1 - a] = 1;
        // An axis put at position 0 or 1 shifts the input's outer axes, so the layout is replaced
        // by the plain one for the new rank.
        if (a < 2) {
            front = true;
        }
    }
    U32 index = 0;
    // Shape (3, 5) with axis 0 has its outermost slot taken; the free slots receive 5 and then 3,
    // giving (1, 3, 5).
    for (I32 i = 0; i < n; i++) {
        if (desc.dims[i] == 0) {
            if (index < inputDesc.nDims) {
                desc.dims[i] = inputDesc.dims[index];
            }
            index++;
        }
    }
    // A repeated axis takes one slot but was counted twice in n, which leaves a free slot too many
    // and makes index exceed the input's rank.
    CHECK_REQUIREMENT(index == inputDesc.nDims);
    if (front) {
        if (n == 4) {
            desc.df = DF_NCHW;
        } else if (n == 3) {
            desc.df = DF_MTK;
        } else {
            desc.df = DF_NORMAL;
        }
    }
    *outputDesc = desc;
    return SUCCESS;
}

Status unsqueeze_infer_output_size(Tensor *inputTensor, UnsqueezeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(unsqueeze_infer_output_size_cpu(inputDesc, p.axes, p.num_axes, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status unsqueeze_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes)
{
    (void)inputTensor;
    (void)outputTensor;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    *bytes = 0;
    return SUCCESS;
}

Status unsqueeze(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    // A shared buffer already holds the result, and memcpy may not be used on overlapping ranges.
    if (input == output) {
        return SUCCESS;
    }
    U32 bytes = tensorNumBytes(inputDesc);
    CHECK_REQUIREMENT(bytes <= outputTensor.bytes());
    if ((inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16) && inputDesc.df != outputDesc.df) {
        // The target keeps the input's shape and changes the layout alone, as the plain element
        // order is the same with or without the unit axes.
        TensorDesc target = inputDesc;
        target.df = DF_NCHW;
        CHECK_STATUS(transformToNCHW(inputDesc, input, target, output));
    } else if (bytes > 0) {
        // Pointers matter just when there are bytes to copy, so an empty tensor may have none.
        if (nullptr == input || nullptr == output) {
            CHECK_STATUS(NULL_POINTER);
        }
        std::memcpy(output, input, bytes);
    }
    return SUCCESS;
}
