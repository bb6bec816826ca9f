// The convolution, deconvolution and pooling operators slot by slot: shapes of 3-D, grouped and depthwise layers,
// the 8-bit integer mode's type changes, weight binding in place, the algorithm map, and the pooling front-end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "conv_family_models.h"
#include "convolution_cpu.hpp"
#include "deconvolution_cpu.hpp"
#include "factory_cpu.hpp"
#include "fatal_check.h"
#include "regression_network.h"
#include "pooling_cpu.hpp"

namespace {

using conv_model::Shape;

// Builds a 2-D layer record with stride and dilation 1 and the same padding on all four sides. For
// 3-D inputs the height fields act on the sequence length, so those tests pass the length kernel
// as kh and 1 as kw.
ConvolutionParamSpec conv_record(U32 oc, U32 kh, U32 kw, U32 group, U32 type, U32 pad = 0)
{
    ConvolutionParamSpec p;
    // Fields not assigned below stay zero, so a test that needs another value has to set it on the
    // returned record, as the deconvolution test does with its stride and paddings.
    std::memset(&p, 0, sizeof(p));
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = kh;
    p.kernel_w = kw;
    p.stride_t = p.stride_h = p.stride_w = 1;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.group = group;
    p.dilation_t = p.dilation_h = p.dilation_w = 1;
    p.convolution_type = type;
    return p;
}

ActivationParamSpec none()
{
    return conv_model::activation(AM_None);
}

// Runs the shape slots in the order the operators need: processor kind and name first, then shape
// inference, which writes the descriptor of output, then the binding of both tensors. It fits
// operators of one input and one output on the portable schedule. Tests with a residual input,
// another processor kind or an expected error status make these calls themselves.
template <typename Op>
void prepare_shapes(Op &op, Tensor &input, Tensor &output)
{
    op.set_arch(CPU_GENERAL);
    // The name is visible outside the operator: the fatal messages begin with "layer: " and the
    // algorithm map stores its choice under this key.
    op.set_name("layer");
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller would
    // carry on with unbound tensors.
    ASSERT_EQ(op.infer_output_tensors_size({&input}, {&output}), SUCCESS);
    op.set_io_tensors({input}, {output});
}

// The 3-D input is a sequence of 100 steps with 40 channels, and the kernel of 3 slides along the
// steps. Without padding and with stride 1 the output has 100 - 3 + 1 = 98 steps. The test also
// checks that the later slots leave both descriptors at rank 3.
TEST(ConvolutionOperator, ThreeDimensionalInputGivesAThreeDimensionalOutput)
{
    ConvolutionCPU op(DT_F32, conv_record(16, 3, 1, 1, CONV_TYPE_POINTWISE), none(), none());
    Tensor input(CPUMem);
    input.resize(tensor3df(DT_F32, DF_MTK, 1, 40, 100));  // dims [100, 40, 1]
    Tensor output(CPUMem);
    prepare_shapes(op, input, output);
    TensorDesc d = output.get_desc();
    ASSERT_EQ(d.nDims, 3u);
    EXPECT_EQ(d.dims[0], 98u);
    EXPECT_EQ(d.dims[1], 16u);
    EXPECT_EQ(d.dims[2], 1u);
    // Filter dims run from the innermost outwards: width 1, height 3, the 40 input channels, then
    // the 16 output channels. Shape inference has already created this tensor, before any weights
    // are given.
    TensorDesc filter = op.get_weight_tensors()[0].get_desc();
    EXPECT_EQ(filter.dims[0], 1u);
    EXPECT_EQ(filter.dims[1], 3u);
    EXPECT_EQ(filter.dims[2], 40u);
    EXPECT_EQ(filter.dims[3], 16u);
    // The slots that widen the shared descriptors restore them.
    output.alloc();
    op.set_io_tensors({input}, {output});
    // A null map is accepted; the operator then chooses without storing the choice.
    EXPECT_EQ(op.infer_forward_algorithm(nullptr), SUCCESS);
    op.infer_tmp_bytes();
    EXPECT_EQ(input.get_desc().nDims, 3u);
    EXPECT_EQ(output.get_desc().nDims, 3u);
}

// The same 32-channel input goes through three layer types to show how dims[2] and dims[3] of the
// filter change. The output tensor is reused, and each shape inference overwrites its descriptor.
TEST(ConvolutionOperator, FilterShapesByType)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 32, 8, 8));
    Tensor output(CPUMem);
    ConvolutionCPU grouped(DT_F32, conv_record(16, 3, 3, 2, CONV_TYPE_POINTWISE, 1), none(), none());
    prepare_shapes(grouped, input, output);
    TensorDesc f = grouped.get_weight_tensors()[0].get_desc();
    // With 2 groups each filter sees 32 / 2 = 16 input channels; dims[3] is the full count of 16
    // output channels.
    EXPECT_EQ(f.dims[2], 16u);
    EXPECT_EQ(f.dims[3], 16u);
    ConvolutionCPU depthwise(DT_F32, conv_record(32, 3, 3, 32, CONV_TYPE_DEPTHWISE, 1), none(), none());
    prepare_shapes(depthwise, input, output);
    f = depthwise.get_weight_tensors()[0].get_desc();
    // A depthwise filter keeps the channel count in dims[2] and has 1 in dims[3], as no channel is
    // mixed with another.
    EXPECT_EQ(f.dims[2], 32u);
    EXPECT_EQ(f.dims[3], 1u);
    ConvolutionCPU dwpw(DT_F32, conv_record(24, 3, 3, 32, CONV_TYPE_DEPTHWISE_POINTWISE, 1), none(), none());
    prepare_shapes(dwpw, input, output);
    // The combined layer holds two filters and two biases, the depthwise one first. The depthwise
    // bias has one value per input channel, 32, and the pointwise bias one per output channel, 24.
    ASSERT_EQ(dwpw.get_weight_tensors().size(), 2u);
    EXPECT_EQ(dwpw.get_weight_tensors()[1].get_desc().dims[3], 24u);
    ASSERT_EQ(dwpw.get_bias_tensors().size(), 2u);
    EXPECT_EQ(dwpw.get_bias_tensors()[0].get_desc().dims[0], 32u);
    EXPECT_EQ(dwpw.get_bias_tensors()[1].get_desc().dims[0], 24u);
    EXPECT_EQ(output.get_desc().dims[2], 24u);
}

