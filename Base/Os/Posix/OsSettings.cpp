// OsSettings: the user-data folder and the x87 precision control.
//
// The folder is a fixed buffer written once under a lock: every reader sees either
// the empty folder (and sets the default itself) or the final one.
#include "Base/Os/Posix/OsSettings.h"

#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

char16_t s_userDataDir[MAX_PATH];
CritSect s_userDataLock;

class UserDataLock {
public:
    UserDataLock() { CritSectEnter(&s_userDataLock); }
    ~UserDataLock() { CritSectLeave(&s_userDataLock); }
    UserDataLock(const UserDataLock&) = delete;
    UserDataLock& operator=(const UserDataLock&) = delete;
};

// Under the lock: sets the folder when none is set yet and creates it.
void SetOnce(const char16_t* path) {
    if (s_userDataDir[0] || !path || !path[0])
        return;
    StrCopy(s_userDataDir, path, MAX_PATH);
    PathCreateDirectory(s_userDataDir, PATH_CREATE_PARENTS);
}

#if defined(__x86_64__) || defined(__i386__)
uint16_t ReadControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void LoadControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}
#else
// No x87 here: a stored word with the x87's start-up value stands in.
uint16_t s_controlWord = 0x037F;

uint16_t ReadControlWord() {
    return s_controlWord;
}

void LoadControlWord(uint16_t word) {
    s_controlWord = word;
}
#endif

} // namespace

void OsSettingsStartup() {
    static bool s_started;
    if (s_started)
        return;
    s_started = true;
    CritSectInit(&s_userDataLock);
}

void OsGetUserDataDir(char16_t* path, unsigned chars) {
    UserDataLock guard;
    if (!s_userDataDir[0]) {
        char16_t programDir[MAX_PATH], folder[MAX_PATH];
        PathGetProgramDir(programDir, MAX_PATH);
        PathJoin(folder, programDir, u"", MAX_PATH);
        SetOnce(folder);
    }
    if (path && chars)
        StrCopy(path, s_userDataDir, chars);
}

void OsSetUserDataDir(const char16_t* path) {
    UserDataLock guard;
    SetOnce(path);
}

uint32_t OsSetFpuPrecision(uint32_t precisionBits) {
    uint16_t word = ReadControlWord();
    uint32_t former = word & OS_FPU_PRECISION_MASK;
    uint32_t wanted = precisionBits & OS_FPU_PRECISION_MASK;
    // Loading the control word serialises the FPU: only when it changes.
    if (former != wanted)
        LoadControlWord((uint16_t)((word & ~OS_FPU_PRECISION_MASK) | wanted));
    return former;
}

uint16_t OsGetFpuControlWord() {
    return ReadControlWord();
}
