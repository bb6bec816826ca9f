// The row of the scale kernels' case tables (portable and ARM): y = alpha[c] * x + beta[c] along one axis.
#ifndef QIV_TESTS_SCALE_CASE_H
#define QIV_TESTS_SCALE_CASE_H

#include <ostream>
#include <string>
#include <vector>

#include "data_type.h"
#include "tensor_desc.h"

namespace scale_case {

struct ScaleCase {
    std::string name;
    std::vector<U32> inDims;  // outermost first
    std::vector<U32> outDims;
    DataFormat df;
    I32 axis;
    bool withAlpha;
    bool withBeta;
};

inline void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.name;
}

}  // namespace scale_case

#endif
