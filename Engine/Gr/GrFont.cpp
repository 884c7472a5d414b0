// GrFont: fonts: sets of character ranges of run-length coded glyphs that turn strings
// into models.
//
// A range lives in a file read on its first use (or in the built-in data) and is
// dropped again after five idle minutes. A text is laid out with automatic kerning,
// rasterised band by band, coloured through a cached ramp with its effects, packed
// into pages kept in the shared 256 x 256 glyph sheets, and returned as a model of one
// quad per band.
//
// Range files come from outside: a file is read with a reader bounded by its end. A
// record that runs past the end (or holds a span longer than its pixels) ends the
// range there: its character and the later ones draw nothing, and one log line names
// the file. An unknown run type is logged and read as type 1. Every glyph blit is
// clipped to its band, so a glyph larger than its cell draws only what falls inside.
#include "Engine/Gr/GrFontLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <algorithm>
#include <cstring>

namespace {

// An idle limit, read by GrFontPurgeRanges as a signed difference of millisecond clocks.
constexpr uint32_t kPurgeIdleMs = 300000;
constexpr uint32_t kSheetSide = 256;
// The three watch values work together in GrFontEndFrame: builds per frame that count as busy, the
// sum that triggers the trace, and the longest gap between frames over which the sum is kept.
constexpr unsigned kWatchBuildsPerFrame = 50;
constexpr uint32_t kWatchPressure = 800;
constexpr uint32_t kWatchIntervalMs = 100;
constexpr uint32_t kPageTexFlags = 0x19A;
constexpr uint32_t kPageMaterialFlags = 0x3E0;
constexpr uint32_t kPageTexOp = 7;
constexpr uint32_t kPageFvf = 0x101;
constexpr uint32_t kTextCategory = 6;

// The type drives the life of a range. UNREAD and RELEASED make LoadRange read the file, LOADED
// can be purged back to RELEASED, FAILED is not tried again, and BUILT_IN has no file and is not
// purged.
struct GrFontRange {
    uint32_t type = GR_FONT_RANGE_UNREAD;
    char16_t* fileName = nullptr;
    uint16_t first = 0;
    // One past the last character: first 0x41 with term 0x44 covers 0x41, 0x42 and 0x43.
    uint16_t term = 0;
    uint32_t lastUse = 0;
    TArray<uint8_t> owned;         // the file's bytes
    const uint8_t* data = nullptr; // owned bytes or the built-in data
    uint32_t validBytes = 0;       // the records that were read whole
    FntGlyphHash hash;
};

// A font owns its ranges and holds one reference on the shared sheet cache. Lookup loads ranges as
// characters ask for them, and each load marks the font dirty, so UpdateLevels has to run before a
// layout can rely on the profiles.
class CIGrFont : public CHandleObject {
public:
    ~CIGrFont() override;

