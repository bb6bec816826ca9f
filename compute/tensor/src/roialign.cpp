// RoIAlign front-end: the pooled output shape and the CPU layer's sampling.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

// Every box yields one pooled map with the channels of the feature map, so the box count becomes
// the batch: 100 boxes on 256 channels with a 7 x 7 output give 100 x 256 x 7 x 7. The batch and
// the spatial size of the feature map do not enter.
Status roialign_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, RoIAlignParamSpec p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_REQUIREMENT(inputDesc.size() >= 2);
    DataType idt0, idt1;
    DataFormat idf0, idf1;
    U32 in0, ic0, ih0, iw0, ih1, iw1;
    CHECK_STATUS(tensor4dGet(inputDesc[0], &idt0, &idf0, &in0, &ic0, &ih0, &iw0));
    CHECK_STATUS(tensor2dGet(inputDesc[1], &idt1, &idf1, &ih1, &iw1));
    // The optional third input is one-dimensional and must have exactly one entry per box.
    if (inputDesc.size() == 3) {
        DataType idt2;
        DataFormat idf2;
        U32 ilens2;
        CHECK_STATUS(tensor1dGet(inputDesc[2], &idt2, &idf2, &ilens2));
        CHECK_REQUIREMENT(ih1 == ilens2);
    }
    // Each row of the second input describes a box by four values.
    CHECK_REQUIREMENT(iw1 == 4);
    // The ratio applies in both directions, so 2 means 4 samples per bin. The square is taken in
    // 64 bits, so a huge ratio cannot wrap round to a small count and pass the limit.
    const U64 samples = (U64)p.sampling_ratio * p.sampling_ratio;
    if (samples > kRoIAlignMaxSamplesPerBin) {
        UNI_ERROR_LOG("RoIAlign: a sampling ratio of %u gives %llu samples a bin, more than %llu.\n", p.sampling_ratio,
            (unsigned long long)samples, (unsigned long long)kRoIAlignMaxSamplesPerBin);
    }
    *outputDesc = tensor4df(idt0, DF_NCHW, ih1, ic0, p.output_h, p.output_w);
    return SUCCESS;
}

Status roialign_infer_output_size(
    std::vector<Tensor *> inputTensors, RoIAlignParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    std::vector<TensorDesc> inputDesc = get_desc_from_tensor_ptrs(inputTensors);
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(roialign_infer_output_size_cpu(inputDesc, p, &outputDesc));
    // The blocked layout is kept only on a GPU, for a blocked input whose channels fill whole
    // blocks of four: 256 channels qualify, 255 fall back to DF_NCHW. Reading inputDesc[0] relies
    // on the input count having been checked by the call above.
    if (arch_is_gpu(archInfo->arch) && inputDesc[0].df == DF_NCHWC4 && inputDesc[0].dims[2] % 4 == 0) {
        outputDesc.df = DF_NCHWC4;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status roialign_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)outputTensor;
    (void)bytes;
    (void)archInfo;
    return SUCCESS;
}

Status roialign(
    std::vector<Tensor> inputTensors, RoIAlignParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    auto [inputDesc, input] = tensor_operands(inputTensors, arch);
    auto [outputDesc, output] = tensor_operand(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return roialign_cpu(inputDesc, input, p, outputDesc, output);
}
