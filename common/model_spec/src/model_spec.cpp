// The model file reader.
//
// File layout, all integers little-endian, no padding:
//   header:    i32 version (20201120), i32 magic number (1141119), 128-byte model name, i32 dt,
//              i32 n, n x 128-byte input names, n x 36-byte input descriptors, i32 m, m x 128-byte output names
//   operators: i32 count, then per operator: 128-byte name, i32 type, u32 i, i x 128-byte input names, u32 o,
//              o x 128-byte output names, (i + o) x i32 storage positions, u32 q, q x {i32 k, k x f32},
//              param_spec_bytes(type) bytes of parameter record
//   weights:   i32 count, then per record: u32 length, 128-byte owner name, i32 dt, u32 W, W bytes, u32 V, V bytes,
//              u32 s, s x {i32 k, k x f32}
//
// The bytes are outside input. Where their length is known, no field is read past it; counts are checked to be
// non-negative and to fit in what remains before anything is allocated for them; names must be terminated within
// their 128 bytes; descriptors have at most six dimensions and a byte size that fits 32 bits; converted sizes must
// not wrap. Every violation ends the process through the fatal log with a message naming the field. Weights used
// where they lie but not aligned for their values there (the fields are unpadded) get aligned copies.
#include "model_spec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "arm_cpu_info.h"

#ifdef __aarch64__
#include <arm_neon.h>
#endif

namespace {

// Largest block mt_new_storage asks for; see cpu_memory_alloc.
constexpr size_t kLargestStorage = static_cast<size_t>(1) << 40;

// Smallest sizes of the variable records, used to bound counts by the bytes that remain.
constexpr size_t kMinOperatorRecord = NAME_LEN + 4 + 4 + 4 + 4;
constexpr size_t kMinWeightRecord = 4 + NAME_LEN + 4 + 4 + 4 + 4;
constexpr size_t kMinScaleList = 4;

// Bytes of a kind's parameter record in the file: the size of its ParameterSpec member (operator_table.h), none
// for the `none` member.
template <typename Record>
constexpr U32 stored_record_bytes(Record ParameterSpec::*)
{
    return sizeof(Record);
}
constexpr U32 stored_record_bytes(NoParamSpec ParameterSpec::*)
{
    return 0;
}

#define QIV_OT_RECORD_BYTES(kind, value, record, activation) stored_record_bytes(&ParameterSpec::record),
constexpr U32 kStoredRecordBytes[] = {QIV_OPERATOR_TABLE(QIV_OT_RECORD_BYTES)};
#undef QIV_OT_RECORD_BYTES

constexpr U32 largest_stored_record()
{
    U32 largest = 0;
    for (U32 bytes : kStoredRecordBytes) {
        largest = bytes > largest ? bytes : largest;
    }
    return largest;
}
// Every record fits `param`, and `words` / `bytes` cover the largest one.
static_assert(largest_stored_record() == sizeof(ParameterSpec), "ParameterSpec is as large as the largest record");

class ModelReader {
public:
    ModelReader(const U8 *base, size_t length, bool bounded)
        : base_(base), length_(length), bounded_(bounded), offset_(0)
    {}

    size_t offset() const
    {
        return offset_;
    }
    const U8 *current() const
    {
        return base_ + offset_;
    }

    // Ends the process unless `bytes` more bytes lie within the image.
    void need(size_t bytes, const char *what, const char *owner) const
    {
        if (bounded_ && bytes > length_ - offset_) {
            UNI_ERROR_LOG("model file is truncated: %s%s%s needs %zu bytes at offset %zu, but the file has %zu "
                          "bytes.\n",
                what, owner[0] ? " of " : "", owner, bytes, offset_, length_);
        }
    }

    // Ends the process unless `count` records of at least `record` bytes each can still follow.
    void need_records(size_t count, size_t record, const char *what, const char *owner) const
    {
        if (bounded_ && (record != 0 && count > (length_ - offset_) / record)) {
            UNI_ERROR_LOG("model file is truncated or corrupt: %s%s%s is %zu, more than the %zu remaining bytes can "
                          "hold.\n",
                what, owner[0] ? " of " : "", owner, count, length_ - offset_);
        }
    }

    void read(void *destination, size_t bytes, const char *what, const char *owner = "")
    {
        need(bytes, what, owner);
        if (bytes != 0) {
            std::memcpy(destination, base_ + offset_, bytes);
        }
        offset_ += bytes;
    }

    const U8 *skip(size_t bytes, const char *what, const char *owner = "")
    {
        need(bytes, what, owner);
        const U8 *start = base_ + offset_;
        offset_ += bytes;
        return start;
    }

    I32 i32(const char *what, const char *owner = "")
    {
        I32 value;
        read(&value, sizeof(value), what, owner);
        return value;
    }
    U32 u32(const char *what, const char *owner = "")
    {
        U32 value;
        read(&value, sizeof(value), what, owner);
        return value;
    }

