// Helpers of the ARM convolution-family tests: records, random operands, the portable reference with the bound of
// its rounding, and the comparison of a blocked ARM result against it.
#ifndef QIV_TESTS_ARM_CONV_ARM_MODEL_H
#define QIV_TESTS_ARM_CONV_ARM_MODEL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arm_op_test_util.h"
#include "blocked_layout.h"
#include "convolution_types.h"
#include "parameter_spec.h"

namespace convarm {

const ConvolutionAlgorithm RULE = CONV_ALG_UNSET;

// One convolution layer of the ARM convolution tables: square kernel, stride, padding and dilation.
struct ConvCase {
    const char *name;
    U32 in, ic, ih, iw, oc, k, stride, pad, dilation, group;
    bool blocked;
    ActivationParamSpec act;
    ConvolutionAlgorithm forced;    // CONV_ALG_UNSET: chosen by rule
    ConvolutionAlgorithm expected;  // the algorithm that runs
};

inline ConvolutionParamSpec record(U32 oc, U32 k, U32 stride, U32 pad, U32 dilation, U32 group)
{
    ConvolutionParamSpec p = {};
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.group = group;
    p.dilation_t = 1;
    p.dilation_h = p.dilation_w = dilation;
    return p;
}

inline ActivationParamSpec activation(ActivationMode mode, F32 slope = 0.0f)
{
    ActivationParamSpec a = {};
    a.mode = mode;
    a.value[0] = slope;
    return a;
}

inline U32 extent(U32 i, U32 k, U32 stride, U32 pad, U32 dilation)
{
    return (i + 2 * pad - dilation * (k - 1) - 1) / stride + 1;
}

// The case's NCHW input in DF_NCHWC8, the channels padded with zeros to whole blocks of 8.
template <typename T>
std::vector<T> blocked_input(const ConvCase &c, const std::vector<T> &plain)
{
    const U32 blocks = (c.ic + 7) / 8;
    std::vector<T> input(static_cast<size_t>(c.in) * blocks * 8 * c.ih * c.iw, T(0.0f));
    for (U32 n = 0; n < c.in; n++) {
        for (U32 ch = 0; ch < c.ic; ch++) {
            for (U32 s = 0; s < c.ih * c.iw; s++) {
                input[storage_index(DF_NCHWC8, n, ch, s / c.iw, s % c.iw, blocks * 8, c.ih, c.iw)] =
                    plain[(static_cast<size_t>(n) * c.ic + ch) * c.ih * c.iw + s];
            }
        }
    }
    return input;
}

// n images of c channels of `spatial` values each (NCHW), in layout df (DF_NCHWC8 blocked, any other as given), as
// the bytes of type dt: int8 codes of the whole values, fp16 or fp32.
inline std::vector<U8> stored_bytes(
    const std::vector<F32> &logical, DataType dt, DataFormat df, size_t n, size_t c, size_t spatial)
{
    const std::vector<F32> ordered = df == DF_NCHWC8 ? to_nchwc8(logical, n, c, spatial) : logical;
    std::vector<U8> bytes(ordered.size() * dataTypeBytes(dt));
    for (size_t i = 0; i < ordered.size(); i++) {
        if (dt == DT_I8) {
            bytes[i] = static_cast<U8>(static_cast<INT8>(ordered[i]));
        } else if (dt == DT_F16) {
            const F16 v(ordered[i]);
            memcpy(&bytes[2 * i], &v, 2);
        } else {
            memcpy(&bytes[4 * i], &ordered[i], 4);
        }
    }
    return bytes;
}

inline std::vector<F32> absolute(std::vector<F32> v)
{
    for (F32 &x : v) {
        x = std::fabs(x);
    }
    return v;
}

// ARM output (DF_NCHWC8, n x c x spatial) against the portable result (NCHW): every value within
// factor x 2^-24 x bound + 1e-6, bound the portable sum of absolute products and bias of that value.
inline void expect_close(const std::vector<F32> &blocked, const std::vector<F32> &reference,
    const std::vector<F32> &bound, size_t n, size_t c, size_t spatial, double factor, const std::string &what)
{
    std::vector<F32> got = from_nchwc8(blocked, n, c, spatial);
    for (size_t i = 0; i < reference.size(); i++) {
        const double tol = factor * std::ldexp(1.0, -24) * bound[i] + 1e-6;
        if (!(std::fabs(got[i] - reference[i]) <= tol)) {
            ADD_FAILURE() << what << ": value " << i << " is " << got[i] << ", expected " << reference[i] << " within "
                          << tol;
            return;
        }
    }
}

}  // namespace convarm

#endif
