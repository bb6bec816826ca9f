// The image resize library: output shapes and scratch sizes over case tables, the portable bilinear and the
// nearest-neighbour kernels against scalar models, the front-end's same-size copy and mode dispatch, and the
// refusals; a resize network through the C interface and the model records it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "detect_test_util.h"
#include "engine_network.h"
#include "image.h"
#include "image_cpu.h"
#include "image_general.h"
#include "model_writer.h"

namespace {

using namespace detect_test;

// Builds a parameter record that asks for an explicit size, height first and width second. Zeroing
// the record first leaves num_scales and the scales at 0, so the sizes are what the shape code has
// to go by. num is the count of sizes in use: with 1 the width entry stays in the record but the
// output gets width 1. mode, trans and round are plain U32, which lets tests pass values such as 9
// that have no meaning to the library.
ResizeParamSpec sizes_param(
    U32 oh, U32 ow, U32 num = 2, U32 mode = RESIZE_BILINEAR, U32 trans = COORD_HALF_PIXEL, U32 round = ROUND_FLOOR)
{
    ResizeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.sizes[0] = oh;
    p.sizes[1] = ow;
    p.num_sizes = num;
    p.mode = mode;
    p.trans_mode = trans;
    p.round_mode = round;
    return p;
}

ResizeParamSpec scales_param(F32 sh, F32 sw, U32 numScales)
{
    // Starting from num_sizes 0 is what makes the shape code use the scales. The mode, coordinate
    // and rounding fields keep the defaults of sizes_param.
    ResizeParamSpec p = sizes_param(0, 0, 0);
    // Scales run batch, channel, height, width, so the two leading ones are set to 1 and the
    // spatial ones sit at indices 2 and 3. With numScales 3 the width scale is stored but not
    // counted, and the output width becomes 1.
    p.scales[0] = p.scales[1] = 1.0f;
    p.scales[2] = sh;
    p.scales[3] = sw;
    p.num_scales = numScales;
    return p;
}

// ---- output shape ----

struct ShapeCase {
    const char *name;
    TensorDesc input;
    ResizeParamSpec p;
    TensorDesc expected;
};

TEST(ResizeShape, OutputDescriptorsOverACaseTable)
{
    // Sizes and scales act on height and width only. A 3-D input has no width, so the second value
    // (99, or the scale 5.0) is ignored. Scaled lengths are cut down: 5 x 1.5 = 7.5 gives 7. The
    // plain inputs with 8 and 16 channels, both multiples of 8, come out as NCHWC8, even at rank
    // 3, while 12 channels keep their layout.
    const ShapeCase cases[] = {
        {"3-D with sizes", desc_of(DT_F32, DF_MTK, {1, 3, 5}), sizes_param(7, 99), desc_of(DT_F32, DF_MTK, {1, 3, 7})},
        {"num_sizes 1 gives width 1", desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), sizes_param(6, 9, 1),
            desc_of(DT_F32, DF_NCHW, {1, 3, 6, 1})},
        {"scales without the width scale", desc_of(DT_F32, DF_NCHW, {1, 3, 5, 4}), scales_param(1.5f, 2.0f, 3),
            desc_of(DT_F32, DF_NCHW, {1, 3, 7, 1})},
        {"scales truncate", desc_of(DT_F16, DF_NCHW, {2, 3, 5, 4}), scales_param(1.5f, 2.0f, 4),
            desc_of(DT_F16, DF_NCHW, {2, 3, 7, 8})},
        {"16 channels become blocked", desc_of(DT_F32, DF_NCHW, {1, 16, 2, 2}), sizes_param(4, 4),
            desc_of(DT_F32, DF_NCHWC8, {1, 16, 4, 4})},
        {"12 channels stay plain", desc_of(DT_F32, DF_NCHW, {1, 12, 2, 2}), sizes_param(4, 4),
            desc_of(DT_F32, DF_NCHW, {1, 12, 4, 4})},
        {"NCHWC16 stays", desc_of(DT_F32, DF_NCHWC16, {1, 16, 2, 2}), sizes_param(3, 3),
            desc_of(DT_F32, DF_NCHWC16, {1, 16, 3, 3})},
        {"3-D, 8 channels", desc_of(DT_U8, DF_MTK, {2, 8, 3}), scales_param(2.0f, 5.0f, 4),
            desc_of(DT_U8, DF_NCHWC8, {2, 8, 6})},
    };
    for (const ShapeCase &c : cases) {
        Tensor in = Tensor(CPUMem), out = Tensor(CPUMem);
        in.resize(c.input);
        // The processor kind is fixed to the general one here; the kinds are compared in the
        // scratch and front-end tests.
        ArchInfo archInfo = arch_info(CPU_GENERAL);
        ASSERT_EQ(resize_infer_output_size(&in, c.p, &out, &archInfo), SUCCESS) << c.name;
        TensorDesc got = out.get_desc();
        TensorDesc want = c.expected;
        if (want.nDims == 3) {
            want.dims[3] = 1;  // the slot outside a 3-D descriptor is written as 1
        }
        EXPECT_EQ(got.dt, want.dt) << c.name;
        EXPECT_EQ(got.df, want.df) << c.name;
        EXPECT_EQ(got.nDims, want.nDims) << c.name;
        // The loop runs over DIM_LEN rather than nDims, so slots beyond the rank are compared too.
        // That is why the expected 3-D descriptor needs its fourth slot patched above.
        for (U32 i = 0; i < DIM_LEN; i++) {
            EXPECT_EQ(got.dims[i], want.dims[i]) << c.name << " dim " << i;
        }
    }
}

