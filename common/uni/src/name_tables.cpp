// Name tables of the enumerations that the engine prints.
#include "data_type.h"
#include "operator_type.h"

// Holds the printable names of data types, data formats, architectures and operator kinds as
// arrays indexed by the enumeration value, each wrapped in a NameTable with its length. Only the
// position ties a name to its enumerator, so a new enumerator needs its name inserted at the same
// place. The assertions at the end catch a wrong count but not two swapped names.
static const char *const kDataTypeNames[] = {
    "DT_U8",
    "DT_I8",
    "DT_U32",
    "DT_I32",
    "DT_F16",
    "DT_F16_8Q",
    "DT_F32",
    "DT_BIN01",
    "DT_BIN11",
    "DT_F32_8Q",
    "DT_U8_Q",
    "DT_RELAX",
    "DT_NUM",
};
const NameTable DataTypeName = {kDataTypeNames, sizeof(kDataTypeNames) / sizeof(kDataTypeNames[0])};

static const char *const kDataFormatNames[] = {
    "DF_NCHW",
    "DF_NCHWN16",
    "DF_NCHWC8",
    "DF_HWNCN16",
    "DF_NHWCN16",
    "DF_NHWCN8",
    "DF_HWNCN8C4",
    "DF_NCHWN8C4",
    "DF_NCHWN8HW4",
    "DF_NCHWN16C8",
    "DF_NCHWCxN32",
    "DF_NCHWCxN24",
    "DF_NCHWC24",
    "DF_TRANSPOSE",
    "DF_NORMAL",
    "DF_MTK",
    "DF_MKT",
    "DF_NK",
    "DF_NKN16",
    "DF_NKN32",
    "DF_NKN64",
    "DF_NKN32K4",
    "DF_NCHWC4",
    "DF_NCHWC3",
    "DF_NHWC",
    "DF_NCHWN4C4",
    "DF_NCHWN4",
    "DF_HWCN",
    "DF_NCWHN4C4",
    "DF_NHWCN4",
    "DF_CHWNC4",
    "DF_CHWNC8",
    "DF_CHWNC16",
    "DF_CHWC8_NCN8",
    "DF_RGB",
    "DF_HWNCN8",
    "DF_NKN24",
    "DF_NKN12",
    "DF_NKN8",
    "DF_NKN12K4",
    "DF_NKNx_NKN32",
    "DF_NCHWC16",
    "DF_NCHWC2NxC4",
};
const NameTable DataFormatName = {kDataFormatNames, sizeof(kDataFormatNames) / sizeof(kDataFormatNames[0])};

static const char *const kArchNames[] = {
    "UNKNOWN",
    "SERIAL",
    "MALI",
    "ARM_V7",
    "ARM_V8",
    "ARM_V8.2_LITTLE",
    "ARM_V8.2_BIG",
    "QUALCOMM",
    "X86_AVX2",
    "X86_AVX512",
};
const NameTable ArchName = {kArchNames, sizeof(kArchNames) / sizeof(kArchNames[0])};

// "OT_" and the kind, for every row of operator_table.h.
#define QIV_OT_NAME(kind, value, record, activation) "OT_" #kind,
// The names follow the row order of the operator table, so they match the enumeration only while
// the rows stand in value order without gaps.
static const char *const kOperatorTypeNames[] = {QIV_OPERATOR_TABLE(QIV_OT_NAME)};
#undef QIV_OT_NAME
const NameTable OperatorTypeName = {kOperatorTypeNames, sizeof(kOperatorTypeNames) / sizeof(kOperatorTypeNames[0])};

// The last enumerator has a name too, hence the + 1: the 13 names here need DT_NUM to be 12.
// OT_NUM itself is not named, so its check has no + 1.
static_assert(sizeof(kDataTypeNames) / sizeof(kDataTypeNames[0]) == DT_NUM + 1, "DataType names");
static_assert(sizeof(kDataFormatNames) / sizeof(kDataFormatNames[0]) == DF_NCHWC2NxC4 + 1, "DataFormat names");
static_assert(sizeof(kArchNames) / sizeof(kArchNames[0]) == X86_AVX512 + 1, "Arch names");
static_assert(sizeof(kOperatorTypeNames) / sizeof(kOperatorTypeNames[0]) == OT_NUM, "OperatorType names");
