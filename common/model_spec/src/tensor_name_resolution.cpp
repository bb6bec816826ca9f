// Tensor-name resolution: which operators write the tensors an operator reads and which read the tensor it
// writes. A tensor updated in place (one input and one output of the same name) gets a version name per write,
// "<name>_<k>", and every read takes the version current at that point.
//
// The records share what they have in common, so that their size grows with the number of tensor references and
// not with their square: every name in a producer or consumer list points at the `name` of the operator's own
// record (or at one empty name), the operators of one name share one producer list, and the operators whose
// output resolves to one tensor share its consumer list. The records, the empty name and every list are one block
// from mt_new_storage, at `relations`.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model_spec.h"

namespace {

struct InPlaceState {
    bool read_flag = true;
    bool has_read_counter = false;
    unsigned long read_counter = 0;
    bool has_write_counter = false;
    unsigned long write_counter = 0;
};

// What the pass keeps per operator name (the first operator of the name).
struct OperatorEntry {
    std::vector<std::string> inputs;  // resolved input names
    bool has_output = false;
    std::string output;  // resolved name of the first output
};

// The resolved names of one operator, updating the in-place versions as its reads and its write go by.
class VersionTable {
public:
    explicit VersionTable(const ModelSpec *ms)
    {
        for (I32 i = 0; i < ms->num_operators; i++) {
            const OperatorSpec &op = ms->operators[i];
            if (op.num_inputs == 1 && op.num_outputs == 1 && std::strcmp(op.input_names[0], op.output_names[0]) == 0) {
                inPlace_.emplace(op.input_names[0], InPlaceState());  // a new entry starts with the read flag true
            }
        }
    }

    // The name under which a read of `tensor` sees it.
    std::string read(const char *tensor)
    {
        return this->resolve(tensor, [](InPlaceState &s) {
            if (!s.has_read_counter) {
                s.has_read_counter = true;
                s.read_counter = 1;
            } else if (!s.read_flag) {
                s.read_counter++;
            }
            s.read_flag = true;
            return s.read_counter;
        });
    }

    // The name under which a write of `tensor` stores it.
    std::string write(const char *tensor)
    {
        return this->resolve(tensor, [](InPlaceState &s) {
            s.write_counter = s.has_write_counter ? s.write_counter + 1 : 1;
            s.has_write_counter = true;
            s.read_flag = false;
            return s.write_counter;
        });
    }

private:
    // The file's name for a tensor that is not updated in place, else the name with the version `next` gives.
    template <typename Next>
    std::string resolve(const char *tensor, Next next)
    {
        std::string name = tensor;
        auto state = inPlace_.find(name);
        if (state == inPlace_.end()) {
            return name;
        }
        return name + "_" + std::to_string(next(state->second));
    }

    std::map<std::string, InPlaceState> inPlace_;
};

}  // namespace

Status resolve_tensor_names(ModelSpec *ms)
{
    if (ms == nullptr) {
        return NULL_POINTER;
    }
    ms->num_relations = ms->num_operators;
    ms->relations = nullptr;
    if (ms->num_operators <= 0) {
        return SUCCESS;
    }
    size_t count = static_cast<size_t>(ms->num_operators);

    // Resolve the operators in order; readers and writers are kept as operator indexes.
    VersionTable versions(ms);
    std::map<std::string, OperatorEntry> entries;
    std::map<std::string, size_t> producer;
    std::map<std::string, std::vector<size_t>> consumers;
    for (size_t i = 0; i < count; i++) {
        const OperatorSpec &op = ms->operators[i];
        if (op.type == OT_None) {
            continue;
        }
        OperatorEntry entry;
        for (U32 j = 0; j < op.num_inputs; j++) {
            entry.inputs.push_back(versions.read(op.input_names[j]));
            consumers[entry.inputs.back()].push_back(i);
        }
        if (op.num_outputs > 0) {  // an operator without outputs produces nothing
            entry.has_output = true;
            entry.output = versions.write(op.output_names[0]);
            producer.emplace(entry.output, i);
        }
        // The first operator of a name keeps its inputs; its output is that of the first one that has outputs.
        auto known = entries.find(op.name);
        if (known == entries.end()) {
            entries.emplace(op.name, std::move(entry));
        } else if (!known->second.has_output && entry.has_output) {
            known->second.has_output = true;
            known->second.output = entry.output;
        }
    }

    // The lists the records use: one producer list per operator name, one consumer list per resolved output.
    struct SharedList {
        size_t offset = 0;  // first pointer in the block's list area
        size_t length = 0;
    };
    std::map<std::string, SharedList> producerLists, consumerLists;
    size_t pointers = 0;
    for (size_t i = 0; i < count; i++) {
        auto entry = entries.find(ms->operators[i].name);
        if (entry == entries.end()) {
            continue;
        }
        if (producerLists.count(entry->first) == 0) {
            producerLists[entry->first] = {pointers, entry->second.inputs.size()};
            pointers += entry->second.inputs.size();
        }
        auto readers = entry->second.has_output ? consumers.find(entry->second.output) : consumers.end();
        if (readers != consumers.end() && consumerLists.count(readers->first) == 0) {
            consumerLists[readers->first] = {pointers, readers->second.size()};
            pointers += readers->second.size();
        }
    }

    size_t recordBytes = count * sizeof(OperatorRelation);
    size_t bytes = recordBytes + NAME_LEN + pointers * sizeof(char *);
    U8 *block = static_cast<U8 *>(mt_new_storage(bytes));
    std::memset(block, 0, recordBytes + NAME_LEN);
    OperatorRelation *relations = reinterpret_cast<OperatorRelation *>(block);
    char *emptyName = reinterpret_cast<char *>(block + recordBytes);
    char **lists = reinterpret_cast<char **>(block + recordBytes + NAME_LEN);
    for (size_t i = 0; i < count; i++) {
        std::memcpy(relations[i].name, ms->operators[i].name, strnlen(ms->operators[i].name, NAME_LEN - 1));
    }
    for (const auto &list : producerLists) {
        const std::vector<std::string> &inputs = entries[list.first].inputs;
        for (size_t j = 0; j < list.second.length; j++) {
            auto p = producer.find(inputs[j]);
            lists[list.second.offset + j] = (p != producer.end()) ? relations[p->second].name : emptyName;
        }
    }
    for (const auto &list : consumerLists) {
        const std::vector<size_t> &readers = consumers[list.first];
        for (size_t j = 0; j < list.second.length; j++) {
            lists[list.second.offset + j] = relations[readers[j]].name;
        }
    }

    for (size_t i = 0; i < count; i++) {
        OperatorRelation &r = relations[i];
        auto entry = entries.find(ms->operators[i].name);
        if (entry == entries.end()) {
            continue;
        }
        const SharedList &inputs = producerLists[entry->first];
        r.num_producers = static_cast<I32>(inputs.length);
        r.producer_names = inputs.length ? lists + inputs.offset : nullptr;
        auto readers = entry->second.has_output ? consumerLists.find(entry->second.output) : consumerLists.end();
        if (readers != consumerLists.end()) {
            r.num_consumers = static_cast<I32>(readers->second.length);
            r.consumer_names = readers->second.length ? lists + readers->second.offset : nullptr;
        }
    }
    ms->relations = relations;
    return SUCCESS;
}
