// Fuzz target: the game server's messages (protocol 0) as the client's channel parses
// them, dispatched to the game module's own handlers (the transfer's reply, the
// code, the frame-time query, pings and server texts).
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position
// as 16 bits little-endian, then the stream of server messages, handed over in the
// blocks the positions cut. The harness finishes the key exchange by hand and
// encrypts the stream with the peer's cipher, so the parser sees the fuzzer's bytes.
// Checked by the sanitizers and here: no handler reads outside its record, the ping
// history keeps only values up to 5,000, and a refused block ends the receiving for
// good.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzSession.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    // A property context without a game: posts and timers have nowhere to go.
    PropContextSet(PropContextCreate(0));
    GcGameCmdRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    GcGameResetForTests(true);
    uint8_t context[8] = {}; // the game connection's receive context
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    FuzzSession::Feed(mc, chunks, context);
    GcGameTestState state;
    GcGameGetTestState(&state);
    for (uint32_t ms : state.ping)
        FuzzSession::Check(ms <= 5000);
    MsgConnDestroy(mc, false, 0);
    return 0;
}
