// Select front-end: each output element from one of two tensors, chosen by a byte mask.
#include <cstring>

#include "frontend_common.h"
#include "tensor_computing.h"

// Picks each output element from the first or the second value tensor, as the mask byte at the
// same position tells. Sizing gives the output the descriptor of the input tensor it is handed.
// The run then takes element count, element width and shape from the output descriptor alone, so
// the output must be sized before the run. Both steps serve the CPU kinds and return NOT_SUPPORTED
// for others.
Status select_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    if (!arch_is_cpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    outputTensor->resize(inputTensor->get_desc());
    return SUCCESS;
}

Status select(Tensor choiceTensor, Tensor valueATensor, Tensor valueBTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc choiceDesc = choiceTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    const U8 *choice = static_cast<const U8 *>(get_ptr_from_tensor(choiceTensor, arch));
    const U8 *a = static_cast<const U8 *>(get_ptr_from_tensor(valueATensor, arch));
    const U8 *b = static_cast<const U8 *>(get_ptr_from_tensor(valueBTensor, arch));
    U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, arch));
    U32 n = tensorNumElements(outputDesc);
    CHECK_REQUIREMENT(choiceDesc.dt == DT_U8);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The byte width of one element. Values are moved as raw bytes, so the width is all the loop
    // needs to know about the type.
    U32 size = 0;
    if (outputDesc.dt == DT_F16) {
        size = 2;
    } else if (outputDesc.dt == DT_F32) {
        size = 4;
    } else {
        return NOT_SUPPORTED;
    }
    // Nothing is broadcast: the mask and both value tensors must hold an element for every output element, of
    // the output's size.
    U64 needed = static_cast<U64>(n) * size;
    if (tensorNumElements(choiceDesc) < n || valueATensor.bytes() < needed || valueBTensor.bytes() < needed) {
        UNI_ERROR_LOG("select: mask %s and values %s, %s do not cover the output %s.\n",
            tensorDescToString(choiceDesc).c_str(), tensorDescToString(valueATensor.get_desc()).c_str(),
            tensorDescToString(valueBTensor.get_desc()).c_str(), tensorDescToString(outputDesc).c_str());
    }
    // An output without elements may come with null pointers, since the loop then touches no
    // memory.
    if (n > 0 && (nullptr == choice || nullptr == a || nullptr == b || nullptr == output)) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (U32 i = 0; i < n; i++) {
        // Any nonzero mask byte takes from a, zero takes from b. For DT_F32, i = 3 copies the 4
        // bytes at offset 12.
        const U8 *source = (choice[i] != 0) ? a : b;
        std::memcpy(output + static_cast<size_t>(i) * size, source + static_cast<size_t>(i) * size, size);
    }
    return SUCCESS;
}
