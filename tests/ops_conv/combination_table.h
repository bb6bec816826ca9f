// Case tables that pair every shape case with every element-type case, as used by the convolution-family kernel
// tests: each row prints as "<shape>/<type>" and is named "<shape>_<type>" in the test names.
#ifndef QIV_TESTS_OPS_CONV_COMBINATION_TABLE_H
#define QIV_TESTS_OPS_CONV_COMBINATION_TABLE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace combination_table {

template <typename ShapeCase, typename TypeCase>
struct Combination {
    ShapeCase shape;
    TypeCase type;
};

template <typename ShapeCase, typename TypeCase>
void PrintTo(const Combination<ShapeCase, TypeCase> &c, std::ostream *os)
{
    *os << c.shape.name << "/" << c.type.name;
}

// Every shape with every type, the shapes outermost.
template <typename ShapeCase, size_t NumShapes, typename TypeCase, size_t NumTypes>
std::vector<Combination<ShapeCase, TypeCase>> all_combinations(
    const ShapeCase (&shapes)[NumShapes], const TypeCase (&types)[NumTypes])
{
    std::vector<Combination<ShapeCase, TypeCase>> r;
    for (const auto &s : shapes) {
        for (const auto &t : types) {
            r.push_back({s, t});
        }
    }
    return r;
}

// The test-name generator of such a table (INSTANTIATE_TEST_SUITE_P's last argument).
struct CombinationName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const
    {
        return std::string(info.param.shape.name) + "_" + info.param.type.name;
    }
};

}  // namespace combination_table

#endif
