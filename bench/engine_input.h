// The one input of a network through the engine's C interface, as the benchmarks and the counted drivers feed it:
// the description the model reports, and the model prepared for it.
#ifndef QIV_BENCH_ENGINE_INPUT_H
#define QIV_BENCH_ENGINE_INPUT_H

#include <cstddef>

#include "c_api.h"

struct EngineInput {
    char name[128] = {0};
    char *names[1] = {name};
    int n[1], c[1], h[1], w[1];
    DATA_TYPE dt[1];
    DATA_FORMAT df[1];

    // Reads the input's description from `model` and prepares the model for it.
    void prepare(ModelHandle model)
    {
        GetInputDataInfoFromModel(model, 1, names, n, c, h, w, dt, df);
        PrepareModel(model, 1, names, n, c, h, w, dt, df);
    }

    // The input's value count (a 3-D input has no width).
    size_t values() const
    {
        size_t count = 1;
        for (int extent : {n[0], c[0], h[0], w[0]}) {
            count *= extent > 0 ? (size_t)extent : 1;
        }
        return count;
    }
};

#endif
