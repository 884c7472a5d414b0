// OsPatch: the self-update relay (write beside, start, install over the real
// executable, clean up) and the process starter behind the relaunch. See OsPatch.h
// for what survives a failure at each step.
#include "Base/Os/Posix/OsPatch.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr unsigned kPosixMax = 4096;
constexpr unsigned kPieceBytes = 65536;
constexpr unsigned kCommandLineChars = 520; // at most 519 characters
constexpr unsigned kMoveAsideNames = 100;
constexpr char kMutexName[] = "KT-Mutex-OsPatch";

OsMutex* s_mutex;
uint32_t s_failAtByte = ~0u;
const char16_t* s_commandLine;

// path with the extension ".%03u" of number.
void NumberedName(char16_t* dst, const char16_t* path, unsigned number) {
    char16_t ext[8];
    StrPrintf(ext, 8, u".%03u", number);
    PathSetExt(dst, path, ext, MAX_PATH);
}

// Moves an existing file out of the way to the first ".000" .. ".099" name that takes
// it (clearing each name first). The name used goes to movedTo (may be null).
bool MoveAside(const char16_t* path, char16_t* movedTo) {
    if (OsGetFileAttributes(path) == OS_INVALID_FILE_ATTRIBUTES)
        return false; // nothing to move, so nothing to clear away either
    for (unsigned i = 0; i < kMoveAsideNames; ++i) {
        char16_t aside[MAX_PATH];
        NumberedName(aside, path, i);
        OsDeleteFile(aside);
        if (OsMoveFile(path, aside)) {
            if (movedTo)
                StrCopy(movedTo, aside, MAX_PATH);
            return true;
        }
    }
    return false;
}

OsFile OpenOnce(const char16_t* path, bool forWrite) {
    if (forWrite)
        return OsCreateFile(path, OS_GENERIC_WRITE, 0, nullptr, OS_OPEN_ALWAYS, OS_FILE_ATTRIBUTE_NORMAL,
                            OS_INVALID_FILE);
    return OsCreateFile(path, OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, OS_FILE_ATTRIBUTE_NORMAL,
                        OS_INVALID_FILE);
}

OsFile PatchOpen(const char16_t* path, bool forWrite, uint32_t waitMs, char16_t* movedTo) {
    if (movedTo)
        movedTo[0] = 0;
    bool movedOnce = false;
    for (;;) {
        OsFile file = OpenOnce(path, forWrite);
        if (file != OS_INVALID_FILE)
            return file;
        uint32_t error = OsGetLastError();
        if (!movedOnce) {
            // A running executable cannot be opened for writing, but it can be renamed.
            movedOnce = true;
            MoveAside(path, movedTo);
            continue;
        }
        if (error != OS_ERROR_SHARING_VIOLATION || !waitMs) {
            OsSetLastError(error);
            return OS_INVALID_FILE;
        }
        uint32_t step = waitMs < 50 ? waitMs : 50;
        ExeSleep(step);
        waitMs -= step;
    }
}

bool ToPosix(const char16_t* path, char* posix) {
    return OsPathToPosix(path, posix, kPosixMax);
}

// The fatal report; it returns only under a test hook that lets reports go on.
void FatalPath(const char* format, const char16_t* path) {
    char text[kPosixMax];
    StrPrintfAnsi(text, sizeof(text), format, path);
    ExeFatalPrintf("%s", text);
}

// The command line's tail after its (possibly quoted) program name, from the first
// space on; "" when there is none.
const char16_t* CommandLineTail(const char16_t* commandLine) {
    const char16_t* p = commandLine;
    if (*p == '"') {
        const char16_t* close = StrChr(p + 1, '"');
        p = close ? close + 1 : p + StrLen(p);
    }
    const char16_t* space = StrChr(p, ' ');
    return space ? space : u"";
}

