// count_kernel: one kernel through the compute layer's front-ends on a processor class named on the command line,
// for bench/count_arm.sh to count under qemu.
//   count_kernel CLASS RUNS mmm f32|f16|i8 M K N      C (M x N) += A (M x K) B, B stored as the fully connected
//                                                      filter (N rows of K), re-laid once as the network prepares it
//   count_kernel CLASS RUNS mvm f32|f16|i8 K N        y (N) += W x, W stored N rows of K, re-laid once
//   count_kernel CLASS RUNS conv ALGORITHM IC OC H W KERNEL
//                                                      fp32 convolution, stride 1, padding KERNEL / 2, ReLU, input in
//                                                      the 8-channel blocked layout; ALGORITHM gemm, winograd,
//                                                      direct, gemm_icnchw or chosen (the front-end's own choice)
//   count_kernel CLASS RUNS convf16 ALGORITHM IC OC H W KERNEL
//                                                      the same convolution in fp16 (input, filter, bias, output)
//   count_kernel CLASS RUNS bnn dorefa|xnor IC OC H W KERNEL
//                                                      binary convolution (DT_BIN01 or DT_BIN11 filter) on fp16
//                                                      feature maps, stride 1, padding KERNEL / 2, input in the
//                                                      8-channel blocked layout, per-channel scale and bias
//   count_kernel CLASS RUNS convi8 ALGORITHM IC OC H W KERNEL
//                                                      the int8 convolution of int8 layers (int8 in and out, the
//                                                      filter prepared as the operator does); ALGORITHM gemm,
//                                                      winograd or chosen
// CLASS: ARM_V8, ARM_A55, ARM_A76 (or CPU_GENERAL). RUNS = -1 makes the operands only (the process's base); 0 also
// prepares the kernel (the B or filter transform, the scratch); RUNS > 0 calls it RUNS times after that. The counts'
// differences are the preparation (0 minus -1) and one call (2 minus 1).
// Exit status: 0; 3 when the front-end reports that the kernel is not available (NOT_SUPPORTED, or NOT_MATCH from
// the filter re-layout of an algorithm the front-end has none for: the fp32 classes have no direct convolution);
// 2 on a usage error.
// A front-end that ends the process with "... is not built into this library yet" exits 1: bench/count/summary.py
// reads that message as "not available" too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_random.h"
#include "blas_enhance.h"
#include "tensor_computing.h"

