// The load-time processor-feature probe: getauxval, then getauxval through the dynamic loader, then
// "/proc/self/auxv".
#include "cpu_feature_probe.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <cstdint>
#include <cstdio>

#include "error.h"

namespace {
unsigned long system_getauxval(unsigned long type)
{
    return getauxval(type);
}
}  // namespace

U32 cpu_feature_probe_from(unsigned type, const CpuFeatureProbeSources *sources)
{
    if (sources == nullptr) {
        return 0;
    }
    if (sources->getauxval_function != nullptr) {
        U32 value = static_cast<U32>(sources->getauxval_function(type));
        if (value != 0) {
            return value;
        }
    }
    if (sources->libc_name != nullptr) {
        dlerror();
        void *library = dlopen(sources->libc_name, RTLD_NOW);
        if (library == nullptr) {
            const char *error = dlerror();
            UNI_INFO_LOG("dlopen libc.so failed %s.\n", error ? error : "");
        } else {
            typedef unsigned long (*GetAuxVal)(unsigned long);
            GetAuxVal function = reinterpret_cast<GetAuxVal>(dlsym(library, "getauxval"));
            if (function != nullptr) {
                U32 value = static_cast<U32>(function(type));
                dlclose(library);
                if (value != 0) {
                    return value;
                }
            } else {
                UNI_INFO_LOG("dlsym getauxval failed.\n");
                dlclose(library);
            }
        }
    }
    if (sources->auxv_path == nullptr) {
        return 0;
    }
    FILE *file = fopen(sources->auxv_path, "rb");
    if (file == nullptr) {
        UNI_INFO_LOG("fopen /proc/self/auxv failed");
        return 0;
    }
    U32 result = 0;
    uint64_t entry[2];
    while (fread(entry, sizeof(entry), 1, file) == 1) {
        if (entry[0] == 0 && entry[1] == 0) {
            break;
        }
        if (entry[0] == type) {
            result = static_cast<U32>(entry[1]);
            break;
        }
    }
    fclose(file);
    return result;
}

U32 cpu_feature_probe(unsigned type)
{
    static const CpuFeatureProbeSources sources = {system_getauxval, "libc.so", "/proc/self/auxv"};
    return cpu_feature_probe_from(type, &sources);
}
