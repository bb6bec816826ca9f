// RoIAlign and graph attention: output shapes and scratch sizes over case tables, results against scalar models
// (regions of a batch sampling their own image, blocked maps, softmax over the edges into a node), and the
// refusals of regions, batch indices and node numbers that name nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "cpu_functions.h"
#include "detect_test_util.h"
#include "regression_network.h"

namespace {

using namespace detect_test;

// Fills a record for the calls below, in the order rows, columns, sampling ratio, scale. A ratio
// of 0 leaves the number of samples to the region: it then follows from the extent of a bin, as
// the 5000 x 5000 refusal further down shows.
RoIAlignParamSpec roi_param(U32 oh, U32 ow, U32 ratio, F32 scale)
{
    RoIAlignParamSpec p;
    // Zeroing first gives the fields not set here a defined value, since a plain local record
    // starts with indeterminate ones.
    std::memset(&p, 0, sizeof(p));
    p.output_h = oh;
    p.output_w = ow;
    p.sampling_ratio = ratio;
    p.spatial_scale = scale;
    return p;
}

// ---- RoIAlign shapes ----

TEST(RoIAlignShape, OutputDescriptorsOverACaseTable)
{
    struct Case {
        std::vector<TensorDesc> inputs;
        RoIAlignParamSpec p;
        std::vector<U32> dims;
    };
    // The output is regions x channels x bin rows x bin columns, so the image count of the map
    // drops out: the second case turns 2 images and 3 regions into {3, 16, 2, 3}. The last case
    // has no regions, which is a valid input and gives a leading 0 rather than an error.
    const Case cases[] = {
        {{desc_of(DT_F32, DF_NCHW, {1, 256, 38, 38}), desc_of(DT_F32, DF_NORMAL, {5, 4})}, roi_param(7, 7, 0, 1),
            {5, 256, 7, 7}},
        {{desc_of(DT_F16, DF_NCHWC8, {2, 16, 9, 9}), desc_of(DT_F16, DF_NORMAL, {3, 4}), desc_of(DT_I32, DF_NCHW, {3})},
            roi_param(2, 3, 2, 0.5f), {3, 16, 2, 3}},
        {{desc_of(DT_F32, DF_NCHW, {1, 4, 8, 8}), desc_of(DT_F32, DF_NORMAL, {0, 4})}, roi_param(2, 2, 0, 1),
            {0, 4, 2, 2}},
    };
    for (const Case &c : cases) {
        TensorDesc out;
        ASSERT_EQ(roialign_infer_output_size_cpu(c.inputs, c.p, &out), SUCCESS);
        EXPECT_EQ(dims_of(out), c.dims);
        EXPECT_EQ(out.dt, c.inputs[0].dt);
        // Holds for the blocked map of the second case too: the output is plain whatever the
        // layout of the input.
        EXPECT_EQ(out.df, DF_NCHW);
    }
    // The preset 7 shows that the query succeeds without writing the count, so a caller has to
    // initialise it before asking.
    U32 bytes = 7;
    ArchInfo arch = arch_info(CPU_GENERAL);
    EXPECT_EQ(roialign_infer_forward_tmp_bytes(Tensor(), Tensor(), &bytes, &arch), SUCCESS);
    EXPECT_EQ(bytes, 7u);
}

TEST(RoIAlignShapeDeathTest, RegionsAndIndicesThatDoNotFit)
{
    TensorDesc map = desc_of(DT_F32, DF_NCHW, {1, 4, 8, 8});
    RoIAlignParamSpec p = roi_param(2, 2, 0, 1);
    TensorDesc out;
    // The expected text is matched as a regular expression, which is why parentheses, brackets and
    // bars are escaped in the patterns of these tests. Here a region has 5 values where 4 are
    // required.
    EXPECT_FATAL(roialign_infer_output_size_cpu({map, desc_of(DT_F32, DF_NORMAL, {5, 5})}, p, &out), "iw1 == 4");
    EXPECT_FATAL(roialign_infer_output_size_cpu(
                     {map, desc_of(DT_F32, DF_NORMAL, {5, 4}), desc_of(DT_I32, DF_NCHW, {4})}, p, &out),
        "ih1 == ilens2");
    EXPECT_FATAL(roialign_infer_output_size_cpu({map}, p, &out), "inputDesc.size\\(\\) >= 2");
    EXPECT_FATAL(roialign_infer_output_size_cpu(
                     {desc_of(DT_F32, DF_NCHW, {4, 8, 8}), desc_of(DT_F32, DF_NORMAL, {5, 4})}, p, &out),
        "tensor4dGet");
    // A bin takes at most 4096 x 4096 samples: larger sampling ratios are refused before anything runs.
    const TensorDesc rois = desc_of(DT_F32, DF_NORMAL, {5, 4});
    // 4096 x 4096 is 16777216, exactly the bound, so the largest accepted ratio is pinned here and
    // the smallest refused one in the loop below.
    EXPECT_EQ(roialign_infer_output_size_cpu({map, rois}, roi_param(2, 2, 4096, 1), &out), SUCCESS);
    // The squares need 64 bits: 65536 x 65536 is 2^32, which would wrap to 0 in a U32 and slip
    // under the bound. The largest U32 squared still fits an unsigned 64-bit product.
    for (U32 ratio : {4097u, 65536u, 4294967295u}) {
        EXPECT_FATAL(roialign_infer_output_size_cpu({map, rois}, roi_param(2, 2, ratio, 1), &out),
            "RoIAlign: a sampling ratio of " + std::to_string(ratio) +
                " gives [0-9]+ samples a bin, more than "
                "16777216");
    }
}

TEST(RoIAlignShapeDeathTest, ANetworkWithAnEndlessSamplingRatioIsRefusedWhenPrepared)
{
    enginetest::expect_refused("regression-roialign-sampling-ratio");
}

// ---- RoIAlign values ----

struct RoiFixture {
    U32 n, c, h, w;
    // The map is flat in n, c, h, w order and rois holds four floats a region. An empty batch
    // means that no index tensor is passed and the regions sample image 0; otherwise it has one
    // entry a region.
    std::vector<F32> map, rois, batch;
};

RoiFixture roi_fixture(U32 n, U32 c, U32 h, U32 w, std::vector<F32> rois, std::vector<F32> batch, unsigned seed)
{
    // The cast comes first so that the whole product is computed in size_t and not in U32.
    return {n, c, h, w, random_values((size_t)n * c * h * w, seed), std::move(rois), std::move(batch)};
}

// Runs the scalar model one region and one channel at a time and appends the bins. Regions are the
// outer loop and channels the inner one, which yields the same order as the R x c x bins output,
// so the result can be compared value by value.
std::vector<double> roi_expected(const RoiFixture &f, const RoIAlignParamSpec &p)
{
    std::vector<double> out;
    size_t plane = (size_t)f.h * f.w;
    for (size_t r = 0; r < f.rois.size() / 4; r++) {
        size_t image = f.batch.empty() ? 0 : (size_t)f.batch[r];
        for (U32 ch = 0; ch < f.c; ch++) {
            std::vector<double> bins =
                detect_model::roi_align(&f.map[(image * f.c + ch) * plane], (int)f.h, (int)f.w, &f.rois[4 * r], p);
            out.insert(out.end(), bins.begin(), bins.end());
        }
    }
    return out;
}

// Takes the fixture through the whole tensor interface as type T: convert, infer the output shape,
// create the output, run, and convert back to floats. The fixture stays in F32, so one fixture
// serves both precisions and both layouts.
template <typename T>
std::vector<F32> run_roi(const RoiFixture &f, const RoIAlignParamSpec &p, DataFormat df = DF_NCHW)
{
    DataType dt = type_of<T>();
    std::vector<T> map = typed_values<T>(f.map);
    // The data is reordered while the descriptor keeps the dimensions n, c, h, w; the layout is
    // told by df alone. Blocks hold 8 channels, and the blocked fixture has 16.
    if (df == DF_NCHWC8) {
        map = to_nchwc8(map, f.n, f.c, (size_t)f.h * f.w);
    }
    U32 R = (U32)f.rois.size() / 4;
    std::vector<Tensor> inputs = {tensor_with(desc_of(dt, df, {f.n, f.c, f.h, f.w}), map),
        tensor_with(desc_of(dt, DF_NORMAL, {R, 4}), typed_values<T>(f.rois))};
    if (!f.batch.empty()) {
        // The indices stay F32 even when the map and regions are F16, so the index type is
        // independent of the type of the map.
        inputs.push_back(tensor_with(desc_of(DT_F32, DF_NCHW, {R}), f.batch));
    }
    std::vector<Tensor *> pointers;
    // The addresses are taken after the last push_back, because a growing vector moves its
    // elements and would leave earlier pointers dangling.
    for (Tensor &t : inputs) {
        pointers.push_back(&t);
    }
    ArchInfo arch = arch_info(CPU_GENERAL);
    Tensor out;
    EXPECT_EQ(roialign_infer_output_size(pointers, p, &out, &arch), SUCCESS);
    // Shape inference is used for the descriptor; the tensor that receives the values is then
    // created from it.
    out = tensor_of(out.get_desc());
    EXPECT_EQ(roialign(inputs, p, Tensor(), out, &arch), SUCCESS);
    return floats_of<T>(out);
}

// The tolerance is absolute for expected values up to 1 in size and relative above: with tol 1e-5,
// an expected 5 allows an error of 5e-5.
void expect_near_all(const std::vector<F32> &got, const std::vector<double> &expected, double tol, const char *what)
{
    // The sizes must agree before the loop, which indexes expected by the length of got. A failed
    // assertion leaves this helper but not the calling test.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t k = 0; k < got.size(); k++) {
        EXPECT_NEAR(got[k], expected[k], tol * std::max(1.0, std::fabs(expected[k]))) << what << " value " << k;
    }
}

