// Fully connected front-end: y = W x + b for every row of the input, through the matrix library.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blas_enhance.h"
#include "cpu_functions.h"
#include "quant_scale.h"
#include "tensor_computing.h"
#include "tensor_transpose.h"

namespace {

// N from the output, K = filter elements / N, M = input elements / K; a division by 0 gives 0.
void fc_sizes(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, U32 *N, U32 *K, U32 *M)
{
    *N = outputDesc.dims[0];
    U32 filterElements = tensorNumElements(filterDesc);
    *K = (*N == 0) ? 0 : filterElements / *N;
    U32 inputElements = tensorNumElements(inputDesc);
    *M = (*K == 0) ? 0 : inputElements / *K;
}

// A DF_NCHWC8 input whose dims below the two outermost multiply to more than 1 is used in NCHW order.
bool needs_nchw_copy(TensorDesc inputDesc)
{
    if (inputDesc.df != DF_NCHWC8 || inputDesc.nDims < 3) {
        return false;
    }
    U64 product = 1;
    for (U32 i = 0; i + 2 < inputDesc.nDims; i++) {
        product *= inputDesc.dims[i];
    }
    return product > 1;
}

// The int8 product's types for these descriptors (filter DT_I8): the quantised input type (DT_U8_Q on x86, else
// DT_I8) and the computed output type. On x86 a DT_U8_Q output is computed as DT_U8_Q when its scale is positive
// (`scaleOut`), else as DT_I32; an output of another type is computed in its own type. Elsewhere the product is DT_I32.
struct FcInt8Types {
    DataType quantisedInput;
    DataType computed;
};

FcInt8Types fc_int8_types(Arch arch, DataType outputDt, F32 scaleOut)
{
    if (!arch_is_x86(arch)) {
        return {DT_I8, DT_I32};
    }
    if (outputDt == DT_U8_Q) {
        return {DT_U8_Q, scaleOut > 0 ? DT_U8_Q : DT_I32};
    }
    return {DT_U8_Q, outputDt};
}

// Whether the product is the matrix-vector one: one input row, unless the filter is in the matrix-matrix panel layout
// of its type. The matrix library knows panel layouts of DT_F32, DT_F16 and DT_I8 only (and ends the process for
// another type at one row).
bool fc_vector_product(U32 M, TensorDesc filterDesc, Arch arch)
{
    if (M != 1 || matrix_matrix_multiply_rhs_is_packed(filterDesc, arch)) {
        return false;
    }
    return filterDesc.df != matrix_matrix_multiply_rhs_format(filterDesc.dt);
}

// The same for the size query, which may see a filter of another type (a stored DT_F32_8Q weight before its
// transform): such a filter is taken as unpacked.
bool fc_vector_product_for_query(U32 M, TensorDesc filterDesc, Arch arch)
{
    bool known = filterDesc.dt == DT_F32 || filterDesc.dt == DT_F16 || filterDesc.dt == DT_I8;
    return M == 1 && (!known || fc_vector_product(M, filterDesc, arch));
}

// The staging regions of one call's scratch, in the order they are used, each at an offset from an 8-byte aligned
// start that is a multiple of 8 (so the int32 and float regions are aligned); the matrix library's scratch follows
// at `product` and takes the rest. The size query and the run both lay the scratch out with this, from the same
// descriptors: a region is reserved wherever these descriptors may use it.
struct FcScratchLayout {
    bool nchwCopy;                                    // the DF_NCHWC8 input is copied in NCHW order to `copy`
    U64 copy, quantisedInput, bias, result, product;  // offsets from the aligned start
    U32 alignment;                                    // bytes that aligning the start may take: 7 with staging, else 0
};

inline U64 round_up8(U64 bytes)
{
    return (bytes + 7) / 8 * 8;
}

FcScratchLayout fc_scratch_layout(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, Arch arch)
{
    FcScratchLayout layout = {};
    layout.nchwCopy = needs_nchw_copy(inputDesc);
    U64 offset = 0;
    layout.copy = offset;
    if (layout.nchwCopy) {
        offset += round_up8(tensorNumBytes(inputDesc));
    }
    layout.quantisedInput = layout.bias = layout.result = offset;
    // An int8 filter (or the stored weight it is made from): the quantised input, the int32 bias and the int32
    // result.
    if (filterDesc.dt == DT_I8 || filterDesc.dt == DT_F32_8Q) {
        U32 N = outputDesc.dims[0];
        DataType qIdt = fc_int8_types(arch, outputDesc.dt, 0.0f).quantisedInput;
        if (inputDesc.dt != qIdt) {
            offset += round_up8(static_cast<U64>(tensorNumElements(inputDesc)) * dataTypeBytes(qIdt));
        }
        layout.bias = offset;
        if (!arch_is_x86(arch) && outputDesc.dt == DT_I8) {
            offset += round_up8(4 * static_cast<U64>(N));
        }
        layout.result = offset;
        // The result goes to the scratch when the computed type differs from the output's; on x86 a DT_U8_Q output
        // with a scale of 0 or less is computed as DT_I32.
        bool staged = arch_is_x86(arch) ? outputDesc.dt == DT_U8_Q : outputDesc.dt != DT_I32;
        if (staged) {
            offset += round_up8(4 * static_cast<U64>(tensorNumElements(outputDesc)));
        }
    }
    layout.product = offset;
    layout.alignment = offset != 0 ? 7 : 0;
    return layout;
}

// The regions of the layout in a scratch of `bytes` bytes at `tmp`; the scratch must hold them all.
struct FcScratch {
    U8 *copy, *quantisedInput, *bias, *result;
    U8 *product;  // the matrix library's scratch and its size
    U32 productBytes;
};

FcScratch fc_scratch(const FcScratchLayout &layout, U8 *tmp, U32 bytes)
{
    FcScratch scratch = {nullptr, nullptr, nullptr, nullptr, tmp, bytes};
    if (tmp == nullptr) {
        CHECK_REQUIREMENT(layout.product == 0);
        return scratch;
    }
    U32 pad = static_cast<U32>((8 - (reinterpret_cast<uintptr_t>(tmp) & 7)) & 7);
    if (layout.product != 0) {
        CHECK_REQUIREMENT(static_cast<U64>(pad) + layout.product <= bytes);
    } else if (pad > bytes) {
        return scratch;
    }
    U8 *start = tmp + pad;
    scratch.copy = start + layout.copy;
    scratch.quantisedInput = start + layout.quantisedInput;
    scratch.bias = start + layout.bias;
    scratch.result = start + layout.result;
    scratch.product = start + layout.product;
    scratch.productBytes = static_cast<U32>(bytes - pad - layout.product);
    return scratch;
}

template <typename T>
Status transform_filter_kernel(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm)
{
    if (nullptr == filter || nullptr == ftmDesc || nullptr == ftm) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt = filterDesc.dt;
    DataFormat fdf = filterDesc.df;
    U32 fh = 0, fw = 0;
    CHECK_STATUS(tensor2dGet(filterDesc, &fdt, &fdf, &fh, &fw));
    if (fdf != DF_TRANSPOSE) {
        return NOT_MATCH;
    }
    U32 K = filterDesc.dims[0];
    U32 N = filterDesc.dims[1];
    U32 M = (K == 0) ? 0 : tensorNumElements(inputDesc) / K;
    U32 d0, d1;
    if (M < 2) {
        std::memcpy(ftm, filter, tensorNumBytes(filterDesc));
        d0 = K;
        d1 = N;
    } else if (N == 0) {
        d0 = 0;
        d1 = K;
    } else {
        const T *src = static_cast<const T *>(filter);
        T *dst = static_cast<T *>(ftm);
        for (U32 i = 0; i < N; i++) {
            for (U32 j = 0; j < K; j++) {
                dst[static_cast<U64>(j) * N + i] = src[static_cast<U64>(i) * K + j];
            }
        }
        d0 = N;
        d1 = K;
    }
    *ftmDesc = tensor0d();
    ftmDesc->dt = fdt;
    ftmDesc->df = DF_NORMAL;
    ftmDesc->nDims = 2;
    ftmDesc->dims[0] = d0;
    ftmDesc->dims[1] = d1;
    ftmDesc->dims[2] = 1;
    ftmDesc->dims[3] = 1;
    return SUCCESS;
}

// One call of the run: the operands as they are passed on from step to step.
struct FcCall {
    TensorDesc inputDesc, filterDesc, outputDesc, biasDesc;
    void *input, *filter, *bias;
    U32 N, K, M;
    DataType computedDt;  // the product's output type
    void *dest;           // where the product goes: the output, or the int32 result region
    TensorDesc destDesc;  // the output descriptor with the computed type
    F32 scaleOut;         // the output's scale as the call found it
    F32 scaleO;           // int8: the scale of the product (input scale x filter scale)
    F32 scalePair[2];     // int8 on x86 with a DT_U8_Q output of positive scale: {-1, output scale}
    const F32 *scaleArg;  // the product's scale argument, or null
};

// A DF_NCHWC8 input in NCHW order in the scratch; the call then reads the copy.
void fc_copy_input_to_nchw(FcCall *call, U8 *region)
{
    TensorDesc inputDesc = call->inputDesc;
    void *input = call->input;
    TensorDesc nchwDesc = inputDesc;
    nchwDesc.df = DF_NCHW;
    CHECK_STATUS(transformToNCHW(inputDesc, input, nchwDesc, region));
    call->inputDesc = nchwDesc;
    call->input = region;
}

// The int8 product's types and scale argument, the input quantised into the scratch unless it already has the
// quantised type, the int32 bias (ARM and general with an int8 output) and the destination.
void fc_prepare_int8(FcCall *call, Tensor &inputTensor, F32 scaleF, const FcScratch &scratch, Arch arch)
{
    bool x86 = arch_is_x86(arch);
    F32 scaleOut = call->scaleOut;
    TensorDesc outputDesc = call->outputDesc;
    FcInt8Types types = fc_int8_types(arch, outputDesc.dt, scaleOut);
    DataType qIdt = types.quantisedInput;
    call->computedDt = types.computed;
    call->scaleArg = nullptr;
    if (x86 && outputDesc.dt == DT_F32) {
        call->scaleArg = &call->scaleO;
    } else if (x86 && outputDesc.dt == DT_U8_Q && scaleOut > 0) {
        call->scalePair[0] = QUANT_SCALE_MEASURED;
        call->scalePair[1] = scaleOut;
        call->scaleArg = call->scalePair;
    }
    F32 inputScale = inputTensor.get_scale();
    if (call->inputDesc.dt != qIdt) {
        TensorDesc inputDesc = call->inputDesc;
        void *input = call->input;
        TensorDesc qIDesc = inputDesc;
        qIDesc.dt = qIdt;
        // An I32 input also reads the scale after scaleI (the scale of its values); keep it inside storage.
        F32 scaleStore[2] = {inputScale, 0};
        F32 &scaleI = scaleStore[0];
        void *tmp = scratch.quantisedInput;
        CHECK_STATUS(quantize_cpu(inputDesc, input, &qIDesc, tmp, &scaleI, arch));
        inputScale = scaleStore[0];
        inputTensor.set_scale(inputScale);
        call->inputDesc = qIDesc;
        call->inputDesc.dt = qIdt;
        call->input = tmp;
    }
    call->scaleO = inputScale * scaleF;
    if (nullptr != call->bias && !x86) {
        if (outputDesc.dt == DT_I8) {
            U32 biasLength = tensorNumElements(call->biasDesc);
            U32 N = call->N;
            CHECK_REQUIREMENT(biasLength == N);
            // The bias is read in its own type (fp16 or fp32); another type has no float value to scale.
            DataType bdt = call->biasDesc.dt;
            if (bdt != DT_F16 && bdt != DT_F32) {
                UNI_ERROR_LOG("fully connected: an int8 layer cannot scale a bias of %s.\n", DataTypeName[bdt]);
            }
            I32 *biasI32 = reinterpret_cast<I32 *>(scratch.bias);
            for (U32 i = 0; i < biasLength; i++) {
                biasI32[i] = scaled_bias_i32(bdt, call->bias, i, call->scaleO);
            }
            call->biasDesc.dt = DT_I32;
            call->bias = biasI32;
        } else if (outputDesc.dt == DT_F16 || outputDesc.dt == DT_F32) {
            call->bias = nullptr;
            call->biasDesc = tensor0d();
        } else {
            CHECK_REQUIREMENT(DT_I8 == outputDesc.dt);
        }
    }
    call->destDesc.dt = call->computedDt;
    if (call->computedDt != outputDesc.dt) {
        call->dest = scratch.result;
    }
}

// The product's destination starts as the bias in every row, or zeros without a bias. Its rows are N values of the
// destination's type, so the bias must be of that type: one of another width would fill each row only in part, or
// run past the destination.
void fc_fill_destination(const FcCall &call)
{
    if (nullptr == call.bias) {
        std::memset(call.dest, 0, tensorNumBytes(call.destDesc));
        return;
    }
    TensorDesc biasDesc = call.biasDesc;
    DataType bdt = biasDesc.dt;
    DataFormat bdf = biasDesc.df;
    U32 bw = 0;
    CHECK_STATUS(tensor1dGet(biasDesc, &bdt, &bdf, &bw));
    if (bw != call.N) {
        CHECK_STATUS(NOT_MATCH);
    }
    DataType destDt = call.destDesc.dt;
    if (bdt != destDt) {
        UNI_ERROR_LOG(
            "fully connected: a bias of %s cannot start rows of %s.\n", DataTypeName[bdt], DataTypeName[destDt]);
    }
    U64 rowBytes = static_cast<U64>(call.N) * dataTypeBytes(destDt);
    for (U32 m = 0; m < call.M; m++) {
        std::memcpy(static_cast<U8 *>(call.dest) + static_cast<U64>(m) * rowBytes, call.bias, rowBytes);
    }
}

// Rows of A read in place (M rows of K values as `rows` describes) must lie in the input's `elements` values.
void fc_check_rows_of_a(const MmmRowsOfA &rows, U32 M, U32 K, U64 elements)
{
    U32 parts = rows.segments > 1 ? rows.segments : 1;
    bool fits = K % parts == 0 && (parts == 1 || rows.segmentOffset != nullptr);
    U64 reach = 0;  // one past the furthest value the last row reads
    for (U32 p = 0; fits && p < parts && M > 0; p++) {
        U64 start = (parts > 1) ? rows.segmentOffset[p] : 0;
        U64 end = static_cast<U64>(M - 1) * rows.rowStride + start + K / parts;
        reach = end > reach ? end : reach;
    }
    if (!fits || reach > elements) {
        UNI_ERROR_LOG(
            "fully connected: %u rows of %u values in %u parts, %u apart, reach past the %llu input values.\n", M, K,
            parts, rows.rowStride, static_cast<unsigned long long>(elements));
    }
}

// Whether the product can apply an epilogue as it stores its outputs: an fp32 weight packed for the portable
// tile, computed in the output's type.
bool fc_product_applies_epilogue(const FcCall &call, Arch arch)
{
    return call.computedDt == call.outputDesc.dt && !fc_vector_product(call.M, call.filterDesc, arch) &&
        matrix_matrix_multiply_rhs_is_packed(call.filterDesc, arch);
}

// The matrix library's product onto the destination, with the rest of the scratch; with an epilogue (where
// fc_product_applies_epilogue) each output then takes it as it is stored.
Status fc_product(const FcCall &call, const FcScratch &scratch, DataType outputTensorDt, Arch arch,
    const MmmStoreEpilogue *epilogue, const MmmRowsOfA *rowsOfA)
{
    if (fc_vector_product(call.M, call.filterDesc, arch)) {
        TensorDesc matrixDesc = call.filterDesc;
        if (arch_is_general(arch)) {
            matrixDesc.df = DF_NORMAL;
        }
        TensorDesc vectorDesc = tensor1df(call.inputDesc.dt, DF_NCHW, call.K);
        TensorDesc resultDesc = tensor1df(outputTensorDt, DF_NCHW, call.N);
        return matrix_vector_multiply(matrixDesc, call.filter, vectorDesc, call.input, scratch.productBytes,
            scratch.product, resultDesc, call.dest, call.scaleArg, arch);
    }
    TensorDesc matrixADesc = tensor2df(call.inputDesc.dt, DF_NORMAL, call.M, call.K);
    TensorDesc matrixCDesc = tensor2df(call.computedDt, DF_NORMAL, call.M, call.N);
    if (epilogue != nullptr) {
        return matrix_matrix_multiply_packed_epilogue(
            matrixADesc, call.input, call.filterDesc, call.filter, matrixCDesc, call.dest, *epilogue, arch, rowsOfA);
    }
    return matrix_matrix_multiply(matrixADesc, call.input, call.filterDesc, call.filter, scratch.productBytes,
        scratch.product, matrixCDesc, call.dest, call.scaleArg, arch);
}

// An int8 product computed in another type than the output's: requantised to an int8 or DT_U8_Q output (whose scale
// is then written), else dequantised with the bias.
void fc_convert_output(const FcCall &call, Tensor biasTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    DataType outputTensorDt = call.outputDesc.dt;
    if (outputTensorDt == DT_I8 || outputTensorDt == DT_U8_Q) {
        F32 scales[2] = {call.scaleOut, call.scaleO};
        TensorDesc qDesc = outputTensor.get_desc();
        TensorDesc outputDesc = call.destDesc;
        void *output = call.dest;
        CHECK_STATUS(quantize_cpu(outputDesc, output, &qDesc, get_ptr_from_tensor(outputTensor, arch), scales, arch));
        outputTensor.set_scale(scales[0]);
    } else {
        Tensor tmpOutput = make_scratch_tensor(call.dest, call.destDesc);
        F32 scaleO = call.scaleO;
        CHECK_STATUS(dequantize(tmpOutput, &scaleO, biasTensor, outputTensor, archInfo));
    }
}

}  // namespace

