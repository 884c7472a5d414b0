// DownloadStandIn: STAND-IN for the downloader's services (see Download.h). The data
// archive beside the program is opened for real; the downloads themselves wait for the
// downloader, which replaces this file.
#include "Game/Download/Download.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"

namespace {

DownloadStandInState s_state;
int s_splashAnswer = 1;
bool s_splashOpen;
unsigned s_archiveRefs; // the references DownloadInitialize took

} // namespace

void DownloadSetEnabled(bool enabled) {
    s_state.enabled = enabled;
}

int DownloadInitialize() {
    ++s_state.initializes;
    // A damaged archive is repaired by the open itself; only one that can be neither
    // loaded nor created stops the program.
    const bool opened = DownloadArchiveOpen(1);
    ++s_archiveRefs;
    StrCopy(s_state.archivePath, DownloadArchiveGetPath(), DOWNLOAD_PATH_CHARS);
    s_state.archiveError = DownloadArchiveGetLastError();
    s_state.archive = DownloadArchiveGet();
    if (!opened)
        return 0;
    DownloadRegisterExpander();
    return 1;
}

int DownloadStart(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    ++s_state.starts;
    s_state.started = true;
    return 1;
}

int DownloadCloseSplash() {
    if (!s_splashOpen)
        return 0;
    s_splashOpen = false;
    return s_splashAnswer;
}

int DownloadRunSplash(const char16_t*, uint32_t, uint32_t) {
    ++s_state.splashRuns;
    return s_splashAnswer;
}

void DownloadShutdown() {
    ++s_state.shutdowns;
    s_state.started = false;
    if (s_archiveRefs) {
        --s_archiveRefs;
        DownloadArchiveRelease();
    }
    s_state.archive = DownloadArchiveGet();
}

const DownloadStandInState* DownloadStandInGetState() {
    return &s_state;
}

void DownloadStandInSetSplashAnswer(int answer) {
    s_splashAnswer = answer;
}

void DownloadStandInReset() {
    DownloadArchiveResetForTests();
    s_archiveRefs = 0;
    s_state = DownloadStandInState{};
    s_state.archivePath[0] = 0;
    s_splashAnswer = 1;
    s_splashOpen = false;
}
