// Tensor-name resolution: which operators write the tensors an operator reads and which read the tensor it
// writes. A tensor updated in place (one input and one output of the same name) gets a version name per write,
// "<name>_<k>", and every read takes the version current at that point.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model_spec.h"
#include "cpu_feature_probe.h"

namespace {

struct InPlaceState {
    bool read_flag = true;
    bool has_read_counter = false;
    unsigned long read_counter = 0;
    bool has_write_counter = false;
    unsigned long write_counter = 0;
};

char *copy_name(const std::string &name)
{
    char *copy = static_cast<char *>(mt_new_storage(NAME_LEN));
    std::memset(copy, 0, NAME_LEN);
    std::memcpy(copy, name.data(), name.size() < NAME_LEN - 1 ? name.size() : NAME_LEN - 1);
    return copy;
}

char **copy_names(const std::vector<std::string> &names)
{
    if (names.empty()) {
        return nullptr;
    }
    char **array = static_cast<char **>(mt_new_storage(names.size() * sizeof(char *)));
    std::memset(array, 0, names.size() * sizeof(char *));
    for (size_t i = 0; i < names.size(); i++) {
        array[i] = copy_name(names[i]);
    }
    return array;
}

}  // namespace

Status resolve_tensor_names(ModelSpec *ms)
{
    if (ms == nullptr) {
        return NULL_POINTER;
    }
    std::map<std::string, InPlaceState> inPlace;
    for (I32 i = 0; i < ms->num_operators; i++) {
        const OperatorSpec &op = ms->operators[i];
        if (op.num_inputs == 1 && op.num_outputs == 1 && std::strcmp(op.input_names[0], op.output_names[0]) == 0) {
            inPlace.emplace(op.input_names[0], InPlaceState());  // a new entry starts with the read flag true
        }
    }

    std::map<std::string, std::vector<std::string>> operatorInputs;
    std::map<std::string, std::string> operatorOutput;
    std::map<std::string, std::string> producer;
    std::map<std::string, std::vector<std::string>> consumers;
    for (I32 i = 0; i < ms->num_operators; i++) {
        const OperatorSpec &op = ms->operators[i];
        if (op.type == OT_None) {
            continue;
        }
        std::vector<std::string> inputs;
        for (U32 j = 0; j < op.num_inputs; j++) {
            std::string name = op.input_names[j];
            auto state = inPlace.find(name);
            if (state != inPlace.end()) {
                InPlaceState &s = state->second;
                unsigned long k;
                if (!s.has_read_counter) {
                    s.has_read_counter = true;
                    s.read_counter = 1;
                    k = 1;
                } else if (s.read_flag) {
                    k = s.read_counter;
                } else {
                    k = ++s.read_counter;
                }
                s.read_flag = true;
                name += "_" + std::to_string(k);
            }
            inputs.push_back(name);
            consumers[name].push_back(op.name);
        }
        operatorInputs.emplace(op.name, inputs);
        if (op.num_outputs == 0) {
            continue;  // nothing is produced: the operator gets no output entry
        }
        std::string name = op.output_names[0];
        auto state = inPlace.find(name);
        if (state != inPlace.end()) {
            InPlaceState &s = state->second;
            if (!s.has_write_counter) {
                s.has_write_counter = true;
                s.write_counter = 1;
            } else {
                s.write_counter++;
            }
            s.read_flag = false;
            name += "_" + std::to_string(s.write_counter);
        }
        operatorOutput.emplace(op.name, name);
        producer.emplace(name, op.name);
    }

    ms->num_relations = ms->num_operators;
    ms->relations = nullptr;
    if (ms->num_operators <= 0) {
        return SUCCESS;
    }
    ms->relations = static_cast<OperatorRelation *>(
        mt_new_storage(static_cast<size_t>(ms->num_operators) * sizeof(OperatorRelation)));
    std::memset(ms->relations, 0, static_cast<size_t>(ms->num_operators) * sizeof(OperatorRelation));
    for (I32 i = 0; i < ms->num_operators; i++) {
        const OperatorSpec &op = ms->operators[i];
        OperatorRelation &r = ms->relations[i];
        std::memset(r.name, 0, NAME_LEN);
        std::memcpy(r.name, op.name, strnlen(op.name, NAME_LEN - 1));
        std::vector<std::string> producerNames;
        auto inputs = operatorInputs.find(op.name);
        if (inputs != operatorInputs.end()) {
            for (const std::string &input : inputs->second) {
                auto p = producer.find(input);
                producerNames.push_back(p != producer.end() ? p->second : std::string());
            }
        }
        std::vector<std::string> consumerNames;
        auto output = operatorOutput.find(op.name);
        if (output != operatorOutput.end()) {
            auto c = consumers.find(output->second);
            if (c != consumers.end()) {
                consumerNames = c->second;
            }
        }
        r.num_producers = static_cast<I32>(producerNames.size());
        r.producer_names = copy_names(producerNames);
        r.num_consumers = static_cast<I32>(consumerNames.size());
        r.consumer_names = copy_names(consumerNames);
    }
    return SUCCESS;
}
