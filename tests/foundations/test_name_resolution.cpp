// Tensor-name resolution: producers and consumers per operator, with versioned names for in-place tensors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "int8_weight_layers.hpp"
#include "model_spec.h"
#include "model_writer.h"

namespace mw = qiv_model_writer;

namespace {

// One operator of a test graph. Its position in the list is its position in the model, and that
// order decides which write of a tensor a reader sees.
struct Op {
    std::string name;
    OperatorType type;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

// The lists expected for one operator: a producer entry per input, in input order, and the readers
// of its first output in model order. An OT_None operator has both lists empty.
struct Relation {
    std::vector<std::string> producers;
    std::vector<std::string> consumers;
};

// Entry i of expected belongs to operator i. The test loops over expected, so it must be no longer
// than ops, and a shorter list would leave the last operators unchecked. gtest needs the name to
// be unique and made of letters, digits and underscores.
struct ResolutionCase {
    const char *name;
    std::vector<Op> ops;
    std::vector<Relation> expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResolutionCase.
void PrintTo(const ResolutionCase &c, std::ostream *os)
{
    *os << c.name;
}

// Copies the C strings so that comparisons look at text instead of addresses. With a count of 0
// the array is not touched and may be null.
std::vector<std::string> names(char **array, I32 count)
{
    std::vector<std::string> out;
    for (I32 i = 0; i < count; i++) {
        out.push_back(array[i]);
    }
    return out;
}

// The parameterised tests register as Graphs/NameResolution, so the plain tests below can share
// the suite name without mixing fixtures.
class NameResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(NameResolution, Relations)
{
    mw::ModelDescription model;
    model.name = "graph";
    model.input_names = {"x"};
    model.input_descs = {tensor1d(DT_F32, 4)};
    for (const Op &op : GetParam().ops) {
        mw::OperatorRecord r;
        r.name = op.name;
        r.type = op.type;
        r.inputs = op.inputs;
        r.outputs = op.outputs;
        model.operators.push_back(r);
    }
    mw::Bytes bytes = mw::model_bytes(model);
    ModelSpec ms;
    std::memset(&ms, 0, sizeof(ms));
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &ms, computes_with_int8_weights), SUCCESS);
    // Operators without relations still take a slot, which keeps relation i paired with operator
    // i. The count must hold before the loop indexes.
    ASSERT_EQ(ms.num_relations, static_cast<I32>(GetParam().ops.size()));
    for (size_t i = 0; i < GetParam().expected.size(); i++) {
        const OperatorRelation &r = ms.relations[i];
        EXPECT_STREQ(r.name, GetParam().ops[i].name.c_str());
        EXPECT_EQ(names(r.producer_names, r.num_producers), GetParam().expected[i].producers) << r.name;
        EXPECT_EQ(names(r.consumer_names, r.num_consumers), GetParam().expected[i].consumers) << r.name;
        if (r.num_producers == 0) {
            EXPECT_EQ(r.producer_names, nullptr);
        }
        if (r.num_consumers == 0) {
            EXPECT_EQ(r.consumer_names, nullptr);
        }
    }
    // The operator records keep the file's names.
    for (size_t i = 0; i < GetParam().ops.size(); i++) {
        for (size_t j = 0; j < GetParam().ops[i].inputs.size(); j++) {
            EXPECT_STREQ(ms.operators[i].input_names[j], GetParam().ops[i].inputs[j].c_str());
        }
    }
    EXPECT_EQ(mt_destroy_model(&ms), SUCCESS);
}

// The producer entry of an input for which no producer is resolved. {none} is a list of one entry,
// while {} has no entries.
const std::string none;

// In two_readers_between_writes A writes t and B rewrites it, so C, D and E are B's consumers; E
// writes a third version, which F reads. In none_operator_has_no_relations N reads t but is
// missing from A's consumers. In only_first_output_is_resolved S lists P, the reader of a, while Q
// gets no producer for b.
INSTANTIATE_TEST_SUITE_P(Graphs, NameResolution,
    ::testing::Values(ResolutionCase{"in_place_chain",
                          {{"A", OT_FC, {"x"}, {"t"}}, {"B", OT_Relu, {"t"}, {"t"}}, {"C", OT_FC, {"t"}, {"u"}}},
                          {{{none}, {"B"}}, {{"A"}, {"C"}}, {{"B"}, {}}}},
        ResolutionCase{"two_readers_between_writes",
            {{"A", OT_FC, {"x"}, {"t"}}, {"B", OT_Relu, {"t"}, {"t"}}, {"C", OT_FC, {"t"}, {"u"}},
                {"D", OT_FC, {"t"}, {"v"}}, {"E", OT_Relu, {"t"}, {"t"}}, {"F", OT_FC, {"t"}, {"w"}}},
            {{{none}, {"B"}}, {{"A"}, {"C", "D", "E"}}, {{"B"}, {}}, {{"B"}, {}}, {{"B"}, {"F"}}, {{"E"}, {}}}},
        ResolutionCase{"model_input_updated_in_place", {{"A", OT_Relu, {"x"}, {"x"}}, {"B", OT_FC, {"x"}, {"y"}}},
            {{{"A"}, {"A"}}, {{none}, {}}}},
        ResolutionCase{"none_operator_has_no_relations",
            {{"A", OT_FC, {"x"}, {"t"}}, {"N", OT_None, {"t"}, {"z"}}, {"B", OT_FC, {"t"}, {"u"}}},
            {{{none}, {"B"}}, {{}, {}}, {{"A"}, {}}}},
        ResolutionCase{"only_first_output_is_resolved",
            {{"S", OT_Slice, {"x"}, {"a", "b"}}, {"P", OT_FC, {"a"}, {"p"}}, {"Q", OT_FC, {"b"}, {"q"}}},
            {{{none}, {"P"}}, {{"S"}, {}}, {{none}, {}}}},
        ResolutionCase{"reader_listed_once_per_input",
            {{"A", OT_FC, {"x"}, {"t"}}, {"M", OT_Eltwise, {"t", "t"}, {"m"}}},
            {{{none}, {"M", "M"}}, {{"A", "A"}, {}}}},
        ResolutionCase{"operator_without_outputs", {{"A", OT_FC, {"x"}, {"t"}}, {"K", OT_Check, {"t"}, {}}},
            {{{none}, {"K"}}, {{"A"}, {}}}},
        // Operators of one name share the first one's inputs and the first output that one of them has.
        ResolutionCase{"operators_of_one_name",
            {{"A", OT_Check, {"x", "x"}, {}}, {"A", OT_FC, {"x"}, {"t"}}, {"B", OT_FC, {"t"}, {"u"}}},
            {{{none, none}, {"B"}}, {{none, none}, {"B"}}, {{"A"}, {}}}}),
    [](const ::testing::TestParamInfo<ResolutionCase> &paramInfo) { return std::string(paramInfo.param.name); });

// A name of exactly 127 characters has to come back whole, both as the operator's own relation
// name and as the producer name its reader gets.
TEST(NameResolution, LongNamesAreTruncatedTo127)
{
    std::string longName(127, 'n');
    mw::ModelDescription model;
    model.name = "long";
    mw::OperatorRecord a;
    a.name = longName;
    a.type = OT_FC;
    a.inputs = {"x"};
    a.outputs = {"t"};
    mw::OperatorRecord b = a;
    b.name = "b";
    b.inputs = {"t"};
    b.outputs = {"u"};
    model.operators = {a, b};
    mw::Bytes bytes = mw::model_bytes(model);
    ModelSpec ms;
    std::memset(&ms, 0, sizeof(ms));
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &ms, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(std::string(ms.relations[0].name), longName);
    EXPECT_EQ(std::string(ms.relations[1].producer_names[0]), longName);
    EXPECT_EQ(mt_destroy_model(&ms), SUCCESS);
}

// Peak resident memory that loading `bytes` adds, in bytes, measured in a child process so that nothing the test
// process did before counts.
long long load_peak_bytes(const mw::Bytes &bytes)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        struct rusage before, after;
        // ru_maxrss is a high-water mark, so the baseline is read right before the load and the
        // difference is how far the load raised the peak.
        getrusage(RUSAGE_SELF, &before);
        ModelSpec ms;
        std::memset(&ms, 0, sizeof(ms));
        mt_load_model_from_memory(bytes.data(), bytes.size(), &ms, computes_with_int8_weights);
        getrusage(RUSAGE_SELF, &after);
        mt_destroy_model(&ms);
        long long grown = (static_cast<long long>(after.ru_maxrss) - before.ru_maxrss) * 1024;  // ru_maxrss: KiB
        ssize_t written = write(fds[1], &grown, sizeof(grown));
        // _exit keeps the child from running the remaining tests and exit handlers or flushing
        // output buffers inherited from the parent. Status 0 means that the whole number was
        // written.
        _exit(written == sizeof(grown) ? 0 : 1);
    }
    // The parent must drop its write end before reading. Otherwise a child that died without
    // writing would leave read waiting instead of returning 0 at end of file.
    close(fds[1]);
    long long grown = -1;
    if (child < 0 || read(fds[0], &grown, sizeof(grown)) != sizeof(grown)) {
        grown = -1;
    }
    close(fds[0]);
    int status = 0;
    // The test for a real child matters, because waitpid with -1 would wait for any child process.
    if (child > 0 && (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        grown = -1;
    }
    return grown;
}

