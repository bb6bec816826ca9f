// The graph's check of its repeat and jump operators before anything runs.
#ifndef QIV_ENGINE_CONTROL_FLOW_H
#define QIV_ENGINE_CONTROL_FLOW_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operator.hpp"

// One operator as the check sees it: its kind, its jump target (repeat and jump only), its tensors by name and
// their storage positions (inputs first, then outputs).
struct ControlFlowOperator {
    std::string name;
    OperatorType type = OT_None;
    I32 jumpIndex = -1;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<I32> positions;
};

// Ends the process for a jump back to an earlier operator (or to itself) whose condition cannot change from one
// pass of the loop to the next: once taken, such a jump is taken forever. The body [target, jump) is looked at when
// it holds no other repeat or jump; the condition changes only when it depends, through the body's operators, on a
// tensor that the body reads before it writes it (state carried from the previous pass). Tensors that share a
// storage position count as one; the copy operator writes its second input.
void check_control_flow(const std::vector<ControlFlowOperator> &ops);

// The same for the graph's operators in run order, with their tensor names by operator name.
void check_control_flow(const std::vector<std::shared_ptr<Operator>> &ops,
    const std::map<std::string, std::vector<std::vector<std::string>>> &operatorTensorMap);

#endif