TEST(RoIAlign, PooledBinsAgainstAScalarModel)
{
    struct Case {
        const char *name;
        RoiFixture f;
        RoIAlignParamSpec p;
    };
    // The batch case lists images 2, 0, 1, 2, out of order and with a repeat, so neither the
    // region number nor a running counter can stand in for the index; its last region also reaches
    // past the 6 x 7 map. In the scaled case 0, 0, 16, 16 times 0.5 covers the full 8 x 8 map. The
    // small region spans 0.3 by 0.2 pixels and is still split into 2 x 2 bins.
    const Case cases[] = {
        {"a 3 x 3 region in one bin, adaptive samples", roi_fixture(1, 1, 4, 4, {0, 0, 3, 3}, {}, 1),
            roi_param(1, 1, 0, 1)},
        {"regions of a batch, each its own image",
            roi_fixture(3, 2, 6, 7, {0, 0, 4, 4, 1, 2, 6, 5, 2, 1, 3, 3, 0, 0, 12, 10}, {2, 0, 1, 2}, 2),
            roi_param(2, 3, 2, 1)},
        {"scaled regions, adaptive samples", roi_fixture(2, 3, 8, 8, {2, 2, 10, 14, 0, 0, 16, 16}, {1, 0}, 3),
            roi_param(3, 2, 0, 0.5f)},
        {"a region smaller than a pixel", roi_fixture(1, 2, 5, 5, {1.2f, 1.4f, 1.5f, 1.6f}, {}, 4),
            roi_param(2, 2, 1, 1)},
        {"samples beyond the map count as 0", roi_fixture(1, 1, 4, 4, {2, 2, 9, 9}, {0}, 5), roi_param(2, 2, 2, 1)},
    };
    for (const Case &c : cases) {
        std::vector<double> expected = roi_expected(c.f, c.p);
        expect_near_all(run_roi<F32>(c.f, c.p), expected, 1e-5, c.name);
        // The expected values come from the unrounded fixture, so this wider tolerance has to
        // absorb the rounding of map, regions and results to fp16.
        expect_near_all(run_roi<F16>(c.f, c.p), expected, 4e-3, c.name);
    }
}

