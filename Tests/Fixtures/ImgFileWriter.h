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
#include <functional>
#include <string>
#include <utility>
#include <vector>

using ImgFileBytes = std::vector<uint8_t>;

// Stores the low 16 bits of v, low byte first, at offset `at`. Writing past the end grows the
// buffer with zeros, so a field may be put into an empty buffer or beyond a gap; writing inside it
// replaces bytes and moves nothing.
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
// The two buffers must be different objects: inserting a vector's own range into itself is
// undefined.
inline void ImgFileAppend(ImgFileBytes& b, const ImgFileBytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// ---- DDS ----------------------------------------------------------------------------
struct DdsSpec {
    // Does two jobs in DdsWrite: it is stored as the header's size field and it also decides where
    // the payload starts.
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

// Reads exactly four characters, so shorter text is not allowed. The first becomes the low byte:
// "DXT5" gives 0x35545844, which ImgFilePut32 then writes out in reading order. The cast to
// uint8_t keeps a character above 0x7F from sign-extending over the other bytes.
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
    // With 0 or 1 levels both the flag and the count stay off, so the header describes a file
    // without mip maps.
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
    // Has to be cleared, because a fresh DdsSpec names DXT5.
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
    // Widened before the addition so that a huge header size does not wrap in 32 bits. The default
    // 124 puts the payload at 128; 200 would put it at 204 after a gap of zeros.
    const size_t dataStart = (size_t)s.headerSize + 4;
    ImgFileBytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    ImgFilePut32(b, 4, s.headerSize);
    ImgFilePut32(b, 8, s.flags);
    ImgFilePut32(b, 12, s.height);
    ImgFilePut32(b, 16, s.width);
    ImgFilePut32(b, 28, s.mipMaps);
    // The size of the pixel-format block, bytes 76 to 107. It is a constant here, as DdsSpec has
    // no field for it.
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
    // Only grows: with a short header size and a small payload the file still keeps its 128 header
    // bytes.
    if (b.size() < dataStart + payload.size())
        b.resize(dataStart + payload.size(), 0);
    // Copied after the fields, so the payload wins where they overlap. A header size below 112
    // makes it start before byte 116 and replace fields written above.
    std::memcpy(b.data() + dataStart, payload.data(), payload.size());
    return b;
}

// ---- TGA ----------------------------------------------------------------------------
struct TgaSpec {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    // Goes into the header only. TgaWrite appends the map bytes it is given and does not compare
    // their number with this count or with mapEntryBits.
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
    // Must point to terminated text or at least 17 readable bytes. The default has 17 characters,
    // which with a closing zero fill the 18-byte field.
    const char* signature = "TRUEVISION-XFILE.";
};

// Header, ID field (idLength bytes of 'i'), colour map bytes, pixel data as given, then
// `gap` bytes (say, an extension area) and the footer when present.
inline ImgFileBytes TgaWrite(const TgaSpec& s, const ImgFileBytes& map, const ImgFileBytes& pixels,
                             const TgaFooter& footer = TgaFooter(), const ImgFileBytes& gap = ImgFileBytes()) {
    // Bytes 8 to 11, the image origin, are not set from the spec and stay zero.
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
    // The footer has to come last, since readers look for it in the file's final 26 bytes: two
    // offsets of 4 bytes each, then the 18-byte signature.
    if (footer.present) {
        const size_t at = b.size();
        ImgFilePut32(b, at, footer.extension);
        ImgFilePut32(b, at + 4, footer.developer);
        const size_t sig = b.size();
        b.resize(sig + 18, 0);
        // The limit of 17 leaves the last byte zero whatever the text's length; shorter text is
        // padded with the zeros from the resize.
        std::memcpy(b.data() + sig, footer.signature, strnlen(footer.signature, 17));
    }
    return b;
}

// A 16 x 16 TGA of 32-bit ARGB texels given by argb(x, y), top row first.
inline ImgFileBytes TgaWrite16(const std::function<uint32_t(unsigned x, unsigned y)>& argb) {
    TgaSpec spec;
    spec.width = spec.height = 16;
    spec.depth = 32;
    // Has to agree with the pixel loop: 0x20 says that the top row comes first, and the low four
    // bits give 8 alpha bits per pixel.
    spec.descriptor = 0x28;
    ImgFileBytes pixels;
    // Each texel goes out low byte first, so 0x80102030 becomes 30 20 10 80 (blue, green, red,
    // alpha). The callback runs once per byte, four times a texel, and so must return the same
    // value for the same position.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(argb(x, y) >> (8 * k)));
    return TgaWrite(spec, {}, pixels);
}

// Run-length packets: a run of `count` (1 to 128) copies of a pixel, or literal pixels.
inline void TgaRun(ImgFileBytes& out, unsigned count, const ImgFileBytes& pixel) {
    // The top bit marks a run and the low seven bits hold count - 1: 7 copies give 0x86, 128 give
    // 0xFF. A count outside 1 to 128 would spill into the marker bit or out of the byte.
    out.push_back((uint8_t)(0x80 + count - 1));
    ImgFileAppend(out, pixel);
}
// Takes 1 to 128 pixels, as the header byte is their number less one with the top bit clear; two
// pixels give 1. Each pixel must have as many bytes as the image's depth calls for, which is not
// checked.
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
    // Stored as raw bits. BMP reads this field as signed, so a top-down image of two rows is asked
    // for with 0xFFFFFFFE.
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
    // Never less than 54 bytes, because the fields below reach offset 53 even when a test declares
    // a smaller info header. A larger infoSize gets zeros up to its end.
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
    // With a 40-byte info header these writes grow the buffer from 54 to 66 bytes, so the palette
    // lands after the masks. With 56 or more the masks lie inside the header and nothing moves.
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
    // Taken once masks and palette are in place: a plain header with four palette entries gives 54
    // + 16 = 70.
    const uint32_t offBits = s.offBits ? s.offBits : (uint32_t)b.size();
    if (b.size() < offBits)
        b.resize(offBits, 0);
    ImgFilePut32(b, 10, offBits);
    // Cuts the buffer when the given offset lies before its end, so that the pixels start exactly
    // there. An offset of 54 with a palette drops the palette bytes again.
    b.resize(offBits);
    ImgFileAppend(b, pixels);
    // Comes last because the real size is known only after the pixels are appended.
    ImgFilePut32(b, 2, s.fileSize ? s.fileSize : (uint32_t)b.size());
    return b;
}

