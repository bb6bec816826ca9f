// The operator base classes: feature and weight scales, quantisability, tensor checks, the scratch hand-over,
// copy assignment of owned buffers, weight binding and its refusals, the INT8 dequantisation table.
#include <cmath>

#include "build_table.h"
#include "fully_connected_cpu.hpp"
#include "op_harness.h"
#include "tdnn_fully_connected_cpu.hpp"

using namespace qiv_test;

namespace {

// A minimal concrete operator of a chosen type.
class ProbeOp : public Operator {
public:
    ProbeOp(OperatorType opType, DataType dataType) : type(opType)
    {
        this->dt = dataType;
    }
    std::shared_ptr<Operator> clone() override
    {
        // The constructor sets type and data type, and the assignment then carries over the state
        // held in Operator, so the clone is not limited to what the constructor takes.
        auto mem = std::make_shared<ProbeOp>(type, dt);
        *mem = *this;
        return mem;
    }
    Status infer_output_tensors_size(std::vector<Tensor *>, std::vector<Tensor *>) override
    {
        return SUCCESS;
    }
    void run() override {}
    OperatorType op_type() override
    {
        return type;
    }
    using Operator::operator=;
    OperatorType type;
};

// A weighted operator whose weight and bias descriptors the test sets.
class ProbeWeightOp : public WeightOperator {
public:
    ProbeWeightOp(OperatorType opType, std::vector<TensorDesc> weights, std::vector<TensorDesc> biases)
        : type(opType), weightDescs(std::move(weights)), biasDescs(std::move(biases))
    {}
    std::shared_ptr<Operator> clone() override
    {
        auto mem = std::make_shared<ProbeWeightOp>(type, weightDescs, biasDescs);
        *mem = *this;
        return mem;
    }
    // Assigns the base part only: type and both descriptor lists keep the target's own values.
    // That is why clone passes those three through the constructor before it assigns.
    ProbeWeightOp &operator=(const ProbeWeightOp &other)
    {
        WeightOperator::operator=(other);
        return *this;
    }
    Status infer_output_tensors_size(std::vector<Tensor *>, std::vector<Tensor *>) override
    {
        return SUCCESS;
    }
    void run() override {}
    OperatorType op_type() override
    {
        return type;
    }
    // Rebuilds both tensor lists from the stored descriptors. Clearing first keeps a repeated call
    // from appending duplicates. The tensors get a shape here but no alloc call, as their bytes
    // are the concern of init_weight_bias_from_model.
    Status build_weight_descs() override
    {
        weightTensors.clear();
        biasTensors.clear();
        for (auto d : weightDescs) {
            Tensor t(CPUMem);
            t.resize(d);
            weightTensors.push_back(t);
        }
        for (auto d : biasDescs) {
            Tensor t(CPUMem);
            t.resize(d);
            biasTensors.push_back(t);
        }
        return SUCCESS;
    }
    // Opens the inherited buffer to the tests by reference, so that they can hand memory over with
    // take and inspect the pointer and the borrowed flag.
    ByteBuffer &weight_buffer()
    {
        return weightBuffer;
    }
    OperatorType type;
    std::vector<TensorDesc> weightDescs, biasDescs;
};

struct FeatureScaleCase {
    const char *name;
    DataType dt;
    // One inner list per QuantSpec; an inner list may be empty, which gives a spec with num_scale
    // 0.
    std::vector<std::vector<F32>> lists;
    DataType expectDt;
    // Number of lists the operator should still hold afterwards, not the number of values in them.
    size_t expectLists;
};

class FeatureScale : public ::testing::TestWithParam<FeatureScaleCase> {};

TEST_P(FeatureScale, SetsTypeAndLists)
{
    const FeatureScaleCase &c = GetParam();
    std::vector<QuantSpec> specs(c.lists.size());
    // The specs store bare pointers into this copy, so it has to stay alive and unchanged until
    // set_feature_scale has returned.
    std::vector<std::vector<F32>> storage = c.lists;
    for (size_t i = 0; i < specs.size(); i++) {
        specs[i].num_scale = static_cast<I32>(storage[i].size());
        specs[i].scale = storage[i].data();
    }
    ProbeOp op(OT_Conv, c.dt);
    op.set_feature_scale(static_cast<U32>(specs.size()), specs.data());
    EXPECT_EQ(op.get_dt(), c.expectDt);
    EXPECT_EQ(op.get_feature_scale().size(), c.expectLists);
}

// A single list that starts with 0 turns the quantised type into its plain float type and leaves
// no lists. {0, 3} shows that the first value decides. With two lists the same leading 0 changes
// nothing, and an empty first list is kept without a value being read. The case name becomes part
// of the test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Operator, FeatureScale,
    ::testing::Values(FeatureScaleCase{"zero_f32_8q", DT_F32_8Q, {{0.0f}}, DT_F32, 0},
        FeatureScaleCase{"zero_f16_8q", DT_F16_8Q, {{0.0f, 3.0f}}, DT_F16, 0},
        FeatureScaleCase{"zero_f32", DT_F32, {{0.0f}}, DT_F32, 0},
        FeatureScaleCase{"two_lists", DT_F32_8Q, {{0.0f}, {2.0f}}, DT_F32_8Q, 2},
        FeatureScaleCase{"empty_first_list", DT_F32_8Q, {{}}, DT_F32_8Q, 1},
        FeatureScaleCase{"none", DT_F32_8Q, {}, DT_F32_8Q, 0}),
    [](const ::testing::TestParamInfo<FeatureScaleCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Operator, QuantizableByTypeAndFirstScale)
{
    ProbeOp fc(OT_FC, DT_F32);
    EXPECT_TRUE(fc.quantizable());
    ProbeOp relu(OT_Relu, DT_F32);
    EXPECT_FALSE(relu.quantizable());

    // The first list alone decides: its 0 makes the convolution not quantisable although the
    // second list holds 5. The data type stays DT_F32_8Q because two lists were given.
    std::vector<F32> first = {0.0f}, second = {5.0f};
    QuantSpec specs[2] = {{1, {first.data()}}, {1, {second.data()}}};
    ProbeOp conv(OT_Conv, DT_F32_8Q);
    conv.set_feature_scale(2, specs);
    EXPECT_FALSE(conv.quantizable());
    EXPECT_EQ(conv.get_dt(), DT_F32_8Q);

    // A first list without values counts as no scales.
    QuantSpec empty[1] = {{0, {nullptr}}};
    ProbeOp matmul(OT_MatMul, DT_F32);
    matmul.set_feature_scale(1, empty);
    EXPECT_TRUE(matmul.quantizable());
}

TEST(Operator, NegativeScaleCountIsRefused)
{
    F32 value = 1.0f;
    // The count is signed. Converted to an unsigned size, -3 would become a huge length, so it has
    // to be refused before any value is read through the pointer.
    QuantSpec specs[1] = {{-3, {&value}}};
    ProbeOp op(OT_FC, DT_F32);
    EXPECT_FATAL(op.set_feature_scale(1, specs), "feature scale list 0 has -3 values");
}

struct ValidCase {
    const char *name;
    TensorDesc desc;
    bool valid;
};

class TensorsValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(TensorsValid, ChecksTypeLayoutRankAndDims)
{
    ProbeOp op(OT_Relu, DT_F32);
    Tensor t(CPUMem);
    // Only the descriptor is set and no memory is allocated, so the verdict has to come from type,
    // layout, rank and extents alone.
    t.resize(GetParam().desc);
    op.set_io_tensors({t}, {});
    EXPECT_EQ(op.tensors_valid(), GetParam().valid);
}

// Overwrites rank and first extent on a by-value copy, giving descriptors that the usual tensor
// helpers would not build. Other extents keep what the passed descriptor had.
TensorDesc with_dims(TensorDesc d, U32 nDims, U32 dim0)
{
    d.nDims = nDims;
    d.dims[0] = dim0;
    return d;
}

// The u8_q case differs from the accepted one in data type only. 0x80000000 is 2^31, one more than
// the largest signed 32-bit value, so it would turn negative if read as an int.
INSTANTIATE_TEST_SUITE_P(Operator, TensorsValid,
    ::testing::Values(ValidCase{"plain", tensor2df(DT_F32, DF_NORMAL, 3, 4), true},
        ValidCase{"u8_q", tensor2df(DT_U8_Q, DF_NORMAL, 3, 4), false},
        ValidCase{"nchwc16", tensor4df(DT_F32, DF_NCHWC16, 1, 16, 2, 2), false},
        ValidCase{"seven_dims", with_dims(tensor1d(DT_F32, 1), 7, 1), false},
        ValidCase{"dim_2_pow_31", tensor1d(DT_F32, 0x80000000u), false}),
    [](const ::testing::TestParamInfo<ValidCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Operator, NoTensorsAreValid)
{
    ProbeOp op(OT_Relu, DT_F32);
    EXPECT_TRUE(op.tensors_valid());
    EXPECT_EQ(op.next_operator_index(), -1);
}

TEST(Operator, TempBytesFollowTheHandOverAndTheDefaultSizing)
{
    Tensor tmp = make_tensor(tensor1df(DT_U8, DF_NCHW, 1000));
    ProbeOp plain(OT_Relu, DT_F32);
    plain.set_temp(tmp);
    EXPECT_EQ(plain.tmp_bytes(), 1000u);
    // The default sizing replaces the 1000 bytes recorded by the hand-over with 0, as this
    // operator needs no scratch.
    plain.infer_tmp_bytes();
    EXPECT_EQ(plain.tmp_bytes(), 0u);

    // An operator with its own sizing keeps the handed-over count, also after the scratch grows.
    FullyConnectedParamSpec p{};
    p.num_outputs = 2;
    p.num_slices = 1;
    auto fc = std::make_shared<FullyConnectedCPU>(DT_F32, p, 0);
    // Six weights are 3 inputs times 2 outputs. The spec gives only the 2; the 3 comes from the
    // width of the input tensor below, which is why shape inference runs before the weights are
    // bound.
    WeightRecord record(DT_F32, bytes_of(std::vector<F32>(6, 1.0f)), {});
    record.attach(fc.get());
    Driver driver(fc, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 3), std::vector<F32>{1, 2, 3})});
    driver.infer();
    CHECK_STATUS(fc->init_weight_bias_from_model(nullptr));
    fc->set_temp(tmp);
    fc->infer_tmp_bytes();
    // The larger scratch is not handed over again through set_temp, so the recorded count has to
    // stay at 1000 and not follow the tensor to 4000.
    tmp.resize(tensor1df(DT_U8, DF_NCHW, 4000));
    tmp.alloc();
    fc->infer_tmp_bytes();
    EXPECT_EQ(fc->tmp_bytes(), 1000u);
}

