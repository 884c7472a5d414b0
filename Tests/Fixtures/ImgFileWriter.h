// ImgFileWriter: writers of DDS, TGA and BMP files for tests, benchmarks and fuzz
// seeds, written from the file formats alone (they share no code with the library's
// savers), so every header field, including the wrong ones a test wants, is set by
// hand.
//
// Header-only and free of GoogleTest, so fuzz seeds and benchmark files come from the
// same writers as the tests' files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using ImgFileBytes = std::vector<uint8_t>;

inline void ImgFilePut16(ImgFileBytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
inline void ImgFilePut32(ImgFileBytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (unsigned i = 0; i < 4; ++i)
        b[at + i] = (uint8_t)(v >> (8 * i));
}
inline void ImgFileAppend(ImgFileBytes& b, const ImgFileBytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// ---- DDS ----------------------------------------------------------------------------
struct DdsSpec {
    uint32_t headerSize = 124;
    uint32_t flags = 0x1007;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipMaps = 0;
    uint32_t pfFlags = 0x4;
    uint32_t fourcc = 0x35545844; // "DXT5"
    uint32_t bitCount = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint32_t caps = 0x1000;
    uint32_t caps2 = 0;
};

inline uint32_t DdsFourcc(const char* text) {
    return (uint32_t)(uint8_t)text[0] | ((uint32_t)(uint8_t)text[1] << 8) | ((uint32_t)(uint8_t)text[2] << 16) |
           ((uint32_t)(uint8_t)text[3] << 24);
}

// A DXT file of `levels` levels (mip-map flag and count when levels > 1).
inline DdsSpec DdsDxtSpec(const char* fourcc, uint32_t width, uint32_t height, uint32_t levels) {
    DdsSpec s;
    s.width = width;
    s.height = height;
    s.fourcc = DdsFourcc(fourcc);
    if (levels > 1) {
        s.flags |= 0x20000;
        s.mipMaps = levels;
    }
    return s;
}

// A file of masks: pixel-format flags, bit count and masks as given.
inline DdsSpec DdsMaskSpec(uint32_t pfFlags, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue,
                           uint32_t alpha, uint32_t width, uint32_t height) {
    DdsSpec s;
    s.width = width;
    s.height = height;
    s.pfFlags = pfFlags;
    s.fourcc = 0;
    s.bitCount = bitCount;
    s.redMask = red;
    s.greenMask = green;
    s.blueMask = blue;
    s.alphaMask = alpha;
    return s;
}

// The header and the payload at header size + 4 (a 120-byte header's payload starts
// inside the 128 header bytes, over their reserved end).
inline ImgFileBytes DdsWrite(const DdsSpec& s, const ImgFileBytes& payload) {
    const size_t dataStart = (size_t)s.headerSize + 4;
    ImgFileBytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    ImgFilePut32(b, 4, s.headerSize);
    ImgFilePut32(b, 8, s.flags);
    ImgFilePut32(b, 12, s.height);
    ImgFilePut32(b, 16, s.width);
    ImgFilePut32(b, 28, s.mipMaps);
    ImgFilePut32(b, 76, 32);
    ImgFilePut32(b, 80, s.pfFlags);
    ImgFilePut32(b, 84, s.fourcc);
    ImgFilePut32(b, 88, s.bitCount);
    ImgFilePut32(b, 92, s.redMask);
    ImgFilePut32(b, 96, s.greenMask);
    ImgFilePut32(b, 100, s.blueMask);
    ImgFilePut32(b, 104, s.alphaMask);
    ImgFilePut32(b, 108, s.caps);
    ImgFilePut32(b, 112, s.caps2);
    if (b.size() < dataStart + payload.size())
        b.resize(dataStart + payload.size(), 0);
    std::memcpy(b.data() + dataStart, payload.data(), payload.size());
    return b;
}

// ---- TGA ----------------------------------------------------------------------------
struct TgaSpec {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 32;
    uint8_t descriptor = 0;
};

struct TgaFooter {
    bool present = false;
    uint32_t extension = 0;
    uint32_t developer = 0;
    const char* signature = "TRUEVISION-XFILE.";
};

// Header, ID field (idLength bytes of 'i'), colour map bytes, pixel data as given, then
// `gap` bytes (say, an extension area) and the footer when present.
inline ImgFileBytes TgaWrite(const TgaSpec& s, const ImgFileBytes& map, const ImgFileBytes& pixels,
                             const TgaFooter& footer = TgaFooter(), const ImgFileBytes& gap = ImgFileBytes()) {
    ImgFileBytes b(18, 0);
    b[0] = s.idLength;
    b[1] = s.mapType;
    b[2] = s.imageType;
    ImgFilePut16(b, 3, s.mapFirst);
    ImgFilePut16(b, 5, s.mapLength);
    b[7] = s.mapEntryBits;
    ImgFilePut16(b, 12, s.width);
    ImgFilePut16(b, 14, s.height);
    b[16] = s.depth;
    b[17] = s.descriptor;
    b.insert(b.end(), s.idLength, 'i');
    ImgFileAppend(b, map);
    ImgFileAppend(b, pixels);
    ImgFileAppend(b, gap);
    if (footer.present) {
        const size_t at = b.size();
        ImgFilePut32(b, at, footer.extension);
        ImgFilePut32(b, at + 4, footer.developer);
        const size_t sig = b.size();
        b.resize(sig + 18, 0);
        std::memcpy(b.data() + sig, footer.signature, strnlen(footer.signature, 17));
    }
    return b;
}

// Run-length packets: a run of `count` (1 to 128) copies of a pixel, or literal pixels.
inline void TgaRun(ImgFileBytes& out, unsigned count, const ImgFileBytes& pixel) {
    out.push_back((uint8_t)(0x80 + count - 1));
    ImgFileAppend(out, pixel);
}
inline void TgaLiteral(ImgFileBytes& out, const std::vector<ImgFileBytes>& pixels) {
    out.push_back((uint8_t)(pixels.size() - 1));
    for (const ImgFileBytes& p : pixels)
        ImgFileAppend(out, p);
}

// ---- BMP ----------------------------------------------------------------------------
struct BmpSpec {
    uint32_t fileSize = 0; // 0: the real size
    uint32_t reserved = 0;
    uint32_t offBits = 0; // 0: right after header, masks and palette
    uint32_t infoSize = 40;
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    uint32_t colorsUsed = 0;
    bool writeMasks = false; // 12 (16 with infoSize >= 56) mask bytes at 54
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
};

// Palette entries are ARGB values written as blue, green, red, 0.
inline ImgFileBytes BmpWrite(const BmpSpec& s, const std::vector<uint32_t>& palette, const ImgFileBytes& pixels) {
    ImgFileBytes b(14 + (s.infoSize > 40 ? s.infoSize : 40), 0);
    b[0] = 'B';
    b[1] = 'M';
    ImgFilePut32(b, 6, s.reserved);
    ImgFilePut32(b, 14, s.infoSize);
    ImgFilePut32(b, 18, s.width);
    ImgFilePut32(b, 22, s.height);
    ImgFilePut16(b, 26, s.planes);
    ImgFilePut16(b, 28, s.bitCount);
    ImgFilePut32(b, 30, s.compression);
    ImgFilePut32(b, 34, s.imageSize);
    ImgFilePut32(b, 46, s.colorsUsed);
    ImgFilePut32(b, 50, s.colorsUsed);
    if (s.writeMasks) {
        ImgFilePut32(b, 54, s.redMask);
        ImgFilePut32(b, 58, s.greenMask);
        ImgFilePut32(b, 62, s.blueMask);
        if (s.infoSize >= 56)
            ImgFilePut32(b, 66, s.alphaMask);
    }
    for (uint32_t c : palette) {
        b.push_back((uint8_t)c);
        b.push_back((uint8_t)(c >> 8));
        b.push_back((uint8_t)(c >> 16));
        b.push_back(0);
    }
    const uint32_t offBits = s.offBits ? s.offBits : (uint32_t)b.size();
    if (b.size() < offBits)
        b.resize(offBits, 0);
    ImgFilePut32(b, 10, offBits);
    b.resize(offBits);
    ImgFileAppend(b, pixels);
    ImgFilePut32(b, 2, s.fileSize ? s.fileSize : (uint32_t)b.size());
    return b;
}

// Rows of a level (top row first, `pitch` bytes each) as a file stores them: bottom row
// first, padded to 4 bytes.
inline ImgFileBytes BmpRows(const uint8_t* level, uint32_t width, uint32_t height, unsigned bytesPerPixel) {
    const size_t rowBytes = ((size_t)width * bytesPerPixel + 3) / 4 * 4;
    ImgFileBytes out(rowBytes * height, 0);
    for (uint32_t r = 0; r < height; ++r)
        std::memcpy(out.data() + r * rowBytes, level + (size_t)(height - 1 - r) * width * bytesPerPixel,
                    (size_t)width * bytesPerPixel);
    return out;
}

// ---- deterministic pixels --------------------------------------------------------------
inline ImgFileBytes ImgFileNoise(size_t bytes, uint32_t seed) {
    ImgFileBytes out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = (uint8_t)(x >> 7);
    }
    return out;
}

// ---- fuzz seeds --------------------------------------------------------------------------
inline std::vector<std::pair<std::string, ImgFileBytes>> DdsSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    seeds.emplace_back("dxt5-8x8-chain", DdsWrite(DdsDxtSpec("DXT5", 8, 8, 4), ImgFileNoise(64 + 16 + 16 + 16, 1)));
    seeds.emplace_back("dxt1-4x4", DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), ImgFileNoise(8, 2)));
    seeds.emplace_back("argb8888-4x2",
                       DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 2), ImgFileNoise(32, 3)));
    seeds.emplace_back("l8-3x3", DdsWrite(DdsMaskSpec(0x20000, 8, 0xFF, 0, 0, 0, 3, 3), ImgFileNoise(9, 4)));
    seeds.emplace_back("a8-2x2", DdsWrite(DdsMaskSpec(0x2, 8, 0, 0, 0, 0xFF, 2, 2), ImgFileNoise(4, 5)));
    seeds.emplace_back("vu88-2x2", DdsWrite(DdsMaskSpec(0x80000, 16, 0xFF, 0xFF00, 0, 0, 2, 2), ImgFileNoise(8, 6)));
    DdsSpec cube = DdsDxtSpec("DXT1", 4, 4, 1);
    cube.caps2 = 0xFE00;
    seeds.emplace_back("cube-dxt1", DdsWrite(cube, ImgFileNoise(6 * 8, 7)));
    return seeds;
}

