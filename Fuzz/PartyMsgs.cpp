// Fuzz target: the game server's messages to the party client (and the communication
// client's 261), as the client's channel parses them with every module's rows
// registered, so that each record that decodes reaches its handler: party builds,
// offers, invitations, player states, the lock count's rises and returns, server texts.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position as
// 16 bits little-endian, then the stream of server messages, handed over in the blocks
// the positions cut. Checked by the sanitizers, by the report hook (an assertion ends
// the run) and here: the lock count stays below the number of messages that raise it,
// every party in an invitation list says so and the lists' counts match, and each
// party's combined list has its indices sorted and pointing at entries of their key.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzSession.h"

#include <algorithm>
#include <cstdlib>

namespace {

void CheckList(const PartyCliContext* c, uint32_t list) {
    const TList<PartyClient::Party>& l = list == 1 ? c->invitations1 : c->invitations2;
    uint32_t n = 0;
    for (const PartyClient::Party* p = l.Head(); p; p = l.Next(p), ++n) {
        FuzzSession::Check(p->list == list && p->link.IsLinked());
        FuzzSession::Check(n < 0x10000);
    }
    FuzzSession::Check(n == (list == 1 ? c->invitationCount1 : c->invitationCount2));
}

void CheckParty(PartyClient::Party* p) {
    PartyCliRebuild(p);
    FuzzSession::Check(p->entries.size() == p->byAgent.size() + p->byPlayer.size());
    for (const auto* index : {&p->byAgent, &p->byPlayer}) {
        FuzzSession::Check(std::is_sorted(index->begin(), index->end()));
        for (const auto& pair : *index)
            FuzzSession::Check(pair.second < p->entries.size() && p->entries[pair.second].id == pair.first);
    }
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
    GcGameResetForTests(true);
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    FuzzSession::Feed(mc, chunks, context);
    MsgConnDestroy(mc, false, 0);

    PartyCliContext* c = PartyCliGetContext();
    FuzzSession::Check(c != nullptr);
    // Each rise takes a message of at least two bytes.
    FuzzSession::Check(c->m_membershipLockRefCount <= size / 2);
    CheckList(c, 1);
    CheckList(c, 2);
    for (PartyClient::Party* p : c->parties)
        if (p)
            CheckParty(p);
    if (c->m_partyBuilding)
        CheckParty(c->m_partyBuilding);
    for (uint32_t n = 0; PartyCliGetHistoryMember(n); ++n)
        FuzzSession::Check(n < 0x10000);
    PartyCliReset();

    GcGameCmdUnregister();
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