Status fully_connected_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_REQUIREMENT(tensorIs2d(filterDesc));
    if (filterDesc.df != DF_TRANSPOSE) {
        CHECK_STATUS(NOT_MATCH);
    }
    U32 K = filterDesc.dims[0];
    U32 N = filterDesc.dims[1];
    U32 n = inputDesc.nDims < DIM_LEN ? inputDesc.nDims : DIM_LEN;
    U32 product = 1;
    U32 i = 0;
    bool found = false;
    for (; i < n; i++) {
        product *= inputDesc.dims[i];
        if (product == K) {
            found = true;
            break;
        }
    }
    if (!found) {
        return NOT_MATCH;
    }
    TensorDesc desc = tensor0d();
    desc.dt = inputDesc.dt;
    desc.nDims = n - i;
    desc.dims[0] = N;
    for (U32 j = 1; j < desc.nDims; j++) {
        desc.dims[j] = inputDesc.dims[i + j];
    }
    if (desc.nDims == 4) {
        desc.df = DF_NCHW;
    } else if (desc.nDims == 3) {
        desc.df = DF_MTK;
    } else {
        desc.df = DF_NORMAL;
    }
    *outputDesc = desc;
    return SUCCESS;
}

Status fully_connected_infer_output_size(
    Tensor *inputTensor, Tensor filterTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == inputTensor || nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    Status ret = NOT_SUPPORTED;
    if (!arch_is_gpu(archInfo->arch)) {
        ret = fully_connected_infer_output_size_cpu(inputDesc, filterDesc, &outputDesc);
    }
    outputTensor->resize(outputDesc);
    return ret;
}

