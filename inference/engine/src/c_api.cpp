/*
 * Exposes the engine to C callers through two kinds of handle, one holding a model's graph and one
 * holding descriptors of chosen outputs. Creation loads a model record and builds the graph from
 * it; preparation fixes the input types, layouts and shapes and then frees the record, so a null
 * record marks a prepared model. A run binds the caller's buffers, executes the graph and writes
 * data pointers and shapes into the result handle, which the output queries read. Handles are
 * looked up in process-wide sets of live ones before they are dereferenced, and checks that end in
 * UNI_ERROR_LOG do not return.
 */
#include "c_api.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cnn.h"
#include "int8_weight_layers.hpp"
#include "model_spec.h"

// Comes from malloc and goes to free, so no constructor or destructor runs: a new field must be
// set by hand at creation, and whatever it owns must be released in DestroyModel and considered in
// CloneModel.
typedef struct ModelHandleInfo {
    ModelSpec *ms;
    CNN *cnn;
    DEVICE_TYPE device;
    // With map_is_stream false this is a heap copy of a directory path, owned by the handle. With
    // it true this is the caller's own stream, which must stay readable until PrepareModel5D has
    // parsed it.
    char *algorithm_map;
    bool map_is_stream;
} ModelHandleInfo;

// outputArr is one heap block of num_outputs descriptors, or null when the count is 0. The handle
// owns the block, but not the output buffers that the data pointers inside it refer to.
typedef struct ResultHandleInfo {
    U32 num_outputs;
    DataDesc *outputArr;
    DEVICE_TYPE device;
} ResultHandleInfo;

// Stays 1 whatever is asked for, because SetEngineThreadCount writes 1 back.
static int engineThreadCount = 1;

int engine_thread_count()
{
    return engineThreadCount;
}

// The handles this interface has made and not released yet, one set per kind. A call with any other pointer (one
// released already, one of the other kind, or one never made here) ends the process instead of reading freed or
// foreign memory.
class LiveHandles {
public:
    void add(const void *handle)
    {
        std::lock_guard<std::mutex> guard(this->lock);
        this->handles.insert(handle);
    }
    bool contains(const void *handle) const
    {
        std::lock_guard<std::mutex> guard(this->lock);
        return this->handles.count(handle) > 0;
    }
    // False when the handle was not live.
    bool remove(const void *handle)
    {
        std::lock_guard<std::mutex> guard(this->lock);
        return this->handles.erase(handle) > 0;
    }

private:
    // Mutable so that the const lookup can take it too. It guards the set only, not the object
    // behind a handle, so a caller must not release a handle while another call is still using it.
    mutable std::mutex lock;
    std::set<const void *> handles;
};

// Never destroyed, so that handles released by other static destructors still find their set.
static LiveHandles &live_models()
{
    // The first call creates the set, and the language runs this initialisation once even when
    // several threads arrive together.
    static LiveHandles *handles = new LiveHandles();
    return *handles;
}

static LiveHandles &live_results()
{
    static LiveHandles *handles = new LiveHandles();
    return *handles;
}

// UNI_ERROR_LOG does not come back, and model_handle relies on that: it goes on to cast and read
// the handle right after this call.
[[noreturn]] static void dead_model_handle(const char *function)
{
    UNI_ERROR_LOG("C API %s received a ModelHandle that is not live (destroyed already, or not made by this "
                  "interface).\n",
        function);
}

[[noreturn]] static void dead_result_handle(const char *function)
{
    UNI_ERROR_LOG("C API %s received a ResultHandle that is not live (freed already, or not made by this "
                  "interface).\n",
        function);
}

// The do-while wrapper turns the check into one statement, so it can be used like a function call,
// also in an if without braces. The text argument is the name that the message shows for the
// pointer.
#define CHECK_NULL(pointer, function, text)                                                                            \
    do {                                                                                                               \
        if ((pointer) == nullptr) {                                                                                    \
            UNI_ERROR_LOG("C API %s received null ptr %s.\n", function, text);                                         \
        }                                                                                                              \
    } while (0)

// The entry check of the calls that take a model. Null comes first to get its own message, then
// the address is looked up without being read through, and only an address found in the live set
// is cast and dereferenced.
static ModelHandleInfo *model_handle(ModelHandle ih, const char *function)
{
    CHECK_NULL(ih, function, "ModelHandle");
    if (!live_models().contains(ih)) {
        dead_model_handle(function);
    }
    ModelHandleInfo *handle = static_cast<ModelHandleInfo *>(ih);
    CHECK_NULL(handle->cnn, function, "ModelHandle.cnn");
    return handle;
}

// A model handle whose graph PrepareModel has prepared (its model record is released then).
static ModelHandleInfo *prepared_model_handle(ModelHandle ih, const char *function)
{
    ModelHandleInfo *handle = model_handle(ih, function);
    if (handle->ms != nullptr) {
        UNI_ERROR_LOG("C API %s: the model is not prepared, PrepareModel must be called first.\n", function);
    }
    return handle;
}

// An unlisted value ends in the default case, which does not return, so nothing has to follow the
// switch. It is printed as an integer because it may match no enumerator.
static AffinityPolicy affinity_policy_of(AFFINITY_TYPE affinity)
{
    switch (affinity) {
        case AFFINITY_HIGH_PERFORMANCE: return POLICY_HIGH_PERFORMANCE;
        case AFFINITY_LOW_POWER: return POLICY_LOW_POWER;
        case AFFINITY_GPU: return POLICY_GPU;
        default: UNI_ERROR_LOG("C API can not recognize enum AFFINITY_TYPE %d.\n", (int)affinity);
    }
}

