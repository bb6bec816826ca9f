// Depth-to-space of the CPU operator layer: every group of block^2 channels back into a block x block square.
#include <cstring>

#include "cpu_functions.h"
#include "space_depth.h"

// Rebuilds the spatial plane by pulling one element from the input for each output position,
// visited in batch, channel, row, column order. The views from space_depth_views supply the
// extents, the element size and the input offsets, and the shape check must pass before the copy
// loops rely on them.
Status depth2space_cpu(
    TensorDesc inputDesc, const void *input, Depth2SpaceParamSpec p, TensorDesc outputDesc, void *output)
{
    SpaceDepthView in, out;
    U32 e = 0;
    I64 blockSize = static_cast<I32>(p.blockSize);
    Status status = space_depth_views(inputDesc, input, outputDesc, output, blockSize, &in, &out, &e);
    if (status != SUCCESS) {
        return status;
    }
    U64 b = static_cast<U64>(blockSize);
    U64 bw = (inputDesc.nDims == 4) ? b : 1;  // a 3-D block is one column wide
    U64 square = b * bw;
    // The channels must divide exactly by the square, so the channel computed in the loops stays
    // below in.c.
    bool fits =
        out.n == in.n && in.c % square == 0 && in.c / square == out.c && out.h == in.h * b && out.w == in.w * bw;
    if (!fits) {
        UNI_ERROR_LOG("depth to space: the output %s is not the input %s with blocks of %lld.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str(),
            static_cast<long long>(blockSize));
    }
    if (in.n == 0) {
        return SUCCESS;
    }
    const U8 *src = static_cast<const U8 *>(input);
    U8 *dst = static_cast<U8 *>(output);
    U64 o = 0;
    for (U64 n = 0; n < in.n; n++) {
        for (U64 k = 0; k < out.c; k++) {
            for (U64 y = 0; y < in.h; y++) {
                for (U64 dy = 0; dy < b; dy++) {
                    for (U64 x = 0; x < in.w; x++) {
                        for (U64 dx = 0; dx < bw; dx++, o++) {
                            // With b = bw = 2 and 8 input channels, output channel 1 at dy = 1, dx
                            // = 0 reads channel 1 * 4 + 2 + 0 = 6.
                            U64 c = k * b * bw + dy * bw + dx;
                            std::memcpy(dst + o * e, src + in.at(n, c, y, x) * e, e);
                        }
                    }
                }
            }
        }
    }
    return SUCCESS;
}
