// The channel resize operator on the CPU schedules: pads the channels of a plain tensor up to the blocked layout
// (the added channels zero) or cuts the padded channels of a blocked one back, per channel group. Cases where the
// input already is what the record asks for disable the operator for good: it then copies its input.
#ifndef QIV_ENGINE_CHANNEL_RESIZE_CPU_HPP
#define QIV_ENGINE_CHANNEL_RESIZE_CPU_HPP

#include <cstring>

#include "channel_resize.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"
#include "tensor_transpose.h"

class ChannelResizeCPU : public ChannelResize {
public:
    ChannelResizeCPU(DataType dataType, ChannelResizeParamSpec paramSpec)
        : ChannelResize(dataType, paramSpec), enabled(true)
    {}

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    bool is_enabled() const
    {
        return this->enabled;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override;

private:
    void check_rank(TensorDesc desc) const;

    // A record of groups: at least one, dividing both channel counts, and channels to resize to.
    void check_groups() const;

    // The input a run meets must still be the one the output was inferred from: the same images and planes, and the
    // channels the record resizes (or as many as the output has).
    void check_shapes(TensorDesc inputDesc, TensorDesc outputDesc) const;

    // Group by group of every image: padded into the blocked layout, or converted to plain order (channels beyond
    // the output's dropped).
    void convert(TensorDesc inputDesc, const U8 *input, TensorDesc outputDesc, U8 *output) const;

    bool enabled;
};

#endif
