// Recurrent layers of the CPU operator layer: the filter re-layout for the cell kernels and the matrix library, the
// scratch sizes, one cell step for a batch, and whole sequences (forward, and backward when bidirectional).

#include <cstring>

#include "blas_enhance.h"
#include "cpu_functions.h"
#include "rnn_general.h"
#include "tensor_transpose.h"

#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

namespace {

// Gate blocks of a filter: 4 for the LSTM, 3 for both GRU kinds, 0 for any other mode.
U32 rnn_gate_count(U32 mode)
{
    switch (mode) {
        case 1: return 4;
        case 2:
        case 3: return 3;
        default: return 0;
    }
}

// The cell width: numProjection when it is above 0, else numOutput.
U32 rnn_cell_width(const RNNParamSpec &p)
{
    return p.numProjection > 0 ? static_cast<U32>(p.numProjection) : p.numOutput;
}

U32 rnn_directions(const RNNParamSpec &p)
{
    return p.biDirection ? 2 : 1;
}

U32 rnn_filters_per_direction(const RNNParamSpec &p)
{
    return rnn_filter_count(p) / rnn_directions(p);
}

U32 rnn_biases_per_direction(const RNNParamSpec &p)
{
    return rnn_bias_count(p) / rnn_directions(p);
}

// Only the LSTM has a projection; a GRU record that asks for one cannot be computed.
bool rnn_record_supported(const RNNParamSpec &p)
{
    return rnn_gate_count(p.mode) != 0 && (p.mode == 1 || p.numProjection <= 0);
}

// A byte count that must fit the 32-bit counts of tensors and scratch buffers.
U32 checked_bytes(U64 bytes, const char *what)
{
    if (bytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "RNN: %s of %llu bytes exceeds the 32-bit byte count.\n", what, static_cast<unsigned long long>(bytes));
    }
    return static_cast<U32>(bytes);
}

// The batch, the steps and the row width of a sequence input (dims innermost first: the features, steps, batch).
struct SequenceShape {
    U32 batch, steps, xDim;
};

SequenceShape sequence_shape(TensorDesc inputDesc)
{
    if (inputDesc.nDims < 3 || inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG(
            "RNN: a sequence input %s has no steps and batch dimensions.\n", tensorDescToString(inputDesc).c_str());
    }
    U32 n = inputDesc.nDims;
    U64 xDim = 1;
    for (U32 i = 0; i + 2 < n; i++) {
        xDim *= inputDesc.dims[i];
    }
    return {inputDesc.dims[n - 1], inputDesc.dims[n - 2], checked_bytes(xDim, "an input row")};
}

// Packs `rows` rows of `cols` values, taken from column col0 of a row-major matrix of `stride` values per row, into
// DF_NKN32 panels at dst: W[32p + j][k] at p * 32 * cols + w * k + j, w = 32 for a whole panel and the number of
// rows that remain for the last one.
template <typename T>
void pack_nkn32(const T *src, U32 stride, U32 col0, U32 rows, U32 cols, T *dst)
{
    for (U32 r0 = 0; r0 < rows; r0 += 32) {
        U32 w = (rows - r0 < 32) ? rows - r0 : 32;
        T *panel = dst + static_cast<size_t>(r0) * cols;
        for (U32 k = 0; k < cols; k++) {
            for (U32 j = 0; j < w; j++) {
                panel[static_cast<size_t>(k) * w + j] = src[static_cast<size_t>(r0 + j) * stride + col0 + k];
            }
        }
    }
}

// The recurrent cell filter in DF_NKN32, block by block as the cell kernels multiply them: one block of all rows
// for the LSTM and the projection; for the GRU the 2H update and reset rows, then the H candidate rows (mode 3 with
// x: its input columns and its recurrent columns apart).
template <typename T>
void pack_cell_filter(const T *src, U32 fn, U32 fk, U32 colStart, U32 mode, bool inputApart, T *dst)
{
    U32 cols = fk - colStart;
    if (mode == 1) {
        pack_nkn32(src, fk, colStart, fn, cols, dst);
        return;
    }
    U32 H = fn / 3;
    pack_nkn32(src, fk, colStart, 2 * H, cols, dst);
    const T *candidate = src + static_cast<size_t>(2) * H * fk;
    T *out = dst + static_cast<size_t>(2) * H * cols;
    if (!inputApart) {
        pack_nkn32(candidate, fk, colStart, H, cols, out);
        return;
    }
    U32 xDim = fk - H;
    pack_nkn32(candidate, fk, 0, H, xDim, out);
    pack_nkn32(candidate, fk, xDim, H, H, out + static_cast<size_t>(H) * xDim);
}

