// ARM convolution dispatch: algorithm rule, re-laid filter size, scratch size, filter re-layout and the run, group by
// group, on the kernel of the filter's element type.

#include <cstdlib>
#include <vector>

#include "arm/bnn/convolution_transform_bnn.h"
#include "arm/convolution_arm.h"
#include "arm/fp32/convolution_fp32.h"
#include "arm/int8/convolution_int8.h"
#include "arm/convolution_table.h"
#include "quant_scale.h"
#include "tensor_transpose.h"

namespace {

// Elements of the zero-padded input (all three axes) and the depth, height and width of a 4-D or 5-D shape.
struct PaddedInput {
    // Covers the channels and the padded axes of one image, not the batch; the three extents after
    // it are those before padding.
    U64 elements;
    U32 it, ih, iw;
};

// Dims run from the innermost axis: width, height, depth if 5-D, then channels at nd - 2. The sums
// are widened to U64 before the pads are added, so they cannot wrap at 32 bits. A 4-D input of 8
// channels, 10 x 10, with pads of 1 gives 8 · 1 · 12 · 12 = 1152 elements.
PaddedInput padded_input(TensorDesc inputDesc, const ConvolutionParamSpec &p, bool fiveD)
{
    const U32 nd = inputDesc.nDims;
    const U32 ic = inputDesc.dims[nd - 2];
    const U32 it = fiveD ? inputDesc.dims[2] : 1;
    // A 4-D layer may still carry temporal pads in its parameters; they must not enlarge the
    // result.
    const U64 it_p = static_cast<U64>(it) + (fiveD ? static_cast<U64>(p.pad_before) + p.pad_after : 0);
    const U64 ih_p = static_cast<U64>(inputDesc.dims[1]) + p.pad_top + p.pad_bottom;
    const U64 iw_p = static_cast<U64>(inputDesc.dims[0]) + p.pad_left + p.pad_right;
    return {ic * it_p * ih_p * iw_p, it, inputDesc.dims[1], inputDesc.dims[0]};
}

// The next multiple of m, which must not be zero: round_up(10, 4) = 13 / 4 · 4 = 12, while 12
// stays 12.
U64 round_up(U64 x, U64 m)
{
    return (x + m - 1) / m * m;
}

// The rule's choice for a layer; NOT_SUPPORTED for a rank other than 4 or 5 or a group of 0.
Status convolution_rule(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, DataType targetType, ConvolutionAlgorithm *algorithm)
{
    DataType idt, fdt;
    DataFormat idf, fdf;
    U32 in, ic, it = 1, ih, iw, fn, fc, ft = 1, fh, fw;
    ConvolutionParamSpec p = convParamSpec;
    if (tensorIs5d(inputDesc)) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw));
    } else if (tensorIs4d(inputDesc)) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
        // A 4-D layer has no temporal axis, so whatever the caller left in these fields is
        // replaced by values that pass the Winograd test below.
        p.stride_t = 1;
        p.dilation_t = 1;
        p.pad_before = p.pad_after = 0;
    } else {
        return NOT_SUPPORTED;
    }
    if (p.group == 0) {
        return NOT_SUPPORTED;
    }
    ConvolutionAlgorithm choice = CONV_ALG_GEMM;
    // A dilation of 0 counts as none, just like 1.
    auto undilated = [](U32 d) { return d <= 1; };
    // Taken before the Winograd test, so a 3 x 3 layer with such an input never gets Winograd.
    // With ic = 24 and group = 2 a group has 12 channels, 12 % 8 = 4, and the layer lands here. An
    // int8 input skips this test whatever its layout.
    if (idt != DT_I8 && (idf != DF_NCHWC8 || (ic / p.group) % 8 != 0)) {
        choice = CONV_ALG_GEMM_ICNCHW;
    } else if (undilated(p.dilation_t) && undilated(p.dilation_h) && undilated(p.dilation_w) && fh == 3 && fw == 3 &&
        ft == 1 && p.stride_t == 1 && p.stride_h == 1 && p.stride_w == 1 && p.pad_before == 0 && p.pad_after == 0 &&
        p.pad_top == 1 && p.pad_bottom == 1 && p.pad_left == 1 && p.pad_right == 1) {
        choice = CONV_ALG_WINOGRAD;
    }
    if (choice == CONV_ALG_WINOGRAD && (targetType == DT_I8 || idt == DT_I8 || fdt == DT_I8)) {
        // The int8 Winograd kernel takes one group of whole channel blocks in DF_NCHWC8, fp16 or int8 data in and out;
        // every other int8 layer (an input that must be converted first, in particular) runs the GEMM kernel.
        const bool blocked = idf == DF_NCHWC8 && p.group == 1 && ic % 8 == 0 && fn % 8 == 0;
        const bool types = (idt == DT_I8 || idt == DT_F16) && outputDesc.dt != DT_F32;
        if (!blocked || !types) {
            choice = CONV_ALG_GEMM;
        }
    }
    // Tested last, so a binary target overrides any choice made above.
    if (targetType == DT_BIN01 || targetType == DT_BIN11) {
        choice = CONV_ALG_BNN;
    }
    *algorithm = choice;
    return SUCCESS;
}

