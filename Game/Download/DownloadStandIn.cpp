// DownloadStandIn: STAND-IN for the downloader's services (see Download.h). The data
// archive beside the program is opened for real; the downloads themselves wait for the
// downloader, which replaces this file.
#include "Game/Download/Download.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstText.h"
#include "Platform/Dialog/PlatDialog.h"

namespace {

DownloadStandInState s_state;
int s_splashAnswer = 1;
bool s_splashOpen;

constexpr unsigned DOWNLOAD_PATH_CHARS = 260;
constexpr unsigned DOWNLOAD_TEXT_ARCHIVE_OPEN = 10; // embedded text: the archive cannot be opened

} // namespace

void DownloadSetEnabled(bool enabled) {
    s_state.enabled = enabled;
}

int DownloadInitialize() {
    ++s_state.initializes;
    if (s_state.archive)
        return 1;
    char16_t path[DOWNLOAD_PATH_CHARS];
    PathGetProgramDir(path, DOWNLOAD_PATH_CHARS);
    StrCat(path, PropGetProductPrefix(), DOWNLOAD_PATH_CHARS);
    StrCat(path, u".dat", DOWNLOAD_PATH_CHARS);
    StrCopy(s_state.archivePath, path, DOWNLOAD_PATH_CHARS);
    uint32_t error = 0;
    // A damaged archive is repaired by the open itself; only one that can be neither
    // loaded nor created stops the program.
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    s_state.archiveError = error;
    if (!archive) {
        // Say why the program stops: the archive is a folder or a pipe, or another
        // copy of the program holds it.
        char message[1024];
        StrPrintfAnsi(message, sizeof(message), ConstTxtEmbGet(DOWNLOAD_TEXT_ARCHIVE_OPEN), path);
        PlatDialogMessageBox("Veldrun", message, PLAT_MB_OK | PLAT_MB_TASKMODAL);
        return 0;
    }
    s_state.archive = archive;
    ArchiveSetDefault(archive);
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
    if (s_state.archive) {
        HandleClose(s_state.archive);
        s_state.archive = nullptr;
    }
}

const DownloadStandInState* DownloadStandInGetState() {
    return &s_state;
}

void DownloadStandInSetSplashAnswer(int answer) {
    s_splashAnswer = answer;
}

void DownloadStandInReset() {
    if (s_state.archive)
        HandleClose(s_state.archive);
    s_state = DownloadStandInState{};
    s_state.archivePath[0] = 0;
    s_splashAnswer = 1;
    s_splashOpen = false;
}
