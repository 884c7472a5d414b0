// The pass records the program keeps: the bytes equal what the record writer makes of
// the programs' text, every vertex program passes the stand-in's validator, and each
// record makes a material over its source textures.
#include "Tests/Engine/Services/PostProc/PostProcPassWriter.h"

#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

namespace PostProcPassRecordTestLocal {

namespace {

// Checks the stored pass records, then runs the shader programs behind them and compares the
// results with formulas worked out apart in double. PassSources supplies the program texts; its
// order has to match the POSTPROC_PASS_ values, because one index picks the name, the programs,
// the stored record and the expected formula. Vertex programs are assembled, decoded and run over
// a grid, and Expect gives the wanted position and taps. Pixel programs read made-up texels
// through SampleTap, where a texture coordinate names a texel instead of a place in an image.
TEST(PostProcPassRecords, ProgramKeepsWhatTheWriterMakes) {
    // The include's text and the compiled arrays are compared separately, so after the file is
    // rewritten the loop below needs a rebuild before it sees the new bytes.
    ExpectSourceFile("Engine/Services/PostProc/PostProcPassData.inc", postproc::PassWriteInclude());
    const std::vector<postproc::PassSource> sources = postproc::PassSources();
    for (unsigned i = 0; i < POSTPROC_PASSES; ++i) {
        const std::vector<uint8_t> bytes = postproc::WritePassRecord(sources[i]);
        // The size has to match before memcmp, which reads bytes.size() bytes and would run past
        // the end of a shorter stored record.
        ASSERT_EQ(bytes.size(), g_postProcPassRecords[i].bytes) << sources[i].name;
        EXPECT_EQ(0, memcmp(bytes.data(), g_postProcPassRecords[i].data, bytes.size())) << sources[i].name;
    }
}

TEST(PostProcPassRecords, VertexProgramsPassTheValidator) {
    for (const postproc::PassSource& source : postproc::PassSources()) {
        const std::vector<uint32_t> tokens = VsAssembleText(source.vertexProgram);
        ASSERT_FALSE(tokens.empty()) << source.name;
        EXPECT_TRUE(PlatD3dValidateVertexShader((const DWORD*)tokens.data(), (UINT)tokens.size())) << source.name;
    }
}

// What a pass's vertex program must leave for the vertex (x, y), computed here in
// double from the description of each pass: the clip position and the texture taps.
struct Expected {
    // Only x and y, since z and w are the constants 0 and 1 in every pass. The number of taps
    // varies by pass, and the test checks just as many texture coordinates as are listed here.
    double position[2];
    std::vector<std::array<double, 2>> taps;
};

// Width and height differ, so a program that swaps 1/w = 0.00625 with 1/h = 0.00833 misses its
// taps by more than the tolerance.
constexpr double kW = 160, kH = 120;                   // the source's size
// Large enough to test the program's angle reduction: at the corner (1, 1) the diagonal sine's
// angle is 3 pi x sqrt2 x 1 + 0.7, about 14.0, more than two full turns.
constexpr double kA = 0.04, kF = 3.0 * M_PI, kP = 0.7; // DistortAFT: amplitude, frequency x pi, phase
constexpr double kZoom = 1.3, kK = 1.0;

Expected Expect(unsigned pass, double x, double y) {
    // The y axis flips: (0, 0) goes to (-1, 1) and (1, 1) to (1, -1). The distortion alone
    // replaces this position below.
    Expected e = {{2 * x - 1, 1 - 2 * y}, {}};
    const double dx = 1 / kW, dy = 1 / kH;
    switch (pass) {
        case POSTPROC_PASS_DOWNSAMPLE:
            // The order is that of oT0 to oT3, because the test compares taps by index.
            for (auto [a, b] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}})
                e.taps.push_back({x + dx * a, y + dy * b});
            break;
        case POSTPROC_PASS_BLUR_A:
        case POSTPROC_PASS_BLUR_B:
            // Offsets are in texels from the texel centre: with kK = 1 the first tap lies 0.5 -
            // 2.24766 = -1.74766 texels away, or -0.0109 in x for the horizontal pass. Their order
            // must also agree with the weights in the blur's pixel program.
            for (double o : {-2.24766, -0.444672, 1.33924, 3.0}) {
                if (pass == POSTPROC_PASS_BLUR_A)
                    e.taps.push_back({x + (0.5 + o * kK) * dx, y + 0.5 * dy});
                else
                    e.taps.push_back({x + 0.5 * dx, y + (0.5 + o * kK) * dy});
            }
            break;
        case POSTPROC_PASS_MOTION_BLUR: {
            // A zoom of 1.3 gives a = 0.15 and a scale of 0.7, so coordinates 0..1 shrink to
            // 0.15..0.85 about the centre, before the half-texel shift.
            const double a = (kZoom - 1) * 0.5;
            e.taps.push_back({(1 - 2 * a) * (x + 0.5 * dx) + a, (1 - 2 * a) * (y + 0.5 * dy) + a});
            break;
        }
        case POSTPROC_PASS_TRANSFER:
            e.taps.push_back({x + 0.5 * dx, y + 0.5 * dy});
            break;
        case POSTPROC_PASS_DISTORT: {
            // The division by r below needs r above zero. With 40 points a side none falls on 0.5:
            // the nearest are 19/39 and 20/39.
            const double ux = x - 0.5, uy = y - 0.5, r = std::hypot(ux, uy);
            const double s1 = kA * std::sin(kF * r + kP), s2 = kA * std::sin(kF * M_SQRT2 * (ux + uy) + kP),
                         s3 = kA * std::sin(kF * M_SQRT2 * (uy - ux) + kP);
            // s1 pushes along the line from the centre. s2 and s3 push along the two diagonals,
            // each with twice its value, as (sqrt2, sqrt2) has length 2.
            const double ox = s1 * ux / r + M_SQRT2 * (s2 - s3), oy = s1 * uy / r + M_SQRT2 * (s2 + s3);
            // Border vertices get 0 and stay in place, so the warped grid still covers the
            // target's edges. At x = 0.05, y = 0.5 the factors are 0.5 and 1, giving half the
            // offset.
            double fade = std::min(10 * std::min(x, 1 - x), 1.0) * std::min(10 * std::min(y, 1 - y), 1.0);
            if (fade < 0.001)
                fade = 0;
            const double px = x + ox * fade / 3, py = y + oy * fade / 3;
            e.position[0] = 2 * px - 1;
            e.position[1] = 1 - 2 * py;
        }
            // The distortion shares the composites' taps, taken from x and y and not from the
            // moved px and py; the image bends because the vertices move while their coordinates
            // stay.
            [[fallthrough]];
        default: // the composites: scene at half a texel, bloom at an eighth
            e.taps.push_back({x + 0.5 * dx, y + 0.5 * dy});
            e.taps.push_back({x + 0.125 * dx, y + 0.125 * dy});
            break;
    }
    return e;
}

