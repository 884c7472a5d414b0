// FntRle: the glyph record reader, glyph lengths, kerning profiles, the glyph hash of
// a range and coverage histograms.
//
// The reader is bounded by the end of its data: a record that runs past it, or
// whose span is longer than the pixels left, is flagged and reads as coverage 0
// from there on, so callers that check the flag never draw from beyond the data and
// callers that do not still read nothing outside it.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

const uint8_t g_fntLevelCoverage[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                                        0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

// ---- the reader ------------------------------------------------------------------------------

unsigned FntRle::Nibble() {
    // Past the end the reader returns 0 and sets a flag that stays set until the next Open, so
    // parsing code can go on and test it later.
    if (m_pos >= m_term) {
        m_truncated = true;
        return 0;
    }
    unsigned value;
    // The low half of a byte comes first: 0xA3 is read as 3, then 10. The pointer moves on only
    // after the high half.
    if (m_phase) {
        value = *m_pos >> 4;
        ++m_pos;
        m_phase = 0;
    } else {
        value = *m_pos & 0xF;
        m_phase = 1;
    }
    return value;
}

// Values 0 to 7 take one nibble, larger ones two. Nibbles 10 and 3 give 2 + 8 * 3 = 26; the
// largest value is 127.
unsigned FntRle::Small() {
    const unsigned n = Nibble();
    if (n < 8)
        return n;
    return (n & 7) + 8 * Nibble();
}

// A run is 1 plus its nibbles, and a nibble of 15 means another follows: 15, 15, 4 gives 35. The
// minimum of 1 keeps a loaded span from being empty.
uint32_t FntRle::RunLength() {
    uint32_t length = 1;
    unsigned n;
    do {
        n = Nibble();
        length += n;
        // A run already longer than the pixels left is bad whatever follows; stopping
        // here keeps a long chain of 15s from counting on.
        if (length > m_remaining)
            break;
    } while (n == 15 && !m_truncated);
    return length;
}

void FntRle::LoadSpan() {
    uint32_t count;
    if (m_rleType == FNT_RLE_LEVELS) {
        const unsigned level = Nibble();
        m_coverage = g_fntLevelCoverage[level];
        // Only the two end levels carry a run length; a level between them covers a single pixel.
        count = level == 0 || level == 15 ? RunLength() : 1;
    } else {
        // The alternating types store no level. The coverage flips between 0 and 0xFF after each
        // span, so only lengths are read.
        m_coverage = m_nextCoverage;
        m_nextCoverage ^= 0xFF;
        count = RunLength();
    }
    if (!m_truncated && count > m_remaining)
        m_truncated = true;
    // One blank span takes over all remaining pixels, so LoadSpan is not called again for this
    // record and the callers' loops still end normally.
    if (m_truncated) {
        m_coverage = 0;
        count = m_remaining;
    }
    m_spanCount = count;
}

bool FntRle::Open(const uint8_t* data, const uint8_t* term) {
    *this = FntRle();
    m_pos = data;
    m_term = term;
    // The header order is fixed: row offset, width less 1, height less 1, type. Both sizes thus
    // lie in 1..128, and a record has at most 16384 pixels.
    m_yOffset = Small();
    m_width = Small() + 1;
    m_height = Small() + 1;
    m_rleType = Nibble();
    // With both sizes 0, a caller that ignores the result still loops over no rows.
    if (m_truncated) {
        m_width = m_height = 0;
        return false;
    }
    // An unknown type is decoded as levels and only flagged; Open still succeeds, and
    // FntRleMeasure reports it.
    if (m_rleType != FNT_RLE_ALTERNATE_CLEAR && m_rleType != FNT_RLE_ALTERNATE_SOLID && m_rleType != FNT_RLE_LEVELS) {
        m_unknownType = true;
        m_rleType = FNT_RLE_LEVELS;
    }
    m_nextCoverage = m_rleType == FNT_RLE_ALTERNATE_SOLID ? 0xFF : 0x00;
    // Must be set before LoadSpan, which checks the span against it. The first span may already be
    // truncated although Open returns true, so callers test Truncated() as well.
    m_remaining = m_width * m_height;
    LoadSpan();
    return true;
}

uint8_t FntRle::NextPixel() {
    if (!m_remaining)
        return 0;
    const uint8_t coverage = m_coverage;
    --m_spanCount;
    --m_remaining;
    // The next span is loaded as soon as the current one is used up, but not after the last pixel.
    // Otherwise the reader would consume the start of the following record and End() would be
    // wrong.
    if (!m_spanCount && m_remaining)
        LoadSpan();
    return coverage;
}

void FntRle::NextSpan(uint8_t* coverage, uint32_t* count) {
    if (!m_remaining) {
        *coverage = 0;
        *count = 0;
        return;
    }
    *coverage = m_coverage;
    *count = m_spanCount;
    // Hands out only what is left of the current span, so it can be mixed with NextPixel and Skip.
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining)
        LoadSpan();
}

