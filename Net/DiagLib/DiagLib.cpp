// DiagLib: the network diagnostic (see DiagLib.h).
//
// The report is one growable narrow buffer shared by the test thread, the command
// readers and the probes, always appended to under its lock. Commands run in their
// own process group with piped output, so a cancel ends a command and everything it
// started, and the readers then see the pipes' end. The report reaches the disk only
// after the footer, converted to CR LF.
#include "Net/DiagLib/DiagLib.h"

#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsStr.h"
#include "Net/DiagLib/DiagLocal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kReportRoom = 65536;
constexpr unsigned kReadBlock = 8192;

const char* const s_testTexts[DIAG_TEST_COUNT] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};

// The Linux counterparts of the system tools. The graphics row gets the file to write
// as its last argument ($0 of the shell).
const char* const s_defaultCommands[DIAG_COMMAND_ROWS] = {
    "ip addr",
    "ss -tan",
    "tracepath -n",
    "sh -c \"{ uname -srvm; lspci 2>/dev/null | grep -iE 'vga|3d|display'; } >\\\"$0\\\"\"",
};
// The route-trace command by Windows class (0: 9x, 1: NT 4 and older, 2: 2000, 3:
// XP and later and any other platform). This platform is always class 3, whose tool
// is the trace row of the command table.
const char* const s_traceByClass[3] = {"tracert -w 500", "pathping -w 500 -q 3", "pathping -w 500 -q 3 -4"};

const char* const s_buttonTexts[3] = {"&Cancel", "Canceling", "&View results"};

std::string s_commands[DIAG_COMMAND_ROWS];
bool s_commandSet[DIAG_COMMAND_ROWS];
DiagPortMapProc s_portMap;
std::atomic<bool> s_waitFails;
std::atomic<bool> s_threadsFail;

} // namespace

// ---- the report ----------------------------------------------------------------------------
void DiagReportInit(DiagReport* report) {
    CritSectInit(&report->lock);
    report->text.reserve(kReportRoom);
}

void DiagReportDestroy(DiagReport* report) {
    CritSectDestroy(&report->lock);
}

void DiagAppend(DiagReport* report, const char* data, size_t bytes) {
    CritSectEnter(&report->lock);
    report->text.append(data, bytes);
    CritSectLeave(&report->lock);
}

