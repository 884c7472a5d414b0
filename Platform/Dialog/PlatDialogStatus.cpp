// PlatDialogStatus: status dialogs for a machine without a desktop. A test's script
// sees each view and may press the button; otherwise the rows are drawn on the
// terminal and Enter presses the button. Without a script or a terminal nothing
// presses it, and the caller decides when the dialog ends.
#include "Platform/Dialog/PlatDialog.h"

#include <cstdio>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex s_statusLock;
PlatStatusScriptProc s_script;
void* s_scriptContext;
bool s_scriptPressed;

bool OnTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

void PrintPlain(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&' && p[1])
            ++p;
        fputc(*p, stderr);
    }
}

} // namespace

void PlatDialogStatusShow(const PlatStatusView* view) {
    std::lock_guard<std::mutex> guard(s_statusLock);
    if (s_script) {
        if (s_script(s_scriptContext, view) && view->buttonEnabled)
            s_scriptPressed = true;
        return;
    }
    if (!OnTerminal())
        return;
    fprintf(stderr, "\n== %s ==\n", view->title ? view->title : "");
    for (unsigned i = 0; i < view->rowCount && i < PLAT_STATUS_ROWS_MAX; ++i)
        fprintf(stderr, "  %-40s %s\n", view->labels[i] ? view->labels[i] : "", view->status[i] ? view->status[i] : "");
    fputs("  [", stderr);
    PrintPlain(view->button);
    fputs(view->buttonEnabled ? "] (Enter)\n" : "]\n", stderr);
}

bool PlatDialogStatusPressed(const PlatStatusView* view, uint32_t ms) {
    {
        std::lock_guard<std::mutex> guard(s_statusLock);
        if (s_script) {
            // The script also sees the view at each poll, so it can press at a moment
            // of its choosing rather than only when the view changes.
            bool pressed = (s_scriptPressed || s_script(s_scriptContext, view)) && view->buttonEnabled;
            s_scriptPressed = false;
            return pressed;
        } else if (OnTerminal()) {
            pollfd in = {STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, (int)ms) > 0) {
                char line[256];
                if (!fgets(line, sizeof(line), stdin))
                    return false;
                return view->buttonEnabled;
            }
            return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
}

void PlatDialogSetStatusScript(PlatStatusScriptProc proc, void* context) {
    std::lock_guard<std::mutex> guard(s_statusLock);
    s_script = proc;
    s_scriptContext = context;
    s_scriptPressed = false;
}

bool PlatDialogStatusCanPress() {
    std::lock_guard<std::mutex> guard(s_statusLock);
    return s_script || OnTerminal();
}
