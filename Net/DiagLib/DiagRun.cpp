// DiagRun: the diagnostic's dialog and its test thread "Diag".
//
// The dialog runs on the caller's thread and the tests on "Diag", which posts its
// progress as messages; the dialog never ends before the test thread has ended, so
// the report is complete (with its footer) whenever DiagRun returns.
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Net/Const/NetConst.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

constexpr unsigned kPosixMax = 4096;

enum MessageKind { MSG_TEST_STATE, MSG_ALL_DONE, MSG_CANCELLED };
struct Message {
    MessageKind kind;
    unsigned test;
    bool completed;
};

struct Dialog {
    DiagRunState run;
    char16_t reportPath[MAX_PATH];
    std::mutex lock;
    std::deque<Message> messages;
    OsEvent* posted;
    unsigned buttonState;
    const char* status[DIAG_TEST_COUNT];
    bool written; // the report reached its file (set by the test thread before it ends)
};

void Post(Dialog* dialog, Message message) {
    {
        std::lock_guard<std::mutex> guard(dialog->lock);
        dialog->messages.push_back(message);
    }
    OsEventSet(dialog->posted);
}

void AppendSection(DiagReport* report, const char* title) {
    static const char s_line[] = "=============================================================================="
                                 "\n";
    static_assert(sizeof(s_line) == 78 + 2, "the separator is 78 characters and a line feed");
    DiagPrintf(report, "\n%s= %s\n%s", s_line, title, s_line);
}

} // namespace

// ---- the graphics summary ---------------------------------------------------------------------
void DiagGraphicsReport(DiagRunState* run) {
    char16_t folder[MAX_PATH];
    char16_t file[MAX_PATH];
    if (!OsGetTempPath(MAX_PATH, folder) || !OsCreateTempFile(folder, u"QVT", u".tmp", file, MAX_PATH)) {
        uint32_t error = OsGetLastError();
        DiagPrintf(&run->report, "Error %u: unable to read file %s\n", (unsigned)error, "");
        return;
    }
    char posix[kPosixMax];
    char narrow[kPosixMax];
    OsStrToNarrow(narrow, file, sizeof(narrow));
    if (!OsPathToPosix(file, posix, sizeof(posix)))
        posix[0] = 0;
    std::string command = std::string(DiagGetCommand(DIAG_COMMAND_GRAPHICS)) + " " + posix;
    DiagExecute(command.c_str(), &run->report, run->cancelEvent);
    std::ifstream in(posix, std::ios::binary);
    if (in) {
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            DiagPrintf(&run->report, "Error %u: unable to read file %s\n", (unsigned)OsErrorFromErrno(EIO), narrow);
        else
            DiagAppend(&run->report, contents.data(), contents.size());
    } else {
        DiagPrintf(&run->report, "Error %u: unable to read file %s\n", (unsigned)OsErrorFromErrno(errno), narrow);
    }
    OsDeleteFile(file);
}