// Bytes of one value as the test-data filler stores it; 0 for a type it does not write.
size_t filled_value_bytes(DataType dt)
{
    switch (dt) {
        case DT_I8:
        // Binary values take a whole byte here, not a bit, because fill_random_data stores them
        // through its INT8 branch.
        case DT_BIN01:
        case DT_BIN11: return 1;
        case DT_F16: return 2;
        case DT_U32:
        case DT_I32:
        case DT_F32: return 4;
        // Zero is also the signal for a type that cannot be filled: it makes the test operand's
        // buffer empty, and fill_random_data logs an error on it.
        default: return 0;
    }
}

// The measuring policy: the test operands of the layer (input, filter, an empty one, one value per output image of
// the filter's type and one fp32 value per output channel) filled with random data, then the rule's choice. It
// times no candidate: the rule's choice is the one every kernel accepts for the shapes. An operand of a type the
// filler does not write (an 8-bit quantised filter) is left out rather than ending the process. The operands are
// freed before it returns.
Status convolution_measured_choice(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, DataType targetType, ConvolutionAlgorithm *algorithm)
{
    ConvolutionAlgorithm choice = CONV_ALG_UNSET;
    // Runs before any operand is allocated, so an unsupported layer returns at once and *algorithm
    // keeps its value.
    Status status = convolution_rule(inputDesc, filterDesc, outputDesc, convParamSpec, targetType, &choice);
    if (status != SUCCESS) {
        return status;
    }
    const struct {
        U64 count;
        DataType dt;
    } operands[] = {{tensorNumElements64(inputDesc), inputDesc.dt}, {tensorNumElements64(filterDesc), filterDesc.dt},
        {0, filterDesc.dt}, {outputDesc.dims[3], filterDesc.dt}, {outputDesc.dims[2], DT_F32}};
    std::vector<std::vector<U8>> buffers;
    for (const auto &operand : operands) {
        // The helper narrows an element count here, not a byte size; the bytes come from the
        // size_t product that follows.
        const U32 count = arm_checked_bytes(operand.count, "convolution test operand");
        buffers.emplace_back(static_cast<size_t>(count) * filled_value_bytes(operand.dt));
        // data() of an empty vector need not be null, so null is passed explicitly.
        // fill_random_data then returns before its type check, which is how an operand of an
        // unsupported type is skipped.
        fill_random_data(buffers.back().empty() ? nullptr : buffers.back().data(), count, operand.dt, 0);
    }
    *algorithm = choice;
    return SUCCESS;
}

}  // namespace

