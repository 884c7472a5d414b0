// ChatLog: the chat log state: the ring of the last 512 chat lines with their channel
// and time, the whisper-sender table (by name, and in the order of each sender's last
// whisper, oldest first), the hold queue of whispers that arrive before the log is
// ready, and the handler of the posted whispers and notices. See Chat.h.
#include "Game/Chat/Chat.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Friend/Friend.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Trade/Cli/TradeCli.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kPrefWhisperFilter = 85;
constexpr uint32_t kWhisperLine = 1645;
constexpr uint32_t kNoticeFirstOf118 = 1917;
constexpr uint32_t kFriendAddedLine = 1891;
constexpr uint32_t kFriendsDoneLine = 1892;
constexpr uint32_t kFriendsDoneMany = 1926;
constexpr uint32_t kFriendsDoneManyCount = 30;
// A whisper payload opens with a 32-bit word and a name field of fixed size; what follows is the
// text. Anything shorter than this head is dropped.
constexpr unsigned kWhisperHead = 4 + 2 * CHAT_WHISPER_NAME_CHARS; // word, name
// Each of a notice's two text fields takes 512 units, so 1024 bytes, in the payload.
constexpr unsigned kNoticeTextUnits = 512;
constexpr unsigned kFriendRecordBytes = 624, kFriendRecordName = 20;

// A sender sits in both the list and the name table, so both must let go of it before it is freed.
struct Sender {
    char16_t* name; // owned
    uint32_t timeMs;
    TLink link;
};

// A stored line; its text is the coded line as it was posted.
struct LogLine {
    uint32_t commType;
    uint64_t time; // TimeGetFileTime
    std::u16string text;
};

// While lines are being added, writeIndex is the next slot to fill; once the ring is full, that
// slot holds the oldest line. The held whispers are owned by the queue until they are passed on or
// the log stops.
struct ChatLogState {
    uint32_t writeIndex = 0;
    LogLine* lines[CHAT_LOG_LINES] = {};
    TList<Sender> senders{LIST_OFFSET(Sender, link)}; // oldest first
    std::unordered_multimap<uint32_t, Sender*> byName;
    std::vector<ChatWhisper*> held;
    bool ready = false;
};

ChatLogState* s_log;

void FreeWhisper(ChatWhisper* whisper) {
    if (!whisper)
        return;
    MemFree(whisper->text);
    delete whisper;
}

// Leaves the name table alone: callers either erase the entry first, as DeleteSender does, or drop
// the whole table right after, as ChatStop does.
void FreeSender(Sender* sender) {
    sender->link.Unlink();
    MemFree(sender->name);
    delete sender;
}

// The table is keyed by hash, and different names can share one, so the full name is compared as
// well.
Sender* FindSender(const char16_t* name) {
    const auto range = s_log->byName.equal_range(StrHash(name));
    for (auto it = range.first; it != range.second; ++it)
        if (!StrCmp(it->second->name, name))
            return it->second;
    return nullptr;
}