// Rows of a level (top row first, `pitch` bytes each) as a file stores them: bottom row
// first, padded to 4 bytes.
inline ImgFileBytes BmpRows(const uint8_t* level, uint32_t width, uint32_t height, unsigned bytesPerPixel) {
    // Rounds up to a multiple of 4: 3 pixels of 3 bytes are 9 bytes, stored as 12. The source rows
    // are taken as tightly packed.
    const size_t rowBytes = ((size_t)width * bytesPerPixel + 3) / 4 * 4;
    ImgFileBytes out(rowBytes * height, 0);
    // Output row 0 takes the source's last row. Only the pixel bytes are copied, so the padding
    // keeps the zeros the buffer was made with.
    for (uint32_t r = 0; r < height; ++r)
        std::memcpy(out.data() + r * rowBytes, level + (size_t)(height - 1 - r) * width * bytesPerPixel,
                    (size_t)width * bytesPerPixel);
    return out;
}

// ---- PCX and DCX -----------------------------------------------------------------------
struct PcxSpec {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bits = 8;
    // The bounds are inclusive, so all zeros describe an image of one pixel.
    uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint8_t reserved = 0;
    uint8_t planes = 1;
    // Signed and wider than the 16-bit field, which leaves -1 free as a marker; 0 is written as
    // given.
    int bytesPerLine = -1; // -1: x max - x min + 1
    uint16_t paletteInfo = 1;
};

inline PcxSpec PcxSpecOf(uint8_t planes, uint16_t paletteInfo, uint16_t width, uint16_t height) {
    PcxSpec s;
    s.planes = planes;
    s.paletteInfo = paletteInfo;
    // The maxima are inclusive: width 3 gives 2. A width or height of 0 would wrap to 65535.
    s.xMax = (uint16_t)(width - 1);
    s.yMax = (uint16_t)(height - 1);
    return s;
}

