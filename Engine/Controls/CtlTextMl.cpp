// CtlTextMl: the markup text control. A coded string carries a small tag language;
// one layout routine (Markup) interprets it in three passes over the same text: a
// measuring pass for the frame's size, a children pass for images, and a drawing pass
// that puts the plain runs into content layer 6.
//
// The text comes from string files and servers, so nothing in it is trusted: a tag or
// value error is logged with the text around it and the tag is dropped or its value
// ignored, and a tag cut off by the end of the text ends the text there; the layout
// never reads past the terminator.
#include "Engine/Controls/CtlTextMlLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Gr/Gr.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

namespace CtlTextMl {
namespace {

constexpr uint32_t TEXT_LAYER = 6;
// Notifications this control sends to its parent. They start from the same base as the
// CHILD_CLICKED codes the control receives from its children, so a number has a meaning only
// together with the direction it travels in.
constexpr uint32_t NOTIFY_ANCHORS = FRAME_NOTIFY_EX;
constexpr uint32_t NOTIFY_ANCHOR_CLICK = FRAME_NOTIFY_EX + 1;
constexpr uint32_t NOTIFY_FILTER = FRAME_NOTIFY_EX + 2;
constexpr uint32_t NOTIFY_DECODED = FRAME_NOTIFY_EX + 3;
constexpr unsigned MESSAGE_CHARS = 1024;
// Counts the terminator, so a name after '@' or '$' can have 79 characters at most; ReadName
// refuses a longer one.
constexpr unsigned COLOR_NAME_CHARS = 80;
constexpr uint32_t IMAGE_TEXTURE_FLAGS = 48;
constexpr uint32_t IMAGE_TEX_OP = 7;
constexpr uint32_t IMAGE_LAYER_FLAGS = 0x19A;
constexpr uint32_t IMAGE_MATERIAL_FLAGS = 0x3E0;
// At one million a float still moves in steps of 0.0625, so subtracting a line pitch of 14 is
// exact enough. At 1e9 the step is 64 and the same subtraction could leave the coordinate where it
// was.
constexpr float AREA_LIMIT = 1e6f;

// The spellings carry the '<' or '</' but no '>', because parameters follow the name directly:
// "<c=@Warning>" is the name "<c" and then the parameter "=". Longer spellings stand before their
// own prefixes, as with "<brx", "<br" and "<b". Paired tags carry TAG_OPEN or TAG_CLOSE on top of
// their id, and the layout strips these to match an end tag to its start.
const TokenTableEntry s_tagEntries[] = {
    {u"<brx", TAG_BRX},
    {u"<br", TAG_BR},
    {u"<img", TAG_IMG},
    {u"<p", TAG_P},
    {u"<quote", TAG_QUOTE},
    {u"<a", (int32_t)(TAG_A | TAG_OPEN)},
    {u"</a", (int32_t)(TAG_A | TAG_CLOSE)},
    {u"<b", (int32_t)(TAG_B | TAG_OPEN)},
    {u"</b", (int32_t)(TAG_B | TAG_CLOSE)},
    {u"<c", (int32_t)(TAG_C | TAG_OPEN)},
    {u"</c", (int32_t)(TAG_C | TAG_CLOSE)},
    {u"<font", (int32_t)(TAG_FONT | TAG_OPEN)},
    {u"</font", (int32_t)(TAG_FONT | TAG_CLOSE)},
    {u"<indent", (int32_t)(TAG_INDENT | TAG_OPEN)},
    {u"</indent", (int32_t)(TAG_INDENT | TAG_CLOSE)},
    {u"<li", (int32_t)(TAG_LI | TAG_OPEN)},
    {u"</li", (int32_t)(TAG_LI | TAG_CLOSE)},
    {u"<u", (int32_t)(TAG_U | TAG_OPEN)},
    {u"</u", (int32_t)(TAG_U | TAG_CLOSE)},
    {u"<s", (int32_t)(TAG_S | TAG_OPEN)},
    {u"</s", (int32_t)(TAG_S | TAG_CLOSE)},
};

// The order is also the order of s_kindErrors in ConvertParamSeries, which picks its message by
// this value.
enum ValueKind { KIND_ALIGN, KIND_COORD, KIND_UNSIGNED, KIND_COLOR, KIND_TEXT };
// The row number is the parameter's identity in three places: the id in the token table, the case
// in ConvertParamSeries and the bit in TagParams::specified. "size=" is row 5, so it is read by
// case 5 and marked by bit 0x20. Moving a row means changing the cases and the PARAM_ masks with
// it. The bare "=" is the tag's own value, as in "<img=3".
const struct {
    const char16_t* name;
    ValueKind kind;
} s_params[] = {
    {u"halign=", KIND_ALIGN},  {u"artSize=", KIND_COORD},  {u"consumeV=", KIND_UNSIGNED}, {u"fileId=", KIND_UNSIGNED},
    {u"color=", KIND_COLOR},   {u"size=", KIND_COORD},     {u"hoverColor=", KIND_COLOR},  {u"textFlow=", KIND_UNSIGNED},
    {u"viewPos=", KIND_COORD}, {u"viewSize=", KIND_COORD}, {u"=", KIND_UNSIGNED},         {u"text=", KIND_TEXT},
};
// Has to stay at 32 or below, since each row owns one bit of a 32-bit word.
constexpr unsigned PARAM_COUNT = sizeof(s_params) / sizeof(s_params[0]);

// Colors for the '@' form of a value, all with full alpha. They are compared with StrCmp, whereas
// the alignment names below go through StrCmpI.
const struct {
    const char16_t* name;
    uint32_t argb;
} s_colors[] = {
    {u"CinName", 0xFFFFD373},       {u"ItemCommon", 0xFFFFFFFF}, {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC},  {u"ItemRare", 0xFFFFD24F},   {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},   {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},     {u"ItemAssign", 0xFF6CC16D}, {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D},  {u"ItemSell", 0xFFFFFF00},   {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},         {u"SkillDull", 0xFFA0A0A0},  {u"Warning", 0xFFED0002},
};

// The stored value is the position plus one: center gives 1, left 2 and right 3. The layout
// compares it with the HALIGN_ constants, so the order here cannot change alone.
const char16_t* const s_alignNames[] = {u"center", u"left", u"right"};

// Built at the first lookup and kept for the life of the program, so later layouts pay only for
// the search.
const TokenTable* TagTable() {
    static TokenTable s_table;
    static bool s_built = false;
    if (!s_built) {
        TokenTableCreate(&s_table, sizeof(s_tagEntries) / sizeof(s_tagEntries[0]), s_tagEntries);
        s_built = true;
    }
    return &s_table;
}

// Built once like TagTable, but the ids are generated from the row numbers of s_params, which
// leaves no second list to keep in step.
const TokenTable* ParamTable() {
    static TokenTable s_table;
    static bool s_built = false;
    if (!s_built) {
        TokenTableEntry entries[PARAM_COUNT];
        for (unsigned i = 0; i < PARAM_COUNT; ++i)
            entries[i] = TokenTableEntry{s_params[i].name, (int32_t)i};
        TokenTableCreate(&s_table, PARAM_COUNT, entries);
        s_built = true;
    }
    return &s_table;
}

// Formats the message, cuts it after its first '>' (the context runs on to the end of
// the text) and logs it at level 2.
void Report(const char16_t* format, ...) {
    char16_t line[MESSAGE_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(line, MESSAGE_CHARS, format, args);
    va_end(args);
    for (char16_t* c = line; *c; ++c)
        if (*c == u'>') {
            // For the text "<zap>hello" the logged context ends with "<zap>"; the format's own
            // closing quote goes away with the tail.
            c[1] = 0;
            break;
        }
    // The finished line is passed as an argument and not as the format, since the quoted text may
    // itself contain '%'.
    LogMsg(2, u"%s", line);
}

// These four characters separate parameters and end a color or style name. Other Unicode spaces
// count as ordinary characters.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Gives -1 for anything else, the terminator included, so a loop over digits stops at the end of
// the text without a length check.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A name after '@' or '$': up to white space, '>' or the end; false when too long.
bool ReadName(const char16_t** cursor, char16_t* name) {
    const char16_t* p = *cursor;
    unsigned n = 0;
    while (*p && *p != u'>' && !IsSpace(*p)) {
        // Keeps the last slot for the terminator. On this failure the cursor has not moved.
        if (n + 1 >= COLOR_NAME_CHARS)
            return false;
        name[n++] = *p++;
    }
    name[n] = 0;
    *cursor = p;
    // An empty name, such as a lone '@' before a space, is a failure too.
    return n != 0;
}

// Takes everything up to the '>' including spaces, so "text=" has to be the last parameter of its
// tag: in "text=a b color=#102030" the color becomes part of the text. An empty value is accepted.
bool ConvertParamText(const char16_t** cursor, char16_t* text) {
    const char16_t* p = *cursor;
    unsigned n = 0;
    while (*p && *p != u'>') {
        if (n + 1 >= CTL_TEXTML_ANCHOR_CHARS)
            return false; // longer than the record holds: refused, not cut
        text[n++] = *p++;
    }
    text[n] = 0;
    *cursor = p;
    return true;
}

bool ConvertParamAlign(const char16_t** cursor, uint32_t* value) {
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned len = StrLen(s_alignNames[i]);
        // Compares only as many characters as the name has, ignoring case, and leaves what follows
        // to ConvertParamSeries.
        if (!StrCmpI(*cursor, s_alignNames[i], len)) {
            *cursor += len;
            *value = i + 1;
            return true;
        }
    }
    return false;
}

void SkipSpace(const char16_t** p) {
    while (IsSpace(**p))
        ++*p;
}

} // namespace

// Lightens red, green and blue by 30 each and keeps the alpha. 0xFFFF8020 becomes 0xFFFF9E3E: the
// full red stays at 255, 0x80 rises to 0x9E and 0x20 to 0x3E.
uint32_t HoverColor(uint32_t color) {
    uint32_t out = color & 0xFF000000;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (color >> shift) & 0xFF;
        // 225 is the largest channel that can take the 30 and still fit in eight bits; from 226 on
        // the sum would carry into the next channel, so it is held at 255.
        out |= (c >= 226 ? 255 : c + 30) << shift;
    }
    return out;
}

