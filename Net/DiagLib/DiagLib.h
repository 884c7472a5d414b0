// DiagLib: the network diagnostic that start-up runs with the "diag" option.
//
// A status dialog lists six tests while the "Diag" thread runs them one after
// another (the machine's adapter settings and connections, the external address, the
// servers' reachability, the route to the echo host, the graphics summary), collects
// everything into one text report and writes it, with CR LF line ends, to the path.
// Every failure of a test is written into the report and the next test runs; a
// cancelled run still gets its footer. The dialog's button cancels, and once all
// tests ended it opens the report with the shell.
#pragma once

#include <cstdint>

// The report's file name, "NetworkDiag.log".
const char16_t* DiagGetLogFileName();
// Runs the dialog and the tests, writing the report to the path; returns when the
// dialog ends: 1 when it ended with "&View results" (the report was opened), else 0.
int DiagRun(const char16_t* reportPath);

// ---- configuration and seams (tests) ----------------------------------------------------
struct OsEvent;
constexpr unsigned DIAG_TEST_COUNT = 6;
// The programs that stand for the system tools: adapter settings, connections, the
// route trace (given an address) and the graphics summary (given the file to write).
enum DiagCommandRow : unsigned {
    DIAG_COMMAND_ADAPTERS,
    DIAG_COMMAND_CONNECTIONS,
    DIAG_COMMAND_TRACE,
    DIAG_COMMAND_GRAPHICS,
    DIAG_COMMAND_ROWS,
};
// Replaces a row's command line (null restores the built-in one).
void DiagSetCommand(DiagCommandRow row, const char* commandLine);
// Maps the probes' ports (6112, 80) to the ports actually used (null: unchanged).
typedef uint16_t (*DiagPortMapProc)(uint16_t port);
void DiagSetPortMap(DiagPortMapProc map);
// The probes' waits (for a lookup, an HTTP reply, the connect attempts) and the
// tests' times in the report are measured on the platform's clock, which tests
// replace (ExeTimeSetClockSource).
// Makes every thread the diagnostic starts fail to start, as when the system has no
// room for another (error 8).
void DiagSetThreadCreateFails(bool fails);
// Makes every wait for a command's end fail, as a broken wait would.
void DiagSetCommandWaitFails(bool fails);
// Runs one command as the tests do, with the cancel event (may be null); copies the
// text it appended to out (terminated, cut to outBytes) and returns its length.
unsigned DiagExecuteForTest(const char* commandLine, OsEvent* cancel, char* out, unsigned outBytes);
// The dialog's button text ("&Cancel", "Canceling", "&View results").
const char* DiagGetButtonText(unsigned state);