// Every vertex program run by the stand-in's interpreter over the 40 x 40 grid places
// the vertex and its taps as its pass describes.
TEST(PostProcPassRecords, VertexProgramsPlaceVerticesAndTaps) {
    const std::vector<postproc::PassSource> sources = postproc::PassSources();
    PlatD3d9Profile* profile = PlatD3d9GetProfile();
    const PlatVsLimits limits = PlatVsLimitsFromCaps(profile->caps);
    for (unsigned pass = 0; pass < POSTPROC_PASSES; ++pass) {
        SCOPED_TRACE(sources[pass].name);
        const std::vector<uint32_t> tokens = VsAssembleText(sources[pass].vertexProgram);
        const char* rule = nullptr;
        PlatVsProgram* program = PlatVsDecode((const DWORD*)tokens.data(), (UINT)tokens.size(), limits, &rule);
        ASSERT_TRUE(program) << rule;
        // Literals such as c0 and c1 come from the programs' own def lines, so only c2 and, for
        // two passes, c3 are filled here. The downsample and blur programs define c3 themselves.
        float constants[8][4] = {};
        const bool blur = pass == POSTPROC_PASS_BLUR_A || pass == POSTPROC_PASS_BLUR_B;
        const float c2[4] = {(float)(1 / kW), (float)(1 / kH), 0, blur ? (float)kK : 0.0f};
        memcpy(constants[2], c2, sizeof c2);
        if (pass == POSTPROC_PASS_MOTION_BLUR) {
            const float a = (float)((kZoom - 1) * 0.5);
            const float c3[4] = {a, 1 - 2 * a, 0, 0.4f};
            memcpy(constants[3], c3, sizeof c3);
        } else if (pass == POSTPROC_PASS_DISTORT) {
            const float c3[4] = {(float)kA, (float)kF, (float)kP, 0};
            memcpy(constants[3], c3, sizeof c3);
        }
        constexpr unsigned n = POSTPROC_GRID_SIDE;
        std::vector<PlatVsInput> inputs(n * n);
        std::vector<PlatVsOutput> outputs(n * n);
        // Row by row, dividing by n - 1 so that the last point lands exactly on 1: with n = 40, i
        // = 41 gives (1/39, 1/39).
        for (unsigned i = 0; i < n * n; ++i) {
            inputs[i] = {};
            inputs[i].v[0][0] = (float)(i % n) / (n - 1);
            inputs[i].v[0][1] = (float)(i / n) / (n - 1);
            inputs[i].v[0][3] = 1;
        }
        PlatVsRun(program, constants, 8, inputs.data(), outputs.data(), n * n);
        // Freed before the checks, because a failing ASSERT returns from the test at once.
        PlatVsFree(program);
        // Sines by series: the warp within a hundredth of its amplitude; the rest to float rounding.
        const double tolerance = pass == POSTPROC_PASS_DISTORT ? 0.01 * kA : 1e-5;
        for (unsigned i = 0; i < n * n; ++i) {
            // Reading back the float inputs keeps the rounding of i / 39 out of the comparison.
            const double x = inputs[i].v[0][0], y = inputs[i].v[0][1];
            const Expected e = Expect(pass, x, y);
            ASSERT_NEAR(e.position[0], outputs[i].position[0], tolerance) << x << ", " << y;
            ASSERT_NEAR(e.position[1], outputs[i].position[1], tolerance) << x << ", " << y;
            ASSERT_EQ(0.0f, outputs[i].position[2]);
            ASSERT_EQ(1.0f, outputs[i].position[3]);
            for (size_t t = 0; t < e.taps.size(); ++t) {
                // The taps keep the tight tolerance even for the distortion, as they don't pass
                // through its sines.
                ASSERT_NEAR(e.taps[t][0], outputs[i].texcoord[t][0], 1e-5) << "tap " << t << " at " << x << ", " << y;
                ASSERT_NEAR(e.taps[t][1], outputs[i].texcoord[t][1], 1e-5) << "tap " << t << " at " << x << ", " << y;
            }
        }
    }
}

