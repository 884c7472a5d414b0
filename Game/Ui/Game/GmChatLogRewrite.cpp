// GmChatLogRewrite: turns a decoded chat line into the markup its line shows. The
// player's part is outside data of any content: it only ever leaves here inside quoted
// runs whose counts are the characters written, so no text a player types becomes a tag.
// The filter runs on those runs (and on link names) after the template scan has read
// the raw text; masking keeps lengths, so the counts written stay right.
#include "Game/Ui/Game/GmChatLog.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Chat/Chat.h"

namespace GmChatLogRewriteLocal {

constexpr uint32_t COMM_TYPE_GUILD_ALLIANCE = 11; // paragraph tags vanish there
constexpr uint32_t COMM_TYPE_ALL = 3;             // no template links on these two
constexpr uint32_t COMM_TYPE_TRADE = 12;
constexpr unsigned TAG_CHARS = 64;

const GmChatLogColors s_colors[] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF}, {0xFFFFFFFF, 0xFFFFFF80},
    {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC},
    {0xFF50FFDF, 0xFFCCCCCC}, {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
constexpr GmChatLogColors s_otherColors = {0xFFCCCCCC, 0xFFCCCCCC};

const char16_t s_quoteMarker[] = u"<quote>";
constexpr unsigned QUOTE_MARKER_CHARS = 7;

struct Writer {
    const GmChatLogRewriteArgs* args = nullptr;
    TArray<char16_t>* out = nullptr;
    TArray<char16_t> scratch;
    bool suppressed = false;

    void Append(const char16_t* text, unsigned chars) { ArrayAppend(out, text, chars); }
    void Append(const char16_t* text) { Append(text, StrLen(text)); }

    // Filters a copy of a player's run; false when a suppress entry matched it.
    bool Filter(const char16_t* text, unsigned chars) {
        ArrayAssign(&scratch, text, chars);
        ArrayAdd(&scratch, (char16_t)0);
        if (args->useFilter && ChatFilterApply(scratch.Data(), args->filterLevel)) {
            suppressed = true;
            return false;
        }
        return true;
    }

    // A player's run as "<quote=n>" and its n characters.
    void Quoted(const char16_t* text, unsigned chars) {
        if (!chars || suppressed || !Filter(text, chars))
            return;
        const unsigned length = StrLen(scratch.Data());
        char16_t tag[TAG_CHARS];
        StrPrintf(tag, TAG_CHARS, u"<quote=%u>", length);
        Append(tag);
        Append(scratch.Data(), length);
    }
};

bool IsLinkDelimiter(char16_t ch) {
    return ch == u'[' || ch == u']' || ch == u';';
}

// "[name;code]" at text[0], within end: the name's and the code's extents.
bool ScanLink(const char16_t* text, const char16_t* end, const char16_t** nameEnd, const char16_t** codeEnd) {
    const char16_t* p = text + 1;
    while (p < end && !IsLinkDelimiter(*p))
        ++p;
    if (p == end || *p != u';' || p == text + 1)
        return false;
    *nameEnd = p++;
    const char16_t* code = p;
    while (p < end && !IsLinkDelimiter(*p))
        ++p;
    if (p == end || *p != u']' || p == code)
        return false;
    *codeEnd = p;
    return true;
}

// One run of the player's text (between paragraph tags): quoted pieces and links.
void WriteRun(Writer* w, const char16_t* run, const char16_t* end, bool links, TArray<GmChatLogLink>* linkOut,
              uint32_t* anchor) {
    const char16_t* piece = run;
    const char16_t* p = run;
    while (links && p < end && !w->suppressed) {
        while (p < end && *p != u'[')
            ++p;
        if (p == end)
            break;
        const char16_t* nameEnd = nullptr;
        const char16_t* codeEnd = nullptr;
        const unsigned nameChars = ScanLink(p, end, &nameEnd, &codeEnd) ? (unsigned)(nameEnd - (p + 1)) : 0;
        const unsigned codeChars = nameChars ? (unsigned)(codeEnd - (nameEnd + 1)) : 0;
        if (!nameChars || nameChars >= GM_CHAT_LOG_LINK_NAME_CHARS || codeChars >= GM_CHAT_LOG_LINK_CODE_CHARS) {
            ++p;
            continue;
        }
        GmChatLogLink link = {};
        ArrayCopyBlock(link.code, nameEnd + 1, codeChars * sizeof(char16_t));
        link.templateType = AccountCliTemplateCodeGetType(link.code);
        if (link.templateType >= GM_CHAT_LOG_TEMPLATE_TYPES) {
            ++p; // not a template: the brackets stay the player's text
            continue;
        }
        w->Quoted(piece, (unsigned)(p - piece));
        if (!w->Filter(p + 1, nameChars))
            return;
        StrCopy(link.name, w->scratch.Data(), GM_CHAT_LOG_LINK_NAME_CHARS);
        link.anchor = (*anchor)++;
        const char16_t* disclaimer = w->args->disclaimers[link.templateType];
        char16_t tag[TAG_CHARS];
        StrPrintf(tag, TAG_CHARS, u"<a=%u color=@Quest>[", link.anchor);
        w->Append(tag);
        w->Append(disclaimer ? disclaimer : u"");
        w->Append(u"</a>");
        const unsigned shown = StrLen(link.name);
        StrPrintf(tag, TAG_CHARS, u"<a=%u color=%u><quote=%u>", link.anchor,
                  GmChatLogGetColors(w->args->commType).text, shown);
        w->Append(tag);
        w->Append(link.name, shown);
        w->Append(u"</a>");
        StrPrintf(tag, TAG_CHARS, u"<a=%u color=@Quest>]</a>", link.anchor);
        w->Append(tag);
        ArrayAdd(linkOut, link);
        p = piece = codeEnd + 1;
    }
    w->Quoted(piece, (unsigned)(end - piece));
}

const char16_t* FindParagraph(const char16_t* p, const char16_t* end) {
    for (; p + 3 <= end; ++p)
        if (p[0] == u'<' && p[1] == u'p' && p[2] == u'>')
            return p;
    return end;
}

} // namespace GmChatLogRewriteLocal

