// The recurrent CPU layer and front-end: the re-laid filter sizes and layouts (hidden sizes of any width), one cell
// step and whole sequences against a scalar model of the cells, the state left in the scratch, and the refusals.
#include "cpu_functions.h"
#include "fatal_check.h"
#include "regression_network.h"
#include "seq_test_util.h"

using namespace seqtest;

namespace {

// The tests pass this by address wherever they want the portable kernels; transformed() and the
// refusal tests build an ArchInfo of their own.
ArchInfo kGeneral = arch_info(CPU_GENERAL);

// A layer's filters and biases in the operator's order, as tensors of the model's layout (DF_NK).
struct Layer {
    RNNParamSpec p;
    U32 xDim;
    // One entry per direction, in plain row-major order. The scalar model computes from these, and
    // the tensors below are filled from the same values, so the model and the kernels work on
    // equal weights.
    std::vector<CellWeights> directions;
    // Ordered by direction: the gate filter, then the projection filter if the record has one, so
    // direction d of a projected layer starts at filters[2 * d]. The biases run the same way: the
    // gate bias, then a second bias of H values for mode 3 or for a projection.
    std::vector<Tensor> filters, biases;

    Layer(RNNParamSpec record, U32 x, unsigned seed) : p(record), xDim(x)
    {
        U32 D = p.biDirection ? 2 : 1;
        // With rnn_param(1, 20, -1, 36) and xDim 5, C is 36 and H is 20: the gate filter has 4 x
        // 36 = 144 rows of 25 columns and the projection filter 20 rows of 36.
        U32 G = gates_of(p.mode), C = cells_of(p), H = p.numOutput;
        for (U32 d = 0; d < D; d++) {
            // The seed moves by 10 per direction so that the directions do not share weights; with
            // equal weights a swap of their filters would go unnoticed.
            directions.push_back(random_cell(p, xDim, seed + 10 * d));
            // The reference holds for this pass only, since the next push_back may move the
            // vector's elements.
            const CellWeights &w = directions.back();
            filters.push_back(tensor_with(tensor2df(DT_F32, DF_NK, G * C, xDim + H), w.gate));
            if (p.numProjection > 0) {
                filters.push_back(tensor_with(tensor2df(DT_F32, DF_NK, H, C), w.projection));
            }
            biases.push_back(tensor_with(tensor1d(DT_F32, G * C), w.bias));
            if (p.mode == 3) {
                biases.push_back(tensor_with(tensor1d(DT_F32, H), w.bias2));
            } else if (p.numProjection > 0) {
                // A projected layer hands over a second bias tensor per direction as well. It is H
                // zeros, because nothing in w stands for a projection bias.
                biases.push_back(tensor_with(tensor1d(DT_F32, H), std::vector<F32>(H, 0.0f)));
            }
        }
    }