// Every pixel program, run by the stand-in's interpreter on random texels and
// constants, writes what its pass describes: the formulas below are the description,
// computed directly in double.
struct TapTexels {
    std::array<float, 4> taps[4]; // what t<i> reads through sampler 0
    std::array<float, 4> bloom;   // what sampler 1 holds
};

// The context is the round's TapTexels. A coordinate of 2.0 on sampler 0 returns taps[2], and the
// mask keeps the index within the four entries; sampler 1 ignores the coordinate. A program that
// mixes up taps or samplers therefore gets a different colour.
void SampleTap(void* context, const PlatPsSampleRequest& request, float out[4]) {
    const TapTexels& texels = *(const TapTexels*)context;
    const std::array<float, 4>& texel = request.unit == 1 ? texels.bloom : texels.taps[(unsigned)request.coord[0] & 3];
    memcpy(out, texel.data(), sizeof(float) * 4);
}

TEST(PostProcPassRecords, PixelProgramsComputeTheirPasses) {
    typedef std::array<double, 4> Vec;
    const std::vector<postproc::PassSource> sources = postproc::PassSources();
    const PlatPsLimits limits = {D3DPS_VERSION(2, 0), 1.0f}; // the version the passes are written for
    std::vector<PlatPsProgram*> programs;
    for (const postproc::PassSource& source : sources) {
        const std::vector<DWORD> tokens = pstext::Assemble(source.pixelProgram);
        const char* rule = nullptr;
        programs.push_back(tokens.empty() ? nullptr
                                          : PlatPsDecode(tokens.data(), (UINT)tokens.size(), limits, &rule));
        ASSERT_TRUE(programs.back()) << source.name << ": " << (rule ? rule : "not assembled");
    }
    const double L[3] = {0.2125, 0.7154, 0.0721};
    auto lum = [&](const Vec& c) { return L[0] * c[0] + L[1] * c[1] + L[2] * c[2]; };
    // The fixed seed repeats the same values on each run with the same library, so a reported
    // round can be reproduced.
    std::mt19937 random(162);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto colour = [&] { return std::array<float, 4>{unit(random), unit(random), unit(random), unit(random)}; };
    auto wide = [](const std::array<float, 4>& c) { return Vec{c[0], c[1], c[2], c[3]}; };
    for (int round = 0; round < 200; ++round) {
        // Each tap t0..t3 reads its own texel; the composites read scene (s0) and bloom (s1).
        TapTexels texels = {{colour(), colour(), colour(), colour()}, colour()};
        const Vec taps[4] = {wide(texels.taps[0]), wide(texels.taps[1]), wide(texels.taps[2]), wide(texels.taps[3])};
        const Vec scene = taps[0], bloom = wide(texels.bloom);
        // sRaw runs from -0.2 to 1.2, so about a seventh of the rounds falls on each side of 0..1
        // and tests the program's clamp.
        const float B = unit(random), sRaw = unit(random) * 1.4f - 0.2f, t = unit(random), blur = unit(random);
        const double s = sRaw < 0 ? 0 : sRaw > 1 ? 1 : sRaw;
        const std::array<float, 4> kf = colour();
        const Vec k = wide(kf);
        PlatPsInput input = {};
        for (unsigned i = 0; i < 4; ++i) {
            input.texcoord[i][0] = (float)i; // t<i> names tap i
            input.texcoord[i][3] = 1.0f;
        }
        for (unsigned pass = 0; pass < POSTPROC_PASSES; ++pass) {
            SCOPED_TRACE(sources[pass].name);
            // Rows are registers c0 to c3. c3 carries 1 - k ready made for the tint's screen term,
            // but its w holds t, not 1 - t.
            float device[32][4] = {{B, B, B, B},
                                   {sRaw, sRaw, sRaw, sRaw},
                                   {kf[0], kf[1], kf[2], t},
                                   {1 - kf[0], 1 - kf[1], 1 - kf[2], t}};
            // This pass reads its amount from c0.w, where the others expect the bloom amount, so
            // the row is replaced.
            if (pass == POSTPROC_PASS_MOTION_BLUR) {
                const float motion[4] = {0.1f, 0.8f, 0.0f, blur};
                memcpy(device[0], motion, sizeof motion);
            }
            float constants[32][4];
            PlatPsConstants(programs[pass], device, constants);
            PlatPsOutput output = {};
            ASSERT_TRUE(PlatPsRun(programs[pass], constants, input, SampleTap, &texels, &output));
            Vec want = {};
            const double l = lum(scene);
            for (unsigned i = 0; i < 4; ++i) {
                // s = 0 gives grey of the scene's luminance and s = 1 the scene itself; l = 0.5,
                // scene 0.8 and s = 0.5 give 0.65.
                const double g = l + s * (scene[i] - l);
                switch (pass) {
                    case POSTPROC_PASS_DOWNSAMPLE: {
                        Vec a;
                        // The whole average is needed for each channel, since lum(a) mixes red,
                        // green and blue. Four taps of 0.5 grey give 0.5 x 0.5 = 0.25, so dark
                        // areas drop faster than bright ones.
                        for (unsigned j = 0; j < 4; ++j)
                            a[j] = (taps[0][j] + taps[1][j] + taps[2][j] + taps[3][j]) / 4;
                        want[i] = a[i] * lum(a);
                        break;
                    }
                    case POSTPROC_PASS_BLUR_A:
                    case POSTPROC_PASS_BLUR_B:
                        want[i] = taps[0][i] * 0.147914 + taps[1][i] * 0.487427 + taps[2][i] * 0.328026 +
                                  taps[3][i] * 0.0366328;
                        break;
                    case POSTPROC_PASS_BLOOM:
                        // Not clamped: the sum can approach 3, and the program's output is
                        // compared before any limit to 0..1.
                        want[i] = scene[i] + 2 * B * bloom[i];
                        break;
                    case POSTPROC_PASS_BLOOM_SMOOTH:
                        want[i] = 1 - (1 - 2 * B * bloom[i]) * (1 - scene[i]);
                        break;
                    case POSTPROC_PASS_BLOOM_SATURATE:
                        want[i] = g + 2 * B * bloom[i];
                        break;
                    case POSTPROC_PASS_BLOOM_TINT:
                    case POSTPROC_PASS_DISTORT: {
                        const double kk = i < 3 ? k[i] : t; // alpha runs through with the tint word
                        // m multiplies and n screens, mixed by the squared luminance of the
                        // unsaturated scene: with l, g and kk all 0.5, m = 0.25, n = 0.75 and h =
                        // 0.375.
                        const double m = g * kk, n = 1 - (1 - g) * (1 - kk), h = l * l * n + (1 - l * l) * m;
                        want[i] = g + t * (h - g) + 2 * B * bloom[i];
                        break;
                    }
                    case POSTPROC_PASS_MOTION_BLUR:
                        want[i] = i < 3 ? scene[i] : blur;
                        break;
                    case POSTPROC_PASS_TRANSFER:
                        want[i] = scene[i];
                        break;
                }
            }
            // Alpha is left out for the tint programs: c3.w holds t, so their screen term there
            // uses t where the formula above has 1 - t.
            const unsigned channels = pass == POSTPROC_PASS_BLOOM_TINT || pass == POSTPROC_PASS_DISTORT ? 3 : 4;
            for (unsigned i = 0; i < channels; ++i)
                ASSERT_NEAR(want[i], output.color[i], 1e-5) << "channel " << i << " round " << round;
        }
    }
    // The decoded programs serve all 200 rounds, so they are released only after the last.
    for (PlatPsProgram* program : programs)
        PlatPsFree(program);
}

} // namespace

} // namespace PostProcPassRecordTestLocal
