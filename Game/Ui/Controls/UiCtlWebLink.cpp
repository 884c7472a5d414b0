// UiCtlWebLink: the web link (see UiCtlWebLink.h).
#include "Game/Ui/Controls/UiCtlWebLink.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiTip.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Usable URL ids run from 1 to 51. Id 0 means none, and both OnMessage and UiWebLinkPage refuse it
// along with anything from 52 up.
constexpr uint32_t LINK_URL_IDS = 52;
// The id whose address takes a page name; the types other than UI_WEBLINK_URL are all formatted
// through it.
constexpr uint32_t URL_ID_PAGE = 20;
constexpr uint32_t URL_ID_DEFAULT = 4;
// These are exclusive bounds: quest 1439 is accepted and quest 1440 is refused. A map kind can
// only be 0 or 1.
constexpr uint32_t QUESTS = 1440, LINK_MISSIONS = 877, MISSION_MAPS = 2, SKILLS = 3433, PROFESSIONS = 11;
constexpr uint32_t MAP_TYPE_EXPLORABLE = 2;
constexpr uint32_t BUTTON_STYLES = 0x300;
constexpr uint32_t STR_LABEL = 3, STR_LITERAL = 8;
constexpr float TALL_EXTRA = 8;

// The state of one link, allocated on FRAME_MSG_CREATE, kept in the frame's param slot and deleted
// on FRAME_MSG_DESTROY. The address is not stored: the tooltip, the opening of the page and
// UI_WEBLINK_MSG_PAGE each build it again from these fields, so a change here reaches them all.
struct WebLink {
    uint32_t frameId = 0;
    bool pageIsAvailable = true;
    // One past the last type, for which UiWebLinkPage returns an empty page.
    uint32_t type = UI_WEBLINK_TYPES;
    // Read for a guild link only. It keeps the last name when the link turns to another type.
    std::u16string guildName;
    uint32_t value = 0;
    uint32_t mapKind = 0;
};

// Null both when the frame has no param slot and when the slot is still empty, so the handlers
// test the result before they use it.
WebLink* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (WebLink*)*hdr->param : nullptr;
}

// The button is the child with code 0. The result is 0 when there is none, and callers then skip
// their work.
uint32_t Button(const WebLink* w) {
    return FrameGetChild(w->frameId, 0);
}

// Turns UTF-16 into UTF-8 for UrlEncode, which takes bytes. Unpaired surrogates become U+FFFD, so
// the output stays well formed.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // The length test comes first so that a high half at the very end does not read past the
        // text. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i consumes the
        // low half so the loop does not meet it again.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone half of a pair
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            // U+00E9 gives C3 A9: the top bits 3 go into the lead byte and the low six bits 0x29
            // into the second.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            // U+1F600 gives F0 9F 98 80.
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Builds the page from the current fields, so it has to run after they are written and after the
// button exists.
void RefreshTooltip(WebLink* w) {
    const uint32_t button = Button(w);
    if (!button)
        return;
    const std::string page = UiWebLinkPage(w->type, w->value, w->guildName.c_str(), w->mapKind);
    const std::u16string tip = UiWebLinkTooltip(page);
    // The address is plain text, while the tooltip takes a coded string, so it travels as the
    // parameter of a literal string.
    const char16_t* coded = TextMakeCodedParams(STR_LITERAL, {TextParamText(PARAM_STR1, tip.c_str())});
    // The size is in bytes and includes the terminator: a coded length of 10 gives 22.
    FrameSetTooltip(button, 0, UiTipProc, (void*)coded, (TextCodedLen(coded) + 1) * sizeof(char16_t));
}

// Tells the parent only on the change from unavailable to available; a repeated call does nothing.
void PageAvailable(WebLink* w) {
    if (w->pageIsAvailable)
        return;
    w->pageIsAvailable = true;
    FrameNotifyParent(w->frameId, 6, (void*)(uintptr_t)1, nullptr);
}

// Stores a target that OnMessage has already checked. The fields come first because RefreshTooltip
// reads them.
void Set(WebLink* w, uint32_t type, uint32_t value, const char16_t* name, uint32_t mapKind) {
    w->type = type;
    w->value = value;
    w->mapKind = mapKind;
    if (type == UI_WEBLINK_GUILD)
        w->guildName = name ? name : u"";
    PageAvailable(w);
    RefreshTooltip(w);
}

// Returns false so that "in range || Reject(...)" logs the bad value and skips Set in one
// condition.
bool Reject(const char* what, uint32_t value) {
    LogMsgAnsi(LOG_ERROR, "Ui: web link: %s %u is not known; the link stays as it was", what, value);
    return false;
}

