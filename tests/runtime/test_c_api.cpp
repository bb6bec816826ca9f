// The engine's C interface: the query and preparation tables, results, devices, the algorithm-map files and the
// fatal refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "affinity_guard.h"
#include "algorithm_map_files.h"
#include "c_api.h"
#include "c_api_io.h"
#include "fatal_check.h"
#include "model_writer.h"
#include "temp_dir.h"

namespace {

using namespace qiv_model_writer;

// A one-input model: fc-tiny, or the same with another input shape.
Bytes tiny_model(TensorDesc input)
{
    ModelDescription m = fc_tiny_model(1, DT_F32);
    // Replaces the input description alone; the operators and weights of fc-tiny stay as they are.
    m.input_descs = {input};
    return model_bytes(m);
}

Bytes tiny_model()
{
    return model_bytes(fc_tiny_model(1, DT_F32));
}

// A created model whose thread pin is undone when it goes.
struct Model {
    // The members are built before this body runs, so guard has saved the thread's affinity by the
    // time the model is created and may pin it.
    explicit Model(const Bytes &modelImage) : image(modelImage)
    {
        handle = CreateModelWithFileStreamSize(
            reinterpret_cast<const char *>(this->image.data()), this->image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    }
    ~Model()
    {
        if (handle != nullptr) {
            DestroyModel(handle);
        }
    }
    // Uses the four-dimension form, which has no t argument, so io.t keeps its zeros and a 5-D
    // input is refused.
    Io query()
    {
        Io io(GetNumInputsFromModel(handle));
        GetInputDataInfoFromModel(handle, io.names.size(), io.names.data(), io.n.data(), io.c.data(), io.h.data(),
            io.w.data(), io.dt.data(), io.df.data());
        return io;
    }
    // The input count is taken from the size of io, so a test can pass a wrong count simply by
    // handing over a larger Io.
    void prepare(Io &io)
    {
        PrepareModel(handle, io.names.size(), io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(),
            io.dt.data(), io.df.data());
    }
    // Must stay the first member: members are destroyed in reverse order after the destructor
    // body, so the affinity is restored once the model is gone.
    AffinityGuard guard;
    // Held as a member so that the bytes handed to the create call live as long as the handle.
    Bytes image;
    ModelHandle handle;
};

// Query, prepare with the very same arrays, then query again: the reported shape has to survive
// the round trip.
TEST(CApi, ReportsInputsByRankAndTakesThemBack)
{
    Model model(tiny_model(tensor3df(DT_F32, DF_NCHW, 1, 2, 8)));
    ASSERT_EQ(1, GetNumInputsFromModel(model.handle));
    Io io = model.query();
    EXPECT_STREQ("input", io.names[0]);
    EXPECT_EQ(1, io.n[0]);
    EXPECT_EQ(2, io.c[0]);
    EXPECT_EQ(8, io.h[0]);
    // A 3-D input fills n, c and h; there is no fourth axis, so w reads 0.
    EXPECT_EQ(0, io.w[0]);
    EXPECT_EQ(TYPE_F32, io.dt[0]);
    EXPECT_EQ(FORMAT_NCHW, io.df[0]);
    // The name has to be read before prepare(), because asking for it afterwards is fatal.
    EXPECT_STREQ("fc_tiny", GetModelName(model.handle));
    model.prepare(io);
    Io again = model.query();
    EXPECT_EQ(1, again.n[0]);
    EXPECT_EQ(2, again.c[0]);
    EXPECT_EQ(8, again.h[0]);
}

// Follows the full order of calls: query, prepare, allocate the result handle, run, then read the
// outputs.
TEST(CApi, RunsAndReportsTheOutputs)
{
    Model model(tiny_model());
    Io io = model.query();
    model.prepare(io);
    ResultHandle result = AllocAllResultHandle(model.handle);
    ASSERT_EQ(1, GetNumOutputsFromResultHandle(result));
    Io out(1);
    GetOutputDataInfoFromResultHandle(result, 1, out.names.data(), out.n.data(), out.c.data(), out.h.data(),
        out.w.data(), out.dt.data(), out.df.data());
    EXPECT_STREQ("output", out.names[0]);
    EXPECT_EQ(1, out.n[0]);
    EXPECT_EQ(4, out.c[0]);
    EXPECT_EQ(TYPE_F32, out.dt[0]);

    std::vector<float> input(16, 0.5f);
    // Entry i of this array is the buffer for the input named in entry i of the name array.
    void *data[1] = {input.data()};
    RunModel(model.handle, result, 1, io.names.data(), data);
    void *outputs[1] = {nullptr};
    GetOutputDataFromResultHandle(result, 1, outputs);
    EXPECT_NE(nullptr, outputs[0]);
    uint64_t bytes[1] = {0};
    GetOutputDataSizeFromResultHandle(result, 1, bytes);
    // The output is 1 x 4 elements of F32, so 4 * 4 = 16 bytes.
    EXPECT_EQ(16u, bytes[0]);

    // A clone refers to the same output buffer, as the equal pointers show, yet it is a handle of
    // its own and is freed separately.
    ResultHandle copy = CloneResultHandle(result);
    void *copied[1] = {nullptr};
    GetOutputDataFromResultHandle(copy, 1, copied);
    EXPECT_EQ(outputs[0], copied[0]);
    FreeResultHandle(copy);

    // Asking for 0 outputs is not fatal, unlike other wrong counts; it prints a warning to
    // standard output, which is captured here.
    testing::internal::CaptureStdout();
    GetOutputDataFromResultHandle(result, 0, outputs);
    std::string warning = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, warning.find("received num_outputs = 0.")) << warning;
    FreeResultHandle(result);
}

// An output without dims holds no element and has no buffer: its size is 0 bytes, not one element's.
TEST(CApi, AnOutputWithoutDimsReportsNoBytes)
{
    ModelDescription m = fc_tiny_model(1, DT_F32);
    // A second output is added next to the regular one, so the run still does real work and the
    // two sizes can be compared.
    TensorDesc noDims = tensor0d();
    noDims.dt = DT_F32;
    OperatorRecord empty;
    empty.name = "empty";
    empty.type = OT_PreAllocatedMemory;
    empty.outputs = {"empty"};
    empty.param = param_bytes(noDims);
    m.operators.push_back(empty);
    m.output_names.push_back("empty");
    Model model(model_bytes(m));
    Io io = model.query();
    model.prepare(io);
    ResultHandle result = AllocAllResultHandle(model.handle);
    ASSERT_EQ(2, GetNumOutputsFromResultHandle(result));
    std::vector<float> input(16, 0.5f);
    void *data[1] = {input.data()};
    RunModel(model.handle, result, 1, io.names.data(), data);
    Io out(2);
    GetOutputDataInfoFromResultHandle(result, 2, out.names.data(), out.n.data(), out.c.data(), out.h.data(),
        out.w.data(), out.dt.data(), out.df.data());
    void *outputs[2] = {nullptr, nullptr};
    GetOutputDataFromResultHandle(result, 2, outputs);
    // Both sizes start at 1, so the expected 0 has to be written by the call.
    uint64_t bytes[2] = {1, 1};
    GetOutputDataSizeFromResultHandle(result, 2, bytes);
    // The order of the outputs is not assumed. The index is looked up by name, and the assertion
    // below confirms the fallback to 1; the other output is then 1 - e.
    int e = std::strcmp(out.names[0], "empty") == 0 ? 0 : 1;
    ASSERT_STREQ("empty", out.names[e]);
    EXPECT_EQ(nullptr, outputs[e]);
    EXPECT_EQ(0u, bytes[e]);
    EXPECT_EQ(16u, bytes[1 - e]);
    FreeResultHandle(result);
}

// A run with no inputs takes the buffers the previous run bound: the outputs are those of the same inputs.
TEST(CApi, ARunWithoutInputsReusesTheBoundBuffers)
{
    Model model(tiny_model());
    Io io = model.query();
    model.prepare(io);
    ResultHandle result = AllocAllResultHandle(model.handle);
    std::vector<float> input(16);
    for (size_t i = 0; i < input.size(); i++) {
        // Gives different values from -2.0 to 1.75, so the result depends on the individual inputs
        // more than a constant fill would.
        input[i] = 0.25f * static_cast<float>(i) - 2.0f;
    }
    void *data[1] = {input.data()};
    RunModel(model.handle, result, 1, io.names.data(), data);
    void *outputs[1] = {nullptr};
    GetOutputDataFromResultHandle(result, 1, outputs);
    // Copy the values out, because the buffer itself is overwritten next.
    std::vector<float> first(static_cast<float *>(outputs[0]), static_cast<float *>(outputs[0]) + 4);
    // Wipe the output with a value to be replaced, so that a second run that did nothing could not
    // pass.
    std::fill(static_cast<float *>(outputs[0]), static_cast<float *>(outputs[0]) + 4, -7.0f);
    // With a count of 0 the null arrays are accepted because an earlier run has bound a buffer; as
    // the first run this call would be fatal. The vector input has to stay alive until here.
    RunModel(model.handle, result, 0, nullptr, nullptr);
    GetOutputDataFromResultHandle(result, 1, outputs);
    EXPECT_EQ(first, std::vector<float>(static_cast<float *>(outputs[0]), static_cast<float *>(outputs[0]) + 4));
    FreeResultHandle(result);
}

// A result handle is a record of its own: it stays usable, and must still be freed, once its model is gone.
TEST(CApi, ResultHandlesOutliveTheirModel)
{
    // Declared outside the block, so that the handle is still at hand after the closing brace has
    // destroyed the model.
    ResultHandle result = nullptr;
    {
        Model model(tiny_model());
        Io io = model.query();
        model.prepare(io);
        result = AllocAllResultHandle(model.handle);
    }
    EXPECT_EQ(1, GetNumOutputsFromResultHandle(result));
    Io out(1);
    GetOutputDataInfoFromResultHandle(result, 1, out.names.data(), out.n.data(), out.c.data(), out.h.data(),
        out.w.data(), out.dt.data(), out.df.data());
    EXPECT_STREQ("output", out.names[0]);
    FreeResultHandle(result);
}

TEST(CApi, FixedAnswersAndTheThreadCount)
{
    EXPECT_STREQ("1.3.0p6", GetVersion());
    EXPECT_EQ(-1, GetMinusOne());
    // Exactly large enough: the seven characters of the expected name and the terminator.
    char name[8];
    CopyUnknownName(name);
    EXPECT_STREQ("unKnown", name);
    testing::internal::CaptureStdout();
    // A count of 4 draws the warning and 0 does not; both calls share one capture so that the
    // warnings can be counted together.
    SetEngineThreadCount(4);
    SetEngineThreadCount(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("this library not support multi-threads parallel")) << out;
    // Equal first and last positions mean that the phrase occurs once; a second warning would move
    // the last one. The check above rules out that it is missing altogether.
    EXPECT_EQ(out.find("multi-threads"), out.rfind("multi-threads")) << "0 warns nothing";
}

// A regular expression that matches `text` literally.
std::string literal(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        // The expected messages contain brackets, dots and parentheses that a regular expression
        // would interpret: "name[i]." becomes "name\[i\]\.".
        if (strchr("\\.[]()*+?{}|^$", ch) != nullptr) {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// The whole error line of a fatal check in `source`: level, thread, source position, the message and its line end.
std::string error_line(const char *source, const char *message)
{
    // The thread id and the source line are matched as any number, so edits that shift the checked
    // source do not break the tests. The file name and the message are matched character by
    // character.
    return "\\[ERROR\\] tid [0-9]+ " + literal(source) + ":L[0-9]+ " + literal(message);
}

// A model with one input of `desc` whose query and preparation arrays are already filled in by hand.
struct HandFilled {
    // Needed for ranks that query() itself refuses: without it, a case could not get as far as the
    // preparation call.
    explicit HandFilled(TensorDesc desc) : model(tiny_model(desc)), io(1)
    {
        // Has to equal the model's input name, or preparation would stop at the name instead of
        // the rank.
        strcpy(io.names[0], "input");
        io.n[0] = io.c[0] = io.t[0] = io.h[0] = io.w[0] = 1;
        io.dt[0] = TYPE_F32;
        io.df[0] = FORMAT_NCHW;
    }
    Model model;
    Io io;
};

// Builds a description with 16 elements for any rank from 1 up: rank 5 gives dims 16, 1, 1, 1, 1.
// The loop is also bounded by DIM_LEN so that it stays within the array.
TensorDesc desc_of_rank(U32 nDims)
{
    TensorDesc desc = tensor0d();
    desc.dt = DT_F32;
    desc.df = DF_NCHW;
    desc.nDims = nDims;
    for (U32 i = 0; i < nDims && i < DIM_LEN; i++) {
        desc.dims[i] = 1;
    }
    desc.dims[0] = 16;
    return desc;
}

// A prepared fc-tiny model with its result handle and one input buffer.
struct Prepared {
    // The initializers run in member order, so model must be declared before io, which is filled
    // by querying it.
    Prepared() : model(tiny_model()), io(model.query()), input(16, 0.5f)
    {
        // Preparation comes before everything that runs or resizes; a case based on this struct
        // starts from a point where both are allowed.
        model.prepare(io);
        result = AllocAllResultHandle(model.handle);
        data[0] = input.data();
    }
    void run()
    {
        RunModel(model.handle, result, 1, io.names.data(), data);
    }
    // Sends io as it stands, so a case changes a field of io first and then calls this.
    void resize()
    {
        ResizeModelInput(model.handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(),
            io.dt.data(), io.df.data());
    }
    Model model;
    Io io;
    std::vector<float> input;
    void *data[1];
    ResultHandle result;
};

struct FatalCase {
    // Readable description that case_name turns into the test's name.
    const char *what;
    // A plain function pointer, so the lambdas in the tables cannot capture anything and each one
    // builds the state it needs.
    void (*call)();
    const char *message;  // the whole message, exactly as the fatal check writes it
    // The file in which the check fires; a case names another one when the refusal comes from
    // deeper down.
    const char *source = "c_api.cpp";
};

// GoogleTest runs suites whose names end in DeathTest ahead of the others, before those have had a
// chance to start threads.
class CApiDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(CApiDeathTest, EndsTheProcessWithItsMessage)
{
    EXPECT_FATAL(GetParam().call(), error_line(GetParam().source, GetParam().message));
}

// GoogleTest accepts letters, digits and underscores in parameter names, so other characters are
// replaced: "5-D input through the 4-D query" becomes 5_D_input_through_the_4_D_query. Two
// descriptions in one table must still differ after that.
std::string case_name(const ::testing::TestParamInfo<FatalCase> &info)
{
    std::string name;
    for (const char *p = info.param.what; *p != '\0'; p++) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// Every fatal message of the C interface with its exact text.
INSTANTIATE_TEST_SUITE_P(Messages, CApiDeathTest,
    ::testing::Values(FatalCase{"null model path", [] { CreateModel(nullptr, AFFINITY_HIGH_PERFORMANCE, nullptr); },
                          "C API CreateModel received null ptr modelPath.\n"},
        FatalCase{"null image", [] { CreateModelWithFileStream(nullptr, AFFINITY_HIGH_PERFORMANCE, nullptr); },
            "C API CreateModelWithFileStream received null ptr modelFileStream.\n"},
        FatalCase{"affinity 3",
            [] {
                // The image is valid, so the affinity value is the one thing left to refuse.
                Bytes image = tiny_model();
                CreateModelWithFileStreamSize(
                    reinterpret_cast<const char *>(image.data()), image.size(), static_cast<AFFINITY_TYPE>(3), nullptr);
            },
            "C API can not recognize enum AFFINITY_TYPE 3.\n"},
        FatalCase{"gpu affinity",
            [] {
                // Unlike 3, this affinity is a known value; the refusal comes from model.hpp,
                // which is why this case names its own source.
                Bytes image = tiny_model();
                CreateModelWithFileStreamSize(
                    reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_GPU, nullptr);
            },
            "This library not support ARM MALI/Qualcomm GPU, please rebuild library with --gpu option.\n", "model.hpp"},
        FatalCase{"clone before preparing",
            [] {
                // Creating the model is not enough for a clone; no preparation has taken place
                // here.
                Model model(tiny_model());
                CloneModel(model.handle);
            },
            "C API CloneModel: the model is not prepared, PrepareModel must be called first.\n"},
        FatalCase{"online compile", [] { CreateModelOnlineCompile("m", AFFINITY_HIGH_PERFORMANCE, nullptr); },
            "Can not find C API CreateModelOnlineCompile, please run install.sh with option '--online'.\n"},
        FatalCase{"online compile from memory",
            [] { CreateModelOnlineCompileWithFileStream("m", AFFINITY_HIGH_PERFORMANCE, nullptr); },
            "Can not find C API CreateModelOnlineCompileWithFileStream, please run install.sh with option "
            "'--online'.\n"},
        FatalCase{"null model handle", [] { GetNumInputsFromModel(nullptr); },
            "C API GetNumInputsFromModel received null ptr ModelHandle.\n"},
        FatalCase{"query with two inputs",
            [] {
                Model model(tiny_model());
                // Both entries have real buffers, so the count alone is wrong. The message names
                // the 5D function although the four-dimension form is called.
                Io two(2);
                GetInputDataInfoFromModel(model.handle, 2, two.names.data(), two.n.data(), two.c.data(), two.h.data(),
                    two.w.data(), two.dt.data(), two.df.data());
            },
            "C API GetInputDataInfoFromModel5D: number of inputs is not match, please use GetNumInputsFromModel to "
            "get the right value.\n"},
        FatalCase{"query without names",
            [] {
                Model model(tiny_model());
                Io io(1);
                GetInputDataInfoFromModel(model.handle, 1, nullptr, io.n.data(), io.c.data(), io.h.data(), io.w.data(),
                    io.dt.data(), io.df.data());
            },
            "C API GetInputDataInfoFromModel5D received null ptr name.\n"},
        FatalCase{"query with a null name buffer",
            [] {
                Model model(tiny_model());
                Io io(1);
                // The array is there but its entry is null, which is reported as name[i] rather
                // than name.
                io.names[0] = nullptr;
                GetInputDataInfoFromModel(model.handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(),
                    io.w.data(), io.dt.data(), io.df.data());
            },
            "C API GetInputDataInfoFromModel5D received null ptr name[i].\n"},
        FatalCase{"query without n",
            [] {
                Model model(tiny_model());
                Io io(1);
                GetInputDataInfoFromModel(model.handle, 1, io.names.data(), nullptr, io.c.data(), io.h.data(),
                    io.w.data(), io.dt.data(), io.df.data());
            },
            "C API GetInputDataInfoFromModel5D received null ptr n.\n"},
        FatalCase{"query without df",
            [] {
                Model model(tiny_model());
                Io io(1);
                GetInputDataInfoFromModel(model.handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(),
                    io.w.data(), io.dt.data(), nullptr);
            },
            "C API GetInputDataInfoFromModel5D received null ptr df.\n"},
        FatalCase{"5-D input through the 4-D query",
            [] {
                // Rank 5 is supported, but the four-dimension call supplies no t array, so the
                // complaint is about the null pointer and not about the rank.
                Model model(tiny_model(desc_of_rank(5)));
                model.query();
            },
            "C API GetInputDataInfoFromModel5D received null ptr t.\n"},
        FatalCase{"6-D input queried",
            [] {
                // One above the supported ranks; the next case is one below them, and both get the
                // same message.
                Model model(tiny_model(desc_of_rank(6)));
                model.query();
            },
            "C API only support 1d,2d,3d,4d,5d query.\n"},
        FatalCase{"0-D input queried",
            [] {
                Model model(tiny_model(desc_of_rank(0)));
                model.query();
            },
            "C API only support 1d,2d,3d,4d,5d query.\n"},
        FatalCase{"u8 input reported",
            [] {
                // The model itself is created without complaint. The refusal comes with the query,
                // which has to express the inner type as one of the interface's types.
                Model model(tiny_model(tensor2df(DT_U8, DF_NORMAL, 1, 16)));
                model.query();
            },
            "C API can not process inner DataType DT_U8.\n"},
        FatalCase{"blocked filter layout reported",
            [] {
                // The same as for the data type, with a layout that the interface cannot express.
                Model model(tiny_model(tensor2df(DT_F32, DF_NCHWN16, 1, 16)));
                model.query();
            },
            "C API can not process inner DataFormat DF_NCHWN16.\n"},
        FatalCase{"two inputs for a one-input model",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                Io two(2);
                // Both entries name the real input, so looking up the names would succeed and just
                // the count can be refused.
                two.names[0] = io.names[0];
                two.names[1] = io.names[0];
                model.prepare(two);
            },
            "C API failed. model has 1 inputs, not 2.\n"},
        FatalCase{"prepare without dt",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                // The count and the names are right, so the check reaches the missing array.
                PrepareModel(model.handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(),
                    nullptr, io.df.data());
            },
            "C API getInputDataFormatFromUser received null ptr dt.\n"},
        FatalCase{"unknown input name",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                strcpy(io.names[0], "bogus");
                model.prepare(io);
            },
            "C API inner function getInputDataFormatFromUser received bogus is not model input.\n"},
        FatalCase{"data type 4",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                // The cast produces a value that the preparation call does not accept; the message
                // repeats it as a number.
                io.dt[0] = static_cast<DATA_TYPE>(4);
                model.prepare(io);
            },
            "C API can not recognize enum DATA_TYPE 4.\n"},
        FatalCase{"data format 5",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                // This one is a named value of the enum, yet preparation refuses it in the same
                // way as the unnamed 9 in the next case.
                io.df[0] = FORMAT_NCHWC4;
                model.prepare(io);
            },
            "C API can not recognize enum DATA_FORMAT 5.\n"},
        FatalCase{"data format 9",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                io.df[0] = static_cast<DATA_FORMAT>(9);
                model.prepare(io);
            },
            "C API can not recognize enum DATA_FORMAT 9.\n"},
        FatalCase{"6-D input prepared",
            [] {
                // Filled by hand because query() would already end the process with its own
                // message for this rank.
                HandFilled m(desc_of_rank(6));
                m.model.prepare(m.io);
            },
            "C API inner function getInputDataFormatFromUser can not process 6-D tensor. \n"},
        FatalCase{"5-D input prepared through the 4-D form",
            [] {
                // As with the query, the missing t array is reported, this time from the
                // preparation step.
                HandFilled m(desc_of_rank(5));
                m.model.prepare(m.io);
            },
            "C API getInputDataFormatFromUser received null ptr t.\n"},
        FatalCase{"model name after preparing",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                model.prepare(io);
                // The same call succeeds before preparation; afterwards the model no longer has
                // the ModelSpec that holds the name.
                GetModelName(model.handle);
            },
            "C API GetModelName received null ptr ModelSpec.\n"},
        FatalCase{"model name of a null handle", [] { GetModelName(nullptr); },
            "C API GetModelName received null ptr ModelHandle.\n"},
        FatalCase{"output count mismatch in the data query",
            [] {
                Prepared p;
                // Has room for the two entries asked for, although the handle has one output.
                void *data[2];
                GetOutputDataFromResultHandle(p.result, 2, data);
            },
            "C API GetOutputDataFromResultHandle received num_outputs 2 != num_outputs 1 in ResultHandle.\n"},
        FatalCase{"output count mismatch in the info query",
            [] {
                Prepared p;
                Io out(3);
                GetOutputDataInfoFromResultHandle(p.result, 3, out.names.data(), out.n.data(), out.c.data(),
                    out.h.data(), out.w.data(), out.dt.data(), out.df.data());
            },
            "C API GetOutputDataInfoFromResultHandle5D received num_outputs 3 != num_outputs 1 in ResultHandle.\n"},
        FatalCase{"output count mismatch in the size query",
            [] {
                Prepared p;
                uint64_t bytes[2];
                GetOutputDataSizeFromResultHandle(p.result, 2, bytes);
            },
            "C API GetOutputDataSizeFromResultHandle received num_outputs 2 != num_outputs 1 in ResultHandle.\n"},
        FatalCase{"info query without names",
            [] {
                Prepared p;
                Io out(1);
                GetOutputDataInfoFromResultHandle(p.result, 1, nullptr, out.n.data(), out.c.data(), out.h.data(),
                    out.w.data(), out.dt.data(), out.df.data());
            },
            "C API GetOutputDataInfoFromResultHandle5D received null ptr outputNames.\n"},
        FatalCase{"info query with a null name buffer",
            [] {
                Prepared p;
                Io out(1);
                // The other arrays are valid, so the null entry is what is reported, as
                // outputNames[i].
                out.names[0] = nullptr;
                GetOutputDataInfoFromResultHandle(p.result, 1, out.names.data(), out.n.data(), out.c.data(),
                    out.h.data(), out.w.data(), out.dt.data(), out.df.data());
            },
            "C API GetOutputDataInfoFromResultHandle5D received null ptr outputNames[i].\n"},
        FatalCase{"info query without w",
            [] {
                Prepared p;
                Io out(1);
                GetOutputDataInfoFromResultHandle(p.result, 1, out.names.data(), out.n.data(), out.c.data(),
                    out.h.data(), nullptr, out.dt.data(), out.df.data());
            },
            "C API GetOutputDataInfoFromResultHandle5D received null ptr w.\n"},
        FatalCase{"data query without an array",
            [] {
                Prepared p;
                GetOutputDataFromResultHandle(p.result, 1, nullptr);
            },
            "C API GetOutputDataFromResultHandle received null ptr data.\n"},
        FatalCase{"size query without an array",
            [] {
                Prepared p;
                GetOutputDataSizeFromResultHandle(p.result, 1, nullptr);
            },
            "C API GetOutputDataSizeFromResultHandle received null ptr bytes.\n"},
        FatalCase{"output count of a null handle", [] { GetNumOutputsFromResultHandle(nullptr); },
            "C API GetNumOutputsFromResultHandle received null ptr ResultHandle.\n"},
        FatalCase{"clone of a null result handle", [] { CloneResultHandle(nullptr); },
            "C API CloneResultHandle received null ptr ResultHandle.\n"},
        FatalCase{"null result handle", [] { FreeResultHandle(nullptr); },
            "C API FreeResultHandle received null ptr ResultHandle.\n"},
        FatalCase{"run without a result handle",
            [] {
                Prepared p;
                // The names and the data are valid, which leaves the null handle as the cause.
                RunModel(p.model.handle, nullptr, 1, p.io.names.data(), p.data);
            },
            "C API RunModel received null ptr ResultHandle.\n"},
        FatalCase{"run without names",
            [] {
                Prepared p;
                RunModel(p.model.handle, p.result, 1, nullptr, p.data);
            },
            "C API RunModel received null ptr name.\n"},
        FatalCase{"run without buffers",
            [] {
                Prepared p;
                RunModel(p.model.handle, p.result, 1, p.io.names.data(), nullptr);
            },
            "C API RunModel received null ptr data.\n"},
        FatalCase{"null input buffer",
            [] {
                Prepared p;
                // The array stays valid and its entry is null, so the message says data[index];
                // the case without any array says data.
                p.data[0] = nullptr;
                p.run();
            },
            "C API RunModel received null ptr data[index].\n"},
        FatalCase{"null input name",
            [] {
                Prepared p;
                p.io.names[0] = nullptr;
                p.run();
            },
            "C API RunModel received null ptr name[index].\n"},
        FatalCase{"run with more inputs than the model has",
            [] {
                Prepared p;
                // Arrays of one entry, as the model has one input: the count must not make the run read past them.
                std::vector<char *> names(p.io.names.begin(), p.io.names.end());
                std::vector<void *> data(p.data, p.data + 1);
                RunModel(p.model.handle, p.result, 2, names.data(), data.data());
            },
            "C API RunModel: number of inputs is not match, please use GetNumInputsFromModel to get the right "
            "value.\n"},
        FatalCase{"run with a negative input count",
            [] {
                Prepared p;
                // The first run binds the input buffers. A negative count must still be refused
                // after that, and not be taken for the permitted count of 0.
                p.run();
                RunModel(p.model.handle, p.result, -1, p.io.names.data(), p.data);
            },
            "C API RunModel: number of inputs is not match, please use GetNumInputsFromModel to get the right "
            "value.\n"},
        FatalCase{"resize to another data type",
            [] {
                Prepared p;
                // The queried values are otherwise unchanged, so the type is the one difference
                // from what was prepared.
                p.io.dt[0] = TYPE_I32;
                // The message is that of the resize, so the run after it is not reached.
                p.resize();
                p.run();
            },
            "C API ResizeModelInput5D: model input input is prepared as DT_F32 DF_NORMAL, not DT_I32 DF_NORMAL; a "
            "resize changes shapes only.\n"},
        FatalCase{"resize to another layout",
            [] {
                Prepared p;
                // The input was prepared as DF_NORMAL, as the message says, so asking for NCHW
                // counts as a change of layout even with the same shape.
                p.io.df[0] = FORMAT_NCHW;
                p.resize();
                p.run();
            },
            "C API ResizeModelInput5D: model input input is prepared as DT_F32 DF_NORMAL, not DT_F32 DF_NCHW; a "
            "resize changes shapes only.\n"},
        FatalCase{"run into a result handle without outputs",
            [] {
                Prepared p;
                // A count of 0 with no names is accepted and gives a live handle without an output
                // array; the refusal comes when a run tries to use it.
                ResultHandle none = AllocSpecificResultHandle(p.model.handle, 0, nullptr);
                RunModel(p.model.handle, none, 1, p.io.names.data(), p.data);
            },
            "C API RunModel received null ptr ResultHandle.outputArr.\n"},
        FatalCase{"specific outputs without names",
            [] {
                Prepared p;
                // With a count of 1 the name array is required, in contrast to the count of 0
                // above.
                AllocSpecificResultHandle(p.model.handle, 1, nullptr);
            },
            "C API AllocSpecificResultHandle received null ptr outputNames.\n"},
        FatalCase{"specific outputs with a null name",
            [] {
                Prepared p;
                // The first entry is a valid string, so the null in the second one shows that
                // entries beyond the first are checked too.
                char *names[2] = {p.io.names[0], nullptr};
                AllocSpecificResultHandle(p.model.handle, 2, names);
            },
            "C API AllocSpecificResultHandle received null ptr outputNames[i].\n"},
        FatalCase{"x86 AVX-512 device",
            [] {
                Model model(tiny_model());
                // A named device that this call refuses; the message shows its number.
                SetRuntimeDevice(model.handle, -1, DEVICE_X86_AVX512);
            },
            "C API can not recognize enum DEVICE_TYPE 6.\n"},
        FatalCase{"negative device",
            [] {
                Model model(tiny_model());
                SetRuntimeDevice(model.handle, -1, static_cast<DEVICE_TYPE>(-1));
            },
            "C API can not recognize enum DEVICE_TYPE -1.\n"}),
    case_name);

