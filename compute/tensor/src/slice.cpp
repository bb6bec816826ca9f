// Slice front-end: the parts' output shapes and the split through the CPU layer.
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// A split position: a negative one counts back from the axis size (and stops at 0); none may lie past the axis.
I64 split_position(I32 point, U32 d)
{
    // Widened to I64 so that adding the unsigned axis size keeps its sign: with d = 10, a point of
    // -3 becomes 7 and one of -12 becomes 0.
    I64 position = point;
    if (position < 0) {
        position = (position + d > 0) ? position + d : 0;
    }
    if (position > static_cast<I64>(d)) {
        UNI_ERROR_LOG("slice: the split point %d lies past the axis of %u.\n", point, d);
    }
    return position;
}

}  // namespace

// The caller sets the number of parts through the length of outputDesc. Each entry is overwritten
// with the input's descriptor, changed along the split axis and, if the channels no longer fill
// blocks, in its layout.
Status slice_infer_output_size_cpu(
    TensorDesc inputDesc, SliceParamSpec p, std::vector<TensorDesc> *outputDesc, Arch arch)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 num = static_cast<U32>(outputDesc->size());
    if (num == 0) {
        return SUCCESS;
    }
    if (p.slice_size > 8) {
        UNI_ERROR_LOG("slice: the record gives %u split points, but holds 8.\n", p.slice_size);
    }
    U32 n = inputDesc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    // Dims are stored innermost first while the record counts axes from the outermost, hence the
    // reversal. Adding n before the remainder resolves negatives: axis -1 of 4 dims wraps to 3 and
    // gives target_axis 0.
    U32 target_axis = n - 1 - ((static_cast<U32>(p.axis) + n) % n);
    U32 d = inputDesc.dims[target_axis];
    // The record holds eight split points.
    U32 given = num < 8 ? num : 8;
    // A record whose points are all zero asks for an even split, so a single nonzero point is
    // enough to switch to explicit positions.
    bool explicitPoints = false;
    for (U32 i = 0; i < given; i++) {
        if (p.slice_points[i] != 0) {
            explicitPoints = true;
        }
    }
    if (!explicitPoints) {
        // An even split has no place for a remainder: 12 in 3 parts gives 4 each, while 10 in 3
        // parts is refused.
        CHECK_REQUIREMENT(0 == inputDesc.dims[target_axis] % num);
        for (U32 i = 0; i < num; i++) {
            (*outputDesc)[i] = inputDesc;
            (*outputDesc)[i].dims[target_axis] = d / num;
        }
    } else {
        if (num > 9) {
            UNI_ERROR_LOG("slice: %u outputs need %u split points, but the record holds 8.\n", num, num - 1);
        }
        // Part i ends at split point i, and the next part starts there. With d = 10, three outputs
        // and points 3 and 7, the lengths are 3, 4 and 3; the last part takes no point but runs to
        // the axis end.
        I64 start = 0;
        for (U32 i = 0; i < num; i++) {
            I64 end;
            if (i == 0 && num == 1) {
                // A lone output with exactly one split point receives just the piece before that
                // point; otherwise it spans the whole axis.
                end = (p.slice_size == 1) ? split_position(p.slice_points[0], d) : d;
            } else if (i == num - 1) {
                end = d;
            } else {
                end = split_position(p.slice_points[i], d);
            }
            if (end < start) {
                UNI_ERROR_LOG("slice: the split points must not decrease, but output %u would span %lld to %lld.\n", i,
                    static_cast<long long>(start), static_cast<long long>(end));
            }
            (*outputDesc)[i] = inputDesc;
            (*outputDesc)[i].dims[target_axis] = static_cast<U32>(end - start);
            start = end;
        }
    }
    // A blocked layout needs a channel count that fills its blocks, 4 on the GPU kinds and 8
    // elsewhere. A part of 12 channels on a CPU therefore falls back to the plain layout of its
    // rank.
    if (n >= 2) {
        U32 block = arch_is_gpu(arch) ? 4 : 8;
        for (TensorDesc &desc : *outputDesc) {
            if (desc.dims[n - 2] % block != 0) {
                desc.df = (n >= 4) ? DF_NCHW : ((n == 3) ? DF_MTK : DF_NORMAL);
            }
        }
    }
    return SUCCESS;
}

Status slice_infer_output_size(
    Tensor *inputTensor, SliceParamSpec p, std::vector<Tensor *> outputTensors, ArchInfo_t archInfo)
{
    if (nullptr == inputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (Tensor *t : outputTensors) {
        if (nullptr == t) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    // This list carries the number of parts into the shape function, which reads it from the
    // length.
    std::vector<TensorDesc> outputDesc = get_desc_from_tensor_ptrs(outputTensors);
    CHECK_STATUS(slice_infer_output_size_cpu(inputDesc, p, &outputDesc, archInfo->arch));
    for (size_t i = 0; i < outputTensors.size(); i++) {
        outputTensors[i]->resize(outputDesc[i]);
    }
    return SUCCESS;
}

Status slice_infer_forward_tmp_bytes(
    Tensor inputTensor, SliceParamSpec p, std::vector<Tensor> outputTensors, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)p;
    (void)outputTensors;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    *bytes = 0;
    return SUCCESS;
}

Status slice(
    Tensor inputTensor, SliceParamSpec p, Tensor tmpTensor, std::vector<Tensor> outputTensors, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    std::vector<TensorDesc> outputDesc = get_desc_from_tensors(outputTensors);
    std::vector<void *> output = get_data_from_tensors(outputTensors, arch);
    return slice_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), &p, outputDesc, &output);
}
