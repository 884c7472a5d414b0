// CharCliStandIn: STAND-IN for the preference message, the map markers and character
// creation's profession request and player agent (see CharCli.h).
// Records every CharCliSendPrefs call with the message a connected client sends,
// until the character client replaces this file. The selection message is real: it
// goes out on the game connection, and each call is recorded for tests as well.
#include "Game/Char/Cli/CharCli.h"
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include <array>
#include <map>
#include <vector>

namespace {

std::vector<CharCliStandInCall>* s_calls;
bool s_disconnected;

} // namespace

void CharCliSendPrefs(unsigned bytes, const void* data) {
    CharCliPrefsMessage message = {};
    ASSERTMSG(bytes <= sizeof(message.data), "bytes <= sizeof(message.data)");
    if (bytes > sizeof(message.data) || (bytes && !data))
        return;
    if (!s_calls)
        s_calls = new std::vector<CharCliStandInCall>();
    CharCliStandInCall call = {};
    call.sent = !s_disconnected;
    if (call.sent) {
        message.bytes = bytes;
        if (bytes)
            MemCopy(message.data, data, bytes);
        call.message = message;
    }
    s_calls->push_back(call);
}

unsigned CharCliStandInGetCalls(const CharCliStandInCall** calls) {
    *calls = s_calls ? s_calls->data() : nullptr;
    return s_calls ? (unsigned)s_calls->size() : 0;
}

void CharCliStandInSetConnected(bool connected) {
    s_disconnected = !connected;
}

// ---- the selection message -----------------------------------------------------------------
namespace {

// 192 (sent) the target {u32 target, u32 secondary}
constexpr MsgField kSelectionSend192[] = {192, MsgFieldInt(4), MsgFieldInt(4)};
struct CharMsgSelection {
    uint32_t id, target, secondary;
};
static_assert(sizeof(CharMsgSelection) == MsgDescConstSize(kSelectionSend192, MSG_SEND_MAX_FIELD_BYTES),
              "the selection record matches its fields");
const MsgDesc kSelectionSendRows[] = {MsgDescMake(kSelectionSend192)};
const GcGameModuleRows kSelectionRows = {kSelectionSendRows, 1, nullptr, 0};

std::vector<std::array<uint32_t, 2>>* s_selections;

} // namespace

const GcGameModuleRows* CharCliSelectionRows() {
    return &kSelectionRows;
}

void CharCliSendSelection(uint32_t target, uint32_t secondary) {
    if (!s_selections)
        s_selections = new std::vector<std::array<uint32_t, 2>>();
    s_selections->push_back({target, secondary});
    const CharMsgSelection record = {192, target, secondary};
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, sizeof(record), &record);
}

unsigned CharCliStandInGetSelections(const uint32_t (**pairs)[2]) {
    *pairs = s_selections && !s_selections->empty() ? (const uint32_t(*)[2])s_selections->data()->data() : nullptr;
    return s_selections ? (unsigned)s_selections->size() : 0;
}

// ---- character creation's requests ---------------------------------------------------------
namespace {

struct CharMsgCreate {
    uint32_t id, chapter, profession;
};
uint32_t s_playerAgentOverride;

} // namespace

void CharCliCreateRequest(uint32_t chapter, uint32_t profession) {
    const CharMsgCreate record = {95, chapter & 0xFF, profession & 0xFF};
    CharCliSend(sizeof(record), &record);
}

uint32_t CharCliGetPlayerAgent() {
    return s_playerAgentOverride ? s_playerAgentOverride : CharCliAgentGetControlled();
}

void CharCliStandInSetPlayerAgent(uint32_t agent) {
    s_playerAgentOverride = agent;
}

// ---- the agent views' answers ----------------------------------------------------------------
namespace {

struct AgentViewTable {
    std::map<uint32_t, CharCliMarker> markers;
};
AgentViewTable* s_table;

AgentViewTable& Table() {
    if (!s_table)
        s_table = new AgentViewTable();
    return *s_table;
}

} // namespace

bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out) {
    *out = CharCliMarker{};
    auto it = Table().markers.find(marker);
    if (it == Table().markers.end())
        return false;
    *out = it->second;
    return true;
}

void CharCliStandInSetMarker(const CharCliMarker& marker) {
    Table().markers[marker.id] = marker;
}

void CharCliStandInReset() {
    delete s_calls;
    s_calls = nullptr;
    s_disconnected = false;
    delete s_table;
    s_table = nullptr;
    delete s_selections;
    s_selections = nullptr;
    s_playerAgentOverride = 0;
}
