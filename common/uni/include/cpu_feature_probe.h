// The load-time processor-feature probe. The process's AT_HWCAP (16) and AT_HWCAP2 (26) words are probed once, when
// the library is loaded (cpu_feature_words), and kept: every reader of the processor's features asks the kept words,
// so the probe's fallbacks and their messages run at most once per process.
#ifndef QIV_COMMON_UNI_CPU_FEATURE_PROBE_H
#define QIV_COMMON_UNI_CPU_FEATURE_PROBE_H

#include "data_type.h"

#define QIV_AT_HWCAP 16
#define QIV_AT_HWCAP2 26
#define QIV_HWCAP2_I8MM (1u << 13)

// The sources the probe asks, in order. The default sources are getauxval, "libc.so" through the dynamic loader
// and "/proc/self/auxv"; tests substitute their own.
typedef struct CpuFeatureProbeSources {
    unsigned long (*getauxval_function)(unsigned long type);  // null: skip this source
    const char *libc_name;                                    // null: skip the dynamic loader
    const char *auxv_path;                                    // null: skip the auxiliary-vector file
} CpuFeatureProbeSources;

// The low 32 bits of the auxiliary-vector value of `type`, or 0 when no source yields a non-zero value.
U32 cpu_feature_probe(unsigned type);
U32 cpu_feature_probe_from(unsigned type, const CpuFeatureProbeSources *sources);

// x86-64 features that the x86 kernel row chooses by (bits QIV_X86_FEATURE_*), read from the processor's
// identification (CPUID) and, for the vector register state, from the operating system's XCR0 word. Always 0 on
// other processors. Not probed at load: the x86 row asks once, when it is first filled.
#define QIV_X86_FEATURE_AVX2 (1u << 0)  // AVX2, with the YMM state saved by the operating system
U32 cpu_feature_probe_x86();

// The same from given CPUID words: leaf 1 ECX, leaf 7 (sub-leaf 0) EBX, and XCR0 (read only when leaf 1 reports
// OSXSAVE; pass 0 otherwise).
U32 cpu_feature_probe_x86_from(U32 leaf1Ecx, U32 leaf7Ebx, U64 xcr0);

// The process's feature words, probed once (at library load, or at the first call if that comes earlier) and then
// kept. Not for use by the initialisers of other units.
struct CpuFeatureWords {
    U32 hwcap;   // AT_HWCAP
    U32 hwcap2;  // AT_HWCAP2
};
const CpuFeatureWords &cpu_feature_words();

#endif