// The table entry goes first, because finding it needs the name that FreeSender releases. The
// match is by pointer, since other senders may share the hash.
void DeleteSender(Sender* sender) {
    const auto range = s_log->byName.equal_range(StrHash(sender->name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == sender) {
            s_log->byName.erase(it);
            break;
        }
    FreeSender(sender);
}

// Reads up to units 16-bit units (little-endian) from bytes, stopping at a 0 unit; the
// result is always terminated.
void ReadText(const uint8_t* data, uint32_t bytes, unsigned units, char16_t* out) {
    unsigned i = 0;
    // The limit on units keeps room for the terminator, and the limit on bytes ignores an odd last
    // byte: 5 bytes into 20 units give at most two characters. units must be at least 1.
    for (; i + 1 < units && 2 * i + 2 <= bytes; ++i) {
        const char16_t c = (char16_t)LoadLe16(data + 2 * i);
        if (!c)
            break;
        out[i] = c;
    }
    out[i] = 0;
}

void PostLine(uint32_t commType, const char16_t* coded) {
    CommCliPostChat(commType, coded);
}

// With the filter preference set, a whisper passes only from a party member, a friend of category
// 1 or 3, or one of category 4 who is the current trade partner. ChatWhisperReceive asks this, so
// a held whisper is judged by the party and friends at its release, not at its arrival.
bool Accepted(const ChatWhisper* whisper) {
    if (!PrefGetFlag(kPrefWhisperFilter))
        return true;
    if (const uint32_t player = CharCliPlayerFindByName(whisper->senderName))
        if (PartyCliFindMember(0, player, nullptr))
            return true;
    if (const FriendRecord* f = FriendGetByCharName(whisper->senderName)) {
        if (f->category == 1 || f->category == 3)
            return true;
        if (f->category == 4 && TradeCliIsPartnerName(whisper->senderName))
            return true;
    }
    return false;
}

void PlayWhisperSound() {
    char16_t path[4];
    FileIdToPath(path, CHAT_WHISPER_SOUND_FILE);
    if (HSound sound = SndPlay(path, CHAT_WHISPER_SOUND_FLAGS))
        HandleClose(sound);
}

void OnWhisperPosted(const uint8_t* data, uint32_t bytes) {
    if (bytes < kWhisperHead) {
        LogMsgAnsi(LOG_ERROR, "Chat: whisper of %u bytes dropped", bytes);
        return;
    }
    ChatWhisper* whisper = new ChatWhisper();
    whisper->word = LoadLe32(data);
    char16_t received[CHAT_WHISPER_NAME_CHARS];
    ReadText(data + 4, 2 * CHAT_WHISPER_NAME_CHARS, CHAT_WHISPER_NAME_CHARS, received);
    StrCopy(whisper->senderName, received, CHAT_WHISPER_NAME_CHARS);
    const uint32_t textBytes = bytes - kWhisperHead;
    // The extra unit is for the terminator: 7 text bytes give a buffer of 4 units, of which at
    // most 3 are characters.
    std::vector<char16_t> text(textBytes / 2 + 1);
    ReadText(data + kWhisperHead, textBytes, (unsigned)text.size(), text.data());
    whisper->text = StrDup(text.data());
    const unsigned level = PrefGetChatFilterLevel();
    // The name is filtered only to see whether a suppress entry empties it, which drops the whole
    // whisper. Filtering happens before queueing, so held whispers are not filtered again.
    ChatFilterApply(whisper->senderName, level);
    ChatFilterApply(whisper->text, level);
    if (!whisper->senderName[0] || !whisper->text[0]) {
        FreeWhisper(whisper); // a suppress entry matched
        return;
    }
    // The filter may have censored the name; the sender is who the server says.
    StrCopy(whisper->senderName, received, CHAT_WHISPER_NAME_CHARS);
    if (!s_log->ready) {
        // The queue now owns the whisper, so it must not be freed here.
        s_log->held.push_back(whisper);
        return;
    }
    ChatWhisperReceive(whisper);
    FreeWhisper(whisper);
}

void OnNoticePosted(const uint8_t* data, uint32_t bytes) {
    if (bytes < 8) {
        LogMsgAnsi(LOG_ERROR, "Chat: notice of %u bytes dropped", bytes);
        return;
    }
    const uint32_t code = LoadLe32(data), value = LoadLe32(data + 4);
    // A code without a string ends here, before the switch, so its side effects are skipped too.
    const uint32_t id = CommCliNoticeStringId(code);
    if (!id)
        return;
    std::vector<char16_t> text1(kNoticeTextUnits), text2(kNoticeTextUnits);
    const uint32_t rest = bytes - 8;
    const uint32_t field = 2 * kNoticeTextUnits;
    // A short payload leaves the missing text empty. With 1232 bytes, rest is 1224: the first text
    // gets 1024 bytes and the second the remaining 200.
    ReadText(data + 8, rest < field ? rest : field, kNoticeTextUnits, text1.data());
    ReadText(data + 8 + (rest < field ? rest : field), rest > field ? rest - field : 0, kNoticeTextUnits,
             text2.data());
    switch (code) {
        case 118:
            // Code 118 prints this line as well as its own, and shares with code 2 the step that
            // remembers the name as a whisper partner.
            PostLine(COMM_TYPE_NOTICE, TextMakeCodedParams(kNoticeFirstOf118, {TextParamText(7, text1.data())}));
            [[fallthrough]];
        case 2:
            ChatEditAddWhisperName(text1.data());
            break;
        case 123:
            GcPortalLogin(nullptr, nullptr, nullptr);
            // Returns instead of breaking, so this code prints no chat line.
            return;
        case 231: {
            const uint32_t payload[3] = {0, 0, 1};
            FrameBroadcastMessage(UI_MSG_CHAT_PORTAL_NOTICE, payload, nullptr);
            break;
        }
        default:
            break;
    }
    PostLine(COMM_TYPE_NOTICE, TextMakeCodedParams(id, {TextParamNumber(1, value), TextParamText(7, text1.data()),
                                                        TextParamText(8, text2.data())}));
}

void OnFriendAddedPosted(const uint8_t* data, uint32_t bytes) {
    if (bytes < 16)
        return;
    uint8_t record[kFriendRecordBytes];
    // The payload's first 16 bytes select the record; when none is found, no line is posted.
    if (!GcGetFriendRecord(data, record))
        return;
    char16_t name[20];
    ReadText(record + kFriendRecordName, 40, 20, name);
    PostLine(COMM_TYPE_NOTICE, TextMakeCodedParams(kFriendAddedLine, {TextParamText(7, name)}));
}

void OnFriendsDonePosted(const uint8_t* data, uint32_t bytes) {
    if (bytes < 4)
        return;
    const uint32_t count = LoadLe32(data);
    PostLine(COMM_TYPE_NOTICE, TextMakeCodedParams(kFriendsDoneLine, {TextParamNumber(1, count)}));
    // A count of 29 posts one line, a count of 30 posts both.
    if (count >= kFriendsDoneManyCount)
        PostLine(COMM_TYPE_NOTICE, TextMakeCoded(kFriendsDoneMany));
}

void OnPostEvent(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const void* payload = EventPostRead(data, &msg);
    ChatLogOnPosted(msg.messageId, payload, msg.bytes);
}

} // namespace