TEST(RoIAlign, ABlockedMapGivesThePlainResult)
{
    RoiFixture f = roi_fixture(2, 16, 5, 6, {0, 0, 4, 4, 1, 1, 5, 3}, {1, 0}, 8);
    RoIAlignParamSpec p = roi_param(2, 2, 2, 1);
    // Compared for exact equality: the layout may change where a value is read, but not the
    // arithmetic or its order in a way that alters a result.
    EXPECT_EQ(run_roi<F32>(f, p, DF_NCHWC8), run_roi<F32>(f, p));
}

TEST(RoIAlign, NoBinsWriteNothing)
{
    RoiFixture f = roi_fixture(1, 2, 4, 4, {0, 0, 3, 3}, {}, 9);
    // Zero bin rows make the output 1 x 2 x 0 x 2, which holds no values. Both calls inside
    // run_roi are still expected to return SUCCESS.
    EXPECT_TRUE(run_roi<F32>(f, roi_param(0, 2, 0, 1)).empty());
}

TEST(RoIAlign, OtherTypesAndKindsAreNotSupported)
{
    std::vector<I8> map(16, 5);
    // The output starts at -1 so that a write before the type is turned down would show.
    std::vector<F32> out(4, -1.0f), rois = {0, 0, 1, 1};
    EXPECT_EQ(roialign_cpu({desc_of(DT_I8, DF_NCHW, {1, 1, 4, 4}), desc_of(DT_I8, DF_NORMAL, {1, 4})},
                  {map.data(), rois.data()}, roi_param(2, 2, 0, 1), desc_of(DT_I8, DF_NCHW, {1, 1, 2, 2}), out.data()),
        NOT_SUPPORTED);
    EXPECT_EQ(out[0], -1.0f);
    // The same refusal by device kind instead of type: F32 data is fine on the CPU, and here the
    // kind alone leads to NOT_SUPPORTED.
    ArchInfo mali = arch_info(MALI);
    Tensor o = tensor_of(desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}));
    EXPECT_EQ(roialign({tensor_of(desc_of(DT_F32, DF_NCHW, {1, 1, 4, 4})),
                           tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 4}), rois)},
                  roi_param(2, 2, 0, 1), Tensor(), o, &mali),
        NOT_SUPPORTED);
}