// A depthwise layer has one group a channel: a record of other groups would be computed as something it is not.
TEST(ConvolutionOperatorDeathTest, DepthwiseGroupsOtherThanTheChannelsAreRefused)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 8, 8));
    Tensor output(CPUMem);
    for (U32 type : {CONV_TYPE_DEPTHWISE, CONV_TYPE_DEPTHWISE_POINTWISE}) {
        // With 8 input channels only 8 groups would be valid. The value 16 equals the record's
        // output channels, so it shows that the groups are compared with the input and not with
        // the output.
        for (U32 group : {0u, 1u, 4u, 16u}) {
            ConvolutionCPU op(DT_F32, conv_record(16, 3, 3, group, type, 1), none(), none());
            EXPECT_FATAL(prepare_shapes(op, input, output),
                "layer: a depthwise layer convolves each of its 8 input channels alone, but the record gives " +
                    std::to_string(group) + " groups");
        }
    }
    enginetest::expect_refused("regression-depthwise-group-4");
}

// A depthwise layer adds one bias a channel to each of its input channels: a record of fewer output channels sizes
// the bias for those only.
TEST(ConvolutionOperatorDeathTest, DepthwiseLayersOfFewerOutputsThanInputsAreRefused)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 32, 8, 8));
    Tensor output(CPUMem);
    // All the counts lie below the 32 input channels, up to 31, one short of the limit. Multiples
    // of 8 are avoided too, so the refusal does not depend on the blocked layout.
    for (U32 outputs : {1u, 9u, 12u, 20u, 31u}) {
        ConvolutionCPU op(DT_F32, conv_record(outputs, 3, 3, 32, CONV_TYPE_DEPTHWISE, 1), none(), none());
        EXPECT_FATAL(prepare_shapes(op, input, output),
            "layer: a depthwise layer gives one output channel per input channel, 32, but the record gives " +
                std::to_string(outputs) + " output channels");
    }
    // The matching count of 32 has to pass, which fixes the limit from the other side.
    ConvolutionCPU same(DT_F32, conv_record(32, 3, 3, 32, CONV_TYPE_DEPTHWISE, 1), none(), none());
    prepare_shapes(same, input, output);
    EXPECT_EQ(output.get_desc().dims[2], 32u);
    enginetest::expect_refused("regression-depthwise-1-of-24-outputs");
}

