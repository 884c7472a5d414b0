// CpsApi: the composite models' services to the rest of the client.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/Log.h"

namespace {

bool s_initialized;

} // namespace

void CpsInit() {
    CpsDataLoad(CPS_DATA_FILE_ID);
    s_initialized = true;
}

void CpsShutdown() {
    LogMsgAnsi(LOG_DEBUG, "Composite: CpsShutdown");
    CpsCacheClear();
    s_initialized = false;
}

bool CpsIsInitializedForTests() {
    return s_initialized;
}
