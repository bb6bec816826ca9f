// Element types, tensor layouts, processor kinds, their name tables and the portable half-precision type.
#ifndef QIV_COMMON_UNI_DATA_TYPE_H
#define QIV_COMMON_UNI_DATA_TYPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "half.h"

typedef uint8_t U8;
typedef int8_t I8;
typedef uint16_t U16;
typedef int16_t I16;
typedef int32_t I32;
typedef uint32_t U32;
typedef int64_t I64;
typedef uint64_t U64;
typedef float F32;
typedef double F64;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef uint8_t BIN8;

// A name table indexed by an enumeration value. Reading a value outside the table gives "UNKNOWN" instead of
// reading past it (a corrupt model file can carry any number). `Table()[i]` and `Table[i]` both work.
struct NameTable {
    const char *const *names;
    uint32_t count;
    const char *operator[](long long index) const
    {
        return (index >= 0 && index < static_cast<long long>(count)) ? names[index] : "UNKNOWN";
    }
    const NameTable &operator()() const
    {
        return *this;
    }
    uint32_t size() const
    {
        return count;
    }
};

typedef enum DataType : U32 {
    DT_U8 = 0,
    DT_I8 = 1,
    DT_U32 = 2,
    DT_I32 = 3,
    DT_F16 = 4,
    DT_F16_8Q = 5,
    DT_F32 = 6,
    DT_BIN01 = 7,
    DT_BIN11 = 8,
    DT_F32_8Q = 9,
    DT_U8_Q = 10,
    DT_RELAX = 11,
    DT_NUM = 12,
} DataType;

// "DT_U8" ... "DT_NUM" for the values 0 to 12.
extern const NameTable DataTypeName;

typedef enum DataFormat : U32 {
    DF_NCHW = 0,
    DF_NCHWN16,
    DF_NCHWC8,
    DF_HWNCN16,
    DF_NHWCN16,
    DF_NHWCN8,
    DF_HWNCN8C4,
    DF_NCHWN8C4,
    DF_NCHWN8HW4,
    DF_NCHWN16C8,
    DF_NCHWCxN32,
    DF_NCHWCxN24,
    DF_NCHWC24,
    DF_TRANSPOSE,
    DF_NORMAL,
    DF_MTK,
    DF_MKT,
    DF_NK,
    DF_NKN16,
    DF_NKN32,
    DF_NKN64,
    DF_NKN32K4,
    DF_NCHWC4,
    DF_NCHWC3,
    DF_NHWC,
    DF_NCHWN4C4,
    DF_NCHWN4,
    DF_HWCN,
    DF_NCWHN4C4,
    DF_NHWCN4,
    DF_CHWNC4,
    DF_CHWNC8,
    DF_CHWNC16,
    DF_CHWC8_NCN8,
    DF_RGB,
    DF_HWNCN8,
    DF_NKN24,
    DF_NKN12,
    DF_NKN8,
    DF_NKN12K4,
    DF_NKNx_NKN32,
    DF_NCHWC16,
    DF_NCHWC2NxC4,
} DataFormat;

// "DF_NCHW" ... "DF_NCHWC2NxC4" for the values 0 to 42.
extern const NameTable DataFormatName;

typedef enum Arch : I32 {
    ARCH_UNKNOWN = 0,
    CPU_GENERAL = 1,
    MALI = 2,
    ARM_V7 = 3,
    ARM_V8 = 4,
    ARM_A55 = 5,
    ARM_A76 = 6,
    QUALCOMM = 7,
    X86_AVX2 = 8,
    X86_AVX512 = 9,
} Arch;

// Display names: "UNKNOWN", "SERIAL", "MALI", "ARM_V7", "ARM_V8", "ARM_V8.2_LITTLE", "ARM_V8.2_BIG", "QUALCOMM",
// "X86_AVX2", "X86_AVX512".
extern const NameTable ArchName;

inline bool IS_GENERAL(Arch arch)
{
    return arch == CPU_GENERAL;
}
inline bool IS_ARM(Arch arch)
{
    return arch == ARM_V7 || arch == ARM_V8 || arch == ARM_A55 || arch == ARM_A76;
}
inline bool IS_GPU(Arch arch)
{
    return arch == MALI || arch == QUALCOMM;
}
inline bool IS_X86(Arch arch)
{
    return arch == X86_AVX2 || arch == X86_AVX512;
}
// The CPU kinds: CPU_GENERAL, the ARM kinds and the x86-64 kinds (values 1, 3, 4, 5, 6, 8, 9); not ARCH_UNKNOWN,
// not the GPU kinds, not a value outside the enumeration.
inline bool IS_CPU(Arch arch)
{
    return IS_GENERAL(arch) || IS_ARM(arch) || IS_X86(arch);
}