    // A signed count that must not be negative.
    I32 count(const char *what, const char *owner = "")
    {
        I32 value = i32(what, owner);
        if (value < 0) {
            UNI_ERROR_LOG(
                "model file is corrupt: %s%s%s is negative (%d).\n", what, owner[0] ? " of " : "", owner, value);
        }
        return value;
    }

    // A 128-byte name field, which must hold its terminating NUL.
    void name(char *destination, const char *what, const char *owner = "")
    {
        read(destination, NAME_LEN, what, owner);
        if (std::memchr(destination, '\0', NAME_LEN) == nullptr) {
            UNI_ERROR_LOG("model file is corrupt: %s%s%s is not terminated within %d bytes.\n", what,
                owner[0] ? " of " : "", owner, NAME_LEN);
        }
    }

private:
    const U8 *base_;
    size_t length_;
    bool bounded_;
    size_t offset_;
};

size_t checked_product(size_t a, size_t b, const char *what)
{
    if (a != 0 && b > SIZE_MAX / a) {
        UNI_ERROR_LOG("model file is corrupt: the size of %s does not fit.\n", what);
    }
    return a * b;
}

template <typename T>
T *new_array(size_t count, const char *what)
{
    return static_cast<T *>(mt_new_storage(checked_product(count, sizeof(T), what)));
}

// An array of `count` pointers to 128-byte names read from the file. The array is stored in *out before it is
// filled, so that a record that fails half way is still released by mt_destroy_model.
void read_names(ModelReader &reader, size_t count, const char *what, const char *owner, char ***out)
{
    reader.need_records(count, NAME_LEN, what, owner);
    char **names = new_array<char *>(count, what);
    if (names != nullptr) {
        std::memset(names, 0, count * sizeof(char *));
    }
    *out = names;
    for (size_t i = 0; i < count; i++) {
        names[i] = static_cast<char *>(mt_new_storage(NAME_LEN));
        reader.name(names[i], what, owner);
    }
}

void free_names(char **&names, size_t count)
{
    if (names == nullptr) {
        return;
    }
    for (size_t i = 0; i < count; i++) {
        mt_free_storage(names[i]);
        names[i] = nullptr;
    }
    mt_free_storage(names);
    names = nullptr;
}

// `count` scale lists {i32 k, k x f32}, stored in *out before they are filled.
void read_scale_lists(ModelReader &reader, size_t count, const char *what, const char *owner, QuantSpec **out)
{
    reader.need_records(count, kMinScaleList, what, owner);
    QuantSpec *lists = new_array<QuantSpec>(count, what);
    if (lists != nullptr) {
        std::memset(lists, 0, count * sizeof(QuantSpec));
    }
    *out = lists;
    for (size_t i = 0; i < count; i++) {
        lists[i].num_scale = reader.count(what, owner);
        lists[i].scale_values = nullptr;
        size_t k = static_cast<size_t>(lists[i].num_scale);
        reader.need_records(k, sizeof(F32), what, owner);
        lists[i].scale_values = new_array<F32>(k, what);
        reader.read(lists[i].scale_values, k * sizeof(F32), what, owner);
    }
}

void free_scale_lists(QuantSpec *&lists, size_t count)
{
    if (lists == nullptr) {
        return;
    }
    for (size_t i = 0; i < count; i++) {
        mt_free_storage(lists[i].scale_values);
        lists[i].scale_values = nullptr;
    }
    mt_free_storage(lists);
    lists = nullptr;
}

// A stored element type must be one of DT_U8 .. DT_U8_Q: the types that have an element size.
void check_element_type(U32 dt, const char *what, const char *owner)
{
    if (dt > DT_U8_Q) {
        UNI_ERROR_LOG("model file is corrupt: %s of %s has the data type %s (%u), which is not an element type.\n",
            what, owner, DataTypeName[dt], dt);
    }
}

// The model's computation type: DT_F32, DT_F16, DT_I8, or DT_F32_8Q / DT_F16_8Q for int8 weights.
void check_model_type(U32 dt)
{
    if (dt != DT_F32 && dt != DT_F16 && dt != DT_I8 && dt != DT_F32_8Q && dt != DT_F16_8Q) {
        UNI_ERROR_LOG("model file is corrupt: the model data type %s (%u) is none of DT_F32, DT_F16, DT_I8, "
                      "DT_F32_8Q and DT_F16_8Q.\n",
            DataTypeName[dt], dt);
    }
}

void check_descriptor(const TensorDesc &desc, const char *what, const char *owner)
{
    check_element_type(desc.dt, what, owner);
    if (desc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("model file is corrupt: %s of %s has %u dimensions, at most %d are allowed.\n", what, owner,
            desc.nDims, DIM_LEN);
    }
    if (tensorNumBytes64(desc) > UINT32_MAX) {
        UNI_ERROR_LOG("model file is corrupt: %s of %s (%s) holds more than 4294967295 bytes.\n", what, owner,
            tensorDescToString(desc).c_str());
    }
}

void read_model_header(ModelReader &reader, ModelSpec *ms, bool fp16, DataType *storedDt)
{
    ms->version = reader.i32("version");
    if (ms->version != QIV_MODEL_VERSION) {
        UNI_ERROR_LOG("X2zarn version is [%d], but your model version is : [%d].\n Please update X2zarn to "
                      "version[%d].\n",
            QIV_MODEL_VERSION, ms->version, ms->version);
    }
    ms->magic_number = reader.i32("magic_number");
    if (ms->magic_number != QIV_MODEL_MAGIC_NUMBER) {
        UNI_ERROR_LOG("magic_number not_match: code %d zarn model %d\n", QIV_MODEL_MAGIC_NUMBER, ms->magic_number);
    }
    reader.name(ms->model_name, "model_name");
    U32 dt = reader.u32("dt");
    check_model_type(dt);
    *storedDt = static_cast<DataType>(dt);
    ms->dt = *storedDt;
    if (!fp16 && (dt == DT_I8 || dt == DT_F16 || dt == DT_F16_8Q || dt == DT_F32_8Q)) {
        ms->dt = DT_F32;
    }

    ms->num_inputs = reader.count("num_inputs");
    size_t n = static_cast<size_t>(ms->num_inputs);
    reader.need_records(n, NAME_LEN + sizeof(TensorDesc), "num_inputs", "");
    read_names(reader, n, "input name", "the model", &ms->input_names);
    ms->input_descs = new_array<TensorDesc>(n, "input descriptors");
    for (size_t i = 0; i < n; i++) {
        reader.read(&ms->input_descs[i], sizeof(TensorDesc), "input descriptor", ms->input_names[i]);
        check_descriptor(ms->input_descs[i], "the descriptor", ms->input_names[i]);
        if (!fp16 && ms->input_descs[i].dt == DT_F16) {
            ms->input_descs[i].dt = DT_F32;
        }
    }

    ms->num_outputs = reader.count("num_outputs");
    read_names(reader, static_cast<size_t>(ms->num_outputs), "output name", "the model", &ms->output_names);
}

// A storage position is a slot number (0 and up), -1 (a buffer of its own) or below -1 (no storage from the plan).
// The graph makes one buffer per slot up to the largest number, so a slot must be one the model can use: the
// slots are shared by the model's tensors, of which there are at most as many as model inputs and operator outputs.
void check_storage_positions(const ModelSpec *ms)
{
    U64 tensors = static_cast<U64>(ms->num_inputs);
    for (I32 i = 0; i < ms->num_operators; i++) {
        tensors += ms->operators[i].num_outputs;
    }
    for (I32 i = 0; i < ms->num_operators; i++) {
        const OperatorSpec &op = ms->operators[i];
        U64 positions = static_cast<U64>(op.num_inputs) + op.num_outputs;
        for (U64 j = 0; j < positions; j++) {
            I32 p = op.storage_positions[j];
            if (p >= 0 && static_cast<U64>(p) >= tensors) {
                UNI_ERROR_LOG("model file is corrupt: storage position %d of %s is no slot of this model, whose slots "
                              "are numbered below %llu (one per model input and operator output at most).\n",
                    p, op.name, static_cast<unsigned long long>(tensors));
            }
        }
    }
}

void read_operator_specs(ModelReader &reader, ModelSpec *ms)
{
    ms->num_operators = reader.count("number of operators");
    size_t count = static_cast<size_t>(ms->num_operators);
    reader.need_records(count, kMinOperatorRecord, "number of operators", "");
    ms->operators = new_array<OperatorSpec>(count, "operators");
    if (ms->operators != nullptr) {
        std::memset(ms->operators, 0, count * sizeof(OperatorSpec));
    }
    for (size_t i = 0; i < count; i++) {
        OperatorSpec &op = ms->operators[i];
        reader.name(op.name, "operator name");
        op.type = static_cast<OperatorType>(reader.u32("type", op.name));
        op.num_inputs = reader.u32("num_inputs", op.name);
        read_names(reader, op.num_inputs, "input name", op.name, &op.input_names);
        op.num_outputs = reader.u32("num_outputs", op.name);
        read_names(reader, op.num_outputs, "output name", op.name, &op.output_names);
        size_t positions = static_cast<size_t>(op.num_inputs) + op.num_outputs;
        reader.need_records(positions, sizeof(I32), "storage_positions", op.name);
        op.storage_positions = new_array<I32>(positions, "storage_positions");
        reader.read(op.storage_positions, positions * sizeof(I32), "storage_positions", op.name);
        op.num_feature_scales = reader.u32("num_feature_scales", op.name);
        read_scale_lists(reader, op.num_feature_scales, "feature scales", op.name, &op.feature_scales);
        reader.read(&op.param, param_spec_bytes(op.type), "parameter record", op.name);
    }
    check_storage_positions(ms);
}

// Bytes used where they lie in the model bytes, when they are not aligned for values of `alignment` bytes, are
// given an aligned copy of their own (freed by mt_destroy_model, as it lies outside the model bytes).
void align_in_place(U8 **pointer, U32 bytes, const U8 *stored, size_t alignment)
{
    if (*pointer == nullptr || *pointer != stored || alignment <= 1 ||
        reinterpret_cast<uintptr_t>(stored) % alignment == 0) {
        return;
    }
    U8 *copy = static_cast<U8 *>(mt_new_storage(bytes));
    std::memcpy(copy, stored, bytes);
    *pointer = copy;
}

// Vectors of the GNU vector extension, one machine register wide (wider ones are split into scalars by the
// compiler): the loops below compute 16 or 8 values per step on every build (x86 and AArch64), with the same IEEE
// operations as one value at a time.
typedef I8 V16I8 __attribute__((vector_size(16)));
typedef I32 V4I32 __attribute__((vector_size(16)));
typedef F32 V4F32 __attribute__((vector_size(16)));
typedef U16 V8U16 __attribute__((vector_size(16)));
typedef U32 V4U32 __attribute__((vector_size(16)));

// out[j] = max(code j, -127) x reciprocal (a stored -128 reads as -127).
void dequantise_codes_f32(const U8 *codes, U32 count, F32 reciprocal, F32 *out)
{
    U32 j = 0;
    for (; j + 16 <= count; j += 16) {
        V16I8 c;
        std::memcpy(&c, codes + j, sizeof(c));
        c -= (c == -128);  // the mask is -1 in those lanes
        const V16I8 zero = {};
        // Each code into the top byte of a 32-bit lane (little-endian), then shifted down with its sign.
        V4I32 k0 = reinterpret_cast<V4I32>(
            __builtin_shufflevector(c, zero, 16, 16, 16, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3));
        V4I32 k1 = reinterpret_cast<V4I32>(
            __builtin_shufflevector(c, zero, 16, 16, 16, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7));
        V4I32 k2 = reinterpret_cast<V4I32>(
            __builtin_shufflevector(c, zero, 16, 16, 16, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11));
        V4I32 k3 = reinterpret_cast<V4I32>(
            __builtin_shufflevector(c, zero, 16, 16, 16, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16, 15));
        V4F32 v0 = __builtin_convertvector(k0 >> 24, V4F32) * reciprocal;
        V4F32 v1 = __builtin_convertvector(k1 >> 24, V4F32) * reciprocal;
        V4F32 v2 = __builtin_convertvector(k2 >> 24, V4F32) * reciprocal;
        V4F32 v3 = __builtin_convertvector(k3 >> 24, V4F32) * reciprocal;
        std::memcpy(out + j, &v0, sizeof(v0));
        std::memcpy(out + j + 4, &v1, sizeof(v1));
        std::memcpy(out + j + 8, &v2, sizeof(v2));
        std::memcpy(out + j + 12, &v3, sizeof(v3));
    }
    for (; j < count; j++) {
        int k = static_cast<I8>(codes[j]);
        out[j] = static_cast<F32>(k < -127 ? -127 : k) * reciprocal;
    }
}

// out[j] = max(code j, -127): a stored -128 reads as -127, as in dequantise_codes_f32.
void clamp_codes(const U8 *codes, U32 count, U8 *out)
{
    U32 j = 0;
    for (; j + 16 <= count; j += 16) {
        V16I8 c;
        std::memcpy(&c, codes + j, sizeof(c));
        c -= (c == -128);  // the mask is -1 in those lanes
        std::memcpy(out + j, &c, sizeof(c));
    }
    for (; j < count; j++) {
        out[j] = codes[j] == 0x80 ? 0x81 : codes[j];
    }
}

// Bits of the simplified widening of four halves, each in the low 16 bits of a lane.
inline V4U32 widen_simplified4(V4U32 h)
{
    V4U32 exponent = h & 0x7C00u;
    V4U32 finite = ((h & 0x7FFFu) << 13) + 0x38000000u;
    V4U32 special = ((h & 0x3FFu) << 13) | 0x7F800000u;
    // Masks (all ones where true) rather than selects, so that the lanes stay in vectors.
    V4U32 isSpecial = reinterpret_cast<V4U32>(exponent == 0x7C00u);
    V4U32 isFinite = reinterpret_cast<V4U32>(exponent != 0u) & ~isSpecial;
    return ((h & 0x8000u) << 16) | (special & isSpecial) | (finite & isFinite);
}

// Eight halves widened by the simplified rule, in vectors of one machine register (wider comparisons are split into
// scalars by the compiler). Not inlined: the fast step below is not to compute it ahead of its test.
__attribute__((noinline)) void widen8_simplified(V8U16 h, F32 *out)
{
    const V8U16 zero = {};
    // Zero-extended to 32 bits by interleaving with zeros (little-endian lanes).
    V4U32 lo = widen_simplified4(reinterpret_cast<V4U32>(__builtin_shufflevector(h, zero, 0, 8, 1, 9, 2, 10, 3, 11)));
    V4U32 hi = widen_simplified4(reinterpret_cast<V4U32>(__builtin_shufflevector(h, zero, 4, 12, 5, 13, 6, 14, 7, 15)));
    std::memcpy(out, &lo, sizeof(lo));
    std::memcpy(out + 4, &hi, sizeof(hi));
}

// The simplified half-to-single widening (half_to_float_simplified), 8 values per step.
void widen_halves_simplified(const U8 *source, U32 count, F32 *out)
{
    U32 i = 0;
    for (; i + 8 <= count; i += 8) {
        V8U16 h;
        std::memcpy(&h, source + 2 * static_cast<size_t>(i), sizeof(h));
#ifdef __aarch64__
        // Eight normal halves (no zero, subnormal, infinity or NaN) widen exactly, and the simplified rule gives the
        // exact value for them: the processor's conversion (an ARMv8 instruction) serves.
        uint16x8_t bits = reinterpret_cast<uint16x8_t>(h);
        uint16x8_t exponent = vandq_u16(bits, vdupq_n_u16(0x7C00));
        uint16x8_t other = vorrq_u16(vceqzq_u16(exponent), vceqq_u16(exponent, vdupq_n_u16(0x7C00)));
        if (vmaxvq_u16(other) == 0) {
            float16x8_t halves = vreinterpretq_f16_u16(bits);
            vst1q_f32(out + i, vcvt_f32_f16(vget_low_f16(halves)));
            vst1q_f32(out + i + 4, vcvt_high_f32_f16(halves));
            continue;
        }
#endif
        widen8_simplified(h, out + i);
    }
    for (; i < count; i++) {
        U16 h;
        std::memcpy(&h, source + 2 * static_cast<size_t>(i), 2);
        out[i] = half_to_float_simplified(h);
    }
}

// Whether an int8 layer can take its stored codes k (-127 .. 127, a stored -128 reading as -127) and their scale s
// as they stand instead of their dequantised values: its preparation quantises the values it is given with s again
// (code round(s x value), ties away from zero), and where that gives back every code, keeping them changes nothing.
// The values are k x (1 / s) in single precision, rounded to half precision in a DT_F16_8Q model.
//   In single precision the three roundings (1 / s, k x r, s x w) of at most 2^-24 relatively each (2^-22 where
// 1 / s is subnormal) leave s x w within 127 x 2^-21 of k: every code comes back, unless 127 / s overflows (s below
// about 3.7e-37). Half precision moves a normal value by up to 2^-11 of itself, 127 x 2^-11 < 0.07 in codes; a
// subnormal one by up to 2^-25, s x 2^-25 in codes, which loses codes from s of about 2^24 on, and 127 / s overflows
// for s below 127 / 65520. The 255 codes are tried here with the operations of the preparation.
bool requantises_to_its_codes(F32 s, F32 reciprocal, bool half)
{
    if (!(s > 0.0f)) {
        return false;
    }
    for (int k = -127; k <= 127; k++) {
        F32 value = static_cast<F32>(k) * reciprocal;
        if (half) {
            value = qiv_half_bits_to_float(qiv_float_to_half_bits(value));
        }
        if (roundf(s * value) != static_cast<F32>(k)) {
            return false;
        }
    }
    return true;
}

// One weight record's buffers after conversion.
void convert_weight(WeightSpec &w, const U8 *storedWeight, U32 storedWeightBytes, const U8 *storedVec,
    U32 storedVecBytes, const OperatorSpec &owner, DataType modelDt, DataType storedModelDt, bool fp16,
    Int8WeightLayerRule int8Layers)
{
    OperatorType ownerType = owner.type;
    enum { KEEP, KEEP_CODES, WIDEN, DEQUANTISE } conversion = KEEP;
    DataType newDt = w.dt;
    if (ownerType == OT_Embedding || (ownerType == OT_Gather && storedWeightBytes != 0)) {
        conversion = KEEP;
    } else if (w.dt == DT_I8) {
        if (modelDt != DT_I8) {
            conversion = DEQUANTISE;
            newDt = (modelDt == DT_F32_8Q) ? DT_F32 : (modelDt == DT_F16_8Q) ? DT_F16 : modelDt;
            // An int8 layer takes the codes and their scale as they are stored where that gives the same weight.
            if ((modelDt == DT_F32_8Q || modelDt == DT_F16_8Q) && int8Layers != nullptr && int8Layers(owner) &&
                w.num_quant_scale == 1 && w.weight_scale[0].num_scale == 1) {
                F32 s = w.weight_scale[0].scale_values[0];
                if (requantises_to_its_codes(s, 1.0f / s, modelDt == DT_F16_8Q)) {
                    conversion = KEEP_CODES;
                    newDt = DT_I8;
                }
            }
        }
    } else if (w.dt == DT_F16 && modelDt == DT_F32) {
        conversion = WIDEN;
        newDt = DT_F32;
    }
    bool widenVec = (conversion == WIDEN) ||
        (conversion == DEQUANTISE && !fp16 && (storedModelDt == DT_F16 || storedModelDt == DT_F16_8Q));

    U64 weightBytes = storedWeightBytes;
    U64 vecBytes = storedVecBytes;
    if (conversion == WIDEN) {
        weightBytes *= 2;
    } else if (conversion == DEQUANTISE) {
        weightBytes *= dataTypeBytes(newDt);
    }
    if (widenVec) {
        vecBytes *= 2;
    }
    if (weightBytes > UINT32_MAX || vecBytes > UINT32_MAX) {
        UNI_ERROR_LOG("model file is corrupt: the converted weights of %s (%llu and %llu bytes) do not fit 32 "
                      "bits.\n",
            w.owner_name, static_cast<unsigned long long>(weightBytes), static_cast<unsigned long long>(vecBytes));
    }
    if ((conversion == WIDEN && storedWeightBytes % 2 != 0) || (widenVec && storedVecBytes % 2 != 0)) {
        UNI_ERROR_LOG("model file is corrupt: the fp16 weights of %s (%u and %u bytes) are not whole fp16 "
                      "values.\n",
            w.owner_name, storedWeightBytes, storedVecBytes);
    }

    // Defaults: used where they lie in the model bytes.
    w.weight_bytes = storedWeightBytes;
    w.weight = storedWeightBytes ? const_cast<U8 *>(storedWeight) : nullptr;
    w.vec_bytes = storedVecBytes;
    w.vec = storedVecBytes ? const_cast<U8 *>(storedVec) : nullptr;

    auto widen = [fp16](const U8 *source, U32 sourceBytes, U8 **destination) {
        U32 count = sourceBytes / 2;
        F32 *out = static_cast<F32 *>(mt_new_storage(static_cast<size_t>(count) * 4));
        if (fp16) {
            for (U32 i = 0; i < count; i++) {
                U16 h;
                std::memcpy(&h, source + 2 * static_cast<size_t>(i), 2);
                out[i] = qiv_half_bits_to_float(h);
            }
        } else {
            widen_halves_simplified(source, count, out);
        }
        *destination = reinterpret_cast<U8 *>(out);
    };

    if (conversion == KEEP_CODES && storedWeightBytes != 0 && std::memchr(storedWeight, 0x80, storedWeightBytes)) {
        // The codes are used where they lie; a stored -128 reads as -127, in a copy of their own.
        w.weight = static_cast<U8 *>(mt_new_storage(storedWeightBytes));
        clamp_codes(storedWeight, storedWeightBytes, w.weight);
    } else if (conversion == WIDEN) {
        w.dt = DT_F32;
        w.weight_bytes = static_cast<U32>(weightBytes);
        w.vec_bytes = static_cast<U32>(vecBytes);
        w.weight = nullptr;
        w.vec = nullptr;
        if (storedWeightBytes) {
            widen(storedWeight, storedWeightBytes, &w.weight);
        }
        if (storedVecBytes) {
            widen(storedVec, storedVecBytes, &w.vec);
        }
    } else if (conversion == DEQUANTISE) {
        WeightSpec *ptr = &w;
        int i = 0;
        CHECK_REQUIREMENT(1 == ptr[i].num_quant_scale && 1 == ptr[i].weight_scale[0].num_scale);
        F32 s = w.weight_scale[0].scale_values[0];
        // k x (1 / s) for k = -127 .. 127; a stored -128 reads the entry of -127. A zero, infinite or NaN scale,
        // or one so small (a subnormal) that its reciprocal overflows, would give infinite or NaN weights.
        F32 reciprocal = 1.0f / s;
        if (!std::isfinite(s) || s == 0.0f || !std::isfinite(reciprocal)) {
            UNI_ERROR_LOG("model file is corrupt: the int8 weights of %s have the scale %f (%g), whose reciprocal "
                          "is not a finite number.\n",
                w.owner_name, s, s);
        }
        if (newDt != DT_F16 && newDt != DT_F32) {
            UNI_ERROR_LOG("Can not support convert INT8 data to %s.\n", DataTypeName[newDt]);
        }
        w.dt = newDt;
        w.weight_bytes = static_cast<U32>(weightBytes);
        w.weight = nullptr;
        if (storedWeightBytes) {
            w.weight = static_cast<U8 *>(mt_new_storage(static_cast<size_t>(weightBytes)));
            mt_dequantise_int8_codes(storedWeight, storedWeightBytes, s, newDt, w.weight);
        }
        if (widenVec) {
            w.vec_bytes = static_cast<U32>(vecBytes);
            w.vec = nullptr;
            if (storedVecBytes) {
                widen(storedVec, storedVecBytes, &w.vec);
            }
        }
    }

    // Fields are unpadded, so bytes used where they lie can sit at any offset (after a 1- or 2-byte parameter
    // record, or after an odd number of int8 weights); they are read as values of the record's type. A bias is
    // aligned for that type too, and for 4-byte values where the type is a byte type (its bias type is not stored).
    size_t elementBytes = dataTypeBytes(w.dt);
    align_in_place(&w.weight, w.weight_bytes, storedWeight, elementBytes);
    align_in_place(&w.vec, w.vec_bytes, storedVec, elementBytes > 1 ? elementBytes : 4);
}

void check_record_length(U64 length, U64 count)
{
    CHECK_REQUIREMENT(length == count);
}

void read_weight_specs(
    ModelReader &reader, ModelSpec *ms, DataType storedModelDt, bool fp16, Int8WeightLayerRule int8Layers)
{
    std::map<std::string, const OperatorSpec *> owners;
    for (I32 i = 0; i < ms->num_operators; i++) {
        owners.emplace(ms->operators[i].name, &ms->operators[i]);
    }

    ms->num_weights = reader.count("number of weight records");
    size_t count = static_cast<size_t>(ms->num_weights);
    reader.need_records(count, kMinWeightRecord, "number of weight records", "");
    ms->weights = new_array<WeightSpec>(count, "weight records");
    if (ms->weights != nullptr) {
        std::memset(ms->weights, 0, count * sizeof(WeightSpec));
    }
    for (size_t i = 0; i < count; i++) {
        WeightSpec &w = ms->weights[i];
        U32 length = reader.u32("weight record length");
        reader.name(w.owner_name, "weight owner name");
        U32 dt = reader.u32("dt", w.owner_name);
        check_element_type(dt, "the weight record", w.owner_name);
        w.dt = static_cast<DataType>(dt);
        U32 storedWeightBytes = reader.u32("weight_bytes", w.owner_name);
        const U8 *storedWeight = reader.skip(storedWeightBytes, "weight bytes", w.owner_name);
        U32 storedVecBytes = reader.u32("vec_bytes", w.owner_name);
        const U8 *storedVec = reader.skip(storedVecBytes, "bias bytes", w.owner_name);
        w.num_quant_scale = reader.u32("num_quant_scale", w.owner_name);
        read_scale_lists(reader, w.num_quant_scale, "weight scales", w.owner_name, &w.weight_scale);

        auto owner = owners.find(w.owner_name);
        if (owner == owners.end()) {
            UNI_ERROR_LOG("unsed weight %s in operators.\n", w.owner_name);
        }
        // Compared with the stored counts, in 64 bits so that a wrapped sum cannot match.
        check_record_length(length, static_cast<U64>(storedWeightBytes) + storedVecBytes);
        convert_weight(w, storedWeight, storedWeightBytes, storedVec, storedVecBytes, *owner->second, ms->dt,
            storedModelDt, fp16, int8Layers);
    }
}

void release_weight_buffer(U8 *&pointer, const ModelFileInfo *info)
{
    if (pointer == nullptr) {
        return;
    }
    bool inside = false;
    if (info != nullptr && info->address != nullptr) {
        uintptr_t start = reinterpret_cast<uintptr_t>(info->address);
        uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
        inside = (p >= start && p - start < info->length);
    }
    if (!inside) {
        mt_free_storage(pointer);
    }
    pointer = nullptr;
}

Status load_from_bytes(
    const U8 *bytes, size_t length, bool bounded, ModelSpec *ms, bool fp16, Int8WeightLayerRule int8Layers)
{
    ModelReader reader(bytes, length, bounded);
    DataType storedDt = DT_F32;
    read_model_header(reader, ms, fp16, &storedDt);
    read_operator_specs(reader, ms);
    read_weight_specs(reader, ms, storedDt, fp16, int8Layers);
    CHECK_STATUS(resolve_tensor_names(ms));
    if (ms->file_info->useFileStream) {
        ms->file_info->length = reader.offset();
    }
    return SUCCESS;
}

ModelFileInfo *new_file_info(ModelSpec *ms, bool useFileStream)
{
    ModelFileInfo *info = static_cast<ModelFileInfo *>(mt_new_storage(sizeof(ModelFileInfo)));
    info->fd = -1;
    info->address = nullptr;
    info->length = 0;
    info->useFileStream = useFileStream;
    ms->file_info = info;
    return info;
}

}  // namespace

