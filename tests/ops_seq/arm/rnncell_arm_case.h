// One recurrent cell step set up for the ARM cell tests: row-major gate and projection matrices re-laid by the CPU
// layer's filter transform (DF_NKN32), bias rows, states and inputs from a seed, and the run of a cell kernel
// (the ARM dispatcher, or the portable kernel) on copies of the states.
#ifndef QIV_TESTS_ARM_RNNCELL_ARM_CASE_H
#define QIV_TESTS_ARM_RNNCELL_ARM_CASE_H

#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "cpu_functions.h"
#include "rnn_general.h"

namespace armrnn {

struct CellCase {
    U32 mode;        // 1 LSTM, 2 and 3 GRU
    U32 ix;          // input width (0: the gate inputs are the bias rows)
    U32 hidden;      // numOutput
    I32 projection;  // LSTM cell width when > 0
    U32 batch;
    F32 zoneoutCell;
    F32 zoneoutOutput;
    bool bidirectionalRows;  // batchStrideH = 2 hidden with biDirection set (rows still one apart)

    U32 cell() const
    {
        return (mode == 1 && projection > 0) ? static_cast<U32>(projection) : hidden;
    }
    U32 gates() const
    {
        return (mode == 1 ? 4 : 3) * cell();
    }
    U32 stateRow() const
    {
        return mode == 1 ? cell() + hidden : hidden;
    }
    std::string name() const
    {
        std::string s = (mode == 1) ? "LSTM" : (mode == 2 ? "GRU mode 2" : "GRU mode 3");
        s += " x " + std::to_string(ix) + " h " + std::to_string(hidden);
        if (projection > 0) {
            s += " cells " + std::to_string(projection);
        }
        s += " batch " + std::to_string(batch);
        if (zoneoutCell != 0.0f || zoneoutOutput != 0.0f) {
            s += " zoneout";
        }
        return s + (bidirectionalRows ? " bidirectional rows" : "");
    }
};

// The operands of one case in element type T (the values drawn in fp32 and rounded).
template <typename T>
struct CellOperands {
    CellCase c;
    RNNParamSpec p;
    std::vector<T> gateFilter, projectionFilter;  // DF_NKN32
    TensorDesc filterDesc[2];
    std::vector<T> bias0, bias1;
    TensorDesc biasDesc[2];
    std::vector<T> x, state;
    U32 batchStrideX, batchStrideH;

    static std::vector<T> values(size_t n, unsigned seed, F32 a)
    {
        std::vector<F32> f = armop::random_f32(n, seed, -a, a);
        return std::vector<T>(f.begin(), f.end());
    }

    CellOperands(const CellCase &cc, unsigned seed) : c(cc)
    {
        DataType dt = (sizeof(T) == 4) ? DT_F32 : DT_F16;
        p = RNNParamSpec();
        p.mode = c.mode;
        p.numOutput = c.hidden;
        p.steps = -1;
        p.numProjection = (c.mode == 1) ? c.projection : 0;
        p.zoneoutCell = c.zoneoutCell;
        p.zoneoutOutput = c.zoneoutOutput;
        p.biDirection = c.bidirectionalRows;
        p.forgetBias = (c.mode == 1) ? 1.0f : 0.0f;
        p.activationMode = AM_TanH;
        const U32 fk = c.ix + c.hidden;
        std::vector<T> gate = values(static_cast<size_t>(c.gates()) * fk, seed, 1.2f);
        std::vector<T> proj = values(static_cast<size_t>(c.hidden) * c.cell(), seed + 1, 0.8f);
        TensorDesc nk[2] = {tensor2df(dt, DF_NK, c.gates(), fk), tensor2df(dt, DF_NK, c.hidden, c.cell())};
        gateFilter.resize(gate.size());
        projectionFilter.resize(proj.size());
        const void *src[2] = {gate.data(), proj.data()};
        void *dst[2] = {gateFilter.data(), projectionFilter.data()};
        RNNParamSpec oneDirection = p;  // the filters of one direction
        oneDirection.biDirection = 0;
        EXPECT_EQ(SUCCESS, rnn_transform_filter_cpu(nk, src, oneDirection, filterDesc, dst, CPU_GENERAL));
        if (p.numProjection <= 0) {
            filterDesc[1] = tensor0d();
        }
        batchStrideX = c.ix + 3;  // rows of x a little apart
        batchStrideH = c.bidirectionalRows ? 2 * c.hidden : c.hidden;
        bias0 = values(static_cast<size_t>(c.batch) * c.gates(), seed + 2, 0.5f);
        bias1 = values(c.hidden, seed + 3, 0.5f);
        biasDesc[0] = tensor2df(dt, DF_NORMAL, c.batch, c.gates());
        biasDesc[1] = tensor1d(dt, c.hidden);
        x = values(static_cast<size_t>(c.batch) * batchStrideX, seed + 4, 1.5f);
        state = values(static_cast<size_t>(c.batch) * c.stateRow(), seed + 5, 0.9f);
    }