// Moves the cursor past the name it finds, leaving it at the parameters. For a paired tag the
// result still includes TAG_OPEN or TAG_CLOSE.
uint32_t TagFind(const char16_t** cursor) {
    int32_t id = -1;
    if (!TokenTableFind(TagTable(), cursor, &id))
        return TAG_NONE;
    return (uint32_t)id;
}

// Reads one value in any of five spellings: "#RRGGBB", "@color", "$style", "0x" hex or plain
// decimal. There is no sign, so "-5" fails. The cursor moves only on success, and a failure leaves
// 0xFFFFFFFF in the value, so callers must go by the result and not by the number.
bool ConvertParamUnsigned(const char16_t** cursor, uint32_t* value, bool checkSeparators) {
    const char16_t* context = *cursor;
    const char16_t* p = *cursor;
    *value = 0xFFFFFFFF;
    // Needs six digits and adds full alpha: "#32F00d" gives 0xFF32F00D. Any further digit is left
    // unread.
    if (*p == u'#') {
        ++p;
        uint32_t v = 0;
        for (unsigned i = 0; i < 6; ++i) {
            const int d = HexDigit(p[i]); // a terminator is no hex digit, so this stops there
            if (d < 0) {
                Report(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                       u"should be a set of six hex digits. Both upper and lower case letters are accepted. Example of "
                       u"a correct number: \"#32F00d\". Context: \"%s\".",
                       context);
                return false;
            }
            v = v << 4 | (uint32_t)d;
        }
        *value = 0xFF000000 | v;
        *cursor = p + 6;
        return true;
    }
    // '@' names an entry of s_colors and gives its ARGB value; '$' names a text style and gives
    // its index, which is what a "<font" tag stores.
    if (*p == u'@' || *p == u'$') {
        const bool color = *p == u'@';
        ++p;
        char16_t name[COLOR_NAME_CHARS];
        if (!ReadName(&p, name))
            return false;
        if (color) {
            for (const auto& c : s_colors)
                if (!StrCmp(name, c.name)) {
                    *value = c.argb;
                    *cursor = p;
                    return true;
                }
            return false;
        }
        const int32_t style = FrameTextStyleFindByTag(name);
        if (style < 0)
            return false;
        *value = (uint32_t)style;
        *cursor = p;
        return true;
    }
    // Tested before the decimal form, which would otherwise read the leading '0' as a complete
    // number and stop at the 'x'. The hex value is taken as written, so "0x80FF0000" keeps its
    // alpha of 0x80 where the '#' form would force 0xFF.
    if (p[0] == u'0' && p[1] == u'x') {
        p += 2;
        uint32_t v = 0;
        unsigned n = 0;
        // Eight digits fill the 32 bits; a ninth would push the first one out.
        for (; n < 8 && HexDigit(*p) >= 0; ++n, ++p)
            v = v << 4 | (uint32_t)HexDigit(*p);
        if (!n)
            return false;
        *value = v;
        *cursor = p;
        return true;
    }
    if (*p >= u'0' && *p <= u'9') {
        uint32_t v = 0;
        while (*p >= u'0' && *p <= u'9')
            v = v * 10 + (uint32_t)(*p++ - u'0'); // wraps on overflow, as unsigned arithmetic does
        // For "1,234" the value is 1 and ",234" stays unread, hence the warning, but the call
        // still succeeds. The coordinate reader passes false here because a comma after its first
        // number is correct.
        if (checkSeparators && (*p == u',' || *p == u'.'))
            Report(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of "
                   u"text for an unsigned integer. If this is because of a numerical substitution being made during "
                   u"text decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"%s\".",
                   context);
        *value = v;
        *cursor = p;
        return true;
    }
    return false;
}

// Reads "(x, y)" where both parts are unsigned values in any spelling of ConvertParamUnsigned.
// Fractions are not part of the format: in "(1.5, 2)" the '.' stands where the comma is expected
// and the call fails.
bool ConvertParamCoordinateFloat(const char16_t** cursor, FrameVec2* value) {
    const char16_t* context = *cursor;
    const char16_t* p = *cursor;
    if (*p != u'(') {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
               u"Example: \"(200, 100)\" Context: \"%s\".",
               context);
        return false;
    }
    ++p;
    float dims[2] = {0, 0};
    unsigned count = 0;
    for (;;) {
        SkipSpace(&p);
        // A '>' or the end of the text closes the pair like a ')' does, so an unclosed parenthesis
        // cannot run into the text behind the tag.
        if (*p == u')' || *p == u'>' || !*p)
            break;
        // Two numbers have been read and the closing mark is still missing. "(1,2,3)" arrives here
        // at the second comma.
        if (count == 2) {
            Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                   u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                   2u, 2u, context);
            *cursor = p;
            return false;
        }
        if (count == 1) {
            if (*p != u',') {
                Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but "
                       u"could not be found. Context: \"%s\".",
                       context);
                *cursor = p;
                return false;
            }
            ++p;
            SkipSpace(&p);
            // A comma with nothing behind it, as in "(200,)", leaves the loop with one number and
            // is handled by the count check below.
            if (*p == u')' || *p == u'>' || !*p)
                break;
        }
        uint32_t v;
        if (!ConvertParamUnsigned(&p, &v, false)) {
            *cursor = p;
            return false;
        }
        dims[count++] = (float)v;
    }
    // Too few numbers are logged, yet the call succeeds with (0, 0), so the parameter counts as
    // given. PlaceImage later turns down a zero size with its own message.
    if (count < 2) {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
               u"dimension(s) could be parsed out. Context: \"%s\".",
               2u, count, context);
        dims[0] = dims[1] = 0;
    }
    // Past a ')' only: a '>' still ends the tag, and the terminator ends the text.
    if (*p == u')')
        ++p;
    *value = FrameVec2{dims[0], dims[1]};
    *cursor = p;
    return true;
}

