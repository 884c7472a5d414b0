// ErrDump: assertion, crash and deadlock reports.
//
// A report runs on the failing thread (the watchdog for deadlocks) with nothing
// from the heap but the small log-queue reader: the buffer and the alternate
// signal stack come from mmap, and every read of memory of unknown state goes
// through process_vm_readv on our own process, so an unreadable row is skipped
// instead of faulting inside the reporter. The assertion's first line still goes to
// stderr before anything else, so even a report that cannot be finished leaves the
// expression behind.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrGuard.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrWrite.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <setjmp.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

extern "C" char __executable_start;

namespace {

std::atomic<ErrAssertHook> s_assertHook{nullptr};
std::atomic<ErrReportHook> s_reportHook{nullptr};
std::atomic<ErrCrashDialogProc> s_dialogProc{nullptr};
std::atomic<bool> s_reporting{false};
HLogQueue s_startQueue;

// The report-section text: grown with malloc, not our heap, so it is never counted
// as a leak and stays usable when our heap is exhausted.
std::mutex s_sectionLock;
char* s_sections;
size_t s_sectionLength;

constexpr unsigned kAltStackBytes = 64 * 1024;
constexpr int kCaptureSignal = 40; // SIGRTMIN + n, away from the C library's own
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Windows-style exception codes, so reports read alike on every platform.
constexpr uint32_t kCodeAccessViolation = 0xC0000005;
constexpr uint32_t kCodeStackOverflow = 0xC00000FD;
constexpr uint32_t kCodeIllegal = 0xC000001D;
constexpr uint32_t kCodeDivide = 0xC0000094;
constexpr uint32_t kCodeAbort = 0x40000015;

// ---- safe memory access -------------------------------------------------------------------
bool ReadMemory(uintptr_t address, void* dst, size_t bytes) {
    iovec local = {dst, bytes};
    iovec remote = {(void*)address, bytes};
    return syscall(SYS_process_vm_readv, (long)getpid(), &local, 1L, &remote, 1L, 0L) == (long)bytes;
}

// ---- registers ----------------------------------------------------------------------------
struct Regs {
    uint64_t r[ERR_DUMP_REGS];
};
enum {
    R_RAX,
    R_RBX,
    R_RCX,
    R_RDX,
    R_RSI,
    R_RDI,
    R_RBP,
    R_RSP,
    R_R8,
    R_R9,
    R_R10,
    R_R11,
    R_R12,
    R_R13,
    R_R14,
    R_R15,
    R_RIP,
    R_EFL,
    R_CS,
    R_FS,
    R_GS,
};

void RegsFromContext(const ucontext_t* uc, Regs* regs) {
    const greg_t* g = uc->uc_mcontext.gregs;
    static const int kMap[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
                               REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
    for (unsigned i = 0; i < sizeof(kMap) / sizeof(kMap[0]); ++i)
        regs->r[i] = (uint64_t)g[kMap[i]];
    uint64_t csgsfs = (uint64_t)g[REG_CSGSFS];
    regs->r[R_CS] = csgsfs & 0xFFFF;
    regs->r[R_GS] = (csgsfs >> 16) & 0xFFFF;
    regs->r[R_FS] = (csgsfs >> 32) & 0xFFFF;
}

// The calling thread's registers (kept out of line: getcontext returns twice as far
// as the compiler knows, so it stays away from the reporters' own locals).
__attribute__((noinline)) void CaptureCurrent(Regs* regs) {
    ucontext_t uc;
    getcontext(&uc);
    RegsFromContext(&uc, regs);
}

// ---- the report buffer --------------------------------------------------------------------
ErrReport* NewReport() {
    void* p = mmap(nullptr, sizeof(ErrReport), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    ErrReport* report = (ErrReport*)p;
    char16_t dir[ERR_PATH_CHARS];
    OsGetUserDataDir(dir, ERR_PATH_CHARS);
    PathMake(report->logPath, ERR_PATH_CHARS, nullptr, dir, u"Tolhaven", u".log");
    return report;
}

void FreeReport(ErrReport* report) {
    if (report)
        munmap(report, sizeof(ErrReport));
}

void Heading(ErrReport* report, const char* title) {
    ErrReportPrintf(report, "*--> %s <--*\r\n", title);
}

// Appends raw bytes as far as they fit.
void AppendRaw(ErrReport* report, const char* text, size_t bytes) {
    size_t room = ERR_TEXT_CHARS - report->length;
    if (bytes > room)
        bytes = room;
    memcpy(report->text + report->length, text, bytes);
    report->length += (uint32_t)bytes;
    report->text[report->length] = 0;
}

void Header(ErrReport* report) {
    time_t now = time(nullptr);
    tm local = {};
    localtime_r(&now, &local);
    ErrReportPrintf(report,
                    "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: "
                    "%#x\r\n\r\n",
                    "Qv.exe", (void*)&__executable_start, 1u, RtlGetBuildId(), local.tm_mon + 1, local.tm_mday,
                    local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, 0u);

    char name[129] = "*unknown*";
    if (gethostname(name, sizeof(name) - 1) != 0)
        strcpy(name, "*unknown*");
    name[128] = 0;
    // The host's own interface addresses: asking the resolver could hang on a
    // machine without a network, and a report must always finish.
    char addresses[256] = "";
    size_t used = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            char one[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &((sockaddr_in*)a->ifa_addr)->sin_addr, one, sizeof(one)))
                continue;
            size_t need = strlen(one) + (used ? 1 : 0);
            if (used + need > 255)
                break;
            if (used)
                addresses[used++] = ' ';
            memcpy(addresses + used, one, strlen(one) + 1);
            used += strlen(one);
        }
        freeifaddrs(list);
    }
    SysInfo info;
    OsGetSysInfo(&info);
    Heading(report, "System");
    ErrReportPrintf(report,
                    "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                    name, addresses, (unsigned)info.processorCount, 12, info.processorVendor,
                    (info.processorSignature >> 8) & 15, (info.processorSignature >> 4) & 15,
                    info.processorSignature & 15, info.osMajor, info.osMinor, sizeof(void*) == 8 ? "64" : "32");
}

