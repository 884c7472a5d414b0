// ErrDump: assertion reports.
//
// ASSERT(expr) reports a broken guard through ErrAssertFailed with the expression
// text, the source file and the line. The report ends the process with exit code 1
// unless a test hook has taken it over; code after an assertion therefore still
// returns the safe value its description gives, so a hooked report leaves the
// process in a defined state.
#pragma once

// Writes the assertion report and ends the process (exit code 1).
// Returns only when a test hook is installed and asked to continue.
void ErrAssertFailed(const char* expression, const char* file, unsigned line);

// Test hook: sees every report first. Returning true lets ErrAssertFailed return
// to its caller instead of ending the process.
typedef bool (*ErrAssertHook)(const char* expression, const char* file, unsigned line);
ErrAssertHook ErrSetAssertHook(ErrAssertHook hook);

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssertFailed(#expr, __FILE__, __LINE__))
#define ASSERTMSG(expr, text) ((expr) ? (void)0 : ErrAssertFailed(text, __FILE__, __LINE__))
#define ASSERT_UNREACHABLE(text) ErrAssertFailed(text, __FILE__, __LINE__)