// stdio (optional) gives the child's standard input, output and error; a child with
// them gets a process group of its own, so it can be ended with its children.
int Spawn(const char* program, char** argv, bool searchPath, const int* stdio = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (stdio) {
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_adddup2(&actions, stdio[fd], fd);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    // Nothing of ours is inherited: above all not the patch mutex's lock file, which
    // the started process waits for.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int error = searchPath ? posix_spawnp(&pid, program, &actions, &attr, argv, environ)
                           : posix_spawn(&pid, program, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        OsSetLastError(OsErrorFromErrno(error));
        return -1;
    }
    OsSetLastError(0);
    return (int)pid;
}

// The argument vector of a command line, in one heap block (freed by the caller).
char** SplitToHeap(const char16_t* commandLine, unsigned* argc) {
    unsigned length = StrLen(commandLine);
    unsigned maxArgs = length / 2 + 2;
    unsigned bufferBytes = 3 * length + 2 * maxArgs + 4;
    char** argv = (char**)MEM_ALLOC(maxArgs * sizeof(char*) + bufferBytes, 0);
    char* buffer = (char*)(argv + maxArgs);
    *argc = OsSplitCommandLine(commandLine, buffer, bufferBytes, argv, maxArgs - 1);
    argv[*argc] = nullptr;
    return argv;
}

// The copy running under another name writes itself over the real executable: the
// whole image under ".new" first, then the real name is cleared (moved aside when it
// is running) and the new image renamed over it.
bool InstallOverExecutable(const char16_t* program, const char16_t* exe) {
    OsFile self = PatchOpen(program, false, 0, nullptr);
    if (self == OS_INVALID_FILE)
        return false;
    struct stat st;
    if (fstat(self, &st) != 0 || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) {
        OsCloseFile(self);
        return false;
    }
    unsigned size = (unsigned)st.st_size;
    uint8_t* image = (uint8_t*)MEM_ALLOC(size, 0);
    unsigned got = 0;
    while (got < size) {
        ssize_t n = read(self, image + got, size - got);
        if (n <= 0)
            break;
        got += (unsigned)n;
    }
    OsCloseFile(self);
    if (got != size) {
        MemFree(image);
        return false;
    }
    char16_t fresh[MAX_PATH];
    PathSetExt(fresh, exe, u".new", MAX_PATH);
    bool written = OsPatch(fresh, image, size, 0) != 0;
    MemFree(image);
    if (!written)
        return false; // the real executable was not touched

    char16_t aside[MAX_PATH];
    OsFile probe = PatchOpen(exe, true, 2000, aside);
    if (probe == OS_INVALID_FILE)
        return false;
    OsCloseFile(probe);
    char from[kPosixMax], to[kPosixMax];
    if (ToPosix(fresh, from) && ToPosix(exe, to) && rename(from, to) == 0)
        return true;
    LogMsgAnsi(LOG_ERROR, "OsPatch: rename failed [%u]", (unsigned)OsErrorFromErrno(errno));
    if (aside[0]) {
        // Put the running executable back where it was.
        OsDeleteFile(exe);
        OsMoveFile(aside, exe);
    }
    return false;
}

void CleanUpBeside(const char16_t* program) {
    char16_t name[MAX_PATH];
    PathSetExt(name, program, u".tmp", MAX_PATH);
    OsPatch(name, nullptr, 0, 0);
    PathSetExt(name, program, u".new", MAX_PATH);
    OsDeleteFile(name);
    for (unsigned i = 0; i < kMoveAsideNames; ++i) {
        NumberedName(name, program, i);
        if (!OsDeleteFile(name))
            break;
    }
}

} // namespace

// ---- the relay -----------------------------------------------------------------------------
void OsPatchLock() {
    if (!s_mutex) {
        s_mutex = OsMutexCreate(kMutexName, true);
        ASSERTMSG(s_mutex, "s_mutex");
        if (!s_mutex)
            return;
    }
    if (OsMutexOwned(s_mutex))
        return;
    // Taken or abandoned (the predecessor ended holding it): either way it is ours.
    OsMutexWait(s_mutex, 0xFFFFFFFFu);
}

void OsPatchUnlock() {
    if (!s_mutex)
        return;
    bool result = OsMutexOwned(s_mutex);
    ASSERTMSG(result, "result");
    OsMutexRelease(s_mutex);
    OsMutexClose(s_mutex);
    s_mutex = nullptr;
}

