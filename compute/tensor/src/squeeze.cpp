// Squeeze front-end: removes dimensions of size 1 named by the record.
#include "frontend_common.h"
#include "tensor_computing.h"

// Computes the shape left after dropping unit axes and passes the data movement to unsqueeze,
// because removing a dimension of size 1 does not change the element order. Sizing marks the named
// dims, packs the rest together and then chooses the layout. That layout matters to the run, which
// rewrites a blocked input when the output's layout differs.
Status squeeze_infer_output_size(Tensor *inputTensor, SqueezeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    CHECK_REQUIREMENT(inputDesc.nDims <= DIM_LEN);
    I32 axesNum = p.num_axes;
    // The record holds eight axes.
    if (axesNum < 0 || axesNum > 8) {
        UNI_ERROR_LOG("squeeze: %d axes, but the record holds 8.\n", axesNum);
    }
    I32 n = static_cast<I32>(inputDesc.nDims);
    TensorDesc marked = inputDesc;
    bool keepBlocks = true;
    for (I32 i = 0; i < axesNum; i++) {
        I32 axis = p.axes[i];
        // Tested before negatives are resolved, so axis 0 and any negative axis give up a blocked
        // layout, even a negative one that names an inner axis.
        if (axis < 1) {
            keepBlocks = false;
        }
        if (axis < 0) {
            axis += n;
        }
        if (axis < 0 || axis >= n) {
            UNI_ERROR_LOG(
                "squeeze: the axis %d is not an axis of (%s).\n", p.axes[i], tensorDescToString(inputDesc).c_str());
        }
        U32 k = static_cast<U32>(n - 1 - axis);
        if (inputDesc.dims[k] != 1) {
            UNI_ERROR_LOG("try to squeeze non-one dimension in (%s).\n", tensorDescToString(inputDesc).c_str());
        }
        // Zero marks a dim for removal. The size test above reads inputDesc, so a repeated axis
        // gets past it and is caught by the count check below.
        marked.dims[k] = 0;
    }
    TensorDesc outputDesc = inputDesc;
    U32 index = 0;
    for (U32 i = 0; i < inputDesc.nDims; i++) {
        if (marked.dims[i] != 0) {
            outputDesc.dims[index++] = marked.dims[i];
        }
    }
    for (U32 i = index; i < DIM_LEN; i++) {
        outputDesc.dims[i] = 0;
    }
    // Each listed axis must have removed exactly one dim. Axes 2 and 2 remove one dim but count as
    // two, and an input dim of 0 vanishes without being listed; both break the sum.
    CHECK_REQUIREMENT(index + axesNum == inputDesc.nDims);
    outputDesc.nDims = index;
    bool blocked = inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16;
    if (!(blocked && keepBlocks)) {
        outputDesc.df = (index == 4) ? DF_NCHW : ((index == 3) ? DF_MTK : DF_NORMAL);
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status squeeze_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)archInfo;
    return unsqueeze_infer_forward_tmp_bytes(inputTensor, outputTensor, bytes);
}

// The same data movement as an unsqueeze: the bytes as they are, or a blocked input in plain order when the output
// has another layout.
Status squeeze(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    return unsqueeze(inputTensor, tmpTensor, outputTensor, archInfo);
}
