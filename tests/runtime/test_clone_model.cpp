// Cloning a prepared model through the C interface, on the x-vector network and a recurrent network: the clone runs
// to the source's outputs on buffers of its own, takes the source's current input shapes, leaves the source as it
// was, and either handle can run, resize and go first; the algorithm-map files are written once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "affinity_guard.h"
#include "algorithm_map_files.h"
#include "c_api_io.h"
#include "c_api.h"
#include "seq_nets.h"
#include "seq_test_util.h"
#include "temp_dir.h"
#include "xvector_nets.h"

namespace {

namespace mw = qiv_model_writer;

struct Outputs {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<const void *> pointers;  // where the model keeps them
};

// One model handle with its input table; destroyed with the object unless released before.
class Handle {
public:
    explicit Handle(ModelHandle modelHandle) : handle(modelHandle), io(GetNumInputsFromModel(modelHandle)) {}
    Handle(ModelHandle modelHandle, const Io &shapes) : handle(modelHandle), io(shapes) {}
    ~Handle()
    {
        this->destroy();
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    static ModelHandle create(const mw::Bytes &image)
    {
        return CreateModelWithFileStreamSize(
            reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    }
    void query()
    {
        GetInputDataInfoFromModel5D(this->handle, this->count(), io.names.data(), io.n.data(), io.c.data(), io.t.data(),
            io.h.data(), io.w.data(), io.dt.data(), io.df.data());
    }
    void prepare()
    {
        PrepareModel5D(this->handle, this->count(), io.names.data(), io.n.data(), io.c.data(), io.t.data(), io.h.data(),
            io.w.data(), io.dt.data(), io.df.data());
    }
    void resize()
    {
        ResizeModelInput5D(this->handle, this->count(), io.names.data(), io.n.data(), io.c.data(), io.t.data(),
            io.h.data(), io.w.data(), io.dt.data(), io.df.data());
    }
    // The values each input takes at its current shape.
    size_t input_values(int i) const
    {
        size_t v = 1;
        for (int d : {io.n[i], io.c[i], io.t[i], io.h[i], io.w[i]}) {
            v *= (d > 0) ? static_cast<size_t>(d) : 1;
        }
        return v;
    }
    std::vector<std::vector<F32>> inputs(unsigned seed) const
    {
        std::vector<std::vector<F32>> x;
        for (int i = 0; i < this->count(); i++) {
            x.push_back(seqtest::random_values(this->input_values(i), seed + i, -1.0f, 1.0f));
        }
        return x;
    }
    Outputs run(std::vector<std::vector<F32>> x)
    {
        ResultHandle result = AllocAllResultHandle(this->handle);
        std::vector<void *> data;
        for (std::vector<F32> &v : x) {
            data.push_back(v.data());
        }
        RunModel(this->handle, result, this->count(), io.names.data(), data.data());
        int outputs = GetNumOutputsFromResultHandle(result);
        std::vector<void *> pointers(outputs);
        std::vector<uint64_t> bytes(outputs);
        GetOutputDataFromResultHandle(result, outputs, pointers.data());
        GetOutputDataSizeFromResultHandle(result, outputs, bytes.data());
        Outputs o;
        for (int i = 0; i < outputs; i++) {
            const uint8_t *p = static_cast<const uint8_t *>(pointers[i]);
            o.bytes.emplace_back(p, p + bytes[i]);
            o.pointers.push_back(pointers[i]);
        }
        FreeResultHandle(result);
        return o;
    }
    void destroy()
    {
        if (this->handle != nullptr) {
            DestroyModel(this->handle);
            this->handle = nullptr;
        }
    }
    int count() const
    {
        return static_cast<int>(io.names.size());
    }

    ModelHandle handle;
    Io io;
};

// The bytes the model still holds at the given output pointers.
std::vector<std::vector<uint8_t>> held(const Outputs &o)
{
    std::vector<std::vector<uint8_t>> bytes;
    for (size_t i = 0; i < o.pointers.size(); i++) {
        const uint8_t *p = static_cast<const uint8_t *>(o.pointers[i]);
        bytes.emplace_back(p, p + o.bytes[i].size());
    }
    return bytes;
}

struct Network {
    std::string name;
    std::function<mw::ModelDescription()> model;
    int *(*dim)(Io &io);  // the input dimension a resize changes (of input 0)
    int resized;          // its value after the resize
    bool outputResizes;   // whether the resize changes the output shapes
};

void PrintTo(const Network &network, std::ostream *os)
{
    *os << network.name;
}

std::string network_name(const ::testing::TestParamInfo<Network> &paramInfo)
{
    return paramInfo.param.name;
}

// XV-small pools a window of the first frames whose length its record fixes: it takes more frames, not fewer.
const Network kNetworks[] = {
    {"xv_small", [] { return mw::xvector_model(mw::xv_small_shape(), 11, false); }, [](Io &io) { return &io.h[0]; },
        450, false},
    {"lstm_seq", [] { return mw::lstm_seq_model(5); }, [](Io &io) { return &io.c[0]; }, 7, true},
};

class CloneModelTest : public ::testing::TestWithParam<Network> {
protected:
    AffinityGuard guard;
};

TEST_P(CloneModelTest, RunsToTheSourceOutputsOnBuffersOfItsOwn)
{
    mw::Bytes image = mw::model_bytes(GetParam().model());
    Handle source(Handle::create(image));
    source.query();
    source.prepare();
    std::vector<std::vector<F32>> x1 = source.inputs(1), x2 = source.inputs(7);
    Outputs first = source.run(x1);
    Handle clone(CloneModel(source.handle), source.io);
    Outputs cloned = clone.run(x2);
    for (size_t i = 0; i < first.pointers.size(); i++) {
        EXPECT_NE(first.pointers[i], cloned.pointers[i]) << "output " << i;
    }
    EXPECT_EQ(held(first), first.bytes) << "the clone's run wrote into the source's outputs";
    Outputs again = source.run(x2);
    EXPECT_EQ(again.pointers, first.pointers) << "cloning gave the source other buffers";
    EXPECT_EQ(again.bytes, cloned.bytes);
    EXPECT_EQ(held(cloned), cloned.bytes) << "the source's run wrote into the clone's outputs";
    EXPECT_NE(again.bytes, first.bytes) << "the fixture's inputs must lead to different outputs";
    EXPECT_EQ(clone.run(x1).bytes, first.bytes);
}

TEST_P(CloneModelTest, TakesTheSourceShapesAfterAResize)
{
    mw::Bytes image = mw::model_bytes(GetParam().model());
    Handle source(Handle::create(image));
    source.query();
    source.prepare();
    Io original = source.io;
    std::vector<std::vector<F32>> x = source.inputs(3);
    Outputs before = source.run(x);
    *GetParam().dim(source.io) = GetParam().resized;
    source.resize();
    std::vector<std::vector<F32>> y = source.inputs(5);
    Outputs resized = source.run(y);
    if (GetParam().outputResizes) {
        ASSERT_NE(resized.bytes[0].size(), before.bytes[0].size()) << "the resize must change the output";
    }

    Handle clone(CloneModel(source.handle), source.io);
    EXPECT_EQ(clone.run(y).bytes, resized.bytes);
    Handle fresh(Handle::create(image), source.io);
    fresh.prepare();
    EXPECT_EQ(fresh.run(y).bytes, resized.bytes) << "a model prepared at the new shapes";

    // Back to the first shapes on the clone only: the source stays at the new ones.
    clone.io = original;
    clone.resize();
    EXPECT_EQ(clone.run(x).bytes, before.bytes);
    EXPECT_EQ(source.run(y).bytes, resized.bytes);
}

// Either handle goes first; the other still runs, resizes and runs again.
class CloneOrderTest : public ::testing::TestWithParam<std::tuple<Network, bool>> {
protected:
    AffinityGuard guard;
};

TEST_P(CloneOrderTest, TheOtherHandleRunsAndResizes)
{
    const Network &network = std::get<0>(GetParam());
    bool sourceFirst = std::get<1>(GetParam());
    mw::Bytes image = mw::model_bytes(network.model());
    Handle source(Handle::create(image));
    source.query();
    source.prepare();
    std::vector<std::vector<F32>> x = source.inputs(2);
    Outputs expected = source.run(x);
    Handle clone(CloneModel(source.handle), source.io);
    Handle &first = sourceFirst ? source : clone;
    Handle &second = sourceFirst ? clone : source;
    Io shapes = source.io;
    first.destroy();
    EXPECT_EQ(second.run(x).bytes, expected.bytes);

    *network.dim(second.io) = network.resized;
    second.resize();
    std::vector<std::vector<F32>> y = second.inputs(4);
    Handle fresh(Handle::create(image), second.io);
    fresh.prepare();
    EXPECT_EQ(second.run(y).bytes, fresh.run(y).bytes);
    second.io = shapes;
    second.resize();
    EXPECT_EQ(second.run(x).bytes, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Networks, CloneModelTest, ::testing::ValuesIn(kNetworks), network_name);
INSTANTIATE_TEST_SUITE_P(Networks, CloneOrderTest,
    ::testing::Combine(::testing::ValuesIn(kNetworks), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Network, bool>> &paramInfo) {
        return std::get<0>(paramInfo.param).name + (std::get<1>(paramInfo.param) ? "_source_first" : "_clone_first");
    });

// The source and its clone share the algorithm map: the handle destroyed first writes its files, the other none.
TEST(CloneModel, AlgorithmMapFilesAreWrittenOnce)
{
    AffinityGuard guard;
    TempDir tmp("qiv_clone_algo");
    const std::string &dir = tmp.path();
    std::string modelPath = tmp.file("xv.zarn");
    ASSERT_TRUE(mw::write_file(modelPath, mw::model_bytes(mw::xvector_model(mw::xv_small_shape(), 11, false))));
    for (bool sourceFirst : {true, false}) {
        Handle source(CreateModel(modelPath.c_str(), AFFINITY_HIGH_PERFORMANCE, dir.c_str()));
        source.query();
        source.prepare();
        Handle clone(CloneModel(source.handle), source.io);
        (sourceFirst ? source : clone).destroy();
        std::vector<std::string> written = algorithm_map_files(dir);
        ASSERT_EQ(1u, written.size()) << "source first: " << sourceFirst;
        unlink((dir + "/" + written[0]).c_str());
        (sourceFirst ? clone : source).destroy();
        EXPECT_TRUE(algorithm_map_files(dir).empty())
            << "the second handle wrote the files again; source first: " << sourceFirst;
    }
}

}  // namespace
