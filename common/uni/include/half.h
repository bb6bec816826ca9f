// Half precision (IEEE 754 binary16) to and from single precision: every conversion of the engine, side by side.
//
// Exact: the IEEE conversions, bit-exact on every build (round to nearest even, subnormals, infinities and NaN); the
// F16 type, the model writer and every path on a processor with half-precision arithmetic use them.
// Simplified: the rules used where cpu_supports_fp16() is false (the fp16 capability of core 0): widening rebiases
// the exponent and flushes subnormal halves to zero; narrowing truncates. Both keep the sign, infinities and NaN.
// Hardware: the processor's conversion instructions, in the AArch64 units (exact, like the IEEE conversion).
#ifndef QIV_COMMON_UNI_HALF_H
#define QIV_COMMON_UNI_HALF_H

#include <cstdint>
#include <cstring>

// IEEE 754 binary16 <-> binary32, bit-exact on every build: round to nearest even, subnormals, infinities and NaN.
inline float qiv_half_bits_to_float(uint16_t h)
{
    uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1Fu;
    uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1Fu) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise.
        int e = -1;
        do {
            e++;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        bits = sign | (static_cast<uint32_t>(112 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline uint16_t qiv_float_to_half_bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
        if (mantissa == 0) {
            return static_cast<uint16_t>(sign | 0x7C00u);
        }
        // NaN: keep the top payload bits and make sure the result stays a (quiet) NaN.
        return static_cast<uint16_t>(sign | 0x7C00u | 0x200u | (mantissa >> 13));
    }
    int32_t e = static_cast<int32_t>(exponent) - 127 + 15;
    if (e >= 0x1F) {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    if (e <= 0) {
        // Result is subnormal or zero in half precision.
        if (e < -10) {
            return sign;
        }
        uint32_t full = mantissa | 0x800000u;
        uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t value = full >> shift;
        uint32_t remainder = full & ((1u << shift) - 1u);
        uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (value & 1u))) {
            value++;
        }
        return static_cast<uint16_t>(sign | value);
    }
    uint32_t value = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    uint32_t remainder = mantissa & 0x1FFFu;
    if (remainder > 0x1000u || (remainder == 0x1000u && (value & 1u))) {
        value++;  // may carry into the exponent, up to infinity, which is the correct rounding
    }
    return static_cast<uint16_t>(sign | value);
}

// The simplified half-to-single conversion: the sign is kept; a zero exponent field gives a signed zero; the
// all-ones exponent gives infinity or NaN (its mantissa widened as the exact conversion does); otherwise the bits
// are ((h & 0x7FFF) << 13) + 0x38000000 with the sign.
inline float half_to_float_simplified(uint16_t h)
{
    uint32_t bits = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = h & 0x7C00u;
    if (exponent == 0x7C00u) {
        bits |= 0x7F800000u | (static_cast<uint32_t>(h & 0x3FFu) << 13);
    } else if (exponent != 0) {
        bits |= (static_cast<uint32_t>(h & 0x7FFFu) << 13) + 0x38000000u;
    }
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The simplified single-to-half conversion: the mantissa is truncated; subnormal results are kept down to 2^-24,
// smaller values become a signed zero, values from 2^16 up become infinity; a NaN stays a (quiet) NaN.
inline uint16_t float_to_half_simplified(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    uint32_t e = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (e == 255) {
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
    }
    if (e == 0 || e < 102) {
        return sign;
    }
    if (e >= 143) {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    if (e >= 113) {
        return static_cast<uint16_t>(sign | ((e - 112) << 10) | (mantissa >> 13));
    }
    return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> (126 - e)));
}

// The exact conversion when `exact`, else the simplified one (callers pass cpu_supports_fp16()).
inline float half_to_float(uint16_t h, bool exact)
{
    return exact ? qiv_half_bits_to_float(h) : half_to_float_simplified(h);
}
inline uint16_t float_to_half(float f, bool exact)
{
    return exact ? qiv_float_to_half_bits(f) : float_to_half_simplified(f);
}

// IEEE half to single precision by the processor's conversion instructions (exact; subnormals, infinities and NaNs
// keep their meaning), 8 elements per step, then one by one. AArch64 builds only (compute/tensor/src/cpu/arm).
void convert_f16_to_f32_arm(const uint16_t *input, float *output, uint32_t len);

#endif
