// The recurrent sequence operator on the CPU schedules: an LSTM or GRU cell run over every step of input 0
// (dims innermost first: the features, the steps, the batch), forward and, when bidirectional, backward. The
// recurrent state lives in the scratch during the run: zeros, or the initial state of inputs 1 (and 2), and the
// final state is handed to outputs 1 (and 2).
#ifndef QIV_ENGINE_RNN_CPU_HPP
#define QIV_ENGINE_RNN_CPU_HPP

#include <cstring>

#include "rnncell_cpu.hpp"

class RNNCPU : public RNNCellCPU {
public:
    RNNCPU(DataType dataType, RNNParamSpec paramSpec) : RNNCellCPU(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    RNNCPU &operator=(const RNNCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

protected:
    // An initial state may not hold more bytes than the part of the state block it fills.
    void check_initial_state(const Tensor &initial, U64 room, const char *what) const;
};

#endif
