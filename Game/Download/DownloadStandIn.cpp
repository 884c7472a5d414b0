// DownloadStandIn: STAND-IN for the start-up update and the install-choice dialog
// (see Download.h). The update lets the game go on at once and opens no dialog; the
// splash answers as tests script it. The start-up update replaces this file.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

namespace {

DownloadStandInState s_state;
int s_splashAnswer = 1;

} // namespace

bool DownloadRunStartupUpdate(uint32_t, uint32_t, uint32_t, uint32_t) {
    return true;
}

void DownloadCloseDialog() {
    // No update dialog is ever open.
}

int DownloadRunSplash(const char16_t*, uint32_t, uint32_t) {
    ++s_state.splashRuns;
    return s_splashAnswer;
}

const DownloadStandInState* DownloadStandInGetState() {
    return &s_state;
}

void DownloadStandInSetSplashAnswer(int answer) {
    s_splashAnswer = answer;
}

void DownloadStandInReset() {
    s_state = DownloadStandInState{};
    s_splashAnswer = 1;
}