// Follows the type of an 8-bit layer through shape inference. A plain NCHW input makes the layer
// fall back to fp16 in both its own type and its output. A blocked NCHWC8 input keeps the
// quantised type and gives int8 output. The float pointwise type keeps DT_F16_8Q as the output
// type, and the scale lists set further down give an fp32 output.
TEST(ConvolutionOperator, QuantisedLayerTypes)
{
    Tensor output(CPUMem);
    Tensor plain(CPUMem);
    plain.resize(tensor4df(DT_F16, DF_NCHW, 1, 8, 4, 4));
    ConvolutionCPU fallsBack(DT_F16_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    prepare_shapes(fallsBack, plain, output);
    EXPECT_EQ(fallsBack.get_dt(), DT_F16);
    EXPECT_EQ(output.get_desc().dt, DT_F16);

    Tensor blocked(CPUMem);
    blocked.resize(tensor4df(DT_F16, DF_NCHWC8, 1, 8, 4, 4));
    ConvolutionCPU stays(DT_F16_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    prepare_shapes(stays, blocked, output);
    EXPECT_EQ(stays.get_dt(), DT_F16_8Q);
    EXPECT_EQ(output.get_desc().dt, DT_I8);

    ConvolutionCPU floatType(DT_F16_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE_FLOAT, 1), none(), none());
    prepare_shapes(floatType, blocked, output);
    EXPECT_EQ(output.get_desc().dt, DT_F16_8Q);

    ConvolutionCPU floatOutput(DT_F32_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    // Each list holds a pointer to a local scale, not the value itself. The locals and the lists
    // stay in scope for both operators that receive them.
    QuantSpec lists[2];
    F32 first = 0.5f, last = -2.0f;
    lists[0].num_scale = 1;
    lists[0].scale = &first;
    lists[1].num_scale = 1;
    lists[1].scale = &last;
    floatOutput.set_feature_scale(2, lists);
    Tensor blocked32(CPUMem);
    blocked32.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 4));
    prepare_shapes(floatOutput, blocked32, output);
    EXPECT_EQ(output.get_desc().dt, DT_F32);
    ConvolutionCPU onArm(DT_F32_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    onArm.set_feature_scale(2, lists);
    onArm.set_arch(ARM_A55);
    // Shape inference is called directly because prepare_shapes would set the processor kind back
    // to CPU_GENERAL and hide the refusal.
    EXPECT_FATAL(onArm.infer_output_tensors_size({&blocked32}, {&output}),
        "ARMv8.2 processors do NOT SUPPORT INT8_FP32 mix precision inference");
}

// Two kinds of refusal: a convolution type of 7 ends with a fatal message, while a 2-D input comes
// back as the NOT_SUPPORTED status. Callers therefore have to check the status as well.
TEST(ConvolutionOperator, UnknownTypeAndRankAreRefused)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHW, 1, 8, 4, 4));
    Tensor output(CPUMem);
    ConvolutionCPU op(DT_F32, conv_record(8, 3, 3, 1, 7, 1), none(), none());
    op.set_arch(CPU_GENERAL);
    // The text is a regular expression, so the closing bracket of the message is escaped.
    EXPECT_FATAL(op.infer_output_tensors_size({&input}, {&output}), "Not Supported\\) = NOT_SUPPORTED");
    Tensor twoD(CPUMem);
    twoD.resize(tensor2df(DT_F32, DF_NORMAL, 4, 4));
    EXPECT_EQ(op.infer_output_tensors_size({&twoD}, {&output}), NOT_SUPPORTED);
}

