/*
 * Looks for loops that can never end: a jump back to an earlier operator on a condition that each
 * pass computes afresh from unchanged values. The overload taking operator objects flattens them
 * into plain records and hands these to the overload that does the checking. That one groups
 * tensor names by shared storage, then follows changing values through each loop body in operator
 * order. Findings are logged, not returned to the caller.
 */
#include "control_flow.h"

#include <set>

#include "jump.hpp"
#include "repeat.hpp"

namespace {

// Tensors joined by shared storage positions: each tensor name maps to one location.
class Locations {
public:
    // Positions run over the inputs first and then the outputs, so k keeps counting across both
    // lists. With inputs a, b, output c and positions 0, -1, 0, the names a and c end up in one
    // location and b keeps its own.
    explicit Locations(const std::vector<ControlFlowOperator> &ops)
    {
        for (const ControlFlowOperator &op : ops) {
            size_t k = 0;
            for (const std::vector<std::string> *names : {&op.inputs, &op.outputs}) {
                for (const std::string &name : *names) {
                    // The prefixes keep names and positions apart: a tensor called "3" must not
                    // merge with storage position 3.
                    std::string node = "n:" + name;
                    find(node);
                    if (k < op.positions.size() && op.positions[k] >= 0) {
                        join(node, "s:" + std::to_string(op.positions[k]));
                    }
                    k++;
                }
            }
        }
    }

    std::string of(const std::string &name)
    {
        return find("n:" + name);
    }

private:
    // Union-find lookup: a root is its own parent, an unknown node becomes a new root, and the
    // path is shortened on the way back.
    std::string find(const std::string &node)
    {
        auto it = parent.find(node);
        if (it == parent.end()) {
            parent[node] = node;
            return node;
        }
        if (it->second == node) {
            return node;
        }
        std::string root = find(it->second);
        parent[node] = root;
        return root;
    }

    void join(const std::string &a, const std::string &b)
    {
        std::string ra = find(a), rb = find(b);
        if (ra != rb) {
            parent[ra] = rb;
        }
    }

    std::map<std::string, std::string> parent;
};

// A Copy writes into its second input, so that name counts as written although it is not listed as
// an output.
std::vector<std::string> written_names(const ControlFlowOperator &op)
{
    std::vector<std::string> names = op.outputs;
    if (op.type == OT_Copy && op.inputs.size() >= 2) {
        names.push_back(op.inputs[1]);
    }
    return names;
}

// Whether the condition read at the jump can differ from one pass of the body [begin, end) to the next.
bool condition_varies(const std::vector<ControlFlowOperator> &ops, size_t begin, size_t end,
    const std::string &condition, Locations *locations)
{
    std::set<std::string> writtenInBody;
    for (size_t k = begin; k < end; k++) {
        for (const std::string &name : written_names(ops[k])) {
            writtenInBody.insert(locations->of(name));
        }
    }
    // Carried state: locations that the body reads before writing them in the same pass, and writes later.
    std::set<std::string> varying;
    // Example: a body of t = i + 1, then Copy t to i. Here i is read before its write, so it is
    // carried into the next pass, while t is written first and is not. The next loop then marks t
    // as varying because it is computed from i.
    std::set<std::string> writtenSoFar;
    for (size_t k = begin; k < end; k++) {
        for (const std::string &name : ops[k].inputs) {
            std::string l = locations->of(name);
            if (writtenInBody.count(l) > 0 && writtenSoFar.count(l) == 0) {
                varying.insert(l);
            }
        }
        for (const std::string &name : written_names(ops[k])) {
            writtenSoFar.insert(locations->of(name));
        }
    }
    // Through the body in order: an operator that reads a varying location writes varying values, one that reads
    // none overwrites its outputs with the same values at every pass.
    for (size_t k = begin; k < end; k++) {
        bool readsVarying = false;
        for (const std::string &name : ops[k].inputs) {
            readsVarying = readsVarying || varying.count(locations->of(name)) > 0;
        }
        for (const std::string &name : written_names(ops[k])) {
            if (readsVarying) {
                varying.insert(locations->of(name));
            } else {
                varying.erase(locations->of(name));
            }
        }
    }
    return varying.count(locations->of(condition)) > 0;
}

}  // namespace

void check_control_flow(const std::vector<ControlFlowOperator> &ops)
{
    Locations locations(ops);
    for (size_t i = 0; i < ops.size(); i++) {
        const ControlFlowOperator &op = ops[i];
        // A target equal to i passes this test: the body is then empty, nothing can vary and the
        // jump is reported.
        if (op.type != OT_Jump || op.inputs.size() < 2 || op.jumpIndex < 0 || static_cast<size_t>(op.jumpIndex) > i) {
            continue;
        }
        size_t begin = static_cast<size_t>(op.jumpIndex);
        bool nested = false;
        // The analysis assumes that the body runs straight through once per pass, which an inner
        // Jump or Repeat would break.
        for (size_t k = begin; k < i; k++) {
            nested = nested || ops[k].type == OT_Jump || ops[k].type == OT_Repeat;
        }
        if (nested) {
            continue;
        }
        if (!condition_varies(ops, begin, i, op.inputs[1], &locations)) {
            UNI_ERROR_LOG("%s jumps back to operator %zu on the condition %s, which does not change from one pass "
                          "of the loop to the next: the loop would never end.\n",
                op.name.c_str(), begin, op.inputs[1].c_str());
        }
    }
}

void check_control_flow(const std::vector<std::shared_ptr<Operator>> &ops,
    const std::map<std::string, std::vector<std::vector<std::string>>> &operatorTensorMap)
{
    std::vector<ControlFlowOperator> flow(ops.size());
    for (size_t i = 0; i < ops.size(); i++) {
        ControlFlowOperator &f = flow[i];
        f.name = ops[i]->get_name();
        f.type = ops[i]->op_type();
        if (f.type == OT_Repeat) {
            Repeat *repeat = dynamic_cast<Repeat *>(ops[i].get());
            f.jumpIndex = (repeat == nullptr) ? -1 : repeat->get_jump_index();
        } else if (f.type == OT_Jump) {
            Jump *jump = dynamic_cast<Jump *>(ops[i].get());
            // An index of -1 makes the check skip this jump.
            f.jumpIndex = (jump == nullptr) ? -1 : jump->get_jump_index();
        }
        auto it = operatorTensorMap.find(f.name);
        // The map entry holds input names first and output names second. An operator without such
        // an entry gets no names from here.
        if (it != operatorTensorMap.end() && it->second.size() >= 2) {
            f.inputs = it->second[0];
            f.outputs = it->second[1];
        }
        f.positions = ops[i]->get_input_positions();
    }
    check_control_flow(flow);
}