// The same answers under the names the front-ends dispatch with, and the CPU kinds other than CPU_GENERAL (those the
// front-ends hand to the CPU operator layer rather than to the portable kernels).
inline bool arch_is_general(Arch arch)
{
    return IS_GENERAL(arch);
}
inline bool arch_is_arm(Arch arch)
{
    return IS_ARM(arch);
}
inline bool arch_is_gpu(Arch arch)
{
    return IS_GPU(arch);
}
inline bool arch_is_x86(Arch arch)
{
    return IS_X86(arch);
}
inline bool arch_is_cpu(Arch arch)
{
    return IS_CPU(arch);
}
inline bool arch_is_cpu_layer(Arch arch)
{
    return IS_CPU(arch) && !IS_GENERAL(arch);
}

// The target processor kind and one pointer-sized word that stays zero.
typedef struct ArchInfo {
    Arch arch;
    void *archPara;
} ArchInfo;
typedef ArchInfo *ArchInfo_t;

// Element size in bytes: 1 1 4 4 2 2 4 1 1 4 1 for the values 0 to 10, 0 for any other value.
inline uint32_t dataTypeBytes(DataType dt)
{
    static const uint32_t bytes[] = {1, 1, 4, 4, 2, 2, 4, 1, 1, 4, 1};
    uint32_t index = static_cast<uint32_t>(dt);
    return index < sizeof(bytes) / sizeof(bytes[0]) ? bytes[index] : 0;
}
// The same table under the names some layers use.
inline uint32_t bytesOf(DataType dt)
{
    return dataTypeBytes(dt);
}
inline uint32_t element_size_of(DataType dt)
{
    return dataTypeBytes(dt);
}

// Portable half-precision value: holds IEEE binary16 bits on every build. Conversions are explicit from float and
// implicit to float; every arithmetic operator computes in single precision and rounds once to half precision.
class F16 {
public:
    F16() = default;
    explicit F16(float value) : h_(qiv_float_to_half_bits(value)) {}
    static F16 from_bits(uint16_t bits)
    {
        F16 r;
        r.h_ = bits;
        return r;
    }
    uint16_t bits() const
    {
        return h_;
    }
    operator float() const
    {
        return qiv_half_bits_to_float(h_);
    }
    F16 &operator+=(F16 o)
    {
        *this = F16(float(*this) + float(o));
        return *this;
    }
    F16 &operator-=(F16 o)
    {
        *this = F16(float(*this) - float(o));
        return *this;
    }
    F16 &operator*=(F16 o)
    {
        *this = F16(float(*this) * float(o));
        return *this;
    }
    F16 &operator/=(F16 o)
    {
        *this = F16(float(*this) / float(o));
        return *this;
    }
    F16 &operator+=(float o)
    {
        *this = F16(float(*this) + o);
        return *this;
    }
    F16 &operator-=(float o)
    {
        *this = F16(float(*this) - o);
        return *this;
    }
    F16 &operator*=(float o)
    {
        *this = F16(float(*this) * o);
        return *this;
    }
    F16 &operator/=(float o)
    {
        *this = F16(float(*this) / o);
        return *this;
    }
    F16 operator-() const
    {
        return from_bits(static_cast<uint16_t>(h_ ^ 0x8000u));
    }

private:
    uint16_t h_;
};

inline F16 operator+(F16 a, F16 b)
{
    return F16(float(a) + float(b));
}
inline F16 operator-(F16 a, F16 b)
{
    return F16(float(a) - float(b));
}
inline F16 operator*(F16 a, F16 b)
{
    return F16(float(a) * float(b));
}
inline F16 operator/(F16 a, F16 b)
{
    return F16(float(a) / float(b));
}
inline bool operator==(F16 a, F16 b)
{
    return float(a) == float(b);
}
inline bool operator!=(F16 a, F16 b)
{
    return float(a) != float(b);
}
inline bool operator<(F16 a, F16 b)
{
    return float(a) < float(b);
}
inline bool operator<=(F16 a, F16 b)
{
    return float(a) <= float(b);
}
inline bool operator>(F16 a, F16 b)
{
    return float(a) > float(b);
}
inline bool operator>=(F16 a, F16 b)
{
    return float(a) >= float(b);
}

static_assert(sizeof(F16) == 2, "F16 must be 2 bytes");
static_assert(std::is_trivially_copyable<F16>::value, "F16 must be trivially copyable");

#endif