namespace {

const int kNotAvailable = 3;

bool parse_arch(const char *name, Arch *arch)
{
    const struct {
        const char *name;
        Arch arch;
    } table[] = {{"ARM_V8", ARM_V8}, {"ARM_A55", ARM_A55}, {"ARM_A76", ARM_A76}, {"CPU_GENERAL", CPU_GENERAL}};
    for (const auto &row : table) {
        if (strcmp(name, row.name) == 0) {
            *arch = row.arch;
            return true;
        }
    }
    return false;
}

bool parse_type(const char *name, DataType *dt)
{
    *dt = strcmp(name, "f32") == 0 ? DT_F32
        : strcmp(name, "f16") == 0 ? DT_F16
        : strcmp(name, "i8") == 0  ? DT_I8
                                   : DT_U8;
    return *dt != DT_U8;
}

size_t element_bytes(DataType dt)
{
    return dt == DT_F32 || dt == DT_I32 ? 4 : dt == DT_F16 ? 2 : 1;
}

// `count` values of type `dt` (fp32, fp16 bits, int8 in [-127, 127]) from uniform() of seed `seed`.
std::vector<uint8_t> operand(DataType dt, size_t count, unsigned seed)
{
    std::vector<F32> v = uniform(count, seed);
    std::vector<uint8_t> bytes(count * element_bytes(dt));
    for (size_t i = 0; i < count; i++) {
        if (dt == DT_F32) {
            memcpy(bytes.data() + 4 * i, &v[i], 4);
        } else if (dt == DT_F16) {
            U16 h = F16(v[i]).bits();
            memcpy(bytes.data() + 2 * i, &h, 2);
        } else {
            bytes[i] = (uint8_t)(INT8)(v[i] * 127.0f);
        }
    }
    return bytes;
}

// A product's accumulator: int32 for int8 operands, else the operands' type.
DataType accumulator_type(DataType dt)
{
    return dt == DT_I8 ? DT_I32 : dt;
}

int report(Status status, const char *what)
{
    if (status == NOT_SUPPORTED) {
        fprintf(stderr, "count_kernel: %s: not available (NOT_SUPPORTED)\n", what);
        return kNotAvailable;
    }
    CHECK_STATUS(status);
    return 0;
}

// A convolution filter re-layout answers NOT_MATCH for an algorithm that its data type has no kernel for.
int report_filter_layout(Status status)
{
    if (status == NOT_MATCH) {
        fprintf(stderr, "count_kernel: convolution: not available (no such algorithm for this type)\n");
        return kNotAvailable;
    }
    return report(status, "convolution");
}

int matrix_matrix(Arch arch, int runs, DataType dt, U32 M, U32 K, U32 N)
{
    std::vector<uint8_t> A = operand(dt, (size_t)M * K, 1), B = operand(dt, (size_t)N * K, 2);
    std::vector<uint8_t> C((size_t)M * N * element_bytes(accumulator_type(dt)), 0);
    // A packed int8 B holds K rounded up to a multiple of 4 or 8 for each column.
    std::vector<uint8_t> packed(B.size() + (dt == DT_I8 ? (size_t)7 * N : 0));
    if (runs < 0) {
        return 0;
    }
    TensorDesc aDesc = tensor2df(dt, DF_NORMAL, M, K);
    TensorDesc bDesc = tensor2df(dt, DF_TRANSPOSE, N, K);
    int failed = report(matrix_matrix_multiply_transform_rhs(bDesc, B.data(), &bDesc, packed.data(), arch), "mmm");
    if (failed) {
        return failed;
    }
    U32 bytes = 0;
    CHECK_STATUS(matrix_matrix_multiply_tmp_bytes(aDesc, bDesc, &bytes, arch));
    std::vector<uint8_t> tmp(bytes);
    TensorDesc cDesc = tensor2df(dt, DF_NORMAL, M, N);
    for (int r = 0; r < runs; r++) {
        failed = report(matrix_matrix_multiply(
                            aDesc, A.data(), bDesc, packed.data(), bytes, tmp.data(), cDesc, C.data(), nullptr, arch),
            "mmm");
        if (failed) {
            return failed;
        }
    }
    return 0;
}

int matrix_vector(Arch arch, int runs, DataType dt, U32 K, U32 N)
{
    std::vector<uint8_t> W = operand(dt, (size_t)N * K, 1), x = operand(dt, K, 2);
    std::vector<uint8_t> y((size_t)N * element_bytes(accumulator_type(dt)), 0);
    std::vector<uint8_t> packed(W.size() + (dt == DT_I8 ? (size_t)3 * N : 0));
    if (runs < 0) {
        return 0;
    }
    TensorDesc mDesc = tensor2df(dt, DF_NORMAL, N, K);
    int failed = report(matrix_vector_multiply_transform_weight(mDesc, W.data(), &mDesc, packed.data(), arch), "mvm");
    if (failed) {
        return failed;
    }
    U32 bytes = 0;
    CHECK_STATUS(matrix_vector_multiply_tmp_bytes(mDesc, tensor1d(dt, K), &bytes, arch));
    std::vector<uint8_t> tmp(bytes);
    for (int r = 0; r < runs; r++) {
        failed = report(matrix_vector_multiply(mDesc, packed.data(), tensor1d(dt, K), x.data(), bytes,
                            bytes ? tmp.data() : nullptr, tensor1d(dt, N), y.data(), nullptr, arch),
            "mvm");
        if (failed) {
            return failed;
        }
    }
    return 0;
}

Tensor tensor_of(TensorDesc desc, const std::vector<uint8_t> &bytes)
{
    Tensor t = make_tensor_from_desc(desc);
    memcpy(static_cast<CpuMemory *>(t.get_memory().get())->get_ptr(), bytes.data(), bytes.size());
    return t;
}

// A convolution record: stride 1, padding kernel / 2, one group.
ConvolutionParamSpec same_size_record(U32 oc, U32 kernel)
{
    ConvolutionParamSpec p;
    memset(&p, 0, sizeof(p));
    p.convolution_type = CONV_TYPE_POINTWISE;
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = kernel;
    p.stride_t = p.stride_h = p.stride_w = 1;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = kernel / 2;
    p.group = 1;
    p.dilation_t = p.dilation_h = p.dilation_w = 1;
    return p;
}

ActivationParamSpec activation(ActivationMode mode)
{
    ActivationParamSpec act;
    memset(&act, 0, sizeof(act));
    act.mode = mode;
    return act;
}

// The convolution's output tensor, allocated.
Tensor output_of(Tensor input, Tensor filter, const ConvolutionParamSpec &p, DataType dt, ArchInfo *archInfo)
{
    Tensor output(CPUMem);
    CHECK_STATUS(convolution_infer_output_size(&input, filter, p, &output, dt, archInfo));
    output.alloc();
    return output;
}

// The front-end's own algorithm where *algorithm is CONV_ALG_UNSET (reported on standard error); 0 or the exit status.
int choose(Tensor input, Tensor filter, Tensor output, ConvolutionParamSpec p, ActivationParamSpec act, DataType target,
    ArchInfo *archInfo, ConvolutionAlgorithm *algorithm)
{
    if (*algorithm != CONV_ALG_UNSET) {
        return 0;
    }
    const int failed = report(convolution_infer_forward_algorithm(
                                  input, filter, output, p, ALG_POLICY_HEURISTIC, algorithm, target, act, archInfo),
        "convolution algorithm");
    if (failed == 0) {
        fprintf(stderr, "count_kernel: the front-end chose algorithm %d\n", (int)*algorithm);
    }
    return failed;
}

// Re-lays the filter for the algorithm and runs the convolution RUNS times, as a network prepares and runs it.
int prepare_and_run(const ArchInfo &info, int runs, const Tensor &input, const Tensor &filter, const Tensor &bias,
    const ConvolutionParamSpec &p, ConvolutionAlgorithm algorithm, Tensor output, ActivationParamSpec act)
{
    ArchInfo archInfo = info;
    U32 filterBytes = 0;
    int failed =
        report(convolution_transform_filter_bytes(filter, p, algorithm, &filterBytes, &archInfo), "convolution");
    if (failed) {
        return failed;
    }
    U32 tmpBytes = 0;
    failed = report(
        convolution_infer_forward_tmp_bytes(input, filter, output, p, algorithm, &tmpBytes, &archInfo), "convolution");
    if (failed) {
        return failed;
    }
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, tmpBytes > filterBytes ? tmpBytes : filterBytes));
    Tensor transformed = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, filterBytes));
    failed = report_filter_layout(convolution_transform_filter(filter, p, algorithm, tmp, &transformed, &archInfo));
    if (failed) {
        return failed;
    }
    for (int r = 0; r < runs; r++) {
        failed = report(convolution({input}, transformed, p, algorithm, nullptr, bias, {tmp}, output, act, &archInfo),
            "convolution");
        if (failed) {
            return failed;
        }
    }
    return 0;
}

