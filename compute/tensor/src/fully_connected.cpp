// Fully connected front-end: y = W x + b for every row of the input, through the matrix library.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blas_enhance.h"
#include "cpu_feature_probe.h"
#include "cpu_functions.h"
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
    if (M == 1) {
        TensorDesc vectorDesc = tensor1df(inputDesc.dt, DF_NCHW, K);
        ret = matrix_vector_multiply_tmp_bytes(filterDesc, vectorDesc, bytes, arch);
    } else {
        TensorDesc matrixADesc = tensor2df(inputDesc.dt, DF_NORMAL, M, K);
        ret = matrix_matrix_multiply_tmp_bytes(matrixADesc, filterDesc, bytes, arch);
    }
    // Every staging region below may need up to 7 bytes to start on an 8-byte boundary.
    if (needs_nchw_copy(inputDesc)) {
        *bytes += tensorNumBytes(inputDesc) + 8;
    }
    if (filterDesc.dt == DT_I8 || filterDesc.dt == DT_F32_8Q) {
        if (inputDesc.dt != DT_I8) {
            *bytes += tensorNumBytes(inputDesc) + 8;
        }
        *bytes += 4 * N + 8;
        *bytes += 4 * tensorNumElements(outputDesc) + 8;
    }
    if (needs_nchw_copy(inputDesc) || filterDesc.dt == DT_I8 || filterDesc.dt == DT_F32_8Q) {
        *bytes += 8;  // the matrix library's region starts aligned as well
    }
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