TEST(ResizeShapeDeathTest, RanksOtherThanThreeOrFourAndScalesThatGiveNoSizeEndTheProcess)
{
    TensorDesc out;
    // The rank is checked before the sizes matter: 2 x 2 would be a fine request for a 4-D input.
    EXPECT_FATAL(resize_infer_output_size_cpu(desc_of(DT_F32, DF_NORMAL, {4, 5}), sizes_param(2, 2), &out),
        "can support to resize 2-dim tensor\\.");
    EXPECT_FATAL(
        resize_infer_output_size_cpu(desc_of(DT_F32, DF_NCHW, {1, 1, 4, 5}), scales_param(-1.0f, 1.0f, 4), &out),
        "height 4 times the scale -1 gives no output size");
    EXPECT_FATAL(resize_infer_output_size_cpu(desc_of(DT_F32, DF_NCHW, {1, 1, 4, 5}),
                     scales_param(1.0f, std::numeric_limits<F32>::quiet_NaN(), 4), &out),
        "width 5 times the scale nan gives no output size");
    // 4 x 2e9 is 8e9, more than the 4294967295 a U32 can hold, so the scaled height must be
    // refused before it is converted to an integer.
    EXPECT_FATAL(
        resize_infer_output_size_cpu(desc_of(DT_F32, DF_NCHW, {1, 1, 4, 5}), scales_param(2e9f, 1.0f, 4), &out),
        "gives no output size");
    // The null output is caught in the wrapper that takes tensors, so this input needs no shape.
    Tensor in = Tensor(CPUMem);
    ArchInfo archInfo = arch_info(CPU_GENERAL);
    EXPECT_FATAL(resize_infer_output_size(&in, sizes_param(2, 2), nullptr, &archInfo), "NULL_POINTER");
}

// ---- scratch ----

TEST(ResizeScratch, BytesOfTheBlockedCopiesByProcessorKind)
{
    // On the ARM and AVX2 kinds a plain layout needs room for a blocked copy of input and output,
    // with channels rounded up to a multiple of 8. For 3 channels in single precision, 4x5 to
    // 8x10: (8 x 20 + 8 x 80) x 4 = 3200 bytes. With 9 channels the count rounds up to 16. The
    // NCHWC8 pair needs no copies and gives 0, as does the general kind.
    struct Case {
        Arch arch;
        TensorDesc input, output;
        U32 expected;
    } cases[] = {
        {ARM_V8, desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 10}), 3200},
        {X86_AVX2, desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 10}), 3200},
        {ARM_A76, desc_of(DT_F16, DF_MTK, {2, 9, 3}), desc_of(DT_F16, DF_MTK, {2, 9, 6}),
            (2 * 16 * 3 + 2 * 16 * 6) * 2},
        {CPU_GENERAL, desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 10}), 0},
        {ARM_V8, desc_of(DT_F32, DF_NCHWC8, {1, 8, 4, 5}), desc_of(DT_F32, DF_NCHWC8, {1, 8, 8, 10}), 0},
        {MALI, desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 10}), 240},
        {ARCH_UNKNOWN, desc_of(DT_F32, DF_NCHW, {1, 3, 4, 5}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 10}), 0},
    };
    for (const Case &c : cases) {
        Tensor in = Tensor(CPUMem), out = Tensor(CPUMem);
        in.resize(c.input);
        out.resize(c.output);
        ArchInfo archInfo = arch_info(c.arch);
        // A start value that is none of the expected results shows that a count of 0 was really
        // written and not just left over.
        U32 bytes = 12345;
        // The sizes 1 x 1 contradict the output tensors on purpose of the check: the expected
        // counts come from the two descriptors, not from the parameter record.
        ASSERT_EQ(resize_infer_forward_tmp_bytes(in, sizes_param(1, 1), out, &bytes, &archInfo), SUCCESS);
        EXPECT_EQ(bytes, c.expected) << ArchName[c.arch];
    }
}

TEST(ResizeScratchDeathTest, ANullByteCountEndsTheProcess)
{
    Tensor in = Tensor(CPUMem), out = Tensor(CPUMem);
    ArchInfo archInfo = arch_info(ARM_V8);
    EXPECT_FATAL(resize_infer_forward_tmp_bytes(in, sizes_param(1, 1), out, nullptr, &archInfo), "NULL_POINTER");
}

// ---- scalar models ----

struct ModelTap {
    // The two neighbouring source indices on one axis and their weights. Both indices stay within
    // the axis; at the far edge they coincide, and since the weights add up to 1 the result is
    // then the edge sample itself.
    U32 lo, hi;
    F32 wlo, whi;
};

// The bilinear source coordinate of each coordinate mode; an align-corners axis of length 1 takes coordinate 0.
ModelTap model_tap(U32 d, U32 I, U32 O, U32 mode)
{
    F32 s = 0.0f;
    if (mode == COORD_ALIGN_CORNERS) {
        // The case O == 1 is split off because the general formula would divide by O - 1 = 0.
        s = (O == 1) ? 0.0f : ((F32)I - 1.0f) / ((F32)O - 1.0f) * (F32)d;
    } else if (mode == COORD_HALF_PIXEL) {
        // Pixel centres are mapped, so the first outputs of an enlargement fall before the first
        // sample and are clamped to 0. For 2 to 4, d = 0 gives 0.5 x 0.5 - 0.5 = -0.25, hence 0,
        // and d = 1 gives 0.25.
        s = std::max(((F32)d + 0.5f) * ((F32)I / (F32)O) - 0.5f, 0.0f);
    } else if (mode == COORD_HALF_PIXEL_LEN1_ZERO) {
        // An output of length 1 skips this block and keeps s = 0, the one point where this mode
        // parts from the plain half-pixel one.
        if (O >= 2) {
            F32 t = ((F32)d + 0.5f) * ((F32)I / (F32)O);
            F64 r = (F64)t - 0.5;
            s = r < 0.0 ? 0.0f : (F32)r;
        }
    } else {
        s = (F32)I / (F32)O * (F32)d;
    }
    ModelTap t;
    t.lo = std::min((U32)std::floor(s), I - 1);
    t.hi = std::min(t.lo + 1, I - 1);
    // The weight uses lo + 1 and not hi. With hi clamped onto lo, hi - s would turn negative and
    // the weights would no longer add up to 1.
    t.wlo = (F32)(t.lo + 1) - s;
    t.whi = s - (F32)t.lo;
    return t;
}

