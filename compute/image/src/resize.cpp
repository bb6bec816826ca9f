// Resize front-end: output shape, scratch size and the resize itself, dispatched by processor kind.
#include <cmath>
#include <cstring>

#include "image.h"
#include "image_cpu.h"
#include "image_general.h"
#include "tensor_computing.h"
#include "tensor_transpose.h"
#if defined(__aarch64__)
#include "arm/image_arm.h"
#include "arm_cpu_info.h"
#endif

namespace {

// height x scale truncated toward zero; a product that is not a size ends the process.
U32 scaled_extent(U32 extent, F32 scale, const char *axis)
{
    F32 product = (F32)extent * scale;
    if (!(product >= 0.0f && product < 4294967296.0f)) {
        UNI_ERROR_LOG("Resize: the %s %u times the scale %g gives no output size.\n", axis, extent, scale);
    }
    return (U32)product;
}

// A rank-3 descriptor {h, c, n} as {1, h, c, n}.
TensorDesc widen_to_4d(TensorDesc desc)
{
    if (desc.nDims == 3) {
        for (U32 i = 3; i > 0; i--) {
            desc.dims[i] = desc.dims[i - 1];
        }
        desc.dims[0] = 1;
        desc.nDims = 4;
    }
    return desc;
}

// The descriptor with its channel count dims[r-2] rounded up to a multiple of 8 (and the layout given).
TensorDesc pad_channels(TensorDesc desc, DataFormat df)
{
    U32 at = desc.nDims - 2;
    desc.dims[at] = (desc.dims[at] + 7) / 8 * 8;
    desc.df = df;
    return desc;
}

}  // namespace

Status resize_infer_output_size_cpu(TensorDesc inputDesc, ResizeParamSpec p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 rank = inputDesc.nDims;
    U32 ih, iw;
    if (rank == 3) {
        ih = inputDesc.dims[0];
        iw = 1;
    } else if (rank == 4) {
        iw = inputDesc.dims[0];
        ih = inputDesc.dims[1];
    } else {
        UNI_ERROR_LOG("can support to resize %d-dim tensor.\n", (int)rank);
    }
    U32 oh, ow;
    if (p.num_sizes != 0) {
        oh = p.sizes[0];
        ow = (p.num_sizes == 1) ? 1 : p.sizes[1];
    } else {
        oh = scaled_extent(ih, p.scales[2], "height");
        ow = (p.num_scales >= 4) ? scaled_extent(iw, p.scales[3], "width") : 1;
    }
    TensorDesc out = tensor0d();
    out.dt = inputDesc.dt;
    U32 channels = inputDesc.dims[rank - 2];
    if (inputDesc.df == DF_NCHWC16) {
        out.df = DF_NCHWC16;
    } else if (channels % 8 == 0) {
        out.df = DF_NCHWC8;
    } else {
        out.df = inputDesc.df;
    }
    out.nDims = rank;
    if (rank == 4) {
        out.dims[0] = ow;
        out.dims[1] = oh;
        out.dims[2] = inputDesc.dims[2];
        out.dims[3] = inputDesc.dims[3];
    } else {
        out.dims[0] = oh;
        out.dims[1] = inputDesc.dims[1];
        out.dims[2] = inputDesc.dims[2];
        out.dims[3] = 1;
    }
    *outputDesc = out;
    return SUCCESS;
}