// Follows the filters from the model record to the transform. Binding points the filter tensors
// straight into the record, so its buffer has to live until transform_filter has replaced them.
// The pointwise bias is held in memory of its own.
TEST(ConvolutionOperator, BindsFiltersInPlaceAndRefusesShortRecords)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 5, 5));
    Tensor output(CPUMem);
    ConvolutionCPU op(DT_F32, conv_record(16, 3, 3, 8, CONV_TYPE_DEPTHWISE_POINTWISE, 1), none(), none());
    prepare_shapes(op, input, output);
    // The record holds the depthwise part first: 8 filters of 3 x 3 are 72 values, then 16 x 8 =
    // 128 pointwise values, 200 floats or 800 bytes in all. The biases follow the same order, 8
    // then 16.
    std::vector<F32> weights(8 * 9 + 16 * 8, 0.5f), biases(8 + 16, 0.25f);
    WeightSpec spec;
    std::memset(&spec, 0, sizeof(spec));
    spec.mdt = DT_F32;
    spec.weight_bytes = (U32)weights.size() * 4;
    spec.weight = reinterpret_cast<U8 *>(weights.data());
    spec.vec_bytes = (U32)biases.size() * 4;
    spec.vec = reinterpret_cast<U8 *>(biases.data());
    op.set_weight_spec(spec);
    op.set_has_bias(true);
    ASSERT_EQ(op.init_weight_bias_from_model(nullptr), SUCCESS);
    auto ptr = [](Tensor t) { return static_cast<CpuMemory *>(t.get_memory().get())->get_ptr(); };
    EXPECT_EQ(ptr(op.get_weight_tensors()[0]), spec.weight);
    // The pointwise filter starts after the 72 depthwise floats, 288 bytes into the record.
    EXPECT_EQ(ptr(op.get_weight_tensors()[1]), spec.weight + 8 * 9 * 4);
    // The second bias does not point into the record, so its value is checked as well, to show
    // that the contents arrived.
    EXPECT_NE(ptr(op.get_bias_tensors()[1]), spec.vec + 8 * 4);
    EXPECT_EQ(static_cast<F32 *>(ptr(op.get_bias_tensors()[1]))[0], 0.25f);

    // After the transform no filter points into the record.
    output.alloc();
    op.set_io_tensors({input}, {output});
    ASSERT_EQ(op.infer_forward_algorithm(nullptr), SUCCESS);
    // The extra byte keeps the scratch tensor from having size zero when the operator needs none.
    // The scratch has to be set before the transform, and its size is asked for after the
    // algorithm is chosen.
    op.set_temp(make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, op.infer_tmp_bytes() + 1)));
    ASSERT_EQ(op.transform_filter(), SUCCESS);
    EXPECT_NE(ptr(op.get_weight_tensors()[0]), spec.weight);
    EXPECT_NE(ptr(op.get_weight_tensors()[1]), spec.weight + 8 * 9 * 4);
    EXPECT_EQ(op.get_weight_tensors()[1].get_desc().dims[3], 16u);

    ConvolutionCPU shortRecord(DT_F32, conv_record(16, 3, 3, 8, CONV_TYPE_DEPTHWISE_POINTWISE, 1), none(), none());
    prepare_shapes(shortRecord, input, output);
    // Taking off one float leaves 796 bytes. The buffer itself is still whole; the refusal comes
    // from the declared size alone.
    spec.weight_bytes -= 4;
    shortRecord.set_weight_spec(spec);
    shortRecord.set_has_bias(true);
    EXPECT_FATAL(shortRecord.init_weight_bias_from_model(nullptr), "needs 800 weight bytes, but the model holds 796");
}

// With no scale in the record, the transform measures one from the fp16 filter and stores the
// filter as int8. The filter has 8 x 8 channels of 3 x 3 values, 576 in all.
TEST(ConvolutionOperator, QuantisedFilterTakesTheStoredScale)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F16, DF_NCHWC8, 1, 8, 4, 4));
    Tensor output(CPUMem);
    ConvolutionCPU op(DT_F16_8Q, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    prepare_shapes(op, input, output);
    std::vector<F16> weights(8 * 8 * 9, F16(0.5f));
    // The largest magnitude is a negative value, so a measurement that looked at the maximum alone
    // would find 0.5 and give 254 instead of 63.5.
    weights[3] = F16(-2.0f);
    WeightSpec spec;
    std::memset(&spec, 0, sizeof(spec));
    spec.mdt = DT_F16;
    spec.weight_bytes = (U32)weights.size() * 2;
    spec.weight = reinterpret_cast<U8 *>(weights.data());
    op.set_weight_spec(spec);
    ASSERT_EQ(op.init_weight_bias_from_model(nullptr), SUCCESS);
    // No bias is given and set_has_bias is not called, yet the bias tensor exists, in fp16 and not
    // in the quantised type.
    EXPECT_EQ(op.get_bias_tensors()[0].get_desc().dt, DT_F16);
    output.alloc();
    op.set_io_tensors({input}, {output});
    ASSERT_EQ(op.infer_forward_algorithm(nullptr), SUCCESS);
    op.set_temp(make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, op.infer_tmp_bytes() + 1)));
    ASSERT_EQ(op.transform_filter(), SUCCESS);
    ASSERT_NE(op.get_scales(), nullptr);
    EXPECT_FLOAT_EQ(op.get_scales().get()[2], 127.0f / 2.0f);  // measured: no stored scale
    EXPECT_EQ(op.get_weight_tensors()[0].get_desc().dt, DT_I8);
}

