// Concat front-end: output shape, scratch size and the join through the CPU layer.
#include "cpu_functions.h"
#include "tensor_computing.h"

namespace {

// Innermost-first index of the axis of a rank-n tensor; the axis (from a model file) must name one of its dims.
U32 concat_axis_index(U32 n, I32 axis)
{
    I32 rank = static_cast<I32>(n);
    CHECK_REQUIREMENT(rank >= 1 && rank <= DIM_LEN && axis >= -rank && axis < rank);
    // Adding the rank first makes a negative axis count from the end. For rank 4, axis 1 gives 4 -
    // 1 - (5 % 4) = 2, and axis -3 gives 4 - 1 - (1 % 4) = 2 as well.
    return static_cast<U32>(rank - 1 - ((rank + axis) % rank));
}

// Cuts every input's dims off the axis to the smallest size among the inputs.
void apply_common_size(std::vector<TensorDesc> &descs, I32 axis)
{
    if (descs.size() <= 1) {
        return;
    }
    U32 n = descs[0].nDims;
    if (n == 0) {
        return;
    }
    U32 k = concat_axis_index(n, axis);
    for (U32 i = 0; i < n; i++) {
        if (i == k) {
            continue;
        }
        U32 smallest = descs[0].dims[i];
        for (const TensorDesc &d : descs) {
            smallest = d.dims[i] < smallest ? d.dims[i] : smallest;
        }
        // Sizes 4, 5 and 6 all become 4, but 0, 5 and 6 stay as they are: an input that is empty
        // along this dimension must not empty the others.
        if (smallest != 0) {
            for (TensorDesc &d : descs) {
                d.dims[i] = smallest;
            }
        }
    }
}

}  // namespace

Status concat_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, I32 axis, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.size() == 1) {
        *outputDesc = inputDesc[0];
        return SUCCESS;
    }
    if (inputDesc.empty()) {
        CHECK_STATUS(NOT_MATCH);
    }
    bool blocked = false;
    for (size_t i = 1; i < inputDesc.size(); i++) {
        if (inputDesc[i].nDims != 0) {
            *outputDesc = inputDesc[i];
            if (inputDesc[i].df == DF_NCHWC8) {
                // A later input in another layout does not reset this, so one blocked input found
                // here is enough for the layout choice at the end.
                blocked = true;
            }
        }
    }
    U32 n = outputDesc->nDims;
    CHECK_REQUIREMENT(n <= DIM_LEN);
    U32 k = 0;
    if (n > 0) {
        k = concat_axis_index(n, axis);
        // The descriptor was copied from an input, so its own length along the axis has to go
        // before the loop below adds up every input; otherwise that input would count twice.
        outputDesc->dims[k] = 0;
    }
    for (const TensorDesc &d : inputDesc) {
        if (d.nDims == 0) {
            continue;
        }
        if (d.nDims != n) {
            return NOT_MATCH;
        }
        for (U32 i = 0; i < n; i++) {
            if (i == k) {
                outputDesc->dims[k] += d.dims[k];
            } else {
                U32 larger = d.dims[i] > outputDesc->dims[i] ? d.dims[i] : outputDesc->dims[i];
                outputDesc->dims[i] = larger;
                // A size of 0 is accepted beside any other. Otherwise sizes off the axis must
                // agree: with heights 4 and 6 the output starts from the 6 of the last input, and
                // the first input is refused.
                if (d.dims[i] != 0 && d.dims[i] != larger) {
                    return NOT_MATCH;
                }
            }
        }
    }
    if (n >= 2) {
        U32 channels = outputDesc->dims[n - 2];
        // The blocked layout needs whole groups of 8 channels. Joining 8 and 16 channels gives 24,
        // which can be blocked; joining 8 and 4 gives 12, so a blocked descriptor falls back to
        // DF_NCHW.
        if (channels % 8 == 0 && blocked) {
            outputDesc->df = DF_NCHWC8;
        } else if (channels % 8 != 0 && outputDesc->df == DF_NCHWC8) {
            outputDesc->df = DF_NCHW;
        }
    }
    return SUCCESS;
}

Status concat_infer_output_size(
    std::vector<Tensor *> inputTensors, ConcatParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (Tensor *t : inputTensors) {
        if (nullptr == t) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    std::vector<TensorDesc> inputDesc = get_desc_from_tensor_ptrs(inputTensors);
    TensorDesc outputDesc = outputTensor->get_desc();
    Status ret = NOT_SUPPORTED;
    if (!arch_is_gpu(archInfo->arch)) {
        // The cut works on copies of the descriptors, so the input tensors keep their sizes.
        // concat() repeats it, which gives the kernel the same shapes the output was sized from.
        apply_common_size(inputDesc, p.axis);
        ret = concat_infer_output_size_cpu(inputDesc, p.axis, &outputDesc);
    }
    outputTensor->resize(outputDesc);
    return ret;
}

Status concat_infer_forward_tmp_bytes(std::vector<Tensor> inputTensors, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    U32 total = 0;
    for (const Tensor &t : inputTensors) {
        total += tensorNumBytes(t.get_desc());
    }
    *bytes = total;
    return SUCCESS;
}

Status concat(
    std::vector<Tensor> inputTensors, ConcatParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> inputDesc = get_desc_from_tensors(inputTensors);
    std::vector<F32> inputScale;
    for (const Tensor &t : inputTensors) {
        inputScale.push_back(t.get_scale());
    }
    std::vector<void *> input = get_data_from_tensors(inputTensors, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    F32 outputScale = outputTensor.get_scale();
    Status ret = NOT_SUPPORTED;
    if (arch_is_cpu(arch)) {
        apply_common_size(inputDesc, p.axis);
        // The scale goes in by address so that concat_cpu can replace it, and the value left there
        // is stored on the output tensor below.
        ret = concat_cpu(inputDesc, input, inputScale.data(), p.axis, tmp, outputDesc, output, &outputScale);
    }
    outputTensor.set_scale(outputScale);
    return ret;
}
