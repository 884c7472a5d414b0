// FuzzUiStart: the once-only start of a fuzz target that drives the game's screens: the
// start-up tables, assertions that abort, an empty default archive (art and texts are
// looked up and not found, as in a program without them), the installation's strings
// and the preferences (whose list defaults come from the interface's tables).
#pragma once

#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzLoader.h"
#include "Game/Main/Main.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"

#include <cstdlib>

// Aborts when the scratch folder or the archive cannot be made.
inline void FuzzUiStart(FuzzScratch* scratch, const char* name) {
    static bool s_started = false;
    if (s_started)
        return;
    s_started = true;
    if (!FuzzLoaderStart(scratch, name, "Qv.dat"))
        abort();
    atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
    if (!FuzzArchiveDefaultOpen(scratch))
        abort();
    MainSetInstallStrings();
    UiRegisterPrefMappings();
    PrefInitialize();
}
