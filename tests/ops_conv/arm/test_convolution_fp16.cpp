// ARM half-precision convolution (GEMM on DF_NCHWC8 and on DF_NCHW input, direct) and the fp16 convolution and
// deconvolution filter re-layouts, through the ARM dispatch, against the portable convolution and deconvolution in
// fp32 on the same (fp16-rounded) operands, on the little-core and the big-core classes; skipped where the processor
// lacks half-precision arithmetic.
//
// Tolerance: the kernels sum the D = fc x taps products and the bias in half precision, each of the D + 1 roundings
// within 2^-11 of a partial sum no larger than S (the sum of absolute products and bias, the portable kernel on
// absolute operands), and the result is rounded once more: within (D + 2) x 2^-11 x S + 2^-14 of the fp32 sum, whose
// own error is far below. The fused activations are 1-Lipschitz. The little-core and big-core forms differ only in
// how they load their operands, so their results are compared bit for bit; both are also compared bit for bit with
// a scalar model of the order of operations the kernels keep (GEMM: from the bias, fused multiply-adds over the taps
// and, inside each tap, the input channels; direct: from +0 over the input blocks, taps and the channels of a block,
// then the bias added), in half precision rounded once per step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "arm/convolution_arm.h"
#include "arm/operators_arm.h"
#include "conv_arm_model.h"
#include "convolution_general.h"
#include "cpu_functions.h"
#include "deconvolution_general.h"
#include "fatal_check.h"
#include "half_model.h"