// Header, the encoded scan lines as given, and a palette block when `palette` holds
// 256 entries (marker 12, then red, green, blue of each).
inline ImgFileBytes PcxWrite(const PcxSpec& s, const ImgFileBytes& encoded,
                             const std::vector<uint32_t>& palette = std::vector<uint32_t>()) {
    // Encoded data starts at byte 128; header bytes not set below stay zero.
    ImgFileBytes b(128, 0);
    b[0] = s.manufacturer;
    b[1] = s.version;
    b[2] = s.encoding;
    b[3] = s.bits;
    ImgFilePut16(b, 4, s.xMin);
    ImgFilePut16(b, 6, s.yMin);
    ImgFilePut16(b, 8, s.xMax);
    ImgFilePut16(b, 10, s.yMax);
    b[64] = s.reserved;
    b[65] = s.planes;
    ImgFilePut16(b, 66, s.bytesPerLine >= 0 ? (uint32_t)s.bytesPerLine : (uint32_t)(s.xMax - s.xMin + 1));
    ImgFilePut16(b, 68, s.paletteInfo);
    ImgFileAppend(b, encoded);
    // A palette of another size is left out without an error. The block is 769 bytes and goes
    // last, as readers look for it counting back from the end of the file.
    if (palette.size() == 256) {
        b.push_back(12);
        for (uint32_t c : palette) {
            b.push_back((uint8_t)(c >> 16));
            b.push_back((uint8_t)(c >> 8));
            b.push_back((uint8_t)c);
        }
    }
    return b;
}

// Scan-line bytes as literals where they can be (below 0xC0), else runs of one.
inline ImgFileBytes PcxLiterals(const ImgFileBytes& values) {
    ImgFileBytes out;
    for (uint8_t v : values) {
        // A byte with both top bits set is read as a run count, so such a value needs a count of
        // one before it: 5, 0xC9 becomes 5, 0xC1, 0xC9.
        if (v >= 0xC0)
            out.push_back(0xC1);
        out.push_back(v);
    }
    return out;
}

// Magic, the page offsets (a 0 entry after them unless `terminate` is false), pages.
inline ImgFileBytes DcxWrite(const std::vector<ImgFileBytes>& pages, bool terminate = true) {
    ImgFileBytes b;
    ImgFilePut32(b, 0, 0x3ADE68B1);
    // Offsets count from the start of the file, so the table's full length must be known first.
    // Three pages give 4 + 12 + 4 = 20, where the first page begins.
    const size_t table = 4 + 4 * pages.size() + (terminate ? 4 : 0);
    size_t at = table;
    for (size_t i = 0; i < pages.size(); ++i) {
        ImgFilePut32(b, 4 + 4 * i, (uint32_t)at);
        at += pages[i].size();
    }
    // Supplies the closing 0 entry, which the loop does not write.
    b.resize(table, 0);
    for (const ImgFileBytes& page : pages)
        ImgFileAppend(b, page);
    return b;
}