void OnMessage(WebLink* w, uint32_t msgId, const void* msg) {
    // Message 72 carries the characters themselves, so its msg must not be read as a number. A
    // null msg counts as 0, which is refused as a URL id but is in range for the other types.
    const uint32_t word = msg && msgId != 72 ? *(const uint32_t*)msg : 0;
    switch (msgId) {
        case 70:
            ASSERTMSG(word != 0, "urlId != URL_ID_NONE");
            ASSERTMSG(word < LINK_URL_IDS, "urlId < LINK_URL_IDS");
            // Tested again after the assertions, so an id outside 1 to 51 does not reach Set.
            if (word && word < LINK_URL_IDS)
                Set(w, UI_WEBLINK_URL, word, nullptr, 0);
            break;
        case 71:
            if (word < QUESTS || Reject("quest", word))
                Set(w, UI_WEBLINK_QUEST, word, nullptr, 0);
            break;
        case 72: {
            const char16_t* name = (const char16_t*)msg;
            if (!name || !name[0]) {
                LogMsgAnsi(LOG_ERROR, "Ui: web link: an empty guild name; the link stays as it was");
                break;
            }
            Set(w, UI_WEBLINK_GUILD, 0, name, 0);
            break;
        }
        case 73: {
            const uint32_t mission = word;
            // The map kind is the second word of the message, behind the mission.
            const uint32_t kind = msg ? ((const uint32_t*)msg)[1] : 0;
            if (mission >= LINK_MISSIONS) {
                Reject("mission", mission);
                break;
            }
            if (kind >= MISSION_MAPS) {
                Reject("map kind", kind);
                break;
            }
            // Reached only when both words are in range; a bad map kind therefore does not leave
            // the link with a new mission and an old kind.
            Set(w, UI_WEBLINK_MISSION, mission, nullptr, kind);
            break;
        }
        case 74:
            if (word < SKILLS || Reject("skill", word))
                Set(w, UI_WEBLINK_SKILL, word, nullptr, 0);
            break;
        case 75:
            if (word < PROFESSIONS || Reject("profession", word))
                Set(w, UI_WEBLINK_PROFESSION, word, nullptr, 0);
            break;
        default:
            break;
    }
}

} // namespace

// Makes the name without checking value against the tables, apart from the mission lookup. A fixed
// URL or an unknown type has no page name and gives an empty string.
std::string UiWebLinkPageName(uint32_t type, uint32_t value, const char16_t* guildName, uint32_t mapKind) {
    char text[UI_WEBLINK_PAGE_CHARS];
    switch (type) {
        case UI_WEBLINK_QUEST:
            snprintf(text, sizeof(text), "Game_link:Quest_%u", value);
            return text;
        case UI_WEBLINK_GUILD: {
            std::u16string name = guildName ? guildName : u"";
            // Spaces are replaced before the encoding, so UrlEncode receives "Red_Moon" for "Red
            // Moon".
            for (char16_t& c : name)
                if (c == u' ')
                    c = u'_';
            const std::string utf8 = Utf8(name);
            // The bound is taken from the same UTF-8 text that is encoded next, so the buffer
            // follows the length of the name.
            std::vector<char> encoded(UrlEncodedMaxBytes(utf8.c_str()));
            UrlEncode(encoded.data(), utf8.c_str(), (unsigned)encoded.size());
            std::string out = "Guild:" + std::string(encoded.data());
            // Cut to 255 characters, which with a terminator fill a buffer of
            // UI_WEBLINK_PAGE_CHARS.
            return out.substr(0, UI_WEBLINK_PAGE_CHARS - 1);
        }
        case UI_WEBLINK_MISSION:
            // Map kind 0 is an outpost whatever the table says; otherwise the map's type decides.
            // The bound protects the table lookup from callers that pass an unchecked value: kind
            // 1 with 900 skips it and gives "Game_link:Mission_900".
            if (mapKind == 0)
                snprintf(text, sizeof(text), "Game_link:Outpost_%u", value);
            else if (value < LINK_MISSIONS && ConstMissionGetClientData(value)->type == MAP_TYPE_EXPLORABLE)
                snprintf(text, sizeof(text), "Game_link:Explorable_%u", value);
            else
                snprintf(text, sizeof(text), "Game_link:Mission_%u", value);
            return text;
        case UI_WEBLINK_SKILL:
            snprintf(text, sizeof(text), "Game_link:Skill_%u", value);
            return text;
        case UI_WEBLINK_PROFESSION:
            snprintf(text, sizeof(text), "Game_link:Skills_for_profession_%u", value);
            return text;
        default:
            return "";
    }
}

// A fixed URL is formatted from its id; the other types first get a page name, which is then put
// into the URL_ID_PAGE address. An empty result means there is nothing to open.
std::string UiWebLinkPage(uint32_t type, uint32_t value, const char16_t* guildName, uint32_t mapKind) {
    char url[UI_WEBLINK_PAGE_CHARS] = {};
    if (type == UI_WEBLINK_URL) {
        if (value == 0 || value >= LINK_URL_IDS)
            return "";
        UrlFormat(value, sizeof(url), url);
        return url;
    }
    if (type >= UI_WEBLINK_TYPES)
        return "";
    const std::string name = UiWebLinkPageName(type, value, guildName, mapKind);
    UrlFormatPage(URL_ID_PAGE, name.c_str(), sizeof(url), url);
    ASSERTMSG(url[0], "urlText[0]");
    return url;
}

