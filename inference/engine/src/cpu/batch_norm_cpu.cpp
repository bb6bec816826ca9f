// The member functions of BatchNorm and BatchNormCPU declared in batch_norm.hpp and batch_norm_cpu.hpp.
#include "batch_norm_cpu.hpp"

// The channel count stays 0 until compute_channels() derives it from the weight record.
BatchNorm::BatchNorm(DataType dataType, BatchNormParamSpec paramSpec)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->channels = 0;
}

std::shared_ptr<Operator> BatchNormCPU::clone()
{
    std::shared_ptr<BatchNormCPU> mem = std::shared_ptr<BatchNormCPU>(new BatchNormCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

// The output takes the input's description unchanged; the rest compares the stored statistics with
// the input's shape.
Status BatchNormCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    // Counted again here, so the comparison below does not depend on build_weight_descs() having
    // run first.
    this->compute_channels();
    TensorDesc inputDesc = inTensors[0]->get_desc();
    if (inputDesc.nDims == 0 || inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("BatchNorm %s: input %s has no axis to normalise.\n", this->name.c_str(),
            tensorDescToString(inputDesc).c_str());
    }
    U32 n = inputDesc.nDims;
    // Adding n before the modulo lets negative axes count from the end, and dims is stored in
    // reverse axis order. With n = 4, axis 1 and axis -3 both give g = 1 and therefore dims[2].
    U32 g = (n + static_cast<U32>(this->p.axis)) % n;
    U32 extent = inputDesc.dims[n - 1 - g];
    if (this->channels != extent) {
        UNI_ERROR_LOG("BatchNorm %s: the model holds %u channels, but the input %s has %u along axis %d.\n",
            this->name.c_str(), this->channels, tensorDescToString(inputDesc).c_str(), extent, this->p.axis);
    }
    // A size of 0 means that the statistic is absent, so the two are compared just when both are
    // present.
    if (this->weightSpec.weight_bytes != 0 && this->weightSpec.vec_bytes != 0 &&
        this->weightSpec.weight_bytes != this->weightSpec.vec_bytes) {
        UNI_ERROR_LOG("BatchNorm %s: %u bytes of means but %u bytes of variances.\n", this->name.c_str(),
            this->weightSpec.weight_bytes, this->weightSpec.vec_bytes);
    }
    outTensors[0]->resize(inputDesc);
    return SUCCESS;
}

Status BatchNormCPU::build_weight_descs()
{
    this->compute_channels();
    // The means and variances are bound as values of dt: the record must store values of that size, or the
    // channels counted from it would not match the bytes bound.
    bool stored = this->weightSpec.weight_bytes != 0 || this->weightSpec.vec_bytes != 0;
    if (stored && bytesOf(this->weightSpec.mdt) != bytesOf(this->dt)) {
        UNI_ERROR_LOG("BatchNorm %s: the model stores its means and variances as %s, but the layer computes in "
                      "%s.\n",
            this->name.c_str(), DataTypeName[this->weightSpec.mdt], DataTypeName[this->dt]);
    }
    TensorDesc desc = tensor1df(this->dt, DF_NCHW, this->channels);
    Tensor mean;
    mean.resize(desc);
    Tensor variance;
    variance.resize(desc);
    // Means go into weightTensors and variances into biasTensors; transform_filter() relies on
    // this assignment.
    this->weightTensors = std::vector<Tensor>{mean};
    this->biasTensors = std::vector<Tensor>{variance};
    return SUCCESS;
}

// Asks for the two byte sizes first, then creates byte tensors of those sizes and fills them.
Status BatchNormCPU::transform_filter()
{
    U32 bytes[2] = {0, 0};
    CHECK_STATUS(batch_norm_transform_filter_bytes(
        this->biasTensors[0], this->weightTensors[0], this->p, bytes, &this->archInfo));
    Tensor alphaTensor = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytes[0]));
    Tensor betaTensor = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytes[1]));
    CHECK_STATUS(batch_norm_transform_filter(
        this->biasTensors[0], this->weightTensors[0], this->p, alphaTensor, betaTensor, &this->archInfo));
    // Replaced after the transform has read the originals. From here on the lists hold transformed
    // data instead of variances and means, so a second call would take the wrong input.
    this->biasTensors[0] = alphaTensor;
    this->weightTensors[0] = betaTensor;
    return SUCCESS;
}

// Counts channels from the bytes of the means, or of the variances if there are no means: 256
// bytes of 4-byte values give 64 channels. With neither present the count is 0.
void BatchNormCPU::compute_channels()
{
    U32 c = this->weightSpec.weight_bytes;
    if (c == 0) {
        c = this->weightSpec.vec_bytes;
    }
    if (c != 0) {
        U32 size = bytesOf(this->weightSpec.mdt);
        // A type of size 0 must not become the divisor.
        c /= (size == 0) ? 1 : size;
    }
    this->channels = c;
}