// Bilinear resize of an NCHW or NCHWC8 tensor in single precision, written in the output layout's order.
std::vector<F32> model_bilinear(const std::vector<F32> &in, TensorDesc idesc, TensorDesc odesc, U32 mode)
{
    // Descriptors hold the innermost dimension first: dims[0] is the width and dims[3] the batch.
    U32 N = idesc.dims[3], C = idesc.dims[2], IH = idesc.dims[1], IW = idesc.dims[0];
    U32 OH = odesc.dims[1], OW = odesc.dims[0];
    std::vector<F32> out((size_t)N * C * OH * OW);
    for (U32 n = 0; n < N; n++) {
        for (U32 c = 0; c < C; c++) {
            for (U32 y = 0; y < OH; y++) {
                ModelTap ty = model_tap(y, IH, OH, mode);
                for (U32 x = 0; x < OW; x++) {
                    ModelTap tx = model_tap(x, IW, OW, mode);
                    // Input and output go through storage_index with their own layout and extents,
                    // so one model covers plain and blocked data on either side.
                    auto at = [&](U32 yy, U32 xx) { return in[storage_index(idesc.df, n, c, yy, xx, C, IH, IW)]; };
                    // The two axis weights are multiplied first and the four terms added in a
                    // fixed order. The tests compare bits, so regrouping this arithmetic, though
                    // equal on paper, could change the last bit and make them fail.
                    F32 v = (ty.wlo * tx.wlo) * at(ty.lo, tx.lo) + (ty.wlo * tx.whi) * at(ty.lo, tx.hi);
                    v = v + (ty.whi * tx.wlo) * at(ty.hi, tx.lo);
                    v = v + (ty.whi * tx.whi) * at(ty.hi, tx.hi);
                    out[storage_index(odesc.df, n, c, y, x, C, OH, OW)] = v;
                }
            }
        }
    }
    return out;
}

// ---- portable bilinear ----

TEST(ResizeBilinearGeneral, EveryCoordinateModeOverShapesEqualsTheScalarModel)
{
    // The sizes mix enlarging, shrinking, one axis of each ({4, 2, 2, 4}), a single-pixel input
    // and a single-pixel output, so edge clamping and the length-1 rules are reached in every
    // mode.
    struct Size {
        U32 ih, iw, oh, ow;
    } sizes[] = {{3, 4, 5, 7}, {4, 2, 2, 4}, {1, 1, 3, 3}, {5, 6, 1, 1}, {2, 3, 4, 9}, {7, 5, 3, 2}};
    // The coordinate modes are the values 0 to 3; 4 is refused, as the death test below shows. The
    // mode also shifts the seed, so each one runs on other input values.
    for (U32 mode = 0; mode < 4; mode++) {
        for (const Size &z : sizes) {
            TensorDesc idesc = desc_of(DT_F32, DF_NCHW, {2, 3, z.ih, z.iw});
            TensorDesc odesc = desc_of(DT_F32, DF_NCHW, {2, 3, z.oh, z.ow});
            std::vector<F32> in = random_values(tensorNumElements(idesc), 7 + mode);
            // The fill value makes an output element the kernel skips show up as a mismatch.
            std::vector<F32> out(tensorNumElements(odesc), -99.0f);
            ASSERT_EQ(resize_bilinear_general(
                          idesc, in.data(), odesc, out.data(), sizes_param(z.oh, z.ow, 2, RESIZE_BILINEAR, mode)),
                SUCCESS);
            std::vector<F32> want = model_bilinear(in, idesc, odesc, mode);
            for (size_t i = 0; i < want.size(); i++) {
                // Comparing bit patterns is stricter than comparing floats: it tells 0 from -0 and
                // allows no rounding tolerance.
                ASSERT_EQ(scalar_model::bits(out[i]), scalar_model::bits(want[i]))
                    << "mode " << mode << " " << z.ih << "x" << z.iw << "->" << z.oh << "x" << z.ow << " at " << i;
            }
        }
    }
}

// An input whose values are their column (or row) index shows the source coordinate each output takes.
std::vector<F32> resize_line(U32 I, U32 O, U32 mode, bool alongRows)
{
    TensorDesc idesc = alongRows ? desc_of(DT_F32, DF_NCHW, {1, 1, I, 1}) : desc_of(DT_F32, DF_NCHW, {1, 1, 1, I});
    TensorDesc odesc = alongRows ? desc_of(DT_F32, DF_NCHW, {1, 1, O, 1}) : desc_of(DT_F32, DF_NCHW, {1, 1, 1, O});
    std::vector<F32> in(I), out(O);
    for (U32 i = 0; i < I; i++) {
        in[i] = (F32)i;
    }
    // The record says 1 x 1 whatever O is, so the output length must come from odesc. EXPECT is
    // used because ASSERT can only stand in a function that returns void.
    EXPECT_EQ(resize_bilinear_general(idesc, in.data(), odesc, out.data(), sizes_param(1, 1, 2, 0, mode)), SUCCESS);
    return out;
}

