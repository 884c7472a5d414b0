// DlgDevText: the text-style viewer (see DlgDev.h): every text style shown in itself
// beside its description, then every markup colour name in its own colour.
#include "Game/Ui/Dialog/DlgDev.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Fills a view with a frame list that pairs a sample line in each text style with a block of facts
// about that style, followed by one line for each markup colour name. DlgDevTextProc builds all of
// it once, on the create message. DlgDevTextStyleInfo produces a fact block by letting
// DlgDevTextStyleDescribe write plain text into a local buffer and wrapping that as a coded
// string. The name tables are looked up by number, so their order has to agree with the style,
// font and effect-bit numbers.
constexpr uint32_t DLG_DEV_TEXT_STR_SAMPLE = 41;
constexpr uint32_t DLG_DEV_TEXT_STR_LITERAL = 8;
constexpr uint32_t DLG_DEV_TEXT_INFO_COLOR = 0xFFC7F0FE;
constexpr uint32_t DLG_DEV_TEXT_VIEW_STYLES = 0x20380;
constexpr int32_t DLG_DEV_TEXT_MARKUP_STYLE = 9;
constexpr uint32_t DLG_DEV_TEXT_DECORATION = 89;
constexpr unsigned DLG_DEV_TEXT_INFO_CHARS = 512;

// Indexed by style number; an entry inserted in the middle would shift the names after it.
const char* const s_styleNames[] = {
    "BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",    "CONTROL_DISABLED", "CONTROL_HIGHLIGHT",
    "TITLEBAR", "HEADER_1",      "HEADER_2",        "BANNER_SUB", "BANNER",           "CINECAPTION"};
const char* const s_fontNames[] = {"BODY",     "BODY_EMPHASIS", "TITLEBAR",   "HEADER_1",
                                   "HEADER_2", "CINECAPTION",   "BANNER_SUB", "BANNER"};
// Entry n names bit n of a style's flags, so the table's length also decides which bits count as
// known.
const char* const s_effectNames[] = {"Bold",           "Hotkey",      "Inverse",   "Outline",  "Shadow",
                                     "Shadow Inverse", "Shadow Soft", "Strikeout", "Underline"};
const char* const s_markupColors[] = {"@CinName",    "@ItemCommon",   "@ItemEnhance", "@ItemUncommon", "@ItemRare",
                                      "@ItemUnique", "@ItemDull",     "@ItemBasic",   "@ItemBonus",    "@ItemAssign",
                                      "@ItemCustom", "@ItemRestrict", "@Label",       "@Quest",        "@Warning"};

// N is deduced from the table, so the bound follows when entries are added. An index past the end
// gives a question mark: font 8 has no entry among the eight font names.
template <unsigned N>
const char* Name(const char* const (&names)[N], unsigned index) {
    return index < N ? names[index] : "?";
}

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte line before appending; vsnprintf cuts longer output to 255 characters.
void Append(std::string* out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    *out += line;
}

} // namespace

