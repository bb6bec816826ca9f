// The NCHW copy that the softmax and log-softmax kernels (portable and ARM) compute a blocked input on.
#include "softmax_view.h"

#include "tensor_transpose.h"

const void *softmax_source(TensorDesc inputDesc, const void *input, const SoftmaxView &view, std::vector<U8> *copy)
{
    if (!view.toNchw) {
        return input;
    }
    copy->assign(tensorNumElements64(inputDesc) * bytesOf(inputDesc.dt), 0);
    TensorDesc nchwDesc = inputDesc;
    nchwDesc.df = DF_NCHW;
    CHECK_STATUS(transformToNCHW(inputDesc, input, nchwDesc, copy->data()));
    return copy->data();
}
