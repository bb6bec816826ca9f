#include "cumsum_general.h"

#include "tensor_transpose.h"

namespace {

inline I32 add(I32 a, I32 b)
{
    return static_cast<I32>(static_cast<U32>(a) + static_cast<U32>(b));
}
inline F32 add(F32 a, F32 b)
{
    return a + b;
}
inline F16 add(F16 a, F16 b)
{
    return a + b;
}

// Element k of line (o, i): the plain view puts it at (o * len + k) * inner + i. A channel-blocked tensor summed
// along its channels puts channel k at ((o * blocks + k / B) * inner + i) * B + k % B, so that the sums run over
// consecutive channels.
struct LineLayout {
    U32 outer;
    U32 len;
    U32 inner;
    U32 block;  // 1 for the plain view
    U32 blocks;

    size_t offset(U32 o, U32 k, U32 i) const
    {
        if (block == 1) {
            return (static_cast<size_t>(o) * len + k) * inner + i;
        }
        return ((static_cast<size_t>(o) * blocks + k / block) * inner + i) * block + k % block;
    }
};

template <typename T>
void cumsum_kernel(const T *x, const LineLayout &view, bool reverse, bool exclusive, T *y)
{
    U32 len = view.len;
    if (len == 0) {
        return;
    }
    const T zero = T(0);
    for (U32 o = 0; o < view.outer; o++) {
        for (U32 i = 0; i < view.inner; i++) {
            if (!reverse) {
                if (!exclusive) {
                    y[view.offset(o, 0, i)] = x[view.offset(o, 0, i)];
                    for (U32 k = 1; k < len; k++) {
                        y[view.offset(o, k, i)] = add(y[view.offset(o, k - 1, i)], x[view.offset(o, k, i)]);
                    }
                } else {
                    y[view.offset(o, 0, i)] = zero;
                    for (U32 k = 1; k < len; k++) {
                        y[view.offset(o, k, i)] = add(y[view.offset(o, k - 1, i)], x[view.offset(o, k - 1, i)]);
                    }
                }
            } else {
                if (!exclusive) {
                    y[view.offset(o, len - 1, i)] = x[view.offset(o, len - 1, i)];
                    for (U32 k = len - 1; k-- > 0;) {
                        y[view.offset(o, k, i)] = add(y[view.offset(o, k + 1, i)], x[view.offset(o, k, i)]);
                    }
                } else {
                    y[view.offset(o, len - 1, i)] = zero;
                    for (U32 k = len - 1; k-- > 0;) {
                        y[view.offset(o, k, i)] = add(y[view.offset(o, k + 1, i)], x[view.offset(o, k + 1, i)]);
                    }
                }
            }
        }
    }
}

// The plain line view of a descriptor along the normalised axis.
LineLayout plain_view(TensorDesc desc, I32 axis)
{
    U32 nDims = desc.nDims;
    CHECK_REQUIREMENT(nDims <= DIM_LEN);
    U32 a = (nDims + static_cast<U32>(axis)) % nDims;
    U32 d = nDims - 1 - a;
    LineLayout view;
    view.len = desc.dims[d];
    view.inner = 1;
    for (U32 m = 0; m < d; m++) {
        view.inner *= desc.dims[m];
    }
    view.outer = 1;
    for (U32 m = d + 1; m < nDims; m++) {
        view.outer *= desc.dims[m];
    }
    view.block = 1;
    view.blocks = 0;
    return view;
}

// The line view of a channel-blocked descriptor: the plain view of nDims + 1 dimensions (block, dims[0] ..
// dims[nDims-3], C / block, dims[nDims-1]), a negative axis lowered by one so that it names the same logical axis.
// Along the channels the lines run over consecutive channels of whole blocks.
LineLayout blocked_view(TensorDesc desc, I32 axis)
{
    U32 nDims = desc.nDims;
    CHECK_REQUIREMENT(nDims >= 2 && nDims <= DIM_LEN - 1);
    U32 block = (desc.df == DF_NCHWC8) ? 8 : 16;
    U32 C = desc.dims[nDims - 2];
    I32 blockedAxis = (axis < 0) ? axis - 1 : axis;
    U32 a = (nDims + 1 + static_cast<U32>(blockedAxis)) % (nDims + 1);
    LineLayout view;
    if (a == 1) {
        view.outer = desc.dims[nDims - 1];
        view.blocks = C / block;
        view.len = view.blocks * block;
        view.inner = 1;
        for (U32 m = 0; m + 2 < nDims; m++) {
            view.inner *= desc.dims[m];
        }
        view.block = block;
        return view;
    }
    TensorDesc blockedDesc = desc;
    blockedDesc.nDims = nDims + 1;
    blockedDesc.dims[0] = block;
    for (U32 m = 0; m + 2 < nDims; m++) {
        blockedDesc.dims[m + 1] = desc.dims[m];
    }
    blockedDesc.dims[nDims - 1] = C / block;
    blockedDesc.dims[nDims] = desc.dims[nDims - 1];
    return plain_view(blockedDesc, blockedAxis);
}

}  // namespace

Status cumsum_general(
    TensorDesc inputDesc, const void *input, CumSumParamSpec p, void *tmp, TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    const void *data = input;
    TensorDesc computeDesc = inputDesc;
    bool blocked = (inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16);
    if (blocked && outputDesc.df != inputDesc.df) {
        // Sums are computed from the input converted to the output's layout.
        TensorDesc tmpDesc = outputDesc;
        void *ptr = tmp;
        CHECK_STATUS(transformFormat(inputDesc, input, tmpDesc, ptr));
        data = ptr;
        computeDesc = outputDesc;
    }
    if (inputDesc.dt != DT_I32 && inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    if (computeDesc.nDims == 0) {
        return SUCCESS;
    }
    LineLayout view;
    if (computeDesc.df == DF_NCHWC8 || computeDesc.df == DF_NCHWC16) {
        view = blocked_view(computeDesc, p.axis);
    } else {
        view = plain_view(computeDesc, p.axis);
    }
    bool reverse = (p.reverse != 0);
    bool exclusive = (p.exclusive != 0);
    switch (inputDesc.dt) {
        case DT_I32:
            cumsum_kernel(static_cast<const I32 *>(data), view, reverse, exclusive, static_cast<I32 *>(output));
            return SUCCESS;
        case DT_F32:
            cumsum_kernel(static_cast<const F32 *>(data), view, reverse, exclusive, static_cast<F32 *>(output));
            return SUCCESS;
        case DT_F16:
            cumsum_kernel(static_cast<const F16 *>(data), view, reverse, exclusive, static_cast<F16 *>(output));
            return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}