    // Starts at 1 so the spacing derived from the cell height is computed before the first layout,
    // even when no range was loaded.
    uint32_t m_dirty = 1;
    uint32_t m_serial = 0;
    // The two ranges used last, tried before the full list. They point into m_ranges and own
    // nothing.
    GrFontRange* m_current = nullptr;
    GrFontRange* m_previous = nullptr;
    uint32_t m_dims[2] = {0, 0};
    uint32_t m_flags = 0;
    uint8_t m_levels[4] = {0, 0xFF, 0xFF, 0xFF};
    // In cell texels, like m_spaceWidth. Both stay 0 unless their flag bits, 0x10 and 0x20, are
    // set.
    uint32_t m_extraAdvance = 0;
    uint32_t m_spaceWidth = 0;
    uint32_t m_midLevel = 0;
    TArray<GrFontRange*> m_ranges{4};
};

// The glyph-sheet cache: created with the first font, destroyed with the last.
struct GrGlyphSheetCache {
    // One reference per living font.
    unsigned refs = 0;
    // Shared by the fonts. StorePage adds a sheet when no existing one has room, and CacheRelease
    // destroys them together.
    TArray<CIGrTextureSheet*> sheets{64};
};
GrGlyphSheetCache s_cache;

TArray<CIGrFont*> s_fonts;
uint32_t s_serial;
GrFontClockProc s_clock;

// The call-rate watch.
uint32_t s_buildsThisFrame;
uint32_t s_overFrames;
uint32_t s_pressure;
uint32_t s_lastWatch;

// A clock set through GrFontSetClock takes over from the system time; setting null goes back to
// it.
uint32_t Now() {
    return s_clock ? s_clock() : TimeGetMs();
}

uint32_t ConvertPixel(unsigned format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

void CacheAddRef() {
    ++s_cache.refs;
}

void CacheRelease() {
    // A count already at 0 returns before the decrement, so it cannot wrap. Otherwise the sheets
    // go only when the last reference does.
    if (!s_cache.refs || --s_cache.refs)
        return;
    for (CIGrTextureSheet* sheet : s_cache.sheets)
        IGrTextureSheetDestroy(sheet);
    ArrayClear(&s_cache.sheets);
}

// The hash goes with the bytes because its entries hold offsets into them. File name, first and
// term stay, so the range can be read again.
void FreeRangeData(GrFontRange* range) {
    range->hash.Clear();
    ArrayClear(&range->owned);
    range->data = nullptr;
    range->validBytes = 0;
}

CIGrFont::~CIGrFont() {
    FntColorAge(1);
    for (GrFontRange* range : m_ranges) {
        FreeRangeData(range);
        MemFree(range->fileName);
        delete range;
    }
    ArrayClear(&m_ranges);
    for (unsigned i = 0; i < s_fonts.Count(); ++i)
        if (s_fonts[i] == this) {
            // The last font fills the gap, so the order of s_fonts is not kept. Without this
            // removal GrFontPurgeRanges would walk a deleted font.
            s_fonts[i] = s_fonts[s_fonts.Count() - 1];
            ArraySetCount(&s_fonts, s_fonts.Count() - 1);
            break;
        }
    CacheRelease();
}

// Reports and returns null for a null handle as well as for one that is not a font, so callers
// have to test the result.
CIGrFont* FontPtr(HGrFont font) {
    CIGrFont* ptr = font ? (CIGrFont*)HandleGetObject(font, GR_KEY_FONT) : nullptr;
    ASSERTMSG(ptr, "fontPtr");
    return ptr;
}

// Takes the cache reference and the s_fonts entry that the destructor gives back.
CIGrFont* NewFont(uint32_t flags, uint32_t width, uint32_t height) {
    CIGrFont* font = new CIGrFont;
    font->m_serial = ++s_serial;
    font->m_flags = flags;
    font->m_dims[0] = width;
    font->m_dims[1] = height;
    CacheAddRef();
    ArrayAdd(&s_fonts, font);
    return font;
}

HGrFont FontHandle(CIGrFont* font) {
    return (HGrFont)GrHandleCreate(font, "HGrFont", GR_KEY_FONT);
}

// Enters the range's records into its hash, one character each from the first; the
// file name (null for built-in data) is what a log line about bad data names.
void DecodeRange(CIGrFont* font, GrFontRange* range, uint32_t byteCount, const char16_t* fileName) {
    // The range must already be in m_ranges, otherwise the search ends at the count and the glyphs
    // carry an index that names no range.
    const unsigned rangeIndex =
        (unsigned)(std::find(font->m_ranges.begin(), font->m_ranges.end(), range) - font->m_ranges.begin());
    const uint8_t* term = range->data + byteCount;
    range->hash.Init((unsigned)range->term - range->first + 1);
    uint32_t offset = 0;
    uint32_t ch = range->first;
    // One line per decode is enough: a file of the wrong kind could have an unknown type in a
    // great many records.
    bool unknownLogged = false;
    while (offset < byteCount) {
        // The range is full: with first 0x41 and term 0x44 a fourth record stops here, and its
        // bytes stay outside validBytes.
        if (ch >= range->term) {
            ASSERTMSG(fileName, "ch < range.termChar");
            if (fileName)
                LogMsg(LOG_ERROR, u"Font range file %s holds more glyphs than its range 0x%x - 0x%x", fileName,
                       range->first, range->term);
            break;
        }
        uint32_t length;
        const int result = FntRleMeasure(range->data + offset, term, &length);
        if (result == FNT_RECORD_TRUNCATED) {
            ASSERTMSG(fileName, "index <= sourceBytes");
            if (fileName)
                LogMsg(LOG_ERROR, u"Font range file %s is cut short or corrupt at character 0x%x; the range ends there",
                       fileName, ch);
            break;
        }
        if (result == FNT_RECORD_UNKNOWN_TYPE && !unknownLogged) {
            ASSERTMSG(fileName, "m_rleType == 0x1");
            if (fileName)
                LogMsg(LOG_ERROR, u"Font range file %s: glyph 0x%x has an unknown run type, read as type 1", fileName,
                       ch);
            unknownLogged = true;
        }
        // Character 0 ends a text and is not looked up, so its record gets no entry. Its length
        // still counts, which keeps the later characters aligned with their records.
        if (ch) {
            FntGlyph entry = {};
            entry.offset = offset;
            // A placeholder of width 0. The real profile needs the mid level, which UpdateLevels
            // knows only after looking at the loaded ranges.
            FntProfileFlat(&entry.profile, 0);
            entry.rangeIndex = rangeIndex;
            range->hash.Add((uint16_t)ch, entry);
        }
        offset += length;
        ++ch;
    }
    // Stops before a damaged or surplus record, so the histogram and the glyph readers, which take
    // this as their end, see whole records only.
    range->validBytes = offset;
    // New glyphs need profiles and can shift the automatic levels.
    font->m_dirty = 1;
}

// Makes the range usable, or marks it FAILED, and stamps its last use for the purge. A failed
// range returns early like a loaded one, so a missing file costs one open and one log line and not
// one per character.
void LoadRange(CIGrFont* font, GrFontRange* range) {
    const uint32_t now = Now();
    if (range->type == GR_FONT_RANGE_LOADED || range->type == GR_FONT_RANGE_FAILED ||
        range->type == GR_FONT_RANGE_BUILT_IN) {
        range->lastUse = now;
        return;
    }
    range->lastUse = now;
    uint32_t error = 0;
    HFile file = range->fileName ? FileOpen(range->fileName, FILE_OPEN_READ, &error) : nullptr;
    uint32_t bytes = 0;
    const void* contents = file ? FileLock(file, &bytes) : nullptr;
    // Reached for a missing name, a failed open and a failed lock alike; only the last has a file
    // to close.
    if (!contents) {
        if (file)
            HandleClose(file);
        LogMsgAnsi(LOG_ERROR, "Failed to load font range 0x%x - 0x%x", range->first, range->term);
        range->type = GR_FONT_RANGE_FAILED;
        return;
    }
    // The contents belong to the file lock, so the bytes are copied before it is given up.
    ArraySetCount(&range->owned, bytes);
    if (bytes)
        memcpy(range->owned.Data(), contents, bytes);
    FileUnlock(file, contents);
    HandleClose(file);
    range->data = range->owned.Data();
    DecodeRange(font, range, bytes, range->fileName);
    range->type = GR_FONT_RANGE_LOADED;
}

// Points into the hash and the bytes of a range, so it is good only until FreeRangeData or a new
// decode of that range.
struct GlyphRef {
    const FntGlyph* glyph;
    const uint8_t* record;
    const uint8_t* term;
};

bool InRange(const GrFontRange* range, char16_t ch) {
    return range && ch >= range->first && ch < range->term;
}

// Finds the glyph of a character and loads its range if needed. An empty result means there is
// nothing to draw, and Layout then advances by the space width.
GlyphRef Lookup(CIGrFont* font, char16_t ch) {
    // A space has no glyph even if a range holds a record for it, so its width comes from
    // m_spaceWidth.
    if (ch == u' ')
        return {};
    GrFontRange* range = nullptr;
    if (InRange(font->m_current, ch)) {
        range = font->m_current;
    } else if (InRange(font->m_previous, ch)) {
        // Swaps the two remembered ranges, so text that alternates between two scripts does not
        // scan the list for each character.
        range = font->m_previous;
        font->m_previous = font->m_current;
        font->m_current = range;
    } else {
        // Ranges are tried in the order they were added, and the first that covers the character
        // is taken.
        for (GrFontRange* candidate : font->m_ranges)
            if (InRange(candidate, ch)) {
                range = candidate;
                font->m_previous = font->m_current;
                font->m_current = range;
                break;
            }
    }
    if (!range)
        return {};
    LoadRange(font, range);
    if (range->type != GR_FONT_RANGE_LOADED && range->type != GR_FONT_RANGE_BUILT_IN)
        return {};
    const FntGlyph* glyph = range->hash.Find(ch);
    if (!glyph)
        return {};
    return {glyph, range->data + glyph->offset, range->data + range->validBytes};
}

// Decides which glyphs get a profile per band and so can be kerned: A to Z, a to z, and codes 192
// to 383, the accented Latin letters. Digits and punctuation keep a flat box.
bool IsLetter(uint32_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 192 && ch <= 383);
}

// Derives the levels from the histograms of the ranges loaded now, then the mid level, then the
// glyph profiles, then the spacing. The order matters, as profiles are measured against the mid
// level. Bits 0x1 to 0x8 of the flags each select one automatic level.
void UpdateLevels(CIGrFont* font) {
    ASSERTMSG(font->m_dirty, "m_dirty");
    font->m_dirty = 0;
    const uint32_t flags = font->m_flags;
    uint8_t* levels = font->m_levels;
    if (flags & 0xF) {
        // Each level starts at the end it moves away from: white begins at 255 and takes the
        // smallest value found over the ranges, low and high begin at 0 and take the largest.
        if (flags & 0x4)
            levels[FNT_LEVEL_WHITE] = 255;
        if (flags & 0x2)
            levels[FNT_LEVEL_LOW] = 0;
        if (flags & 0x8)
            levels[FNT_LEVEL_HIGH] = 0;
        for (GrFontRange* range : font->m_ranges) {
            if (range->type != GR_FONT_RANGE_LOADED && range->type != GR_FONT_RANGE_BUILT_IN)
                continue;
            uint32_t counts[256];
            FntHistogram(range->data, range->data + range->validBytes, counts);
            if (flags & 0x4) {
                // Levels 0 and 255 are left out, so empty background and full ink do not decide
                // the result. The peak is then looked for from the median upwards.
                const unsigned median = FntHistogramPercentile(counts, 1, 254, 50);
                const unsigned peak = FntHistogramPeak(counts, median, 254);
                if (peak < levels[FNT_LEVEL_WHITE])
                    levels[FNT_LEVEL_WHITE] = (uint8_t)peak;
            }
            if (flags & 0x1)
                levels[FNT_LEVEL_BLACK] = 0;
            const unsigned white = levels[FNT_LEVEL_WHITE];
            if (flags & 0x2) {
                // The search ends one below white; a white of 1 is kept as it is, since 0 would
                // lie below the start of the search.
                const unsigned low = FntHistogramPercentile(counts, 1, white <= 1 ? white : white - 1, 90);
                if (low > levels[FNT_LEVEL_LOW])
                    levels[FNT_LEVEL_LOW] = (uint8_t)low;
            }
            if (flags & 0x8) {
                // White 255 is not stepped up, because 256 would lie past the end of the 256
                // counts.
                const unsigned high = FntHistogramPercentile(counts, white == 255 ? white : white + 1, 255, 95);
                if (high > levels[FNT_LEVEL_HIGH])
                    levels[FNT_LEVEL_HIGH] = (uint8_t)high;
            }
        }
    }
    // Halfway between black and low, taken before low is raised below: black 0 and low 60 give 30.
    font->m_midLevel = ((unsigned)levels[FNT_LEVEL_LOW] + levels[FNT_LEVEL_BLACK]) / 2;
    // These two steps keep black <= low and white <= high for the ramp built from the levels.
    if (levels[FNT_LEVEL_LOW] < levels[FNT_LEVEL_BLACK])
        levels[FNT_LEVEL_LOW] = levels[FNT_LEVEL_BLACK];
    if (levels[FNT_LEVEL_HIGH] < levels[FNT_LEVEL_WHITE])
        levels[FNT_LEVEL_HIGH] = levels[FNT_LEVEL_WHITE];
    for (GrFontRange* range : font->m_ranges) {
        if (range->type != GR_FONT_RANGE_LOADED && range->type != GR_FONT_RANGE_BUILT_IN)
            continue;
        const uint8_t* term = range->data + range->validBytes;
        // Glyphs of ranges loaded earlier are measured again too, since the mid level may have
        // moved.
        for (FntGlyph* glyph = range->hash.Next(nullptr); glyph; glyph = range->hash.Next(glyph)) {
            if (IsLetter(glyph->ch)) {
                FntProfileLetter(&glyph->profile, range->data + glyph->offset, term, font->m_dims[1], font->m_midLevel);
            } else {
                FntRle reader;
                reader.Open(range->data + glyph->offset, term);
                FntProfileFlat(&glyph->profile, reader.m_width);
            }
        }
    }
    // A twenty-fourth of the cell height, rounded up: 24 gives 1 and 25 gives 2.
    if (flags & 0x10)
        font->m_extraAdvance = (font->m_dims[1] + 23) / 24;
    // A quarter of the cell height, rounded up: 16 gives 4 and 18 gives 5.
    if (flags & 0x20)
        font->m_spaceWidth = (font->m_dims[1] + 3) / 4;
}

// Loads the ranges the text needs and brings levels and profiles up to date.
void Prepare(CIGrFont* font, const char16_t* text, unsigned charCount) {
    // Called for the loading alone. A range first loaded in the middle of Layout would bring
    // glyphs that still have their placeholder profile of width 0.
    for (unsigned i = 0; i < charCount && text[i]; ++i)
        Lookup(font, text[i]);
    if (font->m_dirty)
        UpdateLevels(font);
}

// One character the pen placed.
struct Placed {
    GlyphRef glyph;
    // Where the glyph's cell starts, in cell texels from the start of the text.
    int64_t x;
    uint32_t width;
    bool underlined;
};

struct LayoutResult {
    unsigned chars; // characters consumed, skipped underscores included
    uint64_t width; // the largest edge reached
};

// Runs the pen over the text, stopping before the character whose end passes the
// limit; placed (may be null) receives every character drawn or advanced over.
LayoutResult Layout(CIGrFont* font, const char16_t* text, unsigned charCount, uint32_t flags, uint64_t limit,
                    TArray<Placed>* placed, GrFontPlacement* placements, unsigned maxPlacements,
                    unsigned* placementCount) {
    const bool bold = (flags & GR_FONT_BOLD) != 0;
    // Gap wanted next to a letter; bold takes one texel more.
    const int64_t extra = (int64_t)font->m_extraAdvance + (bold ? 1 : 0);
    // x is the pen and e[b] the furthest right edge reached in band b. The pen does not move by a
    // glyph's width: the edges push the next glyph away, band by band, and this makes the kerning.
    int64_t x = 0, e[FNT_PROFILE_BANDS] = {0, 0, 0, 0};
    bool fresh = true; // the start, or after a letter or a character without glyph
    bool prevUnderscore = false, mark = false;
    LayoutResult result = {0, 0};
    unsigned count = 0;
    // Counts entries past maxPlacements as well, so the caller learns how many there are.
    auto note = [&](int64_t at, bool glyph, bool underlined) {
        if (placements && count < maxPlacements)
            placements[count] = GrFontPlacement{(int32_t)at, glyph, underlined};
        ++count;
    };
    for (unsigned i = 0; i < charCount && text[i]; ++i) {
        const char16_t ch = text[i];
        // A first underscore is hidden and marks the next character: "_File" underlines the F. A
        // second one in a row falls through and is drawn, so "__" shows one underlined underscore.
        if ((flags & GR_FONT_MNEMONIC) && ch == u'_' && !prevUnderscore) {
            prevUnderscore = true;
            mark = true;
            result.chars = i + 1;
            note(-1, false, false);
            continue;
        }
        prevUnderscore = ch == u'_';
        const GlyphRef ref = Lookup(font, ch);
        // Work goes on in the copies nx and ne. The pen and edges are replaced only after the
        // limit test, so a character that does not fit leaves no trace.
        int64_t nx = x, ne[FNT_PROFILE_BANDS];
        memcpy(ne, e, sizeof(ne));
        int64_t at;
        uint32_t width = 0;
        bool nextFresh;
        if (!ref.glyph) {
            // Starts at the furthest edge and brings the four edges to one value, so nothing kerns
            // across a space or a missing glyph.
            int64_t p = x;
            for (int64_t edge : e)
                p = edge > p ? edge : p;
            at = p;
            nx = p + font->m_spaceWidth;
            for (int64_t& edge : ne)
                edge = nx;
            nextFresh = true;
        } else {
            const FntProfile& profile = ref.glyph->profile;
            const bool letter = profile.hasProfile != 0;
            FntRle reader;
            reader.Open(ref.record, ref.term);
            width = reader.m_width;
            // After a letter the gap is already in the edges. After a glyph that is not a letter,
            // which adds at most the bold texel, a letter has to bring its own.
            const int64_t g = letter && !fresh ? extra : 0;
            const int64_t a = letter ? extra : (bold ? 1 : 0);
            // Each band with ink asks for a pen that puts its left side at the band's edge, and
            // the largest wish wins. With an extra of 1 and a letter of left 1 and width 6 in each
            // band, the first stands at 0 and leaves the edges at 8; the next stands at 8 - 1 = 7,
            // one texel clear of the ink.
            if (fresh || letter) {
                int64_t t = 0;
                for (unsigned b = 0; b < FNT_PROFILE_BANDS; ++b) {
                    if (!profile.width[b])
                        continue;
                    const int64_t left = profile.left[b];
                    const int64_t c = left > e[b] ? e[b] : e[b] - left;
                    nx = c > nx ? c : nx;
                    const int64_t right = left + profile.width[b];
                    t = right > t ? right : t;
                }
                nx += g;
                // Limits how far a glyph may slide under its neighbour: no edge may reach past a
                // third of its own extent. With an extent of 9 and a furthest edge of 20 it starts
                // at 17 or later.
                t /= 3;
                for (int64_t edge : e)
                    if (edge >= t && edge - t > nx)
                        nx = edge - t;
            } else {
                // Comes only after another glyph that is not a letter, which left the edges equal,
                // so e[0] stands for the four. g is 0 here.
                nx = (e[0] > nx ? e[0] : nx) + g;
            }
            at = nx;
            nx += a;
            if (letter) {
                for (unsigned b = 0; b < FNT_PROFILE_BANDS; ++b) {
                    // A band without ink reaches just to the pen, so the older edge, moved along
                    // by the same gap, wins where it is further right.
                    const int64_t reach = nx + (profile.width[b] ? (int64_t)profile.left[b] + profile.width[b] : 0);
                    const int64_t carried = a + e[b];
                    ne[b] = reach > carried ? reach : carried;
                }
            } else {
                const int64_t reach = nx + width, carried = a + e[0];
                for (int64_t& edge : ne)
                    edge = reach > carried ? reach : carried;
            }
            nextFresh = letter;
        }
        int64_t end = 0;
        for (int64_t edge : ne)
            end = edge > end ? edge : end;
        // Breaks before the commit, so result still describes the text up to the previous
        // character.
        if ((uint64_t)end > limit)
            break;
        x = nx;
        memcpy(e, ne, sizeof(e));
        fresh = nextFresh;
        if (placed)
            ArrayAdd(placed, Placed{ref, at, width, mark && ref.glyph});
        note(at, ref.glyph != nullptr, mark && ref.glyph);
        mark = false;
        result.chars = i + 1;
        // The furthest edge, so trailing spaces and the gap after the last letter count in the
        // width.
        result.width = (uint64_t)end;
    }
    if (placementCount)
        *placementCount = count;
    return result;
}

// Takes the first sheet with room for the page and adds a new one if none has. rect receives the
// place within the sheet, which BuildModel needs for the texture coordinates.
CIGrTexture* StorePage(void** image, const ImgDims& dims, const ImgDims& dataDims, uint32_t rect[4]) {
    for (CIGrTextureSheet* sheet : s_cache.sheets)
        if (CIGrTexture* texture = IGrTextureSheetAllocBlt(sheet, dataDims, image, GR_FORMAT_ARGB4444, dims, 1, rect))
            return texture;
    CIGrTextureSheet* sheet =
        IGrTextureSheetCreate(ImgDims{kSheetSide, kSheetSide}, GR_FORMAT_ARGB4444, GR_TEXTURE_NO_MIPS);
    // The cache owns the sheet before the allocation is tried, so a failure that returns null does
    // not leak it.
    ArrayAdd(&s_cache.sheets, sheet);
    return IGrTextureSheetAllocBlt(sheet, dataDims, image, GR_FORMAT_ARGB4444, dims, 1, rect);
}

// Finishes a model and trades the creation reference for a handle. A null model gives a null
// handle, which is how a failed build reaches the caller.
HGrModel ModelHandle(CIGrModel* model) {
    if (!model)
        return nullptr;
    IGrModelSetCategory(model, kTextCategory);
    if (model->m_submodel.Count()) // a model without bands has no world transform
        IGrModelSetTransformIdentity(model, 0);
    HGrModel handle = (HGrModel)GrHandleCreate(model, "HGrModel", GR_KEY_MODEL);
    HandleObjectRelease(model);
    return handle;
}

HGrModel BuildModel(CIGrFont* font, const char16_t* text, unsigned charCount, float height, const float position[3],
                    const float clip[4], uint32_t colour, uint32_t flags) {
    Prepare(font, text, charCount);
    TArray<Placed> placed;
    // With the largest limit no character is refused, so the whole text is placed and clipping is
    // left to the bands.
    const LayoutResult measured = Layout(font, text, charCount, flags, ~(uint64_t)0, &placed, nullptr, 0, nullptr);
    const uint32_t cellHeight = font->m_dims[1];
    // Band rectangles use signed 32-bit coordinates, so a wider text is cut at the largest of
    // them.
    const uint32_t textWidth = measured.width < 0x7FFFFFFF ? (uint32_t)measured.width : 0x7FFFFFFF;

    FntBand band;
    FntBandInit(&band, height, position, clip, textWidth, cellHeight);
    FntPageLayout layout;
    FntBandLayoutPages(&band, &layout);
    // Nothing to draw is not a failure: the caller gets a valid model without submodels.
    if (!layout.bandCount) {
        CIGrIdObject* noGeometry = nullptr;
        CIGrMaterial* noMaterial = nullptr;
        return ModelHandle(IGrModelCreate(0, &noGeometry, &noMaterial, nullptr, nullptr));
    }

    // Must follow Prepare, which may change the levels the ramp is made from.
    const uint32_t* ramp = FntColorGetRamp(GR_FORMAT_ARGB4444, colour, font->m_levels);
    TArray<void**> pages;
    for (unsigned p = 0; p < layout.pageCount; ++p) {
        const uint32_t* dims = p + 1 == layout.pageCount ? layout.lastDims : layout.fullDims;
        void** image = GrImageAlloc(GR_FORMAT_ARGB4444, ImgDims{dims[0], dims[1]}, 1, nullptr);
        // Two bytes per texel: a page of 256 x 32 clears 16384 bytes. The bands need not cover the
        // page, and what they leave must stay transparent.
        memset(image[0], 0, (size_t)dims[0] * dims[1] * 2);
        ArrayAdd(&pages, image);
    }
    for (unsigned i = 0; i < layout.bandCount; ++i) {
        FntRect rect;
        uint32_t width;
        if (!FntBandGetRect(&band, i, &rect, &width))
            break;
        FntBandClear(&band, width);
        for (const Placed& p : placed) {
            // Skips glyphs wholly outside the band. One that crosses a border passes the test in
            // both bands and is drawn in each, clipped to its part.
            if (!p.glyph.glyph || p.x + p.width <= rect.x0 || p.x >= rect.x1)
                continue;
            FntBandBlitGlyph(&band, rect, p.glyph.record, p.glyph.term, (int32_t)p.x);
            if (p.underlined)
                FntBandFillRow(&band, rect, (int32_t)cellHeight - 1, (int32_t)p.x, (int32_t)(p.x + p.width));
        }
        if (flags & GR_FONT_UNDERLINE)
            FntBandFillRow(&band, rect, (int32_t)cellHeight - 1, rect.x0, rect.x1);
        // Row 8 of a 16 row cell.
        if (flags & GR_FONT_STRIKE)
            FntBandFillRow(&band, rect, (int32_t)cellHeight / 2, rect.x0, rect.x1);
        unsigned page;
        uint32_t pos[2];
        FntBandGetPosition(&band, i, &page, pos);
        // The last page can be smaller than the others, and dims[0] is the row length the
        // conversion writes with.
        const uint32_t* dims = page + 1 == layout.pageCount ? layout.lastDims : layout.fullDims;
        const uint32_t bandDims[2] = {width, band.bandDims[1]};
        const uint8_t* bandLevels[1] = {band.buffer.Data()};
        FontConvert(pages[page], pos, dims[0], bandLevels, bandDims, 1, flags & 0xFFFF, ramp, 2);
    }

    TArray<FntGeoVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> pageStarts;
    ArraySetCount(&vertices, 4 * layout.bandCount);
    ArraySetCount(&indices, 6 * layout.bandCount);
    // One entry more than there are pages, so page p owns the vertices from pageStarts[p] up to
    // pageStarts[p + 1].
    ArraySetCount(&pageStarts, layout.pageCount + 1);
    memset(pageStarts.Data(), 0, sizeof(uint32_t) * pageStarts.Count());
    FntGeoBuild(height, position, clip, cellHeight, &band, layout, vertices.Data(), indices.Data(), pageStarts.Data());

    TArray<CIGrIdObject*> geosets;
    TArray<CIGrMaterial*> materials;
    TArray<CIGrTexture*> textures;
    bool ok = true;
    for (unsigned p = 0; p < layout.pageCount && ok; ++p) {
        const uint32_t* dims = p + 1 == layout.pageCount ? layout.lastDims : layout.fullDims;
        ImgDims dataDims = {dims[0], dims[1]};
        if (layout.bandCount == 1) {
            // A lone band stores only the rows it shows, rounded to a multiple of 4 with spare
            // rows: 3 rows give 4, 17 give 20, and the page height is the ceiling.
            const uint32_t rows = (uint32_t)(band.rect.y1 - band.rect.y0) + 1;
            const uint32_t cut = rows < 4 ? 4 : (rows & ~3u) + 4;
            dataDims.y = cut < dims[1] ? cut : dims[1];
        }
        uint32_t rect[4] = {0, 0, 0, 0};
        CIGrTexture* texture = StorePage(pages[p], ImgDims{dims[0], dims[1]}, dataDims, rect);
        GrImageFree(pages[p]);
        // Cleared so the loop below, which frees pages left over after a failure, does not free
        // this one twice.
        pages[p] = nullptr;
        if (!texture) {
            ok = false;
            break;
        }
        ArrayAdd(&textures, texture);
        // Into the page's rectangle of its sheet, half a texel inside at each edge.
        for (uint32_t v = pageStarts[p]; v < pageStarts[p + 1]; ++v) {
            FntGeoVertex& vertex = vertices[v];
            // Bit 0 of the vertex number picks left or right and bit 1 the near or far row, which
            // holds because each page starts at a multiple of 4. A page 64 wide at column 128 maps
            // u 0 to 128/256 + 1/512 and u 1 to 192/256 - 1/512.
            const bool nearU = (v & 1) == 0, nearV = (v & 2) == 0;
            vertex.u = (vertex.u * (float)dims[0] + (float)rect[0]) / (float)kSheetSide +
                       (nearU ? 1.0f : -1.0f) / (2.0f * kSheetSide);
            vertex.v = (vertex.v * (float)dims[1] + (float)rect[1]) / (float)kSheetSide +
                       (nearV ? 1.0f : -1.0f) / (2.0f * kSheetSide);
        }
        const uint32_t op = kPageTexOp, texFlags = kPageTexFlags;
        CIGrMaterial* material =
            GrMaterialCreateLayers(1, &texture, &op, &texFlags, nullptr, nullptr, kPageMaterialFlags, GR_SORT_DEFAULT);
        const uint32_t vertexCount = pageStarts[p + 1] - pageStarts[p];
        // Four vertices go with six indices, hence the factor 3/2: a page that starts at vertex 8
        // starts at index 12.
        CIGrGeoset* geoset = IGrGeosetCreate(vertexCount, kPageFvf, vertices.Data() + pageStarts[p],
                                             vertexCount * 3 / 2, indices.Data() + pageStarts[p] * 3 / 2, 0);
        // Each object is recorded even if the other could not be made, so the release below
        // reaches it.
        if (material)
            ArrayAdd(&materials, material);
        if (geoset)
            ArrayAdd(&geosets, (CIGrIdObject*)geoset);
        ok = material && geoset;
    }
    for (void** image : pages)
        if (image)
            GrImageFree(image);
    // One failed page gives no model at all rather than a text with holes.
    CIGrModel* model =
        ok ? IGrModelCreate(layout.pageCount, geosets.Data(), materials.Data(), nullptr, nullptr) : nullptr;
    for (CIGrIdObject* geoset : geosets)
        HandleObjectRelease(geoset);
    for (CIGrMaterial* material : materials)
        HandleObjectRelease(material);
    for (CIGrTexture* texture : textures)
        HandleObjectRelease(texture);
    return ModelHandle(model);
}

} // namespace