// The fp32 or fp16 convolution: input, filter, bias and output of type `dt`.
int convolution_layer(
    Arch arch, int runs, DataType dt, const char *algorithmName, U32 ic, U32 oc, U32 h, U32 w, U32 kernel)
{
    const struct {
        const char *name;
        ConvolutionAlgorithm algorithm;
    } algorithms[] = {{"gemm", CONV_ALG_GEMM}, {"winograd", CONV_ALG_WINOGRAD}, {"direct", CONV_ALG_DIRECT},
        {"gemm_icnchw", CONV_ALG_GEMM_ICNCHW}, {"chosen", CONV_ALG_UNSET}};
    ConvolutionAlgorithm algorithm = CONV_ALG_UNSET;
    bool known = false;
    for (const auto &row : algorithms) {
        if (strcmp(algorithmName, row.name) == 0) {
            algorithm = row.algorithm;
            known = true;
        }
    }
    if (!known || ic == 0 || oc == 0 || h == 0 || w == 0 || kernel == 0) {
        fprintf(stderr, "count_kernel: conv|convf16 gemm|winograd|direct|gemm_icnchw|chosen IC OC H W KERNEL\n");
        return 2;
    }
    ArchInfo archInfo{arch, nullptr};
    Tensor input = tensor_of(tensor4df(dt, DF_NCHWC8, 1, ic, h, w), operand(dt, (size_t)ic * h * w, 1));
    Tensor filter =
        tensor_of(tensor4df(dt, DF_NCHW, oc, ic, kernel, kernel), operand(dt, (size_t)oc * ic * kernel * kernel, 2));
    Tensor bias = tensor_of(tensor1df(dt, DF_NCHW, oc), operand(dt, oc, 3));
    ConvolutionParamSpec p = same_size_record(oc, kernel);
    const ActivationParamSpec act = activation(AM_Relu);
    Tensor output = output_of(input, filter, p, dt, &archInfo);
    if (runs < 0) {
        return 0;
    }
    const int failed = choose(input, filter, output, p, act, dt, &archInfo, &algorithm);
    if (failed) {
        return failed;
    }
    return prepare_and_run(archInfo, runs, input, filter, bias, p, algorithm, output, act);
}