inline std::vector<std::pair<std::string, ImgFileBytes>> TgaSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    TgaSpec s;
    s.width = 5;
    s.height = 3;
    s.depth = 32;
    s.descriptor = 8;
    seeds.emplace_back("argb-5x3", TgaWrite(s, {}, ImgFileNoise(60, 11)));
    s.depth = 24;
    s.descriptor = 0x30;
    seeds.emplace_back("rgb-topright-5x3", TgaWrite(s, {}, ImgFileNoise(45, 12)));
    s.imageType = 10;
    ImgFileBytes rle;
    TgaRun(rle, 7, {1, 2, 3});
    TgaLiteral(rle, {{4, 5, 6}, {7, 8, 9}});
    TgaRun(rle, 6, {10, 11, 12});
    seeds.emplace_back("rgb-rle-5x3", TgaWrite(s, {}, rle));
    TgaSpec m;
    m.mapType = 1;
    m.imageType = 1;
    m.mapFirst = 2;
    m.mapLength = 4;
    m.mapEntryBits = 16;
    m.width = 4;
    m.height = 2;
    m.depth = 8;
    TgaFooter footer;
    footer.present = true;
    seeds.emplace_back("mapped-16-footer", TgaWrite(m, ImgFileNoise(8, 13), {2, 3, 4, 5, 0, 1, 2, 3}, footer));
    TgaSpec g;
    g.imageType = 11;
    g.width = 4;
    g.height = 4;
    g.depth = 8;
    ImgFileBytes grey;
    TgaRun(grey, 16, {0x80});
    seeds.emplace_back("grey-rle", TgaWrite(g, {}, grey));
    return seeds;
}

inline std::vector<std::pair<std::string, ImgFileBytes>> BmpSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bitCount = 24;
    seeds.emplace_back("rgb-3x2", BmpWrite(s, {}, ImgFileNoise(24, 21)));
    s.bitCount = 8;
    s.colorsUsed = 4;
    seeds.emplace_back("p8-3x2", BmpWrite(s, {0xFF0000, 0xFF00, 0xFF, 0x808080}, ImgFileNoise(8, 22)));
    s.compression = 1;
    seeds.emplace_back(
        "rle8-3x2", BmpWrite(s, {0xFF0000, 0xFF00, 0xFF, 0x808080}, {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 0, 1}));
    BmpSpec f;
    f.width = 2;
    f.height = 2;
    f.bitCount = 16;
    f.compression = 3;
    f.writeMasks = true;
    f.redMask = 0xF800;
    f.greenMask = 0x7E0;
    f.blueMask = 0x1F;
    seeds.emplace_back("rgb565-2x2", BmpWrite(f, {}, ImgFileNoise(8, 23)));
    return seeds;
}