// ---- creation ----------------------------------------------------------------------------------

HGrFont GrFontCreate(int autoLevels, const ImgDims& dims) {
    ASSERT(PropIsInteractive());
    // All bits turn on the four automatic levels and the spacing; 0x30 keeps the fixed levels and
    // derives only the spacing.
    CIGrFont* font = NewFont(autoLevels ? 0xFFFFFFFF : 0x30, dims.x, dims.y);
    return FontHandle(font);
}

HGrFont GrFontCreateDefault() {
    ASSERT(PropIsInteractive());
    CIGrFont* font = NewFont(0x30, g_grFontDefaultCell[0], g_grFontDefaultCell[1]);
    GrFontRange* range = new GrFontRange;
    range->type = GR_FONT_RANGE_BUILT_IN;
    range->first = g_grFontDefaultFirst;
    // Provisional: the record walk below replaces it before anything looks a character up.
    range->term = 0xFFFF;
    range->data = g_grFontDefaultData;
    range->lastUse = Now();
    // Added before DecodeRange, which looks the range up in the list for its index.
    ArrayAdd(&font->m_ranges, range);
    // The glyph count, and with it the termination character, comes from the data.
    uint32_t glyphs = 0;
    for (uint32_t offset = 0, length; offset < g_grFontDefaultBytes; offset += length, ++glyphs)
        if (FntRleMeasure(g_grFontDefaultData + offset, g_grFontDefaultData + g_grFontDefaultBytes, &length) ==
            FNT_RECORD_TRUNCATED) {
            ASSERTMSG(false, "index <= sourceBytes");
            break;
        }
    // One past the last glyph: a first of 0x20 with 95 glyphs gives 0x7F.
    range->term = (uint16_t)(range->first + glyphs);
    DecodeRange(font, range, g_grFontDefaultBytes, nullptr);
    return FontHandle(font);
}

