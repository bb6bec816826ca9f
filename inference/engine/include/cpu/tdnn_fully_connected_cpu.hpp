// The TDNN layer on the CPU schedules: for every output frame the input frames at the context offsets are spliced
// into one row (gathered by an index of frame numbers through the embedding front-end), multiplied by the fully
// connected weight and optionally activated.
//
// Full mode (the output's storage position is a shared slot): every run computes all output frames.
// Incremental mode (the output has its own buffer, position -1): the output keeps the frames of earlier runs; each
// run moves them one frame towards the start and computes only the newest frame into the last slot.
#ifndef QIV_ENGINE_TDNN_FULLY_CONNECTED_CPU_HPP
#define QIV_ENGINE_TDNN_FULLY_CONNECTED_CPU_HPP

#include <cstring>
#include <limits>

#include "fully_connected_cpu.hpp"

class TdnnFullyConnectedCPU : public FullyConnectedCPU {
public:
    TdnnFullyConnectedCPU(DataType dataType, TdnnParamSpec paramSpec);

    std::shared_ptr<Operator> clone() override;

    TdnnFullyConnectedCPU &operator=(const TdnnFullyConnectedCPU &) = default;

    OperatorType op_type() override
    {
        return OT_Tdnn;
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    // The index of input frame numbers, `num_context` per computed frame. In incremental mode with consecutive
    // offsets none is needed: the spliced row is the input's last frames.
    void build_splice_index();

    Status transform_filter() override
    {
        this->build_splice_index();
        return FullyConnectedCPU::transform_filter_by(this->spliced_desc(this->inputTensors[0].get_desc()));
    }

    void run() override;

    TdnnParamSpec get_tdnn_param() const
    {
        return this->tdnnParamSpec;
    }
    bool keeps_output() const
    {
        return this->keepOutput;
    }
    I32 get_input_frames() const
    {
        return this->inputFrames;
    }
    I32 get_output_frames() const
    {
        return this->outputFrames;
    }
    Tensor get_index() const
    {
        return this->index;
    }

private:
    static FullyConnectedParamSpec fc_param(TdnnParamSpec p);

    I32 frames() const
    {
        return this->keepOutput ? this->stepFrames : this->outputFrames;
    }

    void context_range(I32 *cmin, I32 *cmax) const;

    bool consecutive_offsets() const;

    // {K, frames, batch} of the input's type and format.
    TensorDesc spliced_desc(TensorDesc inputDesc) const;

    static U32 spliced_bytes(TensorDesc desc);

    // A tensor of `desc` over the last bytes of `owner`'s buffer, sharing it.
    Tensor tail_view(Tensor owner, TensorDesc desc) const;

    // The record must fit: 1 to 8 offsets, outputs, a known activation.
    void check_record() const;

    // The stored weight must be exactly N rows of K values.
    void check_weight_bytes() const;

    // Before a run: the tensors must still have the shapes the operator was prepared for, and the spliced rows
    // must fit the scratch.
    void check_run_shapes(TensorDesc inputDesc, TensorDesc outputDesc) const;

    // Whether the spliced rows are a tail of the input that the product can read where it is (no copy): one context
    // offset of 0 or more, all output frames computed, the output stored apart from the input.
    bool reads_input_in_place(Tensor inputTensor, Tensor outputTensor) const;

    // True when the index was built for another frame count or mode than the present one.
    bool index_outdated() const;

    // Full mode: the product reads the input's frames at the context offsets where they are, when it can and the
    // output lies apart from the input; false, having written nothing, otherwise.
    bool run_on_input_rows(Tensor inputTensor, Tensor outputTensor, ActivationParamSpec activationDesc);

    // Whether the two tensors' bytes do not overlap (both allocated).
    bool apart(Tensor inputTensor, Tensor outputTensor) const;

    bool keepOutput;
    I32 stepFrames;
    TdnnParamSpec tdnnParamSpec;
    I32 inputFrames;
    I32 outputFrames;
    Tensor index;
    I32 indexFrames = -1;  // the input frame count the index was built for
    bool indexKeepsOutput = false;
};

#endif