    U32 scratch_elements() const
    {
        return (c.ix > 0 ? c.ix + c.hidden : 0) + c.gates();
    }
};

// The result of one step: the states and the output rows (batchStrideH apart).
template <typename T>
struct CellResult {
    Status status;
    std::vector<T> state, output;
    bool scratchIntact, outputIntact;
};

// Runs the step with the ARM dispatcher (arch an ARM class) or the portable kernel (CPU_GENERAL), the scratch sized
// exactly to what the step needs and guarded behind.
template <typename T>
CellResult<T> run_cell(const CellOperands<T> &o, Arch arch)
{
    DataType dt = (sizeof(T) == 4) ? DT_F32 : DT_F16;
    CellResult<T> r;
    r.state = o.state;
    armop::Guarded<T> out(static_cast<size_t>(o.c.batch) * o.batchStrideH, T(-9.0f));
    U32 scratch = o.scratch_elements();
    if (arch == CPU_GENERAL) {
        scratch += o.c.hidden;  // the portable GRU keeps its copy of h there
    }
    armop::Guarded<T> tmp(scratch, T(-9.0f));
    TensorDesc xDesc = tensor2df(dt, DF_NORMAL, o.c.batch, o.c.ix);
    TensorDesc hDesc = tensor2df(dt, DF_NORMAL, o.c.batch, o.c.hidden);
    const void *filter[2] = {o.gateFilter.data(), o.projectionFilter.data()};
    const void *bias[2] = {o.bias0.data(), o.bias1.data()};
    const void *x = (o.c.ix > 0) ? o.x.data() : nullptr;
    U32 tmpBytes = scratch * sizeof(T);
    if (arch == CPU_GENERAL) {
        r.status = rnncell_general(xDesc, x, o.filterDesc, filter, o.biasDesc, bias, r.state.data(), tmpBytes,
            tmp.ptr(), o.p, o.batchStrideX, o.batchStrideH, hDesc, out.ptr());
    } else {
        r.status = rnncell_arm(xDesc, x, o.filterDesc, filter, o.biasDesc, bias, r.state.data(), tmpBytes, tmp.ptr(),
            o.p, o.batchStrideX, o.batchStrideH, hDesc, out.ptr(), arch);
    }
    r.scratchIntact = tmp.intact();
    r.outputIntact = out.intact();
    r.output.assign(out.data.begin(), out.data.end() - 1);
    return r;
}

// Hidden widths across the lane and panel boundaries, inputs none, short (mode 3's input product of 1 to 3 terms) and
// wide, batches 1 and 3, the projections to fewer and to more than 32 outputs, and zoneout on and off.
inline std::vector<CellCase> cell_cases()
{
    std::vector<CellCase> cases;
    for (U32 mode : {1u, 2u, 3u}) {
        for (U32 hidden : {1u, 7u, 8u, 32u, 33u, 64u}) {
            for (U32 ix : {0u, 3u, 20u}) {
                for (U32 batch : {1u, 3u}) {
                    bool zoneout = (mode == 1) && ((hidden + ix + batch) % 2 == 0);
                    cases.push_back({mode, ix, hidden, 0, batch, zoneout ? 0.25f : 0.0f, zoneout ? 0.5f : 0.0f,
                        batch == 3 && ix == 3});
                }
            }
        }
    }
    for (U32 outputs : {24u, 40u, 70u}) {
        for (U32 cells : {8u, 16u, 40u}) {
            for (F32 z : {0.0f, 0.3f}) {
                cases.push_back({1, (cells == 16) ? 0u : 12u, outputs, static_cast<I32>(cells), (z != 0.0f) ? 3u : 1u,
                    z, z, false});
            }
        }
    }
    return cases;
}

}  // namespace armrnn

#endif