// Reads parameters until the '>' or the end of the text and returns a pointer to that character,
// not past it. The caller hands in a cleared TagParams. A parameter gets its bit in specified only
// when its value was converted; a failed value may leave something in the field, so the bit must
// be tested before the field is used.
const char16_t* ConvertParamSeries(const char16_t* p, TagParams* params, const char16_t* context) {
    // One message for each ValueKind, in the order of that enum.
    static const char16_t* const s_kindErrors[] = {
        u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".",
        u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".",
    };
    for (;;) {
        SkipSpace(&p);
        if (!*p || *p == u'>')
            return p;
        const char16_t* valueStart = p;
        int32_t index = -1;
        // The range test protects the shift and the two array lookups that use the index.
        bool ok = TokenTableFind(ParamTable(), &p, &index) && index >= 0 && (unsigned)index < PARAM_COUNT;
        if (!ok) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                   valueStart);
        } else {
            const uint32_t bit = 1u << index;
            TagParams scratch;
            TagParams* into = params;
            // The first good value wins: "color=#112233 color=#445566" keeps #112233. A first
            // value that failed has set no bit, so a later one is still accepted.
            if (params->specified & bit) {
                Report(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                       u"Context: \"%s\".",
                       context);
                into = &scratch; // the second value is read but not stored
            }
            const char16_t* value = p;
            // The cases are the row numbers of s_params. The default is the last row, "text=".
            switch (index) {
                case 0:
                    ok = ConvertParamAlign(&p, &into->halign);
                    break;
                case 1:
                    ok = ConvertParamCoordinateFloat(&p, &into->artSize);
                    break;
                case 2:
                    ok = ConvertParamUnsigned(&p, &into->consumeV, true);
                    break;
                case 3:
                    ok = ConvertParamUnsigned(&p, &into->fileId, true);
                    break;
                case 4:
                    ok = ConvertParamUnsigned(&p, &into->color, true);
                    break;
                case 5:
                    ok = ConvertParamCoordinateFloat(&p, &into->size);
                    break;
                case 6:
                    ok = ConvertParamUnsigned(&p, &into->hoverColor, true);
                    break;
                case 7:
                    ok = ConvertParamUnsigned(&p, &into->textFlow, true);
                    break;
                case 8:
                    ok = ConvertParamCoordinateFloat(&p, &into->viewPos);
                    break;
                case 9:
                    ok = ConvertParamCoordinateFloat(&p, &into->viewSize);
                    break;
                case 10:
                    ok = ConvertParamUnsigned(&p, &into->value, true);
                    break;
                default:
                    ok = ConvertParamText(&p, into->text);
                    break;
            }
            if (!ok)
                Report(s_kindErrors[s_params[index].kind], value);
            else if (into == params)
                params->specified |= bit;
        }
        // Drops the rest of the bad word so that reading resumes at the next parameter. It also
        // guarantees progress: a failed lookup or conversion can leave the cursor where it was,
        // and the loop would meet the same characters again.
        if (!ok)
            while (*p && *p != u'>' && !IsSpace(*p))
                ++p;
    }
}

} // namespace CtlTextMl

namespace CtlTextMl {
namespace {

// One bullet image serves every markup control. A null material means that none is set, and list
// items are then only indented.
struct Bullet {
    HGrMaterial material = nullptr;
    FrameVec2 artSize{}, viewPos{}, viewSize{}, offset{};
};
Bullet s_bullet;

// A one-layer material over a texture file, or null when it cannot be loaded.
HGrMaterial LoadMaterial(const char16_t* filename, uint32_t layerFlags) {
    // Returns a material that the caller owns and has to close.
    HGrTexture texture = GrTextureCreateFromFile(filename, IMAGE_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    const uint32_t op = IMAGE_TEX_OP;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, IMAGE_MATERIAL_FLAGS, 0);
    // The local texture handle is closed whether or not the material could be made.
    HandleClose(texture);
    return material;
}

// An open tag keeps a copy of its parameters, because Rebuild replays the whole stack whenever a
// tag opens or closes. The id is stored without TAG_OPEN so that an end tag can be compared with
// it.
struct OpenTag {
    uint32_t id;
    TagParams params;
};

// An image that text runs beside, with the place it covers in layout coordinates. A textFlow other
// than zero means the text gets its full width back once it has passed the image.
struct Float {
    uint32_t textFlow;
    FrameRect rect;
};

// A rectangle of zero width or height is not empty; empty means reversed edges, such as {1, 1, 0,
// 0}. Writing the test as a negation makes a NaN edge count as empty.
bool RectIsEmpty(const FrameRect& r) {
    return !(r.left <= r.right && r.bottom <= r.top);
}

void RectUnion(FrameRect* into, const FrameRect& r) {
    if (RectIsEmpty(r))
        return;
    // The empty marker must be replaced, not merged: its 1 and 0 are not positions. Merging {1, 1,
    // 0, 0} with a run from 40 to 60 would put the left edge at 1.
    if (RectIsEmpty(*into)) {
        *into = r;
        return;
    }
    into->left = std::fmin(into->left, r.left);
    into->bottom = std::fmin(into->bottom, r.bottom);
    into->right = std::fmax(into->right, r.right);
    into->top = std::fmax(into->top, r.top);
}

// One Markup call: the current style, the open tags, the floats and the geometry live
// here, so layouts never share state.
class CLayout {
public:
    // The area is kept twice: m_area shrinks as lines and images take their place, while m_full
    // remembers the limits to return to. The base style is held by reference and the images by
    // pointer, so both must outlive the layout.
    CLayout(const CtlTextMlStyle& base, float fontHeight, const FrameRect& area, const HGrMaterial* images,
            uint32_t imageCount, ImageProc imageProc, SnippetProc snippetProc, void* user)
        : m_base(base), m_fontHeight(fontHeight), m_area(area), m_full(area), m_images(images),
          m_imageCount(imageCount), m_imageProc(imageProc), m_snippetProc(snippetProc), m_user(user) {
        m_style = base;
        m_curFontHeight = FontHeightOf(m_style);
        m_pitch = m_curFontHeight + 2;
    }

    // Hands plain stretches to PlaceRun and tags to Tag until the text ends or no more fits. Both
    // return a position further on, or PlaceRun has dropped a float or asks to stop, so the loop
    // comes to an end.
    void Run(const char16_t* text) {
        while (*text) {
            m_curFontHeight = FontHeightOf(m_style);
            m_pitch = m_curFontHeight + 2;
            // While a quote is in force a '<' is an ordinary character, so tags inside it are
            // shown and not obeyed.
            if (m_quote != 0 || *text != u'<') {
                if (!PlaceRun(&text))
                    break;
            } else {
                text = Tag(text);
            }
        }
    }

    FrameRect m_bounds{1, 1, 0, 0}; // empty

private:
    // A text style of -1 stands for the control's own style, whose height the caller of Markup
    // supplied.
    float FontHeightOf(const CtlTextMlStyle& style) const {
        return style.textStyle == -1 ? m_fontHeight : FrameTextStyleGetFontHeight(style.textStyle);
    }

    // Grows the bounds downwards by the given height (a line break's own space).
    void GrowBounds(float height) {
        // Breaks before the first visible thing add nothing, since there is no rectangle yet to
        // extend.
        if (!RectIsEmpty(m_bounds))
            m_bounds.bottom -= height;
    }

    void NewLine(float edgeDrop, float boundsGrowth) {
        // Heights grow upwards, so going down means lowering the top. m_pen[1] is an offset from
        // the top and is folded in: with top 100, pen y -14 and a font height of 12, the new top
        // is 100 - 12 - 14 = 74.
        m_area.top -= edgeDrop - m_pen[1];
        m_pen[0] = m_pen[1] = 0;
        GrowBounds(boundsGrowth);
    }

    // A run of plain text; false when layout stops.
    bool PlaceRun(const char16_t** cursor) {
        // Offers one stretch of text to the snippet callback, which reports how many characters it
        // took, moves the pen and returns the space covered. The stretch has at least one
        // character here. If some remain, the method either frees space by dropping floats and
        // lets Run call again, or stops the layout.
        const char16_t* text = *cursor;
        uint32_t offered = 0;
        if (m_quote != 0) {
            // A negative quote covers the rest of the text, a positive one at most that many
            // characters.
            const uint32_t rest = StrLen(text);
            offered = m_quote < 0 ? rest : (rest < (uint32_t)m_quote ? rest : (uint32_t)m_quote);
        } else {
            while (text[offered] && text[offered] != u'<')
                ++offered;
        }
        // The area handed over is a whole number of pitches plus one, so a partly fitting
        // last line is laid out too.
        FrameRect rect = m_area;
        // Images on both sides can push the left edge past the right one; the run then gets zero
        // width instead of a reversed rectangle.
        if (rect.right < rect.left)
            rect.right = rect.left;
        const float height = std::fmax(rect.top - rect.bottom, 0.0f);
        // With top 100, bottom 50 and a pitch of 14, three pitches fit in 50, so four are given
        // and the bottom moves to 44. An area with no height left still gets one line.
        rect.bottom = rect.top - (std::floor(height / m_pitch) + 1) * m_pitch;
        if (!(rect.bottom <= rect.top)) // an unbounded area (infinite top) gives no whole pitches
            rect.bottom = std::isfinite(m_area.bottom) && m_area.bottom <= rect.top ? m_area.bottom : -FLT_MAX;
        FrameRect snippetBounds{1, 1, 0, 0};
        // Preset to the whole stretch, so a callback that leaves it alone has consumed everything.
        // Hidden links and the anchor report depend on this.
        uint32_t used = offered;
        m_snippetProc(m_style, rect, m_pen, &snippetBounds, &used, text, m_user);
        if (used > offered)
            used = offered;
        RectUnion(&m_bounds, snippetBounds);
        // Counts down by what was really taken, so a quote split by a full area goes on correctly
        // in the next call.
        if (m_quote > 0)
            m_quote -= (int32_t)used;
        // A trailing line feed moves the area down one pitch and the pen back to the left. The
        // pen's vertical offset stays and is still added to the lowered top.
        if (used && text[used - 1] == u'\n') {
            m_pen[0] = 0;
            m_area.top -= m_pitch;
            GrowBounds(m_pitch);
        }
        *cursor = text + used;
        // Full means that characters were left over or that another line would reach below the
        // lower edge. Beside a float that edge is the float's bottom, not the end of the control.
        const bool filled = used < offered || m_area.top + m_pen[1] - m_pitch < m_area.bottom;
        // The run may be retried even if nothing was taken. This cannot go on forever, since each
        // such return has removed at least one float.
        if (filled && DropFloats())
            return true;
        // Stops only with characters left over and either no progress or no room. When the run was
        // consumed completely the layout goes on, so the tags behind it are still read.
        if (used < offered && (!used || m_area.top + m_pen[1] - m_pitch < m_area.bottom))
            return false;
        return true;
    }