// A chain of 2000 additions, each adding the input x to the running sum (inputs sum and x, output sum): every
// operator's output has all 2000 operators as readers. The records must not copy that list per operator.
TEST(NameResolution, MemoryGrowsLinearlyWithTheOperators)
{
    mw::ModelDescription model;
    model.name = "sum_chain";
    model.input_names = {"x"};
    model.input_descs = {tensor1d(DT_F32, 16)};
    model.output_names = {"sum"};
    const int operators = 2000;
    for (int i = 0; i < operators; i++) {
        mw::OperatorRecord r;
        r.name = "add" + std::to_string(i);
        r.type = OT_Eltwise;
        r.inputs = {"sum", "x"};
        r.outputs = {"sum"};
        model.operators.push_back(r);
    }
    mw::Bytes bytes = mw::model_bytes(model);
    {
        ModelSpec ms;
        std::memset(&ms, 0, sizeof(ms));
        ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &ms, computes_with_int8_weights), SUCCESS);
        const OperatorRelation &last = ms.relations[operators - 1];
        ASSERT_EQ(last.num_consumers, operators);
        EXPECT_STREQ(last.consumer_names[0], "add0");
        EXPECT_STREQ(last.consumer_names[operators - 1], "add1999");
        ASSERT_EQ(last.num_producers, 2);
        EXPECT_STREQ(last.producer_names[0], "add0");  // the first writer of sum
        EXPECT_STREQ(last.producer_names[1], "");
        EXPECT_EQ(mt_destroy_model(&ms), SUCCESS);
    }
    long long peak = load_peak_bytes(bytes);
    // A failed measurement is -1, which would pass the upper limit, so it is ruled out first.
    ASSERT_GE(peak, 0) << "the measuring child failed";
    // The limit is 67,108,864 bytes. Separate reader lists would hold 2000 times 2000, or
    // 4,000,000, entries, leaving under 17 bytes for each.
    EXPECT_LT(peak, 64ll << 20) << "loading " << bytes.size() << " bytes of " << operators << " operators";
}

}  // namespace