// Translates the architecture that the engine scheduled into the public enum, once after the graph
// is built and again after a core is reselected.
static DEVICE_TYPE device_of_arch(Arch arch)
{
    switch (arch) {
        case CPU_GENERAL: return DEVICE_CPU_GENERAL;
        case ARM_V7: return DEVICE_ARM_V7;
        case ARM_V8: return DEVICE_ARM_V8;
        case ARM_A55: return DEVICE_ARM_A55;
        case ARM_A76: return DEVICE_ARM_A76;
        case X86_AVX2: return DEVICE_X86_AVX2;
        case X86_AVX512: return DEVICE_X86_AVX512;
        case MALI: return DEVICE_MALI;
        case QUALCOMM: return DEVICE_QUALCOMM;
        default: UNI_ERROR_LOG("C API can not process inner Arch %s.\n", ArchName[arch]);
    }
}

static Arch arch_of_device(DEVICE_TYPE device)
{
    switch (device) {
        case DEVICE_CPU_GENERAL: return CPU_GENERAL;
        case DEVICE_ARM_V7: return ARM_V7;
        case DEVICE_ARM_V8: return ARM_V8;
        case DEVICE_ARM_A55: return ARM_A55;
        case DEVICE_ARM_A76: return ARM_A76;
        case DEVICE_X86_AVX2: return X86_AVX2;
        case DEVICE_MALI: return MALI;
        case DEVICE_QUALCOMM: return QUALCOMM;
        default: UNI_ERROR_LOG("C API can not recognize enum DEVICE_TYPE %d.\n", (int)device);
    }
}

// The value a caller stored in an element of an enum array, read as the 32-bit integer it is: a C caller may store
// any value there, which C++ code must not load as the enum type.
template <typename Enum>
static int32_t stored_value(const Enum *element)
{
    static_assert(sizeof(Enum) == sizeof(int32_t), "the C enums are 32-bit");
    int32_t value;
    memcpy(&value, element, sizeof(value));
    return value;
}

// Takes the integer from stored_value, not the enum, so that a value no enumerator has can be
// switched on and refused before it reaches the engine.
static DataType data_type_of(int32_t dt)
{
    switch (dt) {
        case TYPE_F32: return DT_F32;
        case TYPE_F16: return DT_F16;
        case TYPE_I32: return DT_I32;
        case TYPE_U32: return DT_U32;
        default: UNI_ERROR_LOG("C API can not recognize enum DATA_TYPE %d.\n", dt);
    }
}

// Covers the same four types as data_type_of in the other direction. A tensor of another engine
// type cannot be reported through the shape queries and ends the call.
static DATA_TYPE c_data_type_of(DataType dt)
{
    switch (dt) {
        case DT_F32: return TYPE_F32;
        case DT_F16: return TYPE_F16;
        case DT_I32: return TYPE_I32;
        case DT_U32: return TYPE_U32;
        default: UNI_ERROR_LOG("C API can not process inner DataType %s.\n", DataTypeName[dt]);
    }
}

static DataFormat data_format_of(int32_t df)
{
    switch (df) {
        case FORMAT_NCHW: return DF_NCHW;
        case FORMAT_NHWC: return DF_NHWC;
        case FORMAT_NCHWC8: return DF_NCHWC8;
        case FORMAT_MTK: return DF_MTK;
        case FORMAT_NORMAL: return DF_NORMAL;
        default: UNI_ERROR_LOG("C API can not recognize enum DATA_FORMAT %d.\n", df);
    }
}

static DATA_FORMAT c_data_format_of(DataFormat df)
{
    switch (df) {
        case DF_NCHW: return FORMAT_NCHW;
        case DF_NHWC: return FORMAT_NHWC;
        case DF_NCHWC8: return FORMAT_NCHWC8;
        case DF_MTK: return FORMAT_MTK;
        case DF_NORMAL: return FORMAT_NORMAL;
        case DF_NCHWC4: return FORMAT_NCHWC4;
        default: UNI_ERROR_LOG("C API can not process inner DataFormat %s.\n", DataFormatName[df]);
    }
}

static void fill_data_desc(TensorDesc desc, DataDesc *data)
{
    // The descriptor has eight dimension slots, so a larger rank is refused before anything is
    // written.
    if (desc.nDims > 8) {
        UNI_ERROR_LOG("C API DataDesc only support %d dimensions, not %d.\n", 8, (int)desc.nDims);
    }
    data->nDims = desc.nDims;
    // Type and layout are stored as the engine's own enum values, not the public ones. Readers
    // must convert them, as GetOutputDataInfoFromResultHandle5D does, or use them as engine
    // values, as GetOutputDataSizeFromResultHandle does.
    data->dt = static_cast<int32_t>(desc.dt);
    data->df = static_cast<int32_t>(desc.df);
    // The engine keeps the innermost dimension first and the C descriptor the outermost first.
    // Engine dims {320, 224, 3, 1} become {1, 3, 224, 320, 0, 0, 0, 0}; the zeros overwrite what a
    // descriptor of higher rank left there.
    for (U32 i = 0; i < 8; i++) {
        data->dims[i] = (i < desc.nDims && i < DIM_LEN) ? desc.dims[desc.nDims - 1 - i] : 0;
    }
}

// The target must have room for NAME_LEN bytes. A longer name is cut to NAME_LEN - 1 characters so
// that the terminator still fits, and an empty name gives an empty string.
static void copy_name(char *to, const std::string &name)
{
    size_t length = name.size() < NAME_LEN - 1 ? name.size() : NAME_LEN - 1;
    memcpy(to, name.c_str(), length);
    to[length] = '\0';
}