void GrFontAddRange(HGrFont font, uint16_t firstChar, uint16_t termChar, const char16_t* filename) {
    CIGrFont* ptr = FontPtr(font);
    if (!ptr)
        return;
    GrFontRange* range = new GrFontRange;
    // Nothing is opened here, so a bad file shows up only when a text first uses one of its
    // characters.
    range->type = GR_FONT_RANGE_UNREAD;
    range->fileName = StrDup(filename ? filename : u"");
    range->first = firstChar;
    range->term = termChar;
    range->lastUse = Now();
    range->hash.Init((unsigned)termChar - firstChar + 1);
    ArrayAdd(&ptr->m_ranges, range);
    // Forgets the remembered ranges, so the next lookup goes through the list again.
    ptr->m_current = ptr->m_previous = nullptr;
}

ImgDims GrFontGetDims(HGrFont font) {
    CIGrFont* ptr = FontPtr(font);
    if (!ptr)
        return ImgDims{0, 0};
    return ImgDims{ptr->m_dims[0], ptr->m_dims[1]};
}

// ---- measuring and building ----------------------------------------------------------------------

void GrFontMeasure(HGrFont font, const char16_t* text, unsigned charCount, float maxWidth, float height, uint32_t flags,
                   unsigned* chars, float* width) {
    CIGrFont* ptr = FontPtr(font);
    ASSERT(text);
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(chars || width, "chars || width");
    // Both results are set first, so a bad argument leaves zeros and not old values.
    if (chars)
        *chars = 0;
    if (width)
        *width = 0;
    // Written as a negation so that a height that is not a number is refused too.
    if (!ptr || !text || !(height > 0) || !ptr->m_dims[1])
        return;
    const double cell = ptr->m_dims[1];
    // The width in cell texels, rounded to nearest: width 1, cell 16 and height 0.25 give 64.5,
    // cut to 64.
    const double texels = ((double)maxWidth * cell + height / 2) / height;
    // Above 2^32 there is no limit, which also keeps the conversion in range. Negative widths and
    // NaN give 0.
    const uint64_t limit = texels > 4294967296.0 ? ~(uint64_t)0 : texels > 0 ? (uint64_t)texels : 0;
    Prepare(ptr, text, charCount);
    const LayoutResult result = Layout(ptr, text, charCount, flags & 0xFF, limit, nullptr, nullptr, 0, nullptr);
    if (chars)
        *chars = result.chars;
    // Back to the caller's units: 64 texels at cell 16 and height 0.25 are 1.0.
    if (width)
        *width = (float)((double)result.width * height / cell);
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, unsigned charCount, float height, const float position[3],
                          const float clip[4], uint32_t colour, uint32_t flags) {
    CIGrFont* ptr = FontPtr(font);
    ASSERT(text);
    ASSERTMSG(height > 0, "height > 0");
    if (!ptr || !text || !(height > 0) || !position || !clip)
        return nullptr;
    // Only calls with usable arguments count towards the watch in GrFontEndFrame.
    ++s_buildsThisFrame;
    return BuildModel(ptr, text, charCount, height, position, clip, colour, flags);
}