Status resize_infer_output_size(Tensor *inputTensor, ResizeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == inputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc outputDesc;
    CHECK_STATUS(resize_infer_output_size_cpu(inputTensor->get_desc(), p, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status resize_infer_forward_tmp_bytes(
    Tensor inputTensor, ResizeParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)p;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    *bytes = 0;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        if (inputDesc.df == DF_NCHW && inputTensor.get_memory()->memory_type() != 0) {
            *bytes = tensorNumBytes(inputDesc);
        }
    } else if (arch_is_cpu_layer(arch) && inputDesc.df != DF_NCHWC8 && inputDesc.nDims >= 2 &&
        outputDesc.nDims == inputDesc.nDims) {
        U64 total = tensorNumBytes64(pad_channels(inputDesc, inputDesc.df)) +
            tensorNumBytes64(pad_channels(outputDesc, outputDesc.df));
        if (total > UINT32_MAX) {
            UNI_ERROR_LOG("Resize: the scratch of %llu bytes does not fit 32 bits.\n", (unsigned long long)total);
        }
        *bytes = (U32)total;
    }
    return SUCCESS;
}

Status resize_bilinear_cpu(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, void *tmp,
    ResizeParamSpec p, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    Status ret = NOT_SUPPORTED;
    if (IS_ARM(arch)) {
#if defined(__aarch64__)
        if (inputDesc.dt == DT_F16 && !arm_features(arch).fp16) {
            // The half-precision kernel needs the ARMv8.2 half-precision arithmetic.
            ret = NOT_SUPPORTED;
        } else if (inputDesc.df == DF_NCHWC8) {
            ret = resize_bilinear_arm(inputDesc, input, p, outputDesc, output);
        } else {
            if (nullptr == tmp) {
                CHECK_STATUS(NULL_POINTER);
            }
            TensorDesc blockedInput = pad_channels(inputDesc, DF_NCHWC8);
            CHECK_STATUS(transformNCHWToNCHWC8(inputDesc, input, blockedInput, tmp));
            TensorDesc blockedOutput = pad_channels(outputDesc, DF_NCHWC8);
            void *kernelOutput = output;
            if (outputDesc.df != DF_NCHWC8) {
                kernelOutput = static_cast<U8 *>(tmp) + tensorNumBytes(blockedInput);
            }
            ret = resize_bilinear_arm(blockedInput, tmp, p, blockedOutput, kernelOutput);
            if (outputDesc.df != DF_NCHWC8) {
                CHECK_STATUS(transformToNCHW(blockedOutput, kernelOutput, outputDesc, output));
            }
        }
#else
        (void)tmp;
        UNI_ERROR_LOG("resize_bilinear_arm is not available in this build.\n");
#endif
    } else if (IS_GENERAL(arch)) {
        ret = resize_bilinear_general(inputDesc, input, outputDesc, output, p);
    }
    CHECK_STATUS(ret);
    return SUCCESS;
}

Status resize_nearest_by_arch(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, void *tmp,
    ResizeParamSpec p, ArchInfo_t archInfo)
{
    (void)tmp;
    Arch arch = archInfo->arch;
    if (IS_GENERAL(arch) || IS_ARM(arch)) {
        return resize_nearest_cpu(inputDesc, input, p, outputDesc, output);
    }
    return NOT_SUPPORTED;
}

Status resize(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ResizeParamSpec p, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = widen_to_4d(inputTensor.get_desc());
    TensorDesc outputDesc = widen_to_4d(outputTensor.get_desc());
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    ResizeShapes s = resize_kernel_shapes(inputDesc, input, outputDesc, output);
    if (s.iw == s.ow && s.ih == s.oh && arch_is_cpu(arch)) {
        U32 size = tensorNumBytes(inputDesc);
        if (size == 0) {
            return SUCCESS;
        }
        if (s.inputBlocked == s.outputBlocked) {
            // The same element order: the bytes move as they are, into an output that holds them.
            if (tensorNumBytes(outputDesc) < size) {
                UNI_ERROR_LOG("Resize: the output %s can not hold the input %s.\n",
                    tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
            }
            std::memmove(output, input, size);
        } else if (s.outputBlocked) {
            // An NCHW input whose channels are a multiple of 8 meets a blocked output: re-laid, not copied.
            CHECK_STATUS(transformNCHWToNCHWC8(inputDesc, input, outputDesc, output));
        } else {
            CHECK_STATUS(transformToNCHW(inputDesc, input, outputDesc, output));
        }
        return SUCCESS;
    }
    if (p.mode == RESIZE_BILINEAR) {
        if (arch_is_arm(arch) && !s.inputBlocked) {
            // The conversions to and from the blocked layout need the scratch this resize asked for.
            U64 need = tensorNumBytes64(pad_channels(inputDesc, DF_NCHWC8));
            if (!s.outputBlocked) {
                need += tensorNumBytes64(pad_channels(outputDesc, DF_NCHWC8));
            }
            if ((U64)tmpTensor.bytes() < need) {
                UNI_ERROR_LOG("Resize: the scratch of %u bytes is smaller than the %llu bytes of the blocked copies.\n",
                    tmpTensor.bytes(), (unsigned long long)need);
            }
        }
        CHECK_STATUS(resize_bilinear_cpu(inputDesc, input, outputDesc, output, tmp, p, archInfo));
        return SUCCESS;
    }
    if (p.mode == RESIZE_NEAREST) {
        return resize_nearest_by_arch(inputDesc, input, outputDesc, output, tmp, p, archInfo);
    }
    return NOT_SUPPORTED;
}