TEST(WeightOperator, CloneBorrowsOwnedBuffers)
{
    auto source = std::make_shared<ProbeWeightOp>(OT_Scale, std::vector<TensorDesc>{}, std::vector<TensorDesc>{});
    U8 *buffer = static_cast<U8 *>(cpu_memory_alloc(64));
    std::memset(buffer, 7, 64);
    // take passes ownership to the source's buffer, so the test does not free this memory itself.
    source->weight_buffer().take(buffer, 64);
    {
        // The inner scope destroys the clone before the source is read again. A clone that wrongly
        // owned the pointer would free it at the closing brace.
        auto copy = std::static_pointer_cast<ProbeWeightOp>(source->clone());
        EXPECT_EQ(copy->weight_buffer().ptr, buffer);
        EXPECT_TRUE(copy->weight_buffer().borrowed);
    }
    // The clone is gone; the source's buffer is intact (ASan reports a use after free otherwise).
    EXPECT_EQ(source->weight_buffer().ptr[63], 7);
    EXPECT_FALSE(source->weight_buffer().borrowed);
}

TEST(WeightOperator, WeightScaleCountZeroKeepsScales)
{
    ProbeWeightOp op(OT_Scale, {}, {});
    std::vector<F32> values = {0.5f, 0.25f};
    QuantSpec spec = {2, {values.data()}};
    op.set_weight_scale(1, &spec);
    // A count of 0 means nothing to set: the earlier list must survive, and the null pointer must
    // not be read.
    op.set_weight_scale(0, nullptr);
    ASSERT_EQ(op.get_weight_scale().size(), 1u);
    EXPECT_EQ(op.get_weight_scale()[0], values);
}