// 16 bytes as characters: printable ASCII as itself, anything else as '.'.
void RowChars(ErrReport* report, const uint8_t* row) {
    char chars[17];
    for (int i = 0; i < 16; ++i)
        chars[i] = row[i] >= 0x20 && row[i] <= 0x7E ? (char)row[i] : '.';
    chars[16] = 0;
    ErrReportPrintf(report, "%s", chars);
}

void ThreadSection(ErrReport* report, const char16_t* name, uint32_t id, const Regs& regs, bool dumps) {
    char narrow[64] = "";
    if (name)
        OsStrToNarrow(narrow, name, sizeof(narrow));
    ErrReportPrintf(report, "*--> %sThread %#x <--*\r\n", narrow, id);
    const uint64_t* r = regs.r;
    ErrReportPrintf(report,
                    "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
                    "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
                    "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
                    "r14=%016llx r15=%016llx\r\n"
                    "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
                    "cs=%04llx fs=%04llx gs=%04llx efl=%08llx\r\n\r\n",
                    (unsigned long long)r[R_RAX], (unsigned long long)r[R_RBX], (unsigned long long)r[R_RCX],
                    (unsigned long long)r[R_RDX], (unsigned long long)r[R_RSI], (unsigned long long)r[R_RDI],
                    (unsigned long long)r[R_R8], (unsigned long long)r[R_R9], (unsigned long long)r[R_R10],
                    (unsigned long long)r[R_R11], (unsigned long long)r[R_R12], (unsigned long long)r[R_R13],
                    (unsigned long long)r[R_R14], (unsigned long long)r[R_R15], (unsigned long long)r[R_RIP],
                    (unsigned long long)r[R_RSP], (unsigned long long)r[R_RBP], (unsigned long long)r[R_CS],
                    (unsigned long long)r[R_FS], (unsigned long long)r[R_GS], (unsigned long long)r[R_EFL]);
    if (dumps) {
        static const struct {
            const char* name;
            int index;
        } kDumped[] = {{"rax", R_RAX}, {"rbx", R_RBX}, {"rcx", R_RCX}, {"rdx", R_RDX}, {"rsi", R_RSI}, {"rdi", R_RDI}};
        for (const auto& d : kDumped) {
            uintptr_t base = (uintptr_t)r[d.index] & ~(uintptr_t)7;
            for (int offset = -32; offset <= 48; offset += 16) {
                uint64_t words[2];
                if (!ReadMemory(base + offset, words, sizeof(words)))
                    continue;
                ErrReportPrintf(report, "%s%+3d %p  %016llx %016llx \r\n", d.name, offset, (void*)(base + offset),
                                (unsigned long long)words[0], (unsigned long long)words[1]);
            }
        }
    }
    ErrReportPrintf(report, "\r\n");

    Heading(report, "Code");
    for (int row = 0; row < 6; ++row) {
        uintptr_t address = (uintptr_t)r[R_RIP] - 32 + 16 * row;
        uint8_t b[16];
        if (!ReadMemory(address, b, sizeof(b)))
            continue;
        ErrReportPrintf(report, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                        (void*)address, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                        b[13], b[14], b[15]);
        RowChars(report, b);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");

    // A frame-pointer walk: the build keeps frame pointers, and every read is
    // checked, so a corrupt chain ends the walk instead of faulting.
    Heading(report, "Trace");
    uint64_t pc = r[R_RIP];
    uint64_t frame = r[R_RBP];
    for (int i = 0; i < 100 && frame; ++i) {
        uint64_t words[6]; // saved frame, return address, four arguments
        if (!ReadMemory((uintptr_t)frame, words, 2 * sizeof(uint64_t)))
            break;
        if (!ReadMemory((uintptr_t)frame + 16, words + 2, 4 * sizeof(uint64_t)))
            memset(words + 2, 0, 4 * sizeof(uint64_t));
        ErrReportPrintf(report, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%016llx %016llx %016llx %016llx \r\n",
                        (unsigned long long)pc, (unsigned long long)frame, (unsigned long long)words[1],
                        (unsigned long long)words[2], (unsigned long long)words[3], (unsigned long long)words[4],
                        (unsigned long long)words[5]);
        if (words[0] <= frame || !words[1])
            break;
        pc = words[1];
        frame = words[0];
    }
    ErrReportPrintf(report, "\r\n");

    Heading(report, "Stack");
    for (int row = 0; row < 64; ++row) {
        uintptr_t address = (uintptr_t)r[R_RSP] + 16 * row;
        uint8_t b[16];
        if (!ReadMemory(address, b, sizeof(b)))
            break;
        uint32_t w[4];
        memcpy(w, b, sizeof(w));
        ErrReportPrintf(report, "%p  %08x %08x %08x %08x ", (void*)address, w[0], w[1], w[2], w[3]);
        RowChars(report, b);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");
}

void ErrorLogs(ErrReport* report) {
    Heading(report, "Error Logs");
    // Repeats of one of the last four texts are dropped, so an error logged in a
    // loop does not push everything else out of the report.
    static char16_t s_ring[4][LOG_MESSAGE_CHARS];
    for (auto& slot : s_ring)
        slot[0] = 0;
    unsigned next = 0;
    HLogQueue queue = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
    int severity = 0;
    while (const char16_t* text = LogQueueGet(queue, &severity)) {
        // The log keeps only its newest lines: say where older ones are missing.
        if (uint32_t dropped = LogQueueDropped(queue))
            ErrReportPrintf(report, "(%u earlier lines were dropped)\r\n", (unsigned)dropped);
        bool repeat = false;
        for (auto& slot : s_ring) {
            size_t i = 0;
            while (slot[i] && slot[i] == text[i])
                ++i;
            if (slot[i] == text[i]) {
                repeat = true;
                break;
            }
        }
        if (repeat)
            continue;
        size_t n = 0;
        while (text[n] && n < LOG_MESSAGE_CHARS - 1) {
            s_ring[next][n] = text[n];
            ++n;
        }
        s_ring[next][n] = 0;
        next = (next + 1) % 4;
        static char s_narrow[LOG_MESSAGE_CHARS * 3];
        OsStrToNarrow(s_narrow, text, sizeof(s_narrow));
        ErrReportPrintf(report, "(%u) %s\r\n", (unsigned)severity, s_narrow);
    }
    LogQueueDestroy(queue);
    ErrReportPrintf(report, "\r\n");
}

void CopySections(ErrReport* report) {
    if (s_sections)
        AppendRaw(report, s_sections, s_sectionLength);
}

// ---- Crash.dmp ----------------------------------------------------------------------------
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t Get64(const uint8_t* p) {
    return (uint64_t)Get32(p) | (uint64_t)Get32(p + 4) << 32;
}


constexpr uint32_t kDumpStackBytes = 16 * 1024;
constexpr uint32_t kDumpMapsLimit = 1024 * 1024;

void WriteDump(const ErrReport* report, int signal, uint32_t code, uint64_t faultAddress, const Regs& regs) {
    char logPath[1024];
    if (!OsPathToPosix(report->logPath, logPath, sizeof(logPath)))
        return;
    char* slash = strrchr(logPath, '/');
    if (!slash || (size_t)(slash - logPath) + 11 >= sizeof(logPath))
        return;
    strcpy(slash + 1, "Crash.dmp");
    int fd = open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    uint8_t head[ERR_DUMP_HEADER_BYTES + 8 * ERR_DUMP_REGS + 8 + 4];
    memcpy(head, "QVDUMP01", 8);
    Put32(head + 8, 1);
    Put32(head + 12, (uint32_t)signal);
    Put32(head + 16, code);
    Put32(head + 20, 0);
    Put64(head + 24, faultAddress);
    Put32(head + 32, ERR_DUMP_REGS);
    for (unsigned i = 0; i < ERR_DUMP_REGS; ++i)
        Put64(head + ERR_DUMP_HEADER_BYTES + 8 * i, regs.r[i]);
    // The stack from the stack pointer up, as far as it is readable.
    static uint8_t s_stack[kDumpStackBytes];
    uint32_t stackBytes = 0;
    uintptr_t sp = (uintptr_t)regs.r[R_RSP];
    while (stackBytes < kDumpStackBytes && ReadMemory(sp + stackBytes, s_stack + stackBytes, 256))
        stackBytes += 256;
    uint8_t* tail = head + ERR_DUMP_HEADER_BYTES + 8 * ERR_DUMP_REGS;
    Put64(tail, sp);
    Put32(tail + 8, stackBytes);
    bool ok = ErrWriteAll(fd, head, sizeof(head)) && ErrWriteAll(fd, s_stack, stackBytes);
    // The memory map, its length patched in once known.
    off_t lengthAt = (off_t)(sizeof(head) + stackBytes);
    uint8_t zero[4] = {};
    ok = ok && ErrWriteAll(fd, zero, 4);
    uint32_t mapsBytes = 0;
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (ok && maps >= 0) {
        static char s_chunk[4096];
        ssize_t n;
        while (mapsBytes < kDumpMapsLimit && (n = read(maps, s_chunk, sizeof(s_chunk))) > 0) {
            if (n > (ssize_t)(kDumpMapsLimit - mapsBytes))
                n = (ssize_t)(kDumpMapsLimit - mapsBytes);
            if (!ErrWriteAll(fd, s_chunk, (size_t)n))
                break;
            mapsBytes += (uint32_t)n;
        }
    }
    if (maps >= 0)
        close(maps);
    uint8_t length[4];
    Put32(length, mapsBytes);
    if (ok && pwrite(fd, length, 4, lengthAt) != 4) {
        // A dump without its map length still reads as a dump with an empty map.
    }
    close(fd);
}

// ---- finishing ----------------------------------------------------------------------------
void CallReportHook(const char* kind, const ErrReport* report) {
    if (ErrReportHook hook = s_reportHook.load())
        hook(kind, report->text, report->length);
}

void Finish(ErrReport* report, const char* kind, const char* file, unsigned line, int signal, uint32_t code,
            uint64_t faultAddress, const Regs& regs) {
    ErrAppendReportToLog(report);
    if (ErrCrashDialogProc dialog = s_dialogProc.load())
        dialog("Qv.exe", kind, file, line, ERR_TEXT_CHARS, report);
    WriteDump(report, signal, code, faultAddress, regs);
}

} // namespace

bool ErrWriteAll(int fd, const void* data, size_t bytes) {
    const uint8_t* p = (const uint8_t*)data;
    while (bytes) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= (size_t)n;
    }
    return true;
}

