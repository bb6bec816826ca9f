// The graph attention operator on the CPU schedules. A layer with fewer than its five inputs is refused.
#ifndef QIV_ENGINE_GAT_CPU_HPP
#define QIV_ENGINE_GAT_CPU_HPP

#include "gat.hpp"
#include "tensor_computing.h"

class GATCPU : public GAT {
public:
    using GAT::GAT;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    GATCPU &operator=(const GATCPU &other)
    {
        Operator::operator=(other);
        this->p = other.p;
        return *this;
    }

    void run() override
    {
        check_inputs(this->inputTensors.size());
        CHECK_STATUS(gat(inputTensors[0], inputTensors[1], inputTensors[2], inputTensors[3], inputTensors[4], this->p,
            this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        check_inputs(inTensors.size());
        CHECK_REQUIREMENT(!outTensors.empty());
        CHECK_STATUS(gat_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        check_inputs(this->inputTensors.size());
        U32 size = 0;
        CHECK_STATUS(gat_infer_forward_tmp_bytes(inputTensors[0], inputTensors[4], this->p, &size, &this->archInfo));
        return size;
    }

private:
    void check_inputs(size_t count) const
    {
        if (count < 5) {
            UNI_ERROR_LOG("GAT %s has %u inputs; it takes node terms and node numbers of both ends and edge terms.\n",
                this->name.c_str(), (U32)count);
        }
    }
};

#endif
