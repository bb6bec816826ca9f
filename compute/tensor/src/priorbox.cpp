// Prior box front-end: the output shape from the feature map and the record, and the CPU layer's generation.
#include "cpu_functions.h"
#include "tensor_computing.h"

// Works on descriptors alone, so no buffer has to exist yet. Of the second input only its presence
// counts: the shape comes from the first descriptor's height and width and from the record's
// lists.
Status priorbox_infer_output_size_cpu(
    std::vector<TensorDesc> inputDesc, PriorBoxParamSpec priorBoxParamSpec, TensorDesc *outputDesc)
{
    std::vector<F32> minsizes = priorbox_list(priorBoxParamSpec.min_sizes);
    std::vector<F32> maxsizes = priorbox_list(priorBoxParamSpec.max_sizes);
    std::vector<F32> ars = priorbox_list(priorBoxParamSpec.aspect_ratios);
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The feature map and the image.
    if (inputDesc.size() != 2) {
        UNI_ERROR_LOG("Prior box takes a feature map and an image, not %u inputs.\n", (U32)inputDesc.size());
    }
    DataType idt;
    DataFormat idf;
    U32 in, ic, ih, iw;
    CHECK_STATUS(tensor4dGet(inputDesc[0], &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_REQUIREMENT(!ars.empty());
    CHECK_REQUIREMENT(!minsizes.empty());
    U32 num_minsize = (U32)minsizes.size();
    U32 num_maxsize = (U32)maxsizes.size();
    // Maximum sizes are optional, but once given they pair one to one with the minimum sizes: two
    // and two pass, two and one do not.
    if (num_maxsize != 0) {
        CHECK_REQUIREMENT(num_minsize == num_maxsize);
    }
    // Each prior takes four values. A 19 x 19 map with 6 priors per cell gives 361 * 6 * 4 = 8664.
    // The cast on ih makes the whole product 64-bit, so it cannot wrap before the range check.
    U64 values = (U64)ih * iw * priorbox_priors_per_cell(priorBoxParamSpec) * 4;
    // The check doubles the count because the output has two rows; it is the total number of
    // elements, not only dims[0], that must fit 32 bits.
    if (values * 2 > UINT32_MAX) {
        UNI_ERROR_LOG("Prior box: %llu prior values do not fit 32 bits.\n", (unsigned long long)values * 2);
    }
    TensorDesc out = tensor0d();
    // The generated values are floating point, so an int8 feature map gets a half-precision
    // output; other input types carry over.
    out.dt = (idt == DT_I8) ? DT_F16 : idt;
    out.df = DF_NCHW;
    out.nDims = 3;
    out.dims[0] = (U32)values;
    out.dims[1] = 2;
    out.dims[2] = 1;
    *outputDesc = out;
    return SUCCESS;
}

Status priorbox_infer_output_size(
    std::vector<Tensor *> inputTensors, PriorBoxParamSpec priorBoxParamSpec, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    std::vector<TensorDesc> inputDesc = get_desc_from_tensor_ptrs(inputTensors);
    TensorDesc outputDesc = outputTensor->get_desc();
    CHECK_STATUS(priorbox_infer_output_size_cpu(inputDesc, priorBoxParamSpec, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status priorbox(
    std::vector<Tensor> inputTensors, PriorBoxParamSpec priorBoxParamSpec, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    std::vector<TensorDesc> inputDesc = get_desc_from_tensors(inputTensors);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return priorbox_cpu(inputDesc, priorBoxParamSpec, outputDesc, output, arch);
}