    // The text reached the lower edge beside floats: the floats it passed are dropped
    // and the area widens again. True when one was dropped.
    bool DropFloats() {
        bool dropped = false;
        // Starts at the current line, so the text can never resume higher than where it stopped.
        float droppedBottom = m_area.top + m_pen[1];
        size_t keep = 0;
        for (size_t i = 0; i < m_floats.size(); ++i) {
            const Float f = m_floats[i];
            // m_area.bottom is the lower edge the text has just reached; floats ending at or above
            // it are passed, while one reaching further down still stands beside the text.
            if (f.rect.bottom >= m_area.bottom) {
                dropped = true;
                droppedBottom = std::fmin(droppedBottom, f.rect.bottom);
                if (f.textFlow) {
                    m_area.left = m_full.left;
                    m_area.right = m_full.right;
                }
            } else {
                m_floats[keep++] = f;
            }
        }
        m_floats.resize(keep);
        if (!dropped)
            return false;
        // The next limit is the highest bottom among the remaining floats, or that of the full
        // area when none is left.
        m_area.bottom = m_full.bottom;
        for (const Float& f : m_floats)
            m_area.bottom = std::fmax(m_area.bottom, f.rect.bottom);
        // A line already begun is closed by going down one pitch. With top 100, pen (30, -28),
        // pitch 14 and a dropped float ending at 68, the line ends at 58, and since 58 is below 68
        // the text resumes there.
        const float lineTop = m_area.top + m_pen[1] - (m_pen[0] > 0 ? m_pitch : 0);
        m_area.top = std::fmin(lineTop, droppedBottom);
        m_pen[0] = m_pen[1] = 0;
        return true;
    }

    // A tag at text; returns where the text goes on.
    const char16_t* Tag(const char16_t* text) {
        const char16_t* start = text;
        const char16_t* p = text;
        const uint32_t id = TagFind(&p);
        if (id == TAG_NONE) {
            // The whole unknown tag is skipped, its parameters included. Without a '>' this
            // swallows the remaining text and stops at the terminator.
            Report(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
            while (*p && *p != u'>')
                ++p;
            return *p ? p + 1 : p;
        }
        // Cleared so that no parameter counts as given before it is read.
        TagParams params{};
        p = ConvertParamSeries(p, &params, start);
        // A tag cut off by the end of the text ends the text: step past a '>' only.
        const char16_t* next = *p ? p + 1 : p;
        switch (id) {
            case TAG_BR:
                NewLine(m_curFontHeight, m_pitch);
                break;
            case TAG_BRX:
                // One and a half lines, rounded to pixels: a font height of 12 lowers the text by
                // 18 and extends the bounds by 21, which is one and a half times the pitch of 14.
                NewLine(FrameAlignToPixel(1.5f * m_curFontHeight), FrameAlignToPixel(1.5f * m_pitch));
                break;
            case TAG_P:
                NewLine(2 * m_curFontHeight, 2 * m_pitch);
                break;
            case TAG_QUOTE:
                // "<quote=5>" makes the next five characters plain, so in "<quote=5>a<b>cd" the
                // stretch "a<b>c" is shown as it stands. Without a value the quote runs to the end
                // of the text, and a value of 0 turns nothing on.
                m_quote = (params.specified & PARAM_VALUE) ? (int32_t)params.value : -1;
                break;
            case TAG_IMG:
                // A null callback leaves images out of the layout altogether; NoImage is what a
                // pass uses to keep their space without creating anything.
                if (m_imageProc)
                    Image(params, start);
                break;
            default:
                if ((id & TAG_CLOSE) == TAG_CLOSE) {
                    const uint32_t base = id & ~TAG_CLOSE;
                    // Removes the nearest open tag of the same name, even from the middle of the
                    // stack, so overlapping tags work: after "<b><u>x</b>" the underline goes on.
                    // An end tag without a start changes nothing. Tags never closed stay in force
                    // to the end of the text.
                    for (size_t i = m_stack.size(); i-- > 0;)
                        if (m_stack[i].id == base) {
                            m_stack.erase(m_stack.begin() + (ptrdiff_t)i);
                            break;
                        }
                } else {
                    m_stack.push_back(OpenTag{id & ~TAG_OPEN, params});
                    // A list item breaks the line and places its bullet before Rebuild adds the
                    // indent. PlaceBullet counts from the old left edge, so running Rebuild first
                    // would put the bullet one indent too far right.
                    if ((id & ~TAG_OPEN) == TAG_LI) {
                        NewLine(m_curFontHeight, m_pitch);
                        if (m_imageProc && s_bullet.material)
                            PlaceBullet(params);
                    }
                }
                Rebuild();
                break;
        }
        return next;
    }

    void PlaceBullet(const TagParams& params) {
        FrameVec2 size = s_bullet.viewSize;
        if (params.specified & (PARAM_HALIGN | PARAM_CONSUME_V))
            size = params.size;
        // The added three font heights are the indent Rebuild is about to apply, so the bullet
        // lands just left of the item's text. With left 0, a font height of 12, a bullet 8 wide
        // and no offset, x is 0 - 8 - 6 + 36 = 22: it ends at 30 and the text starts at 36.
        const FrameVec2 pos = {
            m_area.left - size.x - 0.5f * m_fontHeight + 3 * m_fontHeight + s_bullet.offset.x,
            m_area.top - size.y + s_bullet.offset.y,
        };
        m_imageProc(m_style, s_bullet.material, pos, size, s_bullet.artSize, s_bullet.viewPos, s_bullet.viewSize,
                    m_user);
    }

    // Works the style out afresh from the base and the open tags, innermost last. Closing a tag
    // therefore needs no saved state: whatever the outer tags had set comes back by itself.
    void Rebuild() {
        CtlTextMlStyle s = m_base;
        for (const OpenTag& tag : m_stack) {
            const TagParams& t = tag.params;
            switch (tag.id) {
                case TAG_A:
                    s.anchorActive = 1;
                    // An anchor without a usable value gets the id 0xFFFFFFFF.
                    s.anchorId = (t.specified & PARAM_VALUE) ? t.value : 0xFFFFFFFF;
                    // A color alone also sets a lighter hover color. The explicit hover color is
                    // applied afterwards, as in the reverse order this would overwrite it.
                    if (t.specified & PARAM_COLOR) {
                        s.anchorColor = t.color;
                        s.anchorHoverColor = HoverColor(t.color);
                    }
                    if (t.specified & PARAM_HOVER_COLOR)
                        s.anchorHoverColor = t.hoverColor;
                    // Cleared when absent, so a nested anchor does not inherit the text of the one
                    // around it.
                    StrCopy(s.anchorText, (t.specified & PARAM_TEXT) ? t.text : u"", CTL_TEXTML_ANCHOR_CHARS);
                    break;
                case TAG_B:
                    s.fontFlags |= 0x1;
                    break;
                case TAG_U:
                    s.fontFlags |= 0x100;
                    break;
                case TAG_S:
                    s.fontFlags |= 0x80;
                    break;
                case TAG_C:
                    // Without a value the text turns opaque white and does not return to the base
                    // color.
                    s.color = (t.specified & PARAM_VALUE) ? t.value : 0xFFFFFFFF;
                    break;
                case TAG_FONT:
                    s.textStyle = (t.specified & PARAM_VALUE) ? (int32_t)t.value : -1;
                    break;
                case TAG_INDENT:
                case TAG_LI:
                    ++s.indentLevel;
                    break;
                default:
                    break;
            }
        }
        // Each level is three base font heights, 36 for a height of 12. The base height is used
        // even inside a "<font" tag, so closing takes away exactly what opening added. Levels
        // become floats before the subtraction, since the difference is negative on closing.
        // m_full moves too, or dropping a float would lose the indent.
        if (s.indentLevel != m_style.indentLevel) {
            const float shift = ((float)s.indentLevel - (float)m_style.indentLevel) * 3 * m_fontHeight;
            m_area.left += shift;
            m_full.left += shift;
        }
        // Both heights have to be read before m_style is replaced.
        const float oldHeight = FontHeightOf(m_style);
        const float newHeight = FontHeightOf(s);
        m_style = s;
        // A change of font height starts a new line, one old font height further down, so a line
        // never mixes two heights.
        if (newHeight != oldHeight) {
            m_area.top -= oldHeight - m_pen[1];
            m_pen[0] = m_pen[1] = 0;
            m_curFontHeight = newHeight;
            m_pitch = newHeight + 2;
        }
    }

    // Finds the material and passes it on with the placement. It runs alike whether the callback
    // creates a control or does nothing, so that images take the same space in the passes. Odd
    // combinations of parameters are only warned about; a missing or invalid source drops the
    // image.
    void Image(const TagParams& in, const char16_t* context) {
        if ((in.specified & PARAM_VIEW_SIZE) && !(in.specified & PARAM_ART_SIZE))
            Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
                   u"specifying the artwork size. Context: \"%s\".",
                   context);
        if ((in.specified & PARAM_VALUE) && (in.specified & PARAM_FILE_ID))
            Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and "
                   u"a file ID. Only one will be used. Context: \"%s\".",
                   context);
        HGrMaterial material = nullptr;
        if (in.specified & PARAM_VALUE) {
            if (in.value >= m_imageCount) {
                Report(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                       u"filenames have been specified (max image index = %u). Context: \"%s\".",
                       in.value, m_imageCount, m_imageCount ? m_imageCount - 1 : 0u, context);
                return;
            }
            // Duplicated so that the close at the end is right for both sources. An image that
            // could not be loaded is null in the list; it is still placed and keeps its space.
            if (m_images[in.value])
                material = (HGrMaterial)HandleDuplicate(m_images[in.value]);
        } else if (in.specified & PARAM_FILE_ID) {
            if (!in.fileId || !FileArchiveExists(nullptr, in.fileId, 0)) {
                Report(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist "
                       u"in this client's archive. Context: \"%s\".",
                       in.fileId, context);
                return;
            }
            char16_t path[32];
            FileIdToPath(path, in.fileId);
            material = LoadMaterial(path, IMAGE_LAYER_FLAGS);
        } else {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                   u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                   context);
            return;
        }
        PlaceImage(in, material, context);
        // Closes the duplicate or the freshly loaded material. A callback that wants to keep the
        // material needs a reference of its own.
        HandleCloseSafe(material);
    }

