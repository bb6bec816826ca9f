// The member functions of ReshapeCPU declared in reshape_cpu.hpp.
#include "reshape_cpu.hpp"

// Gives a tensor a new shape, going through NHWC order when the record asks for it. In that case
// run() converts 4-dim input to NHWC in the scratch, reshapes, and converts 4-dim output back. The
// scratch is this->temp, which must hold at least infer_tmp_bytes() bytes before run().
std::shared_ptr<Operator> ReshapeCPU::clone()
{
    std::shared_ptr<ReshapeCPU> mem = std::shared_ptr<ReshapeCPU>(new ReshapeCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void ReshapeCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    Tensor tmpInputTensor = inputTensor;
    Tensor tmpOutputTensor = outputTensor;
    // The value 8 in the axis field serves as a flag for NHWC order, not as an axis.
    bool nhwc = (this->p.axis == 8);
    if (nhwc && outputDesc.nDims == 4) {
        TensorDesc desc = outputDesc;
        desc.df = DF_NHWC;
        // Both views sit on the same scratch. If input and output are both 4-dim, reshape()
        // therefore gets one address for source and destination.
        tmpOutputTensor = this->scratch_view(desc);
    }
    if (nhwc && inputDesc.nDims == 4) {
        TensorDesc desc = inputDesc;
        desc.df = DF_NHWC;
        tmpInputTensor = this->scratch_view(desc);
        transformToNHWC(inputDesc, get_ptr_from_tensor(inputTensor, this->archInfo.arch), desc,
            get_ptr_from_tensor(tmpInputTensor, this->archInfo.arch));
    }
    // Without the flag, or for a side that is not 4-dim, the tensor given here is the real input
    // or output.
    CHECK_STATUS(reshape(tmpInputTensor, this->temp, tmpOutputTensor, &this->archInfo));
    if (nhwc && outputDesc.nDims == 4) {
        transformToNCHW(tmpOutputTensor.get_desc(), get_ptr_from_tensor(tmpOutputTensor, this->archInfo.arch),
            outputDesc, get_ptr_from_tensor(outputTensor, this->archInfo.arch));
    }
    // Reshaping leaves the values alone, so quantised codes keep their meaning only with the
    // input's scale.
    outputTensor.set_scale(inputTensor.get_scale());
}

Status ReshapeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    CHECK_STATUS(reshape_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}

U32 ReshapeCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(
        reshape_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

// Returns a tensor of the given shape that shares the scratch buffer instead of owning memory.
// Anything written through one view is visible in the next, and the buffer's capacity is checked
// first because adopting it does not enlarge it.
Tensor ReshapeCPU::scratch_view(TensorDesc desc) const
{
    CpuMemory *memory = static_cast<CpuMemory *>(this->temp.get_memory().get());
    U32 capacity = 0;
    memory->capacity(&capacity);
    if (tensorNumBytes(desc) > capacity || (tensorNumBytes(desc) > 0 && memory->get_ptr() == nullptr)) {
        UNI_ERROR_LOG("Reshape %s: the scratch of %u bytes can not hold %s.\n", this->name.c_str(), capacity,
            tensorDescToString(desc).c_str());
    }
    Tensor view(CPUMem);
    view.resize(desc);
    static_cast<CpuMemory *>(view.get_memory().get())->adopt_buffer(memory->get_shared_ptr());
    return view;
}