void *mt_new_storage(size_t bytes)
{
    if (bytes == 0) {
        return nullptr;
    }
    void *block = bytes <= kLargestStorage ? malloc(bytes) : nullptr;
    if (block == nullptr) {
        UNI_ERROR_LOG("%s alloc %lld bytes failed\n", "mt_new_storage", static_cast<long long>(bytes));
    }
    return block;
}

void mt_free_storage(void *pointer)
{
    free(pointer);
}

U32 param_spec_bytes(OperatorType type)
{
    return type < OT_NUM ? kStoredRecordBytes[type] : 0;
}

void mt_dequantise_int8_codes(const U8 *codes, U32 count, F32 scale, DataType dt, U8 *out)
{
    F32 reciprocal = 1.0f / scale;
    if (dt == DT_F32) {
        dequantise_codes_f32(codes, count, reciprocal, reinterpret_cast<F32 *>(out));
        return;
    }
    // The half of each product, by stored byte.
    U16 table16[256];
    for (int b = 0; b < 256; b++) {
        int k = static_cast<I8>(static_cast<U8>(b));
        table16[b] = qiv_float_to_half_bits(static_cast<F32>(k < -127 ? -127 : k) * reciprocal);
    }
    for (U32 j = 0; j < count; j++) {
        std::memcpy(out + 2 * static_cast<size_t>(j), &table16[codes[j]], 2);
    }
}

