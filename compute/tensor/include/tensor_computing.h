// Tensor compute interface: one front-end per operation (output shape, scratch size, algorithm, filter transform,
// computation). Front-ends take Tensors, the operation's parameter record and the ArchInfo pointer last; they read
// descriptors and data pointers from the tensors and hand them, by processor kind, to the CPU layer, the portable
// kernels, the ARM dispatchers or the matrix library. Every front-end returns a Status; it ends the process only
// through a failed check.
#ifndef QIV_COMPUTE_TENSOR_TENSOR_COMPUTING_H
#define QIV_COMPUTE_TENSOR_TENSOR_COMPUTING_H

#include <memory>
#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor.hpp"
#include "tensor_desc.h"

// ---- processor classes of the front-ends' dispatch ----

// general: CPU_GENERAL.
inline bool arch_is_general(Arch arch)
{
    return arch == CPU_GENERAL;
}
// ARM: ARM_V7, ARM_V8, ARM_A55, ARM_A76.
inline bool arch_is_arm(Arch arch)
{
    return static_cast<U32>(arch) - 3u < 4u;
}
// CPU: 1, 3, 4, 5, 6, 8, 9.
inline bool arch_is_cpu(Arch arch)
{
    U32 a = static_cast<U32>(arch);
    return a <= 9 && ((0x37au >> a) & 1u);
}
// CPU but not general: 3, 4, 5, 6, 8, 9.
inline bool arch_is_cpu_layer(Arch arch)
{
    U32 a = static_cast<U32>(arch);
    return a <= 9 && ((0x378u >> a) & 1u);
}
// GPU: MALI and QUALCOMM.
inline bool arch_is_gpu(Arch arch)
{
    return arch == MALI || arch == QUALCOMM;
}
inline bool arch_is_x86(Arch arch)
{
    return arch == X86_AVX2 || arch == X86_AVX512;
}

// ---- shared helpers ----

// The raw buffer of the tensor's CPU memory; null for the GPU class.
inline void *get_ptr_from_tensor(Tensor tensor, Arch arch)
{
    if (arch_is_gpu(arch)) {
        return nullptr;
    }
    return static_cast<CpuMemory *>(tensor.get_memory().get())->get_ptr();
}

inline std::vector<TensorDesc> get_desc_from_tensors(const std::vector<Tensor> &tensors)
{
    std::vector<TensorDesc> descs;
    descs.reserve(tensors.size());
    for (const Tensor &t : tensors) {
        descs.push_back(t.get_desc());
    }
    return descs;
}

inline std::vector<void *> get_data_from_tensors(const std::vector<Tensor> &tensors, Arch arch)
{
    std::vector<void *> data;
    data.reserve(tensors.size());
    for (const Tensor &t : tensors) {
        data.push_back(get_ptr_from_tensor(t, arch));
    }
    return data;
}

inline std::vector<TensorDesc> get_desc_from_tensor_ptrs(const std::vector<Tensor *> &tensors)
{
    std::vector<TensorDesc> descs;
    descs.reserve(tensors.size());
    for (const Tensor *t : tensors) {
        descs.push_back(t->get_desc());
    }
    return descs;
}

// A CPU tensor of the descriptor laid over a region of the shared scratch buffer; destroying it never frees the
// region.
inline Tensor make_scratch_tensor(void *region, TensorDesc desc)
{
    Tensor tensor(CPUMem);
    tensor.resize(desc);
    std::shared_ptr<U8> view(static_cast<U8 *>(region), [](U8 *) {});
    static_cast<CpuMemory *>(tensor.get_memory().get())->adopt_buffer(view);
    return tensor;
}

// ---- copy ----

// Copies copyLength elements of tensor 0 from element srcIndex to tensor 1 at element dstIndex (raw bytes, by the
// element size of each tensor's type). A range that runs past either tensor ends the process.
Status copy(std::vector<Tensor> inputTensors, U32 srcIndex, U32 dstIndex, U32 srcStride, U32 dstStride, U32 copyLength,
    ArchInfo_t archInfo);