    void PlaceImage(const TagParams& in, HGrMaterial material, const char16_t* context) {
        if (!(in.specified & PARAM_SIZE)) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                   u"Example: \"size=(32,32)\" Context: \"%s\".",
                   context);
            return;
        }
        const FrameVec2 size = in.size;
        // Only the size is required. Art and view size default to it, which shows the whole
        // picture.
        const uint32_t halign = (in.specified & PARAM_HALIGN) ? in.halign : HALIGN_LEFT;
        const FrameVec2 artSize = (in.specified & PARAM_ART_SIZE) ? in.artSize : size;
        const FrameVec2 viewPos = (in.specified & PARAM_VIEW_POS) ? in.viewPos : FrameVec2{0, 0};
        const FrameVec2 viewSize = (in.specified & PARAM_VIEW_SIZE) ? in.viewSize : size;
        const uint32_t consumeV = (in.specified & PARAM_CONSUME_V) ? in.consumeV : 0;
        // Written as a negation so that NaN fails as well. The art size must not be zero because
        // ImageChild divides by it.
        if (!(size.x > 0 && size.y > 0 && artSize.x > 0 && artSize.y > 0 && viewSize.x > 0 && viewSize.y > 0)) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
                   u"Context: \"%s\".",
                   context);
            return;
        }
        if (m_pen[0] > 0) { // an image starts a line of its own
            m_area.top -= m_pitch - m_pen[1];
            m_pen[0] = m_pen[1] = 0;
        }
        FrameVec2 pos;
        // pos is the lower left corner, so the image hangs down from the current line. Centered in
        // an area from 0 to 200, an image 40 wide starts at 80.
        pos.y = m_pen[1] + m_area.top - size.y;
        switch (halign) {
            case HALIGN_CENTER:
                pos.x = (m_area.left + m_area.right) / 2 - size.x / 2;
                break;
            case HALIGN_RIGHT:
                pos.x = m_area.right - size.x;
                break;
            default:
                pos.x = m_area.left;
                break;
        }
        m_imageProc(m_style, material, pos, size, artSize, viewPos, viewSize, m_user);
        const FrameRect rect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
        RectUnion(&m_bounds, rect);
        // Such an image has its rows to itself: the area continues below it and no float is
        // recorded.
        if (halign == HALIGN_CENTER || consumeV) {
            m_area.top = pos.y;
            m_pen[0] = m_pen[1] = 0;
            return;
        }
        // Otherwise the text runs beside it. In an area from 0 to 200 with top 100, a left image
        // of 32 by 32 lies at (0, 68), the left edge moves to 32, and the lower edge rises to 68.
        if (halign == HALIGN_RIGHT)
            m_area.right = pos.x;
        else
            m_area.left = pos.x + size.x;
        // Raising the lower edge is what makes PlaceRun notice that the text has passed the image
        // and call DropFloats.
        m_area.bottom = std::fmax(m_full.bottom, pos.y);
        m_area.top = rect.top;
        m_pen[0] = m_pen[1] = 0;
        m_floats.push_back(Float{(in.specified & PARAM_TEXT_FLOW) ? in.textFlow : 1u, rect});
    }

    const CtlTextMlStyle& m_base;
    float m_fontHeight;
    // The space still free: the top falls with each line, the sides move in beside floats, and the
    // bottom is the next point at which something has to change.
    FrameRect m_area;
    FrameRect m_full; // the area without floats, with the indent
    const HGrMaterial* m_images;
    uint32_t m_imageCount;
    ImageProc m_imageProc;
    SnippetProc m_snippetProc;
    void* m_user;

    CtlTextMlStyle m_style;
    float m_curFontHeight = 0;
    float m_pitch = 0;
    // Offset of the next character from the left and top of m_area. Code that moves the top to a
    // new line has to fold this in and reset it.
    float m_pen[2] = {0, 0};
    // 0 means tags are obeyed, a positive number counts the plain characters still to come, and a
    // negative one covers the rest of the text.
    int32_t m_quote = 0;
    std::vector<OpenTag> m_stack;
    std::vector<Float> m_floats;
};

} // namespace

// Reports nothing but the bounds itself; everything visible goes through the two callbacks. Two
// passes agree on positions only when they are given the same style, font height and area. The
// image callback may be null, the snippet callback may not.
void Markup(const CtlTextMlStyle& style, float fontHeight, const FrameRect& area, FrameRect* bounds,
            const char16_t* text, const HGrMaterial* images, uint32_t imageCount, ImageProc imageProc,
            SnippetProc snippetProc, void* user) {
    ASSERTMSG(snippetProc, "snippetCallback");
    // Without text the bounds are the empty marker, so callers must test for reversed edges before
    // taking a width.
    if (!text || !snippetProc) {
        if (bounds)
            *bounds = FrameRect{1, 1, 0, 0};
        return;
    }
    // An unbounded measure (infinite or huge limits) is laid out in a bounded area: far
    // beyond any screen, yet small enough that a line pitch still changes a coordinate.
    auto clamp = [](float v) { return v > AREA_LIMIT ? AREA_LIMIT : v < -AREA_LIMIT ? -AREA_LIMIT : v; };
    // NaN is tested separately because both comparisons in the clamp are false for it and would
    // let it through.
    const FrameRect bounded = {
        std::isnan(area.left) ? 0 : clamp(area.left), std::isnan(area.bottom) ? 0 : clamp(area.bottom),
        std::isnan(area.right) ? 0 : clamp(area.right), std::isnan(area.top) ? 0 : clamp(area.top)};
    CLayout layout(style, fontHeight, bounded, images, imageCount, imageProc, snippetProc, user);
    layout.Run(text);
    if (bounds)
        *bounds = layout.m_bounds;
}

} // namespace CtlTextMl

