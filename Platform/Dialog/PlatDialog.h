// PlatDialog: stand-in for the system's message boxes.
//
// There is no desktop to show a box on, so the title and text go to stderr and the
// answer is taken from a script: the environment variable QV_DIALOG_SCRIPT holds a
// comma-separated list of answers ("ok", "cancel", "yes", "no", "retry", "ignore",
// "abort"), consumed one per box in order. With no script, or once it is used up,
// every box is answered Cancel (No for a Yes/No box), as a user closing it would.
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