TEST(RoIAlignDeathTest, BatchIndicesAndRegionsThatNameNothing)
{
    // Two images of one channel and two regions with 2 x 2 bins, so the output needs 2 * 1 * 2 * 2
    // = 8 values. The calls below each break one part of this setup.
    std::vector<F32> map(2 * 4 * 4, 1.0f), rois = {0, 0, 2, 2, 1, 1, 3, 3}, out(8);
    TensorDesc mapDesc = desc_of(DT_F32, DF_NCHW, {2, 1, 4, 4}), roiDesc = desc_of(DT_F32, DF_NORMAL, {2, 4});
    TensorDesc outDesc = desc_of(DT_F32, DF_NCHW, {2, 1, 2, 2});
    RoIAlignParamSpec p = roi_param(2, 2, 0, 1);
    struct Case {
        std::vector<F32> batch;
        const char *message;
    };
    // Images are numbered from 0, so 2 is the first number past a map of 2. A fraction must be
    // refused and not truncated to image 0. NaN compares false with everything, so a test that
    // looks for too small or too large values would let it through.
    const Case cases[] = {{{0, 2}, "region 1 names image 2 of a feature map of 2"},
        {{-1, 0}, "region 0 names image -1"}, {{0, 0.5f}, "region 1 names image 0.5"},
        {{NAN, 0}, "region 0 names image nan"}};
    for (const Case &c : cases) {
        // The copy gives a pointer to mutable data, which the const case cannot.
        std::vector<F32> batch = c.batch;
        EXPECT_FATAL(roialign_cpu({mapDesc, roiDesc, desc_of(DT_F32, DF_NCHW, {2})},
                         {map.data(), rois.data(), batch.data()}, p, outDesc, out.data()),
            c.message);
    }
    // Integer indices go through the same range check as float ones, and the message names the
    // region in the same way.
    std::vector<I32> indices = {0, 7};
    EXPECT_FATAL(roialign_cpu({mapDesc, roiDesc, desc_of(DT_I32, DF_NCHW, {2})},
                     {map.data(), rois.data(), indices.data()}, p, outDesc, out.data()),
        "region 1 names image 7");
    // A bin of an infinite or enormous extent would ask for that many samples.
    std::vector<F32> huge = {0, 0, 1e30f, 1, 0, 0, 1, 1};
    EXPECT_FATAL(
        roialign_cpu({mapDesc, roiDesc}, {map.data(), huge.data()}, p, outDesc, out.data()), "region 0 asks for");
    // A grid within the bound of each axis may still be too large as a whole: 5000 x 5000 samples a bin.
    std::vector<F32> wide = {0, 0, 10000, 10000, 0, 0, 1, 1};
    EXPECT_FATAL(roialign_cpu({mapDesc, roiDesc}, {map.data(), wide.data()}, p, outDesc, out.data()),
        "region 0 asks for 5000 x 5000 samples a bin");
    // The compute call checks the ratio itself and does not rely on shape inference having been
    // run before.
    EXPECT_FATAL(
        roialign_cpu({mapDesc, roiDesc}, {map.data(), rois.data()}, roi_param(2, 2, 4097, 1), outDesc, out.data()),
        "a sampling ratio of 4097");
    // This descriptor holds 1 * 1 * 2 * 2 = 4 values where two regions need 8.
    EXPECT_FATAL(roialign_cpu({mapDesc, roiDesc}, {map.data(), rois.data()}, p, desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}),
                     out.data()),
        "does not hold 8 values");
    EXPECT_FATAL(roialign_cpu({mapDesc, roiDesc}, {map.data(), rois.data()}, p, outDesc, nullptr), "NULL_POINTER");
    EXPECT_FATAL(roialign_cpu({desc_of(DT_F32, DF_NHWC, {2, 1, 4, 4}), roiDesc}, {map.data(), rois.data()}, p, outDesc,
                     out.data()),
        "idf0 == DF_NCHWC8 \\|\\| idf0 == DF_NCHW");
}