// A null row is described with zeros for font, flags and colour, while index and height are
// printed as given. Without a buffer or room in it, nothing is written.
void DlgDevTextStyleDescribe(unsigned index, const ConstTextStyle* row, float height, char16_t* out, unsigned chars) {
    if (!out || !chars)
        return;
    const uint32_t font = row ? row->font : 0;
    const uint32_t effects = row ? row->flags : 0;
    std::string text;
    Append(&text, "    * Style: %s (%d)\n    * Font: %s (%d)\n", Name(s_styleNames, index), (int)index,
           Name(s_fontNames, font), (int)font);
    Append(&text, "    * Effects: %#x", effects);
    if (effects) {
        text += " (";
        const unsigned known = sizeof(s_effectNames) / sizeof(s_effectNames[0]);
        // Nine names make the known mask 0x1FF. Flags 0x11 print as 0x11 (Bold, Shadow), 0x201 as
        // 0x201 (Bold, ?) and 0x200 as 0x200 (?).
        const uint32_t unknown = effects & ~((1u << known) - 1);
        bool first = true;
        for (unsigned bit = 0; bit < known; ++bit) {
            if (!(effects & (1u << bit)))
                continue;
            if (!first)
                text += ", ";
            text += s_effectNames[bit];
            first = false;
        }
        if (unknown)
            text += first ? "?" : ", ?";
        text += ")";
    }
    text += "\n";
    const uint32_t r = row ? row->red : 0, g = row ? row->green : 0, b = row ? row->blue : 0;
    Append(&text, "    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b);
    Append(&text, "    * Height: %.1f\n\n", (double)height);
    unsigned n = 0;
    // Stops one short of chars so the terminator fits; text that is too long is cut. The unsigned
    // char cast keeps bytes above 0x7F from being sign-extended.
    for (; n < text.size() && n + 1 < chars; ++n)
        out[n] = (char16_t)(unsigned char)text[n];
    out[n] = 0;
}

const char16_t* DlgDevTextStyleInfo(unsigned index) {
    char16_t text[DLG_DEV_TEXT_INFO_CHARS];
    DlgDevTextStyleDescribe(index, ConstTxtStyleGet(index), FrameTextStyleGetFontHeight((int32_t)index), text,
                            DLG_DEV_TEXT_INFO_CHARS);
    return TextMakeCodedParams(DLG_DEV_TEXT_STR_LITERAL, {TextParamText(PARAM_STR1, text)});
}

int32_t DlgDevTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
            const uint32_t view =
                FrameCreate(hdr->frameId, DLG_DEV_TEXT_VIEW_STYLES, 0, CtlViewProc, &content, nullptr);
            const uint32_t list = FrameGetChild(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), 0);
            int32_t code = 0;
            // Style s takes item code 2s for its sample and 2s + 1 for its facts; the colour lines
            // carry on from there. Without a list the loop does not run.
            for (unsigned style = 0; list && style < DLG_DEV_TEXT_STYLES; ++style) {
                const uint32_t sample =
                    CtlFrameListAddItem(list, 0, code++, CtlTextProc, (void*)TextMakeCoded(DLG_DEV_TEXT_STR_SAMPLE));
                FrameSetTextStyle(sample, (int32_t)style);
                const uint32_t info =
                    CtlFrameListAddItem(list, 0, code++, CtlTextProc, (void*)DlgDevTextStyleInfo(style));
                // The colour travels in the pointer argument itself, not behind it.
                FrameSendMessage(info, 74, (void*)(uintptr_t)DLG_DEV_TEXT_INFO_COLOR, nullptr);
            }
            for (const char* name : s_markupColors) {
                char16_t markup[96];
                char narrow[96];
                // The longest names have 13 characters and give 34 with the markup around them,
                // well inside both buffers.
                snprintf(narrow, sizeof(narrow), "<c=%s>%s</c>", name, name);
                StrFromUtf8(markup, narrow, 96);
                const char16_t* coded =
                    TextMakeCodedParams(DLG_DEV_TEXT_STR_LITERAL, {TextParamText(PARAM_STR1, markup)});
                if (!list)
                    break;
                const uint32_t item = CtlFrameListAddItem(list, 0, code++, CtlTextMlProc, nullptr);
                CtlTextMlSetCodedText(item, coded);
                FrameSetTextStyle(item, DLG_DEV_TEXT_MARKUP_STYLE);
            }
            FrameSubclass(hdr->frameId, UiCtlDlgProc, DLG_DEV_TEXT_DECORATION);
            return 1;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const uint32_t view = FrameGetChild(hdr->frameId, 0)) {
                const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
                // The view's fit within the offered maximum becomes the page's answer. The message
                // counts as handled even when there is nowhere to write it.
                if (calc && calc->answer)
                    *calc->answer = FrameCalcFitDims(view, calc->maxDims);
                return 1;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