namespace {

using namespace CtlTextMl;

// Child codes: image children (1 inside an anchor, 0 outside) and anchor-text children.
constexpr int32_t CHILD_IMAGE_IN_ANCHOR = 1;
constexpr int32_t CHILD_ANCHOR_TEXT = 2;
// A code of its own keeps the measuring child apart from anchors and images in AnchorOf and in the
// notification handler.
constexpr int32_t CHILD_MEASURE = 3;
constexpr uint32_t CHILD_CLICKED = FRAME_NOTIFY_EX;           // a text button's click
constexpr uint32_t CHILD_IMAGE_CLICKED = FRAME_NOTIFY_EX + 1; // an image's click
constexpr uint32_t TEXTBTN_CLICK_ON_PRESS = 0x2000;

// The anchor of one anchor-text child, kept while the child lives. Children of every
// markup text come and go on each resize, so the records come from one pool.
TPool s_anchorPool = {nullptr, nullptr, 0};

// Pool memory runs no constructor, so the fields are filled in by hand. FreeAnchorRecords gives
// the record back to the same pool.
AnchorParam* AnchorParamNew(uint32_t anchorId, const char16_t* text) {
    AnchorParam* param = (AnchorParam*)PoolAlloc(&s_anchorPool, sizeof(AnchorParam), "CtlTextMl::AnchorParam");
    param->anchorId = anchorId;
    StrCopy(param->text, text, CTL_TEXTML_ANCHOR_CHARS);
    return param;
}

struct CtlTextMlRecord {
    CtlTextStore text;
    uint32_t filter = 0;
    uint32_t frameId = 0;
    // The style outside all tags, changed by messages 75 to 78 and 80.
    CtlTextMlStyle base;
    std::vector<CtlTextMlAnchor> anchorList; // texts owned below
    std::vector<std::u16string> anchorTexts;
    // Handles owned by the control. The position is the number an "<img=" tag uses, so failed or
    // missing files stay in the list as null.
    std::vector<HGrMaterial> images;
    // One per anchor-text child; a child's user word is its index here.
    std::vector<AnchorParam*> anchorRecords;
    uint32_t measureFrame = 0; // measures runs in another text style (made when needed)

    // Call it once the children are gone: their user words are indexes into this list.
    void FreeAnchorRecords() {
        for (AnchorParam* param : anchorRecords)
            PoolFree(&s_anchorPool, param);
        anchorRecords.clear();
    }
    // The anchor of an anchor-text child; null for any other frame.
    const AnchorParam* AnchorOf(uint32_t childId) const {
        // The code has to be checked first, since the user word of an image child is an anchor id
        // and not an index.
        if (FrameGetCode(childId) != CHILD_ANCHOR_TEXT)
            return nullptr;
        const uint32_t index = FrameGetUserValue(childId);
        return index < anchorRecords.size() ? anchorRecords[index] : nullptr;
    }
    void ReleaseImages() {
        for (HGrMaterial material : images)
            HandleCloseSafe(material);
        images.clear();
    }
};

// What the passes' callbacks need.
struct PassContext {
    uint32_t frameId;
    uint32_t styles;
    CtlTextMlRecord* record;
};

uint32_t RunLayoutFlags(uint32_t styles) {
    return (styles & CTL_TEXTML_STYLE_SINGLE_LINE) ? (uint32_t)FRAME_TEXT_SINGLE_LINE : 0u;
}

bool Hidden(const PassContext* c, const CtlTextMlStyle& style) {
    // Such a run is swallowed without size, drawing or child in the measuring, drawing and
    // children passes alike.
    return style.anchorActive && (c->styles & CTL_TEXTML_STYLE_HIDE_LINKS);
}

// Not the same as a null callback: with this one the layout still works out and reserves the space
// of each image.
void NoImage(const CtlTextMlStyle&, HGrMaterial, FrameVec2, FrameVec2, FrameVec2, FrameVec2, FrameVec2, void*) {}

uint32_t RunFontFlags(const CtlTextMlStyle& style) {
    return style.anchorActive ? style.fontFlags | style.anchorFontFlags : style.fontFlags;
}

// A class that answers nothing: the frame that measures runs in another text style.
int32_t MeasureFrameProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

// The frame system lays text out in a frame's own text style only, so a run in another
// style (a "<font" tag) is measured on a hidden child of the control that carries the
// run's style; the drawing pass names the style itself, and both passes then agree.
uint32_t MeasureFrame(const PassContext* c, const CtlTextMlStyle& style) {
    if (style.textStyle == FRAME_TEXT_STYLE_DEFAULT || style.textStyle == FrameGetTextStyle(c->frameId))
        return c->frameId;
    CtlTextMlRecord* record = c->record;
    uint32_t measure = record->measureFrame;
    // The size handler destroys the children, this frame among them, so the stored id may be dead.
    // The parent is compared as well, in case the id now stands for a frame elsewhere.
    if (!measure || !FrameIsValid(measure) || FrameGetParent(measure) != c->frameId) {
        measure = FrameCreate(c->frameId, FRAME_STYLE_HIDDEN, CHILD_MEASURE, MeasureFrameProc, nullptr, nullptr);
        FrameSetMouseFlags(measure, 0, 0xFFFFFFFF);
        record->measureFrame = measure;
    }
    if (FrameGetTextStyle(measure) != style.textStyle)
        FrameSetTextStyle(measure, style.textStyle);
    return measure;
}

// Lays a run out in its own text style without drawing it; lines, when given, receive
// one record per line.
void LayoutRun(const PassContext* c, const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds,
               uint32_t* count, const char16_t* text, TArray<FrameTextLine>* lines) {
    FrameTextParams params = {FrameTextParams::BOUNDS | FrameTextParams::CHARS | FrameTextParams::PEN |
                                  (lines ? (uint32_t)FrameTextParams::LINE_DATA : 0u),
                              bounds, count, lines, pen};
    // Saved before the call, because the same variable receives the number of characters laid out.
    const uint32_t maxChars = *count;
    FrameLayoutText(MeasureFrame(c, style), text, maxChars, rect, RunLayoutFlags(c->styles), RunFontFlags(style),
                    0xFFFFFFFF, &params, nullptr);
}

void MeasureSnippet(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
                    const char16_t* text, void* user) {
    const PassContext* c = (const PassContext*)user;
    if (Hidden(c, style))
        return; // takes every character and no place
    LayoutRun(c, style, rect, pen, bounds, count, text, nullptr);
}

void DrawSnippet(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
                 const char16_t* text, void* user) {
    const PassContext* c = (const PassContext*)user;
    if (style.anchorActive) { // its anchor-text children draw it
        MeasureSnippet(style, rect, pen, bounds, count, text, user);
        return;
    }
    // Laid out first, then drawn line by line: a line with nothing to draw (a run that
    // starts with the space a line broke at) would give the content layer an empty text
    // model, which it cannot place.
    TArray<FrameTextLine> lines{16};
    LayoutRun(c, style, rect, pen, bounds, count, text, &lines);
    for (const FrameTextLine& line : lines) {
        if (!line.drawn)
            continue;
        // The right edge reaches at least to the edge of the run's area, so a line drawn by itself
        // is not held to its measured width.
        const FrameRect lineRect = {line.x0, line.y0, std::fmax(line.x1, rect.right), line.y1};
        FrameSetContentText(c->frameId, line.text, line.drawn, lineRect, FRAME_TEXT_SINGLE_LINE, style.textStyle,
                            RunFontFlags(style), style.color, nullptr, nullptr, TEXT_LAYER);
    }
}

// Collects the runs inside anchors for the hidden-links report.
void AnchorSnippet(const CtlTextMlStyle& style, const FrameRect&, float*, FrameRect*, uint32_t* count,
                   const char16_t* text, void* user) {
    CtlTextMlRecord* record = ((PassContext*)user)->record;
    // Leaves the count and bounds alone, so each run is consumed whole and takes no space.
    if (!style.anchorActive)
        return;
    record->anchorTexts.emplace_back(text, *count);
    // The text pointer stays null for now: growing anchorTexts can move the strings. An anchor
    // broken up by inner tags gives one entry per run, each with the same id.
    record->anchorList.push_back(CtlTextMlAnchor{style.anchorId, nullptr});
}

// The children pass over a run: inside an anchor, one anchor-text child per line piece
// of the run, each holding an anchor record; other runs only move the pen.
void ChildSnippet(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
                  const char16_t* text, void* user) {
    const PassContext* c = (const PassContext*)user;
    if (Hidden(c, style))
        return;
    if (!style.anchorActive) {
        // Plain runs create nothing but must still be laid out, or the anchors behind them would
        // land in the wrong place.
        LayoutRun(c, style, rect, pen, bounds, count, text, nullptr);
        return;
    }
    TArray<FrameTextLine> lines{16};
    LayoutRun(c, style, rect, pen, bounds, count, text, &lines);
    CtlTextMlRecord* record = c->record;
    const uint32_t childStyles = (c->styles & CTL_TEXTML_STYLE_LINK_ON_PRESS) ? TEXTBTN_CLICK_ON_PRESS : 0u;
    for (const FrameTextLine& line : lines) {
        if (!line.drawn)
            continue;
        const uint32_t child =
            FrameCreate(c->frameId, childStyles, CHILD_ANCHOR_TEXT, CtlTextBtnProc, nullptr, nullptr);
        if (!child)
            continue;
        // Taken before the push below, so it is the index the new record is about to get.
        FrameSetUserValue(child, (uint32_t)record->anchorRecords.size());
        record->anchorRecords.push_back(AnchorParamNew(style.anchorId, style.anchorText));
        if (style.textStyle != FRAME_TEXT_STYLE_DEFAULT)
            FrameSetTextStyle(child, style.textStyle); // it draws the piece as it was measured
        CtlTextBtnSetText(child, line.text, line.drawn);
        // The text button gets the address of each value, inside a style that lives only as long
        // as this layout.
        FrameSendMessage(child, 75, (void*)&style.anchorColor, nullptr);
        FrameSendMessage(child, 77, (void*)&style.anchorHoverColor, nullptr);
        FrameSendMessage(child, 76, (void*)&style.anchorFontFlags, nullptr);
        FrameMove(child, FrameVec2{line.x0, line.y0}, FrameVec2{line.x1 - line.x0, line.y1 - line.y0});
    }
}

// The children pass: one image control per image, clickable inside an anchor (its user
// word is then the anchor's id).
void ImageChild(const CtlTextMlStyle& style, HGrMaterial material, FrameVec2 pos, FrameVec2 size, FrameVec2 artSize,
                FrameVec2 viewPos, FrameVec2 viewSize, void* user) {
    const PassContext* c = (const PassContext*)user;
    const uint32_t child =
        FrameCreate(c->frameId, 0, style.anchorActive ? CHILD_IMAGE_IN_ANCHOR : 0, CtlImgProc, nullptr, nullptr);
    if (!child)
        return;
    if (style.anchorActive) {
        FrameSetMouseFlags(child, 17, 0);
        FrameSetUserValue(child, style.anchorId);
    } else {
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    }
    // Turns art pixels into fractions of the whole picture: a view 32 wide starting at 16 in art
    // 64 wide gives a size of 0.5 and a position of 0.25.
    CtlImgImage image = {material, FrameVec2{viewSize.x / artSize.x, viewSize.y / artSize.y},
                         FrameVec2{viewPos.x / artSize.x, viewPos.y / artSize.y}, size};
    FrameSendMessage(child, 72, &image, nullptr);
    FrameMove(child, pos, size);
}

void ReportAnchors(const FrameMsgHdr* hdr, CtlTextMlRecord* record) {
    record->anchorList.clear();
    record->anchorTexts.clear();
    PassContext c = {hdr->frameId, hdr->styles, record};
    // The huge area keeps the layout from stopping early, so links far down the text are reported
    // too. No image callback is given, since images play no part here.
    if (const char16_t* decoded = record->text.Decoded())
        Markup(record->base, FrameGetFontHeight(hdr->frameId), FrameRect{0, 0, 1e9f, 1e9f}, nullptr, decoded, nullptr,
               0, nullptr, AnchorSnippet, &c);
    // Done after the collection has finished, when the strings no longer move.
    for (size_t i = 0; i < record->anchorList.size(); ++i)
        record->anchorList[i].text = record->anchorTexts[i].c_str();
    CtlTextMlAnchorList list = {record->anchorList.empty() ? nullptr : record->anchorList.data(),
                                (uint32_t)record->anchorList.size()};
    // The list points into the record, so the parent has to copy what it wants to keep beyond its
    // handler.
    FrameNotifyParent(hdr->frameId, NOTIFY_ANCHORS, &list, nullptr);
}

// Text or style affects the size, the children and the drawn layer together, so all three are
// asked for again.
void Changed(uint32_t frameId) {
    FrameInvalidateLayout(frameId);
    FrameRequestResize(frameId);
    FrameInvalidateContent(frameId);
}

void Decoded(const FrameMsgHdr* hdr, CtlTextMlRecord* record, const FrameMsgTextDecoded* decoded) {
    const uint32_t frameId = hdr->frameId;
    if (!record->text.Accept(decoded))
        return;
    // With a filter set, the parent gets a copy of the decoded text to edit, and its version then
    // replaces the original before anything is laid out.
    if (record->filter) {
        TArray<char16_t> filtered{128};
        record->text.CopyDecoded(&filtered);
        FrameNotifyParent(frameId, NOTIFY_FILTER, nullptr, &filtered);
        // The parent may have destroyed us in its handler; the record is gone with the frame.
        if (!FrameIsValid(frameId))
            return;
        TArray<char16_t>& text = record->text.text;
        // Cuts the store back to where the decoded part begins; what lies before that stays
        // untouched.
        ArraySetCount(&text, (unsigned)record->text.decodedStart);
        // The parent's array may have lost its terminator: take what lies before it.
        unsigned length = 0;
        while (length < filtered.Count() && filtered.Data()[length])
            ++length;
        if (length)
            ArrayAppend(&text, filtered.Data(), length);
        // Added even when the filter left nothing, since the layout reads up to the terminator.
        ArrayAdd(&text, u'\0');
    }
    Changed(frameId);
    FrameNotifyParent(frameId, NOTIFY_DECODED, (void*)(uintptr_t)decoded->slot, nullptr);
    // Checked again because the parent can also destroy the control in the handler of the
    // notification just sent.
    if (FrameIsValid(frameId) && (hdr->styles & CTL_TEXTML_STYLE_HIDE_LINKS))
        ReportAnchors(hdr, record);
}

bool SetBase(uint32_t frameId, uint32_t* field, uint32_t value) {
    // An unchanged value causes no new layout.
    if (*field == value)
        return false;
    *field = value;
    Changed(frameId);
    return true;
}

// Messages 71 (the visible text of an anchor: its pieces in child order, joined) and 72
// (its "text=" value, from its first piece).
void AnchorQuery(uint32_t frameId, const CtlTextMlRecord* record, uint32_t msgId, const CtlTextMlAnchorQuery* query,
                 char16_t* buffer) {
    ASSERTMSG(query, "param");
    ASSERTMSG(buffer, "buffer");
    if (!query || !buffer || !query->maxChars)
        return;
    // Leaves an empty string when no child carries the anchor.
    buffer[0] = 0;
    uint32_t used = 0;
    for (uint32_t child = FrameGetRelative(frameId, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_NEXT, child)) {
        const AnchorParam* anchor = record->AnchorOf(child);
        if (!anchor || anchor->anchorId != query->anchorId)
            continue;
        // One piece is enough here: the pieces of an anchor run carry copies of the same value.
        if (msgId == 72) {
            StrCopy(buffer, anchor->text, query->maxChars);
            return;
        }
        // Stops once only the terminator would fit. Pieces are appended with nothing between them,
        // each one overwriting the terminator of the one before.
        if (used + 1 >= query->maxChars)
            return;
        CtlTextBtnGetText(child, buffer + used, query->maxChars - used);
        used += StrLen(buffer + used);
    }
}

void GetInto(uint32_t frameId, uint32_t msgId, TArray<char16_t>* text) {
    ArrayClear(text);
    // Starts the array as an empty string, so a frame that does not answer still leaves terminated
    // text.
    ArrayAdd(text, u'\0');
    FrameSendMessage(frameId, msgId, nullptr, text);
}

} // namespace