using namespace GmChatLogRewriteLocal;

GmChatLogColors GmChatLogGetColors(uint32_t commType) {
    return commType < sizeof(s_colors) / sizeof(s_colors[0]) ? s_colors[commType] : s_otherColors;
}

float GmChatGetLineMargin(uint32_t language) {
    return (language == 1 || language == 6 || language == 7 || language == 8) ? 6.0f : 2.0f;
}

bool GmChatLogRewrite(const GmChatLogRewriteArgs* args, TArray<char16_t>* out, TArray<GmChatLogLink>* links) {
    ArrayClear(out);
    ArrayClear(links);
    ASSERT(args);
    if (!args) {
        ArrayAdd(out, (char16_t)0);
        return false;
    }
    const char16_t* decoded = args->decoded ? args->decoded : u"";
    Writer w;
    w.args = args;
    w.out = out;
    const char16_t* marker = StrStr(decoded, s_quoteMarker);
    if (!marker) {
        // Lines the program built (no player's part) are filtered whole.
        const unsigned chars = StrLen(decoded);
        if (w.Filter(decoded, chars))
            ArrayAppend(out, w.scratch.Data(), StrLen(w.scratch.Data()));
    } else {
        w.Append(decoded, (unsigned)(marker - decoded));
        const char16_t* player = marker + QUOTE_MARKER_CHARS;
        const char16_t* end = player + StrLen(player);
        const bool paragraphs = args->commType == COMM_TYPE_GUILD_ALLIANCE;
        const bool templates = args->commType != COMM_TYPE_ALL && args->commType != COMM_TYPE_TRADE;
        uint32_t anchor = GM_CHAT_LOG_FIRST_LINK_ANCHOR;
        for (const char16_t* run = player; !w.suppressed;) {
            const char16_t* runEnd = paragraphs ? FindParagraph(run, end) : end;
            WriteRun(&w, run, runEnd, templates, links, &anchor);
            if (runEnd == end)
                break;
            run = runEnd + 3; // past "<p>"
        }
    }
    if (w.suppressed) {
        ArrayClear(out);
        ArrayClear(links);
    }
    ArrayAdd(out, (char16_t)0);
    return out->Count() > 1;
}