// ---- binding ----

TEST(WeightBinding, ConsecutiveTensorsTakeConsecutiveBytesByCopy)
{
    std::vector<U8> bytes(32);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<U8>(i);
    }
    WeightRecord record(DT_U8, bytes, {});
    // The two tensors split the 32 bytes as 12 and 20, so the first should hold the values 0 to 11
    // and the second 12 to 31.
    ProbeWeightOp op(OT_Scale, {tensor1df(DT_U8, DF_NCHW, 12), tensor1df(DT_U8, DF_NCHW, 20)}, {});
    record.attach(&op);
    ASSERT_EQ(op.init_weight_bias_from_model(nullptr), SUCCESS);
    auto w = op.get_weight_tensors();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(values_of<U8>(w[0]), std::vector<U8>(bytes.begin(), bytes.begin() + 12));
    EXPECT_EQ(values_of<U8>(w[1]), std::vector<U8>(bytes.begin() + 12, bytes.end()));
    EXPECT_NE(ptr_of(w[0]), static_cast<void *>(record.weight.data()));
}

TEST(WeightBinding, InPlaceTypesShareTheModelBytesAndOthersCopy)
{
    std::vector<F32> weights = random_values(8, 1);
    WeightRecord record(DT_F32, bytes_of(weights), {});
    ProbeWeightOp fc(OT_FC, {tensor2df(DT_F32, DF_TRANSPOSE, 2, 4)}, {});
    record.attach(&fc);
    ASSERT_EQ(fc.init_weight_bias_from_model(nullptr), SUCCESS);
    // Equal addresses prove that nothing was copied, so the record has to outlive the operator.
    // The OT_Tdnn probe below binds the same record and must get its own storage with equal
    // values.
    EXPECT_EQ(ptr_of(fc.get_weight_tensors()[0]), static_cast<void *>(record.weight.data()));

    ProbeWeightOp tdnn(OT_Tdnn, {tensor2df(DT_F32, DF_TRANSPOSE, 2, 4)}, {});
    record.attach(&tdnn);
    ASSERT_EQ(tdnn.init_weight_bias_from_model(nullptr), SUCCESS);
    EXPECT_NE(ptr_of(tdnn.get_weight_tensors()[0]), static_cast<void *>(record.weight.data()));
    EXPECT_EQ(values_of<F32>(tdnn.get_weight_tensors()[0]), weights);
}

