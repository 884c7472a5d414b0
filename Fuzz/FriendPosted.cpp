// Fuzz target: the friend table fed the posted records of codes 38 (request replies),
// 39 (renames), 40 (map reports) and 44 (status reports) whose lengths and names the
// input chooses, as the network client posts them from outside bytes, with the
// player's own changes in between. Every payload lies in an allocation of its exact
// size; after each step the table's counts, free ids and name and GUID tables must
// agree with its records.
//
// Input: the friend steps of Fuzz/FuzzFriendSteps.h.
#include "Base/Rtl/Startup.h"
#include "Game/Friend/Friend.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzFriendSteps.h"

#include <cstdlib>

namespace {

void Swallow(const FriendRequest&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    if (!PrefIsInitialized()) {
        ParamResetForTests();
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    FriendSetRequestObserver(Swallow);
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    FriendStart();
    size_t at = 0;
    FuzzFriendStep step;
    while (FuzzFriendNextStep(data, size, &at, &step)) {
        FuzzFriendOwnChanges(step);
        FuzzFriendPost(step);
        if (!FriendTableCheck())
            __builtin_trap();
    }
    FriendStop();
    if (!FriendTableCheck())
        __builtin_trap();
    FuzzFramesEnd(&frames);
    return 0;
}