TEST(ResizeBilinearGeneral, SourceCoordinatesAtTheEdges)
{
    // The coordinates are 0, 0.5, 1 and 1.5. The last one has both neighbours on column 1, so it
    // reads 1 and nothing is extrapolated.
    EXPECT_EQ(resize_line(2, 4, COORD_ASYMMETRIC, false), (std::vector<F32>{0.0f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(resize_line(2, 4, COORD_HALF_PIXEL, false), (std::vector<F32>{0.0f, 0.25f, 0.75f, 1.0f}));
    // The same 4 to 1 shrink under two modes: this one pins the coordinate to 0, while the
    // half-pixel rule on the next line gives 0.5 x 4 - 0.5 = 1.5, midway between rows 1 and 2.
    EXPECT_EQ(resize_line(4, 1, COORD_HALF_PIXEL_LEN1_ZERO, true), (std::vector<F32>{0.0f}));
    EXPECT_EQ(resize_line(4, 1, COORD_HALF_PIXEL, true), (std::vector<F32>{1.5f}));
    EXPECT_EQ(resize_line(1, 5, COORD_ALIGN_CORNERS, false), (std::vector<F32>(5, 0.0f)));
    // Both ends line up, so the step is (3 - 1) / (5 - 1) = 0.5 and the last output lands exactly
    // on column 2.
    EXPECT_EQ(resize_line(3, 5, COORD_ALIGN_CORNERS, false), (std::vector<F32>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f}));
    // An align-corners output of length 1 takes the first row and column, a finite value.
    EXPECT_EQ(resize_line(6, 1, COORD_ALIGN_CORNERS, true), (std::vector<F32>{0.0f}));
    EXPECT_EQ(resize_line(6, 1, COORD_ALIGN_CORNERS, false), (std::vector<F32>{0.0f}));
}

TEST(ResizeBilinearGeneral, BlockedAndPlainLayoutsOnEitherSide)
{
    // Plain to plain is left to the shape test above. 16 channels make two blocks of 8, so a wrong
    // step from one block to the next would show.
    const DataFormat pairs[][2] = {{DF_NCHW, DF_NCHWC8}, {DF_NCHWC8, DF_NCHW}, {DF_NCHWC8, DF_NCHWC8}};
    for (const auto &pair : pairs) {
        TensorDesc idesc = desc_of(DT_F32, pair[0], {1, 16, 3, 4});
        TensorDesc odesc = desc_of(DT_F32, pair[1], {1, 16, 5, 3});
        std::vector<F32> in = random_values(tensorNumElements(idesc), 21);
        std::vector<F32> out(tensorNumElements(odesc));
        ASSERT_EQ(
            resize_bilinear_general(idesc, in.data(), odesc, out.data(), sizes_param(5, 3, 2, 0, COORD_HALF_PIXEL)),
            SUCCESS);
        std::vector<F32> want = model_bilinear(in, idesc, odesc, COORD_HALF_PIXEL);
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(scalar_model::bits(out[i]), scalar_model::bits(want[i]))
                << pair[0] << "->" << pair[1] << " " << i;
        }
    }
}

TEST(ResizeBilinearGeneral, HalfAndByteInputs)
{
    TensorDesc i32 = desc_of(DT_F32, DF_NCHW, {1, 2, 3, 3});
    TensorDesc o32 = desc_of(DT_F32, DF_NCHW, {1, 2, 4, 5});
    std::vector<F32> values = random_values(tensorNumElements(i32), 5);
    // fp16: read as half, computed in single precision, rounded to half once.
    std::vector<F16> h = scalar_model::to_f16(values);
    std::vector<F16> hout(tensorNumElements(o32));
    TensorDesc i16 = i32, o16 = o32;
    // Only the copies change type; i32 and o32 stay single precision because the model works on
    // those.
    i16.dt = o16.dt = DT_F16;
    ASSERT_EQ(
        resize_bilinear_general(i16, h.data(), o16, hout.data(), sizes_param(4, 5, 2, 0, COORD_ASYMMETRIC)), SUCCESS);
    // The model gets the halves widened back, not the original values. Rounding to half has
    // already changed the input, and the kernel sees only the rounded numbers.
    std::vector<F32> want = model_bilinear(to_f32(h), i32, o32, COORD_ASYMMETRIC);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(hout[i].bits(), F16(want[i]).bits()) << i;
    }
    // Bytes into single and half precision.
    std::vector<U8> bytes(tensorNumElements(i32));
    std::vector<F32> asFloat(bytes.size());
    for (size_t i = 0; i < bytes.size(); i++) {
        // The step of 37 spreads the 18 values over the byte range and wraps past 256 (i = 7 gives
        // 259, stored as 3), so values above 127 occur and a signed read would be noticed.
        bytes[i] = (U8)(i * 37 % 256);
        asFloat[i] = (F32)bytes[i];
    }
    TensorDesc iu8 = i32;
    iu8.dt = DT_U8;
    want = model_bilinear(asFloat, i32, o32, COORD_HALF_PIXEL);
    std::vector<F32> fout(want.size());
    ASSERT_EQ(resize_bilinear_general(iu8, bytes.data(), o32, fout.data(), sizes_param(4, 5)), SUCCESS);
    EXPECT_EQ(fout, want);
    // Expected values are those of the single-precision run, rounded to half at the end. hout
    // still holds the earlier fp16 result, which came from other input and another coordinate
    // mode.
    ASSERT_EQ(resize_bilinear_general(iu8, bytes.data(), o16, hout.data(), sizes_param(4, 5)), SUCCESS);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(hout[i].bits(), F16(want[i]).bits()) << i;
    }
}

TEST(ResizeBilinearGeneral, TypePairsWithoutAKernelAreNotSupportedAndWriteNothing)
{
    struct Pair {
        DataType in, out;
    } pairs[] = {{DT_U8, DT_U8}, {DT_F32, DT_F16}, {DT_F16, DT_F32}, {DT_I32, DT_I32}, {DT_I8, DT_F32}};
    for (const Pair &pr : pairs) {
        // Both buffers are made of 4-byte elements, large enough for the widest type in the table,
        // so one pair of vectors serves every case whatever its descriptors say.
        std::vector<F32> in(4, 1.0f), out(16, -3.0f);
        ASSERT_EQ(resize_bilinear_general(desc_of(pr.in, DF_NCHW, {1, 1, 2, 2}), in.data(),
                      desc_of(pr.out, DF_NCHW, {1, 1, 4, 4}), out.data(), sizes_param(4, 4)),
            NOT_SUPPORTED)
            << DataTypeName[pr.in] << "->" << DataTypeName[pr.out];
        EXPECT_EQ(out, std::vector<F32>(16, -3.0f));
    }
}