// ---- graph attention ----

GATParamSpec gat_param(U32 heads, ActivationMode mode)
{
    GATParamSpec p;
    // Zeroing also covers the rest of edge_activation, of which just the mode is set below.
    std::memset(&p, 0, sizeof(p));
    p.num_heads = heads;
    p.edge_activation.mode = mode;
    return p;
}

TEST(GATShape, OutputAndScratchOverACaseTable)
{
    struct Case {
        U32 heads, nodes, edges;
        DataType dt;
        std::vector<U32> dims;
        U32 bytes;
    };
    // The output is heads x nodes x nodes. The scratch is (4 * edges * heads + nodes * heads)
    // values of the data type: 2 heads, 6 nodes and 20 edges give 160 + 12 = 172 values, 688 bytes
    // in F32 and 344 in F16. No heads means no scratch at all.
    const Case cases[] = {{4, 10, 12, DT_F32, {4, 10, 10}, 4 * 12 * 4 * 4 + 10 * 4 * 4},
        {2, 6, 20, DT_F32, {2, 6, 6}, 688}, {2, 6, 20, DT_F16, {2, 6, 6}, 4 * 80 + 6 * 2 * 2},
        {0, 3, 0, DT_F32, {0, 3, 3}, 0}};
    ArchInfo arch = arch_info(CPU_GENERAL);
    for (const Case &c : cases) {
        Tensor nodes = tensor_of(desc_of(c.dt, DF_NORMAL, {c.nodes, c.heads}));
        Tensor edges = tensor_of(desc_of(c.dt, DF_NORMAL, {c.edges, c.heads}));
        Tensor out;
        ASSERT_EQ(gat_infer_output_size(&nodes, gat_param(c.heads, AM_None), &out, &arch), SUCCESS);
        EXPECT_EQ(dims_of(out.get_desc()), c.dims);
        EXPECT_EQ(out.get_desc().dt, c.dt);
        U32 bytes = 0;
        ASSERT_EQ(gat_infer_forward_tmp_bytes(nodes, edges, gat_param(c.heads, AM_None), &bytes, &arch), SUCCESS);
        EXPECT_EQ(bytes, c.bytes);
    }
    ArchInfo mali = arch_info(MALI);
    Tensor nodes = tensor_of(desc_of(DT_F32, DF_NORMAL, {6, 2})), out;
    U32 bytes = 0;
    EXPECT_EQ(gat_infer_output_size(&nodes, gat_param(2, AM_None), &out, &mali), NOT_SUPPORTED);
    // The refused call leaves the output descriptor as it was, with no dimensions.
    EXPECT_EQ(out.get_desc().nDims, 0u);
    EXPECT_EQ(gat_infer_forward_tmp_bytes(nodes, nodes, gat_param(2, AM_None), &bytes, &mali), NOT_SUPPORTED);
}