// ---- upkeep ------------------------------------------------------------------------------------

void GrFontPurgeRanges() {
    // Ages are signed differences, so they survive the wrap of the clock: last use 0xFFFFFFF0 and
    // now 0x10 are 32 ms apart.
    const uint32_t now = Now();
    for (CIGrFont* font : s_fonts)
        for (GrFontRange* range : font->m_ranges)
            if (range->type == GR_FONT_RANGE_LOADED && (int32_t)(now - range->lastUse) > (int32_t)kPurgeIdleMs) {
                FreeRangeData(range);
                // The next lookup in this range reads the file again, and that decode marks the
                // font dirty.
                range->type = GR_FONT_RANGE_RELEASED;
            }
}

// Closes the frame for the call-rate watch. With 60 builds in each frame and frames at most 100 ms
// apart, the first adds nothing and later ones add 60 less a decay of 1, so the sum passes 800 and
// the trace is written in the 15th frame.
void GrFontEndFrame() {
    uint32_t builds = s_buildsThisFrame;
    s_buildsThisFrame = 0;
    if (builds > kWatchBuildsPerFrame) {
        if (!s_overFrames)
            builds = 0; // a single busy frame is no pattern yet
        ++s_overFrames;
    } else if (s_overFrames) {
        // Quiet frames work the count off one by one, so after several busy frames a short pause
        // does not excuse the next one.
        --s_overFrames;
    }
    s_pressure += builds;
    const uint32_t now = Now();
    if (s_pressure < kWatchPressure) {
        // After a long gap the sum starts over: the watch is for builds that follow each other
        // closely.
        if ((int32_t)(now - s_lastWatch) > (int32_t)kWatchIntervalMs)
            s_pressure = 0;
        else if (s_pressure)
            --s_pressure;
    } else {
        GrTrace("GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", s_cache.sheets.Count());
        s_pressure = 0;
    }
    s_lastWatch = now;
    GrPerfRaise(GR_COUNTER_FONT, s_cache.sheets.Count());
}

