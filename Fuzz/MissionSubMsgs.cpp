// Fuzz target: the game server's messages to the mission client's match parts (clock,
// progress bars, scores, feats, configuration values, teams, notices, the collected
// text, observing, tournaments, manifests and mission stamps), as the client's channel
// parses them with the mission rows registered beside the game connection's own, each
// handed to the connection on its own so the parts' state can be checked after every
// message.
//
// Input: byte 0 picks the map kind (0 outpost, 1 game, 2 none) and the observer flag
// (bit 2); then a run of messages, each a row selector byte (modulo the parts' rows;
// 255 ends the run and hands the rest over as raw bytes) followed by the row's fields
// drawn from the input (FuzzMsgEncode: small integers most of the time, so ids
// collide). Downloading is off, so a manifest's completion runs at once. After every
// message: the bars' list and array agree, the team count is the records', every
// accumulator is within its bound, each tournament set's count is its records'.
// Checked by the sanitizers, by the report hook (an assertion ends the run) and here.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzMsgEncode.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_subScratch;

// The rows of the match parts.
constexpr uint32_t kPartIds[] = {366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378, 381, 382,
                                 383, 384, 385, 386, 387, 388, 390, 397, 399, 401, 402, 405, 406, 407, 412,
                                 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 427, 428, 429, 430};
constexpr uint32_t kPartCount = sizeof(kPartIds) / sizeof(kPartIds[0]);

const MsgDesc* Row(uint32_t id) {
    const GcGameModuleRows* rows = MissionCliGetRows();
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        if (rows->recvRows[i].cmds[0] == id)
            return &rows->recvRows[i];
    return nullptr;
}

void CheckInvariants(const MissionCliContext* c) {
    using FuzzSession::Check;
    uint32_t bars = 0;
    for (const MissionCliBar* bar : c->progress.bars)
        bars += bar != nullptr;
    Check(bars == c->progress.order.size());
    for (const MissionCliBar* bar : c->progress.order)
        Check(bar->barId < c->progress.bars.size() && c->progress.bars[bar->barId] == bar && bar->fill == bar->fill);
    Check(c->teams.count == c->teams.list.size());
    for (const MissionCliTeamParty* party : c->teams.byPartyId)
        Check(!party || party->partyId < c->teams.byPartyId.size());
    Check(c->manifest.phases[0].size() <= MANIFEST_PHASE_LIMIT && c->manifest.phases[1].size() <= MANIFEST_PHASE_LIMIT);
    Check(c->textBuffer.Count() <= MISSION_COLLECTED_TEXT_LIMIT);
    Check(c->tournaments.pendingMatches.size() <= MISSION_PENDING_MATCH_LIMIT);
    for (const MissionCliTournSet& set : c->tournaments.sets) {
        uint32_t count = 0;
        for (const MissionCliTourn* t : set.byId)
            count += t != nullptr;
        Check(count == set.count && set.byId.size() <= TOURN_ID_LIMIT);
    }
    Check(c->observeTable.byKey.size() <= c->observeTable.committed.size());
    Check(c->manifest.type == MANIFEST_TYPE_NONE || c->manifest.mission < MISSIONS);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_subScratch, "MissionSubMsgs", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_subScratch))
        abort();
    DownloadSetEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    GcGameCmdRegister();
    GcGameResetForTests(true);
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    MissionCliContext* c = MissionCliGetContext();
    c->map = data[0] % 3;
    if (data[0] & 4)
        c->playerFlags |= PLAYER_FLAG_OBSERVER;

    FuzzReader in = {data, size};
    in.at = 1;
    std::vector<uint8_t> payload;
    std::vector<size_t> ends;
    while (!in.AtEnd() && ends.size() < 4096) {
        const uint32_t selector = in.U8();
        if (selector == 255) {
            payload.insert(payload.end(), data + in.at, data + size);
            ends.push_back(payload.size());
            break;
        }
        FuzzMsgEncode::Encode(*Row(kPartIds[selector % kPartCount]), &in, &payload);
        ends.push_back(payload.size());
    }
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &payload);
    size_t at = 0;
    for (size_t end : ends) {
        if (end > at && !MsgConnReceive(mc, payload.data() + at, (uint32_t)(end - at), context))
            break;
        at = end;
        CheckInvariants(MissionCliGetContext());
        MissionCliProgressAdvance(0.5f);
    }
    MsgConnDestroy(mc, false, 0);
    CheckInvariants(MissionCliGetContext());
    MissionCliModuleReset();
    c = MissionCliGetContext();
    FuzzSession::Check(c->progress.order.empty() && c->teams.list.empty() && !c->clock &&
                       c->tournaments.sets[0].count == 0 && c->tournaments.sets[1].count == 0);
    MissionCliContextDestroy(c);
    PropContextSetSlot(PROP_SLOT_MISSION, nullptr);

    GcGameCmdUnregister();
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
