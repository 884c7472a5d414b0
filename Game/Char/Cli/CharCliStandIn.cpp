// CharCliStandIn: STAND-IN for the preference message, the map markers and character
// creation's player agent (see CharCli.h).
// Records every CharCliSendPrefs call with the message a connected client sends,
// until the character client replaces this file.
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

// ---- character creation's player agent ----------------------------------------------------
namespace {

uint32_t s_playerAgentOverride;

} // namespace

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
    s_playerAgentOverride = 0;
}
