// Tile front-end: repeats a tensor along its dims with byte copies (no CPU-layer kernel), repeating inside the
// output from the last slab to the first.
#include <cstring>
#include <vector>

#include "frontend_common.h"
#include "shape_index.h"
#include "tensor_computing.h"

namespace {

// The repeat count of every dim, outermost first: the record's list, or repeats[0] on the record's axis when the
// list does not cover the rank. Every count must be at least 1.
std::vector<I32> tile_repeats(U32 n, TileParamSpec tileParamSpec)
{
    // Starting from 1 leaves every axis that the record does not name unrepeated.
    std::vector<I32> repeats(n, 1);
    // A list as long as the rank wins over the axis field. For a 1-dim tensor with one count, the
    // axis is therefore not looked at.
    if (static_cast<I32>(n) == tileParamSpec.dimsSize) {
        for (U32 i = 0; i < n; i++) {
            repeats[i] = tileParamSpec.repeats[i];
        }
    } else {
        CHECK_REQUIREMENT(tileParamSpec.dimsSize == 1);
        I32 a = tileParamSpec.axis < 0 ? tileParamSpec.axis + static_cast<I32>(n) : tileParamSpec.axis;
        if (a < 0 || a >= static_cast<I32>(n)) {
            UNI_ERROR_LOG("tile: the axis %d is not an axis of a %u-dim tensor.\n", tileParamSpec.axis, n);
        }
        repeats[a] = tileParamSpec.repeats[0];
    }
    for (U32 i = 0; i < n; i++) {
        if (repeats[i] < 1) {
            UNI_ERROR_LOG("tile: the repeat count %d of dim %u must be at least 1.\n", repeats[i], i);
        }
    }
    return repeats;
}

}  // namespace

Status tile_infer_output_size(Tensor *inputTensor, TileParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc desc = inputTensor->get_desc();
    U32 n = desc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    std::vector<I32> repeats = tile_repeats(n, p);
    for (U32 i = 0; i < n; i++) {
        // Repeats run from the outermost axis and dims from the innermost, hence n - 1 - i. The
        // product is taken in 64 bits so that an overflow can be seen before the value is
        // narrowed.
        U64 d = static_cast<U64>(desc.dims[n - 1 - i]) * static_cast<U64>(repeats[i]);
        if (d > 0xFFFFFFFFull) {
            UNI_ERROR_LOG("tile: %u repeated %d times does not fit 32 bits.\n", desc.dims[n - 1 - i], repeats[i]);
        }
        desc.dims[n - 1 - i] = static_cast<U32>(d);
    }
    check_shape_fits_32_bits("tile", desc);
    outputTensor->resize(desc);
    return SUCCESS;
}

Status tile(Tensor inputTensor, TileParamSpec tileParamSpec, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    U32 n = inputDesc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    // A width of 0 stands for a type that cannot be moved as plain bytes here.
    U32 e = movable_element_bytes(inputDesc.dt);
    if (e == 0) {
        return NOT_SUPPORTED;
    }
    std::vector<I32> repeats = tile_repeats(n, tileParamSpec);
    // The output must be the input repeated.
    bool fits = outputDesc.nDims == n && outputDesc.dt == inputDesc.dt;
    for (U32 i = 0; fits && i < n; i++) {
        fits = static_cast<U64>(outputDesc.dims[n - 1 - i]) == static_cast<U64>(inputDesc.dims[n - 1 - i]) * repeats[i];
    }
    if (!fits) {
        UNI_ERROR_LOG("tile: the output %s is not the input %s repeated.\n", tensorDescToString(outputDesc).c_str(),
            tensorDescToString(inputDesc).c_str());
    }
    // Folding the 8 into the innermost dim lets the byte loops treat the blocks as an ordinary
    // tensor. Shape (1, 16, 4, 4) becomes (1, 2, 4, 32), and repeating the channels then repeats
    // whole blocks, which is why their count must be a multiple of 8.
    if (inputDesc.df == DF_NCHWC8) {
        // Blocks of 8 channels travel with their width.
        CHECK_REQUIREMENT(n >= 2 && inputDesc.dims[n - 2] % 8 == 0);
        inputDesc.dims[n - 2] /= 8;
        inputDesc.dims[0] *= 8;
        outputDesc.dims[n - 2] /= 8;
        outputDesc.dims[0] *= 8;
    }
    // Leaves before the pointers are fetched, so an empty tensor needs no buffers. It also keeps
    // inBytes free of zeros for the division below.
    if (tensorNumElements64(inputDesc) == 0) {
        return SUCCESS;
    }
    const U8 *input = static_cast<const U8 *>(get_ptr_from_tensor(inputTensor, arch));
    U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, arch));
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    bool any = false;
    for (I32 r : repeats) {
        any = any || r > 1;
    }
    if (!any) {
        std::memcpy(output, input, tensorNumBytes(inputTensor.get_desc()));
        return SUCCESS;
    }
    // Entry k holds the bytes spanned by dims 0 to k, in the repeated and in the original shape.
    std::vector<U64> outBytes(n), inBytes(n);
    U64 o = e, in = e;
    for (U32 k = 0; k < n; k++) {
        o *= outputDesc.dims[k];
        in *= inputDesc.dims[k];
        outBytes[k] = o;
        inBytes[k] = in;
    }
    bool first = true;
    // Works from the innermost dim outwards. For a 2 x 3 tensor of 4-byte elements repeated (2,
    // 2), the first pass writes each 12-byte row twice, giving 48 packed bytes; the second copies
    // those 48 bytes once more behind themselves, for 96 in all.
    for (U32 i = 0; i < n; i++) {
        U64 r = static_cast<U64>(repeats[n - 1 - i]);
        if (r < 2) {
            continue;
        }
        U64 outer = inBytes[n - 1] / inBytes[i];
        // The first repeated dim is the only pass that reads the input. It leaves the partly
        // repeated tensor packed at the front of the output, where later passes find it.
        if (first) {
            for (U64 slab = 0; slab < outer; slab++) {
                for (U64 j = 0; j < r; j++) {
                    std::memcpy(output + (slab * r + j) * inBytes[i], input + slab * inBytes[i], inBytes[i]);
                }
            }
            first = false;
            continue;
        }
        // The size of one slab whose inner dims are already repeated but whose own dim is not. A
        // previous pass exists here, so i is at least 1.
        U64 w = outBytes[i - 1] * inputDesc.dims[i];
        // Slabs spread towards the end of the buffer, so the last must move first. With r = 2,
        // slab 0 is copied onto position 1, where slab 1 still lies until it has gone to positions
        // 2 and 3.
        for (U64 slab = outer; slab-- > 0;) {
            for (U64 j = 0; j < r; j++) {
                // Slab 0 is already in its first place, and memcpy must not be given overlapping
                // ranges.
                if (slab == 0 && j == 0) {
                    continue;
                }
                std::memcpy(output + (slab * r + j) * w, output + slab * w, w);
            }
        }
    }
    return SUCCESS;
}
