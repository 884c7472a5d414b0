// The ground's DXT1 block arithmetic beside libsquish: blocks per second for blending three
// tile layers into one DXT1 block and for reducing 2 x 2 blocks to the next level, against
// libsquish's range fit and cluster fit encoding the same blended (or averaged) texels,
// which the reference is handed ready made. After the speeds, the RGB error of each
// encoder's blocks against the exact texels (RMSE in 8-bit units, decoded by the image
// library). Reported only; nothing here is a pass mark.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kBlocks = 4096;

struct Stack {
    uint8_t layers[3][16];
};

std::vector<Stack> s_stacks;
std::vector<uint8_t> s_blended;  // RGBA8, 64 bytes a stack: the exact blend of each stack
std::vector<uint8_t> s_sources;  // kBlocks x 4 DXT1 blocks, rows of 2
std::vector<uint8_t> s_averaged; // RGBA8, the exact 2 x 2 averages of each group

inline unsigned Expand5(unsigned v) {
    return v << 3 | v >> 2;
}
inline unsigned Expand6(unsigned v) {
    return v << 2 | v >> 4;
}

// The block's texels at 5/6/5 bits, four-colour palette in integer thirds.
void Texels565(const uint8_t* block, unsigned out[16][3]) {
    unsigned p[4][3];
    for (unsigned i = 0; i < 2; ++i) {
        const unsigned w = block[2 * i] | block[2 * i + 1] << 8;
        p[i][0] = w >> 11, p[i][1] = w >> 5 & 0x3F, p[i][2] = w & 0x1F;
    }
    for (unsigned ch = 0; ch < 3; ++ch) {
        p[2][ch] = (2 * p[0][ch] + p[1][ch] + 1) / 3;
        p[3][ch] = (p[0][ch] + 2 * p[1][ch] + 1) / 3;
    }
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | (uint32_t)block[7] << 24;
    for (unsigned t = 0; t < 16; ++t)
        memcpy(out[t], p[indices >> (2 * t) & 3], sizeof out[t]);
}

void ToRgba(const double texels[16][3], uint8_t* rgba) {
    for (unsigned t = 0; t < 16; ++t) {
        rgba[4 * t + 0] = (uint8_t)std::lround(texels[t][0] * 255.0 / 31.0);
        rgba[4 * t + 1] = (uint8_t)std::lround(texels[t][1] * 255.0 / 63.0);
        rgba[4 * t + 2] = (uint8_t)std::lround(texels[t][2] * 255.0 / 31.0);
        rgba[4 * t + 3] = 255;
    }
}

// Tile-like blocks: a colour ramp per block, smooth coverage shapes per layer.
void BuildInputs() {
    std::mt19937 random(2024);
    auto block = [&](uint8_t* out) {
        const unsigned r = random() % 32, g = random() % 64, b = random() % 32;
        const uint16_t c0 = (uint16_t)(r << 11 | g << 5 | b);
        const uint16_t c1 = (uint16_t)((r / 2) << 11 | (g / 2) << 5 | (b / 2));
        const uint32_t indices = (uint32_t)random();
        const uint16_t hi = c0 > c1 ? c0 : c1, lo = c0 > c1 ? c1 : c0;
        out[0] = (uint8_t)hi, out[1] = (uint8_t)(hi >> 8), out[2] = (uint8_t)lo, out[3] = (uint8_t)(lo >> 8);
        memcpy(out + 4, &indices, 4);
    };
    s_stacks.resize(kBlocks);
    s_blended.resize(kBlocks * 64);
    for (unsigned i = 0; i < kBlocks; ++i) {
        Stack& s = s_stacks[i];
        for (unsigned l = 0; l < 3; ++l) {
            uint64_t coverage = 0;
            const int edge = (int)(random() % 8) - 2;
            for (unsigned t = 0; t < 16; ++t) {
                const int v = l == 0 ? 15 : std::min(15, std::max(0, ((int)(t % 4) + (int)(t / 4) - edge) * 5));
                coverage |= (uint64_t)v << (4 * t);
            }
            memcpy(s.layers[l], &coverage, 8);
            block(s.layers[l] + 8);
        }
        double work[16][3];
        unsigned texels[16][3];
        Texels565(s.layers[0] + 8, texels);
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned ch = 0; ch < 3; ++ch)
                work[t][ch] = texels[t][ch];
        for (unsigned l = 1; l < 3; ++l) {
            uint64_t coverage;
            memcpy(&coverage, s.layers[l], 8);
            Texels565(s.layers[l] + 8, texels);
            for (unsigned t = 0; t < 16; ++t) {
                const double a = (double)(coverage >> (4 * t) & 0xF) / 15.0;
                for (unsigned ch = 0; ch < 3; ++ch)
                    work[t][ch] = a * texels[t][ch] + (1 - a) * work[t][ch];
            }
        }
        ToRgba(work, &s_blended[(size_t)i * 64]);
    }
    s_sources.resize((size_t)kBlocks * 4 * 8);
    s_averaged.resize(kBlocks * 64);
    for (unsigned i = 0; i < kBlocks; ++i) {
        uint8_t* group = &s_sources[(size_t)i * 32];
        for (unsigned q = 0; q < 4; ++q)
            block(group + 8 * q);
        unsigned quads[4][16][3];
        for (unsigned q = 0; q < 4; ++q)
            Texels565(group + 8 * q, quads[q]);
        double averaged[16][3];
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 4; ++x) {
                const unsigned(&from)[16][3] = quads[(y / 2) * 2 + x / 2];
                const unsigned t = 2 * (y % 2) * 4 + 2 * (x % 2);
                for (unsigned ch = 0; ch < 3; ++ch)
                    averaged[y * 4 + x][ch] =
                        (from[t][ch] + from[t + 1][ch] + from[t + 4][ch] + from[t + 5][ch]) / 4.0;
            }
        ToRgba(averaged, &s_averaged[(size_t)i * 64]);
    }
}

