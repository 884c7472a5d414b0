// DownloadStartup: the start-up update, run once before the game window exists.
//
// The file server names the current executable's file id; when it differs from the id
// this executable was built as (or the run installs), the new executable is downloaded
// and handed to the self-patch or the install actions, which start it, and this run
// ends. Otherwise the start-up manifest is downloaded and the game goes on. Progress
// and failures are shown in the update dialog, which stays open after a successful
// update until DownloadCloseDialog (the game's first screen replaces it).
//
// In install mode the install dialog asks for the folder (after the connection) and
// the new executable goes to the install actions instead; a failed install says so.
//
// Guarantees: the update never goes on past a file-client failure without the user
// having seen the failure screen (or there being no user to see it); a new executable
// that could not be written or started ends the update with false, never with true.
#include "Game/Download/Download.h"

#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Install/InFolder.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstText.h"
#include "Net/FileCli/FileCli.h"

namespace {

constexpr uint32_t PASS_WAIT_MS = 10;
constexpr uint32_t REDRAW_MS = 200;
constexpr uint32_t EXE_IO_ACCESS_DENIED = 4; // the file layer's code
constexpr uint32_t RELAUNCH_IMAGE = 0x1;     // relaunch with " -image"
constexpr uint32_t MANIFEST_WORD = 2;        // high priority
constexpr uint32_t MANIFEST_WORD_ALL = 0x42; // high priority, the whole dependency list

// Text styles of the dialogs.
constexpr uint32_t STYLE_STATUS = 32;
constexpr uint32_t STYLE_FILES = 34;
constexpr uint32_t STYLE_FAILURE = 48;

constexpr int32_t BAR_ID = 2;
constexpr int32_t STATUS_ID = 3;
constexpr int32_t FILES_ID = 4;
constexpr int32_t FAILURE_OK_ID = 6;

constexpr const char* kConnectFailure =
    "Unable To Connect\n\nVeldrun is unable to connect to the Tolhaven network. Please verify that your Internet "
    "connection is working, or try again in a few minutes.";

constexpr const char* kInstallFailure =
    "Unable To Install\n\nThe installer could not write Veldrun to the specified directory. Please check that you "
    "have administrative access, that you have permission to install programs in the specified directory, and that "
    "there is sufficient space available on the drive.";

// What a pass hands the dialog: the file client's overall state and progress record.
struct PassProgress {
    uint32_t overall;
    FileCliProgress progress;
};

const DownloadStartupProcs* s_procs;
bool s_installMode;
bool s_handedOver;    // the new executable runs; this process ends normally
bool s_imageComplete; // an image run has the whole content; this process ends normally
char16_t s_installDir[DOWNLOAD_PATH_CHARS];

// The update and install dialogs: the install dialog also shows a failed install.
class CStartupDlg : public CDownloadDlg {
public:
    virtual void ShowInstallFailure() {}
};

CStartupDlg* s_dlg;

// The update dialog. 0: build the connecting screen; 1: progress; 2: the failure
// screen; 3: the failure was confirmed, the update ends.
class CUpdateDlg : public CStartupDlg {
public:
    bool Update(uint32_t clientState, const void* progress) override {
        const PassProgress& pass = *(const PassProgress*)progress;
        if (m_state == 0) {
            BuildConnecting();
            m_state = 1;
        }
        if (m_state == 1) {
            if (clientState > FILECLI_STATE_DONE)
                ShowFailure();
            else
                ShowProgress(pass);
        }
        // The quit message (Ctrl+C) ends the update; the program's loop then ends too.
        if (DownloadQuitAsked() || !Pump())
            return false;
        // Nobody can confirm the failure without a user: told, and as if confirmed.
        if (m_state == 2 && !OsWindowUserPresent()) {
            OsWindowTellUnattended("Veldrun", kConnectFailure);
            m_state = 3;
        }
        return m_state != 3;
    }
    bool ReadyToInstall() override { return m_state == 1; }
    void Command(int32_t id) override {
        if (m_state == 2 && id == FAILURE_OK_ID)
            m_state = 3;
    }
    // Closing the window stops the update as confirming a failure does.
    void CloseRequest() override { m_state = 3; }

private:
    void BuildConnecting() {
        Clear();
        AddCommonLayout(0);
        AddText(STATUS_ID, {28, 234, 484, 254}, 0xFFE0E0E0, STYLE_STATUS, "Connecting to Tolhaven");
        AddText(FILES_ID, {28, 234, 484, 254}, 0xFFE0E0E0, STYLE_FILES, "");
        AddPercentBar(BAR_ID, {28, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0, 0);
        m_drawn = false;
        Repaint();
    }
    void ShowFailure() {
        Clear();
        AddCommonLayout(0);
        AddFill(0, {20, 180, 492, 340}, 0xC0C02040);
        AddFrame(0, {20, 180, 492, 340}, 0xFFC02040);
        AddText(0, {24, 184, 470, 334}, 0xFFFFFFE0, STYLE_FAILURE, kConnectFailure);
        AddButton(FAILURE_OK_ID, {400, 308, 484, 332}, 0xFFD4D0C8, 0xFF000000, 0, "OK", ALERT_CTL_DEFAULT);
        Repaint();
        m_state = 2;
    }
    void ShowProgress(const PassProgress& pass) {
        DownloadTrackReport report;
        DownloadTrackGetReport(pass.overall, pass.progress, &report);
        const uint32_t now = ExeTimeGetMs();
        if (m_drawn && ((now - m_lastDrawMs < REDRAW_MS && report.percent != 100) || report.change == m_lastValue))
            return;
        m_drawn = true;
        m_lastDrawMs = now;
        m_lastValue = report.change;
        char status[64];
        char files[64];
        DownloadStartupTexts(report, status, sizeof(status), files, sizeof(files));
        SetValue(BAR_ID, report.percent);
        SetText(STATUS_ID, status);
        SetText(FILES_ID, files);
        // The report changes with every byte and every sample of the rate, most of
        // which the texts do not show: the window is painted again only when its
        // controls changed.
        if (m_dirty)
            Repaint();
    }

    bool m_drawn = false;
};

// Install dialog (a first install). 0: build the connecting screen; 1: connecting,
// the bar creeping up, then the glow once connected; 2: the folder screen; 3: the
// folder confirmed, checked next; 4: downloading, ready to install; 5: the connection
// failure shown; 6: the install failure shown; 7: the update ends.
constexpr int32_t INSTALL_BAR_ID = 5;
constexpr int32_t GLOW_ID = 1;
constexpr int32_t CHANGE_ID = 2;
constexpr int32_t FOLDER_OK_ID = 3;
constexpr int32_t INSTALL_OK_ID = 4;
constexpr uint32_t STYLE_INSTALL = ALERT_TEXT_ROW22;
constexpr uint32_t CONNECTED_MS = 750; // the bar runs at least this long
constexpr uint32_t GLOW_MS = 500;      // the glow shows this long before going on
constexpr uint32_t INSTALL_TEXT_COLOUR = 0xFFE0E0E0;
constexpr uint32_t INSTALL_BAR_COLOUR = 0xFF464646;
constexpr uint32_t BUTTON_FACE = 0xFFD4D0C8;
constexpr uint32_t BLACK = 0xFF000000;
constexpr AlertRect kInstallBar = {80, 330, 404, 334};
constexpr AlertRect kInstallText = {60, 298, 502, 326};
constexpr AlertRect kSmallImage = {415, 292, 495, 356};

enum : int32_t {
    INSTALL_BUILD,
    INSTALL_CONNECTING,
    INSTALL_FOLDER,
    INSTALL_FOLDER_CONFIRMED,
    INSTALL_DOWNLOADING,
    INSTALL_CONNECT_FAILED,
    INSTALL_FAILED,
    INSTALL_END,
};

class CInstallDlg : public CStartupDlg {
public:
    bool Update(uint32_t clientState, const void* progress) override {
        const PassProgress& pass = *(const PassProgress*)progress;
        const uint32_t now = ExeTimeGetMs();
        if (m_state == INSTALL_BUILD) {
            BuildConnecting();
            m_start = now;
            m_state = INSTALL_CONNECTING;
        }
        if (m_state == INSTALL_CONNECTING) {
            if (clientState > FILECLI_STATE_DONE)
                ShowFailure(kConnectFailure, INSTALL_CONNECT_FAILED);
            else
                Connecting(clientState, now);
        }
        if (m_state == INSTALL_FOLDER_CONFIRMED) {
            // Refusals tell the user why in a message box; the folder can be changed then.
            if (InFolderValidate(OsWindowGetHandle(this), DOWNLOAD_PATH_CHARS, s_installDir)) {
                ShowDownload();
                m_state = INSTALL_DOWNLOADING;
            } else {
                ShowFolder();
            }
        }
        if (m_state == INSTALL_DOWNLOADING) {
            if (clientState > FILECLI_STATE_DONE) {
                ShowFailure(kConnectFailure, INSTALL_CONNECT_FAILED);
            } else {
                DownloadTrackReport report;
                DownloadTrackGetReport(pass.overall, pass.progress, &report);
                if (report.change != m_lastValue) {
                    m_lastValue = report.change;
                    SetValue(INSTALL_BAR_ID, report.fraction);
                    Repaint();
                }
            }
        }
        // The quit message (Ctrl+C) ends the update; the program's loop then ends too.
        if (DownloadQuitAsked() || !Pump())
            return false;
        // Nobody could choose a folder or confirm a failure: the install ends (a failure
        // is told first).
        if (!OsWindowUserPresent() &&
            (m_state == INSTALL_FOLDER || m_state == INSTALL_CONNECT_FAILED || m_state == INSTALL_FAILED)) {
            if (m_state != INSTALL_FOLDER)
                OsWindowTellUnattended("Veldrun", m_failure);
            m_state = INSTALL_END;
        }
        return m_state != INSTALL_END;
    }
    bool ReadyToInstall() override { return m_state == INSTALL_DOWNLOADING; }
    void ShowInstallFailure() override { ShowFailure(kInstallFailure, INSTALL_FAILED); }
    void Command(int32_t id) override {
        if (m_state == INSTALL_FOLDER && id == CHANGE_ID) {
            char16_t folder[DOWNLOAD_PATH_CHARS];
            StrCopy(folder, s_installDir, DOWNLOAD_PATH_CHARS);
            if (InFolderRunDialog(DOWNLOAD_PATH_CHARS, folder)) {
                StrCopy(s_installDir, folder, DOWNLOAD_PATH_CHARS);
                ShowFolder();
            }
        } else if (m_state == INSTALL_FOLDER && id == FOLDER_OK_ID) {
            ShowDownload();
            m_state = INSTALL_FOLDER_CONFIRMED;
        } else if ((m_state == INSTALL_CONNECT_FAILED || m_state == INSTALL_FAILED) && id == INSTALL_OK_ID) {
            m_state = INSTALL_END;
        }
    }
    void CloseRequest() override { m_state = INSTALL_END; }

private:
    void BuildConnecting() {
        Clear();
        AddCommonLayout(0);
        AddBar(INSTALL_BAR_ID, kInstallBar, INSTALL_BAR_COLOUR, 0);
        AddText(0, kInstallText, INSTALL_TEXT_COLOUR, STYLE_INSTALL, "Connecting to Tolhaven...");
        m_bar = 0;
        Repaint();
    }
    // The bar creeps up until the client is connected and has run long enough; then
    // it is full and the glow runs for a moment before the next screen.
    void Connecting(uint32_t clientState, uint32_t now) {
        const uint32_t elapsed = now - m_start;
        if (!m_glowing) {
            uint32_t fraction = DownloadConnectingFraction(elapsed);
            if (clientState >= FILECLI_STATE_CONNECTED && elapsed >= CONNECTED_MS) {
                fraction = DOWNLOAD_FRACTION_ONE;
                m_glowing = true;
                m_glowStart = now;
                m_glowTime = 0;
                AddImage(0, kSmallImage, &g_downloadSmall);
                AddGlow(GLOW_ID, kSmallImage, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A, &m_glowTime);
            }
            if (fraction > m_bar) { // never falls back
                m_bar = fraction;
                SetValue(INSTALL_BAR_ID, fraction);
            }
            return;
        }
        m_glowTime = (now - m_glowStart) / 2;
        m_dirty = true;
        if (now - m_glowStart < GLOW_MS)
            return;
        char16_t installed[DOWNLOAD_PATH_CHARS];
        if (InstallGetPath(DOWNLOAD_PATH_CHARS, installed)) {
            ShowDownload();
            m_state = INSTALL_FOLDER_CONFIRMED;
        } else {
            ShowFolder();
        }
    }
    void ShowFolder() {
        Clear();
        AddCommonLayout(0);
        char folder[DOWNLOAD_PATH_CHARS * 3];
        StrToUtf8(folder, s_installDir, sizeof(folder));
        AddFill(0, {15, 230, 404, 254}, 0xFFFFFFFF);
        AddFrame(0, {15, 230, 404, 254}, BLACK);
        AddImage(0, {22, 234, 38, 252}, &g_downloadFolder);
        AddText(0, {42, 234, 402, 252}, BLACK, 0, folder);
        AddButton(CHANGE_ID, {417, 230, 496, 254}, BUTTON_FACE, BLACK, 0, "Change...");
        AddButton(FOLDER_OK_ID, {417, 258, 496, 282}, BUTTON_FACE, BLACK, 0, "OK", ALERT_CTL_DEFAULT);
        Repaint();
        m_state = INSTALL_FOLDER;
    }
    void ShowDownload() {
        Clear();
        AddCommonLayout(0);
        AddBar(INSTALL_BAR_ID, kInstallBar, INSTALL_BAR_COLOUR, 0);
        AddText(0, kInstallText, INSTALL_TEXT_COLOUR, STYLE_INSTALL, "Downloading...");
        AddImage(0, kSmallImage, &g_downloadSmall);
        m_lastValue = 0;
        Repaint();
    }
    void ShowFailure(const char* text, int32_t state) {
        m_failure = text;
        Clear();
        AddCommonLayout(0);
        AddMessagePanel(458, text, INSTALL_OK_ID);
        Repaint();
        m_state = state;
    }

