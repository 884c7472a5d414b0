// DownloadStandIn: STAND-IN for the install-choice dialog (see Download.h): the
// splash answers as tests script it. The dialog replaces this file.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

namespace {

DownloadStandInState s_state;
int s_splashAnswer = 1;

} // namespace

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