namespace {

using namespace armop;
using convarm::activation;
using convarm::record;

using convarm::ConvCase;
using convarm::RULE;

const ConvCase kCases[] = {
    {"nchw_3_to_8", 1, 3, 7, 7, 8, 3, 1, 1, 1, 1, false, activation(AM_Relu), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_12_s2_p2", 1, 12, 9, 9, 16, 3, 2, 2, 1, 1, false, activation(AM_None), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_count23", 1, 3, 23, 1, 8, 1, 1, 0, 1, 1, false, activation(AM_Relu6), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_batch2_d2", 2, 5, 9, 8, 8, 3, 1, 2, 2, 1, false, activation(AM_None), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_rows_of_17", 1, 5, 4, 17, 8, 3, 1, 1, 1, 1, false, activation(AM_Relu6), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_24_to_24", 1, 24, 5, 7, 24, 3, 1, 1, 1, 1, false, activation(AM_Relu, 0.1f), RULE, CONV_ALG_GEMM_ICNCHW},
    {"gemm_pad0_count49", 1, 16, 9, 9, 24, 3, 1, 0, 1, 1, true, activation(AM_Relu), RULE, CONV_ALG_GEMM},
    {"gemm_stride2", 1, 16, 11, 11, 16, 3, 2, 1, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_stride2_pad2_odd", 1, 24, 7, 5, 16, 3, 2, 2, 1, 1, true, activation(AM_Relu6), RULE, CONV_ALG_GEMM},
    {"gemm_dilated", 1, 8, 11, 11, 8, 3, 1, 2, 2, 1, true, activation(AM_Relu6), RULE, CONV_ALG_GEMM},
    {"gemm_out1", 1, 8, 3, 3, 8, 3, 1, 0, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_batch2_1x1", 2, 16, 5, 3, 16, 1, 1, 0, 1, 1, true, activation(AM_Relu), RULE, CONV_ALG_GEMM},
    {"gemm_count19", 1, 8, 19, 1, 8, 1, 1, 0, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_grouped4_blocked", 1, 32, 5, 5, 32, 3, 2, 1, 1, 4, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_grouped2_24", 1, 48, 3, 5, 48, 1, 1, 0, 1, 2, true, activation(AM_Relu), RULE, CONV_ALG_GEMM},
    {"regrouped_4_groups", 1, 16, 5, 5, 32, 3, 1, 1, 1, 4, true, activation(AM_Relu), RULE, CONV_ALG_GEMM_ICNCHW},
    {"forced_gemm_3x3s1p1", 1, 16, 7, 7, 16, 3, 1, 1, 1, 1, true, activation(AM_Relu), CONV_ALG_GEMM, CONV_ALG_GEMM},
    {"forced_icnchw_blocked", 1, 16, 7, 7, 16, 3, 1, 1, 1, 1, true, activation(AM_None), CONV_ALG_GEMM_ICNCHW,
        CONV_ALG_GEMM_ICNCHW},
    {"forced_gemm_12_channels", 1, 12, 6, 6, 8, 3, 1, 1, 1, 1, false, activation(AM_None), CONV_ALG_GEMM,
        CONV_ALG_GEMM},
    // The direct kernel: only an algorithm map entry (an explicit algorithm) reaches it.
    {"direct_36_pixels", 1, 8, 6, 6, 16, 3, 1, 1, 1, 1, true, activation(AM_None), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
    {"direct_batch2_s2", 2, 16, 9, 7, 32, 3, 2, 1, 1, 1, true, activation(AM_Relu), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
    {"direct_dilated", 1, 8, 11, 11, 16, 3, 1, 2, 2, 1, true, activation(AM_None), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
    {"direct_1x1_s2", 1, 24, 5, 5, 16, 1, 2, 0, 1, 1, true, activation(AM_Relu), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
    {"direct_out1", 1, 8, 3, 3, 16, 3, 1, 0, 1, 1, true, activation(AM_None), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
    {"direct_grouped2", 1, 16, 6, 5, 32, 3, 1, 1, 1, 2, true, activation(AM_Relu), CONV_ALG_DIRECT, CONV_ALG_DIRECT},
};

std::vector<F32> widen(const std::vector<F16> &h)
{
    std::vector<F32> f(h.size());
    for (size_t i = 0; i < h.size(); i++) {
        f[i] = static_cast<F32>(h[i]);
    }
    return f;
}

struct Operands {
    TensorDesc inputDesc, filterDesc, biasDesc, refDesc, outputDesc;
    std::vector<F16> input, filter, bias;
    std::vector<F32> reference, bound;
};

Operands operands(const ConvCase &c, const ConvolutionParamSpec &p, U32 seed)
{
    Operands o;
    const U32 fc = c.ic / c.group;
    const U32 oh = convarm::extent(c.ih, c.k, c.stride, c.pad, c.dilation);
    const U32 ow = convarm::extent(c.iw, c.k, c.stride, c.pad, c.dilation);
    o.input = random_f16(static_cast<size_t>(c.in) * c.ic * c.ih * c.iw, seed);
    o.filter = random_f16(static_cast<size_t>(c.oc) * fc * c.k * c.k, seed + 1, -0.5f, 0.5f);
    o.bias = random_f16(c.oc, seed + 2);
    o.inputDesc = tensor4df(DT_F16, DF_NCHW, c.in, c.ic, c.ih, c.iw);
    o.filterDesc = tensor4df(DT_F16, DF_NCHW, c.oc, fc, c.k, c.k);
    o.biasDesc = tensor1d(DT_F16, c.oc);
    o.refDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.oc, oh, ow);
    o.outputDesc = tensor4df(DT_F16, DF_NCHWC8, c.in, c.oc, oh, ow);
    TensorDesc in32 = o.inputDesc, f32 = o.filterDesc;
    in32.dt = f32.dt = DT_F32;
    o.reference.resize(tensorNumElements(o.refDesc));
    o.bound.resize(o.reference.size());
    std::vector<F32> i = widen(o.input), f = widen(o.filter), b = widen(o.bias);
    EXPECT_EQ(SUCCESS,
        convolution_general(in32, i.data(), nullptr, f32, f.data(), p, f32, nullptr, tensor1d(DT_F32, c.oc), b.data(),
            0, nullptr, o.refDesc, o.reference.data(), c.act));
    i = convarm::absolute(i), f = convarm::absolute(f), b = convarm::absolute(b);
    EXPECT_EQ(SUCCESS,
        convolution_general(in32, i.data(), nullptr, f32, f.data(), p, f32, nullptr, tensor1d(DT_F32, c.oc), b.data(),
            0, nullptr, o.refDesc, o.bound.data(), activation(AM_None)));
    return o;
}

const F16 kGuard = F16(1234.0f);

// The whole ARM path of one layer: algorithm, filter bytes and re-layout, scratch bytes, run; the output behind a
// guard value.
Status run_arm(const ConvCase &c, const ConvolutionParamSpec &p, const Operands &o, Arch arch,
    ConvolutionAlgorithm *alg, std::vector<F16> *output)
{
    TensorDesc inputDesc = o.inputDesc;
    std::vector<F16> input = o.input;
    if (c.blocked) {
        inputDesc.df = DF_NCHWC8;
        input = convarm::blocked_input(c, o.input);
    }
    *alg = c.forced;
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            inputDesc, o.filterDesc, o.outputDesc, p, ALG_POLICY_HEURISTIC, alg, DT_F16));
    U32 filterBytes = 0, tmpBytes = 0;
    EXPECT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(o.filterDesc, p, *alg, &filterBytes));
    std::vector<F16> ftm(filterBytes / 2);
    TensorDesc ftmDesc;
    Status status = convolution_transform_filter_arm(o.filterDesc, o.filter.data(), p, *alg, &ftmDesc, ftm.data());
    if (status != SUCCESS) {
        return status;
    }
    EXPECT_EQ(
        SUCCESS, convolution_infer_forward_tmp_bytes_arm(inputDesc, o.filterDesc, o.outputDesc, p, *alg, &tmpBytes));
    std::vector<U8> tmp(tmpBytes);
    output->assign(tensorNumElements(o.outputDesc) + 1, kGuard);
    status = convolution_arm(inputDesc, input.data(), ftmDesc, ftm.data(), p, *alg, ftmDesc, nullptr, o.biasDesc,
        o.bias.data(), tmpBytes, tmp.data(), o.outputDesc, output->data(), c.act, arch);
    EXPECT_EQ(kGuard.bits(), output->back().bits()) << "written past the output";
    output->pop_back();
    return status;
}

double fp16_factor(double D)
{
    return (D + 2) * 8192.0;  // (D + 2) x 2^-11 in units of expect_close's 2^-24
}

// An fp16 result (DF_NCHWC8) against the fp32 portable one, within the bound of half-precision accumulation over D
// products.
void expect_close_fp16(const std::vector<F16> &out, const std::vector<F32> &reference, std::vector<F32> bound, size_t n,
    size_t c, double D, const std::string &what)
{
    for (F32 &b : bound) {
        b += static_cast<F32>(std::ldexp(1.0, -14) / (fp16_factor(D) * std::ldexp(1.0, -24)));
    }
    std::vector<F32> got = widen(out);
    convarm::expect_close(got, reference, bound, n, c, got.size() / n / c, fp16_factor(D), what);
}

F16 model_activation(ActivationMode mode, F16 v)
{
    const float f = static_cast<float>(v);
    if (std::isnan(f) || mode == AM_None) {
        return v;
    }
    F16 r = f > 0.0f ? v : F16(0.0f);
    return (mode == AM_Relu6 && f > 6.0f) ? F16(6.0f) : r;
}

// The kernels' order of operations, one output value at a time (NCHW).
std::vector<F16> model_convolution(const ConvCase &c, const Operands &o, ConvolutionAlgorithm alg)
{
    const U32 fc = c.ic / c.group, ocg = c.oc / c.group;
    const U32 oh = o.refDesc.dims[1], ow = o.refDesc.dims[0];
    std::vector<F16> out(tensorNumElements(o.refDesc));
    auto x = [&](U32 n, U32 ch, I32 y, I32 xx) {
        if (y < 0 || xx < 0 || y >= static_cast<I32>(c.ih) || xx >= static_cast<I32>(c.iw)) {
            return F16(0.0f);
        }
        return o.input[((static_cast<size_t>(n) * c.ic + ch) * c.ih + y) * c.iw + xx];
    };
    for (U32 n = 0; n < c.in; n++) {
        for (U32 oc = 0; oc < c.oc; oc++) {
            const U32 g = oc / ocg;
            for (U32 y = 0; y < oh; y++) {
                for (U32 xo = 0; xo < ow; xo++) {
                    auto product = [&](F16 acc, U32 ci, U32 kh, U32 kw) {
                        const I32 iy = static_cast<I32>(y * c.stride + kh * c.dilation) - static_cast<I32>(c.pad);
                        const I32 ix = static_cast<I32>(xo * c.stride + kw * c.dilation) - static_cast<I32>(c.pad);
                        const F16 w = o.filter[((static_cast<size_t>(oc) * fc + ci) * c.k + kh) * c.k + kw];
                        return halfmodel::hfma(w, x(n, g * fc + ci, iy, ix), acc);
                    };
                    F16 acc;
                    if (alg == CONV_ALG_DIRECT) {
                        acc = F16(0.0f);
                        for (U32 cb = 0; cb < fc / 8; cb++) {
                            for (U32 kh = 0; kh < c.k; kh++) {
                                for (U32 kw = 0; kw < c.k; kw++) {
                                    for (U32 j = 0; j < 8; j++) {
                                        acc = product(acc, 8 * cb + j, kh, kw);
                                    }
                                }
                            }
                        }
                        acc = halfmodel::hadd(acc, o.bias[oc]);
                    } else {
                        acc = o.bias[oc];
                        for (U32 kh = 0; kh < c.k; kh++) {
                            for (U32 kw = 0; kw < c.k; kw++) {
                                for (U32 ci = 0; ci < fc; ci++) {
                                    acc = product(acc, ci, kh, kw);
                                }
                            }
                        }
                    }
                    out[((static_cast<size_t>(n) * c.oc + oc) * oh + y) * ow + xo] = model_activation(c.act.mode, acc);
                }
            }
        }
    }
    return out;
}

class ConvolutionFp16Arm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!armtest::caps(ARM_A55).fp16 || !armtest::caps(ARM_A76).fp16) {
            GTEST_SKIP() << "fp16 not available to ARM_A55 and ARM_A76 on this processor";
        }
    }
};

TEST_F(ConvolutionFp16Arm, MatchesThePortableConvolutionOnBothClassesBitForBit)
{
    for (const ConvCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
        Operands o = operands(c, p, 7);
        std::vector<F16> little, big;
        ConvolutionAlgorithm alg;
        ASSERT_EQ(SUCCESS, run_arm(c, p, o, ARM_A55, &alg, &little));
        EXPECT_EQ(c.expected, alg);
        ASSERT_EQ(SUCCESS, run_arm(c, p, o, ARM_A76, &alg, &big));
        expect_close_fp16(
            little, o.reference, o.bound, c.in, c.oc, static_cast<double>(c.ic / c.group) * c.k * c.k, c.name);
        expect_bits_equal(little, big.data(), big.size(), std::string(c.name) + " ARM_A55 against ARM_A76");
        std::vector<F16> model = model_convolution(c, o, alg);
        std::vector<F16> got = from_nchwc8(little, c.in, c.oc, little.size() / c.in / c.oc);
        expect_bits_equal(model, got.data(), got.size(), std::string(c.name) + " against the model");
    }
}

// The kernel table: the fp16 convolution family on ARM_A55 and ARM_A76 with half precision, the class's own forms;
// nothing on ARM_V8, ARM_V7 or a processor without half precision.
TEST(ConvolutionFp16ArmTable, EachClassReachesItsOwnForms)
{
    const U32 fp16 = QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP;
    ArmConvolutionKernels a55 = arm_convolution_kernels_for(ARM_A55, fp16, 0),
                          a76 = arm_convolution_kernels_for(ARM_A76, fp16, 0);
    EXPECT_EQ(&convolution_gemm_A55_fp16, a55.conv_gemm_fp16);
    EXPECT_EQ(&convolution_gemm_icnchw_A55_fp16, a55.conv_gemm_icnchw_fp16);
    EXPECT_EQ(&convolution_gemm_A76_fp16, a76.conv_gemm_fp16);
    EXPECT_EQ(&convolution_gemm_icnchw_A76_fp16, a76.conv_gemm_icnchw_fp16);
    for (const ArmConvolutionKernels &r : {a55, a76}) {
        EXPECT_EQ(&convolution_direct_fp16, r.conv_direct_fp16);
        EXPECT_EQ(&convolution_fp16, r.conv_fp16);
        EXPECT_EQ(&convolution_transform_filter_fp16, r.conv_transform_filter_fp16);
        EXPECT_EQ(&deconvolution_transform_filter_fp16, r.deconv_transform_filter_fp16);
    }
    for (const ArmConvolutionKernels &r :
        {arm_convolution_kernels_for(ARM_V8, fp16, 0), arm_convolution_kernels_for(ARM_V7, fp16, 0),
            arm_convolution_kernels_for(ARM_A55, 0, 0), arm_convolution_kernels_for(ARM_A76, QIV_HWCAP_FPHP, 0)}) {
        EXPECT_EQ(nullptr, r.conv_fp16);
        EXPECT_EQ(nullptr, r.conv_transform_filter_fp16);
        EXPECT_EQ(nullptr, r.deconv_transform_filter_fp16);
        EXPECT_EQ(nullptr, r.conv_gemm_fp16);
        EXPECT_EQ(nullptr, r.conv_gemm_icnchw_fp16);
        EXPECT_EQ(nullptr, r.conv_direct_fp16);
    }
}

// A class without half precision never runs an fp16 kernel: the dispatch refuses.
TEST(ConvolutionFp16ArmTable, ClassesWithoutHalfPrecisionRefuse)
{
    ConvCase c = kCases[5];
    const ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
    Operands o = operands(c, p, 3);
    std::vector<F16> out(tensorNumElements(o.outputDesc), kGuard);
    std::vector<U8> tmp(1 << 16);
    EXPECT_EQ(NOT_SUPPORTED,
        convolution_arm(o.inputDesc, o.input.data(), o.filterDesc, o.filter.data(), p, CONV_ALG_GEMM, o.filterDesc,
            nullptr, o.biasDesc, o.bias.data(), tmp.size(), tmp.data(), o.outputDesc, out.data(), c.act, ARM_V8));
    for (F16 v : out) {
        ASSERT_EQ(kGuard.bits(), v.bits());
    }
}

// Operands for one kernel call of one group with the filter re-laid for `alg`.
struct KernelCall {
    TensorDesc inputDesc, ftmDesc, outputDesc;
    std::vector<F16> input, ftm, bias, output;
    std::vector<U8> tmp;
};

KernelCall kernel_call(
    U32 ic, U32 ih, U32 iw, U32 oc, U32 k, DataFormat idf, ConvolutionAlgorithm alg, ConvolutionParamSpec p)
{
    KernelCall kc;
    const U32 fnAligned = (oc + 15) / 16 * 16;
    kc.input = random_f16(static_cast<size_t>(ic) * ih * iw, 41);
    std::vector<F16> filter = random_f16(static_cast<size_t>(fnAligned) * ic * k * k, 42);
    kc.bias = random_f16(fnAligned, 43);
    kc.inputDesc = tensor4df(DT_F16, idf, 1, ic, ih, iw);
    TensorDesc filterDesc = tensor4df(DT_F16, DF_NCHW, fnAligned, ic, k, k);
    kc.ftm.assign(filter.size() + 64, F16(0.0f));
    EXPECT_EQ(
        SUCCESS, convolution_transform_filter_fp16(filterDesc, filter.data(), p, alg, &kc.ftmDesc, kc.ftm.data()));
    kc.ftmDesc.dims[3] = oc;
    kc.outputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, oc, convarm::extent(ih, k, p.stride_h, p.pad_top, 1),
        convarm::extent(iw, k, p.stride_w, p.pad_left, 1));
    kc.output.assign(static_cast<size_t>(fnAligned) * kc.outputDesc.dims[0] * kc.outputDesc.dims[1], kGuard);
    kc.tmp.assign(1 << 18, 0);
    return kc;
}

Status call(ConvolutionFp16Kernel kernel, KernelCall &kc, ConvolutionParamSpec p, ActivationParamSpec act)
{
    return kernel(kc.inputDesc, kc.input.data(), kc.ftmDesc, kc.ftm.data(), p, tensor1d(DT_F16, kc.outputDesc.dims[2]),
        kc.bias.data(), kc.tmp.size(), kc.tmp.data(), kc.outputDesc, kc.output.data(), act);
}

void expect_untouched(const std::vector<F16> &out, const char *what)
{
    for (F16 v : out) {
        ASSERT_EQ(kGuard.bits(), v.bits()) << what << ": an output was written";
    }
}

// Shapes and activations the kernels cannot compute are refused before any output is written: output channels that
// are not whole blocks (oc = 20: the third block would stay half unwritten; the direct kernel's 16-channel panels),
// activations the kernel lacks, and an input whose layout the kernel would misread.
TEST_F(ConvolutionFp16Arm, RefusedShapesActivationsAndLayoutsWriteNothing)
{
    enum Which { DIRECT, GEMM, ICNCHW, DISPATCH };
    struct Refusal {
        const char *what;
        Which kernel;
        U32 ic, oc;
        DataFormat idf;
        ActivationMode mode;
    };
    const Refusal refusals[] = {
        {"direct, oc 20", DIRECT, 8, 20, DF_NCHWC8, AM_None},
        {"direct, oc 24", DIRECT, 8, 24, DF_NCHWC8, AM_None},
        {"direct, ReLU6", DIRECT, 8, 16, DF_NCHWC8, AM_Relu6},
        {"direct, plain input", DIRECT, 8, 16, DF_NCHW, AM_None},
        {"GEMM, oc 20", GEMM, 8, 20, DF_NCHWC8, AM_None},
        {"GEMM, sigmoid", GEMM, 8, 16, DF_NCHWC8, AM_Sigmoid},
        {"GEMM, h-swish", GEMM, 8, 16, DF_NCHWC8, AM_HSwish},
        {"GEMM, plain input", GEMM, 8, 16, DF_NCHW, AM_None},
        {"NCHW GEMM, oc 20", ICNCHW, 3, 20, DF_NCHW, AM_None},
        {"NCHW GEMM, tanh", ICNCHW, 3, 16, DF_NCHW, AM_TanH},
        {"NCHW GEMM, NHWC input", ICNCHW, 8, 16, DF_NHWC, AM_None},
        {"dispatch, NHWC input", DISPATCH, 8, 16, DF_NHWC, AM_None},
    };
    ConvolutionParamSpec p = record(16, 3, 1, 1, 1, 1);
    for (Arch arch : {ARM_A55, ARM_A76}) {
        const ArmConvolutionKernels row = armtest::conv_row(arch);
        for (const Refusal &r : refusals) {
            SCOPED_TRACE(r.what);
            const ConvolutionAlgorithm alg = r.kernel == DIRECT ? CONV_ALG_DIRECT : CONV_ALG_GEMM;
            KernelCall kc = kernel_call(r.ic, 6, 6, r.oc, 3, r.idf, alg, p);
            Status status;
            if (r.kernel == DISPATCH) {
                status = convolution_fp16(kc.inputDesc, kc.input.data(), kc.ftmDesc, kc.ftm.data(), p,
                    CONV_ALG_GEMM_ICNCHW, tensor1d(DT_F16, r.oc), kc.bias.data(), kc.tmp.size(), kc.tmp.data(),
                    kc.outputDesc, kc.output.data(), activation(r.mode), arch);
            } else {
                ConvolutionFp16Kernel k = r.kernel == DIRECT ? row.conv_direct_fp16
                    : r.kernel == GEMM                       ? row.conv_gemm_fp16
                                                             : row.conv_gemm_icnchw_fp16;
                status = call(k, kc, p, activation(r.mode));
            }
            EXPECT_EQ(NOT_SUPPORTED, status);
            expect_untouched(kc.output, r.what);
        }
    }
    // The dispatch: the algorithm has no kernel (2) or fn per group is no whole block.
    ConvCase c = {"oc20", 1, 8, 5, 5, 20, 3, 1, 1, 1, 1, true, activation(AM_None), CONV_ALG_GEMM, CONV_ALG_GEMM};
    const ConvolutionParamSpec q = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
    Operands o = operands(c, q, 5);
    std::vector<F16> out(tensorNumElements(o.outputDesc), kGuard);
    std::vector<U8> tmp(1 << 16);
    EXPECT_EQ(NOT_SUPPORTED,
        convolution_arm(o.inputDesc, o.input.data(), o.filterDesc, o.filter.data(), q, CONV_ALG_GEMM, o.filterDesc,
            nullptr, o.biasDesc, o.bias.data(), tmp.size(), tmp.data(), o.outputDesc, out.data(), c.act, ARM_A76));
    expect_untouched(out, "dispatch, oc = 20");
}

// Filters whose output channels per group are no whole blocks (of 8; of 16 for the direct layout) are refused by the
// re-layout: its 8-channel tail would read past the group's weights.
TEST_F(ConvolutionFp16Arm, FilterRelayoutRefusesPartialBlocks)
{
    std::vector<F16> filter = random_f16(48 * 8 * 9, 9), ftm(48 * 8 * 36 + 64);
    TensorDesc ftmDesc;
    struct Refused {
        U32 fn, group;
        ConvolutionAlgorithm alg;
    };
    for (Refused r : {Refused{12, 1, CONV_ALG_GEMM}, Refused{8, 2, CONV_ALG_GEMM}, Refused{20, 1, CONV_ALG_WINOGRAD},
             Refused{24, 1, CONV_ALG_DIRECT}, Refused{48, 2, CONV_ALG_DIRECT}, Refused{8, 0, CONV_ALG_GEMM}}) {
        TensorDesc f = tensor4df(DT_F16, DF_NCHW, r.fn, 8, 3, 3);
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_transform_filter_fp16(
                f, filter.data(), record(r.fn, 3, 1, 1, 1, r.group), r.alg, &ftmDesc, ftm.data()))
            << r.fn << " channels in " << r.group << " groups";
    }
    for (I32 alg : {0, 2, 6, 10}) {
        EXPECT_EQ(NOT_MATCH,
            convolution_transform_filter_fp16(tensor4df(DT_F16, DF_NCHW, 16, 8, 3, 3), filter.data(),
                record(16, 3, 1, 1, 1, 1), alg, &ftmDesc, ftm.data()));
    }
}