TEST(ResizeBilinearGeneralDeathTest, RefusedModesShapesAndLayouts)
{
    std::vector<F32> in(64), out(256);
    TensorDesc i4 = desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}), o4 = desc_of(DT_F32, DF_NCHW, {1, 1, 4, 4});
    // 4 is the first value past the known coordinate modes. The patterns are regular expressions,
    // hence the escaped dots and brackets.
    EXPECT_FATAL(resize_bilinear_general(i4, in.data(), o4, out.data(), sizes_param(4, 4, 2, 0, 4)),
        "Resize currently not support this coordinate transformation mode\\.");
    // The kernel itself takes only 4-D descriptors. Rank 3 works through the front-end, as
    // ThreeDimensionalTensorsAndBothModes shows. The pattern quotes the text of the failing call,
    // so renaming the variables in the kernel breaks this test.
    EXPECT_FATAL(
        resize_bilinear_general(desc_of(DT_F32, DF_MTK, {1, 2, 2}), in.data(), o4, out.data(), sizes_param(4, 4)),
        "tensor4dGet\\(inputDesc, &idt, &idf, &in, &ic, &ih, &iw\\)");
    EXPECT_FATAL(
        resize_bilinear_general(i4, in.data(), desc_of(DT_F32, DF_MTK, {1, 4, 4}), out.data(), sizes_param(4, 4)),
        "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    EXPECT_FATAL(
        resize_bilinear_general(i4, in.data(), desc_of(DT_F32, DF_NCHW, {1, 2, 4, 4}), out.data(), sizes_param(4, 4)),
        "in == on && ic == oc");
    // An empty input has no rows to read for a non-empty output.
    EXPECT_FATAL(
        resize_bilinear_general(desc_of(DT_F32, DF_NCHW, {1, 1, 0, 2}), in.data(), o4, out.data(), sizes_param(4, 4)),
        "height 0 and width 2 can not be resized to 4 x 4");
    // A blocked layout needs whole blocks of 8 channels.
    EXPECT_FATAL(resize_bilinear_general(desc_of(DT_F32, DF_NCHWC8, {1, 4, 2, 2}), in.data(),
                     desc_of(DT_F32, DF_NCHW, {1, 4, 4, 4}), out.data(), sizes_param(4, 4)),
        "multiple of 8 channels, not 4");
}

// ---- nearest neighbour ----

// The source columns a nearest-neighbour resize of one row of width I to width O takes.
std::vector<F32> nearest_line(U32 I, U32 O, U32 trans, U32 round)
{
    // As the input holds its own column numbers, the output lists the indices taken; -1 is no
    // column, so it marks an element that was not written.
    std::vector<F32> in(I), out(O, -1.0f);
    for (U32 i = 0; i < I; i++) {
        in[i] = (F32)i;
    }
    EXPECT_EQ(
        resize_nearest_cpu(desc_of(DT_F32, DF_NCHW, {1, 1, 1, I}), in.data(),
            sizes_param(1, O, 2, RESIZE_NEAREST, trans, round), desc_of(DT_F32, DF_NCHW, {1, 1, 1, O}), out.data()),
        SUCCESS);
    return out;
}

TEST(ResizeNearest, SourceIndicesOverACaseTable)
{
    // Each row follows from the coordinate and then the rounding. Asymmetric 5 to 2 gives 0 and
    // 2.5: half-down picks 2, half-away picks 3. Align-corners 3 to 5 gives 0, 0.5, 1, 1.5, 2,
    // where the two rules differ at both halves. Half-pixel 4 to 2 gives 0.5 and 2.5, so floor
    // takes 0 and 2.
    struct Case {
        U32 I, O, trans, round;
        std::vector<F32> columns;
    } cases[] = {
        {2, 4, COORD_ASYMMETRIC, ROUND_FLOOR, {0, 0, 1, 1}},
        {2, 4, COORD_HALF_PIXEL, ROUND_HALF_DOWN, {0, 0, 1, 1}},
        {4, 2, COORD_HALF_PIXEL, ROUND_FLOOR, {0, 2}},
        {5, 2, COORD_ASYMMETRIC, ROUND_HALF_DOWN, {0, 2}},
        {5, 2, COORD_ASYMMETRIC, ROUND_HALF_AWAY, {0, 3}},
        {4, 1, COORD_HALF_PIXEL_LEN1_ZERO, ROUND_FLOOR, {0}},
        {4, 1, COORD_HALF_PIXEL, ROUND_FLOOR, {1}},
        {4, 1, COORD_ALIGN_CORNERS, ROUND_CEIL, {0}},
        {3, 5, COORD_ALIGN_CORNERS, ROUND_HALF_AWAY, {0, 1, 1, 2, 2}},
        {3, 5, COORD_ALIGN_CORNERS, ROUND_HALF_DOWN, {0, 0, 1, 1, 2}},
        // Rounding up would read one past the last column: the index stays at the last one.
        {2, 4, COORD_ASYMMETRIC, ROUND_CEIL, {0, 1, 1, 1}},
        {3, 4, COORD_HALF_PIXEL, ROUND_CEIL, {0, 1, 2, 2}},
        {2, 3, COORD_HALF_PIXEL_LEN1_ZERO, ROUND_HALF_AWAY, {0, 1, 1}},
        {1, 3, COORD_HALF_PIXEL, ROUND_CEIL, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nearest_line(c.I, c.O, c.trans, c.round), c.columns)
            << c.I << "->" << c.O << " trans " << c.trans << " round " << c.round;
    }
}

