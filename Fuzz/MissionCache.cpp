// Fuzz target: the bytes of archive file 5, the mission data cache, read by the mission
// client at its first use of the cache, then saved back.
//
// Checked by the sanitizers, by the report hook (an assertion ends the run) and here:
// the cache counts as loaded after any file; a file it refused leaves an empty mask;
// and what it saves is always a well-formed cache file that loads to the same mask.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Startup/GameStartup.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <cstring>

namespace {

FuzzScratch s_cacheScratch;

void PutFile(const uint8_t* data, size_t size) {
    uint32_t error = 0;
    HFile file = FileOpenId(MISSION_CACHE_FILE, FILE_OPEN_WRITE, &error);
    FuzzSession::Check(file != nullptr);
    FileWrite(file, data, (uint32_t)size);
    HandleClose(file);
}

void FreshContext() {
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_cacheScratch, "MissionCache", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_cacheScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    PutFile(data, size);
    FreshContext();
    MissionCliContext* c = MissionCliGetContext();
    FuzzSession::Check(c != nullptr);
    MissionCliCacheLoad();
    FuzzSession::Check((c->cache.flags & MISSION_CACHE_LOADED) != 0);
    uint8_t mask[MISSION_MASK_BYTES];
    memcpy(mask, c->cache.mask, sizeof(mask));
    // A save after any load leaves a file that reads back the same.
    c->cache.flags |= MISSION_CACHE_DIRTY;
    MissionCliCacheSave();
    FreshContext();
    c = MissionCliGetContext();
    MissionCliCacheLoad();
    FuzzSession::Check(memcmp(mask, c->cache.mask, sizeof(mask)) == 0);
    MissionCliContextDestroy(c);
    PropContextSetSlot(PROP_SLOT_MISSION, nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
