// The per-tensor arrays that the C interface's query, preparation and output calls read or write, one entry per
// tensor, with name buffers of 128 bytes. Shared by the C-interface tests and fuzz target.
#ifndef QIV_TESTS_RUNTIME_C_API_IO_H
#define QIV_TESTS_RUNTIME_C_API_IO_H

#include <vector>

#include "c_api.h"

struct Io {
    explicit Io(int count)
        : buffers(count, std::vector<char>(128)), names(count), n(count), c(count), t(count), h(count), w(count),
          dt(count), df(count)
    {
        for (int i = 0; i < count; i++) {
            names[i] = buffers[i].data();
        }
    }
    std::vector<std::vector<char>> buffers;
    std::vector<char *> names;
    std::vector<int> n, c, t, h, w;
    std::vector<DATA_TYPE> dt;
    std::vector<DATA_FORMAT> df;
};

#endif