// The layouts by their formulas: fn_g = 24 in two groups of a 3 x 3 filter with fc = 2 (one 16-channel block and the
// 8-channel tail; group 1 starts 432 values after group 0), the direct layout's whole blocks, and the Winograd tile
// of a single unit weight.
TEST_F(ConvolutionFp16Arm, FilterLayoutsByFormula)
{
    const U32 fn = 48, fc = 2, K = 9;
    std::vector<F16> filter(fn * fc * K);
    for (size_t i = 0; i < filter.size(); i++) {
        filter[i] = F16(static_cast<float>(i));
    }
    std::vector<F16> ftm(fn * fc * K + 64, kGuard);
    TensorDesc ftmDesc;
    ASSERT_EQ(SUCCESS,
        convolution_transform_filter_fp16(tensor4df(DT_F16, DF_NCHW, fn, fc, 3, 3), filter.data(),
            record(fn, 3, 1, 1, 1, 2), CONV_ALG_GEMM, &ftmDesc, ftm.data()));
    EXPECT_EQ(DF_NHWCN16, ftmDesc.df);
    EXPECT_EQ(fn, ftmDesc.dims[3]);
    for (U32 g = 0; g < 2; g++) {
        for (U32 o = 0; o < 24; o++) {
            for (U32 c = 0; c < fc; c++) {
                for (U32 s = 0; s < K; s++) {
                    const size_t at =
                        g * 432 + (o < 16 ? (s * fc + c) * 16 + o : 16 * K * fc + (s * fc + c) * 8 + o - 16);
                    ASSERT_EQ(static_cast<float>(((g * 24 + o) * fc + c) * K + s), static_cast<float>(ftm[at]));
                }
            }
        }
    }
    EXPECT_EQ(kGuard.bits(), ftm[fn * fc * K].bits());
    // Direct: whole blocks only, (c K + s) 16 + l.
    ASSERT_EQ(SUCCESS,
        convolution_transform_filter_fp16(tensor4df(DT_F16, DF_NCHW, 32, fc, 3, 3), filter.data(),
            record(32, 3, 1, 1, 1, 1), CONV_ALG_DIRECT, &ftmDesc, ftm.data()));
    EXPECT_EQ(DF_NCHWN16, ftmDesc.df);
    for (U32 o = 0; o < 32; o++) {
        for (U32 r = 0; r < fc * K; r++) {
            ASSERT_EQ(
                static_cast<float>(o * fc * K + r), static_cast<float>(ftm[(o / 16) * 16 * fc * K + r * 16 + o % 16]));
        }
    }
    // Winograd, g[0][0] = 1 of (o 0, c 0): U[i][j] = G[i][0] G[j][0] in half precision, column 5 and row 5 zero.
    std::vector<F16> unit(8 * 1 * 9, F16(0.0f));
    unit[0] = F16(1.0f);
    ASSERT_EQ(SUCCESS,
        convolution_transform_filter_fp16(tensor4df(DT_F16, DF_NCHW, 8, 1, 3, 3), unit.data(), record(8, 3, 1, 1, 1, 1),
            CONV_ALG_WINOGRAD, &ftmDesc, ftm.data()));
    EXPECT_EQ(DF_HWNCN16, ftmDesc.df);
    EXPECT_EQ(6u, ftmDesc.dims[0]);
    const float G0[6] = {0.25f, -0.1666259765625f, -0.1666259765625f, 0.041656494140625f, 0.041656494140625f, 0.0f};
    for (U32 i = 0; i < 6; i++) {
        for (U32 j = 0; j < 6; j++) {
            const float want = static_cast<float>(F16(static_cast<float>(F16(G0[i] * 1.0f)) * G0[j]));
            EXPECT_EQ(want, static_cast<float>(ftm[(6 * i + j) * 8])) << i << ", " << j;
            EXPECT_EQ(0.0f, static_cast<float>(ftm[(6 * i + j) * 8 + 1]));
        }
    }
    EXPECT_EQ(0.0625f, static_cast<float>(ftm[0]));
}

