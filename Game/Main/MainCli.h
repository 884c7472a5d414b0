// MainCli: the crash dialog and the report mail.
//
// Every assertion, crash and deadlock report ends in this dialog. There is no
// desktop here, so the dialog is the terminal form: its texts go to stderr and the
// player's answers come from the terminal, or from the script in the environment
// variable QV_CRASH_DIALOG_SCRIPT (tests, and runs without a terminal). With
// neither it answers Don't send at once, so a crash never hangs a machine nobody
// watches. Send starts one SMTP exchange on a plain thread, at most once per
// dialog; a 60-second deadline on the injectable millisecond clock cuts off a
// server that stops answering, and closing the dialog stops a running send by a
// flag and shutdown() of its socket.
//
// The mail body is dot-stuffed (a line that begins with '.' gets another '.'), so
// a report or notes line "." cannot end the message early, and it is sent as UTF-8
// whatever the narrow code page, as its header declares.
#pragma once

#include <cstddef>
#include <cstdint>

struct ErrReport;

constexpr unsigned ERR_DIALOG_TEXTS = 10;
constexpr unsigned ERR_NOTES_CHARS = 512;
constexpr uint32_t ERR_SEND_TIMEOUT_MS = 60000;
constexpr uint32_t ERR_DIALOG_TICK_MS = 50;

// Shows the dialog and returns when it ends. text is the report (narrow, the
// system code page), of which the last bytes of the capacity may hold the mail job.
void ErrShowCrashDialog(const char* program, const char* kind, const char* file, unsigned line, unsigned capacity,
                        char* text);
// Registers ErrShowCrashDialog with the reporter (start-up of the main module).
void MainCliStartup();

// Sets text index (narrow); indexes of 10 and above are ignored.
void ErrSetDialogText(unsigned index, const char* text);
const char* ErrGetDialogText(unsigned index);
// Stores the player's address as the reply address (at most 127 characters).
void ErrSetReplyAddress(const char16_t* address);

// Mail settings: the server ("host" or "host:port"), recipients separated by ';',
// the fixed sender and the domain for helo.
struct ErrMailSettings {
    const char* server;
    const char* recipients;
    const char* sender;
    const char* heloDomain;
};
// Copies the settings; null restores the defaults (placeholders under the reserved
// ".example" domain).
void ErrSetMailSettings(const ErrMailSettings* settings);
// The settings in force (pointers into the module's own copies).
void ErrGetMailSettings(ErrMailSettings* settings);

// The fields of one mail.
struct ErrMailFields {
    const char* report; // narrow, the system code page
    const char* kind;
    const char* program;
    const char* sourceFile;
    unsigned line;
    const char* notes; // UTF-8, may be empty
    bool includeReply; // the reply address, else the fixed sender, in the body
};
struct ErrMailJob;
// Builds the job and runs the SMTP exchange on a new thread (or at once on the
// caller's thread with runNow, returning null). Result of the exchange: 0 sent.
ErrMailJob* ErrSendReportMail(const ErrMailFields* fields, bool runNow, int* resultNow);
// True once the thread has ended; *result is then its result.
bool ErrMailJobDone(ErrMailJob* job, int* result);
// Stops a running exchange (flag and socket shutdown), waits for it and frees it.
void ErrMailJobClose(ErrMailJob* job);

// The reply matcher of the exchange: a receive buffer of 1,460 bytes that is
// searched for a line beginning with a four-character pattern ('?' any character).
constexpr unsigned ERR_SMTP_BUFFER = 1460;
struct ErrSmtpReader {
    char buffer[ERR_SMTP_BUFFER];
    size_t length;
    bool midLine; // the buffer starts inside a line already looked at
};
void ErrSmtpReaderInit(ErrSmtpReader* reader);
// True when a line in the buffer begins with the pattern; the text up to the end of
// that pattern is dropped.
bool ErrSmtpReaderMatch(ErrSmtpReader* reader, const char* pattern);
// Where received bytes go, and how many fit; when the buffer is full, the part that
// can no longer begin a match is dropped first.
char* ErrSmtpReaderSpace(ErrSmtpReader* reader, size_t* room);
void ErrSmtpReaderAdded(ErrSmtpReader* reader, size_t bytes);

// Test seams: the clock and the pause of the dialog's 50-ms timer, and a watcher of
// what the dialog shows (control name and text).
typedef uint32_t (*ErrDialogClockProc)();
typedef void (*ErrDialogSleepProc)(uint32_t ms);
void ErrDialogSetClock(ErrDialogClockProc clock, ErrDialogSleepProc sleep);
typedef void (*ErrDialogWatchProc)(const char* control, const char* text);
void ErrDialogSetWatcher(ErrDialogWatchProc watcher);
// Test seam: the port actually connected to (0: the server's own). The exchange
// still follows the server's own port, so the port-25 form (no leading 0x08) can be
// tested against a loopback server without binding port 25.
void ErrMailSetConnectPort(uint16_t port);