// Calls out of order and handles that are not alive end the process through the fatal check as well.
INSTANTIATE_TEST_SUITE_P(Lifecycle, CApiDeathTest,
    ::testing::Values(FatalCase{"run before preparing",
                          [] {
                              Model model(tiny_model());
                              Io io = model.query();
                              // A result handle can be allocated before preparation, so the
                              // refusal comes from the run itself.
                              ResultHandle result = AllocAllResultHandle(model.handle);
                              std::vector<float> input(16, 0.5f);
                              void *data[1] = {input.data()};
                              RunModel(model.handle, result, 1, io.names.data(), data);
                          },
                          "C API RunModel: the model is not prepared, PrepareModel must be called first.\n"},
        FatalCase{"resize before preparing",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                // Changes the batch size, so this is a real request for a new shape and not a
                // repeat of the current one.
                io.n[0] = 3;
                ResizeModelInput(model.handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(),
                    io.dt.data(), io.df.data());
            },
            "C API ResizeModelInput5D: the model is not prepared, PrepareModel must be called first.\n"},
        FatalCase{"prepare twice",
            [] {
                // The constructor has prepared the model once already; the call below is the
                // second time.
                Prepared p;
                p.model.prepare(p.io);
            },
            "C API PrepareModel5D: the model is prepared already; ResizeModelInput changes its input shapes.\n"},
        FatalCase{"first run without input buffers",
            [] {
                Prepared p;
                // Preparation binds no input buffer, so a first run has nothing to reuse and names
                // the input that lacks data.
                RunModel(p.model.handle, p.result, 0, nullptr, nullptr);
            },
            "C API RunModel: model input input has no data, pass its buffer to RunModel.\n"},
        FatalCase{"destroy twice",
            [] {
                Model model(tiny_model());
                // The handle variable keeps its value after this call, so the next line passes a
                // handle that is no longer live.
                DestroyModel(model.handle);
                DestroyModel(model.handle);
            },
            "C API DestroyModel received a ModelHandle that is not live (destroyed already, or not made by this "
            "interface).\n"},
        FatalCase{"run after destroying",
            [] {
                Prepared p;
                // This run succeeds and shows that the handle and the arrays are good; the same
                // call fails once the model is destroyed.
                p.run();
                DestroyModel(p.model.handle);
                p.run();
            },
            "C API RunModel received a ModelHandle that is not live (destroyed already, or not made by this "
            "interface).\n"},
        FatalCase{"result handle as a model handle",
            [] {
                Prepared p;
                // The compiler accepts one kind of handle in place of the other, so the mix-up has
                // to be caught at run time.
                GetNumInputsFromModel(p.result);
            },
            "C API GetNumInputsFromModel received a ModelHandle that is not live (destroyed already, or not made by "
            "this interface).\n"},
        FatalCase{"free twice",
            [] {
                Prepared p;
                FreeResultHandle(p.result);
                FreeResultHandle(p.result);
            },
            "C API FreeResultHandle received a ResultHandle that is not live (freed already, or not made by this "
            "interface).\n"},
        FatalCase{"free a clone twice",
            [] {
                Prepared p;
                // The clone is tracked on its own: freeing it twice is refused even though the
                // handle it came from is still live.
                ResultHandle copy = CloneResultHandle(p.result);
                FreeResultHandle(copy);
                FreeResultHandle(copy);
            },
            "C API FreeResultHandle received a ResultHandle that is not live (freed already, or not made by this "
            "interface).\n"},
        FatalCase{"outputs of a freed result handle",
            [] {
                Prepared p;
                // The outputs have been computed by now, so the refusal is due to the freed handle
                // and not to missing results.
                p.run();
                FreeResultHandle(p.result);
                void *data[1];
                GetOutputDataFromResultHandle(p.result, 1, data);
            },
            "C API GetOutputDataFromResultHandle received a ResultHandle that is not live (freed already, or not "
            "made by this interface).\n"},
        FatalCase{"model handle as a result handle",
            [] {
                Prepared p;
                // The reverse mix-up: a live model handle does not count as a live result handle.
                GetNumOutputsFromResultHandle(p.model.handle);
            },
            "C API GetNumOutputsFromResultHandle received a ResultHandle that is not live (freed already, or not "
            "made by this interface).\n"},
        FatalCase{"foreign result handle",
            [] {
                Prepared p;
                // Of the caller's own making and not returned by any allocation call, so it is
                // refused as not live.
                DataDesc foreign[2] = {};
                RunModel(p.model.handle, foreign, 1, p.io.names.data(), p.data);
            },
            "C API RunModel received a ResultHandle that is not live (freed already, or not made by this "
            "interface).\n"}),
    case_name);

