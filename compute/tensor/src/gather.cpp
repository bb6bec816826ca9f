// Gather front-end: the output shape of the three forms, the scratch for a blocked data tensor and the gather
// through the CPU layer.
#include "cpu_functions.h"
#include "shape_index.h"
#include "tensor_computing.h"

namespace {

// Works out the shape of a gather and runs it on the CPU. The parameters select one of three
// forms: an axis of 2147483647 means index tuples, element_level means one index per output
// element, and otherwise whole slices are picked along an axis. Dims are stored innermost first
// while axes count from the outermost, so the shape code converts between the two. The shape is
// inferred first, then the scratch size, and gather runs last with the same parameters. The rank
// check stands before the writes that would otherwise run past the dims array.
void check_rank(U32 nDims, const TensorDesc &desc, const char *what)
{
    if (nDims > DIM_LEN) {
        UNI_ERROR_LOG(
            "gather: the output would have %u dims (%s %s).\n", nDims, what, tensorDescToString(desc).c_str());
    }
}

}  // namespace

Status gather_infer_output_size(
    Tensor *dataTensor, Tensor *indexTensor, GatherParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == dataTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == outputTensor || nullptr == indexTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc dataDesc = dataTensor->get_desc();
    TensorDesc indexDesc = indexTensor->get_desc();
    CHECK_REQUIREMENT(dataDesc.nDims >= 1 && dataDesc.nDims <= DIM_LEN && indexDesc.nDims <= DIM_LEN);
    TensorDesc outputDesc = indexDesc;
    outputDesc.dt = dataDesc.dt;
    I32 data_rank = static_cast<I32>(dataDesc.nDims);
    if (p.axis == 2147483647) {
        if (indexDesc.nDims < 1) {
            UNI_ERROR_LOG("gather: a tuple index needs at least one dim.\n");
        }
        I64 k = indexDesc.dims[0];
        if (p.batch_dims < 0) {
            UNI_ERROR_LOG("gather: %d batch dims.\n", p.batch_dims);
        }
        CHECK_REQUIREMENT(k <= data_rank - p.batch_dims);
        // A tuple of k indices fixes k data dims after the batch dims, and the inner ones left
        // over are copied whole. With data dims {4,5,6}, innermost first, no batch dims and index
        // dims {2,7}, k is 2, kept is 1 and the output is {4,7}.
        U32 kept = static_cast<U32>(data_rank - p.batch_dims - k);
        check_rank(kept + indexDesc.nDims - 1, indexDesc, "index");
        for (U32 i = 0; i < kept; i++) {
            outputDesc.dims[i] = dataDesc.dims[i];
        }
        for (U32 i = 1; i < indexDesc.nDims; i++) {
            outputDesc.dims[kept + i - 1] = indexDesc.dims[i];
        }
        outputDesc.nDims = kept + indexDesc.nDims - 1;
    } else if (p.element_level) {
        check_record_axis("gather", p.axis, dataDesc.nDims);
        // the index's dims and layout with the data's type
    } else {
        check_record_axis("gather", p.axis, dataDesc.nDims);
        U32 r = dataDesc.nDims;
        // Turns an axis, possibly negative, into a position counted from the innermost dim. With r
        // = 4, axis 1 gives 2 and axis -1 gives 0; the unsigned wrap of -1 is undone by adding r.
        U32 a = r - 1 - ((static_cast<U32>(p.axis) + r) % r);
        U32 b = indexDesc.nDims;
        outputDesc = dataDesc;
        // A scalar index removes the axis: data {4,5,6} with a = 1 becomes {4,6}. A one-element
        // index without index_scalar keeps its own dims in the output.
        if (b == 0 || (tensorNumElements(indexDesc) == 1 && p.index_scalar)) {
            for (U32 i = a; i + 1 < r; i++) {
                outputDesc.dims[i] = dataDesc.dims[i + 1];
            }
            outputDesc.dims[r - 1] = 0;
            outputDesc.nDims = r - 1;
        } else {
            check_rank(r + b - 1, indexDesc, "index");
            // The dims outside the axis move out by b - 1 to make room for the index's. Data
            // {4,5,6} with a = 1 and index {2,3} gives {4,2,3,6}.
            for (U32 i = r; i-- > a + 1;) {
                outputDesc.dims[i + b - 1] = dataDesc.dims[i];
            }
            for (U32 i = 0; i < b; i++) {
                outputDesc.dims[a + i] = indexDesc.dims[i];
            }
            outputDesc.nDims = r + b - 1;
        }
    }
    if (arch_is_cpu(archInfo->arch)) {
        // The CPU result is described in a plain layout even when the data or index descriptor it
        // was copied from is blocked.
        if (outputDesc.df == DF_NCHWC8 || (outputDesc.df == DF_MTK && outputDesc.nDims == 4)) {
            outputDesc.df = DF_NCHW;
        }
    }
    check_shape_fits_32_bits("gather", outputDesc);
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

// On the CPU, DF_NCHWC8 data needs scratch for a full copy of its own size, and other layouts need
// none.
Status gather_infer_forward_tmp_bytes(
    Tensor dataTensor, Tensor indexTensor, GatherParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)indexTensor;
    (void)p;
    (void)outputTensor;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_cpu(archInfo->arch)) {
        TensorDesc dataDesc = dataTensor.get_desc();
        *bytes = (dataDesc.df == DF_NCHWC8) ? tensorNumBytes(dataDesc) : 0;
    }
    return SUCCESS;
}

Status gather(Tensor dataTensor, Tensor indexTensor, GatherParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo, void *table)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return gather_cpu(dataTensor.get_desc(), get_ptr_from_tensor(dataTensor, arch), indexTensor.get_desc(),
        get_ptr_from_tensor(indexTensor, arch), p, get_ptr_from_tensor(tmpTensor, arch), outputTensor.get_desc(),
        get_ptr_from_tensor(outputTensor, arch), table);
}