// Writes count values drawn from rand(), so the sequence follows the process-wide seed. Mode 3
// writes zeros and 4 ones; 1 makes the random values non-positive, 2 non-negative, and other modes
// keep their sign. Floating-point types get steps of 0.001 from -0.5 to 0.499, the others whole
// numbers from -50 to 49.
void fill_random_data(void *buffer, U32 count, DataType dt, I32 mode)
{
    if (buffer == nullptr || count == 0) {
        return;
    }
    if (filled_value_bytes(dt) == 0) {
        UNI_ERROR_LOG("unsupported data type %s.\n", DataTypeName[dt]);
    }
    for (U32 i = 0; i < count; i++) {
        // This start value is final for modes 3 and 4, which therefore do not advance rand().
        double v = mode == 3 ? 0 : 1;
        if (mode != 3 && mode != 4) {
            // A remainder of 250 gives 0.25 - 0.5 = -0.25 for a floating-point type; a remainder
            // of 25 gives -25 for an integer type.
            v = (dt == DT_F16 || dt == DT_F32) ? (rand() % 1000) / 1000.0 - 0.5
                                               : static_cast<double>(rand() % 100 - 50);
            if ((mode == 1 && v > 0) || (mode == 2 && v < 0)) {
                v = -v;
            }
        }
        switch (dt) {
            case DT_F32: static_cast<F32 *>(buffer)[i] = static_cast<F32>(v); break;
            case DT_F16: static_cast<__fp16 *>(buffer)[i] = static_cast<__fp16>(v); break;
            // Converting a negative double straight to an unsigned type is undefined in C++, so
            // the value passes through I32 first: -3 is stored as 4294967293.
            case DT_U32: static_cast<U32 *>(buffer)[i] = static_cast<U32>(static_cast<I32>(v)); break;
            case DT_I32: static_cast<I32 *>(buffer)[i] = static_cast<I32>(v); break;
            // Of the types that filled_value_bytes accepts, DT_I8 and the two binary ones arrive
            // here; -50 to 49 fits a signed byte.
            default: static_cast<INT8 *>(buffer)[i] = static_cast<INT8>(v); break;
        }
    }
}

