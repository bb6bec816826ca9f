// The engine's C interface: the query and preparation tables, results, devices, the algorithm-map files and the
// fatal refusals.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "affinity_guard.h"
#include "c_api.h"
#include "fatal_check.h"
#include "model_writer.h"

namespace {

using namespace qiv_model_writer;

// A one-input model: fc-tiny, or the same with another input shape.
Bytes tiny_model(TensorDesc input)
{
    ModelDescription m = fc_tiny_model(1, DT_F32);
    m.input_descs = {input};
    return model_bytes(m);
}

Bytes tiny_model()
{
    return model_bytes(fc_tiny_model(1, DT_F32));
}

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

// A created model whose thread pin is undone when it goes.
struct Model {
    explicit Model(const Bytes &image) : image(image)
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
    Io query()
    {
        Io io(GetNumInputsFromModel(handle));
        GetInputDataInfoFromModel(handle, io.names.size(), io.names.data(), io.n.data(), io.c.data(), io.h.data(),
            io.w.data(), io.dt.data(), io.df.data());
        return io;
    }
    void prepare(Io &io)
    {
        PrepareModel(handle, io.names.size(), io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(),
            io.dt.data(), io.df.data());
    }
    AffinityGuard guard;
    Bytes image;
    ModelHandle handle;
};

TEST(CApi, ReportsInputsByRankAndTakesThemBack)
{
    Model model(tiny_model(tensor3df(DT_F32, DF_NCHW, 1, 2, 8)));
    ASSERT_EQ(1, GetNumInputsFromModel(model.handle));
    Io io = model.query();
    EXPECT_STREQ("input", io.names[0]);
    EXPECT_EQ(1, io.n[0]);
    EXPECT_EQ(2, io.c[0]);
    EXPECT_EQ(8, io.h[0]);
    EXPECT_EQ(0, io.w[0]);
    EXPECT_EQ(TYPE_F32, io.dt[0]);
    EXPECT_EQ(FORMAT_NCHW, io.df[0]);
    EXPECT_STREQ("fc_tiny", GetModelName(model.handle));
    model.prepare(io);
    Io again = model.query();
    EXPECT_EQ(1, again.n[0]);
    EXPECT_EQ(2, again.c[0]);
    EXPECT_EQ(8, again.h[0]);
}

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
    void *data[1] = {input.data()};
    RunModel(model.handle, result, 1, io.names.data(), data);
    void *outputs[1] = {nullptr};
    GetOutputDataFromResultHandle(result, 1, outputs);
    EXPECT_NE(nullptr, outputs[0]);
    uint64_t bytes[1] = {0};
    GetOutputDataSizeFromResultHandle(result, 1, bytes);
    EXPECT_EQ(16u, bytes[0]);

    ResultHandle copy = CloneResultHandle(result);
    void *copied[1] = {nullptr};
    GetOutputDataFromResultHandle(copy, 1, copied);
    EXPECT_EQ(outputs[0], copied[0]);
    FreeResultHandle(copy);

    testing::internal::CaptureStdout();
    GetOutputDataFromResultHandle(result, 0, outputs);
    std::string warning = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, warning.find("received num_outputs = 0.")) << warning;
    FreeResultHandle(result);
}

TEST(CApi, FixedAnswersAndTheThreadCount)
{
    EXPECT_STREQ("1.3.0p6", GetVersion());
    EXPECT_EQ(-1, GetMinusOne());
    char name[8];
    CopyUnknownName(name);
    EXPECT_STREQ("unKnown", name);
    testing::internal::CaptureStdout();
    SetEngineThreadCount(4);
    SetEngineThreadCount(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("this library not support multi-threads parallel")) << out;
    EXPECT_EQ(out.find("multi-threads"), out.rfind("multi-threads")) << "0 warns nothing";
}

struct FatalCase {
    const char *what;
    void (*call)();
    const char *message;
};

class CApiDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(CApiDeathTest, EndsTheProcessWithItsMessage)
{
    EXPECT_FATAL(GetParam().call(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, CApiDeathTest,
    ::testing::Values(
        FatalCase{"null image", [] { CreateModelWithFileStream(nullptr, AFFINITY_HIGH_PERFORMANCE, nullptr); },
            "C API CreateModelWithFileStream received null ptr modelFileStream."},
        FatalCase{"affinity 3",
            [] {
                Bytes image = tiny_model();
                CreateModelWithFileStreamSize(
                    reinterpret_cast<const char *>(image.data()), image.size(), static_cast<AFFINITY_TYPE>(3), nullptr);
            },
            "C API can not recognize enum AFFINITY_TYPE 3."},
        FatalCase{"gpu affinity",
            [] {
                Bytes image = tiny_model();
                CreateModelWithFileStreamSize(
                    reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_GPU, nullptr);
            },
            "This library not support ARM MALI/Qualcomm GPU"},
        FatalCase{"two inputs for a one-input model",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                Io two(2);
                two.names[0] = io.names[0];
                two.names[1] = io.names[0];
                model.prepare(two);
            },
            "C API failed. model has 1 inputs, not 2."},
        FatalCase{"unknown input name",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                strcpy(io.names[0], "bogus");
                model.prepare(io);
            },
            "C API inner function getInputDataFormatFromUser received bogus is not model input."},
        FatalCase{"data format 5",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                io.df[0] = FORMAT_NCHWC4;
                model.prepare(io);
            },
            "C API can not recognize enum DATA_FORMAT 5."},
        FatalCase{"5-D input through the 4-D query",
            [] {
                TensorDesc desc = tensor0d();
                desc.dt = DT_F32;
                desc.df = DF_NCHW;
                desc.nDims = 5;
                desc.dims[0] = 16;
                desc.dims[1] = desc.dims[2] = desc.dims[3] = desc.dims[4] = 1;
                Model model(tiny_model(desc));
                model.query();
            },
            "received null ptr t."},
        FatalCase{"model name after preparing",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                model.prepare(io);
                GetModelName(model.handle);
            },
            "C API GetModelName received null ptr ModelSpec."},
        FatalCase{"output count mismatch",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                model.prepare(io);
                ResultHandle result = AllocAllResultHandle(model.handle);
                void *data[2];
                GetOutputDataFromResultHandle(result, 2, data);
            },
            "received num_outputs 2 != num_outputs 1 in ResultHandle."},
        FatalCase{"null input buffer",
            [] {
                Model model(tiny_model());
                Io io = model.query();
                model.prepare(io);
                ResultHandle result = AllocAllResultHandle(model.handle);
                std::vector<float> input(16);
                void *data[1] = {nullptr};
                RunModel(model.handle, result, 1, io.names.data(), data);
            },
            "C API RunModel received null ptr data\\[index\\]."},
        FatalCase{"x86 AVX-512 device",
            [] {
                Model model(tiny_model());
                SetRuntimeDevice(model.handle, -1, DEVICE_X86_AVX512);
            },
            "C API can not recognize enum DEVICE_TYPE 6."},
        FatalCase{"null result handle", [] { FreeResultHandle(nullptr); },
            "C API FreeResultHandle received null ptr ResultHandle."}));

// The algorithm-map files of a model created from a path with a directory.
TEST(CApi, AlgorithmMapFilesAreWrittenOnceAndThenRead)
{
    char pattern[] = "/tmp/qiv_algo_XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string modelPath = dir + "/tiny.zarn";
    ASSERT_TRUE(write_file(modelPath, tiny_model()));
    auto list = [&]() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d)) {
            if (strncmp(e->d_name, "algorithmInfo_", 14) == 0 || strncmp(e->d_name, "commonAlgoInfo_", 15) == 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
        return names;
    };
    auto cycle = [&]() {
        AffinityGuard guard;
        ModelHandle handle = CreateModel(modelPath.c_str(), AFFINITY_HIGH_PERFORMANCE, dir.c_str());
        ASSERT_NE(nullptr, handle);
        Io io(1);
        GetInputDataInfoFromModel(
            handle, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(), io.dt.data(), io.df.data());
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
    sleep(1);
    cycle();  // reads the file and writes nothing
    struct stat after;
    ASSERT_EQ(0, stat((dir + "/" + written[0]).c_str(), &after));
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ(written, list());

    // A model made from memory never writes.
    unlink((dir + "/" + written[0]).c_str());
    {
        Model model(tiny_model());
        Io io = model.query();
        model.prepare(io);
    }
    EXPECT_TRUE(list().empty());
    unlink(modelPath.c_str());
    rmdir(dir.c_str());
}

}  // namespace