TEST(ResizeNearest, RowsColumnsChannelsAndLayouts)
{
    // Rows and columns follow the same rule (asymmetric, floor: source = floor(d x I / O)).
    const DataFormat pairs[][2] = {{DF_NCHW, DF_NCHW}, {DF_NCHW, DF_NCHWC8}, {DF_NCHWC8, DF_NCHW}};
    for (const auto &pair : pairs) {
        TensorDesc idesc = desc_of(DT_F32, pair[0], {2, 8, 3, 5});
        TensorDesc odesc = desc_of(DT_F32, pair[1], {2, 8, 7, 2});
        std::vector<F32> in = random_values(tensorNumElements(idesc), 3);
        std::vector<F32> out(tensorNumElements(odesc));
        ASSERT_EQ(resize_nearest_cpu(
                      idesc, in.data(), sizes_param(7, 2, 2, 1, COORD_ASYMMETRIC, ROUND_FLOOR), odesc, out.data()),
            SUCCESS);
        for (U32 n = 0; n < 2; n++) {
            for (U32 c = 0; c < 8; c++) {
                for (U32 y = 0; y < 7; y++) {
                    for (U32 x = 0; x < 2; x++) {
                        // Integer division gives the floor directly: rows 0, 0, 0, 1, 1, 2, 2 and
                        // columns 0, 2. Apart from y = 0, y x 3 / 7 is never a whole number here,
                        // so float rounding in the kernel can not move an index across a boundary.
                        U32 sy = y * 3 / 7, sx = x * 5 / 2;
                        ASSERT_EQ(out[storage_index(pair[1], n, c, y, x, 8, 7, 2)],
                            in[storage_index(pair[0], n, c, sy, sx, 8, 3, 5)]);
                    }
                }
            }
        }
    }
}

TEST(ResizeNearest, TypedInstancesAndRefusedPairs)
{
    TensorDesc idesc = desc_of(DT_F16, DF_NCHW, {1, 1, 1, 3});
    TensorDesc odesc = desc_of(DT_F16, DF_NCHW, {1, 1, 1, 6});
    // The one record serves the whole test; from here on only descriptors and buffers change.
    ResizeParamSpec p = sizes_param(1, 6, 2, 1, COORD_ASYMMETRIC, ROUND_FLOOR);
    // Halves move as bits, NaN payloads included.
    std::vector<U16> h = {0x7E01u, 0x3C00u, 0x8001u}, hout(6);
    ASSERT_EQ(resize_nearest_cpu(idesc, h.data(), p, odesc, hout.data()), SUCCESS);
    // The comparison is on U16 because a NaN does not equal itself as a float, and because
    // arithmetic on the way could alter its payload.
    EXPECT_EQ(hout, (std::vector<U16>{0x7E01u, 0x7E01u, 0x3C00u, 0x3C00u, 0x8001u, 0x8001u}));
    std::vector<U8> bytes = {0, 200, 255};
    idesc.dt = DT_U8;
    std::vector<F32> fout(6);
    // Bytes are converted by value, not scaled: 200 becomes 200.0.
    ASSERT_EQ(resize_nearest_cpu(idesc, bytes.data(), p, desc_of(DT_F32, DF_NCHW, {1, 1, 1, 6}), fout.data()), SUCCESS);
    EXPECT_EQ(fout, (std::vector<F32>{0, 0, 200, 200, 255, 255}));
    ASSERT_EQ(resize_nearest_cpu(idesc, bytes.data(), p, odesc, hout.data()), SUCCESS);
    EXPECT_EQ(
        hout, (std::vector<U16>{0, 0, F16(200.0f).bits(), F16(200.0f).bits(), F16(255.0f).bits(), F16(255.0f).bits()}));
    std::vector<F32> guard(6, 7.0f);
    EXPECT_EQ(
        resize_nearest_cpu(idesc, bytes.data(), p, desc_of(DT_U8, DF_NCHW, {1, 1, 1, 6}), guard.data()), NOT_SUPPORTED);
    // The descriptor now claims three 4-byte elements while the buffer holds three bytes. The call
    // has to refuse the pair before it reads, so adding a kernel for this pair means giving the
    // test a real input first. The same goes for the I32 case.
    idesc.dt = DT_F32;
    EXPECT_EQ(resize_nearest_cpu(idesc, bytes.data(), p, odesc, guard.data()), NOT_SUPPORTED);
    idesc.dt = DT_I32;
    EXPECT_EQ(resize_nearest_cpu(idesc, bytes.data(), p, desc_of(DT_I32, DF_NCHW, {1, 1, 1, 6}), guard.data()),
        NOT_SUPPORTED);
    EXPECT_EQ(guard, std::vector<F32>(6, 7.0f));
}

TEST(ResizeNearestDeathTest, ModesWithoutARuleEndTheProcess)
{
    std::vector<F32> in(4), out(8);
    TensorDesc idesc = desc_of(DT_F32, DF_NCHW, {1, 1, 1, 4}), odesc = desc_of(DT_F32, DF_NCHW, {1, 1, 1, 8});
    for (U32 round : {2u, 3u, 6u}) {
        EXPECT_FATAL(
            resize_nearest_cpu(idesc, in.data(), sizes_param(1, 8, 2, 1, COORD_HALF_PIXEL, round), odesc, out.data()),
            "Resize currently not support this round mode\\.");
    }
    // Coordinate mode 4 and round mode 9 are both unknown; the message shows that the coordinate
    // mode is the one reported.
    EXPECT_FATAL(resize_nearest_cpu(idesc, in.data(), sizes_param(1, 8, 2, 1, 4, 9), odesc, out.data()),
        "Resize currently not support this coordinate transformation mode\\.");
    EXPECT_FATAL(resize_nearest_cpu(idesc, in.data(), sizes_param(1, 8, 2, 1, COORD_HALF_PIXEL, ROUND_FLOOR),
                     desc_of(DT_F32, DF_NCHW, {1, 8}), out.data()),
        "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
}

// ---- front-end ----

Tensor resized(Tensor in, ResizeParamSpec p, Arch arch, Status *status)
{
    ArchInfo archInfo = arch_info(arch);
    Tensor out = Tensor(CPUMem);
    // Runs the calls in the order a caller needs: infer the output shape, allocate from it, ask
    // for the scratch bytes, then resize. Inference must succeed even in the tests where the
    // resize is refused, and the final status goes back through the pointer so that they can check
    // it.
    EXPECT_EQ(resize_infer_output_size(&in, p, &out, &archInfo), SUCCESS);
    // The first tensor served to receive the descriptor; it is replaced by one built from that
    // descriptor before the scratch query and the resize use it.
    out = tensor_of(out.get_desc());
    U32 bytes = 0;
    EXPECT_EQ(resize_infer_forward_tmp_bytes(in, p, out, &bytes, &archInfo), SUCCESS);
    *status = resize(in, scratch(bytes), out, p, &archInfo);
    return out;
}

TEST(ResizeFrontEnd, EqualSizesCopyWhateverTheModeAndReLayABlockedOutput)
{
    std::vector<F32> values = random_values(2 * 3 * 4 * 5, 9);
    Status status;
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), values);
    // Mode 9 has no kernel, so success here proves that equal sizes are handled before the mode is
    // looked at.
    Tensor out = resized(in, sizes_param(4, 5, 2, 9), CPU_GENERAL, &status);
    ASSERT_EQ(status, SUCCESS);
    EXPECT_EQ(values_of<F32>(out), values);
    // 8 plain channels receive a blocked output descriptor: the data follow it.
    values = random_values(8 * 2 * 3, 10);
    in = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 2, 3}), values);
    out = resized(in, sizes_param(2, 3, 2, RESIZE_NEAREST), CPU_GENERAL, &status);
    ASSERT_EQ(status, SUCCESS);
    ASSERT_EQ(out.get_desc().df, DF_NCHWC8);
    std::vector<F32> got = values_of<F32>(out);
    for (U32 c = 0; c < 8; c++) {
        for (U32 y = 0; y < 2; y++) {
            for (U32 x = 0; x < 3; x++) {
                // The right side is the plain index for 2 rows of 3 columns. A raw byte copy would
                // leave the values in that order and fail against the blocked index on the left.
                EXPECT_EQ(got[storage_index(DF_NCHWC8, 0, c, y, x, 8, 2, 3)], values[(c * 2 + y) * 3 + x]);
            }
        }
    }
}