template <typename T>
Status rnn_transform_filter_typed(TensorDesc filterDesc, const T *filter, const RNNParamSpec &p, U32 fn, U32 fk,
    DataFormat ftmDataFormat, T *ftm, Arch arch)
{
    U32 H = p.numOutput;
    bool gru = (p.mode != 1);
    // A GRU has no projection, so its filters are gate filters, as is every filter re-laid for a sequence. An LSTM
    // filter of a cell step is one block whichever of the two it is.
    if (gru || ftmDataFormat == DF_NKNx_NKN32) {
        // Each row holds the input weights and then numOutput recurrent weights.
        if (fk < H) {
            UNI_ERROR_LOG("RNN: a gate filter of %u columns cannot hold the %u recurrent weights of a row.\n", fk, H);
        }
        if (gru && static_cast<U64>(fn) != static_cast<U64>(3) * H) {
            UNI_ERROR_LOG("RNN: a GRU gate filter of %u rows is not 3 blocks of %u outputs.\n", fn, H);
        }
    }
    if (ftmDataFormat == DF_NKN32) {
        pack_cell_filter(filter, fn, fk, 0, p.mode, p.mode == 3, ftm);
        return SUCCESS;
    }
    // DF_NKNx_NKN32: the input part packed for the matrix library at the start, the recurrent part in panels behind
    // it. The input part is first copied row by row into the second half of the buffer.
    U32 xDim = fk - H;
    T *copy = ftm + static_cast<size_t>(fn) * fk;
    for (U32 r = 0; r < fn; r++) {
        std::memcpy(copy + static_cast<size_t>(r) * xDim, filter + static_cast<size_t>(r) * fk, xDim * sizeof(T));
    }
    TensorDesc inputPart = tensor2df(filterDesc.dt, DF_TRANSPOSE, fn, xDim);
    TensorDesc packedDesc;
    Status status = matrix_matrix_multiply_transform_rhs(inputPart, copy, &packedDesc, ftm, arch);
    if (status != SUCCESS) {
        return status;
    }
    pack_cell_filter(filter, fn, fk, xDim, p.mode, false, ftm + static_cast<size_t>(fn) * xDim);
    return SUCCESS;
}

Status rnn_transform_filter_cpu_kernel(TensorDesc filterDesc, const void *filter, RNNParamSpec rnnParamSpec,
    TensorDesc *ftmDesc, void *ftm, DataFormat ftmDataFormat, Arch arch)
{
    if (filterDesc.dt != DT_F16 && filterDesc.dt != DT_F32) {
        return NOT_SUPPORTED;
    }
    if (nullptr == ftmDesc || nullptr == filter || nullptr == ftm) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt = DT_F32;
    DataFormat fdf = DF_NK;
    U32 fn = 0, fk = 0;
    CHECK_STATUS(tensor2dGet(filterDesc, &fdt, &fdf, &fn, &fk));
    if (fdf == ftmDataFormat) {
        // Already re-laid: the target takes a copy of it.
        if (ftm != filter) {
            std::memcpy(ftm, filter, tensorNumBytes(filterDesc));
        }
    } else if (fdf != DF_NK) {
        return NOT_MATCH;
    } else {
        Status status = (fdt == DT_F32) ? rnn_transform_filter_typed(filterDesc, static_cast<const F32 *>(filter),
                                              rnnParamSpec, fn, fk, ftmDataFormat, static_cast<F32 *>(ftm), arch)
                                        : rnn_transform_filter_typed(filterDesc, static_cast<const F16 *>(filter),
                                              rnnParamSpec, fn, fk, ftmDataFormat, static_cast<F16 *>(ftm), arch);
        if (status != SUCCESS) {
            return status;
        }
    }
    *ftmDesc = tensor2df(fdt, ftmDataFormat, fn, fk);
    return SUCCESS;
}

