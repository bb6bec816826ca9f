// The shared part of space-to-depth and depth-to-space: the checks of both and the input view with its lanes.
#ifndef QIV_COMPUTE_TENSOR_CPU_SPACE_DEPTH_H
#define QIV_COMPUTE_TENSOR_CPU_SPACE_DEPTH_H

#include "shape_index.h"

// A 3-D (N, C, H; W = 1) or 4-D (N, C, H, W) tensor with t lanes per channel block: element (n, c, y, x) lies at
// c mod t + t x (x + W x (y + H x (c / t + (C / t) x n))), plain NCHW for t = 1.
struct SpaceDepthView {
    DataType dt = DT_F32;
    DataFormat df = DF_NCHW;
    U32 n = 0, c = 0, h = 0, w = 1, t = 1;

    U64 at(U64 bn, U64 bc, U64 y, U64 x) const
    {
        return bc % t + t * (x + w * (y + h * (bc / t + (c / t) * bn)));
    }
};

// Reads both descriptors (input of rank 3 or 4, output of the same rank) and checks what both moves need: data
// pointers, DT_F16 or DT_F32 of one type, a block of at least 1 and whole channel blocks in a blocked input. The
// element size goes to *e.
inline Status space_depth_views(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, const void *output,
    I64 blockSize, SpaceDepthView *in, SpaceDepthView *out, U32 *e)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt != DT_F16 && inputDesc.dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    DataType odt = DT_F32;
    DataFormat odf = DF_NCHW;
    U32 on = 0, oc = 0, oh = 0, ow = 1;
    if (inputDesc.nDims == 4) {
        CHECK_STATUS(tensor4dGet(inputDesc, &in->dt, &in->df, &in->n, &in->c, &in->h, &in->w));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else if (inputDesc.nDims == 3) {
        CHECK_STATUS(tensor3dGet(inputDesc, &in->dt, &in->df, &in->n, &in->c, &in->h));
        CHECK_STATUS(tensor3dGet(outputDesc, &odt, &odf, &on, &oc, &oh));
    } else {
        return NOT_SUPPORTED;
    }
    out->dt = odt;
    out->df = odf;
    out->n = on;
    out->c = oc;
    out->h = oh;
    out->w = ow;
    if (blockSize < 1) {
        UNI_ERROR_LOG("the block size %lld must be at least 1.\n", static_cast<long long>(blockSize));
    }
    CHECK_REQUIREMENT(odt == in->dt);
    in->t = (in->df == DF_NCHWC16) ? 16 : ((in->df == DF_NCHWC8) ? 8 : 1);
    CHECK_REQUIREMENT(in->c % in->t == 0);
    *e = dataTypeBytes(in->dt);
    return SUCCESS;
}

// The output descriptor of either move: toDepth divides each of the n - 2 dims below the channel dim by the block and
// multiplies the channels by it once for each, the other way multiplies them and divides the channels. The block
// must be at least 1 and divide what it divides; the layout becomes DF_NCHW (4-D), DF_MTK (3-D) or DF_NORMAL.
inline TensorDesc space_depth_output_desc(TensorDesc inputDesc, I64 blockSize, bool toDepth)
{
    TensorDesc desc = inputDesc;
    U32 n = inputDesc.nDims;
    CHECK_REQUIREMENT(n <= DIM_LEN);
    if (n >= 3) {
        if (blockSize < 1) {
            UNI_ERROR_LOG("the block size %lld must be at least 1.\n", static_cast<long long>(blockSize));
        }
        U64 b = static_cast<U64>(blockSize);
        U64 channels = inputDesc.dims[n - 2];
        for (U32 i = 0; i + 2 < n; i++) {
            U64 d = inputDesc.dims[i];
            if (toDepth) {
                if (d % b != 0) {
                    UNI_ERROR_LOG("space to depth: the block %llu does not divide the dimension %llu of %s.\n",
                        static_cast<unsigned long long>(b), static_cast<unsigned long long>(d),
                        tensorDescToString(inputDesc).c_str());
                }
                desc.dims[i] = static_cast<U32>(d / b);
                channels *= b;
            } else {
                if (channels % b != 0) {
                    UNI_ERROR_LOG("depth to space: the block %llu does not divide the channels of %s.\n",
                        static_cast<unsigned long long>(b), tensorDescToString(inputDesc).c_str());
                }
                d *= b;
                channels /= b;
                if (d > 0xFFFFFFFFull) {
                    UNI_ERROR_LOG("depth to space: a block of %llu makes %s too large.\n",
                        static_cast<unsigned long long>(b), tensorDescToString(inputDesc).c_str());
                }
                desc.dims[i] = static_cast<U32>(d);
            }
            if (channels > 0xFFFFFFFFull) {
                UNI_ERROR_LOG("space to depth: a block of %llu makes %s too large.\n",
                    static_cast<unsigned long long>(b), tensorDescToString(inputDesc).c_str());
            }
        }
        desc.dims[n - 2] = static_cast<U32>(channels);
    }
    desc.df = (n == 4) ? DF_NCHW : ((n == 3) ? DF_MTK : DF_NORMAL);
    return desc;
}

#endif
