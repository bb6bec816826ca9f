// Space-to-depth of the CPU operator layer: every block x block square of a plane into block^2 channels.
#include <cstring>

#include "cpu_functions.h"
#include "space_depth.h"

Status space2depth_cpu(TensorDesc inputDesc, const void *input, U32 blockSize, TensorDesc outputDesc, void *output)
{
    SpaceDepthView in, out;
    U32 e = 0;
    Status status = space_depth_views(inputDesc, input, outputDesc, output, blockSize, &in, &out, &e);
    if (status != SUCCESS) {
        return status;
    }
    U64 b = blockSize;
    U64 bw = (inputDesc.nDims == 4) ? b : 1;  // a 3-D block is one column wide
    // The output is every channel's squares laid out as channels: it must match the input exactly.
    U64 square = b * bw;
    bool fits = out.n == in.n && out.c % square == 0 && out.c / square == in.c && in.h % b == 0 && in.h / b == out.h &&
        in.w % bw == 0 && in.w / bw == out.w;
    if (!fits) {
        UNI_ERROR_LOG("space to depth: the output %s is not the input %s with blocks of %u.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str(), blockSize);
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    U64 o = 0;
    for (U64 n = 0; n < in.n; n++) {
        for (U64 c = 0; c < in.c; c++) {
            for (U64 dy = 0; dy < b; dy++) {
                for (U64 dx = 0; dx < bw; dx++) {
                    for (U64 oy = 0; oy < out.h; oy++) {
                        for (U64 ox = 0; ox < out.w; ox++, o++) {
                            std::memcpy(dst + o * e, src + in.at(n, c, oy * b + dy, ox * bw + dx) * e, e);
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}