// One step of the cell kernel of `arch` for every batch row, with the gate bias rows the kernel reads (bias[0] row b
// at b x R x S, S = (batchStrideH / numOutput) >> biDirection).
Status rnncell_step(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, RNNParamSpec rnnParamSpec, U32 batchStrideX,
    U32 batchStrideH, U32 tmpBytes, void *tmp, TensorDesc hDesc, void *currentH, Arch arch)
{
    if (IS_GENERAL(arch)) {
        return rnncell_general(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp, rnnParamSpec,
            batchStrideX, batchStrideH, hDesc, currentH);
    }
    if (IS_ARM(arch)) {
#if defined(__aarch64__)
        return rnncell_arm(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp, rnnParamSpec,
            batchStrideX, batchStrideH, hDesc, currentH, arch);
#else
        UNI_ERROR_LOG("rnncell_arm is not available in this build.\n");
#endif
    }
    return NOT_SUPPORTED;
}

// The gate filter (and projection filter) of a cell must have the shapes of the record: G x C rows of x + numOutput
// columns, numOutput rows of C columns.
void check_cell_filters(const TensorDesc *filterDesc, RNNParamSpec p, U32 xDim, DataType dt)
{
    U32 G = rnn_gate_count(p.mode);
    U32 C = rnn_cell_width(p);
    U32 H = p.numOutput;
    TensorDesc gate = filterDesc[0];
    if (gate.nDims != 2 || static_cast<U64>(gate.dims[1]) != static_cast<U64>(G) * C ||
        static_cast<U64>(gate.dims[0]) != static_cast<U64>(xDim) + H || gate.dt != dt) {
        UNI_ERROR_LOG("RNN: the gate filter %s is not %u x %u rows of %u input and %u recurrent weights of %s.\n",
            tensorDescToString(gate).c_str(), G, C, xDim, H, DataTypeName[dt]);
    }
    if (p.numProjection > 0) {
        TensorDesc projection = filterDesc[1];
        if (projection.nDims != 2 || projection.dims[1] != H || projection.dims[0] != C || projection.df != DF_NKN32 ||
            projection.dt != dt) {
            UNI_ERROR_LOG("RNN: the projection filter %s is not %u packed rows of %u weights of %s.\n",
                tensorDescToString(projection).c_str(), H, C, DataTypeName[dt]);
        }
    }
}

// A bias of the operator's list must hold at least `count` values of the layer's type.
void check_bias(TensorDesc biasDesc, U32 count, DataType dt, const char *what)
{
    if (tensorNumElements64(biasDesc) < count || biasDesc.dt != dt) {
        UNI_ERROR_LOG("RNN: the %s %s does not hold %u values of %s.\n", what, tensorDescToString(biasDesc).c_str(),
            count, DataTypeName[dt]);
    }
}

}  // namespace

Status rnn_transform_filter_bytes_cpu(const TensorDesc *filterDesc, RNNParamSpec rnnParamSpec, U32 *bytes)
{
    if (nullptr == bytes || nullptr == filterDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 perDirection = rnn_filters_per_direction(rnnParamSpec);
    U32 count = rnn_directions(rnnParamSpec) * perDirection;
    for (U32 i = 0; i < count; i++) {
        U64 size = tensorNumBytes64(filterDesc[i]);
        bool projection = (perDirection == 2) && (i % 2 == 1);
        if (rnnParamSpec.stepCount >= 0 && !projection) {
            size *= 2;  // room for the copied input part
        }
        bytes[i] = checked_bytes(size, "a re-laid filter");
    }
    return SUCCESS;
}

Status rnn_transform_filter_cpu(const TensorDesc *filterDesc, const void **filterArray, RNNParamSpec rnnParamSpec,
    TensorDesc *ftmDesc, void **ftmArray, Arch arch)
{
    if (nullptr == filterDesc || nullptr == filterArray || nullptr == ftmDesc || nullptr == ftmArray) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!rnn_record_supported(rnnParamSpec)) {
        return NOT_SUPPORTED;
    }
    U32 perDirection = rnn_filters_per_direction(rnnParamSpec);
    U32 count = rnn_directions(rnnParamSpec) * perDirection;
    for (U32 i = 0; i < count; i++) {
        bool projection = (perDirection == 2) && (i % 2 == 1);
        DataFormat ftmDataFormat = (projection || rnnParamSpec.stepCount < 0) ? DF_NKN32 : DF_NKNx_NKN32;
        CHECK_STATUS(rnn_transform_filter_cpu_kernel(
            filterDesc[i], filterArray[i], rnnParamSpec, &ftmDesc[i], ftmArray[i], ftmDataFormat, arch));
    }
    return SUCCESS;
}

