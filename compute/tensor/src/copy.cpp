// Copy front-end: moves a run of elements between two tensors.
#include <cstring>

#include "tensor_computing.h"

Status copy(std::vector<Tensor> inputTensors, U32 srcIndex, U32 dstIndex, U32 srcStride, U32 dstStride, U32 copyLength,
    ArchInfo_t archInfo)
{
    (void)srcStride;
    (void)dstStride;
    CHECK_REQUIREMENT(inputTensors.size() >= 2);
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> descs = get_desc_from_tensors(inputTensors);
    std::vector<void *> data = get_data_from_tensors(inputTensors, arch);
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    // Offsets and lengths come from a model's copy record: they are taken in 64 bits so that no range can wrap
    // around past the end of a tensor.
    U64 s = dataTypeBytes(descs[0].dt);
    U64 d = dataTypeBytes(descs[1].dt);
    U64 length = s * copyLength;
    U64 dstOffset = d * dstIndex;
    U64 srcOffset = s * srcIndex;
    U64 dstBytes = inputTensors[1].bytes();
    U64 srcBytes = inputTensors[0].bytes();
    if (dstOffset + length > dstBytes) {
        UNI_ERROR_LOG("copy %llu bytes to dst tensor(%llu) beyond size(%llu).\n",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(dstOffset),
            static_cast<unsigned long long>(dstBytes));
    }
    if (srcOffset + length > srcBytes) {
        UNI_ERROR_LOG("copy %llu bytes from src tensor(%llu) beyond size(%llu).\n",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(srcOffset),
            static_cast<unsigned long long>(srcBytes));
    }
    if (length > 0) {
        if (nullptr == data[0] || nullptr == data[1]) {
            CHECK_STATUS(NULL_POINTER);
        }
        std::memmove(static_cast<U8 *>(data[1]) + dstOffset, static_cast<const U8 *>(data[0]) + srcOffset, length);
    }
    return SUCCESS;
}