// ---- public -------------------------------------------------------------------------------
ErrAssertHook ErrSetAssertHook(ErrAssertHook hook) {
    return s_assertHook.exchange(hook);
}

ErrReportHook ErrSetReportHook(ErrReportHook hook) {
    return s_reportHook.exchange(hook);
}

void ErrSetCrashDialogProc(ErrCrashDialogProc proc) {
    s_dialogProc.store(proc);
}

void ErrReportPrintf(ErrReport* report, const char* format, ...) {
    if (!report || report->length >= ERR_TEXT_CHARS)
        return;
    uint32_t start = report->length;
    size_t room = ERR_TEXT_CHARS - start;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(report->text + start, room + 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    report->length = start + (uint32_t)((size_t)n > room ? room : (size_t)n);
    report->text[report->length] = 0;
    for (uint32_t i = start; i < report->length; ++i)
        if (report->text[i] == '\n' && (i == 0 || report->text[i - 1] != '\r'))
            report->text[i] = ' ';
}

void ErrAddReportSection(const char* title, const char* text) {
    if (!title)
        title = "";
    if (!text)
        text = "";
    size_t add = strlen(title) + strlen(text) + 16;
    std::lock_guard<std::mutex> lock(s_sectionLock);
    char* grown = (char*)realloc(s_sections, s_sectionLength + add + 1);
    if (!grown)
        return;
    s_sections = grown;
    int n = snprintf(s_sections + s_sectionLength, add + 1, "*--> %s <--*\r\n%s\r\n", title, text);
    if (n > 0)
        s_sectionLength += (size_t)n;
}

bool ErrAppendReportToLog(const ErrReport* report) {
    char path[1024];
    if (!OsPathToPosix(report->logPath, path, sizeof(path)))
        return false;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ErrWriteAll(fd, report->text, report->length);
    close(fd);
    return ok;
}

__attribute__((noinline)) void ErrAssertFailed(const char* expression, const char* file, unsigned line) {
    ErrAssertHook hook = s_assertHook.load();
    if (hook && hook(expression, file, line))
        return;
    if (!expression)
        expression = "";
    if (!file)
        file = __FILE__;
    char first[1024];
    int len = snprintf(first, sizeof(first), "Assertion: %s\n%s(%u)\n", expression, file, line);
    if (len > (int)sizeof(first) - 1)
        len = (int)sizeof(first) - 1;
    if (len > 0) {
        ssize_t ignored = write(2, first, (size_t)len);
        (void)ignored;
    }

    // An assertion inside the report itself (a module the report reads is what
    // broke) ends the process with what is already written.
    if (s_reporting.exchange(true))
        _exit(1);
    ExeThreadNoteReportTime();
    // The caller's view: its instruction, stack and frame pointers.
    Regs regs;
    CaptureCurrent(&regs);
    uintptr_t* frame = (uintptr_t*)__builtin_frame_address(0);
    regs.r[R_RIP] = (uint64_t)(uintptr_t)__builtin_return_address(0);
    regs.r[R_RSP] = (uint64_t)(uintptr_t)(frame + 2);
    uint64_t callerFrame = 0;
    ReadMemory((uintptr_t)frame, &callerFrame, sizeof(callerFrame));
    regs.r[R_RBP] = callerFrame;

    ErrReport* report = NewReport();
    if (report) {
        Heading(report, "Crash");
        ErrReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, (int)line);
        Header(report);
        ThreadSection(report, u"", ExeThreadCurrentSystemId(), regs, true);
        ErrorLogs(report);
        CopySections(report);
        Finish(report, "Assertion", file, line, 0, 0, 0, regs);
    }
    MemSetNoLeakReport();
    if (report)
        CallReportHook("Assertion", report);
    FreeReport(report);
#if QV_ASSERT_ABORTS
    abort();
#endif
    _exit(1);
}