void GrFontSetClock(GrFontClockProc clock) {
    s_clock = clock;
}

void GrFontStartup() {
    // Colour ramps are converted through this hook, so it has to be set before the first text is
    // built.
    FntColorSetConverter(ConvertPixel);
    s_buildsThisFrame = s_overFrames = s_pressure = 0;
    s_lastWatch = Now();
}

void GrFontShutdown() {
    FntColorAge(1);
    FntColorSetConverter(nullptr);
}

// ---- test views --------------------------------------------------------------------------------

uint32_t GrFontGetRangeType(HGrFont font, unsigned range) {
    CIGrFont* ptr = FontPtr(font);
    return ptr && range < ptr->m_ranges.Count() ? ptr->m_ranges[range]->type : 0xFFFFFFFF;
}

uint32_t GrFontGetRangeTerm(HGrFont font, unsigned range) {
    CIGrFont* ptr = FontPtr(font);
    return ptr && range < ptr->m_ranges.Count() ? ptr->m_ranges[range]->term : 0xFFFFFFFF;
}

void GrFontGetLevels(HGrFont font, uint8_t levels[4]) {
    CIGrFont* ptr = FontPtr(font);
    if (ptr) {
        // Refreshes stale levels from the ranges loaded so far; it does not load any itself. With
        // a bad font the output is left untouched.
        if (ptr->m_dirty)
            UpdateLevels(ptr);
        memcpy(levels, ptr->m_levels, 4);
    }
}

unsigned GrFontGetSheetCount() {
    return s_cache.sheets.Count();
}

// Returns the full number of placements even when it exceeds max, and out may be null to count
// only. Hidden mnemonic underscores are included, at position -1.
unsigned GrFontGetPlacements(HGrFont font, const char16_t* text, unsigned charCount, uint32_t flags,
                             GrFontPlacement* out, unsigned max) {
    CIGrFont* ptr = FontPtr(font);
    if (!ptr || !text)
        return 0;
    Prepare(ptr, text, charCount);
    unsigned count = 0;
    Layout(ptr, text, charCount, flags, ~(uint64_t)0, nullptr, out, max, &count);
    return count;
}
