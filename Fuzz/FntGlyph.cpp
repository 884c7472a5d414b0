// Fuzz target for a single glyph record: the reader's pixels, spans and skips, the
// record's length, a letter profile and a blit into a small band at an offset.
//
// Input: u8 x offset (signed), u8 skip, then the record's bytes, copied into a block
// of exactly their size so a read past the record is a sanitizer finding. Nothing is
// read outside the record or written outside the band, whatever the bytes say.
#include "Engine/Gr/Fnt/Fnt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int32_t x = (int8_t)data[0];
    const uint32_t skip = data[1];
    const size_t bytes = size - 2;
    uint8_t* record = (uint8_t*)malloc(bytes ? bytes : 1);
    if (bytes)
        memcpy(record, data + 2, bytes);
    const uint8_t* term = record + bytes;

    uint32_t length = 0;
    const int result = FntRleMeasure(record, term, &length);
    if (length > bytes)
        abort();

    FntRle reader;
    if (reader.Open(record, term)) {
        uint64_t pixels = 0;
        while (reader.m_remaining && pixels < 1u << 16) {
            reader.NextPixel();
            ++pixels;
        }
        if (reader.End() > term)
            abort();
        if (!reader.Truncated() && result == FNT_RECORD_TRUNCATED)
            abort();
        FntRle spans;
        spans.Open(record, term);
        spans.Skip(skip);
        while (spans.m_remaining) {
            uint8_t coverage;
            uint32_t count;
            spans.NextSpan(&coverage, &count);
        }
        FntProfile profile;
        FntProfileLetter(&profile, record, term, 12, 0x80);

        FntBand band;
        const float position[2] = {0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
        FntBandInit(&band, 12, position, clip, 20, 12);
        FntRect rect;
        uint32_t width;
        if (FntBandGetRect(&band, 0, &rect, &width)) {
            FntBandClear(&band, width);
            FntBandBlitGlyph(&band, rect, record, term, x);
        }
    }
    free(record);
    return 0;
}