Status fully_connected(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor, std::vector<Tensor> tmpTensors,
    Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc filterDesc = filterTensor.get_desc();
    void *filter = get_ptr_from_tensor(filterTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    void *bias = get_ptr_from_tensor(biasTensor, arch);
    TensorDesc biasDesc = (nullptr == bias) ? tensor0d() : biasTensor.get_desc();
    U8 *tmp = nullptr;
    U32 tmpBytes = 0;
    if (!tmpTensors.empty()) {
        tmp = static_cast<U8 *>(get_ptr_from_tensor(tmpTensors[0], arch));
        tmpBytes = tmpTensors[0].bytes();
    }
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    if (nullptr == input || nullptr == filter || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }

    // Regions of the scratch are taken from its start in order, each starting on an 8-byte boundary so that the
    // int32 and float regions are aligned; `take` checks that each one fits.
    auto take = [&](U32 bytes) {
        if (bytes == 0) {
            return tmp;
        }
        U32 pad = static_cast<U32>((8 - (reinterpret_cast<uintptr_t>(tmp) & 7)) & 7);
        CHECK_REQUIREMENT(static_cast<U64>(pad) + bytes <= tmpBytes && tmp != nullptr);
        U8 *region = tmp + pad;
        tmp = region + bytes;
        tmpBytes -= pad + bytes;
        return region;
    };

    if (needs_nchw_copy(inputDesc)) {
        TensorDesc nchwDesc = inputDesc;
        nchwDesc.df = DF_NCHW;
        U8 *region = take(tensorNumBytes(inputDesc));
        CHECK_STATUS(transformToNCHW(inputDesc, input, nchwDesc, region));
        inputDesc = nchwDesc;
        input = region;
    }
    CHECK_REQUIREMENT(tensorIs2d(filterDesc));
    U32 N, K, M;
    fc_sizes(inputDesc, filterDesc, outputDesc, &N, &K, &M);
    // The destination must hold M rows of N values.
    CHECK_REQUIREMENT(static_cast<U64>(M) * N <= tensorNumElements(outputDesc));
    F32 scaleI = inputTensor.get_scale();
    F32 scaleF = filterTensor.get_scale();
    F32 scaleOut = outputTensor.get_scale();

    DataType outputTensorDt = outputDesc.dt;
    DataType computedDt = outputDesc.dt;
    F32 scaleO = 0;
    F32 scalePair[2] = {-1, scaleOut};
    const F32 *scaleArg = nullptr;
    void *dest = output;
    TensorDesc destDesc = outputDesc;
    if (filterDesc.dt == DT_I8) {
        bool x86 = arch_is_x86(arch);
        DataType qIdt = x86 ? DT_U8_Q : DT_I8;
        if (x86) {
            if (outputDesc.dt == DT_F32) {
                computedDt = DT_F32;
                scaleArg = &scaleO;
            } else if (outputDesc.dt == DT_U8_Q && scaleOut > 0) {
                computedDt = DT_U8_Q;
                scaleArg = scalePair;
            } else if (outputDesc.dt == DT_U8_Q) {
                computedDt = DT_I32;
            } else {
                computedDt = outputDesc.dt;
            }
        } else {
            computedDt = DT_I32;
        }
        if (inputDesc.dt != qIdt) {
            TensorDesc qIDesc = inputDesc;
            qIDesc.dt = qIdt;
            // An I32 input also reads the scale after scaleI (the scale of its values); keep it inside storage.
            F32 scaleStore[2] = {scaleI, 0};
            F32 &scaleIRef = scaleStore[0];
            U8 *region = take(tensorNumBytes(qIDesc));
            {
                F32 &scaleI = scaleIRef;
                void *tmp = region;
                CHECK_STATUS(quantize_cpu(inputDesc, input, &qIDesc, tmp, &scaleI, arch));
            }
            scaleI = scaleStore[0];
            inputTensor.set_scale(scaleI);
            inputDesc = qIDesc;
            inputDesc.dt = qIdt;
            input = region;
        }
        scaleO = scaleI * scaleF;
        if (nullptr != bias && !x86) {
            if (outputDesc.dt == DT_I8) {
                U32 biasLength = tensorNumElements(biasDesc);
                CHECK_REQUIREMENT(biasLength == N);
                I32 *biasI32 = reinterpret_cast<I32 *>(take(4 * biasLength));
                const F16 *biasF16 = static_cast<const F16 *>(bias);
                for (U32 i = 0; i < biasLength; i++) {
                    biasI32[i] = round_to_i32(static_cast<F32>(biasF16[i]) * scaleO);
                }
                biasDesc.dt = DT_I32;
                bias = biasI32;
            } else if (outputDesc.dt == DT_F16 || outputDesc.dt == DT_F32) {
                bias = nullptr;
                biasDesc = tensor0d();
            } else {
                CHECK_REQUIREMENT(DT_I8 == outputDesc.dt);
            }
        }
        destDesc.dt = computedDt;
        if (computedDt != outputTensorDt) {
            dest = take(tensorNumBytes(destDesc));
        }
    }

    if (nullptr != bias) {
        DataType bdt = biasDesc.dt;
        DataFormat bdf = biasDesc.df;
        U32 bw = 0;
        CHECK_STATUS(tensor1dGet(biasDesc, &bdt, &bdf, &bw));
        if (bw != N) {
            CHECK_STATUS(NOT_MATCH);
        }
        U32 rowBytes = N * dataTypeBytes(bdt);
        for (U32 m = 0; m < M; m++) {
            std::memcpy(static_cast<U8 *>(dest) + static_cast<U64>(m) * rowBytes, bias, rowBytes);
        }
    } else {
        std::memset(dest, 0, tensorNumBytes(destDesc));
    }

    if (tmp != nullptr) {
        U32 pad = static_cast<U32>((8 - (reinterpret_cast<uintptr_t>(tmp) & 7)) & 7);
        if (pad <= tmpBytes) {
            tmp += pad;
            tmpBytes -= pad;
        }
    }
    Status ret;
    bool panel = false;
    if (M == 1) {
        panel = filterDesc.df == matrix_matrix_multiply_rhs_format(filterDesc.dt);
    }
    if (M == 1 && !panel) {
        TensorDesc matrixDesc = filterDesc;
        if (arch_is_general(arch)) {
            matrixDesc.df = DF_NORMAL;
        }
        TensorDesc vectorDesc = tensor1df(inputDesc.dt, DF_NCHW, K);
        TensorDesc resultDesc = tensor1df(outputTensorDt, DF_NCHW, N);
        ret = matrix_vector_multiply(
            matrixDesc, filter, vectorDesc, input, tmpBytes, tmp, resultDesc, dest, scaleArg, arch);
    } else {
        TensorDesc matrixADesc = tensor2df(inputDesc.dt, DF_NORMAL, M, K);
        TensorDesc matrixCDesc = tensor2df(computedDt, DF_NORMAL, M, N);
        ret = matrix_matrix_multiply(
            matrixADesc, input, filterDesc, filter, tmpBytes, tmp, matrixCDesc, dest, scaleArg, arch);
    }

    if (filterDesc.dt == DT_I8 && computedDt != outputTensorDt) {
        if (outputTensorDt == DT_I8 || outputTensorDt == DT_U8_Q) {
            F32 scales[2] = {scaleOut, scaleO};
            TensorDesc qDesc = outputTensor.get_desc();
            {
                TensorDesc outputDesc = destDesc;
                void *output = dest;
                CHECK_STATUS(
                    quantize_cpu(outputDesc, output, &qDesc, get_ptr_from_tensor(outputTensor, arch), scales, arch));
            }
            outputTensor.set_scale(scales[0]);
        } else {
            Tensor tmpOutput = make_scratch_tensor(dest, destDesc);
            CHECK_STATUS(dequantize(tmpOutput, &scaleO, biasTensor, outputTensor, archInfo));
        }
    }
    return ret;
}
