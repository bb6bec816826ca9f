// The member functions of GATCPU declared in gat_cpu.hpp.
#include "gat_cpu.hpp"

// Runs a graph attention operator whose five inputs go by position to the gat kernel. Size
// inference and the scratch size come from matching library calls, and the scratch depends on
// inputs 0 and 4 alone. Each step first passes its input count to check_inputs, because inputs are
// then indexed directly.
GATCPU &GATCPU::operator=(const GATCPU &other)
{
    Operator::operator=(other);
    this->p = other.p;
    return *this;
}

void GATCPU::run()
{
    check_inputs(this->inputTensors.size());
    CHECK_STATUS(gat(inputTensors[0], inputTensors[1], inputTensors[2], inputTensors[3], inputTensors[4], this->p,
        this->temp, outputTensors[0], &this->archInfo));
}

Status GATCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    // Counts the tensors passed in, not the operator's own inputs as the other two callers do.
    check_inputs(inTensors.size());
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(gat_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}

U32 GATCPU::infer_tmp_bytes()
{
    check_inputs(this->inputTensors.size());
    U32 size = 0;
    CHECK_STATUS(gat_infer_forward_tmp_bytes(inputTensors[0], inputTensors[4], this->p, &size, &this->archInfo));
    return size;
}

void GATCPU::check_inputs(size_t count) const
{
    if (count < 5) {
        UNI_ERROR_LOG("GAT %s has %u inputs; it takes node terms and node numbers of both ends and edge terms.\n",
            this->name.c_str(), (U32)count);
    }
}