// N nodes with G heads. Edge e runs from src[e] to dst[e]. The node terms are stored as N rows of
// G values and the edge terms as one row of G values an edge, so head h of edge e is at e * G + h.
struct Graph {
    U32 N, G;
    std::vector<I32> src, dst;
    std::vector<F32> srcTerms, dstTerms, edgeTerms;
};

// Builds a graph with drawn terms; neighbouring seeds give the three term arrays different draws.
// The node numbers are stored unchecked and not used as indices here, so the refusal tests can
// pass bad ones through. A score sums three terms, so it lies within 3 * spread of 0.
Graph graph(U32 N, U32 G, std::vector<I32> src, std::vector<I32> dst, unsigned seed, F32 spread = 2.0f)
{
    Graph g{N, G, std::move(src), std::move(dst), {}, {}, {}};
    g.srcTerms = random_values((size_t)N * G, seed, -spread, spread);
    g.dstTerms = random_values((size_t)N * G, seed + 1, -spread, spread);
    // The edge count is read from g.src because the parameter src has been moved from.
    g.edgeTerms = random_values(g.src.size() * G, seed + 2, -spread, spread);
    return g;
}

// Runs the full call sequence: infer the output, create it, ask for the scratch size, then
// compute. The node numbers stay I32 for both value types.
template <typename T>
std::vector<F32> run_gat(const Graph &g, ActivationMode mode)
{
    DataType dt = type_of<T>();
    U32 E = (U32)g.src.size();
    Tensor src = tensor_with(desc_of(dt, DF_NORMAL, {g.N, g.G}), typed_values<T>(g.srcTerms));
    Tensor dst = tensor_with(desc_of(dt, DF_NORMAL, {g.N, g.G}), typed_values<T>(g.dstTerms));
    Tensor n0 = tensor_with(desc_of(DT_I32, DF_NCHW, {E}), g.src);
    Tensor n1 = tensor_with(desc_of(DT_I32, DF_NCHW, {E}), g.dst);
    Tensor edges = tensor_with(desc_of(dt, DF_NORMAL, {E, g.G}), typed_values<T>(g.edgeTerms));
    ArchInfo arch = arch_info(CPU_GENERAL);
    GATParamSpec p = gat_param(g.G, mode);
    Tensor out;
    EXPECT_EQ(gat_infer_output_size(&src, p, &out, &arch), SUCCESS);
    out = tensor_of(out.get_desc());
    U32 bytes = 0;
    EXPECT_EQ(gat_infer_forward_tmp_bytes(src, edges, p, &bytes, &arch), SUCCESS);
    // The scratch is requested with the size the query returned, so query and kernel must agree on
    // how much is needed.
    Tensor tmp = scratch(bytes);
    EXPECT_EQ(gat(src, n0, dst, n1, edges, p, tmp, out, &arch), SUCCESS);
    return floats_of<T>(out);
}