// *algorithm is input as well as output: a choice already made by the caller is kept, and the
// policy is consulted only for CONV_ALG_UNSET. Both policies end in the answer of
// convolution_rule; the measuring one also builds and fills the test operands. Another policy
// gives NOT_SUPPORTED and leaves *algorithm unset.
Status convolution_infer_forward_algorithm_arm(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm, DataType targetType)
{
    if (algorithm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (*algorithm != CONV_ALG_UNSET) {
        return SUCCESS;
    }
    switch (policy) {
        case ALG_POLICY_HEURISTIC:
            return convolution_rule(inputDesc, filterDesc, outputDesc, convParamSpec, targetType, algorithm);
        case ALG_POLICY_MEASURE:
            return convolution_measured_choice(inputDesc, filterDesc, outputDesc, convParamSpec, targetType, algorithm);
        default: return NOT_SUPPORTED;
    }
}

// Sizes the buffer that convolution_transform_filter_arm fills. The output channels of each group
// are rounded up to whole blocks, multiplied by the group count and by the values stored per
// channel pair, and 32 bytes are added. The algorithm must be the one the filter is then re-laid
// for, since Winograd counts 36 values per channel pair where the others count the taps.
Status convolution_transform_filter_bytes_arm(
    TensorDesc filterDesc, ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if ((!tensorIs4d(filterDesc) && !tensorIs5d(filterDesc)) || convParamSpec.group == 0) {
        return NOT_SUPPORTED;
    }
    const U32 nd = filterDesc.nDims;
    const U32 fn = filterDesc.dims[nd - 1], fc = filterDesc.dims[nd - 2];
    // All three types are sized as int8 because convolution_transform_filter_arm sends all three
    // to the int8 re-layout.
    const bool int8Filter = filterDesc.dt == DT_I8 || filterDesc.dt == DT_F16_8Q || filterDesc.dt == DT_F32_8Q;
    if (int8Filter && nd == 4 && (algorithm == CONV_ALG_GEMM || algorithm == CONV_ALG_GEMM_ICNCHW)) {
        // convolution_arm steps from group to group by the result of this same function, so the
        // size and the step must change together.
        const U64 groupBytes = convolution_int8_filter_group_bytes(
            fn / convParamSpec.group, fc, static_cast<U32>(filterDesc.dims[0] * filterDesc.dims[1]));
        *bytes = arm_checked_bytes(groupBytes * convParamSpec.group + 32, "convolution filter");
        return SUCCESS;
    }
    const U64 taps = static_cast<U64>(filterDesc.dims[0]) * filterDesc.dims[1] * (nd == 5 ? filterDesc.dims[2] : 1);
    const U64 unit = filterDesc.dt == DT_F16 ? 16 : 8;
    // Rounding is done per group because each group starts on a block of its own. For fn = 40 and
    // group = 2, an fp16 filter rounds 20 up to 32 and n = 64; another type rounds it to 24 and n
    // = 48.
    const U64 n = round_up(fn / convParamSpec.group, unit) * convParamSpec.group;
    U64 elements = 0;
    switch (algorithm) {
        case CONV_ALG_WINOGRAD: elements = n * fc * 36; break;
        case CONV_ALG_DIRECT:
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW:
        case CONV_ALG_BNN: elements = n * fc * taps; break;
        default: return NOT_SUPPORTED;
    }
    U64 size = elements * dataTypeBytes(filterDesc.dt);
    // Binary filters hold one bit per element, so the product with dataTypeBytes is replaced.
    if (filterDesc.dt == DT_BIN01 || filterDesc.dt == DT_BIN11) {
        size = elements / 8;
    }
    *bytes = arm_checked_bytes(size + 32, "convolution filter");
    return SUCCESS;
}

// Gives the scratch size for a run of convolution_arm with the same descriptors and algorithm.
// Most int8 layers of rank 4 return early with the size that the int8 kernels report for one
// group, as groups run in turn on the same scratch. The other sizes are built here from the padded
// input plus a term for each algorithm.
Status convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, it = 1, ih, iw, fn, fc, ft = 1, fh, fw, on, oc, ot = 1, oh, ow;
    const bool fiveD = tensorIs5d(inputDesc);
    if (fiveD) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw));
        CHECK_STATUS(tensor5dGet(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow));
    } else if (tensorIs4d(inputDesc)) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else {
        return NOT_SUPPORTED;
    }
    if (convParamSpec.group == 0) {
        return NOT_SUPPORTED;
    }
    // Whole channel blocks in DF_NCHWC8 can be stepped through in place, so no room for a re-laid
    // input is added here.
    if (fdt == DT_I8 && !fiveD && algorithm == CONV_ALG_WINOGRAD && idf == DF_NCHWC8 &&
        (ic / convParamSpec.group) % 8 == 0) {
        TensorDesc groupInput = inputDesc, groupOutput = outputDesc;
        groupInput.dims[2] /= convParamSpec.group;
        groupOutput.dims[2] /= convParamSpec.group;
        *bytes = arm_checked_bytes(
            convolution_winograd_int8_tmp_bytes(groupInput, groupOutput, convParamSpec) + 32, "convolution scratch");
        return SUCCESS;
    }
    // Winograd is listed too: it gets here when the input is not in DF_NCHWC8 or its groups are
    // not whole blocks.
    if (fdt == DT_I8 && !fiveD &&
        (algorithm == CONV_ALG_GEMM || algorithm == CONV_ALG_GEMM_ICNCHW || algorithm == CONV_ALG_WINOGRAD)) {
        // One group at a time, after the re-layout of a channel-blocked input whose groups are not whole blocks.
        const U32 g = convParamSpec.group;
        TensorDesc groupInput = inputDesc, groupFilter = filterDesc, groupOutput = outputDesc;
        groupInput.dims[2] /= g;
        groupFilter.dims[3] /= g;
        groupOutput.dims[2] /= g;
        // Same test as in convolution_arm, which re-lays such an input to DF_NCHW before the
        // groups run; the kernel must be sized for the layout it will be given.
        if (idf == DF_NCHWC8 && (ic / g) % 8 != 0) {
            groupInput.df = DF_NCHW;
        }
        U64 S = convolution_int8_tmp_bytes(groupInput, groupFilter, groupOutput, convParamSpec) + 32;
        // The copy holds the input of all groups, because it is made once, ahead of the group
        // loop, and stays at the front of the scratch.
        if (idf == DF_NCHWC8 && (ic / g) % 8 != 0) {
            S += tensorNumBytes64(inputDesc);
        }
        *bytes = arm_checked_bytes(S, "convolution scratch");
        return SUCCESS;
    }
    const U64 E = dataTypeBytes(idt);
    const U64 N = 1;  // the engine runs every kernel as worker 0 on the calling thread
    // Factor of the ic · taps term in the GEMM sizes; binary filters get 0, and their case below
    // does not use it.
    const U64 T = (fdt == DT_I8 || fdt == DT_F32) ? 12 : (fdt == DT_F16 ? 8 : 0);
    // All ic channels are counted here, whereas the int8 paths above divide by the group count
    // first.
    const PaddedInput padded = padded_input(inputDesc, convParamSpec, fiveD);
    const U64 P = padded.elements * E;
    const U64 I = tensorNumBytes64(inputDesc);
    const U64 taps = static_cast<U64>(ft) * fh * fw;
    Status status = SUCCESS;
    U64 S = P;
    switch (algorithm) {
        case CONV_ALG_DIRECT: break;
        case CONV_ALG_GEMM:
            // For fp32 with 16 channels, 3 x 3 taps and a 10 x 10 input padded by 1: P = 16 · 144
            // · 4 = 9216, the second term is 12 · 16 · 9 · 4 = 6912, and S = 16128 before the tail
            // below.
            S = P + T * ic * taps * E * N;
            // A 4-D int8 filter has returned above, so this term, one byte per input value of an
            // image, serves 5-D layers.
            if (fdt == DT_I8) {
                S += static_cast<U64>(it) * ih * iw * ic;
            }
            if (odt == DT_I8) {
                S += 4 * (static_cast<U64>(on) * oc * ot * oh * ow + oc);
            }
            break;
        case CONV_ALG_GEMM_ICNCHW: S = P + T * ic * taps * E * N; break;
        case CONV_ALG_WINOGRAD: {
            const U64 ih_p = static_cast<U64>(ih) + convParamSpec.pad_top + convParamSpec.pad_bottom;
            const U64 iw_p = static_cast<U64>(iw) + convParamSpec.pad_left + convParamSpec.pad_right;
            // The padded plane grows by what the output lacks to a multiple of 4. For ih = oh = 10
            // with pads of 1, ih_p is 12, the output rounds up to 12, and 12 + 2 = 14 rows are
            // counted.
            S = ic * (ih_p + round_up(oh, 4) - oh) * (iw_p + round_up(ow, 4) - ow) * E;
            if (fdt == DT_F32) {
                S += (432ull * ic + 3456) * E * N;
            } else if (fdt == DT_F16) {
                S += 288ull * (oc + ic + 8) * E * N;
            } else if (fdt == DT_I8) {
                S += 1296ull * ic + 6912;
                if (odt == DT_I8) {
                    S += 2ull * on * oc * oh * ow;
                }
            } else {
                status = NOT_SUPPORTED;
            }
            break;
        }
        // Covers the three regions of convolution_bnn_body: padded bit planes, bytes gathered for
        // a tile of 8 pixels, and the image's own bits. For 16 channels, a 10 x 10 input padded by
        // 1 and 3 x 3 taps these need 288 + 144 + 200 = 632 bytes; with E = 2 this gives 10112 / 8
        // = 1264.
        case CONV_ALG_BNN: S = (P + E * ic * (static_cast<U64>(it) * ih * iw + 8 * taps)) / 8; break;
        default: status = NOT_MATCH; break;
    }
    // The range test depends on the order of the DataType enumerators: a type added between DT_I8
    // and DT_F32_8Q passes unless it is named here.
    if (status == SUCCESS && (fdt == DT_U32 || fdt == DT_I32 || fdt == DT_F16_8Q || fdt < DT_I8 || fdt > DT_F32_8Q)) {
        status = NOT_SUPPORTED;
    }
    if (idf != DF_NCHWC8 && fdt == DT_I8) {
        S += I;
    }
    S += 32;
    // Room for the DF_NCHW copy that arm_input_to_scratch makes under the same condition in
    // convolution_arm. It cannot add up with the case above, which needs a layout other than
    // DF_NCHWC8.
    if (idf == DF_NCHWC8 && (ic / convParamSpec.group) % 8 != 0) {
        S += I;
    }
    *bytes = arm_checked_bytes(S, "convolution scratch");
    // The size has been written even if the status is a failure, so the caller must test the
    // status before using it.
    return status;
}

