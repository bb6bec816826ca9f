// A 3x3 convolution layer (56x56x64 -> 64, stride 1, padding 1) and a depthwise 3x3 layer of the same input, on one
// core: the portable schedule's front-ends next to im2col + OpenBLAS's single-threaded cblas_sgemm on the same
// operands (im2col counted in the time). GFLOP counts the multiply-adds of the layer (2 flops each).
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstring>
#include <vector>

#include "bench_random.h"
#include "tensor_computing.h"

namespace {

// One size serves as both height and width. A kernel of 3 is also assumed by the literal 9 in the
// buffer sizes and counts, by the padding of 1 in layer_record, and by the "- 1" shifts in im2col,
// so all of these must change together.
const U32 kChannels = 64, kSize = 56, kKernel = 3;

// Copies the values into a new tensor in memory order, without reordering them for the
// descriptor's layout. The descriptor must have room for every value, as no size is checked, and
// the memory must be CPU memory for the cast to hold.
Tensor tensor_with(TensorDesc desc, const std::vector<F32> &values)
{
    Tensor t = make_tensor_from_desc(desc);
    std::memcpy(static_cast<CpuMemory *>(t.get_memory().get())->get_ptr(), values.data(), values.size() * 4);
    return t;
}

// The memset leaves every field not named here at zero. The group count is 1 for the full
// convolution and the channel count for the depthwise one.
ConvolutionParamSpec layer_record(U32 oc, U32 group)
{
    ConvolutionParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = kKernel;
    p.stride_t = p.stride_h = p.stride_w = 1;
    // With stride 1 this keeps the plane size, (56 + 2 - 3) / 1 + 1 = 56, so the sgemm forms can
    // use the same plane for input and output.
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = 1;
    p.group = group;
    p.dilation_t = p.dilation_h = p.dilation_w = 1;
    return p;
}

void set_counters(benchmark::State &state, double multiplyAdds)
{
    // The value is the work of one iteration; the flag makes the library multiply it by the
    // iterations and divide by the time. The full layer has 64 * 64 * 9 * 56 * 56 = 115605504
    // multiply-adds, about 0.231 GFLOP per iteration.
    state.counters["GFLOP"] =
        benchmark::Counter(2.0 * multiplyAdds * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The input as im2col columns: row (c, kh, kw), column (y, x); padding taps are 0. Each row of a column plane is a
// copy of the input row's valid span between zeros.
void im2col(const F32 *input, U32 channels, F32 *columns)
{
    const U32 plane = kSize * kSize;
    for (U32 c = 0; c < channels; c++) {
        for (U32 kh = 0; kh < kKernel; kh++) {
            for (U32 kw = 0; kw < kKernel; kw++) {
                // The row number follows the filter's own order of channel, kernel row, kernel
                // column, so a filter's weights can be used directly as a matrix row. For c = 1,
                // kh = 2, kw = 0 it is (1 * 3 + 2) * 3 + 0 = 15.
                F32 *rows = columns + ((size_t)(c * kKernel + kh) * kKernel + kw) * plane;
                // Output column x reads input column x + kw - 1: valid for x in [x0, x1).
                const U32 x0 = kw < 1 ? 1 - kw : 0, x1 = kw > 1 ? kSize + 1 - kw : kSize;
                for (U32 y = 0; y < kSize; y++) {
                    F32 *row = rows + (size_t)y * kSize;
                    // Signed, because y = 0 with kh = 0 gives -1; y = 55 with kh = 2 gives 56.
                    // Both lie in the padding, so the whole row is zeroed.
                    const int iy = (int)y + (int)kh - 1;
                    if (iy < 0 || iy >= (int)kSize) {
                        std::memset(row, 0, kSize * sizeof(F32));
                        continue;
                    }
                    const F32 *src = input + ((size_t)c * kSize + iy) * kSize;
                    std::memset(row, 0, x0 * sizeof(F32));
                    // For kw = 0 this copies input 0..54 to columns 1..55; for kw = 2 it copies
                    // input 1..55 to columns 0..54. The offset x0 + kw - 1 is therefore never
                    // negative.
                    std::memcpy(row + x0, src + x0 + kw - 1, (x1 - x0) * sizeof(F32));
                    std::memset(row + x1, 0, (kSize - x1) * sizeof(F32));
                }
            }
        }
    }
}

void BM_PortableConvolution3x3(benchmark::State &state)
{
    ArchInfo arch{CPU_GENERAL, nullptr};
    // 64 channels divide evenly into blocks of 8, so both layouts hold the same number of values.
    const DataFormat layout = state.range(0) ? DF_NCHWC8 : DF_NCHW;
    Tensor input = tensor_with(
        tensor4df(DT_F32, layout, 1, kChannels, kSize, kSize), uniform((size_t)kChannels * kSize * kSize, 1));
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, kChannels, kChannels, kKernel, kKernel),
        uniform((size_t)kChannels * kChannels * 9, 2));
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, kChannels), uniform(kChannels, 3));
    ConvolutionParamSpec p = layer_record(kChannels, 1);
    Tensor output(CPUMem);
    // The output's shape has to be known before its memory is allocated.
    CHECK_STATUS(convolution_infer_output_size(&input, filter, p, &output, DT_F32, &arch));
    output.alloc();
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1));
    ActivationParamSpec act;
    std::memset(&act, 0, sizeof(act));
    act.mode = AM_Relu;
    for (auto _ : state) {
        // The filter is passed as plain NCHW with no algorithm selected, so whatever the call does
        // about either is part of the measured time.
        CHECK_STATUS(convolution({input}, filter, p, CONV_ALG_UNSET, nullptr, bias, {tmp}, output, act, &arch));
    }
    set_counters(state, (double)kChannels * kChannels * 9 * kSize * kSize);
}