TEST(GAT, CoefficientsAgainstAScalarModel)
{
    struct Case {
        const char *name;
        Graph g;
        ActivationMode mode;
    };
    // In the first graph node 3 has no edges in, so its row has no softmax to fill it. In the
    // second, edge 0 to 2 occurs twice: three coefficients share the softmax, but two of them
    // belong to one cell and the later stays. A spread of 200 allows scores up to 600, while a
    // float exponential overflows near 88, so exponentiating the raw scores would end in infinity
    // over infinity.
    const Case cases[] = {
        {"two heads, a node without edges in", graph(5, 2, {0, 1, 2, 3, 0, 4, 2}, {1, 1, 0, 2, 2, 2, 4}, 1), AM_Relu},
        {"repeated edges share the softmax, the later is written", graph(3, 1, {0, 0, 1}, {2, 2, 2}, 2), AM_None},
        {"self loops and three heads", graph(4, 3, {0, 1, 2, 3, 1}, {0, 1, 2, 3, 3}, 3), AM_TanH},
        {"no edges", graph(3, 2, {}, {}, 4), AM_None},
        {"scores far beyond the exponent's range", graph(4, 2, {0, 1, 2, 3}, {1, 1, 1, 2}, 5, 200.0f), AM_None},
    };
    for (const Case &c : cases) {
        std::vector<double> expected = detect_model::gat(c.g.srcTerms, std::vector<int>(c.g.src.begin(), c.g.src.end()),
            c.g.dstTerms, std::vector<int>(c.g.dst.begin(), c.g.dst.end()), c.g.edgeTerms, c.g.G, c.g.N, false);
        // The model is given the three terms and no activation, so for an activated case the
        // expected values are computed again from a graph whose edge terms already hold the
        // activated scores.
        if (c.mode != AM_None) {
            // Expected values from the activated scores.
            Graph a = c.g;
            for (size_t e = 0; e < a.src.size(); e++) {
                for (U32 h = 0; h < a.G; h++) {
                    // The first cast makes the whole sum double. The activation acts on the
                    // complete score, which is why the terms cannot be activated separately.
                    double s = (double)a.srcTerms[a.src[e] * a.G + h] + a.dstTerms[a.dst[e] * a.G + h] +
                        a.edgeTerms[e * a.G + h];
                    double v = (c.mode == AM_Relu) ? std::max(s, 0.0) : std::tanh(s);
                    // Fold the activated score into the edge term, the node terms set to 0.
                    a.edgeTerms[e * a.G + h] = (F32)v;
                }
            }
            // With both node terms at 0 the model's sum reduces to the edge term, that is, to the
            // activated score.
            std::vector<F32> zeros(a.srcTerms.size(), 0.0f);
            expected = detect_model::gat(zeros, std::vector<int>(a.src.begin(), a.src.end()), zeros,
                std::vector<int>(a.dst.begin(), a.dst.end()), a.edgeTerms, a.G, a.N, false);
        }
        std::vector<F32> got = run_gat<F32>(c.g, c.mode);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (size_t k = 0; k < got.size(); k++) {
            ASSERT_TRUE(std::isfinite(got[k])) << c.name << " value " << k;
            EXPECT_NEAR(got[k], expected[k], 1e-5) << c.name << " value " << k;
        }
        // The case with large scores is compared in F32 alone: between 128 and 256 neighbouring
        // fp16 values are 0.125 apart, and such a step in a score moves a coefficient by more than
        // the tolerance used here.
        if (std::string(c.name) != "scores far beyond the exponent's range") {
            std::vector<F32> half = run_gat<F16>(c.g, c.mode);
            for (size_t k = 0; k < half.size(); k++) {
                EXPECT_NEAR(half[k], expected[k], 2e-2) << c.name << " fp16 value " << k;
            }
        }
    }
}

TEST(GAT, EqualScoresIntoANodeShareIt)
{
    // Both edges score 0.5 + 0 + 0.25 = 0.75 into node 2.
    Graph g{3, 1, {0, 1}, {2, 2}, {0.5f, 0.5f, 0.0f}, {0, 0, 0}, {0.25f, 0.25f}};
    std::vector<F32> got = run_gat<F32>(g, AM_None);
    // The row is the target and the column the source: target 2 of 3 nodes starts at 2 * 3 = 6.
    // Two equal scores split the softmax into exact halves, so no tolerance is needed.
    EXPECT_EQ(got[2 * 3 + 0], 0.5f);
    EXPECT_EQ(got[2 * 3 + 1], 0.5f);
}

TEST(GAT, NoHeadsWriteNothing)
{
    // The edges are still there, but with 0 heads the terms are empty and the output is 0 x 3 x 3.
    Graph g{3, 0, {0, 1}, {2, 2}, {}, {}, {}};
    EXPECT_TRUE(run_gat<F32>(g, AM_None).empty());
}

