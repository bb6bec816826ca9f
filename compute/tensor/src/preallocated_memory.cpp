// Pre-allocated memory front-end: clears a tensor.
#include <cstring>

#include "tensor_computing.h"

Status preallocated_memory(Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    U32 bytes = tensorNumBytes(outputTensor.get_desc());
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // An empty tensor may have no buffer at all, so the pointer is checked only when the
    // descriptor gives a byte count to clear.
    if (bytes > 0) {
        if (nullptr == output) {
            CHECK_STATUS(NULL_POINTER);
        }
        std::memset(output, 0, bytes);
    }
    return SUCCESS;
}
