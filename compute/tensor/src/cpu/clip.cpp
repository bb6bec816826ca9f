// Clip entry of the CPU operator layer: hands the clip to the portable or the ARM kernel.
#include "clip_general.h"
#include "cpu_functions.h"

#ifdef __aarch64__
#include "arm/operators_arm.h"
#endif

Status clip_cpu(TensorDesc inputDesc, void *input, ClipParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    if (IS_GENERAL(arch)) {
        return clip_general(inputDesc, input, p, outputDesc, output);
    }
    if (IS_ARM(arch)) {
#ifdef __aarch64__
        return clip_arm(inputDesc, input, p, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("clip_arm is not available in this build.\n");
#endif
    }
    return NOT_SUPPORTED;
}
