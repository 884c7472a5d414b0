// FntBand: how a text is cut into bands, how the bands are stacked into pages, the
// band buffer that glyphs are rasterised into, and the quads of a text model.
//
// A text is rasterised one band at a time: a horizontal strip at most 256 texels wide
// and as high as the visible rows, with one column of overlap between neighbours and
// one spare row and column for the effects that reach beyond the ink. Bands are
// stacked top to bottom in 256 x 256 pages. Every write into the band buffer is
// clipped to it, so a glyph larger than its cell, or placed partly outside the band,
// draws only what falls inside.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t PowerOfTwo(uint64_t value, uint32_t least) {
    uint32_t result = least;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

// A texel position from a float, clamped to [lo, hi] (NaN gives lo).
int32_t Texel(float value, int32_t lo, int32_t hi) {
    if (!(value >= (float)lo))
        return lo;
    if (value > (float)hi)
        return hi;
    return (int32_t)value;
}

} // namespace

void FntBandInit(FntBand* band, float height, const float position[2], const float clip[4], uint32_t textWidth,
                 uint32_t cellHeight) {
    band->levels = 1;
    band->rect = FntRect{0, 0, 0, 0};
    band->bandDims[0] = band->bandDims[1] = 4;
    ArrayClear(&band->buffer);
    const int32_t w = (int32_t)(textWidth < 0x7FFFFFFF ? textWidth : 0x7FFFFFFF);
    const int32_t h = (int32_t)(cellHeight < 0x7FFFFFFF ? cellHeight : 0x7FFFFFFF);
    if (!w || !h || !(height > 0))
        return;
    const float x = position[0], y = position[1];
    const float d = height * (float)w / (float)h;
    FntRect rect = {0, 0, w, h};
    if (x < clip[0])
        rect.x0 = Texel(floorf((clip[0] - x) * (float)w / d), 0, w);
    if (clip[2] < x + d) {
        const float right = clip[2] - x > 0 ? clip[2] - x : 0;
        rect.x1 = Texel(ceilf((float)w * right / d), 0, w);
    }
    if (y < clip[1])
        rect.y1 = h - Texel(floorf((float)h * (clip[1] - y) / height), 0, h);
    if (y + height > clip[3])
        rect.y0 = Texel(floorf((y + height - clip[3]) * (float)h / height), 0, h);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return;
    band->rect = rect;
    const uint64_t bandWidth = (uint64_t)(rect.x1 - rect.x0) + 2, bandHeight = (uint64_t)(rect.y1 - rect.y0) + 1;
    band->bandDims[0] = PowerOfTwo(bandWidth < FONT_MAX_CX ? bandWidth : FONT_MAX_CX, 4);
    band->bandDims[1] = PowerOfTwo(bandHeight < FONT_MAX_CY ? bandHeight : FONT_MAX_CY, 4);
    ArraySetCount(&band->buffer, band->bandDims[0] * band->bandDims[1]);
    band->pitch = band->bandDims[0];
    FntBandClear(band, band->bandDims[0]);
}

bool FntBandIsEmpty(const FntBand* band) {
    return band->rect.x0 >= band->rect.x1;
}

bool FntBandGetRect(const FntBand* band, unsigned i, FntRect* rect, uint32_t* width) {
    if (FntBandIsEmpty(band))
        return false;
    const int64_t bandWidth = band->bandDims[0];
    const int64_t a = band->rect.x0 + (int64_t)i * (bandWidth - 1);
    const int64_t end = (int64_t)band->rect.x1 + 1;
    if (a >= end)
        return false;
    rect->x0 = (int32_t)(a - 1);
    rect->y0 = band->rect.y0;
    rect->y1 = band->rect.y1;
    if (a + bandWidth - 1 >= end) {
        rect->x1 = (int32_t)end;
        *width = PowerOfTwo((uint64_t)(band->rect.x1 - a + 2), 4);
    } else {
        rect->x1 = (int32_t)(a + bandWidth - 1);
        *width = (uint32_t)bandWidth;
    }
    return true;
}

void FntBandGetPosition(const FntBand* band, unsigned i, unsigned* page, uint32_t pos[2]) {
    const unsigned perPage = FONT_MAX_CY / band->bandDims[1] ? FONT_MAX_CY / band->bandDims[1] : 1;
    *page = i / perPage;
    pos[0] = 0;
    pos[1] = (i % perPage) * band->bandDims[1];
}