// Picks the re-layout from the filter's element type. filterTransformed needs the size given by
// convolution_transform_filter_bytes_arm, and the run must get the descriptor left in ftmDesc, not
// the original one: the bit packing, for instance, sets DF_NCHWN16C8 there, which the binary
// kernel body insists on.
Status convolution_transform_filter_arm(TensorDesc filterDesc, const void *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, void *filterTransformed)
{
    switch (filterDesc.dt) {
        case DT_F32:
            return convolution_transform_filter_fp32(filterDesc, static_cast<const F32 *>(filter), convParamSpec,
                algorithm, ftmDesc, static_cast<F32 *>(filterTransformed));
        case DT_F16: {
            // Every class with half-precision arithmetic shares the re-layout; the others never see fp16 filters.
            ConvolutionTransformFilterFp16 transform =
                arm_convolution_kernels_of_processor().conv_transform_filter_fp16;
            // No Arch is passed to this function, so the entry comes from the processor's own
            // table and may be null.
            if (transform == nullptr) {
                return NOT_SUPPORTED;
            }
            return transform(filterDesc, static_cast<const F16 *>(filter), convParamSpec, algorithm, ftmDesc,
                static_cast<F16 *>(filterTransformed));
        }
        case DT_I8:
        case DT_F16_8Q:
        case DT_F32_8Q:
            return convolution_transform_filter_int8(
                filterDesc, filter, convParamSpec, algorithm, ftmDesc, filterTransformed);
        case DT_BIN01:
        case DT_BIN11:
            // Blocks of 16 output channels never straddle groups of whole blocks, so one packing serves every group.
            return convolution_transform_filter_bnn(filterDesc, filter, ftmDesc, filterTransformed);
        default: return NOT_SUPPORTED;
    }
}

