// Fuzz target: the reconnect record (archive file 11) as it may be found after a crash
// or a foreign write: arbitrary bytes stored as file 11, then asked whether a record
// for a character exists, for its address, and rejoined from. Every run must end
// without a sanitizer report or an assertion (assertions abort here); a record is
// only ever trusted when it is exactly 73 bytes, and a trusted record's address is the
// one the bytes hold.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <cstring>

namespace {

FuzzScratch s_recordScratch; // the data archive's file

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_recordScratch, "ReconnectRecord", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_recordScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 4096)
        return 0;
    uint32_t error = 0;
    HFile file = FileOpenId(11, FILE_OPEN_WRITE, &error);
    if (!file)
        abort();
    FileWrite(file, data, (uint32_t)size);
    HandleClose(file);

    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    uint8_t character[16] = {};
    if (size >= 65)
        memcpy(character, data + 49, 16);
    const bool has = MissionCliHasReconnectRecord(character);
    FuzzSession::Check(!has || size == 73);
    uint8_t address[24];
    MissionCliGetReconnectAddress(address);
    if (has)
        FuzzSession::Check(memcmp(address, data + 17, 24) == 0);
    const int rejoined = MissionCliRejoin();
    FuzzSession::Check(!has || rejoined == 1);
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