// The binary convolution: fp16 input in [-1, 1), random filter bits, and 2 x OC fp16 values (the per-channel
// scales, then the biases) in the bias tensor, as a binary layer stores them. The kernels' instructions do not depend
// on the values.
int binary_convolution_layer(Arch arch, int runs, const char *codingName, U32 ic, U32 oc, U32 h, U32 w, U32 kernel)
{
    const DataType coding = strcmp(codingName, "dorefa") == 0 ? DT_BIN01
        : strcmp(codingName, "xnor") == 0                     ? DT_BIN11
                                                              : DT_U8;
    if (coding == DT_U8 || ic == 0 || oc == 0 || h == 0 || w == 0 || kernel == 0) {
        fprintf(stderr, "count_kernel: bnn dorefa|xnor IC OC H W KERNEL\n");
        return 2;
    }
    ArchInfo archInfo{arch, nullptr};
    Tensor input = tensor_of(tensor4df(DT_F16, DF_NCHWC8, 1, ic, h, w), operand(DT_F16, (size_t)ic * h * w, 1));
    std::vector<uint8_t> bits = operand(DT_I8, (size_t)oc * ic * kernel * kernel / 8, 2);
    Tensor filter = tensor_of(tensor4df(coding, DF_NCHW, oc, ic, kernel, kernel), bits);
    Tensor bias = tensor_of(tensor1df(DT_F16, DF_NCHW, 2 * oc), operand(DT_F16, 2 * (size_t)oc, 3));
    ConvolutionParamSpec p = same_size_record(oc, kernel);
    const ActivationParamSpec act = activation(AM_None);
    Tensor output = output_of(input, filter, p, DT_F16, &archInfo);
    if (runs < 0) {
        return 0;
    }
    ConvolutionAlgorithm algorithm = CONV_ALG_UNSET;
    int failed = report(convolution_infer_forward_algorithm(
                            input, filter, output, p, ALG_POLICY_HEURISTIC, &algorithm, coding, act, &archInfo),
        "convolution algorithm");
    if (failed) {
        return failed;
    }
    return prepare_and_run(archInfo, runs, input, filter, bias, p, algorithm, output, act);
}

