// Fuzz target: the friend table fed the posted records of codes 38 (request replies),
// 39 (renames), 40 (map reports) and 44 (status reports) whose lengths and names the
// input chooses, as the network client posts them from outside bytes, with the
// player's own changes in between. Every payload lies in an allocation of its exact
// size; after each step the table's counts, free ids and name and GUID tables must
// agree with its records.
//
// Input: a sequence of records {selector byte, u8 length, length bytes}; selector bits
// 0-1 pick 38, 39, 40 or 44; bit 2 first adds a local record named by the payload's
// first byte; bit 3 first moves or removes (bit 4) the record whose id is the payload's
// first byte.
#include "Base/Rtl/Startup.h"
#include "Game/Friend/Friend.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzFrames.h"

#include <cstdlib>
#include <cstring>
#include <memory>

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
    static const uint32_t kCodes[4] = {FRIEND_POST_UPDATE, FRIEND_POST_RENAME, FRIEND_POST_MAP, FRIEND_POST_STATUS};
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    FriendStart();
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const size_t bytes = length < size - at ? length : size - at;
        std::unique_ptr<uint8_t[]> payload(new uint8_t[bytes ? bytes : 1]);
        memcpy(payload.get(), data + at, bytes);
        at += bytes;
        const uint8_t first = bytes ? payload[0] : 0;
        if (selector & 4) {
            const char16_t name[3] = {u'p', (char16_t)(u'a' + first % 26), 0};
            FriendAdd(name, name, 3 + (first & 1));
        }
        if (selector & 8) {
            if (selector & 16)
                FriendRemove(first % 16);
            else
                FriendSetCategory(first % 16, (selector >> 5) % FRIEND_CATEGORIES);
        }
        FriendOnPosted(kCodes[selector & 3], bytes ? payload.get() : nullptr, (uint32_t)bytes);
        if (!FriendTableCheck())
            __builtin_trap();
    }
    FriendStop();
    if (!FriendTableCheck())
        __builtin_trap();
    FuzzFramesEnd(&frames);
    return 0;
}