int ErrReportException(int signal, const void* infoPtr, void* ucontextPtr) {
    const siginfo_t* info = (const siginfo_t*)infoPtr;
    ucontext_t* uc = (ucontext_t*)ucontextPtr;
    if (signal == SIGTRAP)
        return -1; // the instruction pointer already lies past the breakpoint
    Regs regs;
    RegsFromContext(uc, &regs);
    uint64_t fault = info ? (uint64_t)(uintptr_t)info->si_addr : 0;
    uint32_t code = kCodeAbort;
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            code = kCodeAccessViolation;
            // A fault just below the stack pointer is the guard page of an overflowing stack.
            if (fault + 65536 >= regs.r[R_RSP] && fault < regs.r[R_RSP] + 4096)
                code = kCodeStackOverflow;
            break;
        case SIGILL:
            code = kCodeIllegal;
            break;
        case SIGFPE:
            code = kCodeDivide;
            break;
        default:
            break;
    }
    // A fault inside a report leaves the process with what is already written.
    if (s_reporting.exchange(true))
        return 1;
    ExeThreadNoteReportTime();
    ErrReport* report = NewReport();
    if (report) {
        Heading(report, "Crash");
        ErrReportPrintf(report, "%s: %08x %s\r\n", "Exception", code, "");
        if (code == kCodeAccessViolation) {
            bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
            ErrReportPrintf(report, "Memory at address %08llx could not be %s\r\n", (unsigned long long)fault,
                            write ? "written" : "read");
        }
        Header(report);
        ThreadSection(report, u"", ExeThreadCurrentSystemId(), regs, code != kCodeStackOverflow);
        ErrorLogs(report);
        CopySections(report);
        Finish(report, "Exception", __FILE__, __LINE__, signal, code, fault, regs);
    }
    MemSetNoLeakReport();
    if (report)
        CallReportHook("Exception", report);
    FreeReport(report);
    return 1;
}