OsFile OsPatchOpenFile(const char16_t* path, bool forWrite, uint32_t waitMs) {
    return PatchOpen(path, forWrite, waitMs, nullptr);
}

int OsPatch(const char16_t* path, const void* data, unsigned bytes, uint32_t waitMs) {
    uint32_t attributes = OsGetFileAttributes(path);
    if (attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_READONLY))
        OsSetFileAttributes(path, OS_FILE_ATTRIBUTE_NORMAL);
    OsFile file = OsPatchOpenFile(path, true, waitMs);
    if (file == OS_INVALID_FILE)
        return 0;
    const uint8_t* p = (const uint8_t*)data;
    unsigned done = 0;
    while (done < bytes) {
        unsigned piece = bytes - done < kPieceBytes ? bytes - done : kPieceBytes;
        unsigned allowed = piece;
        if (s_failAtByte != ~0u && done + piece > s_failAtByte)
            allowed = s_failAtByte > done ? s_failAtByte - done : 0;
        ssize_t n = allowed ? write(file, p + done, allowed) : 0;
        int error = allowed ? errno : ENOSPC;
        if (n > 0)
            done += (unsigned)n;
        if (n != (ssize_t)piece) {
            LogMsgAnsi(LOG_ERROR, "OsPatch: write failed [%u]", (unsigned)OsErrorFromErrno(n < 0 ? error : ENOSPC));
            OsCloseFile(file);
            return 0;
        }
    }
    bool ok = ftruncate(file, done) == 0 && fsync(file) == 0;
    if (!OsCloseFile(file)) {
        LogMsgAnsi(LOG_ERROR, "OsPatch: close failed [%u]", (unsigned)OsGetLastError());
        ok = false;
    }
    // An image is a program: whoever may read it may run it. The empty file that
    // clears a temporary copy away is none, and a left-over copy's bits go with it.
    OsSetFileAnyoneAccess(path);
    char posix[kPosixMax];
    struct stat st;
    if (ToPosix(path, posix) && stat(posix, &st) == 0) {
        mode_t mode = st.st_mode & 07777;
        mode = bytes ? (mode | ((mode & 0444) >> 2)) : (mode & ~(mode_t)0111);
        if (mode != (st.st_mode & 07777))
            chmod(posix, mode);
    }
    return ok ? 1 : 0;
}

int OsPatchRun(const char16_t* programPath, bool addImage) {
    const char16_t* current = s_commandLine ? s_commandLine : OsGetCommandLine();
    char16_t commandLine[kCommandLineChars];
    StrPrintf(commandLine, kCommandLineChars, u"\"%s\"%s%s", programPath, CommandLineTail(current ? current : u""),
              addImage ? u" -image" : u"");
    if (OsCreateProcess(programPath, commandLine) >= 0)
        return 1;
    char16_t shown[OS_PATH_SHOWN_CHARS];
    LogMsg(LOG_ERROR, u"CreateProcess(%s) failed [%u]", OsPathForMessage(programPath, shown, OS_PATH_SHOWN_CHARS),
           (unsigned)OsGetLastError());

    // The fallback runs the command line as it stands, its program looked up as a
    // shell would.
    unsigned argc = 0;
    char** argv = SplitToHeap(commandLine, &argc);
    int pid = -1;
    if (argc) {
        char posix[kPosixMax];
        char16_t wide[MAX_PATH];
        OsStrToWideCp(OS_CP_UTF8, wide, argv[0], MAX_PATH);
        bool mapped = StrChrAnsi(argv[0], '\\') && ToPosix(wide, posix);
        pid = Spawn(mapped ? posix : argv[0], argv, !mapped);
    }
    uint32_t error = OsGetLastError();
    MemFree(argv);
    if (pid >= 0)
        return 1;
    LogMsg(LOG_ERROR, u"WinExec(%s) failed [%u, %u]", commandLine, 2u, (unsigned)error);
    return 0;
}

