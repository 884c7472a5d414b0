// Inverse palette: every key checked against a brute-force search written here from
// the table's rules (nearest opaque entry inside the key's cell window, else the entry
// nearest the cell's centre), over grey ramps, random, clustered and duplicated
// palettes, plus the transparent byte, palettes with no usable entry, and the alpha test.
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ImgPalTestLocal {

namespace {

// Tables built by ImgPalInverseCreate are checked entry by entry against a slow search. Such a
// table maps each 565 colour key to a palette index and holds one more byte, at 65536, naming the
// entry of least alpha. Expected answers for one key by expanding it with KeyColor, picking a cell
// per channel with CellOf and searching the window around that cell before falling back to the
// whole palette. The generators supply palettes that are evenly spread, clustered, duplicated or
// partly transparent. Each table must be released with ImgPalInverseDestroy.
struct Rgb {
    int r, g, b;
};

Rgb ColorOf(uint32_t c) {
    return {(int)((c >> 16) & 0xff), (int)((c >> 8) & 0xff), (int)(c & 0xff)};
}

int Dist(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// The top bits of each field are repeated in its low bits, so full scale stays full: red 31 gives
// 248 | 7 = 255 and red 1 gives 8.
Rgb KeyColor(unsigned key) {
    int r = (int)(key >> 11), g = (int)((key >> 5) & 63), b = (int)(key & 31);
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Cells run from 0 to 14 with centres 16 apart, at 16 * (cell + 1). The value 40 gives (48 >> 4) -
// 1 = 2, centre 48; 0 and 255 compute to -1 and 15 and are clamped.
int CellOf(int v) {
    int c = ((v + 8) >> 4) - 1;
    return c < 0 ? 0 : (c > 14 ? 14 : c);
}

// Windows are 32 wide and overlap their neighbours by 16. Away from the clamped ends, a value lies
// at least 8 inside the window of its own cell.
bool InWindow(int v, int cell) {
    return v >= 16 * cell && v <= 16 * cell + 31;
}

unsigned FirstLeastAlpha(const uint32_t* palette) {
    unsigned best = 0;
    for (unsigned i = 0; i < 256; ++i)
        if ((palette[i] >> 24) < (palette[best] >> 24))
            best = i;
    return best;
}

// What the table must answer for one key.
unsigned Expected(const uint32_t* palette, unsigned key) {
    Rgb k = KeyColor(key);
    int cr = CellOf(k.r), cg = CellOf(k.g), cb = CellOf(k.b);
    // best stays -1 until an entry qualifies, and bestD means nothing before that.
    int best = -1, bestD = 0;
    for (unsigned i = 0; i < 256; ++i) {
        if ((palette[i] >> 24) < 128)
            continue;
        Rgb c = ColorOf(palette[i]);
        if (!InWindow(c.r, cr) || !InWindow(c.g, cg) || !InWindow(c.b, cb))
            continue;
        int d = Dist(c, k);
        if (best < 0 || d < bestD) // lower index wins a tie
            best = (int)i, bestD = d;
    }
    if (best >= 0)
        return (unsigned)best;
    // The distance is now taken from the centre of the cell, so every key of a cell with an empty
    // window gets the same entry.
    Rgb centre{16 * (cr + 1), 16 * (cg + 1), 16 * (cb + 1)};
    for (unsigned i = 0; i < 256; ++i) {
        if ((palette[i] >> 24) < 128)
            continue;
        int d = Dist(ColorOf(palette[i]), centre);
        if (best < 0 || d <= bestD) // later index wins a tie
            best = (int)i, bestD = d;
    }
    return best >= 0 ? (unsigned)best : FirstLeastAlpha(palette);
}

uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

std::vector<uint32_t> GreyRamp() {
    std::vector<uint32_t> p(256);
    for (unsigned i = 0; i < 256; ++i)
        p[i] = Argb(255, i, i, i);
    return p;
}

std::vector<uint32_t> RandomColours(unsigned seed, bool someTransparent) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(256);
    for (uint32_t& c : p) {
        c = rng() | 0xff000000u;
        if (someTransparent && rng() % 4 == 0)
            c = (c & 0xffffff) | ((rng() % 128) << 24);
    }
    return p;
}

std::vector<uint32_t> Clustered(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(256);
    const Rgb centres[3] = {{40, 200, 90}, {220, 30, 30}, {128, 128, 250}};
    // Entries take the three centres in turn, each channel moved by up to 10 and clamped. Cells
    // far from all three hold nothing, which puts the fallback search to work, and alpha stays at
    // 200 or more so that every entry is usable.
    for (unsigned i = 0; i < 256; ++i) {
        Rgb c = centres[i % 3];
        auto jitter = [&](int v) {
            int x = v + (int)(rng() % 21) - 10;
            return (unsigned)(x < 0 ? 0 : (x > 255 ? 255 : x));
        };
        p[i] = Argb(200 + rng() % 56, jitter(c.r), jitter(c.g), jitter(c.b));
    }
    return p;
}

// Pairs of equal colours: entries 2k and 2k + 1 share one colour.
std::vector<uint32_t> Duplicates(unsigned seed) {
    std::vector<uint32_t> p = RandomColours(seed, false);
    for (unsigned i = 0; i < 256; i += 2)
        p[i + 1] = p[i];
    return p;
}

struct PaletteCase {
    const char* name;
    std::vector<uint32_t> palette;
};

std::vector<PaletteCase> Palettes() {
    return {
        {"grey ramp", GreyRamp()},
        {"random", RandomColours(1, false)},
        {"random with transparent entries", RandomColours(2, true)},
        {"clustered", Clustered(3)},
        {"duplicates", Duplicates(4)},
    };
}

TEST(ImgPal, EveryKeyMatchesTheWindowedNearestSearch) {
    for (const PaletteCase& pc : Palettes()) {
        SCOPED_TRACE(pc.name);
        const uint32_t* palette = pc.palette.data();
        uint8_t* inverse = ImgPalInverseCreate(palette);
        ASSERT_NE(inverse, nullptr);
        // These figures are printed and never checked: the window can hide a nearer entry just
        // outside it, which the table's rules allow.
        unsigned notNearest = 0;
        long long excess = 0, worst = 0;
        for (unsigned key = 0; key < 65536; ++key) {
            unsigned want = Expected(palette, key);
            ASSERT_EQ(inverse[key], want) << "key " << key;
            ASSERT_GE(palette[inverse[key]] >> 24, 128u) << "key " << key;
            Rgb k = KeyColor(key);
            int global = INT32_MAX;
            for (unsigned i = 0; i < 256; ++i)
                if ((palette[i] >> 24) >= 128)
                    global = std::min(global, Dist(ColorOf(palette[i]), k));
            // Not negative, because the chosen entry is itself opaque and so took part in the
            // minimum.
            long long extra = Dist(ColorOf(palette[inverse[key]]), k) - global;
            if (extra > 0) {
                ++notNearest;
                excess += extra;
                worst = std::max(worst, extra);
            }
        }
        std::printf("  %-32s keys not the global nearest: %5u, mean excess %.1f, largest %lld\n", pc.name, notNearest,
                    notNearest ? (double)excess / notNearest : 0.0, worst);
        ImgPalInverseDestroy(inverse);
    }
}

TEST(ImgPal, DuplicateColoursGiveTheLowerIndexInsideTheirCells) {
    std::vector<uint32_t> p = Duplicates(9);
    uint8_t* inverse = ImgPalInverseCreate(p.data());
    ASSERT_NE(inverse, nullptr);
    for (unsigned key = 0; key < 65536; ++key) {
        Rgb k = KeyColor(key);
        Rgb c = ColorOf(p[inverse[key]]);
        // An answer inside the window came from the first search, where the lower index of a pair
        // wins, so it is even. Fallback answers take the later index and are left out.
        bool cellHoldsIt = InWindow(c.r, CellOf(k.r)) && InWindow(c.g, CellOf(k.g)) && InWindow(c.b, CellOf(k.b));
        if (cellHoldsIt) {
            ASSERT_EQ(inverse[key] % 2, 0u) << "key " << key;
        }
    }
    ImgPalInverseDestroy(inverse);
}

TEST(ImgPal, GreyRampMapsNearGreyKeysToTheirNearestGrey) {
    std::vector<uint32_t> p = GreyRamp();
    uint8_t* inverse = ImgPalInverseCreate(p.data());
    ASSERT_NE(inverse, nullptr);
    for (unsigned key = 0; key < 65536; ++key) {
        Rgb k = KeyColor(key);
        int lo = std::min({k.r, k.g, k.b}), hi = std::max({k.r, k.g, k.b});
        // Each channel lies within 8 of the nearest grey here, so that grey is inside all three
        // windows and the table must find it. Wider spreads can push it outside.
        if (hi - lo > 8)
            continue;
        // The strict comparison below keeps the darker grey on a tie, matching the lower index
        // that the window search prefers.
        unsigned nearest = 0;
        for (unsigned g = 1; g < 256; ++g)
            if (Dist({(int)g, (int)g, (int)g}, k) < Dist({(int)nearest, (int)nearest, (int)nearest}, k))
                nearest = g;
        ASSERT_EQ(inverse[key], nearest) << "key " << key;
    }
    ImgPalInverseDestroy(inverse);
}

TEST(ImgPal, TransparentByteIsTheFirstEntryOfLeastAlpha) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> alphas; // (entry, alpha); the rest 255
        unsigned want;
    } const cases[] = {
        {"opaque palette", {}, 0},
        {"one transparent entry", {{37, 0}}, 37},
        {"two equally least", {{200, 3}, {90, 3}, {10, 64}}, 90},
        {"least is not zero", {{5, 254}, {6, 200}}, 6},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> p = RandomColours(11, false);
        for (auto [entry, alpha] : c.alphas)
            p[entry] = (p[entry] & 0xffffff) | (alpha << 24);
        uint8_t* inverse = ImgPalInverseCreate(p.data());
        ASSERT_NE(inverse, nullptr);
        EXPECT_EQ(inverse[65536], c.want) << c.name;
        ImgPalInverseDestroy(inverse);
    }
}

TEST(ImgPal, PaletteWithoutOpaqueEntriesGivesAFullTable) {
    for (unsigned seed : {1u, 2u}) {
        std::vector<uint32_t> p = RandomColours(seed, false);
        // Alphas run from 28 to 127, all below 128, so no entry is usable. With seed 1 the least,
        // 28, comes first at entry 14, since 14 * 7 + 1 = 99, and again at 114 and 214; the first
        // must fill the whole table.
        for (unsigned i = 0; i < 256; ++i)
            p[i] = (p[i] & 0xffffff) | ((127 - (i * 7 + seed) % 100) << 24);
        unsigned want = FirstLeastAlpha(p.data());
        uint8_t* inverse = ImgPalInverseCreate(p.data());
        ASSERT_NE(inverse, nullptr);
        EXPECT_EQ(inverse[65536], want);
        for (unsigned key = 0; key < 65536; ++key)
            ASSERT_EQ(inverse[key], want) << "key " << key;
        ImgPalInverseDestroy(inverse);
    }
}

TEST(ImgPal, HasAlpha) {
    std::vector<uint32_t> p = RandomColours(5, false);
    EXPECT_EQ(ImgPalHasAlpha(p.data()), 0);
    // Even alpha 254 in a single entry counts, wherever it stands: first, inside or last.
    for (unsigned entry : {0u, 131u, 255u}) {
        std::vector<uint32_t> q = p;
        q[entry] = (q[entry] & 0xffffff) | (254u << 24);
        EXPECT_EQ(ImgPalHasAlpha(q.data()), 1) << "entry " << entry;
    }
}

TEST(ImgPalDeathTest, DestroyOfNullIsReported) {
    EXPECT_ASSERT_DEATH(ImgPalInverseDestroy(nullptr), "inverse");
}

} // namespace

} // namespace ImgPalTestLocal
