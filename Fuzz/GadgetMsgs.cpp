// Fuzz target: the game server's messages to the gadget client, as the client's channel
// parses them with every module's rows registered, so that each record that decodes
// reaches its handler: types, texts in pieces, gadget states and props without a map.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position as
// 16 bits little-endian, then the stream of server messages, handed over in the blocks
// the positions cut. Checked by the sanitizers, by the report hook (an assertion ends
// the run) and here: no type at or past the limit was stored, and the types the stream
// defined answer what they were given.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>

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

    FuzzSession::Check(PropContextGetSlot(PROP_SLOT_GADGET) != nullptr);
    FuzzSession::Check(GadgetCliGetType(GADGET_TYPE_LIMIT)->typeFlags == 0);
    FuzzSession::Check(GadgetCliGetType(GADGET_TYPE_LIMIT)->name == nullptr);

    GcGameCmdUnregister();
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
