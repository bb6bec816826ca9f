// The x-vector fixture networks through the engine's C interface, against an independent computation of the
// same layers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "engine_runner.h"
#include "xvector_nets.h"
#include "xvector_reference.h"
#include "temp_dir.h"

namespace {

using namespace qiv_model_writer;

// Features of the scale the pipeline hands over (mean-removed MFCCs), coefficient-major.
std::vector<float> test_features(const XvectorShape &shape, uint32_t seed)
{
    Random random(seed);
    std::vector<float> x(shape.features * shape.frames);
    for (size_t c = 0; c < shape.features; c++) {
        float spread = 12.0f / (1.0f + c);
        for (size_t t = 0; t < shape.frames; t++) {
            x[c * shape.frames + t] = random.uniform(-spread, spread);
        }
    }
    return x;
}

// The largest difference relative to the largest reference value.
double relative_error(const std::vector<float> &got, const std::vector<double> &want)
{
    double scale = 0, worst = 0;
    for (double v : want) {
        scale = std::max(scale, std::fabs(v));
    }
    for (size_t i = 0; i < want.size(); i++) {
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    return worst / scale;
}

TEST(XvectorNetwork, SmallNetworkMatchesAnIndependentComputation)
{
    XvectorShape shape = xv_small_shape();
    ModelDescription m = xvector_model(shape, 11, false);
    Bytes image = model_bytes(m);
    std::vector<float> features = test_features(shape, 5);
    EngineOutput out = run_engine(reinterpret_cast<const char *>(image.data()), image.size(), features);

    EXPECT_EQ("xvector", out.name);
    ASSERT_EQ(192u, out.values.size());
    EXPECT_EQ(1, out.n);
    std::vector<double> want = xvector_reference::embedding(m, shape, features);
    EXPECT_LT(relative_error(out.values, want), 1e-4);
    double energy = 0;
    for (float v : out.values) {
        energy += v * v;
    }
    EXPECT_GT(energy, 1.0) << "the fixture's signal must not vanish through the layers";
}

TEST(XvectorNetwork, SpliceFormGivesTheSameEmbeddingAsTdnnForm)
{
    XvectorShape shape = xv_small_shape();
    Bytes tdnn = model_bytes(xvector_model(shape, 3, false));
    Bytes splice = model_bytes(xvector_model(shape, 3, true));
    std::vector<float> features = test_features(shape, 9);
    EngineOutput a = run_engine(reinterpret_cast<const char *>(tdnn.data()), tdnn.size(), features);
    EngineOutput b = run_engine(reinterpret_cast<const char *>(splice.data()), splice.size(), features);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); i++) {
        EXPECT_EQ(a.values[i], b.values[i]) << i;
    }
}

// A registered x-vector network made over another frame count (as `qiv_model make NAME OUT --frames N` makes it):
// its input holds that many frames, the statistics pooling takes every frame the layers leave (down to the least
// count, one frame), and the engine gives the independent computation's embedding. The default count is the
// shape's own, so the network made without a count is the same file as before.
TEST(XvectorNetwork, RegisteredNetworkOverAnyFrameCountPoolsEveryFrame)
{
    const NetworkEntry &entry = network_registry().at("xv-small");
    ASSERT_TRUE(entry.framedBuilder);
    EXPECT_EQ(15u, entry.minFrames);  // contexts of 5, 5 and 7 frames
    EXPECT_EQ(model_bytes(xvector_model(xv_small_shape(), 11, false)), model_bytes(entry.builder(11)));
    EXPECT_EQ(model_bytes(entry.builder(11)), model_bytes(entry.framedBuilder(11, 400)));
    for (uint32_t frames : {15u, 1000u}) {
        SCOPED_TRACE(frames);
        XvectorShape shape = xv_small_shape();
        shape.frames = frames;
        ModelDescription m = entry.framedBuilder(11, frames);
        ASSERT_EQ(1u, m.input_descs.size());
        EXPECT_EQ(frames, m.input_descs[0].dims[0]);
        Bytes image = model_bytes(m);
        std::vector<float> features = test_features(shape, 5);
        EngineOutput out = run_engine(reinterpret_cast<const char *>(image.data()), image.size(), features);
        ASSERT_EQ(192u, out.values.size());
        EXPECT_LT(relative_error(out.values, xvector_reference::embedding(m, shape, features)), 1e-4);
    }
}

// Preparing leaves nothing that points into the model bytes: the image is unmapped before running.
TEST(XvectorNetwork, RunsAfterTheMappedImageIsUnmapped)
{
    XvectorShape shape = xv_small_shape();
    ModelDescription m = xvector_model(shape, 21, false);
    TempDir dir("qiv_xv_unmap");
    std::string path = dir.file("xv_small.zarn");
    ASSERT_TRUE(write_file(path, model_bytes(m)));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(0, fstat(fd, &st));
    size_t length = static_cast<size_t>(st.st_size);
    void *address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(MAP_FAILED, address);
    close(fd);
    unlink(path.c_str());

    std::vector<float> features = test_features(shape, 2);
    EngineOutput out = run_engine(
        static_cast<const char *>(address), length, features, [&]() { ASSERT_EQ(0, munmap(address, length)); });
    std::vector<double> want = xvector_reference::embedding(m, shape, features);
    EXPECT_LT(relative_error(out.values, want), 1e-4);
}

}  // namespace