void FntRle::Skip(uint32_t count) {
    while (count && m_remaining) {
        // With 10 pixels left in the span and 12 and 8 to follow, Skip(25) drops the first two
        // spans and cuts the third to 5. The count is reduced before NextSpan because that call
        // replaces m_spanCount.
        if (count >= m_spanCount) {
            count -= m_spanCount;
            uint8_t coverage;
            uint32_t skipped;
            NextSpan(&coverage, &skipped);
        } else {
            m_spanCount -= count;
            m_remaining -= count;
            count = 0;
        }
    }
}

int FntRleMeasure(const uint8_t* data, const uint8_t* term, uint32_t* length) {
    FntRle reader;
    if (!reader.Open(data, term)) {
        *length = 0;
        return FNT_RECORD_TRUNCATED;
    }
    // More than any record can hold, so the skip ends at the record's last pixel or where its data
    // fails.
    reader.Skip(0xFFFFFFFF);
    *length = (uint32_t)(reader.End() - data);
    // Truncation is reported ahead of an unknown type, because the length is then no basis for
    // finding the next record.
    if (reader.Truncated())
        return FNT_RECORD_TRUNCATED;
    return reader.UnknownType() ? FNT_RECORD_UNKNOWN_TYPE : FNT_RECORD_OK;
}

// ---- profiles --------------------------------------------------------------------------------

void FntProfileLetter(FntProfile* out, const uint8_t* record, const uint8_t* term, uint32_t cellHeight,
                      unsigned threshold) {
    FntRle reader;
    reader.Open(record, term);
    const uint32_t top = reader.m_yOffset, height = reader.m_height;
    // Makes rows the larger of the cell height and the glyph's lower edge, so the band index below
    // stays under FNT_PROFILE_BANDS. A cell of 32 with top 4 and height 20 leaves 8 rows below.
    const uint32_t bottom = cellHeight > top + height ? cellHeight - top - height : 0;
    const uint32_t rows = top + height + bottom;
    uint32_t minCol[FNT_PROFILE_BANDS], maxCol[FNT_PROFILE_BANDS];
    for (unsigned b = 0; b < FNT_PROFILE_BANDS; ++b) {
        minCol[b] = 0xFFFFFFFF;
        maxCol[b] = 0;
    }
    for (uint32_t r = 0; r < height; ++r) {
        const unsigned b = (unsigned)(FNT_PROFILE_BANDS * (top + r) / rows);
        // Every pixel is read, even when a band's extent is already known, because the reader is
        // sequential.
        for (uint32_t c = 0; c < reader.m_width; ++c)
            if (reader.NextPixel() >= threshold) {
                if (c < minCol[b])
                    minCol[b] = c;
                if (c > maxCol[b])
                    maxCol[b] = c;
            }
    }
    for (unsigned b = 0; b < FNT_PROFILE_BANDS; ++b) {
        const bool ink = minCol[b] != 0xFFFFFFFF;
        // A band without ink has left 0xFFFFFFFF and width 0; test for that before doing
        // arithmetic with left.
        out->left[b] = ink ? minCol[b] : 0xFFFFFFFF;
        out->width[b] = ink ? maxCol[b] - minCol[b] + 1 : 0;
    }
    out->hasProfile = 1;
}

// Gives each band the full glyph width, so a glyph without a measured profile is treated as a
// solid box.
void FntProfileFlat(FntProfile* out, uint32_t glyphWidth) {
    for (unsigned b = 0; b < FNT_PROFILE_BANDS; ++b) {
        out->left[b] = 0;
        out->width[b] = glyphWidth;
    }
    out->hasProfile = 0;
}

// ---- the glyph hash --------------------------------------------------------------------------

void FntGlyphHash::Init(unsigned rangeSize) {
    Clear();
    // Rounds up to a power of two so that a mask can replace the modulo: a range of 100 gives 128
    // slots and mask 127. Slots are allocated by the first Add.
    uint32_t size = 1;
    while (size < rangeSize && size < 0x10000)
        size <<= 1;
    m_mask = size - 1;
}

