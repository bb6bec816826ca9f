// The operand checks of the ARM recurrent cell kernels, and the operand of a batch row's gate product.
#include "arm/rnn_cell_checks.h"

#include <cstring>

// Turns the descriptors of a recurrent step into one RnnCellShape, then lays out each batch row's
// operand from it. The cell loops call the check once before touching state or scratch, and
// rnn_cell_row once per row, which relies on the scratch size proved here and does no checking
// itself.
RnnCellShape rnn_cell_checked_shape(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc,
    const void **filter, const TensorDesc *biasDesc, const void **bias, const void *state, U32 tmpBytes,
    const void *tmp, const RNNParamSpec &p, U32 batchStrideH, TensorDesc hDesc, const void *output, DataType dt)
{
    if (nullptr == filter || nullptr == filterDesc || nullptr == bias || nullptr == biasDesc || nullptr == state ||
        nullptr == tmp || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt = DT_F32, fdt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NORMAL, fdf = DF_NORMAL, odf = DF_NORMAL;
    U32 in = 0, ix = 0, fn = 0, fk = 0, on = 0, oh = 0;
    CHECK_STATUS(tensor2dGet(xDesc, &idt, &idf, &in, &ix));
    CHECK_STATUS(tensor2dGet(filterDesc[0], &fdt, &fdf, &fn, &fk));
    CHECK_STATUS(tensor2dGet(hDesc, &odt, &odf, &on, &oh));
    if (fdf != DF_NKN32) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (idt != dt || fdt != dt || odt != dt) {
        CHECK_STATUS(NOT_MATCH);
    }
    RnnCellShape s = {};
    s.batch = in;
    s.ix = ix;
    s.fk = fk;
    s.hidden = p.numOutput;
    bool lstm = (p.mode == 1);
    s.cell = (lstm && p.numProjection > 0) ? static_cast<U32>(p.numProjection) : p.numOutput;
    U64 gates = (lstm ? 4ull : 3ull) * s.cell;
    // fn < gates is tested first so that the unsigned fn - gates cannot wrap. An LSTM cell of 20
    // has 80 gates and accepts 80 to 111 filter rows.
    if (in != on || oh != p.numOutput || p.numOutput == 0 || static_cast<U64>(ix) + oh != fk || fn < gates ||
        fn - gates > 31) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (p.activationMode != AM_TanH) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    s.gates = static_cast<U32>(gates);
    // The division needs the nonzero numOutput checked above. With numOutput 20, batchStrideH 40
    // and biDirection set, (40 / 20) >> 1 = 1, so rows lie gates values apart.
    s.biasRow = gates * ((batchStrideH / p.numOutput) >> (p.biDirection ? 1 : 0));
    // An empty batch leaves here, before batch - 1 below could wrap.
    if (s.batch == 0) {
        return s;
    }
    if (ix > 0) {
        CHECK_REQUIREMENT(nullptr != currentX);
    }
    if (lstm && p.numProjection > 0) {
        TensorDesc projection = filterDesc[1];
        CHECK_REQUIREMENT(nullptr != filter[1] && projection.nDims == 2 && projection.df == DF_NKN32 &&
            projection.dt == dt && projection.dims[1] == p.numOutput && projection.dims[0] == s.cell);
    }
    // Batch row b reads the bias row at b x biasRow: the bias must hold every such row.
    CHECK_REQUIREMENT(nullptr != bias[0]);
    CHECK_REQUIREMENT(tensorNumElements64(biasDesc[0]) >= (static_cast<U64>(s.batch) - 1) * s.biasRow + gates);
    if (p.mode == 3) {
        CHECK_REQUIREMENT(nullptr != bias[1] && tensorNumElements64(biasDesc[1]) >= p.numOutput);
    }
    // A GRU with ix 10 and numOutput 20 needs 60 + 30 = 90 values, 360 bytes in fp32.
    U64 scratch = gates + (ix > 0 ? static_cast<U64>(ix) + p.numOutput : 0);
    CHECK_REQUIREMENT(static_cast<U64>(tmpBytes) >= scratch * bytesOf(dt));
    return s;
}

RnnCellRow rnn_cell_row(
    const RnnCellShape &s, const void *currentX, U32 batchStrideX, void *h, void *tmp, U32 m, U32 elementBytes)
{
    // Here v aliases the state row itself, so writing through it would destroy the previous h that
    // the GRU update still reads.
    if (s.ix == 0) {
        return RnnCellRow{h, tmp};
    }
    U8 *joined = static_cast<U8 *>(tmp);
    const size_t xBytes = static_cast<size_t>(s.ix) * elementBytes;
    std::memcpy(
        joined, static_cast<const U8 *>(currentX) + static_cast<size_t>(m) * batchStrideX * elementBytes, xBytes);
    // The copy of h lets the mode 2 GRU scale it in place while the state row stays intact.
    std::memcpy(joined + xBytes, h, static_cast<size_t>(s.hidden) * elementBytes);
    return RnnCellRow{joined, joined + xBytes + static_cast<size_t>(s.hidden) * elementBytes};
}