void DiagPrintf(DiagReport* report, const char* format, ...) {
    char stack[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(stack, sizeof(stack), format, args);
    va_end(args);
    if (length < 0)
        return;
    if ((size_t)length < sizeof(stack)) {
        DiagAppend(report, stack, (size_t)length);
        return;
    }
    std::string big((size_t)length + 1, '\0');
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    DiagAppend(report, big.data(), (size_t)length);
}

std::string DiagToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 16);
    for (char c : text) {
        if (c == '\r' || c == '\0')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

unsigned DiagWindowsClass(unsigned platform, unsigned major, unsigned minor) {
    // platform: 1 the 9x family, 2 the NT family, anything else another platform.
    if (platform == 1)
        return 0;
    if (platform != 2)
        return 3;
    if (major <= 4)
        return 1;
    if (major == 5)
        return minor == 0 ? 2 : 3;
    return 3;
}

const char* DiagTraceCommandForClass(unsigned windowsClass) {
    return windowsClass == 0 || windowsClass == 1 ? s_traceByClass[0]
           : windowsClass == 2                    ? s_traceByClass[1]
                                                  : s_traceByClass[2];
}

const char* DiagGetCommand(DiagCommandRow row) {
    return s_commandSet[row] ? s_commands[row].c_str() : s_defaultCommands[row];
}

uint16_t DiagMapPort(uint16_t port) {
    return s_portMap ? s_portMap(port) : port;
}

// ---- command execution ---------------------------------------------------------------------
void DiagReadLines(int (*read)(void* source, char* dst, unsigned bytes), void* source,
                   void (*append)(void* sink, const char* data, size_t bytes), void* sink) {
    char block[kReadBlock];
    unsigned held = 0;
    for (;;) {
        const int got = read(source, block + held, kReadBlock - held);
        if (got <= 0)
            break;
        held += (unsigned)got < kReadBlock - held ? (unsigned)got : kReadBlock - held;
        unsigned lineEnd = held;
        while (lineEnd && block[lineEnd - 1] != '\n')
            --lineEnd;
        if (!lineEnd && held == kReadBlock)
            lineEnd = held;
        if (lineEnd) {
            append(sink, block, lineEnd);
            memmove(block, block + lineEnd, held - lineEnd);
            held -= lineEnd;
        }
    }
    if (held)
        append(sink, block, held);
}

void DiagAppendFailure(DiagReport* report, const char* call, uint32_t error) {
    char16_t wide[129];
    OsFormatError(error, 129, wide);
    char text[512];
    OsStrToNarrow(text, wide, sizeof(text));
    DiagPrintf(report, "%s() failed %u\n%s", call, (unsigned)error, text);
}

HExeThread DiagThreadCreate(ExeThreadProc proc, uintptr_t arg, const char16_t* name) {
    if (s_threadsFail) {
        OsSetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return ExeThreadCreate(proc, arg, name);
}

namespace {

struct Reader {
    OsPipedProcess* child;
    bool standardError;
    DiagReport* report;
};

int ReadPipe(void* source, char* dst, unsigned bytes) {
    const Reader* reader = (const Reader*)source;
    return OsPipedProcessRead(reader->child, reader->standardError, dst, bytes);
}

void AppendToReport(void* sink, const char* data, size_t bytes) {
    DiagAppend((DiagReport*)sink, data, bytes);
}

unsigned ReadOutput(ExeThreadRecord* thread) {
    Reader* reader = (Reader*)thread->arg;
    DiagReadLines(ReadPipe, reader, AppendToReport, reader->report);
    return 0;
}

} // namespace

void DiagExecute(const char* commandLine, DiagReport* report, OsEvent* cancel) {
    DiagPrintf(report, "*--> %s <--*\n", commandLine);
    std::vector<char16_t> wide(strlen(commandLine) + 1);
    OsStrToWideCp(OS_CP_UTF8, wide.data(), commandLine, (unsigned)wide.size());
    OsPipedStep step = OS_PIPED_CREATE_PIPE;
    OsPipedProcess* child = OsCreateProcessPiped(wide.data(), &step);
    if (!child) {
        static const char* const s_calls[] = {"CreatePipe", "Exec", "ThreadCreate"};
        DiagAppendFailure(report, s_calls[step], OsGetLastError());
        return;
    }
    Reader readers[2] = {{child, false, report}, {child, true, report}};
    HExeThread threads[2] = {};
    bool killed = false;
    for (unsigned i = 0; i < 2; ++i) {
        threads[i] = DiagThreadCreate(ReadOutput, (uintptr_t)&readers[i], u"Reader");
        if (!threads[i]) {
            // Output nobody reads would fill its pipe and hold the command forever.
            DiagAppendFailure(report, "ThreadCreate", OsGetLastError());
            OsPipedProcessKill(child);
            killed = true;
        }
    }
    OsEvent* events[2] = {OsPipedProcessEndEvent(child), cancel};
    uint32_t result = s_waitFails ? OS_WAIT_FAILED : OsEventWaitAny(cancel ? 2 : 1, events, OS_INFINITE);
    const bool ended = result == OS_WAIT_OBJECT_0;
    if (result == OS_WAIT_OBJECT_0 + 1) {
        OsPipedProcessKill(child);
    } else if (!ended) {
        DiagPrintf(report, "'%s' failed to end\n", commandLine);
        OsPipedProcessKill(child);
    }
    for (HExeThread thread : threads)
        if (thread)
            ExeThreadWaitClose(thread);
    if (ended && !killed) {
        int code = OsPipedProcessExitCode(child);
        // The line ends here so the next test's lines do not run on from it.
        if (code != 0)
            DiagPrintf(report, "'%s' exit code %d\n", commandLine, code);
    }
    OsPipedProcessClose(child);
}

// ---- configuration ---------------------------------------------------------------------------
const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

void DiagSetCommand(DiagCommandRow row, const char* commandLine) {
    if (row >= DIAG_COMMAND_ROWS)
        return;
    s_commandSet[row] = commandLine != nullptr;
    s_commands[row] = commandLine ? commandLine : "";
}

void DiagSetPortMap(DiagPortMapProc map) {
    s_portMap = map;
}

void DiagSetCommandWaitFails(bool fails) {
    s_waitFails = fails;
}

void DiagSetThreadCreateFails(bool fails) {
    s_threadsFail = fails;
}

const char* DiagGetButtonText(unsigned state) {
    return state < 3 ? s_buttonTexts[state] : "";
}

const char* DiagGetTestText(unsigned test) {
    return test < DIAG_TEST_COUNT ? s_testTexts[test] : "";
}

unsigned DiagExecuteForTest(const char* commandLine, OsEvent* cancel, char* out, unsigned outBytes) {
    DiagReport report;
    DiagReportInit(&report);
    DiagExecute(commandLine, &report, cancel);
    unsigned length = (unsigned)report.text.size();
    if (outBytes) {
        unsigned copy = length < outBytes - 1 ? length : outBytes - 1;
        memcpy(out, report.text.data(), copy);
        out[copy] = 0;
    }
    DiagReportDestroy(&report);
    return length;
}