// A model record and everything the reader allocated for it, released when it goes out of scope unless it was
// handed on: creation then leaves nothing behind when a check ends it by unwinding instead of ending the process.
struct ModelSpecRelease {
    // What the reader allocated inside the record goes first, then the record's own block, which
    // new_model_spec took from calloc and which therefore goes to free.
    void operator()(ModelSpec *ms) const
    {
        mt_destroy_model(ms);
        free(ms);
    }
};
typedef std::unique_ptr<ModelSpec, ModelSpecRelease> OwnedModelSpec;

// Builds the graph of a loaded model and its handle, which takes the record.
static ModelHandleInfo *make_model_handle(OwnedModelSpec ms, AFFINITY_TYPE affinity)
{
    AffinityPolicy policy = affinity_policy_of(affinity);
    // The graph and the record both stay in smart pointers while the graph is built and the handle
    // is allocated, so an error that unwinds from these steps releases them.
    std::unique_ptr<CNN> cnn(new CNN(policy, ms->dt, ms->model_name));
    cnn->collect_operator_names(ms.get());
    cnn->build_graph(ms.get());
    ModelHandleInfo *handle = static_cast<ModelHandleInfo *>(malloc(sizeof(ModelHandleInfo)));
    if (handle == nullptr) {
        UNI_ERROR_LOG("C API failed to allocate a model handle.\n");
    }
    handle->device = device_of_arch(cnn->get_device_info().schedule);
    // Ownership moves to the raw handle only after its allocation has been checked. From here on
    // nothing frees the record or the graph automatically.
    handle->ms = ms.release();
    handle->cnn = cnn.release();
    handle->algorithm_map = nullptr;
    handle->map_is_stream = false;
    // Registered last, when the fields are filled in, so that a lookup cannot succeed on a
    // half-made handle.
    live_models().add(handle);
    return handle;
}

static OwnedModelSpec new_model_spec()
{
    // Zeroed memory matters because the record may be released after a load that stopped halfway:
    // fields that the reader did not reach then hold zero instead of stray pointers.
    ModelSpec *ms = static_cast<ModelSpec *>(calloc(1, sizeof(ModelSpec)));
    if (ms == nullptr) {
        UNI_ERROR_LOG("C API failed to allocate a model record.\n");
    }
    return OwnedModelSpec(ms);
}

// A model that cannot be loaded gives a warning and a null handle here, so the caller can go on.
// The stream variants end in an error in the same case.
ModelHandle CreateModel(const char *modelPath, AFFINITY_TYPE affinity, const char *algorithmMapPath)
{
    CHECK_NULL(modelPath, "CreateModel", "modelPath");
    OwnedModelSpec ms = new_model_spec();
    if (mt_load_model(modelPath, ms.get(), false, computes_with_int8_weights) != SUCCESS) {
        UNI_WARNING_LOG("C API %s failed to load model %s.\n", "CreateModel", modelPath);
        free(ms.release());
        return nullptr;
    }
    ModelHandleInfo *handle = make_model_handle(std::move(ms), affinity);
    if (algorithmMapPath != nullptr) {
        // The caller's string may be gone by the time PrepareModel5D reads the map or DestroyModel
        // saves it, so the handle keeps a copy.
        handle->algorithm_map = strdup(algorithmMapPath);
        // The handle is already registered and owns the record and the graph, so each of them is
        // undone by hand. The error comes last because nothing after it would run.
        if (handle->algorithm_map == nullptr) {
            live_models().remove(handle);
            mt_destroy_model(handle->ms);
            free(handle->ms);
            delete handle->cnn;
            free(handle);
            UNI_ERROR_LOG("C API %s failed to load model %s, malloc fail\n", "CreateModel", modelPath);
        }
    }
    return handle;
}

// Serves both stream functions. A null length means that the caller gave no size and the stream is
// parsed without one; otherwise the reader is told how many bytes there are.
static ModelHandle create_from_stream(
    const char *modelFileStream, const size_t *length, AFFINITY_TYPE affinity, const char *algorithmMapFileStream)
{
    CHECK_NULL(modelFileStream, "CreateModelWithFileStream", "modelFileStream");
    OwnedModelSpec ms = new_model_spec();
    Status status = length == nullptr
        ? mt_load_model(modelFileStream, ms.get(), true, computes_with_int8_weights)
        : mt_load_model_from_memory(modelFileStream, *length, ms.get(), computes_with_int8_weights);
    if (status != SUCCESS) {
        UNI_ERROR_LOG("C API %s failed to parse model.\n", "CreateModelWithFileStream");
    }
    ModelHandleInfo *handle = make_model_handle(std::move(ms), affinity);
    // Kept without a copy. The const is cast away only to fit the field shared with the path form;
    // the flag set next keeps DestroyModel from freeing the caller's memory or taking it for a
    // directory.
    handle->algorithm_map = const_cast<char *>(algorithmMapFileStream);
    handle->map_is_stream = true;
    return handle;
}

ModelHandle CreateModelWithFileStream(
    const char *modelFileStream, AFFINITY_TYPE affinity, const char *algorithmMapFileStream)
{
    return create_from_stream(modelFileStream, nullptr, affinity, algorithmMapFileStream);
}

ModelHandle CreateModelWithFileStreamSize(
    const char *modelFileStream, size_t length, AFFINITY_TYPE affinity, const char *algorithmMapFileStream)
{
    return create_from_stream(modelFileStream, &length, affinity, algorithmMapFileStream);
}

