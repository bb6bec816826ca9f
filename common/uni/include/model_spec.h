// The in-memory form of a model file and its reader.
//
// File layout (little-endian, no padding): header, operator section, weight section; see model_spec.cpp.
// A model file is outside input: every count, length, name and descriptor is checked against the bytes, and a bad
// file ends the process through the fatal checks with a message naming what is wrong.
#ifndef QIV_COMMON_UNI_MODEL_SPEC_H
#define QIV_COMMON_UNI_MODEL_SPEC_H

#include <cstddef>

#include "data_type.h"
#include "error.h"
#include "operator_type.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

#define NAME_LEN 128
#define QIV_MODEL_VERSION 20201120
#define QIV_MODEL_MAGIC_NUMBER 1141119

// One scale list.
typedef struct QuantSpec {
    I32 num_scale;
    union {
        F32 *scale_values;
        F32 *scale;
    };
} QuantSpec;

typedef struct OperatorSpec {
    char name[NAME_LEN];
    OperatorType type;
    U32 num_inputs;
    char **input_names;
    U32 num_outputs;
    char **output_names;
    I32 *storage_positions;  // num_inputs + num_outputs values, inputs first; -1: a buffer of its own
    U32 num_feature_scales;
    QuantSpec *feature_scales;
    ParameterSpec param;  // only the first param_spec_bytes(type) bytes carry meaning (the rest is zero)
} OperatorSpec;

typedef struct WeightSpec {
    char owner_name[NAME_LEN];
    union {
        DataType dt;  // type of the data at `weight`, after conversion
        DataType mdt;
    };
    U32 weight_bytes;
    U8 *weight;  // null when weight_bytes is 0; points into the model bytes unless converted or misaligned there
    U32 vec_bytes;
    U8 *vec;  // the bias; null when vec_bytes is 0
    U32 num_quant_scale;
    QuantSpec *weight_scale;
} WeightSpec;

// Producers and consumers of one operator's tensors (tensor-name resolution). The records of a model are one
// block with their lists: every listed name points at the `name` of a record (or at one empty name), and records
// share equal lists. Nothing in them is freed on its own; mt_destroy_model frees the block.
typedef struct OperatorRelation {
    char name[NAME_LEN];
    I32 num_producers;
    char **producer_names;  // one per input: the writer of that input, or "" when none
    I32 num_consumers;
    char **consumer_names;  // the readers of the first output, in operator order
} OperatorRelation;

typedef struct ModelFileInfo {
    I32 fd;         // path mode: the open file (-1 when none)
    U8 *address;    // first byte of the model bytes
    size_t length;  // path mode: file size; memory mode: the bytes consumed
    bool useFileStream;
} ModelFileInfo;

typedef struct ModelSpec {
    I32 version;
    I32 magic_number;
    char model_name[NAME_LEN];
    DataType dt;  // after the processor adjustment (fp16 / int8 models read as fp32 without fp16 capability)
    I32 num_inputs;
    char **input_names;
    TensorDesc *input_descs;
    I32 num_outputs;
    char **output_names;
    I32 num_operators;
    OperatorSpec *operators;
    I32 num_weights;
    WeightSpec *weights;
    I32 num_relations;
    OperatorRelation *relations;
    ModelFileInfo *file_info;
} ModelSpec;

// Which layers of a DT_F32_8Q or DT_F16_8Q model compute with int8 weights. The reader knows no operator kinds: its
// caller names these layers, and the reader hands each of them its stored int8 codes and their scale as they stand
// where that gives the same weight as the dequantised values (one scale that requantises every code to itself);
// every other int8 weight is dequantised. A null rule names no layer. The engine's rule is
// computes_with_int8_weights (int8_weight_layers.hpp).
typedef bool (*Int8WeightLayerRule)(const OperatorSpec &op);

// Reads a model into the zero-filled `ms`. With useFileStream false, `model` is a file path, which is opened and
// mapped read-only (kept until mt_destroy_model) and every field is checked against the file size. With
// useFileStream true, `model` is the first byte of an image in memory of unknown length: the structure is checked,
// but reads past the caller's image cannot be detected; callers that know the length use
// mt_load_model_from_memory. Returns SUCCESS; every failure ends the process.
Status mt_load_model(const char *model, ModelSpec *ms, bool useFileStream, Int8WeightLayerRule int8Layers);

// Memory mode with a known image length: every field is checked against `length`. The caller keeps the image
// readable until mt_destroy_model.
Status mt_load_model_from_memory(const void *bytes, size_t length, ModelSpec *ms, Int8WeightLayerRule int8Layers);

// mt_load_model_from_memory with the processor's fp16 capability given instead of detected.
Status mt_load_model_for_processor(
    const void *bytes, size_t length, ModelSpec *ms, bool fp16_capable, Int8WeightLayerRule int8Layers);

// The reader's dequantisation of `count` stored int8 codes with their scale into `out`: max(k, -127) x (1 / scale)
// as DT_F32 values, or those products rounded to DT_F16 (any other dt: the halves).
void mt_dequantise_int8_codes(const U8 *codes, U32 count, F32 scale, DataType dt, U8 *out);

// Frees everything the reader allocated and releases the file. NULL_POINTER for a null ms.
Status mt_destroy_model(ModelSpec *ms);

// The reader's allocator: null for 0 bytes; "mt_new_storage alloc %d bytes failed" ends the process on failure.
void *mt_new_storage(size_t bytes);
void mt_free_storage(void *pointer);

// Parameter record size of an operator type in the model file; 0 for a type without a record.
U32 param_spec_bytes(OperatorType type);

// Fills ms->relations from ms->operators (the last step of loading).
Status resolve_tensor_names(ModelSpec *ms);

#endif