    // The filters re-laid for the kernels.
    std::vector<Tensor> transformed(Arch arch = CPU_GENERAL)
    {
        ArchInfo info = arch_info(arch);
        std::vector<U32> bytes(filters.size());
        // CHECK_STATUS and not ASSERT_EQ, because gtest's fatal assertions need a void function
        // and this one returns the tensors. The query comes first: each target gets exactly the
        // bytes it reports, so a size that is too small would leave the transform short of room.
        CHECK_STATUS(rnn_transform_filter_bytes(filters, p, bytes.data(), &info));
        std::vector<Tensor> targets;
        for (U32 b : bytes) {
            targets.push_back(tensor_of(tensor1d(DT_U8, b)));
        }
        // The pointers are taken after targets is complete; taken during the push_backs they could
        // dangle once the vector grows.
        std::vector<Tensor *> pointers;
        for (Tensor &t : targets) {
            pointers.push_back(&t);
        }
        // The transform also replaces each target's descriptor: it goes in as a row of bytes and
        // comes out two-dimensional in the packed layout, which is what the layout test and the
        // kernels read from it.
        CHECK_STATUS(rnn_transform_filter(filters, p, Tensor(), pointers, &info));
        return targets;
    }
};

// ---------------------------------------------------------------- filter sizes and layouts

struct BytesCase {
    const char *name;
    RNNParamSpec p;
    U32 xDim;
    // True where the query must report twice the filter's own bytes: the gate filters of records
    // with steps >= 0. Projection filters and the filters of a cell step (steps -1) keep their
    // size.
    std::vector<bool> doubled;  // per filter
};

class RnnFilterBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(RnnFilterBytes, GateFiltersOfSequencesGetRoomForTheirInputPart)
{
    const BytesCase &c = GetParam();
    Layer layer(c.p, c.xDim, 1);
    // A fatal check, since the loop below indexes c.doubled by the filter's number.
    ASSERT_EQ(layer.filters.size(), c.doubled.size());
    std::vector<U32> bytes(layer.filters.size());
    ASSERT_EQ(SUCCESS, rnn_transform_filter_bytes(layer.filters, c.p, bytes.data(), &kGeneral));
    for (size_t i = 0; i < bytes.size(); i++) {
        // For lstm_sequence the gate filter is 128 rows of 20 + 32 = 52 columns, 26624 bytes in
        // fp32, so 53248 are expected.
        EXPECT_EQ(bytes[i], layer.filters[i].bytes() * (c.doubled[i] ? 2 : 1)) << "filter " << i;
    }
}

// The bidirectional record lists gate and projection once per direction. The 144 rows of the last
// case are four whole 32-row panels and 16 rows more.
INSTANTIATE_TEST_SUITE_P(Layers, RnnFilterBytes,
    ::testing::Values(BytesCase{"lstm_sequence", rnn_param(1, 32, 0), 20, {true}},
        BytesCase{"lstm_projection", rnn_param(1, 32, 0, 64), 20, {true, false}},
        BytesCase{"lstm_cell_step", rnn_param(1, 32, -1, 64), 20, {false, false}},
        BytesCase{"bidirectional_projection", rnn_param(1, 32, 3, 64, true), 8, {true, false, true, false}},
        BytesCase{"gru_96_rows", rnn_param(2, 32, 0), 16, {true}},
        BytesCase{"gru_144_rows", rnn_param(3, 48, 0), 16, {true}}),
    [](const ::testing::TestParamInfo<BytesCase> &paramInfo) { return std::string(paramInfo.param.name); });

struct LayoutCase {
    const char *name;
    RNNParamSpec p;
    U32 xDim;
};

class RnnFilterLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every weight of every filter where the cell kernels and the matrix library read it: the input columns of a
// sequence's gate filter as the B operand stored transposed (rows of xDim values), then the recurrent columns; the
// gate blocks each in 32-row panels whose last panel holds the rows that remain.
TEST_P(RnnFilterLayout, EveryWeightLiesWhereTheKernelsReadIt)
{
    const LayoutCase &c = GetParam();
    Layer layer(c.p, c.xDim, 7);
    std::vector<Tensor> targets = layer.transformed();
    U32 H = c.p.numOutput, C = cells_of(c.p), G = gates_of(c.p.mode), X = c.xDim;
    // A gate row holds the X input columns first and the H recurrent columns behind them; the
    // index arithmetic below rests on that order.
    U32 fn = G * C, fk = X + H;
    // Negative steps mark a single cell step. Only the gate filters of sequences have their input
    // columns split off into a part of their own.
    bool sequence = c.p.steps >= 0;
    // Walks through the targets in the order the Layer constructor made them, one or two per
    // direction.
    size_t f = 0;
    for (const CellWeights &w : layer.directions) {
        TensorDesc gate = targets[f].get_desc();
        EXPECT_EQ(gate.df, sequence ? DF_NKNx_NKN32 : DF_NKN32);
        EXPECT_EQ(gate.nDims, 2u);
        // dims[0] is the innermost dimension, so the columns come first and the rows second.
        EXPECT_EQ(gate.dims[0], fk);
        EXPECT_EQ(gate.dims[1], fn);
        std::vector<F32> packed = values_of<F32>(targets[f]);
        for (U32 r = 0; r < fn; r++) {
            for (U32 k = 0; k < fk; k++) {
                size_t at;
                if (sequence && k < X) {
                    // For gru3_sequence_33 (X = 4, H = 33, fn = 99), row 2, column 3 lies at 2 * 4
                    // + 3 = 11. The input part ends after 99 * 4 = 396 values, where the recurrent
                    // panels begin.
                    at = static_cast<size_t>(r) * X + k;
                } else {
                    size_t base = sequence ? static_cast<size_t>(fn) * X : 0;
                    U32 k0 = sequence ? X : 0;
                    U32 cols = fk - k0;
                    if (c.p.mode == 1) {
                        // The four LSTM gates are packed as one matrix, so a panel may run across
                        // the border of two gates: with 10 outputs the 40 rows make a panel of 32
                        // and one of 8.
                        at = base + nkn32_index(fn, cols, r, k - k0);
                    } else if (r < 2 * H) {
                        // A GRU packs its first two blocks together and starts new panels for the
                        // third, because the third is multiplied separately from the gates. In
                        // gru3_cell_20 the first 40 rows of 25 columns fill 1000 values, and the
                        // third block starts there, not inside the panel of the last 8 rows.
                        at = base + nkn32_index(2 * H, cols, r, k - k0);
                    } else if (!sequence && c.p.mode == 3) {
                        // In a cell step of mode 3 the third block is split again, its input half
                        // before its recurrent half, as the two products are formed apart. For
                        // gru3_cell_20 the input half (20 x 5) starts at 1000 and the recurrent
                        // half (20 x 20) at 1100.
                        base += static_cast<size_t>(2) * H * cols;
                        at = (k < X) ? base + nkn32_index(H, X, r - 2 * H, k)
                                     : base + static_cast<size_t>(H) * X + nkn32_index(H, H, r - 2 * H, k - X);
                    } else {
                        // Mode 2 keeps the third block whole. A mode 3 sequence needs no further
                        // split either, since its input columns already lie in front of base: for
                        // gru3_sequence_33 the block starts at 396 + 66 * 33 = 2574.
                        at = base + static_cast<size_t>(2) * H * cols + nkn32_index(H, cols, r - 2 * H, k - k0);
                    }
                }
                ASSERT_EQ(packed[at], w.gate[static_cast<size_t>(r) * fk + k]) << "row " << r << " column " << k;
            }
        }
        // For a projected layer the next target is this direction's projection filter, otherwise
        // the gate filter of the next direction.
        f++;
        if (c.p.numProjection > 0) {
            TensorDesc projection = targets[f].get_desc();
            // The projection filter has the same plain panel layout for cell steps and sequences,
            // as it has no input columns to split off.
            EXPECT_EQ(projection.df, DF_NKN32);
            EXPECT_EQ(projection.dims[0], C);
            EXPECT_EQ(projection.dims[1], H);
            std::vector<F32> p = values_of<F32>(targets[f]);
            for (U32 r = 0; r < H; r++) {
                for (U32 k = 0; k < C; k++) {
                    ASSERT_EQ(p[nkn32_index(H, C, r, k)], w.projection[static_cast<size_t>(r) * C + k]);
                }
            }
            f++;
        }
    }
}

// None of the hidden sizes is a multiple of 32. With 33 outputs the first two GRU blocks are 66
// rows, two full panels and one of 2, and the third block is a panel of 32 and one of a single
// row.
INSTANTIATE_TEST_SUITE_P(Layers, RnnFilterLayout,
    ::testing::Values(LayoutCase{"lstm_cell_10", rnn_param(1, 10, -1), 6},
        LayoutCase{"lstm_cell_projection", rnn_param(1, 20, -1, 36), 5},
        LayoutCase{"lstm_sequence_40", rnn_param(1, 40, 0), 7}, LayoutCase{"gru2_cell_48", rnn_param(2, 48, -1), 9},
        LayoutCase{"gru3_cell_20", rnn_param(3, 20, -1), 5}, LayoutCase{"gru3_sequence_33", rnn_param(3, 33, 2), 4},
        LayoutCase{"gru2_sequence_bidirectional", rnn_param(2, 16, 0, 0, true), 3},
        LayoutCase{"lstm_sequence_projection", rnn_param(1, 24, 0, 40, true), 12}),
    [](const ::testing::TestParamInfo<LayoutCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(RnnFilterLayout, AFilterInTheTargetLayoutIsCopied)
{
    RNNParamSpec p = rnn_param(1, 8, -1);
    // Four gates of 8 outputs give 32 rows; the 12 columns are 4 inputs and 8 recurrent weights.
    std::vector<F32> values = random_values(32 * 12, 3);
    TensorDesc packedDesc = tensor2df(DT_F32, DF_NKN32, 32, 12);
    Tensor filter = tensor_with(packedDesc, values);
    Tensor target = tensor_of(tensor1d(DT_U8, filter.bytes()));
    std::vector<Tensor *> targets = {&target};
    ASSERT_EQ(SUCCESS, rnn_transform_filter({filter}, p, Tensor(), targets, &kGeneral));
    EXPECT_EQ(target.get_desc(), packedDesc);
    // The comparison is in storage order, so packing the values a second time would show here.
    EXPECT_EQ(values, values_of<F32>(target));
}

// ---------------------------------------------------------------- one cell step

struct CellCase {
    const char *name;
    RNNParamSpec p;
    U32 xDim, batch;
    F32 zoneoutCell, zoneoutOutput, forgetBias;
};

class RnnCellStep : public ::testing::TestWithParam<CellCase> {};

// Every batch row of the step uses the layer's one gate bias.
TEST_P(RnnCellStep, MatchesTheScalarModel)
{
    const CellCase &c = GetParam();
    // A copy, because the parameter is const and both the Layer and the model must see the
    // finished record. The three values therefore have to be set before the Layer is built.
    RNNParamSpec p = c.p;
    p.zoneoutCell = c.zoneoutCell;
    p.zoneoutOutput = c.zoneoutOutput;
    p.forgetBias = c.forgetBias;
    Layer layer(p, c.xDim, 11);
    std::vector<Tensor> filters = layer.transformed();
    U32 H = p.numOutput, C = cells_of(p);
    // A state row of an LSTM is c followed by h, C + H values; a GRU keeps only h.
    U32 width = (p.mode == 1) ? C + H : H;
    std::vector<F32> x = random_values(static_cast<size_t>(c.batch) * c.xDim, 21, -1.0f, 1.0f);
    std::vector<F32> state = random_values(static_cast<size_t>(c.batch) * width, 22, -1.0f, 1.0f);
    Tensor xTensor = tensor_with(tensor2df(DT_F32, DF_NORMAL, c.batch, c.xDim), x);
    Tensor stateTensor = tensor_with(tensor2df(DT_F32, DF_NORMAL, c.batch, width), state);
    Tensor hTensor = tensor_of(tensor2df(DT_F32, DF_NORMAL, c.batch, H));
    U32 bytes = 0;
    ASSERT_EQ(SUCCESS, rnncell_infer_forward_tmp_bytes(xTensor, filters[0], hTensor, p, &bytes, &kGeneral));
    // The scratch holds [x, h] and the gates of one row, so the batch does not enter the size:
    // lstm_10_batch_3 needs (7 + 10 + 40) * 4 = 228 bytes for its three rows.
    EXPECT_EQ(bytes, (c.xDim + H + gates_of(p.mode) * C) * 4);
    Tensor tmp = scratch(bytes);
    ASSERT_EQ(SUCCESS, rnncell(xTensor, filters, layer.biases, stateTensor, p, c.xDim, H, 0, tmp, hTensor, &kGeneral));
    // The step writes the new state over stateTensor, so the model below must start from the
    // values in state, not from the tensor.
    std::vector<F32> h = values_of<F32>(hTensor), newState = values_of<F32>(stateTensor);
    for (U32 b = 0; b < c.batch; b++) {
        std::vector<double> s(state.begin() + b * width, state.begin() + (b + 1) * width);
        std::vector<double> xb(x.begin() + b * c.xDim, x.begin() + (b + 1) * c.xDim);
        // cell_step returns the output h and advances s in place, which is why s can be compared
        // with the new state afterwards.
        std::vector<double> out = cell_step(p, layer.directions[0], xb, &s);
        std::string row = std::string(c.name) + " row " + std::to_string(b);
        // The model computes in double and the kernel in single precision, so they are compared
        // within a tolerance, not bit by bit.
        expect_near(std::vector<F32>(h.begin() + b * H, h.begin() + (b + 1) * H), out, 2e-5, row + " h");
        expect_near(std::vector<F32>(newState.begin() + b * width, newState.begin() + (b + 1) * width), s, 2e-5,
            row + " state");
    }
}

// The zoneout case uses different rates for cell and output (0.3 and 0.6), so an exchange of the
// two shows.
INSTANTIATE_TEST_SUITE_P(Cells, RnnCellStep,
    ::testing::Values(CellCase{"lstm_32", rnn_param(1, 32, -1), 16, 1, 0, 0, 0},
        CellCase{"lstm_10_batch_3", rnn_param(1, 10, -1), 7, 3, 0, 0, 1.0f},
        CellCase{"lstm_zoneouts", rnn_param(1, 24, -1), 5, 2, 0.3f, 0.6f, 0.5f},
        CellCase{"lstm_projection_to_20", rnn_param(1, 20, -1, 36), 9, 3, 0, 0, 0},
        CellCase{"gru2_48", rnn_param(2, 48, -1), 11, 2, 0, 0, 0},
        CellCase{"gru3_20", rnn_param(3, 20, -1), 6, 3, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CellCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(RnnCellStep, TheScratchOffsetIsKeptAndItsBytesAreNotHandedOn)
{
    RNNParamSpec p = rnn_param(2, 16, -1);
    Layer layer(p, 4, 5);
    std::vector<Tensor> filters = layer.transformed();
    Tensor x = tensor_with(tensor2df(DT_F32, DF_NORMAL, 1, 4), random_values(4, 1));
    Tensor state = tensor_with(tensor2df(DT_F32, DF_NORMAL, 1, 16), random_values(16, 2));
    Tensor h = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 16));
    // 4 inputs, 16 values of h and 3 x 16 gates are 68 values, 272 bytes.
    U32 need = (4 + 16 + 48) * 4;
    Tensor tmp = scratch(160 + need);
    // A pattern in the 160 bytes in front of the offset; if the step writes there, the comparison
    // below sees it.
    std::memset(get_ptr_from_tensor(tmp, CPU_GENERAL), 0x5A, 160);
    ASSERT_EQ(SUCCESS, rnncell(x, filters, layer.biases, state, p, 4, 16, 160, tmp, h, &kGeneral));
    std::vector<U8> head = values_of<U8>(tmp);
    EXPECT_EQ(std::vector<U8>(head.begin(), head.begin() + 160), std::vector<U8>(160, 0x5A));
    // The kernel's scratch is what lies behind the offset: without room for it there the step is refused.
    Tensor small = scratch(need);
    // The tensor has 272 bytes, which would do at offset 0, but 160 of them lie in front of the
    // offset and 112 remain.
    EXPECT_FATAL(rnncell(x, filters, layer.biases, state, p, 4, 16, 160, small, h, &kGeneral),
        "a cell step needs 272 scratch bytes, 112 are given");
}

// ---------------------------------------------------------------- sequences

struct SequenceCase {
    const char *name;
    RNNParamSpec p;
    // The number of steps comes from the input tensor, not from the record: gru3_bidirectional_20
    // has 7 in its record and runs over 4.
    U32 xDim, steps, batch;
};

class RnnSequence : public ::testing::TestWithParam<SequenceCase> {};

// The output of batch item b, step s, direction d at ((b x steps + s) x D + d) x numOutput; the final state of every
// direction stays at the start of the scratch.
TEST_P(RnnSequence, MatchesTheScalarModel)
{
    const SequenceCase &c = GetParam();
    RNNParamSpec p = c.p;
    p.forgetBias = 0.5f;
    Layer layer(p, c.xDim, 31);
    std::vector<Tensor> filters = layer.transformed();
    U32 H = p.numOutput, C = cells_of(p), D = p.biDirection ? 2 : 1;
    std::vector<F32> x = random_values(static_cast<size_t>(c.batch) * c.steps * c.xDim, 41, -1.0f, 1.0f);
    Tensor input = tensor_with(tensor3df(DT_F32, DF_MTK, c.batch, c.steps, c.xDim), x);
    std::vector<Tensor *> inputs = {&input};
    Tensor output;
    std::vector<Tensor *> outputs = {&output};
    // The output has no size before this call, so its memory can be allocated only afterwards.
    ASSERT_EQ(SUCCESS, rnn_infer_output_size(inputs, p, outputs, &kGeneral));
    output.alloc();
    U32 bytes = 0;
    ASSERT_EQ(SUCCESS, rnn_infer_forward_tmp_bytes(input, filters[0], output, p, &bytes, &kGeneral));
    Tensor tmp = scratch(bytes);
    U32 stateWidth = C + H;
    // The model starts from zeros, so the state block at the start of the scratch must be zero
    // too. It is sized C + H per item and direction in every mode, although a GRU fills only H of
    // them.
    std::memset(get_ptr_from_tensor(tmp, CPU_GENERAL), 0, static_cast<size_t>(D) * c.batch * stateWidth * 4);
    ASSERT_EQ(SUCCESS, rnn({input}, filters, layer.biases, p, {tmp}, {output}, &kGeneral));

    std::vector<F32> out = values_of<F32>(output);
    std::vector<F32> block = values_of<F32>(tmp);
    U32 w = (p.mode == 1) ? C + H : H;
    for (U32 d = 0; d < D; d++) {
        for (U32 b = 0; b < c.batch; b++) {
            // One state per item and direction, carried through the steps of the inner loop.
            std::vector<double> s(w, 0.0);
            for (U32 i = 0; i < c.steps; i++) {
                // The second direction reads from the last step to the first, but its output is
                // stored at the step it read: with 4 steps its first result belongs to step 3.
                U32 step = (d == 0) ? i : c.steps - 1 - i;
                const F32 *row = x.data() + (static_cast<size_t>(b) * c.steps + step) * c.xDim;
                std::vector<double> xr(row, row + c.xDim);
                std::vector<double> expected = cell_step(p, layer.directions[d], xr, &s);
                // For lstm_bidirectional_projection (H = 24, 5 steps, two directions), item 1,
                // step 2, direction 1 starts at ((5 + 2) * 2 + 1) * 24 = 360.
                size_t at = ((static_cast<size_t>(b) * c.steps + step) * D + d) * H;
                // The tolerance is wider than for a single step, because rounding differences
                // travel on in the state.
                expect_near(std::vector<F32>(out.begin() + at, out.begin() + at + H), expected, 5e-5,
                    std::string(c.name) + " direction " + std::to_string(d) + " item " + std::to_string(b) + " step " +
                        std::to_string(step));
            }
            // Directions are a full block of C + H per item apart, while the items inside lie w
            // apart. For gru3_bidirectional_20, direction 1, item 2 is at 3 * 40 + 2 * 20 = 160.
            size_t at = static_cast<size_t>(d) * c.batch * stateWidth + static_cast<size_t>(b) * w;
            expect_near(std::vector<F32>(block.begin() + at, block.begin() + at + w), s, 5e-5,
                std::string(c.name) + " final state");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RnnSequence,
    ::testing::Values(SequenceCase{"lstm_steps_3_batch_2", rnn_param(1, 32, 0), 8, 3, 2},
        SequenceCase{"lstm_bidirectional_projection", rnn_param(1, 24, 0, 40, true), 12, 5, 2},
        SequenceCase{"gru2_48", rnn_param(2, 48, 0), 10, 4, 1},
        SequenceCase{"gru3_bidirectional_20", rnn_param(3, 20, 7, 0, true), 6, 4, 3},
        SequenceCase{"lstm_one_step", rnn_param(1, 5, 0), 3, 1, 1}),
    [](const ::testing::TestParamInfo<SequenceCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(RnnSequence, AnInputOfBlockedChannelsIsReadInPlainOrder)
{
    // (batch 1, 8 steps as channels, 2 x 3 features) in DF_NCHWC8 equals the same data laid out NCHW.
    RNNParamSpec p = rnn_param(2, 8, 0);
    // The 2 x 3 values behind each channel are flattened into 6 features per step.
    Layer layer(p, 6, 3);
    std::vector<Tensor> filters = layer.transformed();
    std::vector<F32> nchw = random_values(8 * 6, 9, -1.0f, 1.0f);
    std::vector<F32> blocked(8 * 6);
    for (U32 ch = 0; ch < 8; ch++) {
        for (U32 i = 0; i < 6; i++) {
            // The eight channels of one feature lie side by side: channel 3, feature 2 moves from
            // nchw[20] to blocked[19].
            blocked[i * 8 + ch] = nchw[ch * 6 + i];
        }
    }
    auto run = [&](TensorDesc desc, const std::vector<F32> &data) {
        Tensor input = tensor_with(desc, data);
        Tensor output = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 8, 8));
        U32 bytes = 0;
        CHECK_STATUS(rnn_infer_forward_tmp_bytes(input, filters[0], output, p, &bytes, &kGeneral));
        Tensor tmp = scratch(bytes);
        // Clears the whole scratch, so both runs start from the same zero state.
        std::memset(get_ptr_from_tensor(tmp, CPU_GENERAL), 0, bytes);
        CHECK_STATUS(rnn({input}, filters, layer.biases, p, {tmp}, {output}, &kGeneral));
        return values_of<F32>(output);
    };
    // Exact equality is right here: once the input is in plain order, both runs do the same
    // arithmetic on the same numbers.
    EXPECT_EQ(
        run(tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 3), nchw), run(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 3), blocked));
}

TEST(RnnSequence, ScratchSizeFollowsTheRegions)
{
    // LSTM, 32 outputs, 3 steps, batch 2, 8 features: the cell's scratch (8 + 32 + 128) plus the state and gate rows
    // of a batch (2 x (32 + 32 + 128)), the gates of every step (128 x 3 x 2), the product's scratch (3 x 2 x 8 and
    // 32 x 8: 256) and 32 bytes, in fp32.
    RNNParamSpec p = rnn_param(1, 32, 0);
    Tensor input = tensor_of(tensor3df(DT_F32, DF_MTK, 2, 3, 8));
    U32 bytes = 0;
    // The filter and output tensors are empty, so this size has to follow from the input and the
    // record alone.
    ASSERT_EQ(SUCCESS, rnn_infer_forward_tmp_bytes(input, Tensor(), Tensor(), p, &bytes, &kGeneral));
    // 168 + 384 + 768 + 256 = 1576 values, 6304 bytes, and with the last 32 bytes 6336.
    EXPECT_EQ(bytes, (168 + 2 * 192 + 128 * 6 + 256) * 4 + 32);
    // A cell step of an unknown mode is refused with the bytes of no gates.
    RNNParamSpec bad = rnn_param(4, 32, -1);
    Tensor x = tensor_of(tensor2df(DT_F32, DF_NORMAL, 1, 8));
    EXPECT_EQ(NOT_SUPPORTED, rnncell_infer_forward_tmp_bytes(x, Tensor(), Tensor(), bad, &bytes, &kGeneral));
    EXPECT_EQ(bytes, 40u * 4);
}

// ---------------------------------------------------------------- refusals

TEST(RnnLayerDeathTest, FiltersThatDoNotFitAreFatal)
{
    RNNParamSpec p = rnn_param(1, 8, -1);
    Tensor target = tensor_of(tensor1d(DT_U8, 4096));
    std::vector<Tensor *> targets = {&target};
    Tensor notMatrix = tensor_of(tensor3df(DT_F32, DF_NK, 2, 16, 16));
    EXPECT_FATAL(rnn_transform_filter({notMatrix}, p, Tensor(), targets, &kGeneral),
        "tensor2dGet\\(filterDesc, &fdt, &fdf, &fn, &fk\\)");
    // A packed layout, but not the target one, so it can neither be copied as it is nor re-laid
    // from rows.
    Tensor otherLayout = tensor_of(tensor2df(DT_F32, DF_NKN16, 32, 16));
    EXPECT_FATAL(rnn_transform_filter({otherLayout}, p, Tensor(), targets, &kGeneral),
        "\\(Not Match\\) = rnn_transform_filter_cpu_kernel\\( ?filterDesc\\[i\\], filterArray\\[i\\], rnnParamSpec, "
        "&ftmDesc\\[i\\], ftmArray\\[i\\], ftmDataFormat, arch\\)");
    Tensor integers = tensor_of(tensor2df(DT_I32, DF_NK, 32, 16));
    EXPECT_FATAL(rnn_transform_filter({integers}, p, Tensor(), targets, &kGeneral),
        "\\(Not Supported\\) = rnn_transform_filter_cpu_kernel");
    // A GRU filter whose rows are not three blocks of numOutput, and a gate row shorter than the recurrent part.
    Tensor gru = tensor_of(tensor2df(DT_F32, DF_NK, 30, 16));
    EXPECT_FATAL(rnn_transform_filter({gru}, rnn_param(2, 8, -1), Tensor(), targets, &kGeneral),
        "a GRU gate filter of 30 rows is not 3 blocks of 8 outputs");
    Tensor narrow = tensor_of(tensor2df(DT_F32, DF_NK, 32, 6));
    // Steps of 0 make this a sequence filter. Its input part is what is left of a row behind the 8
    // recurrent columns, and 6 columns leave nothing to split off.
    EXPECT_FATAL(rnn_transform_filter({narrow}, rnn_param(1, 8, 0), Tensor(), targets, &kGeneral),
        "a gate filter of 6 columns cannot hold the 8 recurrent weights of a row");
    // A GRU with a projection cannot be computed.
    std::vector<Tensor> two = {tensor_of(tensor2df(DT_F32, DF_NK, 24, 16)), tensor_of(tensor2df(DT_F32, DF_NK, 8, 8))};
    std::vector<Tensor *> twoTargets = {&target, &target};
    EXPECT_EQ(NOT_SUPPORTED, rnn_transform_filter(two, rnn_param(2, 8, -1, 8), Tensor(), twoTargets, &kGeneral));
}

TEST(RnnLayerDeathTest, StepsAndSequencesThatDoNotFitAreFatal)
{
    RNNParamSpec p = rnn_param(1, 8, -1);
    Layer layer(p, 4, 1);
    std::vector<Tensor> filters = layer.transformed();
    Tensor x = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    Tensor state = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 16));
    Tensor h = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 8));
    Tensor tmp = scratch(4096);
    // x of other rows than the filter was made for.
    Tensor wide = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 5));
    // The filter was made for 4 + 8 = 12 columns, while an x of 5 features needs 13.
    EXPECT_FATAL(rnncell(wide, filters, layer.biases, state, p, 5, 8, 0, tmp, h, &kGeneral),
        "the gate filter .* is not 4 x 8 rows of 5 input and 8 recurrent weights");
    // A gate bias shorter than the gates.
    std::vector<Tensor> shortBias = {tensor_of(tensor1d(DT_F32, 16))};
    // Four gates of 8 cells need 32 bias values, and 16 are given.
    EXPECT_FATAL(rnncell(x, filters, shortBias, state, p, 4, 8, 0, tmp, h, &kGeneral),
        "the gate bias .* does not hold 32 values");
    EXPECT_FATAL(rnncell(x, filters, {}, state, p, 4, 8, 0, tmp, h, &kGeneral), "1 filters and 0 biases given");
    // Sequences: a filter re-laid for a cell step, and a scratch too small.
    Tensor seq = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 2, 4));
    Tensor out = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 2, 8));
    RNNParamSpec sp = rnn_param(1, 8, 0);
    // These filters carry DF_NKN32, while a sequence expects the split layout DF_NKNx_NKN32.
    EXPECT_FATAL(rnn({seq}, filters, layer.biases, sp, {tmp}, {out}, &kGeneral), "\\(Not Match\\) = NOT_MATCH");
    Layer sequence(sp, 4, 2);
    std::vector<Tensor> seqFilters = sequence.transformed();
    EXPECT_FATAL(rnn({seq}, seqFilters, sequence.biases, sp, {scratch(64)}, {out}, &kGeneral),
        "the sequence needs [0-9]+ scratch bytes, 64 are given");
    Tensor otherFeatures = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 2, 5));
    // The filters were made for 4 features and the input has 5.
    EXPECT_FATAL(rnn({otherFeatures}, seqFilters, sequence.biases, sp, {tmp}, {out}, &kGeneral),
        "the gate filter .* of direction 0 does not fit the input");
    // Record values the cells cannot compute, and kinds without a CPU kernel.
    EXPECT_EQ(NOT_SUPPORTED, rnncell(x, filters, layer.biases, state, rnn_param(5, 8, -1), 4, 8, 0, tmp, h, &kGeneral));
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(NOT_SUPPORTED, rnncell(x, filters, layer.biases, state, p, 4, 8, 0, tmp, h, &mali));
    EXPECT_EQ(NOT_SUPPORTED, rnn({seq}, seqFilters, sequence.biases, sp, {tmp}, {out}, &mali));
    ArchInfo avx = arch_info(X86_AVX2);
    EXPECT_EQ(NOT_SUPPORTED, rnn({seq}, seqFilters, sequence.biases, sp, {tmp}, {out}, &avx));
}

