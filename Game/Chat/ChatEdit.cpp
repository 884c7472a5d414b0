// ChatEdit: the chat edit line's memory, kept for the whole run: the last 50 lines the
// player sent with a browse marker for the history keys, the last eight whisper
// partners, the unfinished text and whisper name the chat window parks while it is
// closed, and the completion set of names (whisper partners, party members, online
// friends and online guild members, each as a coded text). The set is kept only while
// names are enabled, and the window hears of it only when it changed.
#include "Game/Chat/Chat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Friend/Friend.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"

#include <string>
#include <vector>

namespace {

constexpr unsigned kNameUnits = 20; // whisper partners are the same person by their first 20 units
constexpr uint32_t kNameString = 8; // a literal as a coded string: string 8, slot 7
constexpr uint32_t kFriendUpdatePost = 38, kFriendStatusPost = 44;

struct Fragment {
    std::vector<char16_t> units; // empty, or a terminated text
    uint32_t hadFocus = 0;
};

struct EditState {
    std::vector<std::u16string> sentHistory; // oldest first
    // The browse marker: -1 outside the list, else the position between entries
    // marker - 1 and marker.
    int marker = -1;
    int historyCursor = -1; // the entry after which browsing starts
    int recalled = -1;      // the entry the last browse step returned
    std::vector<std::u16string> whisperNames; // most recent first
    uint32_t namesEnabled = 0;
    Fragment fragmentMessage, fragmentWhisperName;
    std::vector<char16_t> packedEncodedTextSet;
};

EditState* s_edit;

EditState& Edit() {
    if (!s_edit)
        s_edit = new EditState();
    return *s_edit;
}

void PlaceMarker(EditState& e) {
    if (e.marker < 0)
        e.marker = e.historyCursor < 0 ? (int)e.sentHistory.size() : e.historyCursor + 1;
}

bool SameName(const std::u16string& a, const char16_t* b) {
    return !StrCmp(a.c_str(), b, kNameUnits);
}

void AppendName(std::vector<char16_t>* set, const char16_t* name) {
    TArray<char16_t> coded;
    const char16_t* text = TextMakeCodedIntoParams(&coded, kNameString, {TextParamText(7, name)});
    set->insert(set->end(), text, text + StrLen(text) + 1);
}

void Rebuild() {
    EditState& e = Edit();
    if (!e.namesEnabled)
        return;
    const char16_t* own = GuildCliGetOwnCharName();
    if (!own)
        own = u"";
    std::vector<char16_t> set;
    for (const std::u16string& name : e.whisperNames)
        if (StrCmp(name.c_str(), own))
            AppendName(&set, name.c_str());
    const uint32_t self = MissionCliGetPlayerId();
    const uint32_t members = PartyCliGetMemberCount(0);
    for (uint32_t i = 0; i < members; ++i) {
        const PartyPlayer* member = PartyCliGetMember(0, i);
        ASSERTMSG(member, "member");
        if (!member || !(member->state & 1) || member->playerId == self)
            continue;
        const char16_t* name = CharCliPlayerGetName(member->playerId);
        if (!name)
            continue;
        char16_t shortName[64];
        ChatCopyNameNoSuffix(shortName, name, 64);
        AppendName(&set, shortName);
    }
    uint32_t cursor = 0;
    while (const FriendRecord* f = FriendNext(&cursor))
        if (f->status && StrCmp(f->charName, own, FRIEND_NAME_CHARS))
            AppendName(&set, f->charName);
    cursor = 0;
    while (const GuildMember* m = GuildCliNextMember(&cursor))
        if (m->status && StrCmp(m->charName, own, 20))
            AppendName(&set, m->charName);
    if (set == e.packedEncodedTextSet)
        return;
    e.packedEncodedTextSet.swap(set);
    const ChatNameSetMsg payload = {e.packedEncodedTextSet.data(), (uint32_t)e.packedEncodedTextSet.size()};
    FrameBroadcastMessage(UI_MSG_CHAT_NAME_SET, &payload, nullptr);
}

void OnPostEvent(EventDispatch*, const void* data) {
    EventPostMsg msg;
    EventPostRead(data, &msg);
    ChatEditOnPosted(msg.messageId);
}

void SaveFragment(Fragment* fragment, const char16_t* text, uint32_t hadFocus) {
    ASSERT(text);
    if (!text)
        text = u"";
    fragment->units.assign(text, text + StrLen(text) + 1);
    fragment->hadFocus = hadFocus;
}

void RestoreFragment(const Fragment& fragment, TArray<char16_t>* out, uint32_t* hadFocus, const char* countText) {
    ASSERT(out);
    ASSERT(hadFocus);
    ASSERTMSG(!fragment.units.empty(), countText);
    if (!out || !hadFocus)
        return;
    if (fragment.units.empty()) {
        static const char16_t empty = 0;
        ArrayAssign(out, &empty, 1);
    } else {
        ArrayAssign(out, fragment.units.data(), (unsigned)fragment.units.size());
    }
    *hadFocus = fragment.hadFocus;
}

} // namespace

void ChatEditStart() {
    ChatEditReset();
    EditState& e = Edit();
    EventRegisterHandler(EVENT_POST, OnPostEvent, 0);
    SaveFragment(&e.fragmentMessage, u"", 0);
    SaveFragment(&e.fragmentWhisperName, u"", 0);
}