// A prepared model only: an unprepared one holds its model record, which one handle alone may free.
ModelHandle CloneModel(ModelHandle ih)
{
    // The struct copy below brings over the device, the map fields and the null ms of a prepared
    // model. The graph and an owned map path are then replaced by the clone's own, so that either
    // handle can be destroyed first.
    ModelHandleInfo *source = prepared_model_handle(ih, "CloneModel");
    ModelHandleInfo *handle = static_cast<ModelHandleInfo *>(malloc(sizeof(ModelHandleInfo)));
    if (handle == nullptr) {
        UNI_ERROR_LOG("C API %s(%p) malloc fail\n", "CloneModel", ih);
    }
    *handle = *source;
    std::unique_ptr<CNN> cnn(new CNN());
    *cnn = source->cnn->clone();
    handle->cnn = cnn.release();
    // Both handles free their path in DestroyModel, so sharing one string would free it twice. A
    // stream belongs to the caller, and the copied pointer can stay shared.
    if (source->algorithm_map != nullptr && !source->map_is_stream) {
        handle->algorithm_map = strdup(source->algorithm_map);
        // The clone is not registered at this point, so only its graph and its own block have to
        // be undone.
        if (handle->algorithm_map == nullptr) {
            delete handle->cnn;
            free(handle);
            UNI_ERROR_LOG("C API %s(%p) malloc fail\n", "CloneModel", ih);
        }
    }
    live_models().add(handle);
    return handle;
}

// Keeps the symbol available to callers and ends in an error that names the install option; no
// handle is made. The void casts mark the parameters as unused.
ModelHandle CreateModelOnlineCompile(const char *modelPath, AFFINITY_TYPE affinity, const char *algorithmMapPath)
{
    (void)modelPath;
    (void)affinity;
    (void)algorithmMapPath;
    UNI_ERROR_LOG("Can not find C API %s, please run install.sh with option '--online'.\n", "CreateModelOnlineCompile");
}

ModelHandle CreateModelOnlineCompileWithFileStream(
    const char *modelFileStream, AFFINITY_TYPE affinity, const char *algorithmMapFileStream)
{
    (void)modelFileStream;
    (void)affinity;
    (void)algorithmMapFileStream;
    UNI_ERROR_LOG("Can not find C API %s, please run install.sh with option '--online'.\n",
        "CreateModelOnlineCompileWithFileStream");
}

int GetNumInputsFromModel(ModelHandle ih)
{
    ModelHandleInfo *handle = model_handle(ih, "GetNumInputsFromModel");
    return static_cast<int>(handle->cnn->input_names().size());
}

// Writes n, c, t, h, w of a model input by its number of dimensions.
static void report_input_dims(TensorDesc desc, int i, int *n, int *c, int *t, int *h, int *w)
{
    if (desc.nDims < 1 || desc.nDims > 5) {
        UNI_ERROR_LOG("C API only support 1d,2d,3d,4d,5d query.\n");
    }
    // Engine dims run innermost first, so n comes from the last one: a 3-D input with dims {80,
    // 20, 1} reports n = 1, c = 20, h = 80 and w = 0. t is left out of the zeroing because it may
    // be null; it is written for 5-D inputs only.
    n[i] = c[i] = h[i] = w[i] = 0;
    switch (desc.nDims) {
        case 1: n[i] = desc.dims[0]; break;
        case 2:
            n[i] = desc.dims[1];
            c[i] = desc.dims[0];
            break;
        case 3:
            n[i] = desc.dims[2];
            c[i] = desc.dims[1];
            h[i] = desc.dims[0];
            break;
        case 4:
            n[i] = desc.dims[3];
            c[i] = desc.dims[2];
            h[i] = desc.dims[1];
            w[i] = desc.dims[0];
            break;
        default:
            // Callers without a t array arrive with null, so a 5-D input asked for through them
            // stops here instead of being written through a null pointer.
            CHECK_NULL(t, "GetInputDataInfoFromModel5D", "t");
            n[i] = desc.dims[4];
            c[i] = desc.dims[3];
            t[i] = desc.dims[2];
            h[i] = desc.dims[1];
            w[i] = desc.dims[0];
    }
}

// The null checks of the per-tensor shape and type arrays, in the order the messages name them.
static void check_shape_arrays(const char *function, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    // t is not among the checks because null is allowed for it up to four dimensions; the 5-D
    // branches test it themselves.
    CHECK_NULL(n, function, "n");
    CHECK_NULL(c, function, "c");
    CHECK_NULL(h, function, "h");
    CHECK_NULL(w, function, "w");
    CHECK_NULL(dt, function, "dt");
    CHECK_NULL(df, function, "df");
}

// The null checks of the input arrays, in the order the messages name them.
static void check_input_arrays(
    const char *function, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    // The array is tested before its elements. Callers compare num_input with the model's count
    // beforehand, so the loop covers just the entries that the caller was told to provide.
    CHECK_NULL(name, function, "name");
    for (int i = 0; i < num_input; i++) {
        CHECK_NULL(name[i], function, "name[i]");
    }
    check_shape_arrays(function, n, c, h, w, dt, df);
}

void GetInputDataInfoFromModel5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    const char *function = "GetInputDataInfoFromModel5D";
    ModelHandleInfo *handle = model_handle(ih, function);
    std::map<std::string, TensorDesc> descs = handle->cnn->input_descs();
    // Tested before the arrays are touched, since this count decides how many entries are written
    // to each of them.
    if (num_input != (int)descs.size()) {
        UNI_ERROR_LOG("C API %s: number of inputs is not match, please use GetNumInputsFromModel to get the "
                      "right value.\n",
            function);
    }
    check_input_arrays(function, num_input, name, n, c, h, w, dt, df);
    // This list sets the order that the caller sees; walking the map would give the names in
    // sorted order. Each name buffer must hold NAME_LEN bytes.
    const std::vector<std::string> &names = handle->cnn->input_names();
    for (int i = 0; i < num_input && i < (int)names.size(); i++) {
        copy_name(name[i], names[i]);
        TensorDesc desc = descs[names[i]];
        report_input_dims(desc, i, n, c, t, h, w);
        dt[i] = c_data_type_of(desc.dt);
        df[i] = c_data_format_of(desc.df);
    }
}

