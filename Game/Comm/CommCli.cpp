// CommCli: see CommCli.h.
//
// The ring counts sent chat messages modulo 16 exactly as the server does, so slot n
// always holds the text sent while the index stood at n; a text longer than message
// 99 allows is cut on the wire only, the ring keeps it whole for the forward.
#include "Game/Comm/CommCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Sent chat and the server's request for it meet in one ring of heap copies. CommCliSendChat
// stores a text at the write index, advances the index and sends a record, and message 261 later
// names a slot whose text CommCliForwardSent passes on. The ring owns its strings and a null slot
// means empty. Lines to print take a separate path that broadcasts to the UI frames.
char16_t* s_sentText[COMM_SENT_SLOTS];
uint32_t s_sentIndex;
void (*s_commSendObserver)(uint32_t bytes, const void* record);

constexpr MsgField kSend99[] = {99, MSG_DWORD, MsgFieldString(COMM_CHAT_UNITS)};
// The record goes out as raw bytes, so its layout must match the descriptor: 4 + 4 + 138 * 2 = 284
// bytes.
static_assert(sizeof(CommChatRecord) == MsgDescConstSize(kSend99, MSG_SEND_MAX_FIELD_BYTES), "message 99");
constexpr MsgField kRecv261[] = {261, MsgFieldInt(4)};
struct CommMsgSlot {
    uint32_t id, slot;
};
static_assert(sizeof(CommMsgSlot) == MsgDescConstSize(kRecv261, MSG_RECV_MAX_FIELD_BYTES), "message 261");

uint32_t On261(const void* record, void*) {
    CommCliForwardSent(((const CommMsgSlot*)record)->slot);
    return 1;
}

const MsgDesc kSendRows[] = {MsgDescMake(kSend99)};
const MsgDesc kRecvRows[] = {MsgDescMake(kRecv261, On261)};
// The two counts are written by hand and must grow with kSendRows and kRecvRows.
const GcGameModuleRows kCommRows = {kSendRows, 1, kRecvRows, 1};

struct NoticeRow {
    uint32_t code, stringId;
};
constexpr NoticeRow kNotices[] = {
    {2, 1646},   {23, 501},   {28, 715},   {31, 1275},  {36, 499},   {37, 500},   {44, 1268},  {52, 1922},   {53, 1920},
    {54, 1921},  {55, 1918},  {65, 1924},  {91, 502},   {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

void FreeRing() {
    for (char16_t*& text : s_sentText) {
        // Nulling each slot keeps CommCliForwardSent and CommCliGetSent from handing out freed
        // text, and a later send from freeing it twice.
        MemFree(text);
        text = nullptr;
    }
}

} // namespace

void CommCliStartup() {
    GcGameModuleAdd(&kCommRows);
}

const GcGameModuleRows* CommCliGetRows() {
    return &kCommRows;
}

void CommCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_commSendObserver = observer;
}

void CommCliSendChat(const char16_t* text, uint32_t targetAgent) {
    if (!text)
        text = u"";
    // The slot still holds the text from sixteen sends ago, so the 17th text after a reset
    // replaces the first one in slot 0.
    MemFree(s_sentText[s_sentIndex]);
    s_sentText[s_sentIndex] = StrDup(text);
    if (++s_sentIndex == COMM_SENT_SLOTS)
        s_sentIndex = 0;
    CommChatRecord record = {99, targetAgent, {}};
    StrCopy(record.text, text, COMM_CHAT_UNITS);
    // The observer runs before the connection is looked up, so it sees the record, and the ring
    // advances, even when nothing can be sent.
    if (s_commSendObserver)
        s_commSendObserver(sizeof(record), &record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, sizeof(record), &record);
}

void CommCliForwardSent(uint32_t slot) {
    if (slot >= COMM_SENT_SLOTS || !s_sentText[slot])
        return;
    GcSendServerText(s_sentText[slot]); // nothing without an authentication connection
}

void CommCliClearSent() {
    FreeRing();
}

void CommCliResetSent() {
    s_sentIndex = 0;
    FreeRing();
}

// The pointer stays the ring's own: it is valid until the slot is overwritten or the ring is
// emptied.
const char16_t* CommCliGetSent(uint32_t slot) {
    return slot < COMM_SENT_SLOTS ? s_sentText[slot] : nullptr;
}

uint32_t CommCliGetSentIndex() {
    return s_sentIndex;
}

void CommCliPostChat(uint32_t commType, const char16_t* codedText) {
    // Callers pass texts the program built; server texts were validated on arrival.
    ASSERTMSG(codedText && TextValidateCoded(codedText, StrLen(codedText) + 1), "TextValidateCoded(codedText)");
    if (!codedText)
        return;
    const char16_t* text = TextTransformCoded(codedText, 13, 15, CharCliPlayerGetCodedName);
    const struct {
        uint32_t commType;
        const char16_t* text;
    } payload = {commType, text};
    // The payload is a local, so a receiver must copy what it needs before the broadcast returns.
    FrameBroadcastMessage(UI_MSG_CHAT_LINE, &payload, nullptr);
}

// The first matching row wins; several codes may share a string, as 2 and 118 both give 1646.
uint32_t CommCliNoticeStringId(uint32_t code) {
    for (const NoticeRow& row : kNotices)
        if (row.code == code)
            return row.stringId;
    return 0;
}
