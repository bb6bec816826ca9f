// Reduction front-end: the output descriptor of a reduction over a list of axes, its scratch and the computation.
#include "axis_view.h"
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

namespace {

// A record lists at most 8 axes; each must name a dimension of the input.
void check_axes(TensorDesc inputDesc, const ReductionParamSpec &p)
{
    if (p.axes_num > 8) {
        UNI_ERROR_LOG("Reduction: %d axes, at most 8 are possible.\n", p.axes_num);
    }
    // The call is made only for its check of the axis; the position it returns is dropped here and
    // worked out again where it is needed.
    for (I32 i = 0; i < p.axes_num; i++) {
        record_axis(p.axes[i], inputDesc.nDims, "Reduction");
    }
}

// Whether one of the listed axes is the channel axis (axis 1 of the input, by either count).
bool reduces_channels(TensorDesc inputDesc, const ReductionParamSpec &p)
{
    // Going through record_axis lets a negative count match too: with four dimensions, -3 and 1
    // both name the channel axis.
    for (I32 i = 0; i < p.axes_num; i++) {
        if (record_axis(p.axes[i], inputDesc.nDims, "Reduction") == 1) {
            return true;
        }
    }
    return false;
}

bool channel_blocked(DataFormat df)
{
    return df == DF_NCHWC8 || df == DF_NCHWC16;
}

}  // namespace

Status reduction_infer_output_size(
    Tensor *inputTensor, Tensor maskTensor, ReductionParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc maskDesc = maskTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    // On the GPU kinds this block is skipped and the output is resized to the descriptor it
    // already had.
    if (!arch_is_gpu(archInfo->arch)) {
        U32 n = inputDesc.nDims;
        if (n > DIM_LEN) {
            UNI_ERROR_LOG("Reduction: an input of %u dimensions.\n", n);
        }
        check_axes(inputDesc, p);
        bool channels = reduces_channels(inputDesc, p);
        // A mask of G rows (its dims[1]) gives every reduced axis G results.
        U32 reducedExtent = 1;
        // The mask counts only when it holds elements and has at least two dimensions; otherwise,
        // or with a single row, each reduced axis shrinks to extent 1.
        if (tensorNumElements(maskDesc) > 0 && maskDesc.nDims >= 2 && maskDesc.dims[1] > 1) {
            reducedExtent = maskDesc.dims[1];
        }
        bool reduced[DIM_LEN] = {false};
        for (I32 i = 0; i < p.axes_num; i++) {
            // dims run from the innermost axis outwards while the record counts from the
            // outermost, hence the mirrored index: with n = 4, axis 1 is dims[2]. An axis listed
            // twice merely sets the same flag again.
            reduced[n - 1 - record_axis(p.axes[i], n, "Reduction")] = true;
        }
        outputDesc = inputDesc;
        U32 kept = 0;
        for (U32 i = 0; i < n; i++) {
            // Kept extents are packed towards dims[0]. Reducing axis 1 of dims {5, 4, 3, 2} gives
            // {5, 4, 2}, or {5, 4, 1, 2} with keep_dim. With a mask of several rows the axis stays
            // even without keep_dim, since it holds one result per row.
            if (!reduced[i]) {
                outputDesc.dims[kept++] = inputDesc.dims[i];
            } else if (p.keep_dim || reducedExtent > 1) {
                outputDesc.dims[kept++] = reducedExtent;
            }
        }
        // The descriptor began as a copy of the input's, so the extents past the last kept one are
        // stale and are cleared.
        for (U32 i = kept; i < DIM_LEN; i++) {
            outputDesc.dims[i] = 0;
        }
        outputDesc.nDims = kept;
        // When every axis is reduced and none is kept, the result is a single value, described as
        // one dimension of extent 1.
        if (kept == 0) {
            outputDesc.nDims = 1;
            outputDesc.dims[0] = 1;
        }
        if (outputDesc.nDims == 4) {
            outputDesc.df = DF_NCHW;
        } else if (outputDesc.nDims == 3) {
            outputDesc.df = DF_MTK;
        } else {
            outputDesc.df = DF_NORMAL;
        }
        // A blocked layout can carry over only while the channel axis is left whole; this
        // overrides the format just chosen by rank.
        if (channel_blocked(inputDesc.df) && !channels) {
            outputDesc.df = inputDesc.df;
        }
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status reduction_infer_forward_tmp_bytes(
    Tensor inputTensor, ReductionParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    check_axes(inputDesc, p);
    // One axis on unblocked data needs no scratch. Several axes, or a reduction across blocked
    // channels, take twice the larger of input and output: 1000 and 100 bytes give 2000.
    U32 factor = 0;
    if (p.axes_num >= 2 || (channel_blocked(inputDesc.df) && reduces_channels(inputDesc, p))) {
        factor = 2;
    }
    U64 inputBytes = tensorNumBytes64(inputDesc);
    U64 outputBytes = tensorNumBytes64(outputDesc);
    U64 total = factor * (inputBytes > outputBytes ? inputBytes : outputBytes);
    // The limit is 31 bits, not 32, because reduction() passes the size on as a signed I32.
    if (total > 0x7FFFFFFFull) {
        UNI_ERROR_LOG("Reduction: %llu scratch bytes exceed a 31-bit count.\n", static_cast<unsigned long long>(total));
    }
    *bytes = static_cast<U32>(total);
    return SUCCESS;
}

Status reduction(Tensor inputTensor, Tensor maskTensor, ReductionParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc maskDesc = maskTensor.get_desc();
    void *mask = get_ptr_from_tensor(maskTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    U32 tmpBytes = tmpTensor.bytes();
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // A scratch tensor larger than a signed count can express is reported at the maximum; a plain
    // cast would turn its size negative.
    I32 bytes = (tmpBytes > 0x7FFFFFFFu) ? 0x7FFFFFFF : static_cast<I32>(tmpBytes);
    return reduction_cpu(inputDesc, input, maskDesc, mask, p, bytes, tmp, outputDesc, output, arch);
}
