// Relative shift layers: relative-position attention scores re-aligned along one axis by plain byte copies. A slice
// is M rows of L positions along the axis (M the next outer dimension, a position one run of the inner
// dimensions); with one input every slice is shifted by s = shift_length positions and padded with zeros, with a
// second input N positions of every row are cut out from the shifted start (N the second input's length along the
// axis).
#ifndef QIV_ENGINE_RELATIVE_SHIFT_HPP
#define QIV_ENGINE_RELATIVE_SHIFT_HPP

#include <cstring>

#include "operator.hpp"
#include "tensor_computing.h"

class RelativeShift : public Operator {
public:
    RelativeShift(DataType dataType, RelativeShiftParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    std::shared_ptr<Operator> clone() override;

    RelativeShift &operator=(const RelativeShift &) = default;

    OperatorType op_type() override
    {
        return OT_RelativeShift;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override;

    RelativeShiftParamSpec get_param() const
    {
        return this->p;
    }

protected:
    // The axis (outermost first) and, for an inner axis, the slices along it.
    struct Geometry {
        U32 axis;
        U64 L, M, outer, positionBytes;
    };

    Geometry geometry(TensorDesc desc) const;

    // One input: the shifted window of every slice, s x (s + L - M) positions from position s x (M - s), lies in it.
    void check_shift(const Geometry &g) const;

    // Two inputs: the last row's cut, N positions from s x M + (M - 1) x (L - s), ends inside the slice.
    void check_cut(const Geometry &g, U64 N) const;

    RelativeShiftParamSpec p;
};

#endif
