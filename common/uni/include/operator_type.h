// Operator kinds. The values are stored as numbers in model files, so their numbering is part of the file format.
// The kinds are listed in operator_table.h; the enumeration is made from that list.
#ifndef QIV_COMMON_UNI_OPERATOR_TYPE_H
#define QIV_COMMON_UNI_OPERATOR_TYPE_H

#include "data_type.h"
#include "operator_table.h"

#define QIV_OT_ENUMERATOR(kind, value, record, activation) OT_##kind = value,
typedef enum OperatorType : U32 { QIV_OPERATOR_TABLE(QIV_OT_ENUMERATOR) } OperatorType;
#undef QIV_OT_ENUMERATOR

// The stored values of the table's rows, in row order.
#define QIV_OT_VALUE(kind, value, record, activation) value,
constexpr U32 kOperatorTypeValues[] = {QIV_OPERATOR_TABLE(QIV_OT_VALUE)};
#undef QIV_OT_VALUE

// Number of operator kinds.
constexpr U32 OT_NUM = sizeof(kOperatorTypeValues) / sizeof(kOperatorTypeValues[0]);

constexpr bool operator_rows_in_value_order()
{
    for (U32 i = 0; i < OT_NUM; i++) {
        if (kOperatorTypeValues[i] != i) {
            return false;
        }
    }
    return true;
}
static_assert(operator_rows_in_value_order(),
    "operator_table.h: a row's value is its position; new kinds are appended, stored values never change");

// The enumerator spellings, indexed by value; "UNKNOWN" outside 0 to OT_NUM - 1.
extern const NameTable OperatorTypeName;

#endif
