// ARM mean-pooling gradient dispatcher.
#include "cpu_feature_probe.h"
#include "operators_arm.h"

Status pooling_backward_arm(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output)
{
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (p.pad_top >= p.kernel_h || p.pad_left >= p.kernel_w) {
        return NOT_SUPPORTED;
    }
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8 || in != on || ic != oc || idt != odt) {
        return NOT_MATCH;
    }
    if (nullptr == input || nullptr == output) {
        return NULL_POINTER;
    }
    if (idt != DT_F32) {
        return NOT_SUPPORTED;
    }
    UNI_ERROR_LOG("pooling_mean_backward_fp32 is not built into this library yet.\n");
}
