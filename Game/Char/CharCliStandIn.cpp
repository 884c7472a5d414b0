// CharCliStandIn: STAND-IN for the character client's services (see CharCli.h).
// Records every CharCliSendPrefs call with the message a connected client sends,
// until the character client replaces this file.
#include "Game/Char/CharCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <map>
#include <utility>
#include <vector>

namespace {

// Serves the character client's calls from memory: sends are appended to a call log, and the
// getters answer from a table that the setters fill. The log and the table are each created on
// first use and live until CharCliStandInReset, which restores the initial state. The connection
// flag affects only what a send records.
std::vector<CharCliStandInCall>* s_calls;
// Stored inverted so that zero initialisation means connected.
bool s_disconnected;

} // namespace

void CharCliSendPrefs(unsigned bytes, const void* data) {
    CharCliPrefsMessage message = {};
    ASSERTMSG(bytes <= sizeof(message.data), "bytes <= sizeof(message.data)");
    // A refused call leaves no log entry. Zero bytes with a null pointer is accepted and logged.
    if (bytes > sizeof(message.data) || (bytes && !data))
        return;
    if (!s_calls)
        s_calls = new std::vector<CharCliStandInCall>();
    CharCliStandInCall call = {};
    call.sent = !s_disconnected;
    // While disconnected the call is still logged, with sent false and the message left zeroed.
    if (call.sent) {
        message.bytes = bytes;
        if (bytes)
            MemCopy(message.data, data, bytes);
        call.message = message;
    }
    s_calls->push_back(call);
}

// The array belongs to the log: a later send may reallocate it and a reset frees it, so callers
// must not keep the pointer across either.
unsigned CharCliStandInGetCalls(const CharCliStandInCall** calls) {
    *calls = s_calls ? s_calls->data() : nullptr;
    return s_calls ? (unsigned)s_calls->size() : 0;
}

void CharCliStandInSetConnected(bool connected) {
    s_disconnected = !connected;
}

// ---- the agent views' answers ----------------------------------------------------------------
namespace {

struct AgentViewTable {
    std::map<uint32_t, uint32_t> allegiance;
    std::map<uint32_t, uint32_t> playerAgents;
    std::map<uint32_t, CharCliMarker> markers;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> equipped;
};
AgentViewTable* s_table;

// The reference holds until a reset deletes the table; the next call then builds an empty one.
AgentViewTable& Table() {
    if (!s_table)
        s_table = new AgentViewTable();
    return *s_table;
}

// Uses find rather than operator[], so asking about an unknown key does not add it.
uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key, uint32_t fallback) {
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

} // namespace

uint32_t CharCliGetAllegiance(uint32_t agent) {
    return Lookup(Table().allegiance, agent, 1);
}

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
    return Lookup(Table().playerAgents, playerId, 0);
}

bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out) {
    *out = CharCliMarker{};
    auto it = Table().markers.find(marker);
    if (it == Table().markers.end())
        return false;
    *out = it->second;
    return true;
}

uint32_t CharCliAgentGetEquippedItem(uint32_t agent, uint32_t slot) {
    auto it = Table().equipped.find({agent, slot});
    return it == Table().equipped.end() ? 0 : it->second;
}

void CharCliStandInSetAllegiance(uint32_t agent, uint32_t allegiance) {
    Table().allegiance[agent] = allegiance;
}

void CharCliStandInSetPlayerAgent(uint32_t playerId, uint32_t agent) {
    Table().playerAgents[playerId] = agent;
}

void CharCliStandInSetMarker(const CharCliMarker& marker) {
    // Keyed by the marker's own id, so setting the same id again replaces the earlier marker.
    Table().markers[marker.id] = marker;
}

void CharCliStandInSetEquipped(uint32_t agent, uint32_t slot, uint32_t item) {
    Table().equipped[{agent, slot}] = item;
}

void CharCliStandInReset() {
    delete s_calls;
    s_calls = nullptr;
    s_disconnected = false;
    delete s_table;
    s_table = nullptr;
}