TEST(WeightBinding, BiasIsCopiedAndMissingBiasIsZero)
{
    std::vector<F32> bias = {1, 2, 3, 4, 5, 6, 7, 8};
    WeightRecord record(DT_F32, {}, bytes_of(bias));
    ProbeWeightOp op(OT_FC, {}, {tensor1df(DT_F32, DF_NCHW, 8)});
    record.attach(&op);
    ASSERT_EQ(op.init_weight_bias_from_model(nullptr), SUCCESS);
    // The first float is 1.0f, and changing one of its bytes changes its value. The comparison
    // below would therefore fail if the bias still pointed into the record.
    record.vec[0] = 0xFF;  // the model bytes change afterwards
    EXPECT_EQ(values_of<F32>(op.get_bias_tensors()[0]), bias);

    // No bias bytes at all (a null `vec`): zero biases, also for a second, smaller bias tensor.
    WeightRecord none(DT_F32, {}, {});
    // Zeros are expected at both sizes, 8 and then 3, so the fill has to suit each tensor and not
    // just the first.
    ProbeWeightOp zero(OT_Scale, {}, {tensor1df(DT_F32, DF_NCHW, 8), tensor1df(DT_F32, DF_NCHW, 3)});
    none.attach(&zero);
    ASSERT_EQ(zero.init_weight_bias_from_model(nullptr), SUCCESS);
    EXPECT_EQ(values_of<F32>(zero.get_bias_tensors()[0]), std::vector<F32>(8, 0.0f));
    EXPECT_EQ(values_of<F32>(zero.get_bias_tensors()[1]), std::vector<F32>(3, 0.0f));
}

TEST(WeightBinding, RecordWithoutWeightBytesGivesZeroWeights)
{
    // Only the bias has bytes. A record with no weight bytes at all gives zero weights, whereas
    // one that is merely too short is refused, as the refusal cases further down show.
    WeightRecord record(DT_F32, {}, bytes_of(std::vector<F32>{4, 4}));
    ProbeWeightOp op(OT_BatchNorm, {tensor1df(DT_F32, DF_NCHW, 2)}, {tensor1df(DT_F32, DF_NCHW, 2)});
    record.attach(&op);
    ASSERT_EQ(op.init_weight_bias_from_model(nullptr), SUCCESS);
    EXPECT_EQ(values_of<F32>(op.get_weight_tensors()[0]), std::vector<F32>(2, 0.0f));
}

