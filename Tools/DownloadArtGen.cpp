// DownloadArtGen: draws the download dialogs' artwork and writes it as C++ source
// that the downloader includes: images as DXT1 blocks (4 x 4 texels, a texel of
// alpha 0 transparent) compressed with the program's own compressor, and the three
// background patterns as lists of colours.
//
// Usage: DownloadArtGen <output>
// The pictures are made from formulas, so the output depends on nothing but this
// file and the compressor: every build writes the same bytes.
#include "Base/Compress/Compress.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// An ARGB texel of the picture at (x, y); alpha 0 is transparent, anything else opaque.
typedef std::function<uint32_t(unsigned x, unsigned y)> Picture;

uint16_t To565(uint32_t argb) {
    return (uint16_t)((((argb >> 19) & 0x1F) << 11) | (((argb >> 10) & 0x3F) << 5) | ((argb >> 3) & 0x1F));
}

uint32_t From565(uint16_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

unsigned Distance(uint32_t a, uint32_t b) {
    unsigned d = 0;
    for (unsigned k = 0; k < 24; k += 8) {
        const int c = (int)((a >> k) & 0xFF) - (int)((b >> k) & 0xFF);
        d += (unsigned)(c * c);
    }
    return d;
}

uint32_t Mix(uint32_t a, uint32_t b, unsigned wa, unsigned wb) {
    uint32_t out = 0;
    for (unsigned k = 0; k < 24; k += 8)
        out |= ((((a >> k) & 0xFF) * wa + ((b >> k) & 0xFF) * wb) / (wa + wb)) << k;
    return out;
}

// One block: the darkest and the brightest opaque texels as end points, every texel
// the nearest of the block's colours; a block with a transparent texel uses the
// three-colour form, whose fourth index is transparent.
void EncodeBlock(const uint32_t texels[16], uint8_t out[8]) {
    bool transparent = false;
    uint32_t lo = 0xFFFFFF, hi = 0;
    unsigned loLum = 0xFFFFFFFF, hiLum = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(texels[i] >> 24)) {
            transparent = true;
            continue;
        }
        const uint32_t c = texels[i] & 0xFFFFFF;
        const unsigned lum = ((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF);
        if (lum < loLum)
            loLum = lum, lo = c;
        if (lum >= hiLum)
            hiLum = lum, hi = c;
    }
    uint16_t c0 = To565(hi), c1 = To565(lo);
    // The four-colour form needs c0 > c1, the three-colour form c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    if (!transparent && c0 == c1) {
        if (c1)
            --c1;
        else
            ++c0;
    }
    const uint32_t e0 = From565(c0), e1 = From565(c1);
    uint32_t palette[4] = {e0, e1, 0, 0};
    unsigned colours = 4;
    if (transparent) {
        palette[2] = Mix(e0, e1, 1, 1);
        colours = 3;
    } else {
        palette[2] = Mix(e0, e1, 2, 1);
        palette[3] = Mix(e0, e1, 1, 2);
    }
    uint32_t indices = 0;
    for (unsigned i = 0; i < 16; ++i) {
        unsigned best = 3;
        if (texels[i] >> 24) {
            unsigned bestDistance = 0xFFFFFFFF;
            best = 0;
            for (unsigned k = 0; k < colours; ++k) {
                const unsigned d = Distance(texels[i], palette[k]);
                if (d < bestDistance)
                    bestDistance = d, best = k;
            }
        }
        indices |= best << (2 * i);
    }
    out[0] = (uint8_t)c0, out[1] = (uint8_t)(c0 >> 8), out[2] = (uint8_t)c1, out[3] = (uint8_t)(c1 >> 8);
    for (unsigned k = 0; k < 4; ++k)
        out[4 + k] = (uint8_t)(indices >> (8 * k));
}

void WriteBytes(FILE* f, const std::string& name, const uint8_t* bytes, size_t count) {
    fprintf(f, "static const uint8_t %s[] = {", name.c_str());
    for (size_t i = 0; i < count; ++i)
        fprintf(f, "%s%u,", i % 24 ? "" : "\n    ", bytes[i]);
    fprintf(f, "\n};\n");
}