// Enough for inputs of up to four dimensions; the null stands for the t array that a 5-D input
// would need.
void GetInputDataInfoFromModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    GetInputDataInfoFromModel5D(ih, num_input, name, n, c, nullptr, h, w, dt, df);
}

// Turns the caller's arrays into descriptors for PrepareModel5D and ResizeModelInput5D. Inputs are
// matched by name, so they may come in another order than the model lists them, and an unknown
// name ends the call.
static std::map<std::string, TensorDesc> getInputDataFormatFromUser(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    const char *function = "getInputDataFormatFromUser";
    ModelHandleInfo *handle = model_handle(ih, function);
    std::map<std::string, TensorDesc> modelDescs = handle->cnn->input_descs();
    if (num_input != (int)modelDescs.size()) {
        UNI_ERROR_LOG("C API failed. model has %d inputs, not %d.\n", (int)modelDescs.size(), num_input);
    }
    check_input_arrays(function, num_input, name, n, c, h, w, dt, df);
    std::map<std::string, TensorDesc> descs;
    for (int i = 0; i < num_input; i++) {
        std::string inputName = name[i];
        auto it = modelDescs.find(inputName);
        if (it == modelDescs.end()) {
            UNI_ERROR_LOG("C API inner function %s received %s is not model input.\n", function, name[i]);
        }
        // Type and layout are translated before the rank is considered, so an unlisted value ends
        // the call even for a 1-D input, whose layout is replaced by DF_NCHW afterwards.
        DataType idt = data_type_of(stored_value(&dt[i]));
        DataFormat idf = data_format_of(stored_value(&df[i]));
        // The rank is the model's, not the caller's: sizes passed for axes that the input does not
        // have are ignored.
        U32 k = it->second.nDims;
        if (k < 1 || k > 5) {
            UNI_ERROR_LOG("C API inner function %s can not process %u-D tensor. \n", function, k);
        }
        TensorDesc desc = tensor0d();
        desc.dt = idt;
        desc.df = idf;
        desc.nDims = k;
        // Sizes are stored innermost first. A 4-D input with n = 1, c = 3, h = 224, w = 320
        // becomes dims {320, 224, 3, 1}; with fewer dimensions the rest of the first four are set
        // to 1.
        switch (k) {
            case 1:
                desc.df = DF_NCHW;
                desc.dims[0] = n[i];
                desc.dims[1] = desc.dims[2] = desc.dims[3] = 1;
                break;
            case 2:
                desc.dims[0] = c[i];
                desc.dims[1] = n[i];
                desc.dims[2] = desc.dims[3] = 1;
                break;
            case 3:
                desc.dims[0] = h[i];
                desc.dims[1] = c[i];
                desc.dims[2] = n[i];
                desc.dims[3] = 1;
                break;
            case 4:
                desc.dims[0] = w[i];
                desc.dims[1] = h[i];
                desc.dims[2] = c[i];
                desc.dims[3] = n[i];
                break;
            default:
                CHECK_NULL(t, function, "t");
                desc.dims[0] = w[i];
                desc.dims[1] = h[i];
                desc.dims[2] = t[i];
                desc.dims[3] = c[i];
                desc.dims[4] = n[i];
        }
        descs[inputName] = desc;
    }
    return descs;
}

static void load_algorithm_map(CNN *cnn, const char *source, bool isStream)
{
    // A model created without a map is prepared with the graph's map as it stands.
    if (source == nullptr) {
        return;
    }
    std::shared_ptr<AlgorithmMap> map = cnn->get_algorithm_map();
    if (isStream) {
        // The stream holds two sections back to back: the first call returns the offset at which
        // the second one continues. A section that yields no entries leaves its loaded flag false.
        size_t offset = map->parse_stream(source, 0, &map->algorithm_info);
        map->parse_stream(source, offset, &map->common_info);
        map->algorithm_loaded = !map->algorithm_info.empty();
        map->common_loaded = !map->common_info.empty();
    } else {
        map->load_from_dir(source);
    }
}

void PrepareModel5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    ModelHandleInfo *handle = model_handle(ih, "PrepareModel5D");
    // A null ms means that the graph has been prepared, by this handle or by the one it was cloned
    // from. The test comes first, so a refused second call changes nothing.
    if (handle->ms == nullptr) {
        UNI_ERROR_LOG(
            "C API %s: the model is prepared already; ResizeModelInput changes its input shapes.\n", "PrepareModel5D");
    }
    std::map<std::string, TensorDesc> descs = getInputDataFormatFromUser(ih, num_input, name, n, c, t, h, w, dt, df);
    // The map is filled before the graph is prepared, so that its entries are already in place
    // when prepare runs.
    load_algorithm_map(handle->cnn, handle->algorithm_map, handle->map_is_stream);
    handle->cnn->prepare(descs);
    handle->cnn->mark_model_io();
    ModelSpec *ms = handle->ms;
    // The record is released only after preparation has finished. Setting ms to null afterwards
    // opens the handle to RunModel, ResizeModelInput5D and CloneModel, and keeps DestroyModel from
    // freeing the record a second time.
    CHECK_STATUS(mt_destroy_model(ms));
    free(ms);
    handle->ms = nullptr;
}

void PrepareModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    PrepareModel5D(ih, num_input, name, n, c, nullptr, h, w, dt, df);
}

