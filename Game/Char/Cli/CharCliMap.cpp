// CharCliMap: the explored-map grid of the current map: the stream that initialises
// it (message 138 opens it, 137 pieces fill it, the last piece decodes it), the reveal
// around a cell (139) and the getters the map windows read.
//
// The stream is a sequence of segments, one per band of 16 rows: a u16 byte length and
// that many bytes of run codes. Runs alternate between unexplored and explored cells,
// starting unexplored; a run length is the sum of its bytes up to the first byte that
// is not 255; every run but a segment's first is one longer than its code.
//
// Everything here comes from the server, so nothing is trusted: a stream whose width is
// not a positive multiple of 32, whose grid passes CHAR_MAP_CELL_LIMIT cells or whose
// size passes CHAR_MAP_STREAM_LIMIT bytes is logged and refused, and the old grid stays;
// a piece without an open stream and a reveal outside the grid are logged and ignored.
// The decoder never reads past the stream nor writes past the grid.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <cstring>

namespace {

constexpr uint32_t kBandRows = 16;

// Decodes one segment into the band's words (bandWords of them from words[0]).
void DecodeSegment(const uint8_t* p, const uint8_t* end, uint32_t* words, uint32_t bandWords) {
    const uint64_t bandBits = (uint64_t)bandWords * 32;
    uint64_t emitted = 0;
    uint32_t current = 0, filled = 0, stored = 0;
    bool explored = false, first = true;
    while (p < end && emitted < bandBits) {
        uint64_t length = 0;
        uint8_t byte;
        do {
            byte = *p++;
            length += byte;
        } while (byte == 255 && p < end);
        if (byte == 255)
            break; // the run's code was cut by the segment's end
        if (!first)
            ++length;
        first = false;
        // Bits that would pass the end of the band are dropped.
        if (length > bandBits - emitted)
            length = bandBits - emitted;
        emitted += length;
        while (length) {
            const uint32_t take = length < 32 - filled ? (uint32_t)length : 32 - filled;
            if (explored)
                current |= (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << filled;
            filled += take;
            length -= take;
            if (filled == 32) {
                words[stored++] = current;
                current = 0;
                filled = 0;
            }
        }
        explored = !explored;
    }
    // A final partial word is not stored.
}

void Decode(CharCliContext* c) {
    const uint32_t x = c->accumMapInitDims[0], y = c->accumMapInitDims[1];
    c->mapDims[0] = x;
    c->mapDims[1] = y;
    const uint32_t words = (uint32_t)((uint64_t)x * y / 32);
    ArrayResizeExact(&c->mapBits, words, words);
    if (words)
        memset(c->mapBits.Data(), 0, (size_t)words * 4);
    const uint8_t* p = c->accumMapInitData.Data();
    const uint8_t* end = p + c->accumMapInitData.Count();
    const uint32_t bandWords = x / 2; // 16 rows of x bits
    for (uint32_t band = 0; band < y / kBandRows && end - p >= 2; ++band) {
        const uint32_t length = p[0] | (uint32_t)p[1] << 8;
        p += 2;
        const uint8_t* segmentEnd = (uint32_t)(end - p) < length ? end : p + length;
        DecodeSegment(p, segmentEnd, c->mapBits.Data() + (size_t)band * bandWords, bandWords);
        p = segmentEnd;
    }
}

void CloseStream(CharCliContext* c) {
    ArrayClear(&c->accumMapInitData);
    c->accumMapInitOffset = 0;
}

} // namespace

void CharCliMapStreamStart(uint32_t x, uint32_t y, uint32_t bytes) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!x || x % 32 || (uint64_t)x * y > CHAR_MAP_CELL_LIMIT || bytes > CHAR_MAP_STREAM_LIMIT) {
        LogMsg(2, u"CharCli: MapStreamStart (x %u, y %u, bytes %u): stream refused", x, y, bytes);
        CloseStream(c);
        return;
    }
    c->accumMapInitDims[0] = x;
    c->accumMapInitDims[1] = y;
    ArrayResizeExact(&c->accumMapInitData, bytes, bytes);
    c->accumMapInitOffset = 0;
    if (!bytes) {
        Decode(c);
        CloseStream(c);
    }
}

void CharCliMapStreamPiece(uint32_t count, const uint32_t* words) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    const uint32_t total = c->accumMapInitData.Count();
    if (c->accumMapInitOffset >= total) {
        LogMsg(2, u"CharCli: MapStreamPiece (words %u): no open stream", count);
        return;
    }
    uint32_t take = total - c->accumMapInitOffset;
    if ((uint64_t)count * 4 < take)
        take = count * 4;
    // The words travel little-endian: byte k of the piece is byte k % 4 of word k / 4.
    uint8_t* to = c->accumMapInitData.Data() + c->accumMapInitOffset;
    for (uint32_t k = 0; k < take; ++k)
        to[k] = (uint8_t)(words[k / 4] >> (8 * (k % 4)));
    c->accumMapInitOffset += take;
    if (c->accumMapInitOffset == total) {
        Decode(c);
        CloseStream(c);
    }
}

bool CharCliMapReveal(uint32_t x, uint32_t y) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !c->mapBits.Count())
        return false;
    const uint32_t dimX = c->mapDims[0], dimY = c->mapDims[1];
    if (x >= dimX || y >= dimY) {
        LogMsg(2, u"CharCli: MapReveal (x %u, y %u): cell outside the %u x %u grid", x, y, dimX, dimY);
        return false;
    }
    const uint32_t left = x ? x - 1 : 0, right = x + 1 < dimX ? x + 1 : dimX - 1;
    const uint32_t top = y ? y - 1 : 0, bottom = y + 1 < dimY ? y + 1 : dimY - 1;
    const uint32_t span = right - left + 1; // 1 to 3 cells
    for (uint32_t row = top; row <= bottom; ++row)
        BitArraySetBits(&c->mapBits, row * dimX + left, span, (1u << span) - 1);
    return true;
}

const uint32_t* CharCliGetMapData(uint32_t* wordCount) {
    const CharCliContext* c = CharCliGetContext();
    if (wordCount)
        *wordCount = c ? c->mapBits.Count() : 0;
    return c ? c->mapBits.Data() : nullptr;
}

void CharCliGetMapDims(uint32_t dims[2]) {
    const CharCliContext* c = CharCliGetContext();
    dims[0] = c ? c->mapDims[0] : 0;
    dims[1] = c ? c->mapDims[1] : 0;
}
