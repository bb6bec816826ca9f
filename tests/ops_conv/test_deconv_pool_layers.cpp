// Pooling layers through the engine on the portable schedule: a pooling whose ceiling-rounded output places a
// window wholly past the input is refused when the network is prepared, the layer named.
#include <gtest/gtest.h>

#include "engine_network.h"
#include "regression_network.h"

namespace {

TEST(PoolingLayersDeathTest, AWindowPastTheInputIsRefusedNamingTheLayer)
{
    enginetest::expect_refused("regression-pool-window-past-input");
}

}  // namespace