std::u16string UiWebLinkTooltip(const std::string& page) {
    std::string text = page.substr(0, UI_WEBLINK_PAGE_CHARS - 1);
    for (const char* scheme : {"http://", "https://"}) {
        const size_t n = strlen(scheme);
        if (text.size() >= n && strncasecmp(text.c_str(), scheme, n) == 0) {
            text = text.substr(n);
            break;
        }
    }
    // The wiki test gets the whole address, but the cut works on the text without its scheme;
    // otherwise the first "/" found would be the one in the scheme.
    if (UiUrlIsWiki(page.c_str())) {
        const size_t slash = text.find('/');
        if (slash != std::string::npos)
            text = text.substr(0, slash);
    }
    return std::u16string(text.begin(), text.end());
}

// Cases that break go on to FrameDefProc; those that return have answered the message completely.
int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    WebLink* w = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Only an empty slot is filled, so a repeated create does not replace and leak the
            // first state.
            if (hdr->param && !*hdr->param) {
                w = new WebLink();
                w->frameId = frameId;
                *hdr->param = w;
                FrameCreate(frameId, BUTTON_STYLES, 0, CtlTextBtnProc, (void*)TextMakeCoded(STR_LABEL), nullptr);
                // The default target is set once the button exists, because RefreshTooltip returns
                // early without one.
                w->type = UI_WEBLINK_URL;
                w->value = URL_ID_DEFAULT;
                RefreshTooltip(w);
                FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            }
            break;
        case FRAME_MSG_DESTROY:
            if (w) {
                *hdr->param = nullptr;
                // The slot is already null here, so a later Get finds no state instead of a
                // dangling pointer.
                delete w;
            }
            break;
        case FRAME_MSG_LANGUAGE:
            if (w)
                RefreshTooltip(w);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (w && n && n->childCode == 0) {
                if (n->notifyId == 6) {
                    // The button's notification 6 opens the page. It is separate from the
                    // notification 6 that PageAvailable sends to this link's own parent.
                    ASSERTMSG(w->pageIsAvailable, "m_pageIsAvailable");
                    const std::string page = UiWebLinkPage(w->type, w->value, w->guildName.c_str(), w->mapKind);
                    if (w->pageIsAvailable && !page.empty())
                        UiOpenUrl(page.c_str());
                } else if (n->notifyId == 8) {
                    // Passed on as 7 with its data unchanged.
                    FrameNotifyParent(frameId, 7, n->notifyData, n->notifyParam);
                }
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (w && size)
                if (const uint32_t button = Button(w)) {
                    // The button is as wide as its content but no wider than the frame: in a frame
                    // of 200, a fit of 80 gives 80 and a fit of 260 gives 200.
                    const FrameVec2 fit = FrameCalcFitDims(button, FrameVec2{size->width, size->height});
                    FrameMove(button, FrameVec2{0, 0}, FrameVec2{std::min(fit.x, size->width), size->height});
                }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (w && calc && calc->answer)
                if (const uint32_t button = Button(w)) {
                    FrameVec2 fit = FrameCalcFitDims(button, calc->maxDims);
                    if (hdr->styles & UI_WEBLINK_STYLE_TALL)
                        fit.y += TALL_EXTRA;
                    *calc->answer = fit;
                    // Returns at once, so the default handling does not run after the answer is
                    // written. Without a button it does.
                    return 0;
                }
            break;
        }
        case 70:
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
            if (w)
                OnMessage(w, hdr->msgId, msg);
            return 0;
        case 76: {
            TArray<char16_t>* out = (TArray<char16_t>*)result;
            ASSERTMSG(out, "decodedText");
            if (!w || !out)
                return 0;
            // Zeroed, so the copy below ends at once when there is no button to fill it.
            char16_t text[UI_WEBLINK_PAGE_CHARS] = {};
            if (const uint32_t button = Button(w)) {
                CtlTextBtnText record = {text, UI_WEBLINK_PAGE_CHARS};
                // This 73 is the text button's own message for reading its text, not the mission
                // message of this control.
                FrameSendMessage(button, 73, &record, nullptr);
            }
            ArrayClear(out);
            for (const char16_t* p = text; *p; ++p)
                ArrayAdd(out, *p);
            // The terminator is an entry of the array too: a label of three characters gives four
            // entries.
            ArrayAdd(out, u'\0');
            return 0;
        }
        case UI_WEBLINK_MSG_PAGE:
            if (w && result)
                *(std::string*)result = UiWebLinkPage(w->type, w->value, w->guildName.c_str(), w->mapKind);
            return 0;
        case 77:
            ASSERTMSG(result, "pageIsAvailable");
            if (w && result)
                *(uint32_t*)result = w->pageIsAvailable ? 1 : 0;
            return 0;
        case 78:
            if (w)
                if (const uint32_t button = Button(w)) {
                    const char16_t* coded = (const char16_t*)msg;
                    // The button receives the address of the pointer, not the coded string itself.
                    FrameSendMessage(button, 79, &coded, nullptr);
                }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