TEST(ResizeFrontEnd, ThreeDimensionalTensorsAndBothModes)
{
    std::vector<F32> values = random_values(2 * 3 * 5, 11);
    Tensor in = tensor_with(desc_of(DT_F32, DF_MTK, {2, 3, 5}), values);
    Status status;
    // One size is given, so only the height changes, from 5 to 8. The model sees the same data as
    // NCHW with width 1, which has the same storage order.
    Tensor out = resized(in, sizes_param(8, 1, 1, RESIZE_BILINEAR, COORD_HALF_PIXEL), CPU_GENERAL, &status);
    ASSERT_EQ(status, SUCCESS);
    EXPECT_EQ(dims_of(out.get_desc()), (std::vector<U32>{2, 3, 8}));
    std::vector<F32> want = model_bilinear(
        values, desc_of(DT_F32, DF_NCHW, {2, 3, 5, 1}), desc_of(DT_F32, DF_NCHW, {2, 3, 8, 1}), COORD_HALF_PIXEL);
    EXPECT_EQ(values_of<F32>(out), want);
    out = resized(in, sizes_param(10, 1, 1, RESIZE_NEAREST, COORD_ASYMMETRIC, ROUND_FLOOR), CPU_GENERAL, &status);
    ASSERT_EQ(status, SUCCESS);
    std::vector<F32> got = values_of<F32>(out);
    // r runs over the 2 x 3 batch and channel pairs. Height 5 to 10 has a step of exactly 0.5, so
    // the floor is y / 2.
    for (U32 r = 0; r < 6; r++) {
        for (U32 y = 0; y < 10; y++) {
            EXPECT_EQ(got[r * 10 + y], values[r * 5 + y / 2]);
        }
    }
}

TEST(ResizeFrontEnd, ModesAndProcessorKindsWithoutAKernelAreNotSupported)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}), std::vector<F32>(4, 1.0f));
    Status status;
    // The output is 3 x 3 and not 2 x 2, because an equal size would be copied and return success
    // before the mode counts.
    resized(in, sizes_param(3, 3, 2, 2), CPU_GENERAL, &status);
    EXPECT_EQ(status, NOT_SUPPORTED);
    resized(in, sizes_param(3, 3, 2, RESIZE_NEAREST), X86_AVX2, &status);
    EXPECT_EQ(status, NOT_SUPPORTED);
    resized(in, sizes_param(3, 3, 2, RESIZE_NEAREST), ARCH_UNKNOWN, &status);
    EXPECT_EQ(status, NOT_SUPPORTED);
    // The nearest entry serves the general and the ARM kinds with the one portable kernel.
    TensorDesc idesc = desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}), odesc = desc_of(DT_F32, DF_NCHW, {1, 1, 3, 3});
    std::vector<F32> src = {1, 2, 3, 4}, dst(9);
    for (Arch arch : {CPU_GENERAL, ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        ArchInfo archInfo = arch_info(arch);
        EXPECT_EQ(resize_nearest_by_arch(idesc, src.data(), odesc, dst.data(), nullptr,
                      sizes_param(3, 3, 2, 1, COORD_ASYMMETRIC, ROUND_FLOOR), &archInfo),
            SUCCESS);
        // Source indices on both axes are floor(0), floor(0.67) and floor(1.33), that is 0, 0, 1:
        // the first row and column appear twice.
        EXPECT_EQ(dst, (std::vector<F32>{1, 1, 2, 1, 1, 2, 3, 3, 4}));
    }
    for (Arch arch : {ARCH_UNKNOWN, MALI, QUALCOMM, X86_AVX2, X86_AVX512}) {
        ArchInfo archInfo = arch_info(arch);
        EXPECT_EQ(resize_nearest_by_arch(idesc, src.data(), odesc, dst.data(), nullptr, sizes_param(3, 3), &archInfo),
            NOT_SUPPORTED);
    }
}

