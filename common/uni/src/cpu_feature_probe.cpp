// The load-time processor-feature probe: getauxval, then getauxval through the dynamic loader, then
// "/proc/self/auxv"; and the x86-64 feature word of the x86 kernel table.
#include "cpu_feature_probe.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <cstdint>
#include <cstdio>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "error.h"

namespace {
// Reads the processor's capability words once per process and turns raw x86 CPUID values into the
// engine's feature flag. cpu_feature_probe_from tries its sources in turn and takes the first
// non-zero answer, so 0 stands both for no features and for no usable source. cpu_feature_words
// caches the two hwcap words in a local static, which lets static initialisers elsewhere call it
// before the load-time reference here is set up.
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
        // Clears any earlier loader error, so the text read after a failed dlopen belongs to this
        // call.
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
    // Entries are pairs of 64-bit words, type then value, ended by a pair of zeros. A type that is
    // not listed leaves the result 0.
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

const CpuFeatureWords &cpu_feature_words()
{
    static const CpuFeatureWords words = {cpu_feature_probe(QIV_AT_HWCAP), cpu_feature_probe(QIV_AT_HWCAP2)};
    return words;
}

namespace {
// Probes when the library is loaded, as the engine always has, but once for the whole process.
[[maybe_unused]] const CpuFeatureWords &loadTimeFeatureWords = cpu_feature_words();
}  // namespace

U32 cpu_feature_probe_x86_from(U32 leaf1Ecx, U32 leaf7Ebx, U64 xcr0)
{
    const U32 osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    const U64 xmmYmmState = 0x6;  // XCR0 bits 1 (SSE) and 2 (AVX): the operating system saves the YMM registers
    U32 features = 0;
    // Both state bits have to be set: xcr0 7 gives 7 & 6 = 6 and passes, while xcr0 3 gives 2 and
    // fails, even when the AVX2 bit is present.
    bool ymmUsable = (leaf1Ecx & osxsave) && (leaf1Ecx & avx) && (xcr0 & xmmYmmState) == xmmYmmState;
    if (ymmUsable && (leaf7Ebx & avx2)) {
        features |= QIV_X86_FEATURE_AVX2;
    }
    return features;
}

U32 cpu_feature_probe_x86()
{
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return 0;
    }
    U32 leaf1Ecx = ecx;
    U64 xcr0 = 0;
    // xgetbv raises an invalid-opcode fault unless OSXSAVE is set. Without it xcr0 stays 0, which
    // rules AVX2 out.
    if (leaf1Ecx & (1u << 27)) {
        U32 lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = ((U64)hi << 32) | lo;
    }
    U32 leaf7Ebx = 0;
    // This query overwrites ecx, which is why the leaf 1 value was saved first. A processor
    // without leaf 7 leaves leaf7Ebx 0.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        leaf7Ebx = ebx;
    }
    return cpu_feature_probe_x86_from(leaf1Ecx, leaf7Ebx, xcr0);
#else
    return 0;
#endif
}