void ChatStart() {
    if (!s_log) {
        s_log = new ChatLogState();
        s_log->byName.reserve(8);
        // Registered only when the state is created, so a repeated start does not add a second
        // handler. The edit line, however, is reset on every call.
        EventRegisterHandler(EVENT_POST, OnPostEvent, 0);
    }
    ChatEditStart();
}

void ChatStop() {
    if (s_log) {
        // The handler goes first, so that no post arrives while the state is being torn down.
        EventUnregisterHandler(EVENT_POST, OnPostEvent);
        for (ChatWhisper* whisper : s_log->held)
            FreeWhisper(whisper);
        for (LogLine*& line : s_log->lines) {
            delete line;
            line = nullptr;
        }
        while (Sender* sender = s_log->senders.Head())
            FreeSender(sender);
        delete s_log;
        s_log = nullptr;
    }
    // Runs even when the log was never started, since the edit line keeps its own state.
    ChatEditReset();
}

void ChatLogAddLine(const char16_t* codedText, uint32_t commType) {
    if (!s_log || commType == COMM_TYPE_FRIEND || !codedText)
        return;
    LogLine*& slot = s_log->lines[s_log->writeIndex];
    // Null until the ring has gone round once; after that it is the oldest line, which the new one
    // replaces.
    delete slot;
    slot = new LogLine{commType, TimeGetFileTime(), std::u16string(codedText)};
    s_log->writeIndex = (s_log->writeIndex + 1) % CHAT_LOG_LINES;
}

// Walks from oldest to newest. The index counts from writeIndex, not from slot 0: after three
// lines, offsets 0 to 508 are empty and 509 lands on slot 0, the first line. Start with 0 and add
// no lines during a walk, as that shifts the offsets. The returned text lives until its slot is
// reused or the log stops.
const char16_t* ChatLogNext(uint32_t* index, uint32_t* commType, uint64_t* time) {
    if (s_log && index)
        for (uint32_t i = *index; i < CHAT_LOG_LINES; ++i)
            if (const LogLine* line = s_log->lines[(s_log->writeIndex + i) % CHAT_LOG_LINES]) {
                if (commType)
                    *commType = line->commType;
                if (time)
                    *time = line->time;
                *index = i + 1;
                return line->text.c_str();
            }
    // Parks the index at the end, so further calls also return null.
    if (index)
        *index = CHAT_LOG_LINES;
    if (commType)
        *commType = COMM_TYPES;
    if (time)
        *time = 0;
    return nullptr;
}