// Uses the map in both directions. An empty map receives the operator's own choice, CONV_ALG_UNSET
// on the portable schedule; a map that already holds an entry for the layer decides for it, so the
// stored CONV_ALG_GEMM is taken over.
TEST(ConvolutionOperator, AlgorithmMapRecordsThePortableChoice)
{
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 5, 5));
    Tensor output(CPUMem);
    ConvolutionCPU op(DT_F32, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    prepare_shapes(op, input, output);
    auto map = std::make_shared<AlgorithmMap>(CPU_GENERAL, "", "", DT_F32);
    ASSERT_EQ(op.infer_forward_algorithm(map), SUCCESS);
    int value = 0;
    ASSERT_TRUE(map->get_algorithm_values("layer", &value, 1));
    EXPECT_EQ(value, CONV_ALG_UNSET);
    int stored = CONV_ALG_GEMM;
    map->set_algorithm_values("layer", &stored, 1);
    ASSERT_EQ(op.infer_forward_algorithm(map), SUCCESS);
    EXPECT_EQ(op.get_pw_algorithm(), CONV_ALG_GEMM);
}

// A second input is a residual that is added to the convolution's result. The scratch the operator
// asks for has to equal what the element-wise sum asks for by itself, so the expected size is
// computed with the same shapes and processor kind.
TEST(ConvolutionOperator, ScratchHoldsTheResidualSum)
{
    Tensor input = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 1, 8, 5, 5));
    Tensor residual = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 1, 8, 5, 5));
    Tensor output(CPUMem);
    ConvolutionCPU op(DT_F32, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none(), none());
    op.set_arch(CPU_GENERAL);
    ASSERT_EQ(op.infer_output_tensors_size({&input, &residual}, {&output}), SUCCESS);
    output.alloc();
    op.set_io_tensors({input, residual}, {output});
    ArchInfo general{CPU_GENERAL, nullptr};
    U32 sumBytes = 0;
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes({output, residual}, output, &sumBytes, &general), SUCCESS);
    EXPECT_GT(sumBytes, 0u);
    EXPECT_EQ(op.infer_tmp_bytes(), sumBytes);
}

// Upsamples a sequence of 16 steps with stride 2, kernel 4 and padding 1 at both ends: (16 - 1) *
// 2 + 4 - 2 = 32 steps. The 8 groups over 8 channels leave one channel per group, which is the 1
// in the filter's dims[3].
TEST(DeconvolutionOperator, ThreeDimensionalInputAndGroups)
{
    ConvolutionParamSpec p = conv_record(8, 4, 1, 8, CONV_TYPE_POINTWISE, 0);
    p.stride_h = 2;
    // Only the height is padded, since the length lies there; the width is 1 with a kernel of 1.
    p.pad_top = p.pad_bottom = 1;
    DeconvolutionCPU op(DT_F32, p, none());
    Tensor input(CPUMem);
    input.resize(tensor3df(DT_F32, DF_MTK, 1, 8, 16));  // length 16, 8 channels
    Tensor output(CPUMem);
    prepare_shapes(op, input, output);
    EXPECT_EQ(op.get_group_channels(), 1u);
    TensorDesc d = output.get_desc();
    ASSERT_EQ(d.nDims, 3u);
    EXPECT_EQ(d.dims[0], 32u);
    EXPECT_EQ(d.dims[1], 8u);
    EXPECT_EQ(d.dims[2], 1u);
    EXPECT_EQ(op.build_weight_descs(), SUCCESS);
    TensorDesc f = op.get_weight_tensors()[0].get_desc();
    EXPECT_EQ(f.dims[0], 1u);
    EXPECT_EQ(f.dims[1], 4u);
    EXPECT_EQ(f.dims[2], 8u);
    EXPECT_EQ(f.dims[3], 1u);
}

// The filter type comes from the weight record and not from the operator's DT_F32, so the refusal
// needs no input shape. The expected text is the failed condition itself.
TEST(DeconvolutionOperator, BinaryFiltersAreRefused)
{
    DeconvolutionCPU op(DT_F32, conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1), none());
    WeightSpec spec;
    std::memset(&spec, 0, sizeof(spec));
    spec.mdt = DT_BIN11;
    spec.weight_bytes = 8;
    op.set_weight_spec(spec);
    EXPECT_FATAL(op.build_weight_descs(), "filterDt != DT_BIN01 && filterDt != DT_BIN11");
}