Status fully_connected_infer_forward_tmp_bytes(
    Tensor inputTensor, Tensor filterTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    CHECK_REQUIREMENT(tensorIs2d(filterDesc));
    U32 N, K, M;
    fc_sizes(inputDesc, filterDesc, outputDesc, &N, &K, &M);
    Status ret;
    if (fc_vector_product_for_query(M, filterDesc, arch)) {
        TensorDesc vectorDesc = tensor1df(inputDesc.dt, DF_NCHW, K);
        ret = matrix_vector_multiply_tmp_bytes(filterDesc, vectorDesc, bytes, arch);
    } else {
        TensorDesc matrixADesc = tensor2df(inputDesc.dt, DF_NORMAL, M, K);
        ret = matrix_matrix_multiply_tmp_bytes(matrixADesc, filterDesc, bytes, arch);
    }
    FcScratchLayout layout = fc_scratch_layout(inputDesc, filterDesc, outputDesc, arch);
    *bytes += static_cast<U32>(layout.alignment + layout.product);
    return ret;
}

Status fully_connected_transform_filter_bytes(Tensor filterTensor, U32 *bytes, ArchInfo_t archInfo)
{
    TensorDesc filterDesc = filterTensor.get_desc();
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return SUCCESS;
    }
    CHECK_REQUIREMENT(tensorIs2d(filterDesc));
    U32 N, K;
    if (filterDesc.df == DF_NORMAL) {
        N = filterDesc.dims[0];
        K = filterDesc.dims[1];
    } else if (filterDesc.df == DF_TRANSPOSE) {
        K = filterDesc.dims[0];
        N = filterDesc.dims[1];
    } else {
        return NOT_SUPPORTED;
    }
    U32 align = 1;
    U32 extra = 32;
    if (arch_is_arm(arch)) {
        // int8 weights are packed with K in groups of 4 (dot products) or 8 (the int8 matrix multiply, chosen by the
        // processor): room for the larger serves both.
        align = (filterDesc.dt == DT_I8) ? 8 : 4;
    } else if (arch_is_x86(arch)) {
        align = 8;
        extra = 32 + 4 * (N > K ? N : K);
    }
    U32 alignedK = (K + align - 1) / align * align;
    *bytes = (alignedK * N + extra) * dataTypeBytes(filterDesc.dt);
    return SUCCESS;
}

