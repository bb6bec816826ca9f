// The member functions of ReductionCPU declared in reduction_cpu.hpp.
#include "reduction_cpu.hpp"

// Reduces a tensor along the axes in the layer's record, with an optional mask as second input.
// Shape inference fills in an empty axis list before anything else uses it, so it has to run
// before infer_tmp_bytes() and run(), which read the same record.
void ReductionCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    Tensor maskTensor = this->mask_tensor(this->inputTensors.size() > 1 ? &this->inputTensors[1] : nullptr);
    CHECK_STATUS(reduction(inputTensor, maskTensor, this->p, this->temp, outputTensor, &this->archInfo));
}

Status ReductionCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    // A rank 3 input turns an empty list into axes 0, 1, 2 with axes_num 3. As the count is then
    // no longer 0, a later inference skips this block.
    if (this->p.axes_num == 0) {
        // Every axis, for good.
        U32 rank = inTensors[0]->get_desc().nDims;
        if (rank > 8) {
            UNI_ERROR_LOG("Reduction %s: an input of %u dimensions.\n", this->name.c_str(), rank);
        }
        this->p.axes_num = static_cast<I32>(rank);
        for (U32 i = 0; i < rank; i++) {
            this->p.axes[i] = static_cast<I32>(i);
        }
    }
    Tensor maskTensor = this->mask_tensor(inTensors.size() > 1 ? inTensors[1] : nullptr);
    return reduction_infer_output_size(inTensors[0], maskTensor, this->p, outTensors[0], &this->archInfo);
}

U32 ReductionCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(reduction_infer_forward_tmp_bytes(
        this->inputTensors[0], this->p, this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

// Without a second input this returns a tensor described by tensor0d(), so the reduction calls
// receive a mask argument in both cases and need no separate path.
Tensor ReductionCPU::mask_tensor(const Tensor *second)
{
    if (second != nullptr) {
        return *second;
    }
    Tensor mask(CPUMem);
    mask.resize(tensor0d());
    return mask;
}