// Round modes as the shape table uses them: 0 rounds up, 1 rounds down, 2 divides the input by the
// stride, 3 counts the windows that fit. Mode 0 takes the maximum and mode 1 the mean.
PoolingParamSpec pool_record(U32 kh, U32 kw, U32 stride, U32 pad, U32 roundMode, U32 mode)
{
    PoolingParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.kernel_t = 1;
    p.kernel_h = kh;
    p.kernel_w = kw;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.round_mode = roundMode;
    p.mode = mode;
    return p;
}

// One row of the rounding table: a square input of ih, a square kernel k without padding, and the
// expected output size oh for both height and width.
struct PoolShapeCase {
    const char *name;
    U32 ih, k, stride, roundMode, oh;
};

// The parameterised tests run under the suite name Table/PoolingShape, so the plain tests below
// can use the name PoolingShape beside them.
class PoolingShape : public ::testing::TestWithParam<PoolShapeCase> {};

TEST_P(PoolingShape, RoundingRules)
{
    const PoolShapeCase &c = GetParam();
    TensorDesc out;
    ASSERT_EQ(pooling_infer_output_size_cpu(tensor4df(DT_F32, DF_NCHWC8, 1, 8, c.ih, c.ih),
                  pool_record(c.k, c.k, c.stride, 0, c.roundMode, 0), &out),
        SUCCESS);
    EXPECT_EQ(out.dims[0], c.oh);
    EXPECT_EQ(out.dims[1], c.oh);
    EXPECT_EQ(out.df, DF_NCHWC8);
}

// Input 7 with kernel 3 and stride 2 gives (7 - 3) / 2 + 1 = 3 whichever way it is rounded. Input
// 8 tells the modes apart: 5 / 2 = 2.5 becomes 3 or 2, so 4 or 3 outputs. Mode 2 gives 7 / 2
// rounded up, 4, and mode 3 gives (7 - 3 + 1) / 2 rounded up, 3.
INSTANTIATE_TEST_SUITE_P(Table, PoolingShape,
    ::testing::Values(PoolShapeCase{"ceil_7", 7, 3, 2, 0, 3}, PoolShapeCase{"floor_7", 7, 3, 2, 1, 3},
        PoolShapeCase{"ceil_8", 8, 3, 2, 0, 4}, PoolShapeCase{"floor_8", 8, 3, 2, 1, 3},
        PoolShapeCase{"input_over_stride", 7, 3, 2, 2, 4}, PoolShapeCase{"valid", 7, 3, 2, 3, 3}),
    [](const ::testing::TestParamInfo<PoolShapeCase> &i) { return std::string(i.param.name); });

// A 0 x 0 kernel pools the whole plane to 1 x 1. Shape inference changes the operator's own
// record: the stride of 2 becomes 1, while the kernel stays 0 and does not take the input size. A
// clone made afterwards carries the changed stride.
TEST(PoolingShape, GlobalAndThreeDimensional)
{
    PoolingCPU op(pool_record(0, 0, 2, 0, 0, 1));
    Tensor input(CPUMem);
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 7, 7));
    Tensor output(CPUMem);
    prepare_shapes(op, input, output);
    EXPECT_EQ(output.get_desc().dims[0], 1u);
    EXPECT_EQ(output.get_desc().dims[1], 1u);
    EXPECT_EQ(op.get_param().stride_h, 1u);
    EXPECT_EQ(op.get_param().kernel_h, 0u);
    auto copy = std::dynamic_pointer_cast<PoolingCPU>(op.clone());
    EXPECT_EQ(copy->get_param().stride_w, 1u);
    EXPECT_EQ(copy->op_type(), OT_Pooling);

    // For a sequence the kernel height runs along the 50 steps, giving 50 - 3 + 1 = 48, and a
    // kernel width of 0 is accepted beside it. The 64 channels stay as they are.
    PoolingCPU seq(pool_record(3, 0, 1, 0, 1, 0));
    Tensor sequence(CPUMem);
    sequence.resize(tensor3df(DT_F32, DF_MTK, 1, 64, 50));
    prepare_shapes(seq, sequence, output);
    TensorDesc d = output.get_desc();
    ASSERT_EQ(d.nDims, 3u);
    EXPECT_EQ(d.dims[0], 48u);
    EXPECT_EQ(d.dims[1], 64u);
    EXPECT_EQ(d.dims[2], 1u);
}