void FntBandLayoutPages(const FntBand* band, FntPageLayout* layout) {
    const unsigned perPage = FONT_MAX_CY / band->bandDims[1] ? FONT_MAX_CY / band->bandDims[1] : 1;
    ASSERTMSG(perPage * band->bandDims[1] == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    *layout = FntPageLayout{};
    layout->bandsPerPage = perPage;
    if (FntBandIsEmpty(band))
        return;
    layout->bandCount = (unsigned)(((int64_t)band->rect.x1 - band->rect.x0 + 255) / 255);
    layout->pageCount = (layout->bandCount + perPage - 1) / perPage;
    const unsigned onLast = layout->bandCount - (layout->pageCount - 1) * perPage;
    if (onLast >= 2) {
        layout->lastDims[0] = FONT_MAX_CX;
        layout->lastDims[1] = PowerOfTwo((uint64_t)onLast * band->bandDims[1], 4);
    } else {
        const int64_t a = band->rect.x0 + (int64_t)(layout->bandCount - 1) * (band->bandDims[0] - 1);
        uint32_t width = PowerOfTwo((uint64_t)(band->rect.x1 - a + 2), 4);
        if (width < band->bandDims[1])
            width = band->bandDims[1];
        if (width > FONT_MAX_CX)
            width = FONT_MAX_CX;
        uint32_t height = band->bandDims[1];
        while (width / height > 8)
            height <<= 1;
        layout->lastDims[0] = width;
        layout->lastDims[1] = height;
    }
    if (layout->pageCount >= 2) {
        layout->fullDims[0] = FONT_MAX_CX;
        layout->fullDims[1] = FONT_MAX_CY;
    } else {
        layout->fullDims[0] = layout->lastDims[0];
        layout->fullDims[1] = layout->lastDims[1];
    }
}

void FntBandClear(FntBand* band, uint32_t pitch) {
    band->pitch = pitch && pitch <= band->bandDims[0] ? pitch : band->bandDims[0];
    if (band->buffer.Count())
        memset(band->buffer.Data(), 0, band->buffer.Count());
}

bool FntBandBlitGlyph(FntBand* band, const FntRect& rect, const uint8_t* record, const uint8_t* term, int32_t x) {
    FntRle reader;
    if (!reader.Open(record, term))
        return false;
    const int64_t pitch = band->pitch, rows = band->bandDims[1];
    uint8_t* buffer = band->buffer.Data();
    if (!buffer)
        return !reader.Truncated();
    for (uint32_t r = 0; r < reader.m_height; ++r) {
        const int64_t by = (int64_t)reader.m_yOffset + r - rect.y0;
        if (by < 0 || by >= rows) {
            reader.Skip(reader.m_width);
            continue;
        }
        uint8_t* row = buffer + by * pitch;
        for (uint32_t c = 0; c < reader.m_width; ++c) {
            const uint8_t coverage = reader.NextPixel();
            const int64_t bx = (int64_t)x + c - rect.x0;
            if (coverage && bx >= 0 && bx < pitch && row[bx] < coverage)
                row[bx] = coverage;
        }
    }
    return !reader.Truncated();
}

void FntBandFillRow(FntBand* band, const FntRect& rect, int32_t row, int32_t x0, int32_t x1) {
    const int64_t by = (int64_t)row - rect.y0;
    if (by < 0 || by >= band->bandDims[1] || !band->buffer.Data())
        return;
    int64_t from = (int64_t)x0 - rect.x0, to = (int64_t)x1 - rect.x0;
    if (from < 0)
        from = 0;
    if (to > band->pitch)
        to = band->pitch;
    if (from < to)
        memset(band->buffer.Data() + by * band->pitch + from, 0xFF, (size_t)(to - from));
}

void FntGeoBuild(float height, const float position[3], const float clip[4], uint32_t cellHeight, const FntBand* band,
                 const FntPageLayout& layout, FntGeoVertex* vertices, uint16_t* indices, uint32_t* pageStarts) {
    const float scale = cellHeight ? height / (float)cellHeight : 0;
    float x = position[0] > clip[0] ? position[0] : clip[0];
    const float bottom = position[1] > clip[1] ? position[1] : clip[1];
    const float z = position[2];
    pageStarts[0] = 0;
    unsigned lastPage = 0;
    for (unsigned i = 0; i < layout.bandCount; ++i) {
        FntRect rect;
        uint32_t width;
        if (!FntBandGetRect(band, i, &rect, &width))
            break;
        unsigned page;
        uint32_t pos[2];
        FntBandGetPosition(band, i, &page, pos);
        ASSERTMSG(page >= lastPage, "page >= lastPage");
        lastPage = page;
        const uint32_t* dims = page + 1 == layout.pageCount ? layout.lastDims : layout.fullDims;
        const float quadWidth = scale * (float)(rect.x1 - rect.x0 - 1);
        const float quadHeight = scale * (float)(rect.y1 - rect.y0);
        const float top = bottom + quadHeight;
        const float u0 = (float)pos[0] / (float)dims[0];
        const float u1 = (float)(pos[0] + (uint32_t)(rect.x1 - rect.x0)) / (float)dims[0];
        const float v0 = (float)pos[1] / (float)dims[1];
        // Both spans reach one texel past the quad's last column and row: the caller
        // insets each end by half a texel, so vertices fall on texel centres and a quad
        // of n texels spans exactly n texel steps, down as well as across. (Across, the
        // overlap column is that texel; down, the band's spare row.)
        const float v1 = (float)(pos[1] + (uint32_t)(rect.y1 - rect.y0) + 1) / (float)dims[1];
        FntGeoVertex* v = vertices + 4 * i;
        v[0] = FntGeoVertex{x, top, z, u0, v0};
        v[1] = FntGeoVertex{x + quadWidth, top, z, u1, v0};
        v[2] = FntGeoVertex{x, bottom, z, u0, v1};
        v[3] = FntGeoVertex{x + quadWidth, bottom, z, u1, v1};
        const uint16_t q = (uint16_t)(4 * (i % layout.bandsPerPage));
        const uint16_t quad[6] = {
            q, (uint16_t)(q + 1), (uint16_t)(q + 2), (uint16_t)(q + 2), (uint16_t)(q + 1), (uint16_t)(q + 3)};
        memcpy(indices + 6 * i, quad, sizeof(quad));
        x += quadWidth;
        pageStarts[page + 1] = 4 * (i + 1);
    }
}
