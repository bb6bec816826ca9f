// A measuring tool from outside the project (ort-runner of the shared tools), kept here unchanged for
// bench/count_ort.sh and bench/compare.sh; not part of the library.
/* Minimal ONNX Runtime C-API runner: loads an ONNX model, feeds one float tensor, runs it N times.
   The OrtApi table is a struct of function pointers; only the slots used here are declared, by index, as in
   onnxruntime_c_api.h (API version 13 prefix; the table is append-only so the prefix is stable).
   Usage: ort_run MODEL.onnx INPUT.f32 D0 D1 D2 WANT.f32|- RUNS [opt_level]
   Environment: ORT_RUN_WARMUP (3) untimed runs after the checked first run; ORT_RUN_VERBOSE prints each API step.
   Prints per-run process CPU time (ms) of the timed runs and the max |diff| against WANT. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <math.h>

typedef void *St; /* OrtStatus* ; NULL = success */
typedef struct {
    const void *(*GetApi)(uint32_t);
    const char *(*GetVersionString)(void);
} OrtApiBase;
extern const OrtApiBase *OrtGetApiBase(void);

enum {
    I_GetErrorMessage = 2,
    I_CreateEnv = 3,
    I_CreateSession = 7,
    I_Run = 9,
    I_CreateSessionOptions = 10,
    I_SetSessionExecutionMode = 13,
    I_SetSessionGraphOptimizationLevel = 23,
    I_SetIntraOpNumThreads = 24,
    I_SetInterOpNumThreads = 25,
    I_SessionGetOutputCount = 31,
    I_SessionGetInputName = 36,
    I_SessionGetOutputName = 37,
    I_CreateTensorWithDataAsOrtValue = 49,
    I_GetTensorMutableData = 51,
    I_CreateCpuMemoryInfo = 69,
    I_GetAllocatorWithDefaultOptions = 78
};
static void *const *T;
#define F(i) (T[i])
static int verbose;
static void chk(St s, const char *what)
{
    if (verbose) fprintf(stderr, "[%s]\n", what);
    if (s) {
        const char *(*msg)(St) = F(I_GetErrorMessage);
        fprintf(stderr, "%s: %s\n", what, msg(s));
        exit(1);
    }
}
static float *readf(const char *p, size_t *n)
{
    FILE *f = fopen(p, "rb");
    if (!f) {
        perror(p);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long b = ftell(f);
    fseek(f, 0, SEEK_SET);
    float *d = malloc(b);
    if (fread(d, 1, b, f) != (size_t)b) exit(1);
    fclose(f);
    *n = b / 4;
    return d;
}
static double cpu_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 8) {
        fprintf(stderr, "usage: ort_run MODEL.onnx INPUT.f32 D0 D1 D2 WANT.f32|- RUNS [opt_level]\n");
        return 2;
    }
    verbose = getenv("ORT_RUN_VERBOSE") != NULL;
    const OrtApiBase *base = OrtGetApiBase();
    T = (void *const *)base->GetApi(13);
    if (!T) {
        fprintf(stderr, "GetApi(13) failed\n");
        return 1;
    }
    fprintf(stderr, "ONNX Runtime %s\n", base->GetVersionString());
    void *env, *so, *sess, *mi, *alloc, *in, *out = NULL;
    chk(((St(*)(int, const char *, void **))F(I_CreateEnv))(3, "ort_run", &env), "CreateEnv");
    chk(((St(*)(void **))F(I_CreateSessionOptions))(&so), "CreateSessionOptions");
    chk(((St(*)(void *, int))F(I_SetIntraOpNumThreads))(so, 1), "SetIntraOpNumThreads");
    chk(((St(*)(void *, int))F(I_SetInterOpNumThreads))(so, 1), "SetInterOpNumThreads");
    chk(((St(*)(void *, int))F(I_SetSessionExecutionMode))(so, 0), "SetSessionExecutionMode");
    chk(((St(*)(void *, int))F(I_SetSessionGraphOptimizationLevel))(so, argc > 8 ? atoi(argv[8]) : 99), "SetOpt");
    chk(((St(*)(void *, const char *, void *, void **))F(I_CreateSession))(env, argv[1], so, &sess), "CreateSession");
    chk(((St(*)(void **))F(I_GetAllocatorWithDefaultOptions))(&alloc), "GetAllocator");
    char *iname, *oname;
    chk(((St(*)(void *, size_t, void *, char **))F(I_SessionGetInputName))(sess, 0, alloc, &iname), "InputName");
    chk(((St(*)(void *, size_t, void *, char **))F(I_SessionGetOutputName))(sess, 0, alloc, &oname), "OutputName");
    size_t n;
    float *x = readf(argv[2], &n);
    int64_t shape[3] = {atoll(argv[3]), atoll(argv[4]), atoll(argv[5])};
    size_t need = (size_t)(shape[0] * shape[1] * shape[2]);
    if (n < need) {
        fprintf(stderr, "input has %zu values, need %zu\n", n, need);
        return 1;
    }
    chk(((St(*)(int, int, void **))F(I_CreateCpuMemoryInfo))(0 /*OrtDeviceAllocator*/, 0 /*Default*/, &mi), "MemInfo");
    chk(((St(*)(void *, void *, size_t, const int64_t *, size_t, int, void **))F(I_CreateTensorWithDataAsOrtValue))(
            mi, x, need * 4, shape, 3, 1 /*FLOAT*/, &in),
        "CreateTensor");
    const char *inames[1] = {iname}, *onames[1] = {oname};
    typedef St (*RunFn)(
        void *, void *, const char *const *, const void *const *, size_t, const char *const *, size_t, void **);
    RunFn run = (RunFn)F(I_Run);
    chk(run(sess, NULL, inames, (const void *const *)&in, 1, onames, 1, &out), "Run");
    float *y;
    chk(((St(*)(void *, void **))F(I_GetTensorMutableData))(out, (void **)&y), "GetData");
    if (strcmp(argv[6], "-") != 0) {
        size_t m;
        float *want = readf(argv[6], &m);
        double md = 0, mw = 0;
        for (size_t i = 0; i < m; i++) {
            md = fmax(md, fabs(y[i] - want[i]));
            mw = fmax(mw, fabs(want[i]));
        }
        fprintf(stderr, "in=%s out=%s max|diff|/max|want| = %.3e (%zu values)\n", iname, oname, md / mw, m);
        if (!(md <= 1e-4 * mw)) {
            fprintf(stderr, "embedding differs\n");
            return 1;
        }
    }
    int runs = atoi(argv[7]);
    const char *wu = getenv("ORT_RUN_WARMUP");
    int warm = wu ? atoi(wu) : 3;
    for (int i = 0; i < warm; i++) {
        void *o = NULL;
        chk(run(sess, NULL, inames, (const void *const *)&in, 1, onames, 1, &o), "Run");
    }
    double t0 = cpu_ms();
    for (int i = 0; i < runs; i++) {
        void *o = NULL;
        chk(run(sess, NULL, inames, (const void *const *)&in, 1, onames, 1, &o), "Run");
    }
    double t1 = cpu_ms();
    printf("ms %.4f runs %d\n", (t1 - t0) / (runs > 0 ? runs : 1), runs);
    return 0;
}