// ---- PSD ---------------------------------------------------------------------------------
inline void PsdPut16(ImgFileBytes& b, uint32_t v) {
    // Big-endian and appended at the end, unlike ImgFilePut16, which is little-endian and writes
    // at an offset. PSD fields must therefore be written in file order.
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
inline void PsdPut32(ImgFileBytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

struct PsdSpec {
    uint16_t version = 1;
    uint16_t channels = 3;
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t depth = 8;
    // The seeds below use 1 for grey, 2 for indexed and 3 for RGB.
    uint16_t mode = 3;
    uint16_t compression = 0;
};

// Header, colour-mode data, resources and layers (their lengths and bytes), the
// compression word and the image data as given.
inline ImgFileBytes PsdWrite(const PsdSpec& s, const ImgFileBytes& colorMode, const ImgFileBytes& resources,
                             const ImgFileBytes& layers, const ImgFileBytes& image) {
    ImgFileBytes b = {'8', 'B', 'P', 'S'};
    PsdPut16(b, s.version);
    b.insert(b.end(), 6, 0);
    PsdPut16(b, s.channels);
    // Height comes before width in this format.
    PsdPut32(b, s.height);
    PsdPut32(b, s.width);
    PsdPut16(b, s.depth);
    PsdPut16(b, s.mode);
    // Each of the three sections is preceded by the length of the bytes given, so an empty one
    // still writes a 0. The image data has no length and runs to the end of the file.
    PsdPut32(b, (uint32_t)colorMode.size());
    ImgFileAppend(b, colorMode);
    PsdPut32(b, (uint32_t)resources.size());
    ImgFileAppend(b, resources);
    PsdPut32(b, (uint32_t)layers.size());
    ImgFileAppend(b, layers);
    PsdPut16(b, s.compression);
    ImgFileAppend(b, image);
    return b;
}

// PackBits data of rows (each `width` bytes): the count table, then every row as
// literal packets of at most 128 bytes.
inline ImgFileBytes PsdPackBits(const std::vector<ImgFileBytes>& rows) {
    // Rows are packed before anything is written, because the table of packed sizes precedes the
    // data of all rows.
    std::vector<ImgFileBytes> packed;
    for (const ImgFileBytes& row : rows) {
        ImgFileBytes p;
        for (size_t i = 0; i < row.size(); i += 128) {
            const size_t n = row.size() - i < 128 ? row.size() - i : 128;
            // A literal packet's header is its length less one. A row of 130 bytes becomes packets
            // of 128 and 2 with headers 127 and 1, and its table entry is 132. Packed sizes must
            // fit in 16 bits.
            p.push_back((uint8_t)(n - 1));
            p.insert(p.end(), row.begin() + i, row.begin() + i + n);
        }
        packed.push_back(p);
    }
    ImgFileBytes out;
    for (const ImgFileBytes& p : packed)
        PsdPut16(out, (uint32_t)p.size());
    for (const ImgFileBytes& p : packed)
        ImgFileAppend(out, p);
    return out;
}

// ---- deterministic pixels --------------------------------------------------------------
inline ImgFileBytes ImgFileNoise(size_t bytes, uint32_t seed) {
    ImgFileBytes out(bytes);
    // The added 1 keeps seed 0 away from state 0, which the xorshift steps below could never
    // leave. Equal seeds give equal bytes, and a shorter result is the beginning of a longer one.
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
    // DXT5 takes 16 bytes per 4 x 4 block: four blocks for 8 x 8, then one each for 4 x 4, 2 x 2
    // and 1 x 1, since a partial block is stored whole.
    seeds.emplace_back("dxt5-8x8-chain", DdsWrite(DdsDxtSpec("DXT5", 8, 8, 4), ImgFileNoise(64 + 16 + 16 + 16, 1)));
    seeds.emplace_back("dxt1-4x4", DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), ImgFileNoise(8, 2)));
    seeds.emplace_back("argb8888-4x2",
                       DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 2), ImgFileNoise(32, 3)));
    seeds.emplace_back("l8-3x3", DdsWrite(DdsMaskSpec(0x20000, 8, 0xFF, 0, 0, 0, 3, 3), ImgFileNoise(9, 4)));
    seeds.emplace_back("a8-2x2", DdsWrite(DdsMaskSpec(0x2, 8, 0, 0, 0, 0xFF, 2, 2), ImgFileNoise(4, 5)));
    seeds.emplace_back("vu88-2x2", DdsWrite(DdsMaskSpec(0x80000, 16, 0xFF, 0xFF00, 0, 0, 2, 2), ImgFileNoise(8, 6)));
    DdsSpec cube = DdsDxtSpec("DXT1", 4, 4, 1);
    // The cube-map bit together with all six face bits; the payload accordingly holds six DXT1
    // blocks of 8 bytes, one per face.
    cube.caps2 = 0xFE00;
    seeds.emplace_back("cube-dxt1", DdsWrite(cube, ImgFileNoise(6 * 8, 7)));
    return seeds;
}

// One spec is changed step by step for the first three files, so each inherits what the one before
// it set; moving a block changes the later seeds.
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
    // The packets cover 7 + 2 + 6 = 15 pixels, exactly 5 x 3. Both runs cross the end of a row of
    // five, a case that a decoder working row by row has to handle.
    TgaRun(rle, 7, {1, 2, 3});
    TgaLiteral(rle, {{4, 5, 6}, {7, 8, 9}});
    TgaRun(rle, 6, {10, 11, 12});
    seeds.emplace_back("rgb-rle-5x3", TgaWrite(s, {}, rle));
    TgaSpec m;
    m.mapType = 1;
    m.imageType = 1;
    // The file stores entries 2 to 5 only, 4 x 2 = 8 map bytes. The pixels also use indices 0 and
    // 1, which lie before the first stored entry.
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
    // Must be kept equal to the palette's length by hand, as BmpWrite stores it without comparing.
    s.colorsUsed = 4;
    seeds.emplace_back("p8-3x2", BmpWrite(s, {0xFF0000, 0xFF00, 0xFF, 0x808080}, ImgFileNoise(8, 22)));
    s.compression = 1;
    // The stream is a run of three pixels of index 1, an end of line, three literal pixels 1, 2, 3
    // with a pad byte to keep words aligned, a move by (1, 0), and the end of the bitmap.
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

