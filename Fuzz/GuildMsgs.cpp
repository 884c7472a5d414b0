// Fuzz target: the game server's messages to the guild client, as the client's channel
// parses them with every module's rows registered, so that each record that decodes
// reaches its handler: guild information under old and new GUIDs, the alliance, the
// own guild set and left, holders, invitations, members and their pending updates.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position as
// 16 bits little-endian, then the stream of server messages, handed over in the blocks
// the positions cut. Checked by the sanitizers (a side, kind or rank past its counter
// writes out of bounds), by the report hook (an assertion ends the run) and here after
// every guild message: the member count and the counts per rank, kind and side equal
// recounts of the records, and every hash (guilds by GUID, alliance entries by GUID,
// members by name) holds exactly the live records, each found under its own key.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Guild/Cli/GuildCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzSession.h"

#include <algorithm>
#include <cstdlib>

namespace {

using FuzzSession::Check;

template <class T>
uint32_t HashCount(const THash<T>& hash) {
    uint32_t n = 0;
    for (const T* e = hash.Head(); e; e = hash.Next(e), ++n)
        Check(n < 0x20000);
    return n;
}

void CheckGuilds(GuildCliContext* c) {
    uint32_t live = 0;
    for (size_t i = 0; i < c->guildTable.byIndex.size(); ++i)
        if (const GuildClient::Guild* g = c->guildTable.byIndex[i]) {
            ++live;
            Check(g->index == i);
            Check(g->hashLink.m_linkToFull.IsLinked());
            // Found under its GUID (another record of the same GUID may come first).
            const GuildClient::Guild* found = GuildCliRecordByGuid(c, g->guid);
            Check(found && MemCmp(found->guid, g->guid, 16) == 0);
        }
    Check(HashCount(c->guildTable.byGuid) == live);
}

void CheckAlliance(GuildCliContext* c) {
    uint32_t listed = 0;
    for (const GuildClient::AllianceEntry* e = c->allianceList.Head(); e; e = c->allianceList.Next(e), ++listed) {
        Check(listed < 0x20000);
        Check(e->hashLink.m_linkToFull.IsLinked());
        Check(e != c->ownAllianceEntry);
    }
    Check(HashCount(c->allianceByGuid) == listed);
    if (c->ownAllianceEntry)
        Check(!c->ownAllianceEntry->hashLink.m_linkToFull.IsLinked() && !c->ownAllianceEntry->listLink.IsLinked());
}

void CheckLists(GuildCliContext* c) {
    uint32_t ranks[GUILD_RANKS] = {}, kinds[GUILD_INVITATION_KINDS] = {}, sides[GUILD_HOLDER_SIDES] = {};
    uint32_t members = 0;
    const GuildCliMemberTable& m = c->memberTable;
    Check(!m.byId.empty() && !m.byId[0]);
    for (size_t id = 0; id < m.byId.size(); ++id)
        if (const GuildClient::Member* member = m.byId[id]) {
            Check(member->view.id == id && member->view.rank < GUILD_RANKS);
            ++members;
            ++ranks[member->view.rank];
            Check(member->hashLink.m_linkToFull.IsLinked());
        }
    Check(members == m.memberCount);
    Check(HashCount(m.byName) == members);
    for (uint32_t r = 0; r < GUILD_RANKS; ++r)
        Check(ranks[r] == m.rankCount[r]);
    for (uint32_t id : m.freeIds)
        Check(id && id < m.byId.size() && !m.byId[id]);
    const GuildCliInvitationTable& t = c->invitationTable;
    Check(!t.byId.empty() && !t.byId[0]);
    for (size_t id = 0; id < t.byId.size(); ++id)
        if (const GuildInvitation* inv = t.byId[id]) {
            Check(inv->id == id && inv->kind < GUILD_INVITATION_KINDS);
            ++kinds[inv->kind];
        }
    for (uint32_t k = 0; k < GUILD_INVITATION_KINDS; ++k)
        Check(kinds[k] == t.kindCount[k]);
    for (uint32_t id : t.freeIds)
        Check(id && id < t.byId.size() && !t.byId[id]);
    for (const GuildHolder& h : c->holderList.holders) {
        Check(h.side < GUILD_HOLDER_SIDES);
        ++sides[h.side];
    }
    for (uint32_t s = 0; s < GUILD_HOLDER_SIDES; ++s)
        Check(sides[s] == c->holderList.sideCount[s]);
    if (c->holderList.listComplete)
        for (size_t i = 1; i < c->holderList.holders.size(); ++i)
            Check(c->holderList.holders[i - 1].locationId <= c->holderList.holders[i].locationId);
    for (size_t i = 0; i < c->eventLog.events.size(); ++i)
        Check(c->eventLog.events[i]->view.index == i);
}

void CheckAll() {
    GuildCliContext* c = GuildCliGetContext();
    Check(c != nullptr);
    CheckGuilds(c);
    CheckAlliance(c);
    CheckLists(c);
}

// The length of the guild message at data (its wire form by the guild rows); 0 when
// the bytes hold no whole guild message (another module's, a broken one, the end).
size_t GuildMessageBytes(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t id = (uint32_t)data[0] | (uint32_t)data[1] << 8;
    const GcGameModuleRows* rows = GuildCliGetRows();
    const MsgDesc* row = nullptr;
    for (uint32_t i = 0; i < rows->recvCount && !row; ++i)
        if (rows->recvRows[i].cmds[0] == id)
            row = &rows->recvRows[i];
    if (!row)
        return 0;
    size_t at = 2;
    for (uint32_t f = 1; f < row->count; ++f) {
        const MsgField field = row->cmds[f];
        size_t bytes = MSG_FIELD_COUNT_GET(field);
        if (MSG_FIELD_TYPE_GET(field) == MSG_FIELD_STRING) {
            if (at + 2 > size)
                return 0;
            const size_t units = (size_t)data[at] | (size_t)data[at + 1] << 8;
            if (units >= bytes)
                return 0;
            bytes = 2 + 2 * units;
        }
        if (at + bytes > size)
            return 0;
        at += bytes;
    }
    return at;
}

// The cuts of the input plus one after each guild message in a row from the start, so
// the checks run after every one of them.
void CutAfterGuildMessages(FuzzChunks* chunks) {
    const std::vector<uint8_t>& p = chunks->payload;
    size_t at = 0;
    while (const size_t bytes = GuildMessageBytes(p.data() + at, p.size() - at)) {
        at += bytes;
        chunks->cuts.push_back(at);
    }
    std::sort(chunks->cuts.begin(), chunks->cuts.end());
    chunks->cuts.erase(std::unique(chunks->cuts.begin(), chunks->cuts.end()), chunks->cuts.end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    GcGameCmdRegister();
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    CutAfterGuildMessages(&chunks); // before the payload is encrypted
    GcGameResetForTests(true);
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    bool failed = false;
    for (size_t k = 0; k + 1 < chunks.cuts.size(); ++k) {
        const uint32_t result = MsgConnReceive(mc, chunks.payload.data() + chunks.cuts[k],
                                               (uint32_t)(chunks.cuts[k + 1] - chunks.cuts[k]), context);
        if (failed)
            Check(result == 0); // once refused, the connection takes nothing more
        failed = failed || !result;
        CheckAll();
    }
    MsgConnDestroy(mc, false, 0);
    GuildCliReset();
    CheckAll();
    GcGameCmdUnregister();
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
