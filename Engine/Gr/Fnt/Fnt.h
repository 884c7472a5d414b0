// Fnt: glyph storage and text rasterising, the building blocks of the fonts.
//
// Glyphs stay run-length coded (FntRle) in memory and are decoded only while a text
// is measured or rasterised. A record is a stream of nibbles (low nibble of a byte
// first): y offset, width - 1 and height - 1 as small numbers, a run type, then the
// coverage of width x height pixels row by row. Nothing here trusts a record: the
// reader never reads at or past the end it is given, and says when a record runs
// past it or a span is longer than the pixels left, so that data from a range file
// can be refused where it goes wrong instead of being read out of bounds.
//
// Besides the reader: the per-range glyph hash, coverage histograms, kerning
// profiles, the cached colour ramps that turn coverage into pixels, the band and
// page layout of a text, the converters that colour a band into its page
// (FontConvert) and the quads of a text model (FntGeoBuild). Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// ---- glyph records ---------------------------------------------------------------------
// Coverage of the sixteen levels of run type 1.
extern const uint8_t g_fntLevelCoverage[16];

enum : uint32_t {
    FNT_RLE_ALTERNATE_CLEAR = 0x0, // runs of 0x00 and 0xFF, starting with 0x00
    FNT_RLE_LEVELS = 0x1,          // level nibbles; 0 and 15 carry a run length
    FNT_RLE_ALTERNATE_SOLID = 0xF, // runs of 0xFF and 0x00, starting with 0xFF
};

class FntRle {
public:
    // Reads the header and the first span of the record at data; nothing at or past
    // term is read. False when the header does not fit (the reader is then empty).
    bool Open(const uint8_t* data, const uint8_t* term);
    // The coverage of the next pixel (0 once every pixel is read).
    uint8_t NextPixel();
    // The rest of the current span (coverage and pixel count); the next span is read.
    void NextSpan(uint8_t* coverage, uint32_t* count);
    // Skips count pixels (0xFFFFFFFF: to the end of the record).
    void Skip(uint32_t count);
    // Where the record ends: past the nibble that completes its pixels, a half-used
    // last byte counted whole.
    const uint8_t* End() const { return m_pos + (m_phase ? 1 : 0); }
    // The record ran past its data or a span was longer than the pixels left; the
    // reader then answers coverage 0 for every pixel left.
    bool Truncated() const { return m_truncated; }
    // The record had a run type other than 0, 1 and 15 (read as type 1).
    bool UnknownType() const { return m_unknownType; }

    uint32_t m_width = 0, m_height = 0, m_yOffset = 0;
    uint32_t m_remaining = 0; // pixels left, the current span's included
    uint32_t m_spanCount = 0; // pixels left in the current span
    uint8_t m_coverage = 0;
    uint32_t m_rleType = FNT_RLE_LEVELS;

private:
    unsigned Nibble();
    unsigned Small();
    uint32_t RunLength();
    void LoadSpan();

    const uint8_t* m_pos = nullptr;
    const uint8_t* m_term = nullptr;
    unsigned m_phase = 0;       // 1: the high nibble of *m_pos is next
    uint8_t m_nextCoverage = 0; // of the next span of the alternating types
    bool m_truncated = false;
    bool m_unknownType = false;
};

enum : int {
    FNT_RECORD_OK = 0,
    FNT_RECORD_UNKNOWN_TYPE = 1, // readable, read as type 1
    FNT_RECORD_TRUNCATED = 2,    // runs past its data or has a span too long
};
// Measures the record at data: its length in bytes and one of the results above.
int FntRleMeasure(const uint8_t* data, const uint8_t* term, uint32_t* length);

// ---- kerning profiles ------------------------------------------------------------------
constexpr unsigned FNT_PROFILE_BANDS = 4;
struct FntProfile {
    uint32_t left[FNT_PROFILE_BANDS];  // leftmost inked column per band, 0xFFFFFFFF without ink
    uint32_t width[FNT_PROFILE_BANDS]; // inked columns per band, 0 without ink
    uint32_t hasProfile;               // 1 for letters, 0 for the flat profile
};
// The profile of a letter: the cell's rows (margins included) fall into four bands;
// a pixel of coverage >= threshold inks its band.
void FntProfileLetter(FntProfile* out, const uint8_t* record, const uint8_t* term, uint32_t cellHeight,
                      unsigned threshold);
// The flat profile of any other glyph: left 0 and the glyph's width in every band.
void FntProfileFlat(FntProfile* out, uint32_t glyphWidth);

// ---- the glyph hash of a range ---------------------------------------------------------
struct FntGlyph {
    uint32_t offset; // of the record in the range's data
    FntProfile profile;
    uint32_t rangeIndex;
    uint16_t ch; // 0: empty
    uint16_t unused;
    uint32_t next; // index of the next entry of the chain, 0 at the end
};

class FntGlyphHash {
public:
    // Mask: the next power of two of the range size, minus 1.
    void Init(unsigned rangeSize);
    void Clear();
    // A character at its home slot; the one that held the slot moves to the end.
    void Add(uint16_t ch, const FntGlyph& entry);
    FntGlyph* Find(uint16_t ch);
    // The entry after prev (null: the first) whose character is not 0.
    FntGlyph* Next(FntGlyph* prev);

    uint32_t m_mask = 0;
    TArray<FntGlyph> m_entries;
};

