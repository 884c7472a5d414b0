// Startup: the explicit start-up table.
//
// Modules never rely on the order of global constructors. Each layer owns a table
// of {name, initialiser, at-exit step} in a fixed order; the program's main and every
// test main run the tables in layer order with StartupRun and end with
// StartupShutdown, which runs the at-exit steps of everything started, in reverse.
#pragma once

struct StartupEntry {
    const char* name;
    void (*init)();   // may be null
    void (*atExit)(); // may be null; runs in reverse order of start
};

// Runs the initialisers of a table in order and records its at-exit steps.
// Running the same table twice starts nothing the second time.
void StartupRun(const StartupEntry* table, unsigned count);

// Runs the recorded at-exit steps, last started first. Safe to call twice.
void StartupShutdown();

// True once the table has been run (and not shut down).
bool StartupHasRun(const StartupEntry* table);

// The runtime's own table (heap exit step, ...).
extern const StartupEntry g_startupBase[];
extern const unsigned g_startupBaseCount;