void OsPatchWriteAndRun(const void* image, unsigned imageBytes, const char16_t* targetPath, bool addImage) {
    OsPatchLock();
    char16_t target[MAX_PATH];
    if (targetPath && PathFileExists(targetPath))
        StrCopy(target, targetPath, MAX_PATH);
    else
        PathGetProgramFile(target, MAX_PATH);

    char16_t run[MAX_PATH];
    StrCopy(run, target, MAX_PATH);
    if (imageBytes) {
        PathSetExt(run, target, u".tmp", MAX_PATH);
        unsigned next = 0;
        while (!OsPatch(run, image, imageBytes, 0)) {
            if (!PathFileExists(run) || next > 999) {
                FatalPath("Unable to write patch file '%S'", run);
                return;
            }
            NumberedName(run, target, next++);
        }
    }
    if (!OsPatchRun(run, addImage))
        FatalPath("Unable to execute patch file '%S'", run);
}

int OsPatchApply() {
    OsPatchLock();
    char16_t program[MAX_PATH], exe[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    PathSetExt(exe, program, u".exe", MAX_PATH);
    if (program[0] && StrCmpI(PathGetExtension(program), u".exe") != 0) {
        // A temporary copy: install over the real executable and hand over to it,
        // keeping the mutex until this process ends.
        if (InstallOverExecutable(program, exe) && OsPatchRun(exe, false))
            return 0;
    } else if (program[0]) {
        CleanUpBeside(program);
    }
    OsPatchUnlock();
    return 1;
}

void OsStartMediaCenterShell() {
    // There is no Media Center shell on this system.
}

// ---- starting processes ---------------------------------------------------------------------
unsigned OsSplitCommandLine(const char16_t* commandLine, char* buffer, unsigned bufferBytes, char** argv,
                            unsigned maxArgs) {
    if (!commandLine || !bufferBytes || !maxArgs)
        return 0;
    unsigned used = 0, argc = 0;
    bool overflow = false;
    // Collects one argument's UTF-16 code units, then converts it.
    unsigned length = StrLen(commandLine);
    char16_t* arg = (char16_t*)MEM_ALLOC((length + 1) * sizeof(char16_t), 0);
    auto finish = [&](unsigned chars) {
        arg[chars] = 0;
        unsigned room = bufferBytes - used;
        unsigned need = StrUtf8Bytes(arg) + 1;
        if (need > room || argc >= maxArgs) {
            overflow = true;
            return;
        }
        StrToUtf8(buffer + used, arg, room);
        argv[argc++] = buffer + used;
        used += need;
    };
    const char16_t* p = commandLine;
    // The program name: up to the closing quote, or to the first blank; no escapes.
    unsigned n = 0;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p)
            arg[n++] = *p;
        if (*p == '"')
            ++p;
    } else {
        for (; *p && *p != ' ' && *p != '\t'; ++p)
            arg[n++] = *p;
    }
    finish(n);
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || overflow)
            break;
        n = 0;
        bool quoted = false;
        for (; *p; ++p) {
            if (!quoted && (*p == ' ' || *p == '\t'))
                break;
            if (*p == '\\') {
                unsigned slashes = 0;
                while (p[slashes] == '\\')
                    ++slashes;
                if (p[slashes] == '"') {
                    for (unsigned k = 0; k < slashes / 2; ++k)
                        arg[n++] = '\\';
                    p += slashes;
                    if (slashes & 1)
                        arg[n++] = '"';
                    else
                        quoted = !quoted;
                } else {
                    for (unsigned k = 0; k < slashes; ++k)
                        arg[n++] = '\\';
                    p += slashes - 1;
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg[n++] = '"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
            } else {
                arg[n++] = *p;
            }
        }
        finish(n);
    }
    MemFree(arg);
    return overflow ? 0 : argc;
}

int OsCreateProcess(const char16_t* program, const char16_t* commandLine) {
    char posix[kPosixMax];
    if (!program || !ToPosix(program, posix))
        return -1;
    unsigned argc = 0;
    char** argv = SplitToHeap(commandLine ? commandLine : u"", &argc);
    if (!argc) {
        MemFree(argv);
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return -1;
    }
    argv[0] = posix;
    int pid = Spawn(posix, argv, false);
    uint32_t error = OsGetLastError();
    MemFree(argv);
    OsSetLastError(error);
    return pid;
}