// Records that have no meaningful output size end with a message naming the side at fault. A
// padding as large as the kernel is refused because a window could then lie wholly in the padding.
TEST(PoolingShape, Refusals)
{
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 7, 7);
    TensorDesc out;
    EXPECT_FATAL(pooling_infer_output_size_cpu(in, pool_record(3, 3, 0, 0, 0, 0), &out), "the width stride is 0");
    EXPECT_FATAL(pooling_infer_output_size_cpu(in, pool_record(9, 3, 1, 0, 0, 0), &out),
        "the height kernel 9 does not fit the padded input of 7");
    EXPECT_FATAL(pooling_infer_output_size_cpu(in, pool_record(3, 3, 1, 3, 0, 0), &out),
        "the width paddings 3 and 3 are not smaller than the kernel 3");
    // An unknown rounding mode is only a returned status here. The front-end called below turns
    // the same status into a fatal message that quotes the failed call.
    EXPECT_EQ(pooling_infer_output_size_cpu(in, pool_record(3, 3, 1, 0, 4, 0), &out), NOT_SUPPORTED);
    Tensor input(CPUMem);
    input.resize(in);
    Tensor output(CPUMem);
    ArchInfo general{CPU_GENERAL, nullptr};
    EXPECT_FATAL(pooling_infer_output_size(&input, pool_record(3, 3, 1, 0, 4, 0), &output, &general),
        "pooling_infer_output_size_cpu\\(inputDesc, p, &outputDesc\\)");
    EXPECT_FATAL(pooling_infer_output_size_cpu(tensor2df(DT_F32, DF_NORMAL, 4, 4), pool_record(1, 1, 1, 0, 0, 0), &out),
        "Not Supported\\) = NOT_SUPPORTED");
}

struct PoolComputeCase {
    const char *name;
    U32 c, h, w, k, stride, pad, mode;
    DataFormat layout;
};

class PoolingResult : public ::testing::TestWithParam<PoolComputeCase> {};

// Runs the whole path of the operator, from shapes through scratch to run, and compares it with
// the scalar model in plain NCHW order. Blocked cases are converted on the way in and back on the
// way out.
TEST_P(PoolingResult, MatchesTheScalarModel)
{
    const PoolComputeCase &c = GetParam();
    Shape in{2, c.c, c.h, c.w};
    std::vector<F32> x(in.count());
    for (size_t i = 0; i < x.size(); i++) {
        // Spreads the values from -5 to about 9.3, with no repeat within 101 neighbours. The
        // negative ones matter for the maximum with padding: counting the padding as zeros would
        // change the result.
        x[i] = (F32)((i * 37) % 101) / 7.0f - 5.0f;
    }
    PoolingCPU op(pool_record(c.k, c.k, c.stride, c.pad, 1, c.mode));
    Tensor input = make_tensor_from_desc(tensor4df(DT_F32, c.layout, 2, c.c, c.h, c.w));
    // Channels rounded up to whole blocks of 8: 3 channels give (3 + 7) / 8 * 8 = 8.
    Shape stored{2, (c.c + 7) / 8 * 8, c.h, c.w};
    std::vector<F32> data = x;
    if (c.layout == DF_NCHWC8) {
        data = conv_model::to_nchwc8(x, in);
    }
    std::memcpy(static_cast<CpuMemory *>(input.get_memory().get())->get_ptr(), data.data(), data.size() * 4);
    Tensor output(CPUMem);
    prepare_shapes(op, input, output);
    output.alloc();
    op.set_io_tensors({input}, {output});
    U32 bytes = op.infer_tmp_bytes();
    if (c.layout == DF_NCHW) {
        // A plain input is pooled through blocked copies, so the scratch holds the input and the
        // output with padded channels. For the three-channel case both are 2 x 8 x 6 x 7 = 672
        // floats, 5376 bytes together.
        EXPECT_EQ(
            bytes, (stored.count() + (size_t)2 * stored.c * output.get_desc().dims[1] * output.get_desc().dims[0]) * 4);
    }
    op.set_temp(make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytes + 1)));
    op.run();
    TensorDesc d = output.get_desc();
    EXPECT_EQ(d.df, c.layout);
    Shape o{2, c.c, d.dims[1], d.dims[0]};
    std::vector<F32> expected = conv_model::pooling(x, in, op.get_param(), o.h, o.w);
    std::vector<F32> actual(o.count());
    // The copy takes exactly c.c channels per image. For a blocked output this covers the tensor
    // only when the channels are a multiple of 8, so a new blocked case needs such a count.
    std::memcpy(actual.data(), static_cast<CpuMemory *>(output.get_memory().get())->get_ptr(), actual.size() * 4);
    if (c.layout == DF_NCHWC8) {
        actual = conv_model::from_nchwc8(actual, o);
    }
    // The comparison is exact, so the portable kernels have to add and divide in a way that gives
    // the same floats as the scalar model.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(output.get_scale(), -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, PoolingResult,
    ::testing::Values(PoolComputeCase{"max_blocked", 16, 7, 9, 3, 2, 1, 0, DF_NCHWC8},
        PoolComputeCase{"mean_blocked", 8, 8, 8, 2, 2, 0, 1, DF_NCHWC8},
        PoolComputeCase{"max_three_channels_plain", 3, 6, 7, 3, 1, 1, 0, DF_NCHW},
        PoolComputeCase{"mean_plain", 8, 5, 5, 3, 2, 1, 1, DF_NCHW}),
    [](const ::testing::TestParamInfo<PoolComputeCase> &i) { return std::string(i.param.name); });

