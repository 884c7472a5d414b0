// PlatDialogForm: forms for a machine without a desktop. A test's script answers
// them; otherwise the form is drawn on the terminal and the user types commands.
// Without a terminal or a script every form is cancelled, so nothing ever waits for
// input that cannot come.
#include "Platform/Dialog/PlatDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Gets one user action per call for a form whose state the caller keeps. The action starts out as
// Cancel, then comes from the installed script or, failing that, from a command typed at the
// terminal, with the form redrawn before each attempt. Nothing here changes the view: the caller
// applies a select, expand or edit itself and calls again with the updated rows.
std::mutex s_formLock;
PlatFormScriptProc s_script;
void* s_scriptContext;

// A text without its mnemonic marks ("&Folders" shows as "Folders", "&&" as "&").
void PrintText(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) {
        // Skipping one mark and printing what follows turns "&&" into "&"; a lone "&" at the very
        // end has nothing to mark and is printed.
        if (*p == '&' && p[1])
            ++p;
        fputc(*p, stderr);
    }
}

void PrintView(const PlatFormView* view) {
    fputs("\n== ", stderr);
    PrintText(view->title);
    fputs(" ==\n", stderr);
    PrintText(view->editLabel);
    fprintf(stderr, " [%s]\n", view->edit ? view->edit : "");
    PrintText(view->treeLabel);
    fputc('\n', stderr);
    for (unsigned i = 0; i < view->rowCount; ++i) {
        const PlatFormRow& row = view->rows[i];
        fprintf(stderr, "%c%3u ", (int)i == view->selected ? '>' : ' ', i);
        // Indentation stops growing at 40 levels, so a very deep row stays readable.
        for (unsigned d = 0; d < row.depth && d < 40; ++d)
            fputs("  ", stderr);
        fprintf(stderr, "%c %s\n", row.hasChildren ? (row.expanded ? '-' : '+') : ' ', row.text ? row.text : "");
    }
    fputs("<n> select, +<n> expand, -<n> collapse, =<text> edit, ok (", stderr);
    PrintText(view->okText);
    fputs("), cancel (", stderr);
    PrintText(view->cancelText);
    fputs(")\n> ", stderr);
}

// Reads one command; false at the end of input.
bool ReadCommand(const PlatFormView* view, PlatFormAction* action) {
    for (;;) {
        PrintView(view);
        char line[sizeof(action->text) + 8];
        if (!fgets(line, sizeof(line), stdin))
            return false;
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (!strcmp(line, "ok")) {
            action->kind = PLAT_FORM_OK;
            return true;
        }
        if (!strcmp(line, "cancel") || !strcmp(line, "q")) {
            action->kind = PLAT_FORM_CANCEL;
            return true;
        }
        if (line[0] == '=') {
            action->kind = PLAT_FORM_EDIT;
            // Cut to 1023 bytes, which leaves room for the terminating zero.
            size_t length = strnlen(line + 1, sizeof(action->text) - 1);
            memcpy(action->text, line + 1, length);
            action->text[length] = 0;
            return true;
        }
        const char* digits = line;
        int kind = PLAT_FORM_SELECT;
        // The sign is taken off before parsing because strtoul accepts one itself: "-3" must mean
        // collapse row 3, not a wrapped-around number.
        if (line[0] == '+' || line[0] == '-') {
            kind = line[0] == '+' ? PLAT_FORM_EXPAND : PLAT_FORM_COLLAPSE;
            ++digits;
        }
        char* end = nullptr;
        unsigned long row = strtoul(digits, &end, 10);
        // Refuses an empty line (no digits read), trailing characters as in "3x", and rows outside
        // the view; the form is then shown again.
        if (end != digits && !*end && row < view->rowCount) {
            action->kind = kind;
            action->row = (unsigned)row;
            return true;
        }
        fputs("?\n", stderr);
    }
}

} // namespace

void PlatDialogSetFormScript(PlatFormScriptProc proc, void* context) {
    std::lock_guard<std::mutex> guard(s_formLock);
    s_script = proc;
    s_scriptContext = context;
}

void PlatDialogFormNext(const PlatFormView* view, PlatFormAction* action) {
    memset(action, 0, sizeof(*action));
    action->kind = PLAT_FORM_CANCEL;
    PlatFormScriptProc script;
    void* context;
    {
        // The pair is copied under the lock and the script called after it is released, so a
        // script may itself call PlatDialogSetFormScript without deadlocking.
        std::lock_guard<std::mutex> guard(s_formLock);
        script = s_script;
        context = s_scriptContext;
    }
    if (script) {
        if (!script(context, view, action))
            action->kind = PLAT_FORM_CANCEL;
    } else if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO) || !ReadCommand(view, action)) {
        action->kind = PLAT_FORM_CANCEL;
    }
    // A script may have filled the whole buffer, so the text is terminated here whatever the
    // source.
    action->text[sizeof(action->text) - 1] = 0;
}
