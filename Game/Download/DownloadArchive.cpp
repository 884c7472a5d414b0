// DownloadArchive: the downloader owns the program's data archive while it runs.
//
// The archive "<prefix>.dat" beside the program is opened (or created) with a
// reference count, made the default archive for file ids and given to every user;
// its file interface goes to the file client. Opening is tried up to 10 times, 500 ms
// apart, since another copy of the program or a virus scanner may hold the file for a
// moment; a user without the rights to write there is not kept waiting (the first
// failure ends the start silently), and after the last try the user is told which
// file could not be opened. The last release writes the pending index changes back and
// closes the file. While the archive repairs itself at opening, its progress is shown.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstText.h"

namespace {

constexpr unsigned OPEN_TRIES = 10;
constexpr uint32_t OPEN_RETRY_MS = 500;
constexpr unsigned TEXT_ARCHIVE_OPEN = 10; // embedded text: the archive cannot be opened
constexpr uint32_t REPAIR_BAR_MAX = 4096;

constexpr AlertRect REPAIR_TEXT = {80, 298, 404, 326};
constexpr AlertRect REPAIR_BAR = {80, 330, 404, 334};
constexpr int32_t REPAIR_BAR_ID = 1;

struct ArchiveOwner {
    HArchive archive = nullptr;
    void* archiveInterface = nullptr;
    uint32_t refCount = 0;
    uint32_t lastError = 0;
    char16_t path[DOWNLOAD_PATH_CHARS] = {};
    DownloadRepairState repair = {};
    CDownloadDlg* repairDlg = nullptr; // open only while a repair runs
};
ArchiveOwner s_owner;

void ShowRepair(uint32_t bar) {
    DownloadRepairState& repair = s_owner.repair;
    repair.bar = bar;
    ++repair.updates;
    s_owner.repairDlg->SetValue(REPAIR_BAR_ID, bar);
    s_owner.repairDlg->Repaint();
    s_owner.repairDlg->Pump();
}

} // namespace

// The archive's check and repair at opening: the bar follows done of total.
void DownloadRepairProgress(uint32_t done, uint32_t total) {
    DownloadRepairState& repair = s_owner.repair;
    if (done != total) {
        if (!s_owner.repairDlg) {
            LogMsgAnsi(LOG_DEBUG, "Download: Repairing data archive...");
            CDownloadDlg* dlg = new CDownloadDlg;
            dlg->AddCommonLayout(0);
            dlg->AddText(0, REPAIR_TEXT, 0xFF464646, 0, "Repairing data archive...");
            dlg->AddBar(REPAIR_BAR_ID, REPAIR_BAR, 0xFFE0E0E0, 0);
            s_owner.repairDlg = dlg;
            repair.open = true;
            repair.window = OsWindowGetHandle(dlg);
            ++repair.shown;
        }
        ShowRepair(total ? (uint32_t)((uint64_t)done * REPAIR_BAR_MAX / total) : 0);
    } else if (s_owner.repairDlg) {
        ShowRepair(REPAIR_BAR_MAX);
        delete s_owner.repairDlg;
        s_owner.repairDlg = nullptr;
        repair.open = false;
    }
}

bool DownloadArchiveOpen(uint32_t flag) {
    ++s_owner.refCount;
    if (s_owner.archive || !flag)
        return true;
    PathGetProgramDir(s_owner.path, DOWNLOAD_PATH_CHARS);
    StrCat(s_owner.path, PropGetProductPrefix(), DOWNLOAD_PATH_CHARS);
    StrCat(s_owner.path, u".dat", DOWNLOAD_PATH_CHARS);
    HArchive archive = nullptr;
    for (unsigned attempt = 0; attempt < OPEN_TRIES && !archive; ++attempt) {
        if (attempt)
            DownloadSleep(OPEN_RETRY_MS);
        uint32_t error = 0;
        archive = ArchiveOpen(s_owner.path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, DownloadRepairProgress);
        s_owner.lastError = archive ? 0 : error;
        if (!archive && !attempt && !InstallIsAdmin())
            return false; // this user could not write there anyway
    }
    if (!archive) {
        LogMsgAnsi(LOG_ERROR, "Download: the data archive could not be opened (%u)", s_owner.lastError);
        char message[1024];
        char16_t shown[OS_PATH_SHOWN_CHARS];
        StrPrintfAnsi(message, sizeof(message), ConstTxtEmbGet(TEXT_ARCHIVE_OPEN),
                      OsPathForMessage(s_owner.path, shown, OS_PATH_SHOWN_CHARS));
        DownloadErrorDialog(message);
        return false;
    }
    OsSetFileAnyoneAccess(s_owner.path);
    ArchiveSetDefault(archive);
    s_owner.archive = archive;
    s_owner.archiveInterface = FileGetImpl(archive);
    return true;
}

void DownloadArchiveRelease() {
    ASSERTMSG(s_owner.refCount, "s_archiveRefCount");
    if (!s_owner.refCount || --s_owner.refCount)
        return;
    if (s_owner.archive) {
        FileArchiveSetAutoWriteBack(s_owner.archive, true); // writes what is pending
        HandleClose(s_owner.archive);
        s_owner.archive = nullptr;
        s_owner.archiveInterface = nullptr;
    }
}

void* DownloadArchiveGetInterface() {
    ASSERTMSG(s_owner.archiveInterface, "s_archiveInterface");
    ASSERTMSG(s_owner.refCount, "s_archiveRefCount");
    return s_owner.archiveInterface;
}

HArchive DownloadArchiveGet() {
    return s_owner.archive;
}

void DownloadArchiveSetWriteBack(bool enabled) {
    ASSERTMSG(s_owner.archive, "s_archive");
    ASSERTMSG(s_owner.refCount, "s_archiveRefCount");
    if (s_owner.archive)
        FileArchiveSetAutoWriteBack(s_owner.archive, enabled);
}

const char16_t* DownloadArchiveGetPath() {
    return s_owner.path;
}

uint32_t DownloadArchiveGetLastError() {
    return s_owner.lastError;
}

const DownloadRepairState* DownloadGetRepairState() {
    return &s_owner.repair;
}

void DownloadArchiveResetForTests() {
    if (s_owner.archive)
        HandleClose(s_owner.archive);
    delete s_owner.repairDlg;
    s_owner = ArchiveOwner{};
    DownloadSetSleepProc(nullptr);
}
