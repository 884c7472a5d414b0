// Fuzz target: the chat log's handler of posted messages, fed records of codes 45
// (whispers), 46 (notices), 48 (friend added) and 50 (friends counted) whose lengths and
// terminators the input chooses, as the network client would post them from outside
// bytes. The log holds the first whispers and is made ready part-way through.
//
// Input: a sequence of records, each {code selector byte, u16 length, length bytes};
// selector bits 0-1 pick 45, 46, 48 or 50, bit 2 makes the log ready before the record,
// bit 3 advances the clock by a minute, bit 4 sets preference 85 (whispers from party
// members, friends and trade partners only) to bit 5. Every payload lies in an allocation of its
// exact size, so a read past its end is caught by the sanitizers.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Startup.h"
#include "Game/Chat/Chat.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzFrames.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

uint32_t s_tick;
uint32_t Tick() {
    return s_tick;
}
uint64_t FileTime() {
    return 0;
}
bool Counter(uint64_t* counter) {
    *counter = s_tick;
    return true;
}
bool Frequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
const ExeClockSource kClock = {Tick, FileTime, Counter, Frequency};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    // The preferences the log reads (filter level, preference 85), without a local file.
    if (!PrefIsInitialized()) {
        ParamResetForTests();
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 65536)
        return 0;
    static const uint32_t kCodes[4] = {CHAT_POST_WHISPER, CHAT_POST_NOTICE, CHAT_POST_FRIEND_ADDED,
                                       CHAT_POST_FRIENDS_DONE};
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    ExeTimeSetClockSource(&kClock);
    s_tick = 1000;
    ChatStart();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const size_t length = data[at + 1] | (size_t)data[at + 2] << 8;
        at += 3;
        const size_t bytes = length < size - at ? length : size - at;
        std::unique_ptr<uint8_t[]> payload(new uint8_t[bytes ? bytes : 1]);
        memcpy(payload.get(), data + at, bytes);
        at += bytes;
        if (selector & 4)
            ChatLogSetReady(1);
        if (selector & 8)
            s_tick += 60000;
        if (selector & 16)
            PrefSetFlag(85, (selector >> 5) & 1);
        ChatLogOnPosted(kCodes[selector & 3], bytes ? payload.get() : nullptr, (uint32_t)bytes);
    }
    ChatLogSetReady(1);
    ChatStop();
    ExeTimeSetClockSource(nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