// The algorithm-map files of a model created from a path with a directory.
TEST(CApi, AlgorithmMapFilesAreWrittenOnceAndThenRead)
{
    TempDir tempDir("qiv_algo");
    const std::string &dir = tempDir.path();
    std::string modelPath = dir + "/tiny.zarn";
    ASSERT_TRUE(write_file(modelPath, tiny_model()));
    auto list = [&]() { return algorithm_map_files(dir); };
    auto cycle = [&]() {
        // The handle is created directly here and not through Model, so the lambda needs its own
        // guard. Declared first, it restores the affinity after DestroyModel.
        AffinityGuard guard;
        ModelHandle handle = CreateModel(modelPath.c_str(), AFFINITY_HIGH_PERFORMANCE, dir.c_str());
        // On failure this returns from the lambda alone, and compiles because the lambda returns
        // void.
        ASSERT_NE(nullptr, handle);
        Io io(1);
        GetInputDataInfoFromModel(
            handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(), io.dt.data(), io.df.data());
        // Create, query, prepare and destroy make up one cycle; no run is needed for the file to
        // appear.
        PrepareModel(
            handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(), io.dt.data(), io.df.data());
        DestroyModel(handle);
    };
    cycle();
    std::vector<std::string> written = list();
    ASSERT_EQ(1u, written.size()) << "the per-model file only: the common map holds no entries";
    EXPECT_EQ(0u, written[0].find("algorithmInfo_"));
    struct stat before;
    ASSERT_EQ(0, stat((dir + "/" + written[0]).c_str(), &before));
    // st_mtime counts whole seconds, so without this pause a rewrite within the same second would
    // go unnoticed.
    sleep(1);
    cycle();  // reads the file and writes nothing
    struct stat after;
    ASSERT_EQ(0, stat((dir + "/" + written[0]).c_str(), &after));
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    // The first list had one entry, so equality means the same single file and does not depend on
    // directory order.
    EXPECT_EQ(written, list());

    // A model made from memory never writes.
    unlink((dir + "/" + written[0]).c_str());
    {
        // The file has just been removed, so anything found in the directory after this block
        // would have been written by the model made from memory.
        Model model(tiny_model());
        Io io = model.query();
        model.prepare(io);
    }
    EXPECT_TRUE(list().empty());
}

}  // namespace
