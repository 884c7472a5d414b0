// FrText: the text layout of the frames, and their pending decodes of coded strings.
//
// The layout breaks a wide string into lines by width (East Asian text between any
// two characters, other text at blanks, with the punctuation rules of the two break
// tables), places the lines in a rectangle, snaps them to whole pixels and reports
// bounds, characters, line records and a pen for a run that continues, and builds one
// engine text model per line. Texts reach it from chat and string files, so every
// input ends: each line either consumes characters or is the last one, the line
// table is one fixed table on the stack (FRAME_TEXT_MAX_LINES), and the characters
// consumed never exceed maxChars or the text.
//
// Decoding keeps at most one pending decode per (owner, slot): a newer one cancels
// the older at the text engine first; a completion frees its record before the owner
// hears of it, so the handler may start the next; a destroyed owner's decodes are
// cancelled and never report.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters that may not begin a line (closing punctuation, small kana, ...).
constexpr char16_t s_noBegin[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// Characters that may not end a line (opening brackets, currency signs, ...).
constexpr char16_t s_noEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(sizeof(s_noBegin) / sizeof(s_noBegin[0]) == 71);
static_assert(sizeof(s_noEnd) / sizeof(s_noEnd[0]) == 23);

constexpr bool IsSorted(const char16_t* table, unsigned count) {
    for (unsigned i = 1; i < count; ++i)
        if (table[i - 1] >= table[i])
            return false;
    return true;
}
static_assert(IsSorted(s_noBegin, sizeof(s_noBegin) / sizeof(s_noBegin[0])), "binary search needs order");
static_assert(IsSorted(s_noEnd, sizeof(s_noEnd) / sizeof(s_noEnd[0])), "binary search needs order");

template <unsigned N>
bool InTable(const char16_t (&table)[N], char16_t c) {
    return std::binary_search(table, table + N, c);
}

constexpr float CAPACITY_HEIGHT_LIMIT = 4194303; // taller rectangles take the most lines
constexpr float LINE_GAP_PIXELS = 2;

// One fitted line.
struct FitLine {
    const char16_t* text;
    uint32_t drawn;
    uint32_t consumed;
    float width;
};

struct LayoutFont {
    HGrFont font;
    float height; // UI units
    uint32_t fontFlags;
    uint32_t layoutFlags;
};

// Fits the line that starts at s with remaining characters m (at least 1) into
// width - offset.
FitLine Fit(const LayoutFont& f, const char16_t* s, uint32_t m, float width, float offset) {
    const float avail = width - offset;
    unsigned fit = 0;
    float fitWidth = 0;
    GrFontMeasure(f.font, s, m, avail > 0 ? avail : 0, f.height, f.fontFlags, &fit, &fitWidth);
    if (fit > m)
        fit = m;
    if (f.layoutFlags & FRAME_TEXT_SINGLE_LINE)
        return FitLine{s, fit, fit, fitWidth};

    uint32_t end = 0;
    while (end < fit && s[end] != u'\n')
        ++end;
    uint32_t drawn, consumed;
    if (fit == m) {
        // Everything left fits. A line that ends at a newline consumes it, as a break
        // at a newline does below: left in place, it would end every further line at
        // once and nothing after it would ever show.
        drawn = end;
        consumed = end < fit ? end + 1 : end;
    } else {
        uint32_t p = end;
        bool found = FrameTextCanBreak(s, s + p);
        while (!found && p > 0)
            found = FrameTextCanBreak(s, s + --p);
        if (found) {
            consumed = s[p] <= 0x20 ? p + 1 : p;
            drawn = p;
            while (drawn > 0 && s[drawn - 1] <= 0x20)
                --drawn;
        } else if (offset > 0) {
            drawn = consumed = 0; // the word moves whole to the next line
        } else {
            drawn = consumed = end; // a word longer than the line is cut
        }
    }
    float lineWidth = fitWidth;
    if (drawn != fit) {
        lineWidth = 0;
        if (drawn)
            GrFontMeasure(f.font, s, drawn, std::max(width, avail), f.height, f.fontFlags, nullptr, &lineWidth);
    }
    return FitLine{s, drawn, consumed, lineWidth};
}

bool RectIsValid(const FrameRect& r) {
    return r.left <= r.right && r.bottom <= r.top;
}

// ---- pending decodes --------------------------------------------------------------------------------
struct PendingDecode {
    uint32_t owner; // the first two words are the key
    uint32_t slot;
    THashLink link;
};
THash<PendingDecode> s_pending{HASH_OFFSET(PendingDecode, link)};

uint64_t DecodeKey(uint32_t owner, uint32_t slot) {
    return (uint64_t)owner | (uint64_t)slot << 32;
}

void OnDecoded(uintptr_t param, const char16_t* text);

void CancelAndFree(PendingDecode* record) {
    TextCancelDecode(OnDecoded, (uintptr_t)record);
    s_pending.Remove(record);
    delete record;
}

void OnDecoded(uintptr_t param, const char16_t* text) {
    PendingDecode* record = (PendingDecode*)param;
    ASSERTMSG(record, "ptr");
    if (!record)
        return;
    const uint32_t owner = record->owner;
    FrameMsgTextDecoded msg = {record->slot, text ? text : u""};
    s_pending.Remove(record);
    delete record;
    // The owner's destruction cancels its decodes, so it is alive; a dead one hears nothing.
    if (!FrameIsValid(owner))
        return;
    FrameDispatch(Frame::FromId(owner), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
}

} // namespace

// ---- break rules ------------------------------------------------------------------------------------

bool FrameTextIsEastAsian(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool FrameTextCanBreak(const char16_t* s, const char16_t* p) {
    const char16_t c = *p;
    if (p == s)
        return c <= 0x20;
    const char16_t b = p[-1];
    if (c > 0x20 && !FrameTextIsEastAsian(c) && !FrameTextIsEastAsian(b))
        return false;
    if (InTable(s_noBegin, c))
        return false;
    if (InTable(s_noEnd, b))
        return false;
    return true;
}

// ---- layout -----------------------------------------------------------------------------------------

void FrameTextLayout(int32_t style, const char16_t* text, uint32_t maxChars, const FrameRect& rectIn,
                     uint32_t layoutFlags, uint32_t fontFlags, uint32_t color, FrameTextParams* params,
                     TArray<HGrModel>* models) {
    ASSERTMSG(text, "text");
    ASSERTMSG(params || models, "params || models");
    if (!text || (!params && !models))
        return;
    const uint32_t outputs = params ? params->flags : 0;
    FrameRect* bounds = nullptr;
    uint32_t* chars = nullptr;
    TArray<FrameTextLine>* lineData = nullptr;
    float* pen = nullptr;
    if (outputs & FrameTextParams::BOUNDS) {
        ASSERTMSG(params->bounds, "params->bounds");
        bounds = params->bounds;
    }
    if (outputs & FrameTextParams::CHARS) {
        ASSERTMSG(params->chars, "params->chars");
        chars = params->chars;
    }
    if (outputs & FrameTextParams::LINE_DATA) {
        ASSERTMSG(params->lineData, "params->lineData");
        lineData = params->lineData;
    }
    if (outputs & FrameTextParams::PEN)
        pen = params->pen;

    // An invalid rectangle lays out as an empty one at its corner.
    FrameRect rect = rectIn;
    if (!RectIsValid(rect)) {
        ASSERTMSG(false, "MathRectIsValid(rect)");
        rect = FrameRect{0, 0, 0, 0};
        if (std::isfinite(rectIn.left) && std::isfinite(rectIn.bottom))
            rect = FrameRect{rectIn.left, rectIn.bottom, rectIn.left, rectIn.bottom};
    }
    if (bounds)
        *bounds = FrameRect{rect.right, rect.top, rect.left, rect.bottom};
    if (chars)
        *chars = 0;

    const FrameTextStyle styleData = FrameTextStyleGet(style);
    LayoutFont f = {nullptr, 0, 0, layoutFlags};
    uint32_t ownFlags = 0;
    f.font = FrameFontGet(styleData.fontIndex, &ownFlags, &f.height);
    ASSERTMSG(f.height > 0, "fontHeight");
    if (!f.font || !(f.height > 0)) {
        HandleCloseSafe(f.font);
        return;
    }
    if (!(color >> 24))
        color = styleData.color;
    ASSERTMSG(color >> 24, "color.a");
    f.fontFlags = FrameFontFlagsExclusive(fontFlags | styleData.fontFlags | ownFlags);

    const float penX = pen ? pen[0] : 0;
    if (pen)
        rect.top = std::max(rect.bottom, rect.top + pen[1]);
    const float pixel = FramePixelSize();
    const float gap = LINE_GAP_PIXELS * pixel;
    const float pitch = f.height + gap;

    unsigned capacity = 1;
    if (!(layoutFlags & FRAME_TEXT_SINGLE_LINE)) {
        const float height = rect.top - rect.bottom;
        // Taller than the table holds: the table's size, as for the tallest rectangles.
        const double lines = height > CAPACITY_HEIGHT_LIMIT ? FRAME_TEXT_MAX_LINES : std::round((height + gap) / pitch);
        capacity = lines >= FRAME_TEXT_MAX_LINES ? FRAME_TEXT_MAX_LINES : lines > 1 ? (unsigned)lines : 1;
    }

    uint32_t n = 0;
    while (n < maxChars && text[n])
        ++n;
    const float width = rect.right - rect.left;
    FitLine lines[FRAME_TEXT_MAX_LINES];
    unsigned count = 0;
    uint32_t t = 0;
    while (count < capacity && t < n) {
        const float offset = count ? 0 : penX;
        const FitLine line = Fit(f, text + t, n - t, width, offset);
        lines[count++] = line;
        t += line.consumed;
        // A line at the left edge that takes nothing would be followed by the same
        // line again and again: nothing more of the text can be laid out.
        if (!line.consumed && !(offset > 0))
            break;
    }

    if (chars)
        *chars = t;
    if (lineData)
        ArrayReserveMore(lineData, count);
    if (models)
        ArrayReserveMore(models, count);

    float y = rect.top - f.height;
    if (layoutFlags & FRAME_TEXT_BOTTOM)
        y = rect.bottom + (float)(count ? count - 1 : 0) * pitch;
    else if (layoutFlags & FRAME_TEXT_CENTER_V)
        y = 0.5f * (pitch * (float)count - gap) + 0.5f * (rect.bottom + rect.top) - f.height;
    y = std::min(y, rect.top);

    float lastRight = rect.left;
    for (unsigned i = 0; i < count; ++i, y -= pitch) {
        const FitLine& line = lines[i];
        float x = rect.left;
        if (layoutFlags & FRAME_TEXT_RIGHT)
            x = rect.right - line.width;
        else if (layoutFlags & FRAME_TEXT_CENTER_H)
            x = 0.5f * (rect.left + rect.right) - 0.5f * line.width;
        if (i == 0)
            x += layoutFlags & FRAME_TEXT_CENTER_H ? 0.5f * penX : penX;
        const FrameVec2 at = FrameAlignPoint(FrameVec2{x, y});
        const FrameRect box = {at.x, at.y, at.x + line.width, at.y + f.height};
        lastRight = box.right;
        if (bounds) {
            if (i == 0) {
                *bounds = box;
            } else {
                bounds->left = std::min(bounds->left, box.left);
                bounds->bottom = std::min(bounds->bottom, box.bottom);
                bounds->right = std::max(bounds->right, box.right);
                bounds->top = std::max(bounds->top, box.top);
            }
        }
        if (lineData)
            ArrayAdd(lineData,
                     FrameTextLine{line.text, line.drawn, line.consumed, box.left, box.bottom, box.right, box.top});
        // A line with nothing to show (an empty line, or one that is only the blank it broke at) gets no
        // model: the font would build one without geometry, which has no transform to place it by.
        if (models && line.drawn && line.width > 0) {
            const float position[3] = {at.x, at.y, 0};
            const float clip[4] = {box.left, box.bottom, box.right, box.top};
            if (HGrModel model =
                    GrFontBuildModel(f.font, line.text, line.drawn, f.height, position, clip, color, f.fontFlags))
                ArrayAdd(models, model);
        }
    }
    if (pen && count) {
        pen[0] = lastRight - rect.left;
        pen[1] -= (float)(count - 1) * pitch;
    }
    HandleClose(f.font);
}

void FrameLayoutText(uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                     uint32_t layoutFlags, uint32_t fontFlags, uint32_t color, FrameTextParams* params,
                     TArray<HGrModel>* models) {
    const Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    FrameTextLayout(frame->text.m_style, text, maxChars, rect, layoutFlags, fontFlags, color, params, models);
}

void FrameMeasureText(FrameVec2* out, uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                      uint32_t layoutFlags, uint32_t fontFlags) {
    ASSERTMSG(out, "out");
    if (!out)
        return;
    *out = FrameVec2{0, 0};
    const Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    FrameRect bounds = {};
    FrameTextParams params = {FrameTextParams::BOUNDS, &bounds, nullptr, nullptr, nullptr};
    FrameTextLayout(frame->text.m_style, text, maxChars, rect, layoutFlags, fontFlags, 0, &params, nullptr);
    if (bounds.left <= bounds.right && bounds.bottom <= bounds.top)
        *out = FrameVec2{bounds.right - bounds.left, bounds.top - bounds.bottom};
}

// ---- decoding ---------------------------------------------------------------------------------------

void FrameTextDecode(uint32_t ownerId, const char16_t* codedString, uint32_t slot) {
    ASSERTMSG(codedString, "string");
    if (!codedString)
        return;
    if (!FrameRequire(ownerId))
        return;
    const uint64_t key = DecodeKey(ownerId, slot);
    if (PendingDecode* older = HashFindKey8(&s_pending, key))
        CancelAndFree(older);
    PendingDecode* record = new PendingDecode{ownerId, slot, {}};
    HashLinkInit(&record->link);
    s_pending.Add(record, HashKey8(key));
    // May complete before it returns; the record is then gone already.
    TextDecodeAsync(codedString, OnDecoded, (uintptr_t)record);
}

void FrTextPart::Destroy() {
    const uint32_t id = Owner()->msg.m_id;
    for (PendingDecode *record = s_pending.Head(), *next; record; record = next) {
        next = s_pending.Next(record);
        if (record->owner == id)
            CancelAndFree(record);
    }
}

void FrameTextShutdown() {
    while (PendingDecode* record = s_pending.Head())
        CancelAndFree(record);
    FrameFontFlush();
}

unsigned FrameTextDecodePendingCount() {
    unsigned count = 0;
    for (PendingDecode* record = s_pending.Head(); record; record = s_pending.Next(record))
        ++count;
    return count;
}