void ResizeModelInput5D(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *t, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    const char *function = "ResizeModelInput5D";
    ModelHandleInfo *handle = prepared_model_handle(ih, function);
    std::map<std::string, TensorDesc> descs = getInputDataFormatFromUser(ih, num_input, name, n, c, t, h, w, dt, df);
    // The operators, their weights and algorithms were prepared for each input's data type and layout: a resize
    // changes shapes only.
    std::map<std::string, TensorDesc> prepared = handle->cnn->input_descs();
    // Every name in descs exists in prepared, because getInputDataFormatFromUser has refused
    // unknown ones. The inputs are compared before resize_inputs is called, so a refused resize
    // leaves the graph as it was.
    for (const auto &entry : descs) {
        const TensorDesc &was = prepared[entry.first];
        const TensorDesc &now = entry.second;
        if (now.dt != was.dt || now.df != was.df) {
            UNI_ERROR_LOG("C API %s: model input %s is prepared as %s %s, not %s %s; a resize changes shapes only.\n",
                function, entry.first.c_str(), DataTypeName[was.dt], DataFormatName[was.df], DataTypeName[now.dt],
                DataFormatName[now.df]);
        }
    }
    handle->cnn->resize_inputs(descs);
}

void ResizeModelInput(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    ResizeModelInput5D(ih, num_input, name, n, c, nullptr, h, w, dt, df);
}

void EnableRecordableQueue(ModelHandle ih)
{
    (void)model_handle(ih, "EnableRecordableQueue");
}

static ResultHandleInfo *new_result_handle(U32 count, DEVICE_TYPE device)
{
    ResultHandleInfo *result = static_cast<ResultHandleInfo *>(malloc(sizeof(ResultHandleInfo)));
    if (result == nullptr) {
        UNI_ERROR_LOG("C API failed to allocate a result handle.\n");
    }
    result->num_outputs = count;
    result->device = device;
    result->outputArr = nullptr;
    // A count of 0 leaves outputArr null, which the other functions must allow for. Otherwise
    // calloc gives zeroed descriptors, and the handle is registered only once both allocations
    // have succeeded.
    if (count > 0) {
        result->outputArr = static_cast<DataDesc *>(calloc(count, sizeof(DataDesc)));
        if (result->outputArr == nullptr) {
            UNI_ERROR_LOG("C API failed to allocate %u output descriptors.\n", count);
        }
    }
    live_results().add(result);
    return result;
}

// The shapes are those known at the time of the call, and data stays null until RunModel, which
// then refreshes both.
ResultHandle AllocAllResultHandle(ModelHandle ih)
{
    ModelHandleInfo *handle = model_handle(ih, "AllocAllResultHandle");
    const std::vector<std::string> &names = handle->cnn->output_names();
    std::map<std::string, TensorDesc> descs = handle->cnn->output_descs();
    ResultHandleInfo *result = new_result_handle(static_cast<U32>(descs.size()), handle->device);
    U32 i = 0;
    for (const std::string &outputName : names) {
        // outputArr was sized by the number of descriptors. Should the list of names be longer, as
        // it would be with a repeated name, the loop stops at the end of the array.
        if (i >= result->num_outputs) {
            break;
        }
        copy_name(result->outputArr[i].name, outputName);
        fill_data_desc(descs[outputName], &result->outputArr[i]);
        result->outputArr[i].data = nullptr;
        i++;
    }
    return result;
}

// Asks the graph for each tensor by name instead of going through its output list. A count of zero
// or less gives an empty handle without reading outputNames, and null names are refused before the
// handle is allocated.
ResultHandle AllocSpecificResultHandle(ModelHandle ih, int num_outputs, char **outputNames)
{
    ModelHandleInfo *handle = model_handle(ih, "AllocSpecificResultHandle");
    U32 count = num_outputs > 0 ? static_cast<U32>(num_outputs) : 0;
    if (count > 0) {
        CHECK_NULL(outputNames, "AllocSpecificResultHandle", "outputNames");
        for (U32 i = 0; i < count; i++) {
            CHECK_NULL(outputNames[i], "AllocSpecificResultHandle", "outputNames[i]");
        }
    }
    ResultHandleInfo *result = new_result_handle(count, handle->device);
    for (U32 i = 0; i < count; i++) {
        copy_name(result->outputArr[i].name, outputNames[i]);
        fill_data_desc(handle->cnn->get_tensor_desc(outputNames[i]), &result->outputArr[i]);
        result->outputArr[i].data = nullptr;
    }
    return result;
}

static ResultHandleInfo *result_handle(ResultHandle ir, const char *function)
{
    CHECK_NULL(ir, function, "ResultHandle");
    if (!live_results().contains(ir)) {
        dead_result_handle(function);
    }
    return static_cast<ResultHandleInfo *>(ir);
}

int GetNumOutputsFromResultHandle(ResultHandle ir)
{
    return static_cast<int>(result_handle(ir, "GetNumOutputsFromResultHandle")->num_outputs);
}

// Common checks of the output queries; false when there is nothing to do.
static bool check_output_query(ResultHandle ir, int num_outputs, const char *function)
{
    // Settled with a warning before the handle is looked at, so with such a count the handle is
    // not checked at all.
    if (num_outputs <= 0) {
        UNI_WARNING_LOG("C API %s received num_outputs = 0.\n", function);
        return false;
    }
    ResultHandleInfo *result = result_handle(ir, function);
    if ((U32)num_outputs != result->num_outputs) {
        UNI_ERROR_LOG("C API %s received num_outputs %d != num_outputs %d in ResultHandle.\n", function, num_outputs,
            (int)result->num_outputs);
    }
    CHECK_NULL(result->outputArr, function, "ResultHandle.outputArr");
    return true;
}

