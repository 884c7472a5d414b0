// FrFont: the fonts and text styles of the frames: the registry of font descriptions
// by font set, scale step and font index, the cache of engine fonts built from the
// descriptions of the current selection, the UI scale factor the selection asks for,
// and the numbered text styles with their markup tags.
//
// Guarantees: a description that has files is never replaced; every font index gives
// a usable engine font (the nearest lower description with a height, else the
// engine's default font), and indexes that fall back to one description share its
// engine font; selecting a font set or a scale step, and the frame system's shutdown,
// release every cached font. Style lookups always answer a registered style or the
// built-in one.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>

namespace {

constexpr uint32_t DEFAULT_FONT_HEIGHT = 14;                        // pixels, when nothing is described
constexpr int32_t SCALE_STEP_MIN = -9;                              // 1 + 0.1 x step stays above 0
constexpr float STEPS_PER_UNIT = 10;                                // a step is a tenth
constexpr uint32_t FONT_FLAGS_EXCLUSIVE[] = {0x1, 0x8, 0x40, 0x10}; // first wins

// One font description (zeroed: not described).
struct FontDesc {
    uint32_t flags;
    uint32_t extentX;
    uint32_t height; // extents.y in pixels
    uint32_t fileCount;
    uint32_t firstName;  // in s_namePool
    uint32_t firstRange; // in s_rangeTable
};

struct FontCacheEntry {
    HGrFont font; // one reference; null until first use
    uint32_t flags;
    uint32_t height; // pixels
};

typedef TArray<FontDesc> FontDescList;  // by font index
typedef TArray<FontDescList> FontSteps; // by scale step
TArray<FontSteps> s_fontData;           // by font set
TArray<char16_t> s_namePool;            // NUL-separated file names
TArray<FrameCharRange> s_rangeTable;    // one range per file
TArray<FontCacheEntry> s_fontCache;     // by font index
uint32_t s_curFontSet;
int32_t s_curScale;

TArray<FrameTextStyle> s_styleData;
const FrameTextStyle s_defaultStyle = {0, 0, 0xFFFFFFFF, nullptr};

// Grows an array of plain records to at least count, the new ones zeroed.
template <class T>
void GrowZeroed(TArray<T>* array, unsigned count) {
    const unsigned old = array->Count();
    if (count <= old)
        return;
    ArraySetCount(array, count);
    memset(array->Data() + old, 0, (size_t)(count - old) * sizeof(T));
}

// The descriptions of the current font set and scale step (font set 0 when the set
// has none, the nearest registered step); null when there is nothing to use.
const FontDescList* CurrentList() {
    uint32_t set = s_curFontSet;
    if (set >= s_fontData.Count() || !s_fontData[set].Count())
        set = 0;
    if (set >= s_fontData.Count() || !s_fontData[set].Count())
        return nullptr;
    const FontSteps& steps = s_fontData[set];
    uint32_t step = s_curScale > 0 ? (uint32_t)s_curScale : 0;
    if (step >= steps.Count())
        step = steps.Count() - 1;
    const FontDescList& list = steps[step];
    return list.Count() ? &list : nullptr;
}

const FontDescList* BaseList() {
    if (!s_fontData.Count() || !s_fontData[0].Count() || !s_fontData[0][0].Count())
        return nullptr;
    return &s_fontData[0][0];
}

FontCacheEntry DefaultFont(uint32_t height) {
    return FontCacheEntry{GrFontCreateDefault(), 0, height};
}

// An engine font for a description with a height.
FontCacheEntry BuildFont(const FontDesc& desc) {
    if (!desc.fileCount)
        return FontCacheEntry{GrFontCreateDefault(), desc.flags, desc.height};
    HGrFont font = GrFontCreate(0, ImgDims{desc.extentX, desc.height});
    const char16_t* name = s_namePool.Data() + desc.firstName;
    for (uint32_t i = 0; i < desc.fileCount; ++i) {
        const FrameCharRange& range = s_rangeTable[desc.firstRange + i];
        if (*name)
            GrFontAddRange(font, range.first, range.end, name);
        name += StrLen(name) + 1;
    }
    return FontCacheEntry{font, desc.flags, GrFontGetDims(font).y};
}

// The description a font index leads to in the current selection: the index itself,
// or the nearest lower one with a height (k receives its index); null for none.
const FontDesc* FindDesc(uint32_t index, uint32_t* k) {
    const FontDescList* list = CurrentList();
    if (!list)
        return nullptr;
    uint32_t i = index < list->Count() ? index : list->Count() - 1;
    while (i > 0 && !(*list)[i].height)
        --i;
    *k = i;
    return &(*list)[i];
}

// The cache entry of a font index, filled on a miss.
const FontCacheEntry& CachedFont(uint32_t index) {
    if (index < s_fontCache.Count() && s_fontCache[index].font)
        return s_fontCache[index];
    GrowZeroed(&s_fontCache, index + 1);
    uint32_t k = 0;
    const FontDesc* desc = FindDesc(index, &k);
    if (!desc || !desc->height) {
        // Registration never stores a zero height: only gaps below a described index
        // are zero, and index 0 is one here.
        ASSERTMSG(!desc, "(*fontDataArray)[fontDataIndex].height != 0");
        s_fontCache[index] = DefaultFont(DEFAULT_FONT_HEIGHT);
        return s_fontCache[index];
    }
    if (!s_fontCache[k].font)
        s_fontCache[k] = BuildFont(*desc);
    if (k != index) {
        const FontCacheEntry& shared = s_fontCache[k];
        HGrFont font = shared.font ? (HGrFont)HandleDuplicate(shared.font) : nullptr;
        s_fontCache[index] = FontCacheEntry{font, shared.flags, shared.height};
    }
    return s_fontCache[index];
}

// The pixel height of a font index, without making its engine font: a font's cell is
// its description's height, so the description answers as the font would. Layout asks
// for heights often and in any context; engine fonts are made only where text is drawn.
uint32_t FontHeight(uint32_t index) {
    if (index < s_fontCache.Count() && s_fontCache[index].font)
        return s_fontCache[index].height;
    uint32_t k = 0;
    const FontDesc* desc = FindDesc(index, &k);
    return desc && desc->height ? desc->height : DEFAULT_FONT_HEIGHT;
}

} // namespace

