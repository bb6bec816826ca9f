// Checks shared by the operators on the CPU schedules: the tensors they are given and, for the shape, layout and
// indexing operators, outputs whose shape is known only at run time.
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

// The run of a one-input operator whose output shape may be known only at run time (its output marked): the
// operator's first input and output (copies of the tensors, which share their memory), a marked output's shape
// inferred again by reinfer(input, output) and checked against its buffer, then compute(input, output).
template <typename Reinfer, typename Compute>
inline void run_with_run_time_shape(const std::string &opName, const std::vector<Tensor> &inputs,
    const std::vector<Tensor> &outputs, Reinfer reinfer, Compute compute)
{
    check_input_count(opName, inputs.size(), 1);
    Tensor inputTensor = inputs[0];
    Tensor outputTensor = outputs[0];
    if (outputTensor.get_memory()->marked()) {
        reinfer(inputTensor, outputTensor);
        check_output_fits(opName, outputTensor);
    }
    compute(inputTensor, outputTensor);
}

// A marked input (a shape known only at run time) marks the output inferred from it.
inline void mark_output_of_marked_input(const Tensor &input, Tensor *output)
{
    if (input.get_memory()->marked()) {
        output->get_memory()->mark();
    }
}

#endif