int32_t CtlTextMlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlTextMlRecord* record = new CtlTextMlRecord();
        record->frameId = frameId;
        *hdr->param = record;
        // The create message holds the address of a string pointer, which may be null for a
        // control that gets its text later.
        if (const char16_t* coded = *(const char16_t* const*)msg)
            record->text.SetCoded(frameId, coded, 0);
        FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        if (CtlTextMlRecord* record = CtlRecordTake<CtlTextMlRecord>(hdr, "obj")) {
            // Records and images are raw pointers and handles that deleting the record would not
            // release.
            record->FreeAnchorRecords();
            record->ReleaseImages();
            delete record;
        }
        return 0;
    }
    // Messages not named here leave before the record is looked up. A new case in the switch below
    // is never reached unless its message is added here too.
    const bool ours = (hdr->msgId >= 70 && hdr->msgId <= 83) || hdr->msgId == FRAME_MSG_PAINT ||
                      hdr->msgId == FRAME_MSG_SIZE || hdr->msgId == FRAME_MSG_NOTIFY ||
                      hdr->msgId == FRAME_MSG_CALC_SIZE || hdr->msgId == FRAME_MSG_TEXT_STYLE ||
                      hdr->msgId == FRAME_MSG_TEXT_DECODED || hdr->msgId == FRAME_MSG_LANGUAGE;
    if (!ours)
        return 0;
    CtlTextMlRecord* record = CtlRecord<CtlTextMlRecord>(hdr, "obj");
    if (!record)
        return 0;
    PassContext pass = {frameId, hdr->styles, record};
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const char16_t* decoded = record->text.Decoded();
            if ((paint->layers & (1u << TEXT_LAYER)) && decoded) {
                // The text layer is placed and clipped in the client rectangle, where the
                // children pass put the anchors and images: lay the text out in the same
                // area, so a bordered frame loses no line to its border.
                const FrameRect& client = paint->clientRect;
                Markup(record->base, FrameGetFontHeight(frameId),
                       FrameRect{0, 0, client.right - client.left, client.top - client.bottom}, nullptr, decoded,
                       record->images.data(), (uint32_t)record->images.size(), NoImage, DrawSnippet, &pass);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            FrameVec2 answer = {0, 0};
            if (const char16_t* decoded = record->text.Decoded()) {
                FrameRect bounds;
                Markup(record->base, FrameGetFontHeight(frameId), FrameRect{0, 0, size->maxDims.x, size->maxDims.y},
                       &bounds, decoded, record->images.data(), (uint32_t)record->images.size(), NoImage,
                       MeasureSnippet, &pass);
                // Only the extent counts, not the position: bounds from 0 to 90 across and 72 to
                // 100 up answer 90 by 28. Without visible content the answer stays (0, 0).
                if (bounds.left <= bounds.right && bounds.bottom <= bounds.top)
                    answer = FrameVec2{bounds.right - bounds.left, bounds.top - bounds.bottom};
            }
            if (size->answer)
                *size->answer = answer;
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            // Rebuilds the children from nothing. They go first and their anchor records after
            // them, because each child refers to its record by index until it is destroyed.
            FrameDestroyChildren(frameId);
            // Destroying the children can bring down this control as well, and the record would be
            // gone with it.
            if (!FrameIsValid(frameId))
                break;
            record->FreeAnchorRecords();
            if (const char16_t* decoded = record->text.Decoded())
                Markup(record->base, FrameGetFontHeight(frameId), FrameRect{0, 0, size->width, size->height}, nullptr,
                       decoded, record->images.data(), (uint32_t)record->images.size(), ImageChild, ChildSnippet,
                       &pass);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // An image's user word is the anchor id itself, while a text piece has to be looked up
            // through its record. The parent gets the same notification for both.
            if (n->childCode == CHILD_IMAGE_IN_ANCHOR && n->notifyId == CHILD_IMAGE_CLICKED)
                FrameNotifyParent(frameId, NOTIFY_ANCHOR_CLICK, (void*)(uintptr_t)FrameGetUserValue(n->childId),
                                  n->notifyParam);
            else if (n->childCode == CHILD_ANCHOR_TEXT && n->notifyId == CHILD_CLICKED)
                if (const AnchorParam* anchor = record->AnchorOf(n->childId))
                    FrameNotifyParent(frameId, NOTIFY_ANCHOR_CLICK, (void*)(uintptr_t)anchor->anchorId, n->notifyParam);
            break;
        }
        // The font height is read anew in each pass, so another text style needs both a new size
        // and a new drawing.
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateContent(frameId);
            FrameRequestResize(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            Decoded(hdr, record, (const FrameMsgTextDecoded*)msg);
            break;
        case FRAME_MSG_LANGUAGE:
            record->text.Redecode(frameId, ((const FrameMsgLanguage*)msg)->flag);
            break;
        // Decodes again so that the parent can filter once more, for example after its own rules
        // have changed. Without a filter or decoded text there is nothing to redo.
        case 70:
            if (record->filter && record->text.HasDecoded())
                record->text.Redecode(frameId, 0);
            break;
        case 71:
        case 72:
            AnchorQuery(frameId, record, hdr->msgId, (const CtlTextMlAnchorQuery*)msg, (char16_t*)result);
            break;
        case 73:
            ASSERTMSG(result, "decodedText");
            if (result)
                record->text.CopyDecoded((TArray<char16_t>*)result);
            break;
        case 74:
            ASSERTMSG(result, "codedText");
            if (result)
                record->text.CopyCoded((TArray<char16_t>*)result);
            break;
        // Messages 75 to 78 and 80 carry the new value in the pointer itself, unlike the messages
        // of the same numbers that ChildSnippet sends to its text buttons, which carry an address.
        case 75:
            SetBase(frameId, &record->base.anchorColor, (uint32_t)(uintptr_t)msg);
            break;
        case 76:
            SetBase(frameId, &record->base.anchorFontFlags, (uint32_t)(uintptr_t)msg);
            break;
        case 77:
            SetBase(frameId, &record->base.anchorHoverColor, (uint32_t)(uintptr_t)msg);
            break;
        case 78:
            SetBase(frameId, &record->base.color, (uint32_t)(uintptr_t)msg);
            break;
        // Only stored here; it takes effect at the next decoding. Sending message 70 afterwards
        // applies a newly set filter to the present text.
        case 79:
            record->filter = (uint32_t)(uintptr_t)msg;
            break;
        case 80:
            SetBase(frameId, &record->base.fontFlags, (uint32_t)(uintptr_t)msg);
            break;
        // Plain text comes without an image list, so the old images go, and an "<img=" index in
        // the new text finds none.
        case 82:
            record->ReleaseImages();
            record->text.SetCoded(frameId, (const char16_t*)msg, 0);
            break;
        case 83: {
            const CtlTextMlImages* images = (const CtlTextMlImages*)msg;
            ASSERTMSG(images && images->codedText, "msg.codedText");
            if (!images || !images->codedText)
                break;
            // A count without a list is only asserted; the test before the loop then leaves the
            // image list empty.
            ASSERTMSG(!(images->imageCount && !images->imageFilenames), "!(msg.imageCount && !msg.imageFilenames)");
            record->ReleaseImages();
            if (images->imageFilenames)
                for (uint32_t i = 0; i < images->imageCount; ++i)
                    record->images.push_back(images->imageFilenames[i]
                                                 ? LoadMaterial(images->imageFilenames[i], IMAGE_LAYER_FLAGS)
                                                 : nullptr);
            // Set last, so that the new images are in place before the new text is laid out.
            record->text.SetCoded(frameId, images->codedText, 0);
            break;
        }
        default:
            break;
    }
    return 0;
}