void GetOutputDataInfoFromResultHandle5D(ResultHandle ir, int num_outputs, char **outputNames, int *n, int *c, int *t,
    int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    const char *function = "GetOutputDataInfoFromResultHandle5D";
    if (!check_output_query(ir, num_outputs, function)) {
        return;
    }
    CHECK_NULL(outputNames, function, "outputNames");
    check_shape_arrays(function, n, c, h, w, dt, df);
    // The plain cast is enough because check_output_query has just found the handle live and its
    // count equal to num_outputs.
    ResultHandleInfo *result = static_cast<ResultHandleInfo *>(ir);
    for (int i = 0; i < num_outputs; i++) {
        const DataDesc &desc = result->outputArr[i];
        CHECK_NULL(outputNames[i], function, "outputNames[i]");
        // The caller's buffer must hold NAME_LEN bytes; copy_name has ended the stored name within
        // that length.
        strcpy(outputNames[i], desc.name);
        dt[i] = c_data_type_of(static_cast<DataType>(desc.dt));
        df[i] = c_data_format_of(static_cast<DataFormat>(desc.df));
        n[i] = desc.dims[0];
        c[i] = desc.dims[1];
        // Descriptor dims run outermost first and unused ones are 0, so a 2-D output {1, 10} gives
        // n = 1, c = 10, h = 0, w = 0. With five dimensions h and w move up one slot to make room
        // for t.
        if (desc.nDims == 5) {
            CHECK_NULL(t, function, "t");
            t[i] = desc.dims[2];
            h[i] = desc.dims[3];
            w[i] = desc.dims[4];
        } else {
            h[i] = desc.dims[2];
            w[i] = desc.dims[3];
        }
    }
}

void GetOutputDataInfoFromResultHandle(ResultHandle ir, int num_outputs, char **outputNames, int *n, int *c, int *h,
    int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    GetOutputDataInfoFromResultHandle5D(ir, num_outputs, outputNames, n, c, nullptr, h, w, dt, df);
}

void GetOutputDataFromResultHandle(ResultHandle ir, int num_outputs, void **data)
{
    const char *function = "GetOutputDataFromResultHandle";
    if (!check_output_query(ir, num_outputs, function)) {
        return;
    }
    CHECK_NULL(data, function, "data");
    ResultHandleInfo *result = static_cast<ResultHandleInfo *>(ir);
    for (int i = 0; i < num_outputs; i++) {
        // Hands out the pointer recorded by the last RunModel on this handle, not a copy of the
        // data. Before the first run it is null.
        data[i] = result->outputArr[i].data;
    }
}

void GetOutputDataSizeFromResultHandle(ResultHandle ir, int num_outputs, uint64_t *bytes)
{
    const char *function = "GetOutputDataSizeFromResultHandle";
    if (!check_output_query(ir, num_outputs, function)) {
        return;
    }
    CHECK_NULL(bytes, function, "bytes");
    // Bytes per element, indexed by the engine type value that fill_data_desc stored. The eleven
    // entries match the range test of 0 to 10 below, so a change to the engine's type enum has to
    // be carried over here.
    static const uint64_t elementBytes[] = {1, 1, 4, 4, 2, 2, 4, 1, 1, 4, 1};
    ResultHandleInfo *result = static_cast<ResultHandleInfo *>(ir);
    for (int i = 0; i < num_outputs; i++) {
        const DataDesc &desc = result->outputArr[i];
        // An output without dims holds no element (as the engine counts it) and has no buffer.
        uint64_t size = (desc.dt >= 0 && desc.dt <= 10 && desc.nDims > 0) ? elementBytes[desc.dt] : 0;
        // Multiplies in 64 bits: an element size of 4 with dims {1, 3, 10} gives 4 x 1 x 3 x 10 =
        // 120 bytes. A dimension of 0 makes the size 0.
        for (U32 k = 0; k < desc.nDims && k < 8; k++) {
            size *= desc.dims[k];
        }
        bytes[i] = size;
    }
}

ResultHandle CloneResultHandle(ResultHandle ir)
{
    ResultHandleInfo *source = result_handle(ir, "CloneResultHandle");
    ResultHandleInfo *result = static_cast<ResultHandleInfo *>(malloc(sizeof(ResultHandleInfo)));
    if (result == nullptr) {
        UNI_ERROR_LOG("C API failed to allocate a result handle.\n");
    }
    result->num_outputs = source->num_outputs;
    result->device = source->device;
    result->outputArr = nullptr;
    if (source->num_outputs > 0) {
        CHECK_NULL(source->outputArr, "CloneResultHandle", "ResultHandle.outputArr");
        result->outputArr = static_cast<DataDesc *>(malloc(sizeof(DataDesc) * source->num_outputs));
        if (result->outputArr == nullptr) {
            UNI_ERROR_LOG("C API failed to allocate %u output descriptors.\n", source->num_outputs);
        }
        // Copies names, shapes and data pointers, not the output data itself, so right after
        // cloning both handles refer to the same buffers.
        memcpy(result->outputArr, source->outputArr, sizeof(DataDesc) * source->num_outputs);
    }
    live_results().add(result);
    return result;
}

void FreeResultHandle(ResultHandle ir)
{
    ResultHandleInfo *result = result_handle(ir, "FreeResultHandle");
    // Taken off the live set before the memory is freed: a later call with this pointer is
    // refused, and the address can be registered anew if malloc hands it out again.
    live_results().remove(result);
    if (result->num_outputs != 0) {
        CHECK_NULL(result->outputArr, "FreeResultHandle", "ResultHandle.outputArr");
        result->num_outputs = 0;
    }
    // free accepts the null of an empty handle. The output buffers are left alone, since the
    // handle only pointed at them.
    free(result->outputArr);
    free(result);
}