inline std::vector<std::pair<std::string, ImgFileBytes>> PcxSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    // Each scan line holds three planes of three bytes. The first decodes to 9 9 9, 1 2 3, 7 7 8;
    // the second to 4 5 6, three times 0xC7, 0 0 0.
    seeds.emplace_back("rgb-3x2",
                       PcxWrite(PcxSpecOf(3, 1, 3, 2), {0xC3, 9, 1, 2, 3, 0xC2, 7, 8, 4, 5, 6, 0xC3, 0xC7, 0, 0, 0}));
    seeds.emplace_back("grey-4x2", PcxWrite(PcxSpecOf(1, 2, 4, 2), {0xC4, 0x80, 1, 2, 3, 0xC1, 0xD0}));
    std::vector<uint32_t> palette(256);
    // Entry 5 is 0x050A0F: red 5, green 10, blue 15. High entries carry from one channel into the
    // next, and PcxWrite uses only the low 24 bits.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = i * 0x010203u;
    seeds.emplace_back("p8-2x2", PcxWrite(PcxSpecOf(1, 1, 2, 2), {0xC2, 5, 6, 0xC1, 0xC9}, palette));
    return seeds;
}

inline std::vector<std::pair<std::string, ImgFileBytes>> DcxSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    // Each page is a complete PCX file with its own header, half the size of the one before. The
    // table takes 20 bytes and the first page 128 + 8, so the pages start at 20, 156 and 288.
    seeds.emplace_back(
        "grey-4x4-chain",
        DcxWrite({PcxWrite(PcxSpecOf(1, 2, 4, 4), {0xC4, 1, 0xC4, 2, 0xC4, 3, 0xC4, 4}),
                  PcxWrite(PcxSpecOf(1, 2, 2, 2), {0xC2, 5, 0xC2, 6}), PcxWrite(PcxSpecOf(1, 2, 1, 1), {7})}));
    seeds.emplace_back("rgb-2x1", DcxWrite({PcxWrite(PcxSpecOf(3, 1, 2, 1), {0xC2, 1, 0xC2, 2, 0xC2, 3}),
                                            PcxWrite(PcxSpecOf(3, 1, 1, 1), {4, 5, 6})}));
    return seeds;
}

inline std::vector<std::pair<std::string, ImgFileBytes>> PsdSeedFiles() {
    std::vector<std::pair<std::string, ImgFileBytes>> seeds;
    PsdSpec s;
    s.width = 3;
    s.height = 2;
    seeds.emplace_back("rgb-raw", PsdWrite(s, {}, {1, 2, 3, 4}, {}, ImgFileNoise(18, 31)));
    s.channels = 4;
    s.compression = 1;
    std::vector<ImgFileBytes> rows;
    // Four channels of two rows make eight packed rows, all rows of one channel before the next
    // channel's.
    for (unsigned i = 0; i < 8; ++i)
        rows.push_back(ImgFileNoise(3, 40 + i));
    seeds.emplace_back("argb-packbits", PsdWrite(s, {}, {}, {}, PsdPackBits(rows)));
    PsdSpec g;
    g.channels = 1;
    g.mode = 2;
    g.width = 2;
    g.height = 2;
    // An indexed file carries its palette as colour-mode data: 256 entries of three channels, 768
    // bytes. The image is one index per pixel.
    seeds.emplace_back("indexed-raw", PsdWrite(g, ImgFileNoise(768, 33), {}, {}, {0, 1, 2, 3}));
    g.mode = 1;
    g.compression = 1;
    // Written by hand to cover repeat packets, which PsdPackBits does not make. Two row counts of
    // 2 come first; then 0xFF repeats the next byte twice, giving rows 7 7 and 9 9.
    seeds.emplace_back("grey-packbits", PsdWrite(g, {}, {}, {}, {0, 2, 0, 2, 0xFF, 7, 0xFF, 9}));
    return seeds;
}