// The int8 convolution of a network's int8 layers: int8 codes in (input scale 127) and out (the output scale chosen
// by each call), fp16 bias, stride 1, padding KERNEL / 2, ReLU, input in the 8-channel blocked layout. The filter is
// prepared as the convolution operator prepares it: int8 codes re-laid for gemm; fp16 weights re-laid to their
// Winograd tiles and quantised with one scale per tile point for winograd.
int int8_convolution_layer(Arch arch, int runs, const char *algorithmName, U32 ic, U32 oc, U32 h, U32 w, U32 kernel)
{
    ConvolutionAlgorithm algorithm = CONV_ALG_UNSET;
    if (strcmp(algorithmName, "gemm") == 0) {
        algorithm = CONV_ALG_GEMM;
    } else if (strcmp(algorithmName, "winograd") == 0) {
        algorithm = CONV_ALG_WINOGRAD;
    } else if (strcmp(algorithmName, "chosen") != 0 || ic == 0 || oc == 0 || h == 0 || w == 0 || kernel == 0) {
        fprintf(stderr, "count_kernel: convi8 gemm|winograd|chosen IC OC H W KERNEL\n");
        return 2;
    }
    ArchInfo archInfo{arch, nullptr};
    Tensor input = tensor_of(tensor4df(DT_I8, DF_NCHWC8, 1, ic, h, w), operand(DT_I8, (size_t)ic * h * w, 1));
    const size_t weights = (size_t)oc * ic * kernel * kernel;
    Tensor codeFilter = tensor_of(tensor4df(DT_I8, DF_NCHW, oc, ic, kernel, kernel), operand(DT_I8, weights, 2));
    Tensor halfFilter = tensor_of(tensor4df(DT_F16_8Q, DF_NCHW, oc, ic, kernel, kernel), operand(DT_F16, weights, 2));
    Tensor bias = tensor_of(tensor1df(DT_F16, DF_NCHW, oc), operand(DT_F16, oc, 3));
    const ConvolutionParamSpec p = same_size_record(oc, kernel);
    const ActivationParamSpec act = activation(AM_Relu);
    Tensor output(CPUMem);
    CHECK_STATUS(convolution_infer_output_size(&input, codeFilter, p, &output, DT_I8, &archInfo));
    output.alloc();
    if (runs < 0) {
        return 0;
    }
    int failed = 0;
    failed = choose(input, codeFilter, output, p, act, DT_I8, &archInfo, &algorithm);
    if (failed) {
        return failed;
    }
    const bool winograd = algorithm == CONV_ALG_WINOGRAD;
    Tensor filter = winograd ? halfFilter : codeFilter;
    U32 filterBytes = 0;
    failed = report(convolution_transform_filter_bytes(filter, p, algorithm, &filterBytes, &archInfo), "convolution");
    if (failed) {
        return failed;
    }
    F32 scales[38];
    scales[0] = 127.0f;
    for (U32 i = 1; i < 38; i++) {
        scales[i] = -1.0f;
    }
    scales[2] = 50.0f;  // the filter scale of the int8 codes
    Tensor transformed = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, filterBytes));
    Tensor none = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 32));
    failed = report(convolution_transform_filter(filter, p, algorithm, none, &transformed, &archInfo), "convolution");
    if (failed) {
        return failed;
    }
    if (winograd) {
        Tensor codes = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, filterBytes / 2));
        failed = report(quantize(transformed, &codes, scales + 2, &archInfo), "convolution filter");
        if (failed) {
            return failed;
        }
        transformed = codes;
    }
    U32 tmpBytes = 0;
    failed = report(convolution_infer_forward_tmp_bytes(input, transformed, output, p, algorithm, &tmpBytes, &archInfo),
        "convolution");
    if (failed) {
        return failed;
    }
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, tmpBytes));
    for (int r = 0; r < runs; r++) {
        scales[1] = -1.0f;
        failed = report(convolution({input}, transformed, p, algorithm, scales, bias, {tmp}, output, act, &archInfo),
            "convolution");
        if (failed) {
            return failed;
        }
    }
    return 0;
}

U32 number(const char *text)
{
    return (U32)strtoul(text, nullptr, 10);
}

}  // namespace

int main(int argc, char **argv)
{
    Arch arch;
    DataType dt;
    if (argc >= 4 && parse_arch(argv[1], &arch)) {
        int runs = atoi(argv[2]);
        std::string kind = argv[3];
        if (kind == "mmm" && argc == 8 && parse_type(argv[4], &dt)) {
            return matrix_matrix(arch, runs, dt, number(argv[5]), number(argv[6]), number(argv[7]));
        }
        if (kind == "mvm" && argc == 7 && parse_type(argv[4], &dt)) {
            return matrix_vector(arch, runs, dt, number(argv[5]), number(argv[6]));
        }
        if (kind == "bnn" && argc == 10) {
            return binary_convolution_layer(arch, runs, argv[4], number(argv[5]), number(argv[6]), number(argv[7]),
                number(argv[8]), number(argv[9]));
        }
        if (kind == "convi8" && argc == 10) {
            return int8_convolution_layer(arch, runs, argv[4], number(argv[5]), number(argv[6]), number(argv[7]),
                number(argv[8]), number(argv[9]));
        }
        if ((kind == "conv" || kind == "convf16") && argc == 10) {
            return convolution_layer(arch, runs, kind == "conv" ? DT_F32 : DT_F16, argv[4], number(argv[5]),
                number(argv[6]), number(argv[7]), number(argv[8]), number(argv[9]));
        }
    }
    fprintf(stderr,
        "usage: count_kernel CLASS RUNS mmm f32|f16|i8 M K N\n"
        "       count_kernel CLASS RUNS mvm f32|f16|i8 K N\n"
        "       count_kernel CLASS RUNS conv|convf16 gemm|winograd|direct|gemm_icnchw|chosen IC OC H W KERNEL\n"
        "       count_kernel CLASS RUNS bnn dorefa|xnor IC OC H W KERNEL\n"
        "       count_kernel CLASS RUNS convi8 gemm|winograd|chosen IC OC H W KERNEL\n");
    return 2;
}