void ChatEditAddSent(const char16_t* text) {
    EditState& e = Edit();
    if (!text)
        return;
    if (e.marker >= 0 && e.recalled >= 0 && e.recalled < (int)e.sentHistory.size() &&
        e.sentHistory[e.recalled] == text) {
        e.historyCursor = e.recalled; // a recalled line sent again is not stored again
        return;
    }
    ASSERTMSG(*text, "length");
    if (!*text)
        return;
    e.sentHistory.emplace_back(text);
    if (e.sentHistory.size() > CHAT_SENT_HISTORY) {
        e.sentHistory.erase(e.sentHistory.begin());
        if (e.marker > 0)
            --e.marker;
        if (e.recalled >= 0)
            --e.recalled;
    }
    e.historyCursor = (int)e.sentHistory.size() - 1;
}

const char16_t* ChatEditHistoryOlder() {
    EditState& e = Edit();
    PlaceMarker(e);
    if (e.marker <= 0)
        return nullptr;
    --e.marker;
    e.recalled = e.marker;
    return e.sentHistory[e.marker].c_str();
}

const char16_t* ChatEditHistoryNewer() {
    EditState& e = Edit();
    PlaceMarker(e);
    if (e.marker >= (int)e.sentHistory.size())
        return nullptr;
    e.recalled = e.marker;
    ++e.marker;
    return e.sentHistory[e.recalled].c_str();
}

void ChatEditHistoryEndBrowse() {
    EditState& e = Edit();
    e.marker = -1;
    e.recalled = -1;
}

void ChatEditAddWhisperName(const char16_t* name) {
    EditState& e = Edit();
    if (!e.namesEnabled || !name)
        return;
    for (size_t i = 0; i < e.whisperNames.size(); ++i)
        if (SameName(e.whisperNames[i], name)) {
            std::u16string known = std::move(e.whisperNames[i]);
            e.whisperNames.erase(e.whisperNames.begin() + (long)i);
            e.whisperNames.insert(e.whisperNames.begin(), std::move(known));
            return;
        }
    if (e.whisperNames.size() >= CHAT_WHISPER_NAMES)
        e.whisperNames.pop_back(); // the least recent partner makes room
    const unsigned length = StrLen(name);
    e.whisperNames.insert(e.whisperNames.begin(), std::u16string(name, length < kNameUnits ? length : kNameUnits));
    Rebuild();
}

const char16_t* ChatEditNewestWhisperName() {
    EditState& e = Edit();
    return e.whisperNames.empty() ? nullptr : e.whisperNames.front().c_str();
}

void ChatEditSaveFragment(const char16_t* text, uint32_t hadFocus) {
    SaveFragment(&Edit().fragmentMessage, text, hadFocus);
}

void ChatEditSaveWhisperFragment(const char16_t* text, uint32_t hadFocus) {
    SaveFragment(&Edit().fragmentWhisperName, text, hadFocus);
}

void ChatEditRestoreFragment(TArray<char16_t>* out, uint32_t* hadFocus) {
    RestoreFragment(Edit().fragmentMessage, out, hadFocus, "s_fragmentMessage.Count()");
}

void ChatEditRestoreWhisperFragment(TArray<char16_t>* out, uint32_t* hadFocus) {
    RestoreFragment(Edit().fragmentWhisperName, out, hadFocus, "s_fragmentWhisperName.Count()");
}

void ChatEditCopyNameSet(TArray<char16_t>* out) {
    ASSERTMSG(out, "packedEncodedTextSet");
    if (!out)
        return;
    const std::vector<char16_t>& set = Edit().packedEncodedTextSet;
    ArrayAssign(out, set.data(), (unsigned)set.size());
}

void ChatEditEnableNames() {
    Edit().namesEnabled = 1;
    Rebuild();
}

void ChatEditDisableNames() {
    Edit().namesEnabled = 0;
}

void ChatEditRefreshNames() {
    Rebuild();
}

void ChatEditOnPosted(uint32_t code) {
    if (code == kFriendUpdatePost || code == kFriendStatusPost)
        Rebuild();
}

void ChatEditReset() {
    EditState& e = Edit();
    e.whisperNames.clear();
    e.sentHistory.clear();
    e.marker = -1;
    e.recalled = -1;
    e.historyCursor = -1;
    e.fragmentMessage = Fragment();
    e.fragmentWhisperName = Fragment();
    // The names go with the rest: with the names off no rebuild would empty the set, and
    // the next session must not offer the last one's names.
    if (!e.namesEnabled)
        e.packedEncodedTextSet.clear();
    Rebuild();
    EventUnregisterHandler(EVENT_POST, OnPostEvent);
}

void ChatCopyNameNoSuffix(char16_t* dest, const char16_t* source, unsigned destCharCount) {
    ASSERT(dest);
    ASSERT(source);
    ASSERT(destCharCount);
    if (!dest || !destCharCount)
        return;
    if (!source) {
        dest[0] = 0;
        return;
    }
    auto blank = [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13); };
    // The end: the blanks before the first word that opens with a bracket, or the text's end.
    unsigned end = 0;
    bool inWord = false;
    for (unsigned i = 0;; ++i) {
        const char16_t c = source[i];
        if (!c) {
            end = i;
            break;
        }
        if (blank(c)) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            inWord = true;
            if (c == u'(' || c == u'[') {
                end = i;
                while (end > 0 && blank(source[end - 1]))
                    --end;
                break;
            }
        }
    }
    const unsigned n = end < destCharCount - 1 ? end : destCharCount - 1;
    for (unsigned i = 0; i < n; ++i)
        dest[i] = source[i];
    dest[n] = 0;
}