    uint32_t m_start = 0;
    uint32_t m_bar = 0;
    bool m_glowing = false;
    uint32_t m_glowStart = 0;
    uint32_t m_glowTime = 0;
    const char* m_failure = "";
};

bool IsAdmin() {
    return s_procs && s_procs->isAdmin ? s_procs->isAdmin() : InstallIsAdmin();
}

void GetProgramFile(char16_t* dst, unsigned chars) {
    if (s_procs && s_procs->getProgramFile)
        s_procs->getProgramFile(dst, chars);
    else
        PathGetProgramFile(dst, chars);
}

uint32_t BuiltInProgramId() {
    return s_procs && s_procs->programFileId ? s_procs->programFileId : ConstManifestGetFileId();
}

void CloseDlg() {
    if (s_dlg) {
        s_dlg->Destroy(true);
        s_dlg = nullptr;
    }
}

enum ProbeResult { PROBE_OPENED, PROBE_FAILED, PROBE_DENIED };

// Whether the executable can be replaced: its path with ".tmp", then ".000", opened
// for writing. Denied access to a user without rights ends the probe at once: no
// other name would open either.
ProbeResult ProbeReplace() {
    char16_t program[DOWNLOAD_PATH_CHARS];
    GetProgramFile(program, DOWNLOAD_PATH_CHARS);
    static const char16_t* const kExtensions[] = {u".tmp", u".000"};
    for (const char16_t* extension : kExtensions) {
        char16_t path[DOWNLOAD_PATH_CHARS];
        PathSetExt(path, program, extension, DOWNLOAD_PATH_CHARS);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        if (file) {
            // Every user may already write it: POSIX modes give the owner's rights here.
            HandleClose(file);
            return PROBE_OPENED;
        }
        LogMsgAnsi(LOG_DEBUG, "Download: the replacement probe failed with error %u", error);
        if (error == EXE_IO_ACCESS_DENIED && !IsAdmin())
            return PROBE_DENIED;
    }
    return PROBE_FAILED;
}

// Hands the downloaded executable to the install actions or the self-patch; true when
// the new executable was started.
bool ApplyPatch(uint32_t fileId, uint32_t relaunchFlags) {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    ASSERTMSG(file, "file");
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* image = FileLock(file, &bytes);
    char16_t name[32];
    StrPrintf(name, 32, u"%s.exe", PropGetProductPrefix());
    char16_t target[DOWNLOAD_PATH_CHARS];
    PathJoin(target, s_installDir, name, DOWNLOAD_PATH_CHARS);
    bool started = false;
    if (!image) {
        LogMsgAnsi(LOG_ERROR, "Download: the new executable %u cannot be read", fileId);
    } else if (s_installMode) {
        started = s_procs && s_procs->install ? s_procs->install(image, bytes, target, nullptr)
                                              : InstallApply(image, bytes, target, nullptr);
    } else {
        const bool addImage = (relaunchFlags & RELAUNCH_IMAGE) != 0;
        if (s_procs && s_procs->selfPatch) {
            started = s_procs->selfPatch(image, bytes, target, addImage);
        } else {
            // Failing to write or start ends the process there.
            OsPatchWriteAndRun(image, bytes, target, addImage);
            started = true;
        }
    }
    if (image)
        FileUnlock(file, image);
    HandleClose(file);
    return started;
}

} // namespace

void DownloadStartupTexts(const DownloadTrackReport& report, char* status, unsigned statusBytes, char* files,
                          unsigned filesBytes) {
    const uint32_t rate = (report.rate + 512) / 1024;
    switch (report.phase) {
        case DOWNLOAD_PHASE_DOWNLOADING:
            if (report.bytes < 1024000)
                StrPrintfAnsi(status, statusBytes, "Downloading %uKB (%uKB/sec)", report.bytes / 1024, rate);
            else
                StrPrintfAnsi(status, statusBytes, "Downloading %u.%uMB (%uKB/sec)", report.bytes / 1024000,
                              (report.bytes / 102400) % 10, rate);
            break;
        case DOWNLOAD_PHASE_EXPANDING:
            StrPrintfAnsi(status, statusBytes, "Decompressing");
            break;
        case DOWNLOAD_PHASE_COMPLETE:
            StrPrintfAnsi(status, statusBytes, "Loading");
            break;
        case DOWNLOAD_PHASE_FAILED:
            StrPrintfAnsi(status, statusBytes, "Download failed!");
            break;
        default:
            StrPrintfAnsi(status, statusBytes, "Connecting to Tolhaven");
            break;
    }
    if (report.filesRemaining < 0)
        files[0] = 0;
    else
        StrPrintfAnsi(files, filesBytes, report.filesRemaining == 1 ? "%u file remaining" : "%u files remaining",
                      (uint32_t)report.filesRemaining);
}

bool DownloadRunStartupUpdate(uint32_t installMode, uint32_t imageOnly, uint32_t installFromMedia,
                              uint32_t relaunchFlags) {
    const DownloadFileCliProcs& cli = DownloadFileCli();
    s_installMode = installMode != 0;
    s_handedOver = false;
    s_imageComplete = false;
    if (s_installMode && !IsAdmin()) {
        LogMsgAnsi(LOG_ERROR, "Download: installing needs administrator rights");
        return false;
    }
    InFolderGetDefaultPath(DOWNLOAD_PATH_CHARS, s_installDir);

    uint32_t step = 0;
    uint32_t task = 0; // none
    uint32_t c = (uint32_t)-1;
    uint32_t programId = 0;
    for (;;) {
        PassProgress pass = {};
        // The state of a task (or of the program file's id), read again when the
        // overall state says the client finished while the task seemed not to.
        const auto readState = [&](auto read) {
            cli.archiveUpdate();
            uint32_t state = read();
            pass.overall = cli.getProgress(&pass.progress);
            if (pass.overall >= FILECLI_STATE_DONE && state < FILECLI_STATE_DONE)
                state = read();
            return state;
        };
        switch (step) {
            case 0:
                c = readState([&] { return cli.getProgramFileId(&programId); });
                if (c > FILECLI_STATE_DONE) {
                    step = 6;
                } else if (c == FILECLI_STATE_DONE) {
                    const bool needed = programId != BuiltInProgramId();
                    if (ProbeReplace() == PROBE_DENIED) {
                        LogMsgAnsi(LOG_ERROR, "Download: the executable cannot be replaced");
                        CloseDlg();
                        return false;
                    }
                    step = s_installMode || needed ? 1 : 3;
                }
                break;
            case 1:
                if (!task)
                    task = cli.requestProgramFile();
                c = readState([&] { return cli.getTaskState(task); });
                if (c > FILECLI_STATE_DONE)
                    step = 6;
                else if (c == FILECLI_STATE_DONE)
                    step = 2;
                break;
            case 3:
                if (installFromMedia || s_installMode) {
                    CloseDlg();
                    if (!DownloadInstallFromMedia()) {
                        LogMsgAnsi(LOG_DEBUG, "Download: the install from discs was cancelled or failed");
                        return false;
                    }
                }
                task = 0;
                step = 4;
                pass.overall = cli.getProgress(&pass.progress);
                break;
            case 4: {
                unsigned count = 0;
                const uint32_t* ids = DownloadManifestIds(0, &count);
                if (!ids || !count) {
                    // Nothing to fetch before the game: the manifest is complete.
                    c = FILECLI_STATE_DONE;
                    step = 5;
                    pass.overall = cli.getProgress(&pass.progress);
                    break;
                }
                if (!task)
                    task = cli.requestFiles(ids, count, imageOnly ? MANIFEST_WORD_ALL : MANIFEST_WORD);
                c = readState([&] { return cli.getTaskState(task); });
                if (c > FILECLI_STATE_DONE)
                    step = 6;
                else if (c == FILECLI_STATE_DONE)
                    step = 5;
                break;
            }
            default: // 2, 5 and 6 keep the state of the step that set them
                pass.overall = cli.getProgress(&pass.progress);
                break;
        }

        if (!s_dlg) {
            s_dlg = s_installMode ? (CStartupDlg*)new CInstallDlg : new CUpdateDlg;
            DownloadTrackStart(false, false);
            LogMsgAnsi(LOG_DEBUG, "Download: the start-up update's window is up");
        }
        ASSERTMSG(c != (uint32_t)-1, "state != (EFileCliState)-1");
        if (!s_dlg->Update(c, &pass)) {
            LogMsgAnsi(LOG_ERROR, "Download: the start-up update stopped at step %u (file client state %u)", step, c);
            CloseDlg();
            return false;
        }
        if (step == 2 && s_dlg->ReadyToInstall()) {
            if (ApplyPatch(programId, relaunchFlags)) {
                s_handedOver = true;
                return false; // the new executable runs; this process ends
            }
            LogMsgAnsi(LOG_ERROR, "Download: the new executable could not be installed");
            if (!s_installMode)
                return false;
            // The user learns why the install stopped; the screen's button ends it.
            s_dlg->ShowInstallFailure();
            step = 6;
        }
        if (step == 5) {
            s_dlg->Repaint();
            if (imageOnly) {
                LogMsgAnsi(LOG_DEBUG, "Download: the image run has the whole content");
                s_imageComplete = true;
            }
            return !imageOnly;
        }
        DownloadSleep(PASS_WAIT_MS);
    }
}

uint32_t DownloadConnectingFraction(uint32_t elapsedMs) {
    // Each step costs a little more time than the one before: the bar slows down as
    // it fills and reaches the end only after a very long wait.
    int64_t e = elapsedMs;
    int64_t d = 4000;
    uint32_t f = 0;
    if (e * 4096 < d)
        return 0;
    while (f < DOWNLOAD_FRACTION_ONE) {
        ++f;
        e -= d >> 12;
        d += d >> 10;
        if ((e * 4096) / d == 0)
            break;
    }
    return f;
}

const CDownloadDlg* DownloadStartupGetDialog() {
    return s_dlg;
}

void DownloadCloseDialog() {
    CloseDlg();
}

bool DownloadHandedOver() {
    return s_handedOver;
}

bool DownloadImageComplete() {
    return s_imageComplete;
}

void DownloadSetStartupProcs(const DownloadStartupProcs* procs) {
    s_procs = procs;
}

int32_t DownloadStartupDialogState() {
    return s_dlg ? s_dlg->m_state : -1;
}

uint32_t DownloadStartupDialogWindow() {
    return s_dlg ? OsWindowGetHandle(s_dlg) : 0;
}

const char* DownloadStartupDialogText(int32_t id) {
    DownloadCtl* ctl = s_dlg ? s_dlg->FindCtl(id) : nullptr;
    return ctl && ctl->kind == DOWNLOAD_CTL_TEXT && ctl->data ? (const char*)ctl->data : nullptr;
}

const char16_t* DownloadStartupInstallDir() {
    return s_installDir;
}