TEST(RnnShapeDeathTest, ProjectionsAndInitialStatesThatDoNotFitAreRefused)
{
    Tensor seq = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 6, 10));
    Tensor out, last;
    // A negative projection.
    EXPECT_FATAL(
        rnn_infer_output_size({&seq}, rnn_param(1, 24, 0, -1), {&out}, &kGeneral), "RNN: a projection of -1 outputs");
    Tensor x = tensor_of(tensor2df(DT_F32, DF_NORMAL, 3, 8)), state = tensor_of(tensor2df(DT_F32, DF_NORMAL, 3, 32));
    EXPECT_FATAL(rnncell_infer_output_size({&x, &state}, rnn_param(1, 16, -1, -1), {&out}, &kGeneral),
        "RNN: a projection of -1 outputs");
    // Initial states of at least the values of the state: h for a GRU, c then h for an LSTM, or h and c apart.
    struct Case {
        RNNParamSpec p;
        std::vector<std::vector<U32>> states;  // outermost first
        const char *message;                   // nullptr: accepted
    };
    // The projected LSTM has a state of 40 cells + 24 outputs = 64 values. As two tensors, h (24)
    // comes first and c (40) second, so {24, 24} fails on c, while a single tensor of 24 fails on
    // the whole state.
    const Case cases[] = {
        {rnn_param(3, 48, 0), {{1, 48}}, nullptr},
        {rnn_param(3, 48, 0), {{1, 47}}, "initial state .* holds 47 values, but 1 rows of a state of 48 need 48"},
        {rnn_param(1, 24, 0, 40), {{1, 64}}, nullptr},
        {rnn_param(1, 24, 0, 40), {{1, 24}}, "initial state .* holds 24 values, but 1 rows of a state of 64 need 64"},
        {rnn_param(1, 24, 0, 40), {{1, 24}, {1, 40}}, nullptr},
        {rnn_param(1, 24, 0, 40), {{1, 24}, {1, 24}}, "initial c .* holds 24 values, but 1 rows of a state of 40"},
    };
    for (const Case &c : cases) {
        std::vector<Tensor> states;
        for (const std::vector<U32> &dims : c.states) {
            states.push_back(tensor_of(tensor2df(DT_F32, DF_NORMAL, dims[0], dims[1])));
        }
        std::vector<Tensor *> inputs = {&seq};
        // The pointers are collected in a second loop, after states has stopped growing.
        for (Tensor &t : states) {
            inputs.push_back(&t);
        }
        if (c.message == nullptr) {
            EXPECT_EQ(rnn_infer_output_size(inputs, c.p, {&out, &last}, &kGeneral), SUCCESS);
        } else {
            EXPECT_FATAL(rnn_infer_output_size(inputs, c.p, {&out, &last}, &kGeneral), c.message);
        }
    }
    enginetest::expect_refused("regression-lstm-projection-minus-1");
    enginetest::expect_refused("regression-gru-state-47");
}

// A recurrent layer writes its final state into its state output: that output must have memory of its own.
TEST(RnnLayerDeathTest, OutputsWithoutStorageAreRefused)
{
    enginetest::expect_refused("regression-lstm-output-position-minus-2");
    enginetest::expect_refused("regression-gru-output-position-minus-7");
}

}  // namespace
