// Fuzz target: the game server's messages to the mission client, as the client's channel
// parses them with the mission rows registered beside the game connection's own, so
// that every record that decodes reaches the mission client's handlers: joins, map
// loads (answered by a subscriber frame that takes or refuses the map as the input's
// first byte says), redirects, the reconnect record's message, coded texts.
//
// Input: byte 0 holds the number of split positions (bits 0-3) and the map-load answer
// (bit 4), then each position as 16 bits little-endian, then the stream of server
// messages, handed over in the blocks the positions cut. Checked by the sanitizers, by
// the report hook (an assertion ends the run) and here: the context keeps its
// invariants (a district language of at most 255, a map kind of at most 255, a mission
// id the getters answer for without an assertion).
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>

namespace {

FuzzScratch s_missionScratch; // the data archive's file
uint32_t s_missionAccept;

int32_t MissionFuzzMapLoad(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId != UI_MSG_MISSION_MAP_LOAD || !msg)
        return FrameDefProc(hdr, msg, result);
    *((MissionCliMapLoad*)msg)->accept = s_missionAccept;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_missionScratch, "MissionMsgs", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_missionScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    s_missionAccept = (data[0] >> 4) & 1;
    const uint32_t frame = FrameCreate(0, 0, 0, MissionFuzzMapLoad, nullptr, nullptr);
    FrameSubscribe(frame, UI_MSG_MISSION_MAP_LOAD);
    GcGameCmdRegister();
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    GcGameResetForTests(true);
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    FuzzSession::Feed(mc, chunks, context);
    MsgConnDestroy(mc, false, 0);

    const MissionCliContext* c = MissionCliGetContext();
    FuzzSession::Check(c != nullptr);
    FuzzSession::Check(c->districtLanguage <= 255 && c->map <= 255);
    MissionCliGetMapType(); // answers for any stored mission id
    MissionCliChatChannelsOpen();
    FuzzSession::Check(MissionCliGetGameType(c->missionId, false) <= GAME_TYPES);
    FuzzSession::Check(c->characterName[19] == 0);

    GcGameCmdUnregister();
    GcTransDestroyAll(); // the requests and connects the messages started
    FuzzFramesEnd(&frames);
    return 0;
}