// 5-D convolutions whose tables would coincide without the depth stride in the key: it = 4, ft = 1 gives ot = 2 for
// depth strides 2 and 3.
TEST_F(ConvolutionFp16Arm, OffsetKeyHoldsTheDepthStride)
{
    const U32 ic = 8, it = 4, ih = 5, iw = 6, oc = 8;
    std::vector<F16> input = random_f16(ic * it * ih * iw, 5), filter = random_f16(oc * ic, 6),
                     bias = random_f16(oc, 7);
    std::vector<F32> i32 = widen(input), f32 = widen(filter), b32 = widen(bias);
    for (Arch arch : {ARM_A55, ARM_A76}) {
        for (U32 strideT : {2u, 3u}) {
            ConvolutionParamSpec p = record(oc, 1, 1, 0, 1, 1);
            p.stride_t = strideT;
            TensorDesc in = desc_innermost_first(DT_F16, DF_NCHW, {iw, ih, it, ic, 1});
            TensorDesc f = desc_innermost_first(DT_F16, DF_NCHW, {1, 1, 1, ic, oc});
            TensorDesc ref = desc_innermost_first(DT_F32, DF_NCHW, {iw, ih, 2, oc, 1});
            TensorDesc outDesc = desc_innermost_first(DT_F16, DF_NCHWC8, {iw, ih, 2, oc, 1});
            TensorDesc in32 = in, fd32 = f;
            in32.dt = fd32.dt = DT_F32;
            std::vector<F32> expected(tensorNumElements(ref)), bound(expected.size(), 10.0f);
            ASSERT_EQ(SUCCESS,
                convolution_general(in32, i32.data(), nullptr, fd32, f32.data(), p, fd32, nullptr, tensor1d(DT_F32, oc),
                    b32.data(), 0, nullptr, ref, expected.data(), activation(AM_None)));
            ConvolutionAlgorithm alg = CONV_ALG_UNSET;
            ASSERT_EQ(SUCCESS,
                convolution_infer_forward_algorithm_arm(in, f, outDesc, p, ALG_POLICY_HEURISTIC, &alg, DT_F16));
            U32 fb = 0, tb = 0;
            ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(f, p, alg, &fb));
            std::vector<F16> ftm(fb / 2);
            TensorDesc ftmDesc;
            ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(f, filter.data(), p, alg, &ftmDesc, ftm.data()));
            ASSERT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(in, f, outDesc, p, alg, &tb));
            std::vector<U8> tmp(tb);
            std::vector<F16> out(expected.size());
            ASSERT_EQ(SUCCESS,
                convolution_arm(in, input.data(), ftmDesc, ftm.data(), p, alg, ftmDesc, nullptr, tensor1d(DT_F16, oc),
                    bias.data(), tb, tmp.data(), outDesc, out.data(), activation(AM_None), arch));
            expect_close_fp16(out, expected, bound, 1, oc, ic, "depth stride");
        }
    }
}