// The factory returns pointers to a base class, so the casts check which class was really created.
// The clone is cast the same way and has to keep the parameters of its source.
TEST(ConvolutionFactory, CreatesEachClassWithItsActivations)
{
    FactoryCPU factory;
    ConvolutionParamSpec p = conv_record(8, 3, 3, 1, CONV_TYPE_POINTWISE, 1);
    auto conv =
        factory.create_convolution(DT_F32_8Q, p, conv_model::activation(AM_Relu6), conv_model::activation(AM_Sigmoid));
    ASSERT_NE(std::dynamic_pointer_cast<ConvolutionCPU>(conv), nullptr);
    EXPECT_EQ(conv->op_type(), OT_Conv);
    EXPECT_EQ(conv->get_dt(), DT_F32_8Q);
    auto deconv = factory.create_deconvolution(DT_F32, p, conv_model::activation(AM_Relu));
    ASSERT_NE(std::dynamic_pointer_cast<DeconvolutionCPU>(deconv), nullptr);
    EXPECT_EQ(deconv->op_type(), OT_Deconvolution);
    auto pool = factory.create_pooling(pool_record(2, 2, 2, 0, 0, 0));
    ASSERT_NE(std::dynamic_pointer_cast<PoolingCPU>(pool), nullptr);
    EXPECT_EQ(pool->op_type(), OT_Pooling);
    auto copy = std::dynamic_pointer_cast<ConvolutionCPU>(conv->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get_param().kernel_h, 3u);
}

}  // namespace

#if defined(__aarch64__)
namespace {

// On the ARM kinds the pooling front-end runs the ARM dispatcher over the same blocked copies.
TEST(PoolingArm, WindowsInsideTheInputMatchTheScalarModel)
{
    for (U32 mode : {0u, 1u}) {
        Shape in{1, 3, 6, 8};
        std::vector<F32> x(in.count());
        for (size_t i = 0; i < x.size(); i++) {
            x[i] = (F32)((i * 53) % 97) / 9.0f - 4.0f;
        }
        PoolingCPU op(pool_record(2, 2, 2, 0, 1, mode));
        // Has to come before shape inference. prepare_shapes is not used because it would select
        // the portable kind.
        op.set_arch(ARM_V8);
        Tensor input = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 1, 3, 6, 8));
        std::memcpy(static_cast<CpuMemory *>(input.get_memory().get())->get_ptr(), x.data(), x.size() * 4);
        Tensor output(CPUMem);
        ASSERT_EQ(op.infer_output_tensors_size({&input}, {&output}), SUCCESS);
        output.alloc();
        op.set_io_tensors({input}, {output});
        op.set_temp(make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, op.infer_tmp_bytes() + 1)));
        op.run();
        // Windows of 2 x 2 with stride 2 turn the 6 x 8 plane into 3 x 4 and never reach past its
        // edges.
        std::vector<F32> expected = conv_model::pooling(x, in, op.get_param(), 3, 4);
        std::vector<F32> actual(expected.size());
        std::memcpy(actual.data(), static_cast<CpuMemory *>(output.get_memory().get())->get_ptr(), actual.size() * 4);
        for (size_t i = 0; i < expected.size(); i++) {
            // A small tolerance is allowed here, where the portable test asks for equal floats.
            EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "mode " << mode << " at " << i;
        }
    }
}

}  // namespace
#endif