TEST(ResizeFrontEndDeathTest, BilinearWithoutAKernelAndChangedChannelsEndTheProcess)
{
    Tensor in = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}), std::vector<F32>(4, 1.0f));
    Status status;
    // Bilinear and nearest differ on a processor kind without a kernel: nearest returns
    // NOT_SUPPORTED, as tested above, while bilinear ends the process inside resize, so status is
    // never looked at.
    EXPECT_FATAL(resized(in, sizes_param(3, 3), X86_AVX2, &status), "Not Supported\\) = ret");
    // One input channel against two output channels; such a tensor has to be made by hand, since
    // shape inference keeps the channel count.
    Tensor out = tensor_of(desc_of(DT_F32, DF_NCHW, {1, 2, 3, 3}));
    ArchInfo archInfo = arch_info(CPU_GENERAL);
    EXPECT_FATAL(resize(in, scratch(0), out, sizes_param(3, 3), &archInfo), "in == on && ic == oc");
    EXPECT_FATAL(resize(in, scratch(0), tensor_of(desc_of(DT_F32, DF_NCHW, {1, 9})), sizes_param(3, 3), &archInfo),
        "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    // A same-size copy into an output that can not hold the input.
    EXPECT_FATAL(resize(in, scratch(0), tensor_of(desc_of(DT_U8, DF_NCHW, {1, 1, 2, 2})), sizes_param(2, 2), &archInfo),
        "can not hold the input");
}

// ---- networks ----

namespace mw = qiv_model_writer;

mw::ModelDescription resize_model()
{
    // Every call builds a fresh description, so a test may alter its copy without touching
    // another. Operator 0 is the bilinear resize by sizes and operator 1 the nearest one by
    // factors; the refusal cases below rely on that order.
    mw::ModelDescription m;
    EXPECT_TRUE(mw::build_network("shape-resize", 0, &m));
    return m;
}

TEST(ResizeNetwork, BilinearBySizesAndNearestByFactorsThroughTheInterface)
{
    std::vector<F32> input(16);
    for (size_t i = 0; i < input.size(); i++) {
        // The pattern repeats every 7 values while a row has 4, so the four rows differ and a
        // swapped row or column changes the result. The values are exact in single precision.
        input[i] = (F32)(i * i % 7) - 2.5f;
    }
    std::vector<enginetest::TensorData> outputs =
        enginetest::run_network(mw::model_bytes(resize_model()), {enginetest::raw_bytes(input)});
    ASSERT_EQ(outputs.size(), 2u);
    // The order of the outputs is not relied on: they are told apart by name, and the two
    // assertions after the swap catch a name that fits neither.
    const enginetest::TensorData *bilinear = &outputs[0], *nearest = &outputs[1];
    if (bilinear->name != "resized") {
        std::swap(bilinear, nearest);
    }
    ASSERT_EQ(bilinear->name, "resized");
    ASSERT_EQ(nearest->name, "nearest");
    EXPECT_EQ(std::vector<int>({bilinear->n, bilinear->c, bilinear->h, bilinear->w}), std::vector<int>({1, 1, 8, 8}));
    EXPECT_EQ(std::vector<int>({nearest->n, nearest->c, nearest->h, nearest->w}), std::vector<int>({1, 1, 6, 8}));
    TensorDesc idesc = desc_of(DT_F32, DF_NCHW, {1, 1, 4, 4});
    EXPECT_EQ(
        bilinear->floats(), model_bilinear(input, idesc, desc_of(DT_F32, DF_NCHW, {1, 1, 8, 8}), COORD_ALIGN_CORNERS));
    // Asymmetric coordinates rounded down: source index floor(d * I / O).
    std::vector<F32> want;
    for (U32 y = 0; y < 6; y++) {
        for (U32 x = 0; x < 8; x++) {
            // For height 4 to 6 the products are 0, 0.67, 1.33, 2, 2.67 and 3.33, giving rows 0,
            // 0, 1, 2, 2, 3. At y = 3 the product sits right on a whole number, so the ratio is
            // taken first, in single precision, as the stated rule does.
            U32 sy = (U32)std::floor(4.0f / 6.0f * (F32)y), sx = (U32)std::floor(4.0f / 8.0f * (F32)x);
            want.push_back(input[sy * 4 + sx]);
        }
    }
    EXPECT_EQ(nearest->floats(), want);
}

TEST(ResizeNetworkDeathTest, RecordsAndInputsTheLibraryRefuses)
{
    // Each case damages one thing in a good model and names the message expected. In the last one
    // 65536 x 65536 elements of 4 bytes make 2^34 bytes, whose low 32 bits are 0, so a wrapped
    // size would look like an empty output.
    struct Case {
        const char *name;
        void (*change)(mw::ModelDescription *m);
        const char *message;
    } cases[] = {
        {"an unknown mode",
            [](mw::ModelDescription *m) {
                // The size stays 8 x 8, unlike the 4 x 4 input; with equal sizes the copy path
                // would accept the unknown mode.
                ResizeParamSpec p = sizes_param(8, 8, 2, 2, COORD_ALIGN_CORNERS);
                m->operators[0].param = mw::param_bytes(p);
            },
            "got \\(Not Supported\\) = resize\\("},
        {"a factor that gives no size",
            [](mw::ModelDescription *m) {
                ResizeParamSpec p = scales_param(std::numeric_limits<F32>::infinity(), 2.0f, 4);
                m->operators[1].param = mw::param_bytes(p);
            },
            "the height 4 times the scale inf gives no output size"},
        {"a 2-D input",
            [](mw::ModelDescription *m) {
                // 4 x 4 still describes 16 values, the same count as the input passed below, so
                // the rank is what gets refused.
                m->input_descs[0] = desc_of(DT_F32, DF_NORMAL, {4, 4});
            },
            "can support to resize 2-dim tensor"},
        {"an output whose bytes wrap 32 bits",
            [](mw::ModelDescription *m) { m->operators[0].param = mw::param_bytes(sizes_param(0x10000u, 0x10000u)); },
            "Resize resize: the output .* does not fit 32 bits of bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mw::ModelDescription m = resize_model();
        c.change(&m);
        // Writing the model, loading it and running it all happen inside the checked statement, so
        // the case passes at whichever of these stages the process ends, provided the message
        // matches.
        EXPECT_FATAL(
            enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(std::vector<F32>(16))}), c.message);
    }
}

}  // namespace