void BlendOurs(benchmark::State& state) {
    uint8_t out[8];
    for (auto _ : state) {
        for (const Stack& s : s_stacks) {
            const uint8_t* layers[3] = {s.layers[0], s.layers[1], s.layers[2]};
            TrnDxtBlend(layers, layers + 3, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

void ReduceOurs(benchmark::State& state) {
    uint8_t out[8];
    for (auto _ : state) {
        // Each group is stored as two rows of two blocks.
        for (unsigned i = 0; i < kBlocks; ++i) {
            TrnDxtReduce(&s_sources[(size_t)i * 32], 2, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

void Squish(benchmark::State& state, const std::vector<uint8_t>* texels, int fit) {
    uint8_t out[8];
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlocks; ++i) {
            squish::Compress(&(*texels)[(size_t)i * 64], out, squish::kDxt1 | fit);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

double Rmse(const std::vector<uint8_t>& exact, const std::vector<uint8_t>& blocks) {
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &kind, &mode);
    double sum = 0;
    for (unsigned i = 0; i < kBlocks; ++i) {
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, &blocks[(size_t)i * 8], kind, mode);
        for (unsigned t = 0; t < 16; ++t) {
            const uint8_t* want = &exact[(size_t)i * 64 + 4 * t];
            const int got[3] = {(int)(texels[t] >> 16 & 0xFF), (int)(texels[t] >> 8 & 0xFF), (int)(texels[t] & 0xFF)};
            for (unsigned ch = 0; ch < 3; ++ch)
                sum += (double)(got[ch] - want[ch]) * (got[ch] - want[ch]);
        }
    }
    return std::sqrt(sum / (kBlocks * 48.0));
}

void PrintErrors() {
    std::vector<uint8_t> ours(kBlocks * 8), range(kBlocks * 8), cluster(kBlocks * 8);
    const struct {
        const char* name;
        const std::vector<uint8_t>* exact;
        bool blend;
    } cases[] = {{"Blend", &s_blended, true}, {"Reduce", &s_averaged, false}};
    printf("RGB RMSE against the exact texels (8-bit units; ratio = squish's / ours, above 1: ours is closer)\n");
    for (const auto& c : cases) {
        for (unsigned i = 0; i < kBlocks; ++i) {
            if (c.blend) {
                const Stack& s = s_stacks[i];
                const uint8_t* layers[3] = {s.layers[0], s.layers[1], s.layers[2]};
                TrnDxtBlend(layers, layers + 3, &ours[(size_t)i * 8]);
            } else {
                TrnDxtReduce(&s_sources[(size_t)i * 32], 2, &ours[(size_t)i * 8]);
            }
            squish::Compress(&(*c.exact)[(size_t)i * 64], &range[(size_t)i * 8], squish::kDxt1 | squish::kColourRangeFit);
            squish::Compress(&(*c.exact)[(size_t)i * 64], &cluster[(size_t)i * 8],
                             squish::kDxt1 | squish::kColourClusterFit);
        }
        const double e[3] = {Rmse(*c.exact, ours), Rmse(*c.exact, range), Rmse(*c.exact, cluster)};
        printf("  %-7s ours %.2f  squish range %.2f (%.2f)  squish cluster %.2f (%.2f)\n", c.name, e[0], e[1],
               e[1] / e[0], e[2], e[2] / e[0]);
    }
}

} // namespace

int main(int argc, char** argv) {
    BuildInputs();
    benchmark::RegisterBenchmark("Blend/ours", BlendOurs);
    benchmark::RegisterBenchmark("Blend/squish range", Squish, &s_blended, (int)squish::kColourRangeFit);
    benchmark::RegisterBenchmark("Blend/squish cluster", Squish, &s_blended, (int)squish::kColourClusterFit);
    benchmark::RegisterBenchmark("Reduce/ours", ReduceOurs);
    benchmark::RegisterBenchmark("Reduce/squish range", Squish, &s_averaged, (int)squish::kColourRangeFit);
    benchmark::RegisterBenchmark("Reduce/squish cluster", Squish, &s_averaged, (int)squish::kColourClusterFit);
    BenchRunWithRatios(&argc, argv);
    PrintErrors();
    return 0;
}