void BM_Im2colSgemmConvolution3x3(benchmark::State &state)
{
    openblas_set_num_threads(1);
    std::vector<F32> input = uniform((size_t)kChannels * kSize * kSize, 1);
    std::vector<F32> filter = uniform((size_t)kChannels * kChannels * 9, 2);
    std::vector<F32> bias = uniform(kChannels, 3);
    const U32 plane = kSize * kSize, depth = kChannels * 9;
    std::vector<F32> columns((size_t)depth * plane), output((size_t)kChannels * plane);
    for (auto _ : state) {
        im2col(input.data(), kChannels, columns.data());
        // The product below accumulates (beta = 1), so each output channel starts at its bias.
        // Refilling on every iteration also stops results from adding up across iterations.
        for (U32 o = 0; o < kChannels; o++) {
            std::fill(output.begin() + (size_t)o * plane, output.begin() + (size_t)(o + 1) * plane, bias[o]);
        }
        // A 64 x 576 filter matrix times 576 x 3136 columns gives 64 x 3136, one row per output
        // channel.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, kChannels, plane, depth, 1.0f, filter.data(), depth,
            columns.data(), plane, 1.0f, output.data(), plane);
        // The ReLU that the portable call applies through its activation record, timed here as
        // well.
        for (F32 &v : output) {
            v = v > 0.0f ? v : 0.0f;
        }
        benchmark::DoNotOptimize(output.data());
    }
    set_counters(state, (double)kChannels * kChannels * 9 * kSize * kSize);
}

// The product alone (columns made once, outside the timing): the ceiling of the im2col form.
void BM_SgemmOnlyConvolution3x3(benchmark::State &state)
{
    openblas_set_num_threads(1);
    std::vector<F32> input = uniform((size_t)kChannels * kSize * kSize, 1);
    std::vector<F32> filter = uniform((size_t)kChannels * kChannels * 9, 2);
    const U32 plane = kSize * kSize, depth = kChannels * 9;
    std::vector<F32> columns((size_t)depth * plane), output((size_t)kChannels * plane);
    im2col(input.data(), kChannels, columns.data());
    for (auto _ : state) {
        // With beta = 0 the output is overwritten, so no refill is needed; bias and ReLU are left
        // out.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, kChannels, plane, depth, 1.0f, filter.data(), depth,
            columns.data(), plane, 0.0f, output.data(), plane);
        benchmark::DoNotOptimize(output.data());
    }
    set_counters(state, (double)kChannels * kChannels * 9 * kSize * kSize);
}

void BM_PortableDepthwise3x3(benchmark::State &state)
{
    ArchInfo arch{CPU_GENERAL, nullptr};
    Tensor input = tensor_with(
        tensor4df(DT_F32, DF_NCHWC8, 1, kChannels, kSize, kSize), uniform((size_t)kChannels * kSize * kSize, 1));
    // One 3x3 filter per channel, 576 weights in all.
    Tensor filter =
        tensor_with(tensor4df(DT_F32, DF_NCHW, 1, kChannels, kKernel, kKernel), uniform((size_t)kChannels * 9, 2));
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, kChannels), uniform(kChannels, 3));
    ConvolutionParamSpec p = layer_record(kChannels, kChannels);
    Tensor output(CPUMem);
    CHECK_STATUS(depthwise_convolution_infer_output_size(&input, filter, p, &output, DT_F32, &arch));
    output.alloc();
    ActivationParamSpec act;
    std::memset(&act, 0, sizeof(act));
    act.mode = AM_Relu;
    for (auto _ : state) {
        CHECK_STATUS(depthwise_convolution(input, filter, p, DW_ALG_DIRECT, bias, Tensor(), output, act, &arch));
    }
    // Each output channel reads a single input channel, so the channel count enters once: 1806336
    // multiply-adds.
    set_counters(state, (double)kChannels * 9 * kSize * kSize);
}

void BM_Im2colSgemmDepthwise3x3(benchmark::State &state)
{
    openblas_set_num_threads(1);
    std::vector<F32> input = uniform((size_t)kChannels * kSize * kSize, 1);
    std::vector<F32> filter = uniform((size_t)kChannels * 9, 2);
    std::vector<F32> bias = uniform(kChannels, 3);
    const U32 plane = kSize * kSize;
    std::vector<F32> columns((size_t)kChannels * 9 * plane), output((size_t)kChannels * plane);
    for (auto _ : state) {
        im2col(input.data(), kChannels, columns.data());
        // The im2col rows of channel c start at row 9c, so each channel is a separate small
        // product. For c = 2 the weights start at 18 and the columns at 18 * 3136 = 56448.
        for (U32 c = 0; c < kChannels; c++) {
            F32 *out = output.data() + (size_t)c * plane;
            std::fill(out, out + plane, bias[c]);
            // One channel: a 1 x 9 filter row times its 9 x plane columns.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 1, plane, 9, 1.0f, filter.data() + (size_t)c * 9, 9,
                columns.data() + (size_t)c * 9 * plane, plane, 1.0f, out, plane);
        }
        for (F32 &v : output) {
            v = v > 0.0f ? v : 0.0f;
        }
        benchmark::DoNotOptimize(output.data());
    }
    set_counters(state, (double)kChannels * 9 * kSize * kSize);
}

// Argument 0 runs with NCHW input, 1 with the 8-channel blocked layout.
BENCHMARK(BM_PortableConvolution3x3)->ArgName("blocked_input")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Im2colSgemmConvolution3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgemmOnlyConvolution3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableDepthwise3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Im2colSgemmDepthwise3x3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