TEST(ConvolutionFp16ArmDeathTest, FilterInAnotherLayoutEndsTheProcess)
{
    if (!armtest::caps(ARM_A76).fp16) {
        GTEST_SKIP() << "fp16 not available to ARM_A76 on this processor";
    }
    ConvolutionParamSpec p = record(16, 3, 1, 1, 1, 1);
    KernelCall g = kernel_call(8, 6, 6, 16, 3, DF_NCHWC8, CONV_ALG_DIRECT, p);  // DF_NCHWN16
    EXPECT_FATAL(call(armtest::conv_row(ARM_A76).conv_gemm_fp16, g, p, activation(AM_None)), "Not Match");
    KernelCall d = kernel_call(8, 6, 6, 16, 3, DF_NCHWC8, CONV_ALG_GEMM, p);  // DF_NHWCN16
    EXPECT_FATAL(call(armtest::conv_row(ARM_A76).conv_direct_fp16, d, p, activation(AM_None)), "Not Match");
    // A Winograd filter that is not 3 x 3 has no tiles.
    std::vector<F16> filter = random_f16(16 * 8 * 25, 9), ftm(16 * 8 * 36 + 64);
    TensorDesc ftmDesc;
    EXPECT_FATAL(convolution_transform_filter_arm(tensor4df(DT_F16, DF_NCHW, 16, 8, 5, 5), filter.data(),
                     record(16, 5, 1, 2, 1, 1), CONV_ALG_WINOGRAD, &ftmDesc, ftm.data()),
        "Not Supported");
}