Status rnncell_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    RNNParamSpec rnnParamSpec, U32 *bytes, Arch arch)
{
    (void)filterDesc;
    (void)outputDesc;
    (void)arch;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt = DT_F32;
    DataFormat idf = DF_NORMAL;
    U32 batch = 0, xDim = 0;
    CHECK_STATUS(tensor2dGet(inputDesc, &idt, &idf, &batch, &xDim));
    U32 G = rnn_gate_count(rnnParamSpec.mode);
    U64 elements = static_cast<U64>(xDim) + rnnParamSpec.numOutput + static_cast<U64>(G) * rnn_cell_width(rnnParamSpec);
    *bytes = checked_bytes(elements * bytesOf(idt), "the cell scratch");
    return G == 0 ? NOT_SUPPORTED : SUCCESS;
}

Status rnn_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    RNNParamSpec rnnParamSpec, U32 *bytes, Arch arch)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    SequenceShape shape = sequence_shape(inputDesc);
    U64 batch = shape.batch;
    U64 steps = shape.steps;
    U64 xDim = shape.xDim;
    TensorDesc xDesc = tensor2df(inputDesc.dt, DF_NORMAL, shape.batch, shape.xDim);
    CHECK_STATUS(rnncell_infer_forward_tmp_bytes_cpu(xDesc, filterDesc, outputDesc, rnnParamSpec, bytes, arch));
    U64 e = bytesOf(inputDesc.dt);
    U64 G = rnn_gate_count(rnnParamSpec.mode);
    U64 C = rnn_cell_width(rnnParamSpec);
    U64 H = rnnParamSpec.numOutput;
    U64 D = rnn_directions(rnnParamSpec);
    U64 total = *bytes;
    total += e * batch * (D * (C + H) + G * C);
    if (inputDesc.df == DF_NCHWC8) {
        total += tensorNumBytes64(inputDesc);
    }
    if (rnnParamSpec.stepCount >= 0) {
        U64 rows = steps * batch * xDim;
        U64 filterRows = C * xDim;
        total += e * G * C * steps * batch + e * (rows > filterRows ? rows : filterRows) + 32;
    }
    *bytes = checked_bytes(total, "the sequence scratch");
    return SUCCESS;
}