// ---- piped processes ----------------------------------------------------------------------
struct OsPipedProcess {
    int pid;
    int out; // our ends of the child's standard output and error
    int err;
    OsEvent* ended;
    HExeThread watcher;
    int exitCode;
};

namespace {

// Reaps the child and turns its end into an event the caller can wait for beside
// others; a child ended by a signal reports 128 + the signal, as a shell does.
unsigned WatchChild(ExeThreadRecord* thread) {
    OsPipedProcess* child = (OsPipedProcess*)thread->arg;
    int status = 0;
    pid_t got;
    do
        got = waitpid(child->pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got == child->pid)
        child->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    OsEventSet(child->ended);
    return 0;
}

void CloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

} // namespace

OsPipedProcess* OsCreateProcessPiped(const char16_t* commandLine, OsPipedStep* failedStep) {
    *failedStep = OS_PIPED_CREATE_PIPE;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        uint32_t error = OsErrorFromErrno(errno);
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]})
            CloseFd(fd);
        OsSetLastError(error);
        return nullptr;
    }
    // The child reads an empty input, as a console program without a console would.
    CloseFd(&in[1]);
    *failedStep = OS_PIPED_EXEC;
    unsigned argc = 0;
    char** argv = SplitToHeap(commandLine ? commandLine : u"", &argc);
    int pid = -1;
    uint32_t error = OS_ERROR_INVALID_PARAMETER;
    if (argc) {
        const int stdio[3] = {in[0], out[1], err[1]};
        pid = Spawn(argv[0], argv, true, stdio);
        error = OsGetLastError();
    }
    MemFree(argv);
    CloseFd(&in[0]);
    CloseFd(&out[1]);
    CloseFd(&err[1]);
    OsPipedProcess* child = nullptr;
    if (pid >= 0) {
        child = new OsPipedProcess();
        child->pid = pid;
        child->out = out[0];
        child->err = err[0];
        child->exitCode = -1;
        child->ended = OsEventCreate(true, false);
        child->watcher = ExeThreadCreate(WatchChild, (uintptr_t)child, u"ChildWait");
        if (!child->watcher) {
            *failedStep = OS_PIPED_THREAD_CREATE;
            error = OsGetLastError();
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            OsEventClose(child->ended);
            delete child;
            child = nullptr;
        }
    }
    if (!child) {
        CloseFd(&out[0]);
        CloseFd(&err[0]);
        OsSetLastError(error);
        return nullptr;
    }
    OsSetLastError(0);
    return child;
}

int OsPipedProcessRead(OsPipedProcess* child, bool standardError, void* buffer, unsigned bytes) {
    int fd = standardError ? child->err : child->out;
    for (;;) {
        ssize_t got = read(fd, buffer, bytes);
        if (got >= 0)
            return (int)got;
        if (errno != EINTR)
            return -1;
    }
}

OsEvent* OsPipedProcessEndEvent(OsPipedProcess* child) {
    return child->ended;
}

void OsPipedProcessKill(OsPipedProcess* child) {
    // The whole group: a shell script's own children hold the pipes open as well. Once
    // reaped, the id may belong to another process.
    if (OsEventWait(child->ended, 0) != OS_WAIT_OBJECT_0)
        kill(-child->pid, SIGKILL);
}

int OsPipedProcessExitCode(OsPipedProcess* child) {
    return OsEventWait(child->ended, 0) == OS_WAIT_OBJECT_0 ? child->exitCode : -1;
}

void OsPipedProcessClose(OsPipedProcess* child) {
    if (!child)
        return;
    if (OsEventWait(child->ended, 0) != OS_WAIT_OBJECT_0)
        OsPipedProcessKill(child);
    ExeThreadWaitClose(child->watcher);
    OsEventClose(child->ended);
    CloseFd(&child->out);
    CloseFd(&child->err);
    delete child;
}

// ---- test seams ---------------------------------------------------------------------------
void OsPatchSetWriteFailAt(uint32_t failAtByte) {
    s_failAtByte = failAtByte;
}

void OsPatchSetCommandLine(const char16_t* commandLine) {
    s_commandLine = commandLine;
}
