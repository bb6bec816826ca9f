// The relative position embedding operator on the CPU schedules, through its front-end.
#ifndef QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_CPU_HPP
#define QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_CPU_HPP

#include "relative_position_embedding.hpp"
#include "tensor_computing.h"

// Passes the first input and the record's parameters to the relative position embedding front-end,
// which fills the first output; the shape is settled beforehand by infer_output_tensors_size, and
// clone copies the operator through clone_record_operator, like the other record-built operators.
class RelativePositionEmbeddingCPU : public RelativePositionEmbedding {
public:
    using RelativePositionEmbedding::RelativePositionEmbedding;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    RelativePositionEmbeddingCPU &operator=(const RelativePositionEmbeddingCPU &) = default;

    void run() override
    {
        CHECK_STATUS(
            relative_position_embedding(this->inputTensors[0], this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