TEST(WeightBinding, ModelPointerReadsWeightsThenBiasesAndAdvances)
{
    std::vector<U8> image(20);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<U8>(100 + i);
    }
    // The vector owns the bytes, so the deleter does nothing; a default deleter would free memory
    // that did not come from new.
    std::shared_ptr<U8> cursor(image.data(), [](U8 *) {});
    ProbeWeightOp op(OT_Scale, {tensor1df(DT_U8, DF_NCHW, 6)}, {tensor1df(DT_U8, DF_NCHW, 4)});
    // No record is attached in this test, so the bias flag is set by hand.
    op.set_has_bias(true);
    ASSERT_EQ(op.init_weight_bias_from_model(&cursor), SUCCESS);
    EXPECT_EQ(values_of<U8>(op.get_weight_tensors()[0]), std::vector<U8>(image.begin(), image.begin() + 6));
    EXPECT_EQ(values_of<U8>(op.get_bias_tensors()[0]), std::vector<U8>(image.begin() + 6, image.begin() + 10));
    // Six weight bytes and four bias bytes were read, so the cursor stands at offset 10 of 20,
    // ready for whatever follows in the stream.
    EXPECT_EQ(cursor.get(), image.data() + 10);
}

struct RefusalCase {
    const char *name;
    U32 weightBytes;  // bytes the record holds
    U32 biasBytes;
    bool hasBias;
    const char *message;
};

class WeightBindingRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WeightBindingRefusal, RefusesRecordsShorterThanTheDescriptors)
{
    const RefusalCase &c = GetParam();
    WeightRecord record(DT_F32, std::vector<U8>(c.weightBytes), std::vector<U8>(c.biasBytes));
    // Four F32 values need 16 bytes for the weight and 16 for the bias, the figures the messages
    // quote.
    ProbeWeightOp op(OT_Scale, {tensor1df(DT_F32, DF_NCHW, 4)}, {tensor1df(DT_F32, DF_NCHW, 4)});
    op.set_name("bn1");
    record.attach(&op);
    // Set after attach, so that the flag of the case is the one in force when binding starts.
    op.set_has_bias(c.hasBias);
    EXPECT_FATAL(op.init_weight_bias_from_model(nullptr), c.message);
}

// Twelve bytes are one float short. In the last case the flag claims a bias while the record has
// none, which must end in a refusal and not in the zero bias given when no bias is claimed.
INSTANTIATE_TEST_SUITE_P(WeightBinding, WeightBindingRefusal,
    ::testing::Values(
        RefusalCase{"short_weight", 12, 16, true, "operator bn1 needs 16 weight bytes, but the model holds 12"},
        RefusalCase{"short_bias", 16, 8, true, "operator bn1 needs 16 bias bytes, but the model holds 8"},
        RefusalCase{"bias_claimed_but_absent", 16, 0, true, "operator bn1 needs 16 bias bytes, but the model holds 0"}),
    [](const ::testing::TestParamInfo<RefusalCase> &paramInfo) { return std::string(paramInfo.param.name); });

// ---- dequantisation table ----

TEST(DequantizeTable, F32AndF16Entries)
{
    ByteBuffer table;
    ASSERT_EQ(build_dequantize_table(tensor1d(DT_F32, 1), &table, 2.0f), SUCCESS);
    // There are 255 entries of 4 bytes, one for each value from -127 to 127, and index k stands
    // for k - 127. With scale 2, entry 0 is -127 / 2 = -63.5 and entry 127 is zero.
    ASSERT_EQ(table.size, 1020u);
    const F32 *f = static_cast<const F32 *>(table.data());
    EXPECT_EQ(f[0], -63.5f);
    EXPECT_EQ(f[127], 0.0f);
    EXPECT_EQ(f[254], 63.5f);
    for (int k = 0; k < 255; k++) {
        // The expectation multiplies by the reciprocal. For scales such as 3, dividing directly
        // could round differently and break an exact comparison.
        ASSERT_EQ(f[k], static_cast<F32>(k - 127) * (1.0f / 2.0f));
    }
    // Storing another table frees the first (ASan reports a leak or a double free otherwise).
    ASSERT_EQ(build_dequantize_table(tensor1d(DT_F16, 1), &table, 3.0f), SUCCESS);
    ASSERT_EQ(table.size, 510u);
    const F16 *h = static_cast<const F16 *>(table.data());
    // Comparing bit patterns demands the same rounding to half precision, with no tolerance. The
    // table is now 255 entries of 2 bytes, hence 510.
    EXPECT_EQ(h[254].bits(), F16(127.0f * (1.0f / 3.0f)).bits());
    EXPECT_FALSE(table.borrowed);
}

TEST(DequantizeTable, UnsupportedTargetTypeEndsTheProcess)
{
    ByteBuffer table;
    EXPECT_FATAL(
        build_dequantize_table(tensor1d(DT_I32, 1), &table, 1.0f), "Can not support convert INT8 data to DT_I32");
}

}  // namespace