// ---- fonts -------------------------------------------------------------------------------------------

void FrameFontRegister(uint32_t fontSet, uint32_t scaleStep, uint32_t fontIndex, uint32_t flags,
                       FrameFontExtents extents, uint32_t fileCount, const char16_t* const* filenames,
                       const FrameCharRange* charRange) {
    ASSERTMSG(extents.y, "extents.y");
    ASSERTMSG(!fileCount || filenames, "!fileCount || filenames");
    ASSERTMSG(!fileCount || charRange, "!fileCount || charRange");
    if (!extents.y || (fileCount && (!filenames || !charRange)))
        return;
    if (fontSet >= s_fontData.Count())
        ArrayResizeOwned(&s_fontData, fontSet + 1, fontSet + 1);
    FontSteps& steps = s_fontData[fontSet];
    if (scaleStep >= steps.Count())
        ArrayResizeOwned(&steps, scaleStep + 1, scaleStep + 1);
    FontDescList& list = steps[scaleStep];
    GrowZeroed(&list, fontIndex + 1);
    FontDesc* data = &list[fontIndex];
    ASSERTMSG(data->fileCount == 0, "data->fileCount == 0");
    if (data->fileCount)
        return;
    data->flags = flags;
    data->extentX = extents.x;
    data->height = extents.y;
    data->fileCount = fileCount;
    data->firstName = s_namePool.Count();
    data->firstRange = s_rangeTable.Count();
    for (uint32_t i = 0; i < fileCount; ++i) {
        const char16_t* name = filenames[i] ? filenames[i] : u"";
        ArrayAppend(&s_namePool, name, StrLen(name) + 1);
    }
    if (fileCount)
        ArrayAppend(&s_rangeTable, charRange, fileCount);
}

void FrameFontFlush() {
    for (FontCacheEntry& entry : s_fontCache)
        HandleCloseSafe(entry.font);
    ArrayClear(&s_fontCache);
}

void FrameFontSelectSet(uint32_t fontSet) {
    s_curFontSet = fontSet;
    FrameFontFlush();
}

void FrameFontSelectScale(int32_t scaleStep) {
    ASSERTMSG(scaleStep > SCALE_STEP_MIN - 1, "s_curScale > -10");
    s_curScale = scaleStep < SCALE_STEP_MIN ? SCALE_STEP_MIN : scaleStep;
    FrameFontFlush();
}