Status fully_connected_transform_filter_kernel_fp32(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm)
{
    return transform_filter_kernel<F32>(inputDesc, filterDesc, filter, ftmDesc, ftm);
}

Status fully_connected_transform_filter_kernel_fp16(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm)
{
    return transform_filter_kernel<F16>(inputDesc, filterDesc, filter, ftmDesc, ftm);
}

Status fully_connected_transform_filter(Tensor inputTensor, Tensor filterTensor, Tensor *ftmTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc filterDesc = filterTensor.get_desc();
    void *filter = get_ptr_from_tensor(filterTensor, arch);
    TensorDesc ftmDesc = ftmTensor->get_desc();
    void *ftm = get_ptr_from_tensor(*ftmTensor, arch);
    Status ret = NOT_SUPPORTED;
    if (!arch_is_gpu(arch)) {
        if (filterDesc.dt == DT_F32) {
            ret = fully_connected_transform_filter_kernel_fp32(inputDesc, filterDesc, filter, &ftmDesc, ftm);
        } else if (filterDesc.dt == DT_F16) {
            ret = fully_connected_transform_filter_kernel_fp16(inputDesc, filterDesc, filter, &ftmDesc, ftm);
        }
    }
    ftmTensor->resize(ftmDesc);
    return ret;
}

