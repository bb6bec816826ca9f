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

    GATCPU &operator=(const GATCPU &other);

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

private:
    void check_inputs(size_t count) const;
};

#endif
