// The member functions of ExtractPoolingCPU declared in extract_pooling_cpu.hpp.
#include "extract_pooling_cpu.hpp"

// Pools the frames of an input over up to 8 windows, with the pooling itself left to
// extract_pooling(). check_windows() compares the parameters with the input's shape, and it is
// called both when the output is shaped and again at each run.
std::shared_ptr<Operator> ExtractPoolingCPU::clone()
{
    std::shared_ptr<ExtractPoolingCPU> mem =
        std::shared_ptr<ExtractPoolingCPU>(new ExtractPoolingCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void ExtractPoolingCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    // The windows were checked against the frames when the shapes were inferred; the frames must not have
    // changed since.
    this->check_windows(inputTensor.get_desc());
    CHECK_STATUS(extract_pooling(inputTensor, this->p, outputTensor, &this->archInfo));
}

Status ExtractPoolingCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    this->check_windows(inTensors[0]->get_desc());
    return extract_pooling_infer_output_size(inTensors[0], outTensors[0], this->p, &this->archInfo);
}

void ExtractPoolingCPU::check_windows(TensorDesc inputDesc) const
{
    const char *opName = this->name.c_str();
    if (inputDesc.nDims < 2 || inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG(
            "ExtractPooling %s: the input %s has no frame dimension.\n", opName, tensorDescToString(inputDesc).c_str());
    }
    // The limit also bounds the reads in the loop below: 8 windows reach forward_indexes[15] and
    // counts[7].
    if (this->p.num_windows < 1 || this->p.num_windows > 8) {
        UNI_ERROR_LOG("ExtractPooling %s: %d windows, 1 to 8 are possible.\n", opName, this->p.num_windows);
    }
    if (this->p.log_count_dim < 0) {
        UNI_ERROR_LOG("ExtractPooling %s: %d log-count values.\n", opName, this->p.log_count_dim);
    }
    I64 frames = inputDesc.dims[1];
    for (I32 j = 0; j < this->p.num_windows; j++) {
        I64 start = this->p.forward_indexes[2 * j];
        I64 end = this->p.forward_indexes[2 * j + 1];
        // A window runs from start up to but not including end, so end may equal the number of
        // frames. An empty window passes this test but not the ones on its count, which must be
        // positive and match the length.
        if (start < 0 || end > frames || start > end) {
            UNI_ERROR_LOG("ExtractPooling %s: window %d covers frames %lld to %lld, outside the input's %lld "
                          "frames or reversed.\n",
                opName, j, static_cast<long long>(start), static_cast<long long>(end) - 1,
                static_cast<long long>(frames));
        }
        F32 count = this->p.counts[j];
        // Written as a negated comparison so that a NaN count is refused as well.
        if (!(count > 0.0f)) {
            UNI_ERROR_LOG("ExtractPooling %s: window %d counts %g, but the count divides its sums and must be "
                          "positive.\n",
                opName, j, static_cast<double>(count));
        }
        // The range is tested before the cast, because converting a float that the integer type
        // cannot hold is undefined. The cast drops the fraction, so the whole part of the count
        // must equal the number of frames.
        if (!(count < 2147483648.0f) || static_cast<I64>(count) != end - start) {
            UNI_ERROR_LOG("ExtractPooling %s: window %d has %lld frames but counts %g.\n", opName, j,
                static_cast<long long>(end - start), static_cast<double>(count));
        }
    }
    // A row holds the log-count values and one value per feature, or two with the standard
    // deviation: 3 log counts and 40 features give 3 + 40 * 2 = 83. The sum is formed in 64 bits
    // so that it cannot wrap before the comparison.
    U64 row = static_cast<U64>(this->p.log_count_dim) +
        static_cast<U64>(inputDesc.dims[0]) * (this->p.output_stddev != 0 ? 2 : 1);
    if (row > std::numeric_limits<U32>::max()) {
        UNI_ERROR_LOG("ExtractPooling %s: an output row of %llu values does not fit a tensor dimension.\n", opName,
            static_cast<unsigned long long>(row));
    }
}
