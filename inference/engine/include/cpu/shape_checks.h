// Checks shared by the shape, layout and indexing operators on the CPU schedules.
#ifndef QIV_ENGINE_CPU_SHAPE_CHECKS_H
#define QIV_ENGINE_CPU_SHAPE_CHECKS_H

#include <string>
#include <vector>

#include "tensor.hpp"

// An output whose shape is inferred again at run time must still fit the buffer it was given when the network was
// prepared: nothing allocates during a run.
inline void check_output_fits(const std::string &opName, const Tensor &output)
{
    U32 capacity = 0;
    output.get_memory()->capacity(&capacity);
    U64 need = tensorNumBytes64(output.get_desc());
    if (need > capacity) {
        UNI_ERROR_LOG("%s: the output %s needs %llu bytes at run time, but its buffer holds %u.\n", opName.c_str(),
            tensorDescToString(output.get_desc()).c_str(), static_cast<unsigned long long>(need), capacity);
    }
}

// The operator has at least `count` input tensors.
inline void check_input_count(const std::string &opName, size_t have, size_t count)
{
    if (have < count) {
        UNI_ERROR_LOG("%s needs %zu input tensors, but has %zu.\n", opName.c_str(), count, have);
    }
}

// The first input and the first output of an operator's shape inference are given.
inline bool first_tensors_given(const std::vector<Tensor *> &inTensors, const std::vector<Tensor *> &outTensors)
{
    return !inTensors.empty() && inTensors[0] != nullptr && !outTensors.empty() && outTensors[0] != nullptr;
}

#endif