Status mt_load_model_for_processor(
    const void *bytes, size_t length, ModelSpec *ms, bool fp16_capable, Int8WeightLayerRule int8Layers)
{
    if (bytes == nullptr || ms == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    ModelFileInfo *info = new_file_info(ms, true);
    info->address = static_cast<U8 *>(const_cast<void *>(bytes));
    info->length = length;  // until the bytes consumed are known, every weight inside the image is the image's
    return load_from_bytes(info->address, length, true, ms, fp16_capable, int8Layers);
}

Status mt_load_model_from_memory(const void *bytes, size_t length, ModelSpec *ms, Int8WeightLayerRule int8Layers)
{
    return mt_load_model_for_processor(bytes, length, ms, cpu_supports_fp16(), int8Layers);
}

Status mt_load_model(const char *model, ModelSpec *ms, bool useFileStream, Int8WeightLayerRule int8Layers)
{
    if (model == nullptr || ms == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    bool fp16 = cpu_supports_fp16();
    ModelFileInfo *info = new_file_info(ms, useFileStream);
    if (useFileStream) {
        info->address = reinterpret_cast<U8 *>(const_cast<char *>(model));
        info->length = SIZE_MAX - reinterpret_cast<uintptr_t>(model);  // the image's end is not known yet
        return load_from_bytes(info->address, SIZE_MAX, false, ms, fp16, int8Layers);
    }
    int fd = open(model, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        UNI_ERROR_LOG("Cannot open zarn model file %s.\n", model);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        UNI_ERROR_LOG("Cannot get size from zarn model file %s descriptor.\n", model);
    }
    size_t size = static_cast<size_t>(st.st_size);
    void *address = (size == 0) ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        UNI_ERROR_LOG("Mmap zarn model file %s failed.\n", model);
    }
    info->fd = fd;
    info->address = static_cast<U8 *>(address);
    info->length = size;
    return load_from_bytes(info->address, size, true, ms, fp16, int8Layers);
}

Status mt_destroy_model(ModelSpec *ms)
{
    if (ms == nullptr) {
        return NULL_POINTER;
    }
    free_names(ms->input_names, static_cast<size_t>(ms->num_inputs > 0 ? ms->num_inputs : 0));
    mt_free_storage(ms->input_descs);
    ms->input_descs = nullptr;
    free_names(ms->output_names, static_cast<size_t>(ms->num_outputs > 0 ? ms->num_outputs : 0));
    if (ms->operators != nullptr) {
        for (I32 i = 0; i < ms->num_operators; i++) {
            OperatorSpec &op = ms->operators[i];
            free_names(op.input_names, op.num_inputs);
            free_names(op.output_names, op.num_outputs);
            mt_free_storage(op.storage_positions);
            op.storage_positions = nullptr;
            free_scale_lists(op.feature_scales, op.num_feature_scales);
        }
        mt_free_storage(ms->operators);
        ms->operators = nullptr;
    }
    if (ms->weights != nullptr) {
        for (I32 i = 0; i < ms->num_weights; i++) {
            WeightSpec &w = ms->weights[i];
            release_weight_buffer(w.weight, ms->file_info);
            release_weight_buffer(w.vec, ms->file_info);
            free_scale_lists(w.weight_scale, w.num_quant_scale);
        }
        mt_free_storage(ms->weights);
        ms->weights = nullptr;
    }
    // The relation records, their names and their lists are one block (see resolve_tensor_names).
    mt_free_storage(ms->relations);
    ms->relations = nullptr;
    if (ms->file_info != nullptr) {
        ModelFileInfo *info = ms->file_info;
        if (!info->useFileStream) {
            if (info->address != nullptr) {
                munmap(info->address, info->length);
            }
            if (info->fd != -1) {
                close(info->fd);
            }
        }
        info->address = nullptr;
        mt_free_storage(info);
        ms->file_info = nullptr;
    }
    return SUCCESS;
}
