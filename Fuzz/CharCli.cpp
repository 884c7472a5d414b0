// Fuzz target: the game server's messages as the client's channel parses them, with
// the character module's rows registered beside the game connection's own, so that
// every record that decodes reaches the character client's handlers.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position
// as 16 bits little-endian, then the stream of server messages, handed over in the
// blocks the positions cut. Checked by the sanitizers, by the report hook (an
// assertion fails the run) and here: no id-indexed array of the character context
// grows past its id bound, and every per-agent name is terminated within its message's
// 32 units.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzSession.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    // A property context with the modules' states (the character client's among them).
    PropContextSet(PropContextCreate(0));
    GcGameCmdRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    FuzzSession::Check(CharCliGetContext() != nullptr);
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    GcGameResetForTests(true);
    CharCliReset();
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    FuzzSession::Feed(mc, chunks, context);
    const CharCliContext* c = CharCliGetContext();
    FuzzSession::Check(c->playerArray.Count() <= CHAR_PLAYER_ID_LIMIT);
    FuzzSession::Check(c->npcClassArray.Count() <= CHAR_NPC_CLASS_LIMIT);
    FuzzSession::Check(c->agentCharArray.Count() <= AGENT_ID_LIMIT);
    for (const CharCliAgentChar& record : c->agentCharArray)
        FuzzSession::Check(!record.name || StrLen(record.name) < 32);
    MsgConnDestroy(mc, false, 0);
    return 0;
}
