// The timing-statistics unit's load-time tables: an empty per-category time table and an empty list, destroyed at
// process exit. Nothing in the engine records into them.
#include <map>
#include <string>
#include <vector>

namespace {
std::map<std::string, double> time_statistics;
std::vector<std::string> time_statistics_order;
}  // namespace