// ---- histograms ------------------------------------------------------------------------
// Counts the coverage of every pixel of the records from data up to term; a record
// that runs past term ends the count.
void FntHistogram(const uint8_t* data, const uint8_t* term, uint32_t counts[256]);
// The first value of [first, last] with the largest count.
unsigned FntHistogramPeak(const uint32_t counts[256], unsigned first, unsigned last);
// The value of [first, last] below which percent of its counts lie.
unsigned FntHistogramPercentile(const uint32_t counts[256], unsigned first, unsigned last, unsigned percent);

// ---- colour ramps ----------------------------------------------------------------------
enum : unsigned {
    FONT_RAMP_NORMAL = 0,        // coverage to the coloured pixel
    FONT_RAMP_BLENDED_BLACK = 1, // rows 1..16: over black of the alpha at coverage 16 x (row - 1)
    FONT_RAMP_ROWS = 17,
};
enum : unsigned {
    FNT_LEVEL_BLACK = 0,
    FNT_LEVEL_LOW = 1,
    FNT_LEVEL_WHITE = 2,
    FNT_LEVEL_HIGH = 3,
};
// Packs an ARGB 8888 value into a destination format.
typedef uint32_t (*FntColorConvertProc)(unsigned format, uint32_t argb);
void FntColorSetConverter(FntColorConvertProc routine); // null: values stay ARGB 8888
// The 17 rows of 256 entries for the key; valid until the next FntColorAge.
const uint32_t* FntColorGetRamp(unsigned format, uint32_t colour, const uint8_t levels[4]);
// all = 0: one frame older, ramps unused for 6,001 frames are freed; all = 1: frees all.
void FntColorAge(int all);
void FntColorAgeFrame();   // FntColorAge(0)
void FntColorReleaseAll(); // FntColorAge(1)
// Tests: ramps built since start.
uint32_t FntColorGetBuildCount();

// ---- bands and pages -------------------------------------------------------------------
constexpr uint32_t FONT_MAX_CX = 256;
constexpr uint32_t FONT_MAX_CY = 256;

struct FntRect {
    int32_t x0, y0, x1, y1;
};

struct FntBand {
    uint32_t bandDims[2] = {0, 0};
    TArray<uint8_t> buffer; // one level of coverage, bandDims x by y
    uint32_t pitch = 0;     // the current band's width: its rows are this far apart
    uint32_t levels = 1;
    FntRect rect = {0, 0, 0, 0}; // the visible texels of the text
};

// Lays the bands out for a text of textWidth x cellHeight texels drawn height world
// units high at position (x, y, y up), seen through clip {x0, y0, x1, y1}.
void FntBandInit(FntBand* band, float height, const float position[2], const float clip[4], uint32_t textWidth,
                 uint32_t cellHeight);
bool FntBandIsEmpty(const FntBand* band);
// Band i: text columns c0 .. c1 - 1 (x0, x1), rows r0 .. r1 (y0, y1) and its texture
// width; false when there is no band i.
bool FntBandGetRect(const FntBand* band, unsigned i, FntRect* rect, uint32_t* width);
// Band i's page and its place there.
void FntBandGetPosition(const FntBand* band, unsigned i, unsigned* page, uint32_t pos[2]);

struct FntPageLayout {
    unsigned bandCount;
    unsigned bandsPerPage;
    unsigned pageCount;
    uint32_t fullDims[2]; // every page but the last
    uint32_t lastDims[2];
};
void FntBandLayoutPages(const FntBand* band, FntPageLayout* layout);
// Starts a band of a width (its pitch in the buffer, at most bandDims x): all zero.
void FntBandClear(FntBand* band, uint32_t pitch);
// Blits a glyph record with its cell's left column at text column x into band i
// (rect from FntBandGetRect), keeping the larger coverage; only what falls inside
// the band is written. False when the record ran past term.
bool FntBandBlitGlyph(FntBand* band, const FntRect& rect, const uint8_t* record, const uint8_t* term, int32_t x);
// Sets one text row to full coverage over text columns [x0, x1) of band i.
void FntBandFillRow(FntBand* band, const FntRect& rect, int32_t row, int32_t x0, int32_t x1);

// ---- converters ------------------------------------------------------------------------
// Colours size x by y coverage values (source pitch in bytes) into destination pixels
// (pitch in pixels) through the ramp's rows.
typedef void (*FntConvertProc)(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                               uint32_t width, uint32_t height, const uint32_t* ramp);
// Effects that choose a converter.
constexpr uint32_t FNT_EFFECT_MASK = 0x7D;
void FntConvertRegister(unsigned bytesPerPixel, uint32_t effects, FntConvertProc routine);
// The first routine registered for the key, or null.
FntConvertProc FntConvertFind(unsigned bytesPerPixel, uint32_t effects);
void FntConvertStartup(); // the sixteen registrations
void FntConvertShutdown();
// Colours a band's levels into the page's levels at bandPos; an effect without its
// converter is logged and drawn plain.
void FontConvert(void* const* pageLevels, const uint32_t bandPos[2], uint32_t pageWidth,
                 const uint8_t* const* bandLevels, const uint32_t bandDims[2], unsigned levels, uint32_t effects,
                 const uint32_t* ramp, unsigned bytesPerPixel);

// ---- text geometry ---------------------------------------------------------------------
struct FntGeoVertex { // vertex format 0x101
    float x, y, z;
    float u, v;
};
static_assert(sizeof(FntGeoVertex) == 20);
// One quad per band (four vertices, six indices), grouped by page; pageStarts[page +
// 1] receives the vertices written up to the end of that page (pageStarts[0] = 0).
void FntGeoBuild(float height, const float position[3], const float clip[4], uint32_t cellHeight, const FntBand* band,
                 const FntPageLayout& layout, FntGeoVertex* vertices, uint16_t* indices, uint32_t* pageStarts);
