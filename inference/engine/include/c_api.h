// The inference engine's C interface: create a model from a model file or an in-memory image, query its
// inputs, prepare it for concrete input shapes, run it on caller-owned buffers and read its outputs.
//
// Every failed check inside these functions is fatal: the engine logs the failure and ends the process with
// exit status 1. No function returns an error code; CreateModel's NULL is the one outcome a caller can test.
// The functions are internal to libQivAutoLearn.so (not exported). A model handle and its result handles are
// used from one thread at a time, and the engine as a whole is driven from one thread at a time.
#ifndef QIV_ENGINE_C_API_H
#define QIV_ENGINE_C_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handles. A ModelHandle lives from a creator to DestroyModel, a ResultHandle from
// AllocAllResultHandle / AllocSpecificResultHandle / CloneResultHandle to FreeResultHandle.
typedef void *ModelHandle;
typedef void *ResultHandle;

// Core selection policy of the creators.
typedef enum {
    AFFINITY_HIGH_PERFORMANCE = 0,  // the last available core
    AFFINITY_LOW_POWER = 1,         // the first available core
    AFFINITY_GPU = 2                // accepted here, refused when the graph is built
} AFFINITY_TYPE;

// Schedule of a model.
typedef enum {
    DEVICE_CPU_GENERAL = 0,
    DEVICE_ARM_V7 = 1,
    DEVICE_ARM_V8 = 2,
    DEVICE_ARM_A55 = 3,
    DEVICE_ARM_A76 = 4,
    DEVICE_X86_AVX2 = 5,
    DEVICE_X86_AVX512 = 6,
    DEVICE_MALI = 10,
    DEVICE_QUALCOMM = 11
} DEVICE_TYPE;

// Element type of an input or output tensor.
typedef enum {
    TYPE_F32 = 0,  // 32-bit float
    TYPE_F16 = 1,  // 16-bit float
    TYPE_I32 = 2,  // 32-bit signed integer
    TYPE_U32 = 3   // 32-bit unsigned integer
} DATA_TYPE;

// Layout of an input or output tensor. FORMAT_NCHWC4 is only ever reported, never accepted.
typedef enum {
    FORMAT_NCHW = 0,
    FORMAT_NHWC = 1,
    FORMAT_NCHWC8 = 2,
    FORMAT_MTK = 3,
    FORMAT_NORMAL = 4,
    FORMAT_NCHWC4 = 5
} DATA_FORMAT;

// Per-output descriptor inside a ResultHandle; outputArr of a ResultHandle is a plain array of these.
typedef struct {
    uint32_t dims[8];  // outermost first: dims[i] = TensorDesc.dims[nDims - 1 - i]; entries from nDims on are 0
    char name[128];    // tensor name, at most 127 characters, NUL-terminated
    uint32_t nDims;    // number of used dimensions, at most 8
    int32_t dt;        // the engine's inner DataType value (not a DATA_TYPE)
    int32_t df;        // the engine's inner DataFormat value (not a DATA_FORMAT)
    void *data;        // the tensor's bytes inside the engine (no copy); NULL until RunModel sets it
} DataDesc;

// ---- Model creation -------------------------------------------------------------------------------------

// Reads the model file at modelPath; algorithmMapPath is a directory for the algorithm-map files, or NULL.
// Returns NULL when the model reader reports a failure.
ModelHandle CreateModel(const char *modelPath, AFFINITY_TYPE affinity, const char *algorithmMapPath);

// Parses the model image in memory (it must stay readable until PrepareModel has returned);
// algorithmMapFileStream is an algorithm-map image (borrowed, not copied) or NULL. Always returns a handle.
ModelHandle CreateModelWithFileStream(
    const char *modelFileStream, AFFINITY_TYPE affinity, const char *algorithmMapFileStream);

// As CreateModelWithFileStream, for an image whose length is known: every offset and size in the image is
// checked against `length` while it is read. Internal to the library, like the rest of this interface.
ModelHandle CreateModelWithFileStreamSize(
    const char *modelFileStream, size_t length, AFFINITY_TYPE affinity, const char *algorithmMapFileStream);

ModelHandle CloneModel(ModelHandle ih);

// Not available in this build: each ends the process.
ModelHandle CreateModelOnlineCompile(const char *modelPath, AFFINITY_TYPE affinity, const char *algorithmMapPath);
ModelHandle CreateModelOnlineCompileWithFileStream(
    const char *modelFileStream, AFFINITY_TYPE affinity, const char *algorithmMapFileStream);

// ---- Inputs and preparation -----------------------------------------------------------------------------
// The arrays have one entry per tensor; name buffers hold at least 128 bytes each.

int GetNumInputsFromModel(ModelHandle ih);

void GetInputDataInfoFromModel5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);
void GetInputDataInfoFromModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);

// Prepares the network for the given input shapes; afterwards no tensor refers to the model image.
void PrepareModel5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);
void PrepareModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);

void ResizeModelInput5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);
void ResizeModelInput(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);

void EnableRecordableQueue(ModelHandle ih);

// ---- Results --------------------------------------------------------------------------------------------

ResultHandle AllocAllResultHandle(ModelHandle ih);
ResultHandle AllocSpecificResultHandle(ModelHandle ih, int num_outputs, char **outputNames);

int GetNumOutputsFromResultHandle(ResultHandle ir);

void GetOutputDataInfoFromResultHandle5D(ResultHandle ir, int num_outputs, char **outputNames, int *n, int *c, int *t,
    int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df);
void GetOutputDataInfoFromResultHandle(ResultHandle ir, int num_outputs, char **outputNames, int *n, int *c, int *h,
    int *w, DATA_TYPE *dt, DATA_FORMAT *df);

// Copies each output's data pointer (no copy of the data; valid until the model is resized or destroyed).
void GetOutputDataFromResultHandle(ResultHandle ir, int num_outputs, void **data);
void GetOutputDataSizeFromResultHandle(ResultHandle ir, int num_outputs, uint64_t *bytes);

ResultHandle CloneResultHandle(ResultHandle ir);
void FreeResultHandle(ResultHandle ir);

// ---- Running --------------------------------------------------------------------------------------------

// Points each named input at the caller's buffer (no copy), runs the network on the calling thread and points
// each output DataDesc of ir at its output tensor's data.
void RunModel(ModelHandle ih, ResultHandle ir, int num_input, char **name, void **data);

// ---- Devices and threads --------------------------------------------------------------------------------

void SetRuntimeDevice(ModelHandle ih, int cpuId, DEVICE_TYPE device);
void SetRuntimeDeviceDynamic(ModelHandle ih);
void SetEngineThreadCount(int count);

// ---- Destruction and information ------------------------------------------------------------------------

void DestroyModel(ModelHandle ih);
const char *GetModelName(ModelHandle ih);
const char *GetVersion(void);
void CopyUnknownName(char *name);
int GetMinusOne(void);

#ifdef __cplusplus
}
#endif

#endif