Status rnncell_cpu(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, RNNParamSpec rnnParamSpec, U32 batchStrideX,
    U32 batchStrideH, U32 tmpBytes, void *tmp, TensorDesc hDesc, void *currentH, Arch arch)
{
    if (!IS_GENERAL(arch) && !IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    if (!rnn_record_supported(rnnParamSpec)) {
        return NOT_SUPPORTED;
    }
    if (nullptr == filterDesc || nullptr == filter || nullptr == bias || nullptr == state || nullptr == currentH) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt = DT_F32;
    DataFormat idf = DF_NORMAL;
    U32 batch = 0, xDim = 0;
    CHECK_STATUS(tensor2dGet(xDesc, &idt, &idf, &batch, &xDim));
    U32 H = rnnParamSpec.numOutput;
    U32 C = rnn_cell_width(rnnParamSpec);
    U32 G = rnn_gate_count(rnnParamSpec.mode);
    if (H == 0) {
        UNI_ERROR_LOG("RNN: a cell of 0 outputs.\n");
    }
    check_cell_filters(filterDesc, rnnParamSpec, xDim, idt);
    if (biasDesc != nullptr) {
        check_bias(biasDesc[0], G * C, idt, "gate bias");
        if (rnnParamSpec.mode == 3) {
            check_bias(biasDesc[1], H, idt, "candidate bias");
        }
    }
    U64 need = (static_cast<U64>(xDim) + H + static_cast<U64>(G) * C) * bytesOf(idt);
    if (nullptr == tmp || tmpBytes < need) {
        UNI_ERROR_LOG("RNN: a cell step needs %llu scratch bytes, %u are given.\n",
            static_cast<unsigned long long>(need), tmpBytes);
    }
    // The layer has one gate bias for every batch row: the rows are stepped one at a time.
    U32 e = bytesOf(idt);
    U64 stateRow = (rnnParamSpec.mode == 1) ? static_cast<U64>(C) + H : H;
    TensorDesc rowDesc = xDesc;
    rowDesc.dims[1] = 1;
    TensorDesc hRowDesc = hDesc;
    if (hRowDesc.nDims == 2) {
        hRowDesc.dims[1] = 1;
    }
    for (U32 b = 0; b < batch; b++) {
        const U8 *x = (currentX == nullptr || xDim == 0)
            ? static_cast<const U8 *>(currentX)
            : static_cast<const U8 *>(currentX) + static_cast<U64>(b) * batchStrideX * e;
        U8 *s = static_cast<U8 *>(state) + static_cast<U64>(b) * stateRow * e;
        U8 *h = static_cast<U8 *>(currentH) + static_cast<U64>(b) * batchStrideH * e;
        Status status = rnncell_step(rowDesc, x, filterDesc, filter, biasDesc, bias, s, rnnParamSpec, batchStrideX,
            batchStrideH, tmpBytes, tmp, hRowDesc, h, arch);
        if (status != SUCCESS) {
            return status;
        }
    }
    return SUCCESS;
}

Status rnn_cpu(TensorDesc inputDesc, const void *input, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, RNNParamSpec rnnParamSpec, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, Arch arch)
{
    (void)outputDesc;
    if (nullptr == input || nullptr == filter || nullptr == bias || nullptr == tmp || nullptr == output ||
        nullptr == filterDesc || nullptr == biasDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt = DT_F32;
    DataFormat fdf = DF_NK;
    U32 fn = 0, fk = 0;
    CHECK_STATUS(tensor2dGet(filterDesc[0], &fdt, &fdf, &fn, &fk));
    if (fdf != DF_NKNx_NKN32) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (!IS_GENERAL(arch) && !IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    if (!rnn_record_supported(rnnParamSpec)) {
        return NOT_SUPPORTED;
    }
    SequenceShape shape = sequence_shape(inputDesc);
    DataType idt = inputDesc.dt;
    U32 e = bytesOf(idt);
    U32 batch = shape.batch;
    U32 steps = shape.steps;
    U32 xDim = shape.xDim;
    U32 H = rnnParamSpec.numOutput;
    U32 C = rnn_cell_width(rnnParamSpec);
    U32 G = rnn_gate_count(rnnParamSpec.mode);
    U32 D = rnn_directions(rnnParamSpec);
    U32 filtersPerDirection = rnn_filters_per_direction(rnnParamSpec);
    U32 biasesPerDirection = rnn_biases_per_direction(rnnParamSpec);
    if (H == 0) {
        UNI_ERROR_LOG("RNN: a cell of 0 outputs.\n");
    }
    for (U32 d = 0; d < D; d++) {
        TensorDesc gate = filterDesc[d * filtersPerDirection];
        if (gate.nDims != 2 || gate.df != DF_NKNx_NKN32 || gate.dt != idt ||
            static_cast<U64>(gate.dims[1]) != static_cast<U64>(G) * C ||
            static_cast<U64>(gate.dims[0]) != static_cast<U64>(xDim) + H) {
            UNI_ERROR_LOG("RNN: the gate filter %s of direction %u does not fit the input %s and the record.\n",
                tensorDescToString(gate).c_str(), d, tensorDescToString(inputDesc).c_str());
        }
        check_bias(biasDesc[d * biasesPerDirection], fn, idt, "gate bias");
        if (rnnParamSpec.mode == 3) {
            check_bias(biasDesc[d * biasesPerDirection + 1], H, idt, "candidate bias");
        }
    }

    // The scratch, in order: the recurrent state of every direction (placed and read by the caller), the NCHW copy
    // of a DF_NCHWC8 input, the matrix product's scratch, the cell's scratch, the gate inputs of every step.
    U64 stateBytes = static_cast<U64>(D) * batch * (static_cast<U64>(C) + H) * e;
    U64 nchwBytes = (inputDesc.df == DF_NCHWC8) ? tensorNumBytes64(inputDesc) : 0;
    U64 rowsBytes = static_cast<U64>(steps) * batch * xDim * e;
    U64 filterRowsBytes = static_cast<U64>(C) * xDim * e;
    U64 mmmBytes = rowsBytes > filterRowsBytes ? rowsBytes : filterRowsBytes;
    U64 cellBytes = static_cast<U64>(fn) * e;
    U64 gateBytes = static_cast<U64>(steps) * batch * fn * e;
    U64 need = stateBytes + nchwBytes + mmmBytes + cellBytes + gateBytes;
    if (need > tmpBytes) {
        UNI_ERROR_LOG("RNN: the sequence needs %llu scratch bytes, %u are given.\n",
            static_cast<unsigned long long>(need), tmpBytes);
    }
    if (batch == 0 || steps == 0) {
        return SUCCESS;
    }
    U8 *scratch = static_cast<U8 *>(tmp);
    U8 *stateBlock = scratch;
    const void *inputTmp = input;
    if (inputDesc.df == DF_NCHWC8) {
        TensorDesc nchwDesc = inputDesc;
        nchwDesc.df = DF_NCHW;
        CHECK_STATUS(transformToNCHW(inputDesc, input, nchwDesc, scratch + stateBytes));
        inputTmp = scratch + stateBytes;
    }
    void *tmpArray = scratch + stateBytes + nchwBytes;
    U8 *intermediateH = scratch + stateBytes + nchwBytes + mmmBytes;
    U8 *interGate = intermediateH + cellBytes;

    TensorDesc inDesc = tensor2df(idt, DF_NORMAL, batch * steps, xDim);
    TensorDesc outDesc = tensor2df(idt, DF_NORMAL, batch * steps, fn);
    TensorDesc mmmFilterDesc = IS_GENERAL(arch) ? tensor2df(fdt, DF_TRANSPOSE, fn, xDim)
                                                : tensor2df(fdt, matrix_matrix_multiply_rhs_format(fdt), xDim, fn);
    TensorDesc xDesc = tensor2df(idt, DF_NORMAL, batch, 0);
    TensorDesc hDesc = tensor2df(idt, DF_NORMAL, batch, H);
    U32 batchStrideX = steps * xDim;
    U32 batchStrideH = D * steps * H;
    U32 rowBytes = fn * e;
    for (U32 d = 0; d < D; d++) {
        U32 filterIndex = d * filtersPerDirection;
        U32 biasIndex = d * biasesPerDirection;
        const U8 *gateFilter = static_cast<const U8 *>(filter[filterIndex]);
        const U8 *gateBias = static_cast<const U8 *>(bias[biasIndex]);
        if (nullptr == gateFilter || nullptr == gateBias) {
            CHECK_STATUS(NULL_POINTER);
        }
        // Every gate-input row starts as the gate bias; one product adds the input part of every step.
        for (U32 r = 0; r < batch * steps; r++) {
            std::memcpy(interGate + static_cast<U64>(r) * rowBytes, gateBias, rowBytes);
        }
        const void *mmmFilter = gateFilter;
        CHECK_STATUS(matrix_matrix_multiply(inDesc, inputTmp, mmmFilterDesc, mmmFilter, static_cast<U32>(mmmBytes),
            tmpArray, outDesc, interGate, nullptr, arch));

        TensorDesc useFilterDesc[2] = {tensor2df(fdt, DF_NKN32, fn, H), tensor0d()};
        const void *useFilter[2] = {gateFilter + static_cast<U64>(fn) * xDim * e, nullptr};
        if (filtersPerDirection == 2) {
            useFilterDesc[1] = filterDesc[filterIndex + 1];
            useFilter[1] = filter[filterIndex + 1];
        }
        const void *useBias[2] = {nullptr, nullptr};
        // The cell reads its gate rows from the precomputed table: from step s on, (batch x steps - s) rows.
        TensorDesc useBiasDesc[2] = {tensor0d(), tensor0d()};
        if (rnnParamSpec.mode == 3) {
            useBias[1] = bias[biasIndex + 1];
            useBiasDesc[1] = biasDesc[biasIndex + 1];
        }
        check_cell_filters(useFilterDesc, rnnParamSpec, 0, idt);
        U8 *cellState = stateBlock + static_cast<U64>(d) * batch * (static_cast<U64>(C) + H) * e;
        for (U32 i = 0; i < steps; i++) {
            U32 s = (d == 0) ? i : steps - 1 - i;
            useBias[0] = interGate + static_cast<U64>(s) * rowBytes;
            useBiasDesc[0] = tensor2df(idt, DF_NORMAL, batch * steps - s, fn);
            U8 *currentH = static_cast<U8 *>(output) + (static_cast<U64>(s) * D + d) * H * e;
            CHECK_STATUS(
                rnncell_step(xDesc, nullptr, useFilterDesc, useFilter, useBiasDesc, useBias, cellState, rnnParamSpec,
                    batchStrideX, batchStrideH, static_cast<U32>(cellBytes), intermediateH, hDesc, currentH, arch));
        }
    }
    return SUCCESS;
}
