// PlatDialog: stand-in for the system's message boxes.
//
// There is no desktop to show a box on, so the title and text go to stderr and the
// answer is taken from a script: the environment variable QV_DIALOG_SCRIPT holds a
// comma-separated list of answers ("ok", "cancel", "yes", "no", "retry", "ignore",
// "abort"), consumed one per box in order. With no script, or once it is used up,
// every box is answered Cancel (No for a Yes/No box), as a user closing it would.
//
// Forms (a folder chooser) are shown on the terminal, or answered by a test's script.
#pragma once

#include <cstdint>

enum : uint32_t {
    PLAT_MB_OK = 0x0,
    PLAT_MB_OKCANCEL = 0x1,
    PLAT_MB_ABORTRETRYIGNORE = 0x2,
    PLAT_MB_YESNOCANCEL = 0x3,
    PLAT_MB_YESNO = 0x4,
    PLAT_MB_RETRYCANCEL = 0x5,
    PLAT_MB_ICONERROR = 0x10,
    PLAT_MB_ICONQUESTION = 0x20,
    PLAT_MB_ICONWARNING = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
    PLAT_MB_TASKMODAL = 0x2000,
    PLAT_MB_SETFOREGROUND = 0x10000,
};

enum : int {
    PLAT_ID_OK = 1,
    PLAT_ID_CANCEL = 2,
    PLAT_ID_ABORT = 3,
    PLAT_ID_RETRY = 4,
    PLAT_ID_IGNORE = 5,
    PLAT_ID_YES = 6,
    PLAT_ID_NO = 7,
};

// Shows a message box (title and text UTF-8) and returns the scripted answer.
int PlatDialogMessageBox(const char* title, const char* text, uint32_t flags);

// Forgets how much of the script has been used (tests that change the variable).
void PlatDialogResetScript();
// The title and text of the last message box ("" before the first); for tests.
const char* PlatDialogGetLastTitle();
const char* PlatDialogGetLastText();

// ---- forms ------------------------------------------------------------------------------
// A modal form with a title, two labels, one edit box, a tree of items and the OK and
// Cancel buttons. The caller keeps the form's state and shows it (PlatFormView), then
// asks for the user's next action: from the script a test set, else from the terminal
// when standard input and standard error are one, else Cancel (as a user closing it).
// Texts are UTF-8.
struct PlatFormRow {
    const char* text;
    unsigned depth;   // 0 for the root
    bool hasChildren; // may be expanded
    bool expanded;
};
struct PlatFormView {
    const char* title;
    const char* editLabel;
    const char* treeLabel;
    const char* okText;
    const char* cancelText;
    const char* edit;
    const PlatFormRow* rows; // the visible rows of the tree, top to bottom
    unsigned rowCount;
    int selected; // a row, or -1
};
enum : int {
    PLAT_FORM_OK = 1,
    PLAT_FORM_CANCEL = 2,
    PLAT_FORM_SELECT = 3,   // row
    PLAT_FORM_EXPAND = 4,   // row
    PLAT_FORM_COLLAPSE = 5, // row
    PLAT_FORM_EDIT = 6,     // text replaces the edit box's
};
struct PlatFormAction {
    int kind;
    unsigned row;
    char text[1024];
};
// Shows the view and fills the user's next action.
void PlatDialogFormNext(const PlatFormView* view, PlatFormAction* action);
// The test script: called for every action with the view; false ends it (Cancel).
// Null restores the terminal.
typedef bool (*PlatFormScriptProc)(void* context, const PlatFormView* view, PlatFormAction* action);
void PlatDialogSetFormScript(PlatFormScriptProc proc, void* context);

// ---- status dialogs ---------------------------------------------------------------------
// A modal dialog of labelled rows, each with a status text, and one push button (the
// diagnostic's). The caller keeps the state and shows it whenever it changes; a
// test's script sees every view and may press the button, a terminal's user presses
// it with Enter, and without either nobody ever presses it. Texts are UTF-8.
constexpr unsigned PLAT_STATUS_ROWS_MAX = 8;
struct PlatStatusView {
    const char* title;
    const char* labels[PLAT_STATUS_ROWS_MAX];
    const char* status[PLAT_STATUS_ROWS_MAX];
    unsigned rowCount;
    const char* button;
    bool buttonEnabled;
};
// Shows the view (text lines on the terminal when one is attached).
void PlatDialogStatusShow(const PlatStatusView* view);
// Waits up to ms for a press of the enabled button; true when it was pressed.
bool PlatDialogStatusPressed(const PlatStatusView* view, uint32_t ms);
// The test script: called with every shown view and at every poll for a press; true
// presses the button. Null
// restores the terminal.
typedef bool (*PlatStatusScriptProc)(void* context, const PlatStatusView* view);
void PlatDialogSetStatusScript(PlatStatusScriptProc proc, void* context);
// True when a script or a terminal can press the button (else the caller closes the
// dialog itself once there is nothing left to wait for).
bool PlatDialogStatusCanPress();