namespace {

// ---- guarded copies ---------------------------------------------------------------------
// The copy in progress on this thread: where to jump back to and the source range
// whose faults it takes. Set and cleared by the copying thread only.
struct CopyGuard {
    sigjmp_buf jump;
    uintptr_t from;
    uintptr_t to;
};
thread_local CopyGuard* t_copyGuard;
std::atomic<bool> s_busHandlerInstalled{false};
std::mutex s_busHandlerLock;
struct sigaction s_previousBus;

// Jumps back into a guarded copy whose source faulted; returns otherwise.
void RecoverGuardedCopy(int signal, const siginfo_t* info) {
    CopyGuard* guard = t_copyGuard;
    if (signal != SIGBUS || !guard || !info)
        return;
    uintptr_t at = (uintptr_t)info->si_addr;
    if (at < guard->from || at >= guard->to)
        return;
    siglongjmp(guard->jump, 1);
}

void OnBusSignal(int signal, siginfo_t* info, void* ucontext) {
    RecoverGuardedCopy(signal, info);
    // Not ours: whoever handled the signal before us does.
    if (s_previousBus.sa_flags & SA_SIGINFO) {
        if (s_previousBus.sa_sigaction) {
            s_previousBus.sa_sigaction(signal, info, ucontext);
            return;
        }
    } else if (s_previousBus.sa_handler == SIG_IGN) {
        return;
    } else if (s_previousBus.sa_handler != SIG_DFL && s_previousBus.sa_handler) {
        s_previousBus.sa_handler(signal);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void OnCrashSignal(int signal, siginfo_t* info, void* ucontext);

void InstallBusHandler() {
    std::lock_guard<std::mutex> guard(s_busHandlerLock);
    if (s_busHandlerInstalled.load(std::memory_order_relaxed))
        return;
    struct sigaction current = {};
    sigaction(SIGBUS, nullptr, &current);
    // The crash handlers recover a guarded copy themselves.
    if (!((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnCrashSignal)) {
        struct sigaction action = {};
        action.sa_sigaction = OnBusSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        s_previousBus = current;
        sigaction(SIGBUS, &action, nullptr);
    }
    s_busHandlerInstalled.store(true, std::memory_order_release);
}

void OnCrashSignal(int signal, siginfo_t* info, void* ucontext) {
    RecoverGuardedCopy(signal, info);
    if (ErrReportException(signal, info, ucontext) < 0)
        return;
    // The process ends by the signal itself, as it would have without us.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// ---- deadlock capture -----------------------------------------------------------------
std::atomic<int> s_captureState{0}; // 0 idle, 1 asked, 2 stored
ucontext_t s_captured;

void OnCapture(int, siginfo_t*, void* ucontext) {
    if (s_captureState.load() != 1)
        return;
    memcpy(&s_captured, ucontext, sizeof(s_captured));
    s_captureState.store(2);
}

bool CaptureThread(uint32_t tid, Regs* regs) {
    if (tid == ExeThreadCurrentSystemId()) {
        CaptureCurrent(regs);
        return true;
    }
    s_captureState.store(1);
    if (syscall(SYS_tgkill, (long)getpid(), (long)tid, (long)kCaptureSignal) != 0) {
        s_captureState.store(0);
        return false;
    }
    for (int i = 0; i < 2000 && s_captureState.load() != 2; ++i) {
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    bool stored = s_captureState.exchange(0) == 2;
    if (stored)
        RegsFromContext(&s_captured, regs);
    return stored;
}

void InstallCapture() {
    struct sigaction action = {};
    action.sa_sigaction = OnCapture;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(kCaptureSignal, &action, nullptr);
}

} // namespace

namespace {
// The calling thread's own alternate stack (null: none of ours) and the one it
// replaced, given back when ours goes.
thread_local void* t_altStack;
thread_local stack_t t_previousAltStack;

// The stray-breakpoint handler and the deadlock capture: neither competes with a
// sanitizer, so every process has them.
void InstallQuietHandlers() {
    struct sigaction trap = {};
    trap.sa_sigaction = OnCrashSignal;
    sigemptyset(&trap.sa_mask);
    trap.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigaction(SIGTRAP, &trap, nullptr);
    InstallCapture();
}
} // namespace

bool ErrCopyGuarded(void* dst, const void* src, size_t bytes) {
    if (!bytes)
        return true;
    if (!s_busHandlerInstalled.load(std::memory_order_acquire))
        InstallBusHandler();
    CopyGuard guard;
    guard.from = (uintptr_t)src;
    guard.to = (uintptr_t)src + bytes;
    if (sigsetjmp(guard.jump, 0)) {
        // Back from the handler, with SIGBUS still blocked (the mask was not saved, so
        // the copy costs no system call): unblock it for the next fault.
        t_copyGuard = nullptr;
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    t_copyGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    memcpy(dst, src, bytes);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_copyGuard = nullptr;
    return true;
}

void ErrThreadAltStack() {
    if (t_altStack)
        return;
    // A stack already given to the thread (a sanitizer's, say) serves when it is as
    // large as ours.
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackBytes)
        return;
    void* stack = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t alt = {};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackBytes;
    if (sigaltstack(&alt, &t_previousAltStack) != 0) {
        munmap(stack, kAltStackBytes);
        return;
    }
    t_altStack = stack;
}

void ErrThreadAltStackRelease() {
    if (!t_altStack)
        return;
    // The previous stack comes back as it was (its owner frees it at thread end);
    // a thread that had none is left with none.
    stack_t restore = t_previousAltStack;
    if (restore.ss_flags & SS_DISABLE) {
        restore = {};
        restore.ss_flags = SS_DISABLE;
    }
    if (sigaltstack(&restore, nullptr) != 0)
        return; // still running on it (a handler that called us): keep it mapped
    munmap(t_altStack, kAltStackBytes);
    t_altStack = nullptr;
}

void ErrInstallCrashHandlers() {
    ErrThreadAltStack();
    struct sigaction action = {};
    action.sa_sigaction = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    InstallQuietHandlers();
}

// A sanitizer build keeps the fatal signals for the sanitizer: its report of a wild
// access or an overflow (with shadow memory and allocation stacks) is worth more
// than ours, and a handler of ours in front of it would replace it. Start-up then
// installs only the quiet handlers; the tests of the crash reports install ours
// explicitly, in child processes. Known at compile time, so no build can differ at
// run time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ERR_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ERR_SANITIZER_BUILD 1
#endif
#endif
#ifndef ERR_SANITIZER_BUILD
#define ERR_SANITIZER_BUILD 0
#endif

bool ErrStartupInstallsCrashHandlers() {
    return !ERR_SANITIZER_BUILD;
}

void ErrStartup() {
    if (!s_startQueue)
        s_startQueue = LogQueueCreate(0);
    if (ErrStartupInstallsCrashHandlers())
        ErrInstallCrashHandlers();
    else
        InstallQuietHandlers();
}

void ErrShutdown() {
    if (s_startQueue) {
        LogQueueDestroy(s_startQueue);
        s_startQueue = nullptr;
    }
}

void ErrDeadlockFault() {
    __asm__ volatile("movl $1, 0" ::: "memory");
    for (;;)
        pause();
}

void ErrReportDeadlock(const TList<ExeThreadRecord>* threads, const ExeThreadRecord* deadlocked) {
    InstallCapture();
    ErrReport* report = NewReport();
    if (!report)
        return;
    Heading(report, "Crash");
    ErrReportPrintf(report, "%s\r\n", deadlocked ? "Deadlock" : "Check Deadlock");
    Header(report);
    Regs hungRegs = {};
    for (ExeThreadRecord* r = threads->Head(); r; r = threads->Next(r)) {
        if (r == deadlocked)
            Heading(report, "THIS ONE IS DEADLOCKED");
        Regs regs = {};
        if (!r->systemId || !CaptureThread(r->systemId, &regs))
            memset(&regs, 0, sizeof(regs));
        if (r == deadlocked)
            hungRegs = regs;
        ThreadSection(report, r->name, r->systemId, regs, true);
    }
    if (!deadlocked) {
        ErrAppendReportToLog(report);
        CallReportHook("Check Deadlock", report);
        FreeReport(report);
        return;
    }
    Finish(report, "Deadlock", __FILE__, __LINE__, 0, 0, 0, hungRegs);
    // A hung thread cannot be redirected from outside here, so the process ends now.
    MemSetNoLeakReport();
    CallReportHook("Deadlock", report);
    FreeReport(report);
    _exit(1);
}

bool ErrDumpParse(const uint8_t* bytes, size_t size, ErrDumpInfo* info) {
    memset(info, 0, sizeof(*info));
    constexpr size_t kFixed = ERR_DUMP_HEADER_BYTES + 8 * ERR_DUMP_REGS + 8 + 4;
    if (!bytes || size < kFixed || memcmp(bytes, "QVDUMP01", 8) != 0 || Get32(bytes + 8) != 1 ||
        Get32(bytes + 32) != ERR_DUMP_REGS)
        return false;
    ErrDumpInfo out = {};
    out.signal = Get32(bytes + 12);
    out.code = Get32(bytes + 16);
    out.faultAddress = Get64(bytes + 24);
    for (unsigned i = 0; i < ERR_DUMP_REGS; ++i)
        out.registers[i] = Get64(bytes + ERR_DUMP_HEADER_BYTES + 8 * i);
    const uint8_t* p = bytes + ERR_DUMP_HEADER_BYTES + 8 * ERR_DUMP_REGS;
    out.stackAddress = Get64(p);
    out.stackBytes = Get32(p + 8);
    size_t at = kFixed;
    if (out.stackBytes > kDumpStackBytes || size - at < out.stackBytes)
        return false;
    out.stack = bytes + at;
    at += out.stackBytes;
    if (size - at < 4)
        return false;
    out.mapsBytes = Get32(bytes + at);
    at += 4;
    if (out.mapsBytes > kDumpMapsLimit || size - at != out.mapsBytes)
        return false;
    out.maps = (const char*)bytes + at;
    *info = out;
    return true;
}