void RunModel(ModelHandle ih, ResultHandle ir, int num_input, char **name, void **data)
{
    const char *function = "RunModel";
    ModelHandleInfo *handle = prepared_model_handle(ih, function);
    ResultHandleInfo *result = result_handle(ir, function);
    // 0 runs on the buffers bound by an earlier run; any other count must be the model's, so that the caller's
    // arrays hold an entry for every index read.
    int modelInputs = static_cast<int>(handle->cnn->input_names().size());
    if (num_input != 0 && num_input != modelInputs) {
        UNI_ERROR_LOG("C API %s: number of inputs is not match, please use GetNumInputsFromModel to get the right "
                      "value.\n",
            function);
    }
    std::map<std::string, std::shared_ptr<U8>> inputs;
    if (num_input >= 1) {
        CHECK_NULL(name, function, "name");
        CHECK_NULL(data, function, "data");
    }
    for (int i = 0; i < num_input; i++) {
        CHECK_NULL(data[i], function, "data[index]");
        CHECK_NULL(name[i], function, "name[index]");
        // The deleter does nothing, so the caller keeps ownership. The buffer must stay valid for
        // as long as runs read it, including later ones with num_input = 0.
        inputs[name[i]] = std::shared_ptr<U8>(static_cast<U8 *>(data[i]), [](U8 *) {});
    }
    handle->cnn->set_input_by_pointer(inputs);
    // Looks at the inputs after binding, so that a run with num_input = 0 is covered too: an input
    // that has no buffer yet is caught before the graph runs. An input of zero bytes may go
    // without a pointer.
    for (auto &entry : handle->cnn->get_inputs()) {
        std::shared_ptr<CpuMemory> memory = std::static_pointer_cast<CpuMemory>(entry.second->get_memory());
        if (memory->get_ptr() == nullptr && memory->bytes() > 0) {
            UNI_ERROR_LOG(
                "C API %s: model input %s has no data, pass its buffer to RunModel.\n", function, entry.first.c_str());
        }
    }
    handle->cnn->run();
    CHECK_NULL(result->outputArr, function, "ResultHandle.outputArr");
    for (U32 i = 0; i < result->num_outputs; i++) {
        // Looked up again after each run, because a resize can have changed the shape since the
        // handle was made. The handle therefore describes the latest run it was passed to.
        Tensor tensor = handle->cnn->get_tensor(result->outputArr[i].name);
        if (handle->device == DEVICE_MALI || handle->device == DEVICE_QUALCOMM) {
            UNI_WARNING_LOG("this binary not support GPU, please recompile project with GPU compile options.\n");
        } else {
            result->outputArr[i].data = std::static_pointer_cast<CpuMemory>(tensor.get_memory())->get_ptr();
        }
        fill_data_desc(tensor.get_desc(), &result->outputArr[i]);
    }
}

void SetRuntimeDevice(ModelHandle ih, int cpuId, DEVICE_TYPE device)
{
    ModelHandleInfo *handle = model_handle(ih, "SetRuntimeDevice");
    // An unlisted device ends the call here, before the graph is touched. The handle's own copy
    // follows last because RunModel and new result handles read it.
    Arch arch = arch_of_device(device);
    handle->cnn->set_device_core(cpuId, arch);
    handle->device = device;
}

void SetRuntimeDeviceDynamic(ModelHandle ih)
{
    ModelHandleInfo *handle = model_handle(ih, "SetRuntimeDeviceDynamic");
    handle->cnn->reselect_core(0);
    // The engine makes the choice, so the device is read back from its schedule to keep the handle
    // in step with it.
    handle->device = device_of_arch(handle->cnn->get_device_info().schedule);
}

// The count has no effect on the engine: above 1 it draws a warning, and the value stays 1 in
// either case.
void SetEngineThreadCount(int count)
{
    if (count > 1) {
        UNI_WARNING_LOG("this library not support multi-threads parallel, please rebuild with --openmp option.\n");
    }
    engineThreadCount = 1;
}

void DestroyModel(ModelHandle ih)
{
    ModelHandleInfo *handle = model_handle(ih, "DestroyModel");
    // Comes off the live set before anything is torn down, so that a call arriving meanwhile is
    // refused instead of finding a half-released handle.
    live_models().remove(handle);
    if (handle->algorithm_map != nullptr && !handle->map_is_stream) {
        std::shared_ptr<AlgorithmMap> map = handle->cnn->get_algorithm_map();
        // A map named by path is written back to that directory, while one passed as a stream is
        // not saved. This has to come before the graph is deleted, because the map is reached
        // through it.
        map->save_to_dir(handle->algorithm_map);
        // The files hold the map now: a clone sharing it does not write them again.
        map->algorithm_loaded = true;
        // A flag that was already set is kept; otherwise it is set only if there are common
        // entries.
        map->common_loaded = map->common_loaded || !map->common_info.empty();
        free(handle->algorithm_map);
        handle->algorithm_map = nullptr;
    }
    delete handle->cnn;
    handle->cnn = nullptr;
    // Still set only when the model was never prepared, since PrepareModel5D frees the record and
    // clears the pointer.
    if (handle->ms != nullptr) {
        ModelSpec *ms = handle->ms;
        CHECK_STATUS(mt_destroy_model(ms));
        free(ms);
        handle->ms = nullptr;
    }
    free(handle);
}

// The name is stored in the model record, so it can be asked for between creation and PrepareModel
// only. The pointer refers to that record and must not be used once the record has been freed.
const char *GetModelName(ModelHandle ih)
{
    ModelHandleInfo *handle = model_handle(ih, "GetModelName");
    CHECK_NULL(handle->ms, "GetModelName", "ModelSpec");
    return handle->ms->model_name;
}

const char *GetVersion(void)
{
    return "1.3.0p6";
}

void CopyUnknownName(char *name)
{
    // Seven letters and the terminator, so name must have room for at least 8 bytes.
    memcpy(name, "unKnown", 8);
}

int GetMinusOne(void)
{
    return -1;
}