struct GatRefusal {
    const char *name;
    std::vector<I32> src, dst;
    const char *message;
};

TEST(GATDeathTest, NodeNumbersOutsideTheGraphAreRefused)
{
    // Edges and nodes count from 0, so 5 is the first number outside a graph of 5. The last case
    // multiplied by the 2 heads gives 2^31, which a signed 32-bit offset cannot hold, so the node
    // number has to be checked before an offset is formed from it.
    const GatRefusal cases[] = {
        {"a source past the last node", {0, 5}, {1, 1}, "the source node 5 of edge 1 is not a node of the 5"},
        {"a negative target", {0, 1}, {-1, 1}, "the target node -1 of edge 0 is not a node of the 5"},
        {"a target far past the nodes", {0, 1}, {2, 1 << 30}, "the target node 1073741824 of edge 1"},
    };
    for (const GatRefusal &c : cases) {
        Graph g = graph(5, 2, c.src, c.dst, 7);
        EXPECT_FATAL(run_gat<F32>(g, AM_None), c.message) << c.name;
    }
}

TEST(GATDeathTest, TensorsThatDoNotFitEachOther)
{
    ArchInfo arch = arch_info(CPU_GENERAL);
    GATParamSpec p = gat_param(2, AM_None);
    // The fitting setup is 5 nodes, 2 heads and 3 edges. The calls below swap in one unfit tensor
    // or a matching pair of them, so the expected message points at that change.
    Tensor src = tensor_of(desc_of(DT_F32, DF_NORMAL, {5, 2})), fewer = tensor_of(desc_of(DT_F32, DF_NORMAL, {4, 2}));
    Tensor n = tensor_with(desc_of(DT_I32, DF_NCHW, {3}), std::vector<I32>{0, 1, 2});
    Tensor n2 = tensor_with(desc_of(DT_I32, DF_NCHW, {2}), std::vector<I32>{0, 1});
    // Right in count but F32: node numbers must be DT_I32.
    Tensor nf = tensor_of(desc_of(DT_F32, DF_NCHW, {3}));
    Tensor edges = tensor_of(desc_of(DT_F32, DF_NORMAL, {3, 2})), out = tensor_of(desc_of(DT_F32, DF_NCHW, {2, 5, 5}));
    // This graph needs (4 * 3 * 2 + 5 * 2) * 4 = 136 bytes, so 4096 is enough and 8 is not.
    Tensor tmp = scratch(4096), small = scratch(8);
    EXPECT_FATAL(gat(src, n, fewer, n, edges, p, tmp, out, &arch), "differ from the source terms");
    EXPECT_FATAL(gat(src, n2, src, n2, edges, p, tmp, out, &arch), "are not 3 DT_I32 node numbers");
    EXPECT_FATAL(gat(src, nf, src, nf, edges, p, tmp, out, &arch), "are not 3 DT_I32 node numbers");
    EXPECT_FATAL(gat(src, n, src, n, tensor_of(desc_of(DT_F32, DF_NORMAL, {3, 3})), p, tmp, out, &arch),
        "are not 2 DT_F32 values a node and an edge");
    EXPECT_FATAL(gat(src, n, src, n, edges, p, small, out, &arch), "smaller than the");
    EXPECT_FATAL(gat(src, n, src, n, edges, p, tmp, tensor_of(desc_of(DT_F32, DF_NCHW, {2, 4, 4})), &arch),
        "does not hold 2 x 5 x 5 values");
    U32 bytes = 0;
    // 2^20 nodes times 2^12 heads is 2^32 values, whose byte count would wrap to 0 in a U32. What
    // remained would be the 1 MiB for the 16 edges, a plausible but far too small answer.
    EXPECT_FATAL(gat_infer_forward_tmp_bytes_cpu(desc_of(DT_F32, DF_NORMAL, {1u << 20, 1u << 12}),
                     desc_of(DT_F32, DF_NORMAL, {16, 1u << 12}), gat_param(1u << 12, AM_None), &bytes),
        "does not fit 32 bits");
}

}  // namespace