// The deconvolution re-layouts against the portable deconvolution: a stride-1 deconvolution is the convolution of
// the input with the rotated, channel-swapped filter and the paddings k - 1 - p, so the DF_NHWCN16 filter runs on the
// fp16 GEMM convolution kernels; the channel-wise DF_NCHWC8 filter matches the fp32 re-layout value for value.
TEST_F(ConvolutionFp16Arm, DeconvolutionFilterRelayoutAgainstThePortableDeconvolution)
{
    struct DeconvCase {
        const char *name;
        U32 in, ic, ih, iw, oc, k, pad;
        I32 alg;
    };
    const DeconvCase cases[] = {
        {"gemm_3x3_p1", 1, 16, 5, 4, 24, 3, 1, CONV_ALG_GEMM},
        {"gemm_4x4_p2_batch2", 2, 8, 4, 5, 16, 4, 2, CONV_ALG_GEMM_ICNCHW},
        {"gemm_1x1", 1, 2, 3, 3, 8, 1, 0, CONV_ALG_GEMM},
    };
    for (Arch arch : {ARM_A55, ARM_A76}) {
        for (const DeconvCase &c : cases) {
            SCOPED_TRACE(c.name);
            ConvolutionParamSpec p = record(c.oc, c.k, 1, c.pad, 1, 1);
            const U32 oh = c.ih - 1 + c.k - 2 * c.pad, ow = c.iw - 1 + c.k - 2 * c.pad;
            std::vector<F16> input = random_f16(static_cast<size_t>(c.in) * c.ic * c.ih * c.iw, 51);
            std::vector<F16> filter = random_f16(static_cast<size_t>(c.ic) * c.oc * c.k * c.k, 52, -0.5f, 0.5f);
            std::vector<F16> bias = random_f16(c.oc, 53);
            TensorDesc fDesc = tensor4df(DT_F16, DF_NCHW, c.ic, c.oc, c.k, c.k);
            TensorDesc in32 = tensor4df(DT_F32, DF_NCHW, c.in, c.ic, c.ih, c.iw), f32 = fDesc;
            f32.dt = DT_F32;
            TensorDesc refDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.oc, oh, ow);
            std::vector<F32> expected(tensorNumElements(refDesc)), bound(expected.size());
            std::vector<F32> i = widen(input), f = widen(filter), b = widen(bias);
            ASSERT_EQ(SUCCESS,
                deconvolution_general(in32, i.data(), f32, f.data(), p, f32, nullptr, tensor1d(DT_F32, c.oc), b.data(),
                    refDesc, expected.data(), activation(AM_Relu)));
            i = convarm::absolute(i), f = convarm::absolute(f), b = convarm::absolute(b);
            ASSERT_EQ(SUCCESS,
                deconvolution_general(in32, i.data(), f32, f.data(), p, f32, nullptr, tensor1d(DT_F32, c.oc), b.data(),
                    refDesc, bound.data(), activation(AM_None)));
            std::vector<F16> ftm(filter.size() + 64);
            TensorDesc ftmDesc;
            ASSERT_EQ(
                SUCCESS, deconvolution_transform_filter_arm(fDesc, filter.data(), c.alg, &ftmDesc, ftm.data(), arch));
            EXPECT_EQ(DF_NHWCN16, ftmDesc.df);
            EXPECT_EQ(c.oc, ftmDesc.dims[3]);
            EXPECT_EQ(c.ic, ftmDesc.dims[2]);
            ConvolutionParamSpec q = record(c.oc, c.k, 1, c.k - 1 - c.pad, 1, 1);
            TensorDesc inDesc = tensor4df(DT_F16, DF_NCHW, c.in, c.ic, c.ih, c.iw);
            TensorDesc outDesc = tensor4df(DT_F16, DF_NCHWC8, c.in, c.oc, oh, ow);
            std::vector<U8> tmp(1 << 18);
            std::vector<F16> out(tensorNumElements(outDesc));
            ASSERT_EQ(SUCCESS,
                convolution_fp16(inDesc, input.data(), ftmDesc, ftm.data(), q, CONV_ALG_GEMM_ICNCHW,
                    tensor1d(DT_F16, c.oc), bias.data(), tmp.size(), tmp.data(), outDesc, out.data(),
                    activation(AM_Relu), arch));
            expect_close_fp16(out, expected, bound, c.in, c.oc, c.ic * c.k * c.k, c.name);
        }
        // Channel-wise: the fp32 re-layout's order, value for value.
        std::vector<F16> cw = random_f16(16 * 9, 61), ftm(16 * 9 + 64);
        std::vector<F32> cw32 = widen(cw), ftm32(16 * 9 + 64);
        TensorDesc ftmDesc, ftmDesc32;
        ASSERT_EQ(SUCCESS,
            deconvolution_transform_filter_arm(tensor4df(DT_F16, DF_NCHW, 1, 16, 3, 3), cw.data(),
                CONV_ALG_DECONV_CHANNELWISE, &ftmDesc, ftm.data(), arch));
        ASSERT_EQ(SUCCESS,
            deconvolution_transform_filter_arm(tensor4df(DT_F32, DF_NCHW, 1, 16, 3, 3), cw32.data(),
                CONV_ALG_DECONV_CHANNELWISE, &ftmDesc32, ftm32.data(), arch));
        EXPECT_EQ(DF_NCHWC8, ftmDesc.df);
        for (U32 j = 0; j < 16 * 9; j++) {
            ASSERT_EQ(ftm32[j], static_cast<F32>(ftm[j])) << j;
        }
        // Winograd: the tile of a rotated kernel whose only non-zero value is g[2][2] (f[0][0] = 1).
        std::vector<F16> w(8 * 2 * 9, F16(0.0f)), wt(8 * 2 * 36 + 64);
        w[8] = F16(1.0f);  // input channel 0, output channel 0, kernel position 8
        ASSERT_EQ(SUCCESS,
            deconvolution_transform_filter_arm(
                tensor4df(DT_F16, DF_NCHW, 2, 8, 3, 3), w.data(), CONV_ALG_WINOGRAD, &ftmDesc, wt.data(), arch));
        EXPECT_EQ(DF_HWNCN16, ftmDesc.df);
        const float row0[6] = {
            0.0625f, -0.041656494140625f, -0.041656494140625f, 0.01041412353515625f, 0.01041412353515625f, 0.0f};
        for (U32 v = 0; v < 6; v++) {
            EXPECT_EQ(row0[v], static_cast<float>(wt[(v * 2 + 0) * 8 + 0])) << v;  // point v, input channel 0, lane 0
        }
        std::vector<F16> before = wt;
        for (I32 alg : {2, 6, 7, 8, 10}) {
            EXPECT_EQ(NOT_MATCH,
                deconvolution_transform_filter_arm(
                    tensor4df(DT_F16, DF_NCHW, 2, 8, 3, 3), w.data(), alg, &ftmDesc, wt.data(), arch));
        }
        expect_bits_equal(before, wt.data(), wt.size(), "refused algorithm");
    }
}