namespace {

// The fully connected layer; the product applies the epilogue where it can (*applied says whether it did).
Status fc_run(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor, std::vector<Tensor> tmpTensors,
    Tensor outputTensor, ArchInfo_t archInfo, const MmmStoreEpilogue &epilogue, bool *applied,
    const MmmRowsOfA *rowsOfA = nullptr)
{
    *applied = false;
    Arch arch = archInfo->arch;
    FcCall call = {};
    call.inputDesc = inputTensor.get_desc();
    call.input = get_ptr_from_tensor(inputTensor, arch);
    call.filterDesc = filterTensor.get_desc();
    call.filter = get_ptr_from_tensor(filterTensor, arch);
    call.outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    call.bias = get_ptr_from_tensor(biasTensor, arch);
    call.biasDesc = (nullptr == call.bias) ? tensor0d() : biasTensor.get_desc();
    U8 *tmp = nullptr;
    U32 tmpBytes = 0;
    if (!tmpTensors.empty()) {
        tmp = static_cast<U8 *>(get_ptr_from_tensor(tmpTensors[0], arch));
        tmpBytes = tmpTensors[0].bytes();
    }
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    if (nullptr == call.input || nullptr == call.filter || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    FcScratchLayout layout = fc_scratch_layout(call.inputDesc, call.filterDesc, call.outputDesc, arch);
    FcScratch scratch = fc_scratch(layout, tmp, tmpBytes);

    if (layout.nchwCopy) {
        fc_copy_input_to_nchw(&call, scratch.copy);
    }
    TensorDesc filterDesc = call.filterDesc;
    CHECK_REQUIREMENT(tensorIs2d(filterDesc));
    TensorDesc outputDesc = call.outputDesc;
    fc_sizes(call.inputDesc, filterDesc, outputDesc, &call.N, &call.K, &call.M);
    if (rowsOfA != nullptr) {
        if (layout.nchwCopy || call.inputDesc.dt != DT_F32) {
            return NOT_SUPPORTED;
        }
        call.M = (call.N == 0) ? 0 : static_cast<U32>(tensorNumElements(outputDesc) / call.N);
        fc_check_rows_of_a(*rowsOfA, call.M, call.K, tensorNumElements(call.inputDesc));
    }
    // The destination must hold M rows of N values.
    CHECK_REQUIREMENT(static_cast<U64>(call.M) * call.N <= tensorNumElements(outputDesc));
    F32 scaleF = filterTensor.get_scale();
    call.scaleOut = outputTensor.get_scale();
    call.computedDt = outputDesc.dt;
    call.dest = output;
    call.destDesc = outputDesc;
    if (filterDesc.dt == DT_I8) {
        fc_prepare_int8(&call, inputTensor, scaleF, scratch, arch);
    }
    fc_fill_destination(call);
    if (rowsOfA != nullptr && (filterDesc.dt == DT_I8 || !fc_product_applies_epilogue(call, arch))) {
        return NOT_SUPPORTED;
    }
    *applied =
        (epilogue.relu || epilogue.scale != nullptr || rowsOfA != nullptr) && fc_product_applies_epilogue(call, arch);
    Status ret = fc_product(call, scratch, outputDesc.dt, arch, *applied ? &epilogue : nullptr, rowsOfA);
    if (filterDesc.dt == DT_I8 && call.computedDt != outputDesc.dt) {
        fc_convert_output(call, biasTensor, outputTensor, archInfo);
    }
    return ret;
}

}  // namespace

Status fully_connected(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor, std::vector<Tensor> tmpTensors,
    Tensor outputTensor, ArchInfo_t archInfo)
{
    bool applied = false;
    return fc_run(inputTensor, filterTensor, biasTensor, tmpTensors, outputTensor, archInfo, {}, &applied);
}

Status fully_connected_epilogue(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, bool relu, const F32 *scale, const F32 *shift, bool *applied,
    ArchInfo_t archInfo, const MmmRowsOfA *rowsOfA)
{
    if (nullptr == applied || (nullptr != scale && nullptr == shift)) {
        CHECK_STATUS(NULL_POINTER);
    }
    MmmStoreEpilogue epilogue = {relu, scale, shift};
    return fc_run(
        inputTensor, filterTensor, biasTensor, tmpTensors, outputTensor, archInfo, epilogue, applied, rowsOfA);
}

Status fully_connected_activation(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, ActivationParamSpec activationDesc, ArchInfo_t archInfo)
{
    bool relu = activationDesc.mode == AM_Relu && activationDesc.value[0] == 0.0f;
    bool applied = false;
    MmmStoreEpilogue epilogue = {relu, nullptr, nullptr};
    Status ret = fc_run(inputTensor, filterTensor, biasTensor, tmpTensors, outputTensor, archInfo, epilogue, &applied);
    if (ret == SUCCESS && !applied && activationDesc.mode != AM_None) {
        ret = activation(outputTensor, activationDesc, outputTensor, archInfo);
    }
    return ret;
}
