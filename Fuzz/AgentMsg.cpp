// Fuzz target: the game server's movement messages (protocol 0, ids 30 to 47) as the
// client's channel parses them, handed in order to the agent module's handlers.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position
// as 16 bits little-endian, then the stream of server messages, handed over in the
// blocks the positions cut; the harness encrypts the stream with the peer's cipher,
// so the parser sees the fuzzer's bytes. Every input runs in a fresh agent state (a
// property context of its own, a world of 20,000 units square, kinds 1 and 2
// registered), beside the engine's states (text among them) as in the client: the
// stream reaches every module's rows, and some compose texts (the file requests some
// make go to a stand-in file client that keeps none). Checked by the
// sanitizers and the assertion hook: no handler reads outside its record, none trips
// an assertion, and every agent object goes with the context.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Net/FileCli/FileCli.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzSession.h"

namespace {

void Notify(const AgentNotifyRecord*) {}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    *notify = Notify;
    *user = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // The client's contexts always hold the text state: the other modules' rows the
    // stream also reaches compose texts (a PvP unlock's name, for one).
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    GcGameCmdRegister();
    // The client starts its file client before any server message; here the file requests
    // some rows make (message 105's, for one) go to one that takes them and keeps none:
    // the real one, never started, would keep each input's tasks past its context.
    static const DownloadFileCliProcs s_files = {
        [](HArchive, uint32_t) {},
        [] {},
        [](const uint32_t*, uint32_t, uint32_t) -> uint32_t { return 1; },
        [](uint32_t) {},
        [](uint32_t) -> uint32_t { return FILECLI_STATE_CONNECTING; },
        [](FileCliProgress*) -> uint32_t { return 0; },
        []() -> bool { return false; },
        [](uint32_t) {},
        [](uint32_t*) -> uint32_t { return 0; },
        []() -> uint32_t { return 0; },
    };
    DownloadSetFileCliProcs(&s_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    AgentRegisterDef(QV_AGENTDEF_CHAR, Factory);
    AgentRegisterDef(QV_AGENTDEF_GADGET, Factory);
    const float rect[4] = {-10000, -10000, 10000, 10000};
    AgentSetWorldDims(rect);
    uint8_t receive[8] = {}; // the game connection's receive context
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, receive, &chunks.payload);
    FuzzSession::Feed(mc, chunks, receive);
    MsgConnDestroy(mc, false, 0);
    // Frames after the messages run what they scheduled.
    for (int frame = 0; frame < 8; ++frame)
        AgentUpdate(250);
    AgentRemoveAll(true);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