bool WriteImage(FILE* f, const char* name, unsigned width, unsigned height, const Picture& picture) {
    const unsigned bw = (width + 3) / 4, bh = (height + 3) / 4;
    std::vector<uint8_t> blocks((size_t)bw * bh * 8);
    for (unsigned by = 0; by < bh; ++by)
        for (unsigned bx = 0; bx < bw; ++bx) {
            uint32_t texels[16];
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Texels past the picture's edge repeat its last column and row.
                texels[i] = picture(x < width ? x : width - 1, y < height ? y : height - 1);
            }
            EncodeBlock(texels, &blocks[((size_t)by * bw + bx) * 8]);
        }
    std::vector<uint8_t> packed(blocks.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, blocks.data(), (uint32_t)blocks.size(), nullptr, 0, 0);
    std::vector<uint8_t> check(blocks.size());
    if (!CmpDecompress(check.data(), (uint32_t)check.size(), packed.data(), packedBytes, nullptr, 0) ||
        check != blocks) {
        fprintf(stderr, "DownloadArtGen: %s does not survive its compression\n", name);
        return false;
    }
    const std::string data = std::string("s_") + (name + 2) + "Data"; // g_x -> s_xData
    WriteBytes(f, data, packed.data(), packedBytes);
    fprintf(f, "const DownloadImage %s = {%u, %u, %s, %u, %u};\n\n", name, width, height, data.c_str(), packedBytes,
            (unsigned)blocks.size());
    return true;
}

void WritePattern(FILE* f, const char* name, const std::vector<uint32_t>& colours) {
    fprintf(f, "const uint32_t %s[] = {", name);
    for (uint32_t c : colours)
        fprintf(f, "0x%08X, ", c);
    fprintf(f, "};\n");
}

uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
    r = r < 255 ? r : 255, g = g < 255 ? g : 255, b = b < 255 ? b : 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The header: a rounded plate with a band of light across it, its corners cut away
// (transparent), in the given hue.
Picture Header(unsigned width, unsigned height, unsigned r, unsigned g, unsigned b) {
    return [=](unsigned x, unsigned y) -> uint32_t {
        const unsigned radius = 16;
        const int cx = x < radius ? (int)radius - (int)x : x >= width - radius ? (int)x - (int)(width - radius - 1) : 0;
        const int cy = y < radius             ? (int)radius - (int)y
                       : y >= height - radius ? (int)y - (int)(height - radius - 1)
                                              : 0;
        if (cx * cx + cy * cy > (int)(radius * radius))
            return 0;
        const unsigned band = y > height / 3 && y < height * 2 / 3 ? 48 : 0;
        const unsigned shade = 96 + 120 * x / width;
        return Rgb(r * shade / 255 + band, g * shade / 255 + band, b * shade / 255 + band);
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: DownloadArtGen <output>\n");
        return 2;
    }
    const std::string temp = std::string(argv[1]) + ".tmp";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) {
        fprintf(stderr, "DownloadArtGen: cannot write %s\n", temp.c_str());
        return 1;
    }
    fprintf(f, "// Written by DownloadArtGen at build time: do not edit.\n\n");
    bool ok = WriteImage(f, "g_downloadHeader", 432, 128, Header(432, 128, 255, 200, 120));
    // The traditional Chinese variant carries its own lettering: here its own hue.
    ok = ok && WriteImage(f, "g_downloadHeaderTrad", 432, 128, Header(432, 128, 230, 120, 110));
    ok = ok && WriteImage(f, "g_downloadFolder", 16, 18, [](unsigned x, unsigned y) -> uint32_t {
             if (y < 3)
                 return x < 7 ? Rgb(230, 190, 80) : 0; // the tab
             return x == 0 || x == 15 || y == 17 ? Rgb(150, 110, 30) : Rgb(240, 200, 90);
         });
    ok = ok && WriteImage(f, "g_downloadSmall", 80, 64, [](unsigned x, unsigned y) -> uint32_t {
             const int dx = (int)x - 40, dy = (int)y - 32;
             const int d = dx * dx + dy * dy;
             if (d > 30 * 30)
                 return 0;
             // Grey rings between the glow's colour keys, so the glow runs over them.
             return d % 200 < 100 ? Rgb(0x50, 0x50, 0x50) : Rgb(0x30, 0x30, 0x90);
         });
    WritePattern(f, "g_downloadPattern0", {0xFF1E1E24, 0xFF1E1E24, 0xFF22222A, 0xFF26262E});
    WritePattern(f, "g_downloadPattern1", {0xFF202830, 0xFF1C242C, 0xFF18202A, 0xFF1C242C, 0xFF202830, 0xFF24303A});
    WritePattern(f, "g_downloadPattern2", {0xFF2A1E1E, 0xFF261C1C, 0xFF221A1A, 0xFF261C1C, 0xFF2A1E1E});
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), argv[1]) != 0) {
        remove(temp.c_str());
        fprintf(stderr, "DownloadArtGen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
