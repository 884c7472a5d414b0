// Startup: runs the layer tables in a fixed order and their exit steps in reverse.
#include "Base/Rtl/Startup.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsInputGamepad.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Space.h"

namespace {
constexpr unsigned kMaxTables = 16;
constexpr unsigned kMaxExitSteps = 256;

const StartupEntry* s_tables[kMaxTables];
unsigned s_tableCount;
void (*s_exitSteps[kMaxExitSteps])();
unsigned s_exitCount;

// The command line is read once, before anything could change what the process
// sees of it, and kept for the process's life.
void KeepCommandLine() {
    OsGetCommandLine();
}
} // namespace

// The order is the order of building: the heap's exit step (the leak report) is
// registered first so that it runs last.
const StartupEntry g_startupBase[] = {
    {"command line", KeepCommandLine, nullptr},
    // The two flags of the old Windows family (the narrow-call layer's and the
    // registry's) have no entry: this platform is never that family, so both stay off.
    {"heap", nullptr, MemLeakReport},
    // Next, so the reports see every error logged from here on and a crash in any
    // later start-up step is reported; its exit step, the last before the leak
    // report, gives up the messages it kept.
    {"errdump", ErrStartup, ErrShutdown},
    {"exetime", ExeTimeInit, nullptr},          // the millisecond clock's start offset
    {"exeio", ExeIoStartup, nullptr},           // the I/O operations table, the may-not-wait marker
    {"random", RandomStartup, nullptr},         // property slot 0, the default generator
    {"time", TimeStartup, nullptr},             // property slot 1
    {"handle", HandleStartup, nullptr},         // the handle table and its lock
    {"ossettings", OsSettingsStartup, nullptr}, // the user-data folder's lock
    {"space", SpaceStartup, SpaceShutdown},     // the recycled-block pool; checked at exit
    // the sorted key tables; at exit, the gamepad provider goes
    {"osinput", OsInputInitKeyTables, OsInputGamepadUnload},
    // the input-method hooks of the input translation; at exit, what ImeInit started
    {"ime", ImeStartup, ImeExit},
};
const unsigned g_startupBaseCount = sizeof(g_startupBase) / sizeof(g_startupBase[0]);

bool StartupHasRun(const StartupEntry* table) {
    for (unsigned i = 0; i < s_tableCount; ++i)
        if (s_tables[i] == table)
            return true;
    return false;
}

void StartupRun(const StartupEntry* table, unsigned count) {
    if (StartupHasRun(table))
        return;
    ASSERT(s_tableCount < kMaxTables);
    if (s_tableCount >= kMaxTables)
        return;
    s_tables[s_tableCount++] = table;
    for (unsigned i = 0; i < count; ++i) {
        if (table[i].init)
            table[i].init();
        if (table[i].atExit) {
            ASSERT(s_exitCount < kMaxExitSteps);
            if (s_exitCount < kMaxExitSteps)
                s_exitSteps[s_exitCount++] = table[i].atExit;
        }
    }
}

void StartupShutdown() {
    while (s_exitCount) {
        void (*step)() = s_exitSteps[--s_exitCount];
        step();
    }
    s_tableCount = 0;
}
