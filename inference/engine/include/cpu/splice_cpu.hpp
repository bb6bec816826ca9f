// The splice operator on the CPU schedules: a row gather of input frames through the embedding front-end, by a
// table of input frame indexes (one per output row) that comes with the model for one input length or is built
// from the context offsets.
#ifndef QIV_ENGINE_SPLICE_CPU_HPP
#define QIV_ENGINE_SPLICE_CPU_HPP

#include <algorithm>
#include <limits>

#include "splice.hpp"
#include "tensor_computing.h"

class SpliceCPU : public Splice {
public:
    SpliceCPU(DataType dataType, SpliceParamSpec paramSpec) : Splice(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    SpliceCPU &operator=(const SpliceCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    Status build_weight_descs() override;

    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override;

    // Reads its stored values by the record's own type (the tensors it binds take that type).
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    // Builds the index table for `inputFrameSize` input frames, or puts the model's table back in the static case.
    Status transform_filter() override;

    U32 get_input_frame_size() const
    {
        return this->inputFrameSize;
    }
    U32 get_output_frame_size() const
    {
        return this->outputFrameSize;
    }

private:
    // The static case: the model's index table applies (it is for `last_frame` + 1 input frames). A layer whose
    // model holds no table always builds it from the offsets.
    bool is_static_case() const
    {
        return this->p.first_frame == 0 && this->weightSpec.weight_bytes > 0 && this->weightSpec.weight != nullptr &&
            static_cast<I64>(this->inputFrameSize) == static_cast<I64>(this->p.last_frame) + 1;
    }

    void check_record() const;

    // Smallest and largest of the used offsets (both 0 without offsets).
    void context_range(I32 *lo, I32 *hi) const;

    Tensor modelIndex;  // the model's index table once bound
    bool modelIndexBound = false;
    I64 tableFrames = -1;  // the input frame count the first weight tensor was made for
};

#endif