// Re-lays the input into the front of the scratch and moves all the caller's variables along: the
// descriptor and data pointer now describe the copy, tmp and tmpBytes what is left behind it. The
// caller must go on with the new values, or a kernel would overwrite its own input. Any df other
// than DF_NCHW takes the path from DF_NCHW to DF_NCHWC8.
void arm_input_to_scratch(DataFormat df, TensorDesc *inputDesc, void **input, U32 *tmpBytes, void **tmp)
{
    TensorDesc copyDesc = *inputDesc;
    copyDesc.df = df;
    const U32 copyBytes = tensorNumBytes(copyDesc);
    // Tested before anything is written; it also keeps the unsigned subtraction from tmpBytes
    // below from wrapping.
    if (*tmp == nullptr || copyBytes > *tmpBytes) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (df == DF_NCHW) {
        CHECK_STATUS(transformToNCHW(*inputDesc, *input, copyDesc, *tmp));
    } else {
        CHECK_STATUS(transformNCHWToNCHWC8(*inputDesc, *input, copyDesc, *tmp));
    }
    *inputDesc = copyDesc;
    *input = *tmp;
    *tmp = static_cast<U8 *>(*tmp) + copyBytes;
    *tmpBytes -= copyBytes;
}

// Runs the layer group by group on the kernels of the filter's type. The filter must already be
// re-laid for the same algorithm. Each group gets descriptors with its share of the channels and
// pointers moved on by that share's bytes, and the groups use one scratch in turn. The first
// failure ends the run, with the output of earlier groups already written.
Status convolution_arm(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, TensorDesc /*scaleDesc*/, const void *scale,
    TensorDesc biasDesc, const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec activationDesc, Arch arch)
{
    const U32 group = convParamSpec.group;
    if (group == 0 || inputDesc.nDims < 2 || filterDesc.nDims < 2 || outputDesc.nDims < 2) {
        return NOT_SUPPORTED;
    }
    const U32 batchAxis = inputDesc.nDims - 1;
    if (group >= 2) {
        // The group pointers advance by one group's bytes, which reaches the next group only if a
        // single image is stored; with more images a group's channels would lie apart.
        CHECK_REQUIREMENT(inputDesc.dims[batchAxis] == 1);
    }
    const U32 channelAxis = inputDesc.nDims - 2;
    const U32 ic = inputDesc.dims[channelAxis];
    const U32 oc = outputDesc.dims[outputDesc.nDims - 2];
    const U32 fn = filterDesc.dims[filterDesc.nDims - 1];
    // Each group's output channels start at a whole 8-channel block, and each group's channels divide evenly.
    if (ic % group != 0 || oc % group != 0 || fn % group != 0 || (oc / group) % 8 != 0) {
        return NOT_SUPPORTED;
    }
    if (filterDesc.dt == DT_BIN01 || filterDesc.dt == DT_BIN11) {
        ConvolutionBnnDispatch bnn = arm_convolution_kernels(arch).conv_bnn;
        if (bnn == nullptr || !tensorIs4d(inputDesc) || !tensorIs4d(filterDesc) || (fn / group) % 16 != 0) {
            return NOT_SUPPORTED;  // a class without half-precision arithmetic, or groups of partial filter blocks
        }
        TensorDesc groupInput = inputDesc, groupFilter = filterDesc, groupOutput = outputDesc;
        // Scale and bias both hold one F16 per output channel, so the bias descriptor serves for
        // both and channelStep moves both pointers.
        TensorDesc groupScale = biasDesc, groupBias = biasDesc;
        groupInput.dims[channelAxis] /= group;
        groupOutput.dims[outputDesc.nDims - 2] /= group;
        groupFilter.dims[filterDesc.nDims - 1] /= group;
        groupScale.dims[0] /= group;
        groupBias.dims[0] /= group;
        const size_t inputStep = tensorNumBytes(groupInput), outputStep = tensorNumBytes(groupOutput);
        // One bit per element: 32 output channels, 64 input channels and 3 x 3 taps per group are
        // 18432 bits, a step of 2304 bytes. As fn / group is a multiple of 16, each step lands on
        // the start of a packed filter block.
        const size_t filterStep = static_cast<size_t>(tensorNumElements(groupFilter)) / 8;
        const size_t channelStep = (oc / group) * sizeof(F16);
        for (U32 g = 0; g < group; g++) {
            Status status = bnn(groupInput, reinterpret_cast<const F16 *>(static_cast<U8 *>(input) + g * inputStep),
                groupFilter, static_cast<const U8 *>(filter) + g * filterStep, convParamSpec, groupScale,
                reinterpret_cast<const F16 *>(static_cast<const U8 *>(scale) + g * channelStep), groupBias,
                reinterpret_cast<const F16 *>(static_cast<const U8 *>(bias) + g * channelStep), tmpBytes, tmp,
                groupOutput, reinterpret_cast<F16 *>(static_cast<U8 *>(output) + g * outputStep), activationDesc, arch);
            if (status != SUCCESS) {
                return status;
            }
        }
        return SUCCESS;
    }
    const bool half = filterDesc.dt == DT_F16;
    if (half && arm_convolution_kernels(arch).conv_fp16 == nullptr) {
        return NOT_SUPPORTED;  // a class without half-precision arithmetic
    }
    // DT_F16_8Q and DT_F32_8Q, which the re-layout accepts, are refused here; an 8-bit filter has
    // to arrive as DT_I8.
    if (filterDesc.dt != DT_F32 && filterDesc.dt != DT_I8 && !half) {
        return NOT_SUPPORTED;
    }
    // The const is cast away because int8 layers write scales back into these cells, so the
    // caller's memory must be writable.
    F32 *scaleCells = static_cast<F32 *>(const_cast<void *>(scale));
    ConvolutionInt8Scales scales = {};
    if (filterDesc.dt == DT_I8) {
        if (scaleCells == nullptr || !tensorIs4d(inputDesc)) {
            return NOT_SUPPORTED;
        }
        scales = convolution_int8_scales(scaleCells);
        // With several groups the missing input scale is measured once over the whole input, so
        // that all groups are quantised alike. Written as !(x > 0), the test also treats a NaN as
        // not given.
        if (group >= 2 && inputDesc.dt != DT_I8 && !(*scales.input > 0) && input != nullptr) {
            *scales.input = int8_input_scale(inputDesc.dt, input, tensorNumElements(inputDesc));
        }
    }
    // A group boundary would fall inside a channel block: with ic = 24 and group = 2 the second
    // group starts at channel 12, in the middle of the block 8 to 15. In DF_NCHW each group's
    // planes are contiguous and the pointers can be stepped. The variables refer to the copy from
    // here on.
    if (inputDesc.df == DF_NCHWC8 && (ic / group) % 8 != 0) {
        arm_input_to_scratch(DF_NCHW, &inputDesc, &input, &tmpBytes, &tmp);
    }
    // Copied after the re-layout, so that groupInput names the layout the data has now.
    TensorDesc groupInput = inputDesc, groupFilter = filterDesc, groupBias = biasDesc, groupOutput = outputDesc;
    groupInput.dims[channelAxis] /= group;
    groupOutput.dims[outputDesc.nDims - 2] /= group;
    groupBias.dims[0] /= group;
    groupFilter.dims[filterDesc.nDims - 1] /= group;
    const size_t inputStep = tensorNumBytes(groupInput), filterStep = tensorNumBytes(groupFilter);
    // This step assumes a bias of the filter's type, as the fp16 and fp32 kernels take it; int8
    // layers use a step from biasDesc.dt instead.
    const size_t outputStep = tensorNumBytes(groupOutput), biasStep = (oc / group) * dataTypeBytes(filterDesc.dt);
    if (filterDesc.dt == DT_I8) {
        const size_t int8BiasStep = (oc / group) * dataTypeBytes(biasDesc.dt);
        // Must match the per-group size reserved in convolution_transform_filter_bytes_arm, so
        // filterStep is not used for int8.
        const size_t int8FilterStep = convolution_int8_filter_group_bytes(
            groupFilter.dims[3], groupFilter.dims[2], groupFilter.dims[0] * groupFilter.dims[1]);
        // A group may be run twice: once to learn the output scale it would choose, and again with
        // the common one.
        auto run_group = [&](U32 g) {
            return convolution_int8(groupInput, static_cast<U8 *>(input) + g * inputStep, groupFilter,
                static_cast<const U8 *>(filter) + g * int8FilterStep, scales, convParamSpec, algorithm, groupBias,
                static_cast<const U8 *>(bias) + g * int8BiasStep, tmpBytes, tmp, groupOutput,
                static_cast<U8 *>(output) + g * outputStep, activationDesc, arch);
        };
        // One scale serves every group. A DT_I8 output of several groups whose scale is not given takes the finest
        // of the scales that the groups choose alone (the one that holds the widest range of results), and every
        // group is then narrowed with it; the first group's choice alone would clip the others.
        if (group >= 2 && outputDesc.dt == DT_I8 && !(*scales.output > 0) && activationDesc.mode != AM_Relu6) {
            F32 common = 0;
            // The output cell is reset before each group, otherwise a group would find its
            // predecessor's scale there and take it as given. Three groups that choose 20, 12 and
            // 16 leave common = 12.
            for (U32 g = 0; g < group; g++) {
                *scales.output = QUANT_SCALE_MEASURED;
                Status status = run_group(g);
                if (status != SUCCESS) {
                    return status;
                }
                // The first group seeds the minimum, since no positive scale is below the initial
                // 0.
                common = (g == 0 || *scales.output < common) ? *scales.output : common;
            }
            *scales.output = common;
        }
        // Overwrites the results of the measuring pass, if there was one; for other int8 layers it
        // is the only pass.
        for (U32 g = 0; g < group; g++) {
            Status status = run_group(g);
            if (status != SUCCESS) {
                return status;
            }
        }
        return SUCCESS;
    }
    for (U32 g = 0; g < group; g++) {
        if (half) {
            // The table entry was found non-null before the input was re-laid, so it is called
            // without a further test.
            Status status = arm_convolution_kernels(arch).conv_fp16(groupInput,
                reinterpret_cast<const F16 *>(static_cast<U8 *>(input) + g * inputStep), groupFilter,
                reinterpret_cast<const F16 *>(static_cast<const U8 *>(filter) + g * filterStep), convParamSpec,
                algorithm, groupBias, reinterpret_cast<const F16 *>(static_cast<const U8 *>(bias) + g * biasStep),
                tmpBytes, tmp, groupOutput, reinterpret_cast<F16 *>(static_cast<U8 *>(output) + g * outputStep),
                activationDesc, arch);
            if (status != SUCCESS) {
                return status;
            }
            continue;
        }
        Status status = convolution_fp32(groupInput,
            reinterpret_cast<const F32 *>(static_cast<U8 *>(input) + g * inputStep), groupFilter,
            reinterpret_cast<const F32 *>(static_cast<const U8 *>(filter) + g * filterStep), convParamSpec, algorithm,
            groupBias, reinterpret_cast<const F32 *>(static_cast<const U8 *>(bias) + g * biasStep), tmpBytes, tmp,
            groupOutput, reinterpret_cast<F32 *>(static_cast<U8 *>(output) + g * outputStep), activationDesc, arch);
        if (status != SUCCESS) {
            return status;
        }
    }
    return SUCCESS;
}
