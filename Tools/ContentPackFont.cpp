// ContentPackFont: the font files of the sample content set, DejaVu Sans rendered by
// stb_truetype into the client's run-length coded glyph records.
//
// The client's font table names a file for each (font, character range) and gives
// each font its cell height. A file holds one record per character of its range, in
// order; a character the face lacks gets an empty one-pixel record, so that the
// characters after it keep their places. A file named by several fonts is rendered for
// the first font of the default font set and scale step that names it for the Latin
// range, else for the first such font at all, so that the text of the default screens
// is drawn at its own cell height.
#include "Tools/ContentPack.h"

#include "Game/Const/ConstText.h"
#include "Tests/Fixtures/FntGlyphWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

constexpr unsigned kMaxSide = 128; // a record's width and height
constexpr unsigned kMaxOffset = 127;

struct Face {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    bool Open(const char* path) {
        return ContentPackReadFile(path, &bytes) &&
               stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));
    }
};

// What a file is rendered as: its character range, the cell height, the face.
struct FileUse {
    unsigned column = 0;
    uint32_t cellHeight = 0;
    bool bold = false;
    int rank = 99; // lower wins
};

// One record: the glyph's ink box under its offset from the cell's top.
std::vector<uint8_t> GlyphRecord(const Face& face, uint32_t ch, uint32_t cellHeight) {
    static const uint8_t blank = 0;
    const int glyph = stbtt_FindGlyphIndex(&face.info, (int)ch);
    if (!glyph || stbtt_IsGlyphEmpty(&face.info, glyph))
        return FntEncodeGlyph(&blank, 1, 1, 0);
    const float scale = stbtt_ScaleForPixelHeight(&face.info, (float)cellHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
    const int baseline = (int)std::lround(ascent * scale);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&face.info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int width = x1 - x0, height = y1 - y0;
    if (width <= 0 || height <= 0)
        return FntEncodeGlyph(&blank, 1, 1, 0);
    std::vector<uint8_t> pixels((size_t)width * height);
    stbtt_MakeGlyphBitmap(&face.info, pixels.data(), width, height, width, scale, scale, glyph);
    // Ink above the cell's top is cut, as the cell clips it anyway.
    int top = baseline + y0, skip = 0;
    if (top < 0) {
        skip = -top;
        top = 0;
    }
    const unsigned w = std::min((unsigned)width, kMaxSide);
    const unsigned h = std::min((unsigned)(height - std::min(skip, height - 1)), kMaxSide);
    std::vector<uint8_t> box;
    box.reserve((size_t)w * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            box.push_back(kFntWriterCoverage[FntWriterLevel(pixels[(size_t)(y + skip) * width + x])]);
    return FntEncodeGlyph(box.data(), w, h, std::min((unsigned)top, kMaxOffset));
}

} // namespace

bool ContentPackFonts(ContentPackFiles* files, std::string* why) {
    Face regular, bold;
    if (!regular.Open(CONTENT_PACK_FONT) || !bold.Open(CONTENT_PACK_FONT_BOLD)) {
        *why = std::string("the DejaVu Sans faces (fonts-dejavu-core) cannot be read: ") + CONTENT_PACK_FONT;
        return false;
    }
    std::map<uint32_t, FileUse> uses;
    for (unsigned row = 0; row < FONTS; ++row) {
        const ConstFontData* font = ConstFontGet(row);
        const bool preferred = font->figure0 == 0 && font->figure1 == 0;
        for (unsigned column = 0; column < FONT_FILES; ++column) {
            const uint32_t id = ContentPackPathFileId(font->file[column]);
            if (!id)
                continue;
            const int rank = preferred ? (column == 0 ? 0 : 1) : 2;
            FileUse& use = uses[id];
            if (rank < use.rank)
                use = FileUse{column, font->height[1], font->figure2 >= 3, rank};
        }
    }
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    for (const auto& [id, use] : uses) {
        const ConstGlyphRange& range = ranges[use.column];
        std::vector<std::vector<uint8_t>> records;
        for (uint32_t ch = range.first; ch < range.end; ++ch)
            records.push_back(GlyphRecord(use.bold ? bold : regular, ch, use.cellHeight));
        (*files)[id] = FntJoinRecords(records);
    }
    return true;
}

bool ContentPackTextCoverage(const char* text, unsigned pixelHeight, bool bold, unsigned* width, unsigned* height,
                             std::vector<uint8_t>* coverage) {
    Face face;
    if (!face.Open(bold ? CONTENT_PACK_FONT_BOLD : CONTENT_PACK_FONT))
        return false;
    const float scale = stbtt_ScaleForPixelHeight(&face.info, (float)pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
    const int baseline = (int)std::lround(ascent * scale);
    // The pen in whole pixels, so that every glyph lands on the same grid.
    std::vector<std::pair<int, int>> pens; // glyph, x
    int pen = 0;
    for (const char* c = text; *c; ++c) {
        const int glyph = stbtt_FindGlyphIndex(&face.info, (unsigned char)*c);
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
        pens.push_back({glyph, pen});
        pen += (int)std::lround(advance * scale);
        if (c[1])
            pen += (int)std::lround(
                stbtt_GetGlyphKernAdvance(&face.info, glyph, stbtt_FindGlyphIndex(&face.info, (unsigned char)c[1])) *
                scale);
    }
    *width = (unsigned)std::max(pen, 1);
    *height = pixelHeight;
    coverage->assign((size_t)*width * *height, 0);
    for (const auto& [glyph, x] : pens) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&face.info, glyph, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0)
            continue;
        std::vector<uint8_t> pixels((size_t)w * h);
        stbtt_MakeGlyphBitmap(&face.info, pixels.data(), w, h, w, scale, scale, glyph);
        for (int y = 0; y < h; ++y)
            for (int gx = 0; gx < w; ++gx) {
                const int px = x + x0 + gx, py = baseline + y0 + y;
                if (px < 0 || py < 0 || px >= (int)*width || py >= (int)*height)
                    continue;
                uint8_t& out = (*coverage)[(size_t)py * *width + px];
                out = std::max(out, pixels[(size_t)y * w + gx]);
            }
    }
    return true;
}