// ---- fully connected ----

Status fully_connected_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc *outputDesc);

Status fully_connected_infer_output_size(
    Tensor *inputTensor, Tensor filterTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status fully_connected_infer_forward_tmp_bytes(
    Tensor inputTensor, Tensor filterTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status fully_connected_transform_filter_bytes(Tensor filterTensor, U32 *bytes, ArchInfo_t archInfo);

Status fully_connected_transform_filter_kernel_fp32(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm);

Status fully_connected_transform_filter_kernel_fp16(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm);

Status fully_connected_transform_filter(
    Tensor inputTensor, Tensor filterTensor, Tensor *ftmTensor, ArchInfo_t archInfo);

Status fully_connected(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor, std::vector<Tensor> tmpTensors,
    Tensor outputTensor, ArchInfo_t archInfo);

// ---- quantize and dequantize ----

Status quantize(Tensor inputTensor, Tensor *outputTensor, F32 *scale, ArchInfo_t archInfo);

Status dequantize(Tensor inputTensor, F32 *scale, Tensor biasTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- embedding ----

Status embedding_infer_output_size(
    Tensor *inputTensor, EmbedParamSpec p, DataType outputDt, Tensor *outputTensor, ArchInfo_t archInfo);

// table: the 255-value int8 lookup table of a DT_I8 weight, or null.
Status embedding(Tensor inputTensor, Tensor weightTensor, EmbedParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo, void *table = nullptr);

// ---- transpose, unsqueeze, reshape ----

Status transpose_infer_output_size(
    Tensor *inputTensor, TransposeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status transpose_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status transpose(Tensor inputTensor, TransposeParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

Status unsqueeze_infer_output_size_cpu(TensorDesc inputDesc, const I32 *axes, I32 num, TensorDesc *outputDesc);

Status unsqueeze_infer_output_size(
    Tensor *inputTensor, UnsqueezeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status unsqueeze_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes);

Status unsqueeze(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

Status reshape_infer_output_size(Tensor *inputTensor, ReshapeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status reshape_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status reshape(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- concat ----

Status concat_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, I32 axis, TensorDesc *outputDesc);

Status concat_infer_output_size(
    std::vector<Tensor *> inputTensors, ConcatParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status concat_infer_forward_tmp_bytes(std::vector<Tensor> inputTensors, U32 *bytes, ArchInfo_t archInfo);

Status concat(
    std::vector<Tensor> inputTensors, ConcatParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- activation ----

Status activation_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status activation(Tensor inputTensor, ActivationParamSpec activationDesc, Tensor outputTensor, ArchInfo_t archInfo);

// ---- scale and batch normalisation ----

Status scale_infer_output_size(
    Tensor *inputTensor, ScaleParamSpec p, U32 axisLen, Tensor *outputTensor, ArchInfo_t archInfo);

Status scale(Tensor inputTensor, void *alpha, void *beta, ScaleParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The first tensor holds the layer's variances, the second its means.
Status batch_norm_transform_filter_bytes(
    Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, U32 *bytes, ArchInfo_t archInfo);

Status batch_norm_transform_filter(Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, Tensor alphaTensor,
    Tensor betaTensor, ArchInfo_t archInfo);

Status batch_norm(Tensor inputTensor, Tensor alphaTensor, Tensor betaTensor, BatchNormParamSpec p, Tensor outputTensor,
    ArchInfo_t archInfo);

Status batch_norm_infer_output_size(
    Tensor *inputTensor, BatchNormParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// ---- statistics pooling ----

Status extract_pooling_infer_output_size(
    Tensor *inputTensor, Tensor *outputTensor, ExtractPoolingParamSpec p, ArchInfo_t archInfo);

Status extract_pooling(Tensor inputTensor, ExtractPoolingParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

#endif
