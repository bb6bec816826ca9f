// The portable fp32 matrix-matrix product on the x-vector's layer shapes, next to OpenBLAS's single-threaded
// cblas_sgemm on the same operands, and the portable statistics pooling over the last TDNN layer's output.
//
// GEMM shapes M x K x N (frames x inputs x outputs): 396x200x512 (first TDNN layer, 5 frames of 40 features),
// 392x1536x512 (a spliced 512-wide layer), 386x512x1500 (the widest layer). Both B layouts are measured: B stored
// K x N ("normal") and stored N x K, one output's weights per row ("transposed", the fully connected filter).
// Every product accumulates into C, as the library's does (beta = 1 for OpenBLAS). On x86-64 the portable product is
// also measured with each register tile of the x86 kernel table ("baseline", "avx2"), chosen by name.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <string>
#include <vector>

#include "bench_random.h"
#include "blas_enhance.h"
#include "blas_general.h"
#include "extract_pooling_general.h"
#include "mmm_general_kernels.h"
#include "tensor_desc.h"

namespace {

struct GemmOperands {
    U32 M, K, N;
    std::vector<F32> A, B, C;
    GemmOperands(U32 m, U32 k, U32 n)
        : M(m), K(k), N(n), A(uniform((size_t)m * k, 1)), B(uniform((size_t)k * n, 2)), C(uniform((size_t)m * n, 3))
    {}
};

void set_gemm_counters(benchmark::State &state, const GemmOperands &g)
{
    state.counters["GFLOP"] =
        benchmark::Counter(2.0 * g.M * g.K * g.N * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PortableSgemm(benchmark::State &state)
{
    GemmOperands g((U32)state.range(0), (U32)state.range(1), (U32)state.range(2));
    bool transposeB = state.range(3) != 0;
    TensorDesc aDesc = tensor2df(DT_F32, DF_NORMAL, g.M, g.K);
    TensorDesc bDesc = transposeB ? tensor2df(DT_F32, DF_TRANSPOSE, g.N, g.K) : tensor2df(DT_F32, DF_NORMAL, g.K, g.N);
    TensorDesc cDesc = tensor2df(DT_F32, DF_NORMAL, g.M, g.N);
    for (auto _ : state) {
        Status status = matrix_matrix_multiply(
            aDesc, g.A.data(), bDesc, g.B.data(), 0, nullptr, cDesc, g.C.data(), nullptr, CPU_GENERAL);
        if (status != SUCCESS) {
            state.SkipWithError("matrix_matrix_multiply failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    set_gemm_counters(state, g);
}

// The portable product with a named x86 tile variant (B stored K x N or N x K as above).
void BM_PortableSgemmVariant(benchmark::State &state, const char *variant)
{
    GemmOperands g((U32)state.range(0), (U32)state.range(1), (U32)state.range(2));
    bool transposeB = state.range(3) != 0;
    for (auto _ : state) {
        Status status = matrix_matrix_multiply_general_variant(
            variant, g.N, g.M, g.K, false, transposeB, DT_F32, g.A.data(), g.B.data(), g.C.data());
        if (status != SUCCESS) {
            state.SkipWithError("this variant cannot run here");
            break;
        }
        benchmark::ClobberMemory();
    }
    set_gemm_counters(state, g);
}

void BM_OpenBlasSgemm(benchmark::State &state)
{
    openblas_set_num_threads(1);
    GemmOperands g((U32)state.range(0), (U32)state.range(1), (U32)state.range(2));
    bool transposeB = state.range(3) != 0;
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, (int)g.M, (int)g.N, (int)g.K,
            1.0f, g.A.data(), (int)g.K, g.B.data(), transposeB ? (int)g.K : (int)g.N, 1.0f, g.C.data(), (int)g.N);
        benchmark::ClobberMemory();
    }
    set_gemm_counters(state, g);
}

// Each shape runs the portable product and then OpenBLAS, back to back, so that the two figures of a shape are
// taken under the same machine conditions.
void register_gemm_benchmarks()
{
    const int64_t shapes[][3] = {{396, 200, 512}, {392, 1536, 512}, {386, 512, 1500}};
    for (int64_t transposeB : {0, 1}) {
        for (auto &s : shapes) {
            for (auto fn : {BM_PortableSgemm, BM_OpenBlasSgemm}) {
                const char *name = fn == BM_PortableSgemm ? "BM_PortableSgemm" : "BM_OpenBlasSgemm";
                benchmark::RegisterBenchmark(name, fn)
                    ->ArgNames({"M", "K", "N", "transB"})
                    ->Args({s[0], s[1], s[2], transposeB})
                    ->Unit(benchmark::kMillisecond);
            }
#if defined(__x86_64__)
            for (const char *variant : {"baseline", "avx2"}) {
                if (x86_kernels_variant(variant) == nullptr) {
                    continue;
                }
                std::string name = std::string("BM_PortableSgemmVariant/") + variant;
                benchmark::RegisterBenchmark(name.c_str(), BM_PortableSgemmVariant, variant)
                    ->ArgNames({"M", "K", "N", "transB"})
                    ->Args({s[0], s[1], s[2], transposeB})
                    ->Unit(benchmark::kMillisecond);
            }
#endif
        }
    }
}

// The product as a TDNN layer runs it: B (the weights) packed once, the rows of A read in place from the layer's
// input at the context offsets. XV-full's second layer: frames x 512 inputs, context {-2, 0, 2} (K = 1536), 512
// outputs, over M = frames - 4 rows; the frame count grows from 400 (4 s) to 6400 (64 s). Counted as multiply-adds.
void BM_PackedTdnn(benchmark::State &state)
{
    const U32 frames = (U32)state.range(0), width = 512, N = 512, segments = 3, K = segments * width;
    const U32 M = frames - 4;
    const U32 strip = matrix_matrix_multiply_general_strip_width();
    std::vector<F32> input = uniform((size_t)frames * width, 1), B = uniform((size_t)K * N, 2);
    std::vector<F32> C = uniform((size_t)M * N, 3);
    std::vector<F32> packed((size_t)(N + strip - 1) / strip * strip * K);
    matrix_matrix_multiply_pack_rhs_general(N, K, false, B.data(), strip, packed.data());
    const size_t offsets[segments] = {0, 2 * (size_t)width, 4 * (size_t)width};
    const MmmRowsOfA rows = {width, segments, offsets};
    for (auto _ : state) {
        Status status = matrix_matrix_multiply_general_packed_rhs(
            N, M, K, false, strip, input.data(), packed.data(), C.data(), MmmStoreEpilogue{}, &rows);
        if (status != SUCCESS) {
            state.SkipWithError("matrix_matrix_multiply_general_packed_rhs failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["GMAC/s"] =
        benchmark::Counter((double)M * K * N * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Mean and standard deviation of 1500 features over one window of 386 frames (the x-vector's pooling layer).
// Counted as three operations per input value (sum, square, sum of squares).
void BM_StatisticsPooling(benchmark::State &state)
{
    const U32 T = (U32)state.range(0), F = (U32)state.range(1);
    std::vector<F32> input = uniform((size_t)T * F, 4);
    std::vector<F32> output(2 * (size_t)F);
    ExtractPoolingParamSpec p;
    memset(&p, 0, sizeof(p));
    p.include_variance = 1;
    p.num_log_count = 0;
    p.variance_floor = 1e-6f;
    p.num_windows = 1;
    p.counts[0] = (F32)T;
    p.forward_indexes[0] = 0;
    p.forward_indexes[1] = (I32)T;
    TensorDesc inputDesc = tensor2df(DT_F32, DF_NORMAL, T, F);
    TensorDesc outputDesc = tensor2df(DT_F32, DF_NORMAL, 1, 2 * F);
    for (auto _ : state) {
        Status status = extract_pooling_general(inputDesc, input.data(), p, outputDesc, output.data());
        if (status != SUCCESS) {
            state.SkipWithError("extract_pooling_general failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["GFLOP"] = benchmark::Counter(3.0 * T * F * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed((int64_t)state.iterations() * T * F * (int64_t)sizeof(F32));
}

}  // namespace

int main(int argc, char **argv)
{
    register_gemm_benchmarks();
    benchmark::RegisterBenchmark("BM_PackedTdnn", BM_PackedTdnn)
        ->ArgName("frames")
        ->Arg(400)
        ->Arg(1600)
        ->Arg(6400)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StatisticsPooling", BM_StatisticsPooling)
        ->ArgNames({"T", "F"})
        ->Args({386, 1500})
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