void FntGlyphHash::Clear() {
    ArrayClear(&m_entries);
}

void FntGlyphHash::Add(uint16_t ch, const FntGlyph& entry) {
    ASSERT(ch);
    // Character 0 marks an empty slot, so it cannot be stored.
    if (!ch)
        return;
    if (!m_entries.Count()) {
        ArraySetCount(&m_entries, m_mask + 1);
        memset(m_entries.Data(), 0, sizeof(FntGlyph) * (m_mask + 1));
    }
    const unsigned home = ch & m_mask;
    // The newcomer takes the home slot and the old occupant moves to the end of the array, keeping
    // its own link. With mask 127, 0x41 and 0xC1 collide: the first one added goes to index 128.
    // Overflow indices start above the mask, so link 0 can mean the end of a chain.
    if (m_entries.Data()[home].ch) {
        const FntGlyph moved = m_entries.Data()[home];
        const unsigned index = ArrayAdd(&m_entries, moved);
        m_entries.Data()[home].next = index;
    }
    // Looked up again after ArrayAdd instead of held across it, since the array has grown. The
    // link is saved because the assignment overwrites the whole slot.
    FntGlyph& slot = m_entries.Data()[home];
    const uint32_t next = slot.next;
    slot = entry;
    slot.ch = ch;
    slot.unused = 0;
    slot.next = next;
}

FntGlyph* FntGlyphHash::Find(uint16_t ch) {
    if (!ch || !m_entries.Count())
        return nullptr;
    unsigned index = ch & m_mask;
    // The step limit ends the walk even if the links form a loop. Adding a character twice leaves
    // both entries, and this finds the newer one first.
    for (unsigned steps = 0; steps <= m_entries.Count(); ++steps) {
        FntGlyph& entry = m_entries.Data()[index];
        if (entry.ch == ch)
            return &entry;
        if (!entry.next || entry.next >= m_entries.Count())
            return nullptr;
        index = entry.next;
    }
    return nullptr;
}

FntGlyph* FntGlyphHash::Next(FntGlyph* prev) {
    // Walks in storage order, not character order. prev must point into the current array, so do
    // not add entries during a walk.
    unsigned index = prev ? (unsigned)(prev - m_entries.Data()) + 1 : 0;
    for (; index < m_entries.Count(); ++index)
        if (m_entries.Data()[index].ch)
            return &m_entries.Data()[index];
    return nullptr;
}

// ---- histograms ------------------------------------------------------------------------------

void FntHistogram(const uint8_t* data, const uint8_t* term, uint32_t counts[256]) {
    memset(counts, 0, 256 * sizeof(uint32_t));
    for (const uint8_t* record = data; record < term;) {
        uint32_t length;
        // Measuring first means a truncated record adds nothing to the counts; it also ends the
        // scan, as the start of the next record is unknown.
        if (FntRleMeasure(record, term, &length) == FNT_RECORD_TRUNCATED)
            return;
        FntRle reader;
        reader.Open(record, term);
        while (reader.m_remaining) {
            uint8_t coverage;
            uint32_t count;
            reader.NextSpan(&coverage, &count);
            counts[coverage] += count;
        }
        record = reader.End();
    }
}

unsigned FntHistogramPeak(const uint32_t counts[256], unsigned first, unsigned last) {
    ASSERTMSG(first <= last, "first <= last");
    if (first > last || last > 255)
        return first;
    unsigned best = first;
    // The strict comparison gives a tie to the lowest value.
    for (unsigned v = first + 1; v <= last; ++v)
        if (counts[v] > counts[best])
            best = v;
    return best;
}

unsigned FntHistogramPercentile(const uint32_t counts[256], unsigned first, unsigned last, unsigned percent) {
    if (first > last || last > 255)
        return first;
    uint64_t total = 0;
    for (unsigned v = first; v <= last; ++v)
        total += counts[v];
    if (!total)
        return first;
    // Large totals are divided before multiplying, which drops the remainder below 100.
    uint64_t target = total >= 42949672 ? percent * (total / 100) : percent * total / 100;
    unsigned v = first;
    // Counts 10, 20, 70 at 50 percent give target 50, then 40, then 20, which is below 70, so the
    // third value is returned. At 0 percent, leading empty values are passed over; at 100 the loop
    // runs off the end and last is returned.
    while (v <= last && target >= counts[v]) {
        target -= counts[v];
        ++v;
    }
    return v > last ? last : v;
}