// Output channels that are no whole blocks of 8 and a Winograd kernel that is not 3 x 3 end the process: the blocks
// would read past the filter.
TEST(ConvolutionFp16ArmDeathTest, DeconvolutionRelayoutRefusesPartialBlocks)
{
    if (!armtest::caps(ARM_A76).fp16) {
        GTEST_SKIP() << "fp16 not available to ARM_A76 on this processor";
    }
    std::vector<F16> filter = random_f16(4 * 12 * 25, 3), ftm(4 * 16 * 36 + 64);
    TensorDesc ftmDesc;
    EXPECT_FATAL(deconvolution_transform_filter_arm(tensor4df(DT_F16, DF_NCHW, 4, 12, 3, 3), filter.data(),
                     CONV_ALG_GEMM, &ftmDesc, ftm.data(), ARM_A76),
        "Not Supported");
    EXPECT_FATAL(deconvolution_transform_filter_arm(tensor4df(DT_F16, DF_NCHW, 2, 8, 5, 5), filter.data(),
                     CONV_ALG_WINOGRAD, &ftmDesc, ftm.data(), ARM_A76),
        "Not Supported");
    EXPECT_FATAL(deconvolution_transform_filter_arm(tensor4df(DT_F16, DF_NCHW, 2, 8, 3, 3), filter.data(),
                     CONV_ALG_DECONV_CHANNELWISE, &ftmDesc, ftm.data(), ARM_A76),
        "1 == fn");
}

}  // namespace
