// The model writer's hostile networks through the engine's C interface: each runs to its defined result or ends the
// process with its message (a death test).
#ifndef QIV_TESTS_COMMON_REGRESSION_NETWORK_H
#define QIV_TESTS_COMMON_REGRESSION_NETWORK_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_network.h"
#include "fatal_check.h"
#include "regression_nets.h"

namespace enginetest {

inline qiv_model_writer::RegressionNetwork regression_network(const std::string &name)
{
    for (const qiv_model_writer::RegressionNetwork &n : qiv_model_writer::regression_networks()) {
        if (n.name == name) {
            return n;
        }
    }
    ADD_FAILURE() << "no hostile network " << name;
    return {};
}

// Zero inputs of the model's own input shapes.
inline std::vector<std::vector<uint8_t>> zero_inputs(const qiv_model_writer::ModelDescription &m)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const TensorDesc &desc : m.input_descs) {
        inputs.emplace_back(tensorNumBytes64(desc), 0);
    }
    return inputs;
}

// The network, prepared and run on zero inputs, ends the process with its message.
inline void expect_refused(const std::string &name)
{
    qiv_model_writer::RegressionNetwork n = regression_network(name);
    ASSERT_FALSE(n.message.empty()) << name;
    std::vector<uint8_t> image = qiv_model_writer::model_bytes(n.model);
    std::vector<std::vector<uint8_t>> inputs = zero_inputs(n.model);
    EXPECT_FATAL(run_network(image, inputs), n.message) << name;
}

}  // namespace enginetest

#endif