HGrFont FrameFontGet(uint32_t fontIndex, uint32_t* fontFlags, float* height) {
    const FontCacheEntry& entry = CachedFont(fontIndex);
    if (fontFlags)
        *fontFlags = entry.flags;
    if (height)
        *height = (float)entry.height * FramePixelSize();
    return entry.font ? (HGrFont)HandleDuplicate(entry.font) : nullptr;
}

float FrameGetTextScaleFactor() {
    if (s_curScale < 0)
        return (STEPS_PER_UNIT + (float)s_curScale) / STEPS_PER_UNIT;
    const FontDescList* list = CurrentList();
    const FontDescList* base = BaseList();
    if (!list || !base || list == base)
        return 1;
    const uint32_t baseHeight = (*base)[0].height;
    const uint32_t height = (*list)[0].height;
    // A list whose index 0 is a gap has no first height to compare: no scaling rather
    // than a factor of 0, which would make the pixel size infinite.
    if (!baseHeight || !height)
        return 1;
    return (float)height / (float)baseHeight;
}

uint32_t FrameFontFlagsExclusive(uint32_t fontFlags) {
    uint32_t mask = 0;
    for (uint32_t bit : FONT_FLAGS_EXCLUSIVE)
        mask |= bit;
    for (uint32_t bit : FONT_FLAGS_EXCLUSIVE)
        if (fontFlags & bit)
            return (fontFlags & ~mask) | bit;
    return fontFlags;
}

void FrameFontResetRegistry() {
    FrameFontFlush();
    ArrayResizeExactOwned(&s_fontData, 0, 0);
    ArrayClear(&s_namePool);
    ArrayClear(&s_rangeTable);
    ArrayClear(&s_styleData);
    s_curFontSet = 0;
    s_curScale = 0;
}

// ---- text styles ------------------------------------------------------------------------------------

void FrameTextStyleRegister(int32_t style, uint32_t fontIndex, uint32_t fontFlags, uint32_t color,
                            const char16_t* tagName) {
    ASSERTMSG(style >= 0, "style >= 0");
    ASSERTMSG(color >> 24, "color.a != 0");
    if (style < 0 || !(color >> 24))
        return;
    GrowZeroed(&s_styleData, (unsigned)style + 1);
    s_styleData[(unsigned)style] = FrameTextStyle{fontIndex, fontFlags, color, tagName};
}

FrameTextStyle FrameTextStyleGet(int32_t style) {
    if (!s_styleData.Count())
        return s_defaultStyle;
    unsigned s = style > 0 ? (unsigned)style : 0;
    if (s >= s_styleData.Count())
        s = s_styleData.Count() - 1;
    while (!(s_styleData[s].color >> 24) && s > 0)
        --s;
    ASSERTMSG(s_styleData[s].color >> 24, "s_styleData[style].color.a != 0");
    if (!(s_styleData[s].color >> 24))
        return s_defaultStyle;
    return s_styleData[s];
}

int32_t FrameTextStyleFindByTag(const char16_t* tagName) {
    ASSERTMSG(tagName, "textMlFontTag");
    if (!tagName)
        return -1;
    for (unsigned s = 0; s < s_styleData.Count(); ++s) {
        const FrameTextStyle& data = s_styleData[s];
        if ((data.color >> 24) && data.tagName && !StrCmp(data.tagName, tagName))
            return (int32_t)s;
    }
    return -1;
}

float FrameTextStyleGetFontHeight(int32_t style) {
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        return 0;
    return (float)FontHeight(FrameTextStyleGet(style).fontIndex) * FramePixelSize();
}

// ---- the frame's style ----------------------------------------------------------------------------------

void FrTextPart::Init(const Frame* parent) {
    m_style = parent ? parent->text.m_style : 0;
}

void FrameSetTextStyle(uint32_t frameId, int32_t style) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    if (!frame || style == FRAME_TEXT_STYLE_DEFAULT)
        return;
    frame->text.m_style = style;
    FrameDispatch(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

int32_t FrameGetTextStyle(uint32_t frameId) {
    const Frame* frame = FrameRequire(frameId);
    return frame ? frame->text.m_style : 0;
}

float FrameGetFontHeight(uint32_t frameId) {
    if (!frameId)
        return 0;
    const Frame* frame = FrameRequire(frameId);
    return frame ? FrameTextStyleGetFontHeight(frame->text.m_style) : 0;
}
