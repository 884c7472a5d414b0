// Fuzz target: preference blobs from the servers through PrefLoadBlob. The first
// byte picks the location (even: account, odd: character), the rest is the blob.
// Each input starts from a fresh store. After the load the store is packed, loaded
// and packed again: a blob the program made itself must read back to itself, so any
// difference is a fault and aborts.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    return 0;
}

namespace {

std::vector<uint8_t> Pack(unsigned location) {
    TArray<uint8_t> blob;
    PrefBuildBlob(location, &blob);
    return std::vector<uint8_t>(blob.Data(), blob.Data() + blob.Count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    PrefResetForTests();
    // No data archive here: the local file is not read.
    ParamResetForTests();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    const unsigned location = size && (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    // An exactly sized copy, so a read beyond the blob is caught.
    std::vector<uint8_t> blob(size ? data + 1 : data, data + size);
    uint8_t* copy = blob.empty() ? nullptr : (uint8_t*)malloc(blob.size());
    if (copy)
        std::copy(blob.begin(), blob.end(), copy);
    PrefLoadBlob(location, (unsigned)blob.size(), copy);
    free(copy);

    const std::vector<uint8_t> first = Pack(location);
    if (first.size() > (location == PREF_LOCATION_ACCT ? PREF_BLOB_ACCT_MAX_BYTES : PREF_BLOB_CHAR_MAX_BYTES))
        abort();
    if (!PrefLoadBlob(location, (unsigned)first.size(), first.data()))
        abort();
    if (Pack(location) != first)
        abort();
    FrameKeyResetRemapTable();
    return 0;
}