// Also drops images set by an earlier message 83.
void CtlTextMlSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    if (codedText)
        FrameSendMessage(frameId, 82, (void*)codedText, nullptr);
}

// Replaces what the array held. Until a text has been decoded the result may be empty.
void CtlTextMlGetDecodedText(uint32_t frameId, TArray<char16_t>* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    if (decodedText)
        GetInto(frameId, 73, decodedText);
}

void CtlTextMlGetCodedText(uint32_t frameId, TArray<char16_t>* codedText) {
    ASSERTMSG(codedText, "codedText");
    if (codedText)
        GetInto(frameId, 74, codedText);
}

namespace {

// Shared by the two anchor getters below, which differ only in the message they send.
void AskAnchor(uint32_t frameId, uint32_t msgId, uint32_t anchorId, char16_t* buffer, uint32_t maxChars) {
    ASSERTMSG(buffer, "buffer");
    if (!buffer || !maxChars)
        return;
    buffer[0] = 0; // a frame that does not answer leaves an empty string
    CtlTextMlAnchorQuery query = {anchorId, maxChars};
    FrameSendMessage(frameId, msgId, &query, buffer);
}

} // namespace

// Gives the visible text of the anchor, taken from its child pieces, so it is empty until a size
// pass has created them.
void CtlTextMlGetAnchorText(uint32_t frameId, uint32_t anchorId, char16_t* buffer, uint32_t maxChars) {
    AskAnchor(frameId, 71, anchorId, buffer, maxChars);
}

void CtlTextMlGetAnchorParamText(uint32_t frameId, uint32_t anchorId, char16_t* buffer, uint32_t maxChars) {
    AskAnchor(frameId, 72, anchorId, buffer, maxChars);
}

// Changes the bullet for all markup controls. None of them is told, so controls already laid out
// keep their old bullet until their next size pass. A null filename turns bullets off.
void CtlTextMlSetBulletImage(const char16_t* artFilename, FrameVec2 artSize, FrameVec2 viewPos, FrameVec2 viewSize,
                             FrameVec2 offset) {
    HandleCloseSafe(s_bullet.material);
    // Reset at once, so neither a null filename nor a failed load leaves the closed handle behind.
    s_bullet = Bullet{};
    if (!artFilename)
        return;
    s_bullet.material = LoadMaterial(artFilename, 18);
    s_bullet.artSize = artSize;
    s_bullet.viewPos = viewPos;
    s_bullet.viewSize = viewSize;
    s_bullet.offset = offset;
}

// Tells whether a bullet is loaded and copies its measures; the material itself is not handed out,
// so its ownership stays here.
CtlTextMlBulletView CtlTextMlGetBullet() {
    return {CtlTextMl::s_bullet.material != nullptr, CtlTextMl::s_bullet.artSize, CtlTextMl::s_bullet.viewPos,
            CtlTextMl::s_bullet.viewSize, CtlTextMl::s_bullet.offset};
}
