// The strided slice operator on the CPU schedules. With two or three inputs the starts and ends of the axes that
// the record lists come from the extra inputs at run time: the output is marked and its shape inferred again on
// every run. The values stay in the operator's record (and in its clones).
#ifndef QIV_ENGINE_TFSLICE_CPU_HPP
#define QIV_ENGINE_TFSLICE_CPU_HPP

#include <cmath>

#include "shape_checks.h"
#include "tensor_computing.h"
#include "tfslice.hpp"

class TfSliceCPU : public TfSlice {
public:
    using TfSlice::TfSlice;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

private:
    // Element 0 of an extra input, divided by its scale when that is positive, truncated to a count (a negative
    // value or NaN gives 0; values beyond the record's range stop at its largest value).
    I32 dynamic_value(const Tensor &tensor) const;

    // The record's dynamic axis of entry i, -1 for an entry not in use.
    I32 dynamic_axis(U32 i, U32 nDims) const;

    void take_dynamic_values();
};

#endif