namespace {

void RunTest(DiagRunState* run, unsigned test) {
    switch (test) {
        case 0:
        case 1: {
            std::string command =
                std::string(DiagGetCommand(test == 0 ? DIAG_COMMAND_ADAPTERS : DIAG_COMMAND_CONNECTIONS));
            command += " "; // the test's one empty target
            DiagExecute(command.c_str(), &run->report, run->cancelEvent);
            break;
        }
        case 2:
            DiagHttpProbe(run, g_netDiagAddressHost);
            break;
        case 3:
            for (const char* host : g_netDiagServerHosts) {
                if (run->cancelled)
                    break;
                DiagConnectProbe(run, host);
            }
            break;
        case 4:
            DiagRouteTrace(run, g_netDiagEchoHost);
            break;
        default:
            DiagGraphicsReport(run);
            break;
    }
}

bool WriteReport(const char16_t* path, const std::string& text) {
    char posix[kPosixMax];
    if (!OsPathToPosix(path, posix, sizeof(posix)))
        return false;
    FILE* out = OsPathOpenStream(posix, "wb");
    if (!out)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && ok;
}

unsigned RunTests(ExeThreadRecord* thread) {
    Dialog* dialog = (Dialog*)thread->arg;
    DiagRunState* run = &dialog->run;
    DiagPrintf(&run->report, "Tolhaven diagnostic utility [%u]\n\n", RtlGetBuildId());
    SysInfo info;
    OsGetSysInfo(&info);
    DiagPrintf(&run->report, "Windows version: %u.%u\nBuild %u\n%s\n\n", (unsigned)info.osMajor, (unsigned)info.osMinor,
               (unsigned)info.osBuild, "");
    for (unsigned test = 0; test < DIAG_TEST_COUNT && !run->cancelled; ++test) {
        Post(dialog, {MSG_TEST_STATE, test, false});
        AppendSection(&run->report, DiagGetTestText(test));
        uint32_t start = ExeTimeGetMs();
        RunTest(run, test);
        DiagPrintf(&run->report, "Completed in %3.2f seconds\n\n", (double)(ExeTimeGetMs() - start) / 1000.0);
        Post(dialog, {MSG_TEST_STATE, test, true});
    }
    AppendSection(&run->report, "Result");
    bool cancelled = run->cancelled;
    DiagPrintf(&run->report, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    std::string text;
    CritSectEnter(&run->report.lock);
    text = DiagToCrLf(run->report.text);
    CritSectLeave(&run->report.lock);
    dialog->written = WriteReport(dialog->reportPath, text);
    if (!dialog->written) {
        char16_t shown[OS_PATH_SHOWN_CHARS];
        LogMsg(LOG_ERROR, u"Diag: unable to write the report %s",
               OsPathForMessage(dialog->reportPath, shown, OS_PATH_SHOWN_CHARS));
    }
    Post(dialog, {cancelled ? MSG_CANCELLED : MSG_ALL_DONE, 0, false});
    return 0;
}

void BuildView(const Dialog* dialog, PlatStatusView* view) {
    *view = {};
    view->title = "Veldrun network diagnostic";
    for (unsigned i = 0; i < DIAG_TEST_COUNT; ++i) {
        view->labels[i] = DiagGetTestText(i);
        view->status[i] = dialog->status[i];
    }
    view->rowCount = DIAG_TEST_COUNT;
    view->button = DiagGetButtonText(dialog->buttonState);
    view->buttonEnabled = dialog->buttonState != 1;
}

void Show(Dialog* dialog) {
    PlatStatusView view;
    BuildView(dialog, &view);
    PlatDialogStatusShow(&view);
}

void Cancel(Dialog* dialog) {
    dialog->run.cancelled = true;
    OsEventSet(dialog->run.cancelEvent);
}

// The dialog's loop: 1 when it ended with "&View results", 0 after a cancel.
int RunDialog(Dialog* dialog) {
    bool canPress = PlatDialogStatusCanPress();
    Show(dialog);
    for (;;) {
        OsEventWait(dialog->posted, 50);
        bool changed = false;
        for (;;) {
            Message message;
            {
                std::lock_guard<std::mutex> guard(dialog->lock);
                if (dialog->messages.empty())
                    break;
                message = dialog->messages.front();
                dialog->messages.pop_front();
            }
            changed = true;
            if (message.kind == MSG_TEST_STATE && message.test < DIAG_TEST_COUNT)
                dialog->status[message.test] = message.completed ? "Complete" : "Testing...";
            else if (message.kind == MSG_ALL_DONE)
                dialog->buttonState = 2;
            else if (message.kind == MSG_CANCELLED)
                return 0;
        }
        if (changed)
            Show(dialog);
        // Without anyone to press the button the dialog closes once the report is
        // written, as a user closing it would.
        if (!canPress && dialog->buttonState == 2)
            return 0;
        PlatStatusView view;
        BuildView(dialog, &view);
        if (canPress && PlatDialogStatusPressed(&view, 0)) {
            if (dialog->buttonState == 0) {
                Cancel(dialog);
                dialog->buttonState = 1;
                Show(dialog);
            } else if (dialog->buttonState == 2) {
                return 1;
            }
        }
    }
}

// True when the shell took the report to open it.
bool OpenReport(const char16_t* path) {
    InShellExecuteInfo info = {};
    info.fMask = IN_SEE_MASK_UNICODE;
    info.lpVerb = u"open";
    info.lpFile = path;
    info.nShow = IN_SW_SHOWNORMAL;
    info.hProcess = -1;
    if (InAnsiShellExecute(&info))
        return true;
    char16_t shown[OS_PATH_SHOWN_CHARS];
    LogMsg(LOG_ERROR, u"Diag: unable to open the report %s", OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS));
    return false;
}

// Says where the report is, where the platform's message boxes go (the terminal when
// no desktop shows them).
void TellReportPlace(const char16_t* path) {
    char16_t shown[OS_PATH_SHOWN_CHARS];
    OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS);
    char text[OS_PATH_SHOWN_CHARS * 3 + 64];
    StrPrintfAnsi(text, sizeof(text), "The report of the network diagnostic is in %S", shown);
    PlatDialogMessageBox("Veldrun network diagnostic", text, PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
}

} // namespace

int DiagRun(const char16_t* reportPath) {
    Dialog* dialog = new Dialog();
    DiagReportInit(&dialog->run.report);
    dialog->run.cancelEvent = OsEventCreate(true, false);
    dialog->run.testEvent = OsEventCreate(false, false);
    dialog->posted = OsEventCreate(false, false);
    StrCopy(dialog->reportPath, reportPath ? reportPath : u"", MAX_PATH);
    for (const char*& status : dialog->status)
        status = "";
    int result = 0;
    bool written = false;
    // The window that was active stays out of the way of the dialog.
    const uint32_t active = PlatWindowGetActive();
    if (active)
        PlatWindowShow(active, false);
    HExeThread thread = ExeThreadCreate(RunTests, (uintptr_t)dialog, u"Diag");
    if (thread) {
        result = RunDialog(dialog);
        // Closing the dialog cancels what still runs and waits for the report.
        Cancel(dialog);
        ExeThreadWaitClose(thread);
        written = dialog->written;
    } else {
        LogMsgAnsi(LOG_ERROR, "Diag: %s() failed %u", "ThreadCreate", (unsigned)OsGetLastError());
    }
    OsEventClose(dialog->posted);
    OsEventClose(dialog->run.testEvent);
    OsEventClose(dialog->run.cancelEvent);
    DiagReportDestroy(&dialog->run.report);
    delete dialog;
    if (active) {
        // Behind the report the user asked to see, minimised.
        if (result == 1)
            PlatWindowShowWindow(active, PLAT_SW_MINIMIZE);
        PlatWindowShow(active, true);
    }
    // Without a desktop nothing can show the report, so the user hears where it is,
    // whether the run ended from the button or by itself; on a desktop the shell opens
    // it, and only a failure to do so is told.
    bool opened = result == 1 && OpenReport(reportPath) && PlatWindowHasPresenter();
    if (written && !opened && (result == 1 || !PlatWindowHasPresenter()))
        TellReportPlace(reportPath);
    return result;
}
