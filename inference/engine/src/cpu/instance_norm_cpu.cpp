// The member functions of InstanceNorm and InstanceNormCPU declared in instance_norm.hpp and instance_norm_cpu.hpp.
#include "instance_norm_cpu.hpp"

// Holds the weights and sizes of instance normalisation, whose output has the same descriptor as
// its input. The weight count starts at 0 and is derived from the model's byte counts by
// compute_weight_num. Both size inference and build_weight_descs call it, so neither depends on
// the other having run.
InstanceNorm::InstanceNorm(DataType dataType, InstanceNormParamSpec paramSpec)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->weightNum = 0;
}

std::shared_ptr<Operator> InstanceNormCPU::clone()
{
    std::shared_ptr<InstanceNormCPU> mem = std::shared_ptr<InstanceNormCPU>(new InstanceNormCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status InstanceNormCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    this->compute_weight_num();
    outTensors[0]->resize(inTensors[0]->get_desc());
    return SUCCESS;
}

U32 InstanceNormCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(instance_norm_infer_forward_tmp_bytes(  //
        this->inputTensors[0], this->p, &bytes, &this->archInfo));
    return bytes;
}

Status InstanceNormCPU::build_weight_descs()
{
    this->compute_weight_num();
    make_norm_weight_tensors(this->dt, this->weightNum, &this->weightTensors, &this->biasTensors);
    return SUCCESS;
}

void InstanceNormCPU::compute_weight_num()
{
    WeightSpec spec = this->get_weight_spec();
    // The vector bytes count only when there are no weight bytes: 0 weight bytes and 256 vector
    // bytes of F32 give 64 weights. An element size of 0 is replaced by 1 to avoid dividing by
    // zero.
    U32 bytes = (spec.weight_bytes != 0) ? spec.weight_bytes : spec.vec_bytes;
    U32 size = bytesOf(spec.mdt);
    this->weightNum = bytes / ((size == 0) ? 1 : size);
}