uint32_t ChatCommTypeHidePref(uint32_t commType) {
    if (commType >= COMM_TYPES) {
        LogMsgAnsi(LOG_ERROR, "Chat: ChatCommTypeHidePref (commType %u): commType < COMM_TYPES", commType);
        return CHAT_NO_HIDE_PREF;
    }
    switch (commType) {
        case 0:
            return 4;
        case 1:
        case 11:
            return 9;
        case 3:
            return 8;
        case 6:
            return 6;
        case 9:
            return 7;
        case 12:
            return 10;
        default:
            return CHAT_NO_HIDE_PREF;
    }
}

uint32_t ChatCommTypeIsHidden(uint32_t commType) {
    const uint32_t pref = ChatCommTypeHidePref(commType);
    return pref == CHAT_NO_HIDE_PREF ? 0 : PrefGetFlag(pref);
}

bool ChatIsStarted() {
    return s_log != nullptr;
}

void ChatLogSetReady(int ready) {
    if (!s_log)
        return;
    // Set before the queue is emptied, so a whisper posted meanwhile is passed on directly instead
    // of being held.
    s_log->ready = ready != 0;
    if (!ready)
        return;
    // Taken out first: a whisper passed on may not re-enter the queue it came from.
    std::vector<ChatWhisper*> held;
    held.swap(s_log->held);
    for (ChatWhisper* whisper : held) {
        ChatWhisperReceive(whisper);
        FreeWhisper(whisper);
    }
}

void ChatLogOnPosted(uint32_t code, const void* data, uint32_t bytes) {
    // Null data with zero bytes gets through; each handler's length check then rejects it before
    // reading.
    if (!s_log || (!data && bytes))
        return;
    const uint8_t* d = (const uint8_t*)data;
    switch (code) {
        case CHAT_POST_WHISPER:
            OnWhisperPosted(d, bytes);
            break;
        case CHAT_POST_NOTICE:
            OnNoticePosted(d, bytes);
            break;
        case CHAT_POST_FRIEND_ADDED:
            OnFriendAddedPosted(d, bytes);
            break;
        case CHAT_POST_FRIENDS_DONE:
            OnFriendsDonePosted(d, bytes);
            break;
        default:
            break;
    }
}

void ChatWhisperReceive(const ChatWhisper* whisper) {
    if (!s_log || !whisper)
        return;
    if (!Accepted(whisper))
        return;
    const uint32_t now = TimeGetMs();
    // Senders whose last whisper is three minutes old or more are forgotten, so they
    // sound again; the walk stops at the first younger one.
    while (Sender* oldest = s_log->senders.Head()) {
        // The unsigned difference stays right when the millisecond clock wraps: 0x10 minus
        // 0xFFFFFFF0 is 32.
        if (now - oldest->timeMs < CHAT_WHISPER_QUIET_MS)
            break;
        DeleteSender(oldest);
    }
    Sender* sender = FindSender(whisper->senderName);
    if (!sender) {
        sender = new Sender();
        // The sender needs its own copy, because the caller frees the whisper after this call.
        sender->name = StrDup(whisper->senderName);
        s_log->byName.emplace(StrHash(sender->name), sender);
        PlayWhisperSound();
    }
    sender->timeMs = now;
    // Moving the sender to the end on each whisper keeps the list sorted by timeMs, which the
    // early stop of the walk above relies on. It also means a sender who keeps whispering stays
    // known and silent.
    s_log->senders.LinkBefore(sender); // the young end
    ChatEditAddWhisperName(whisper->senderName);
    PostLine(COMM_TYPE_WHISPER, TextMakeCodedParams(kWhisperLine, {TextParamText(7, whisper->senderName),
                                                                   TextParamText(8, whisper->text)}));
}
