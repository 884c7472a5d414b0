// OsServices: GUIDs from getrandom, names from gethostname and the password
// database, file modes for "anyone access", civil time by our own arithmetic.
#include "Base/Os/Posix/OsServices.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cerrno>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SystemRandom(void* buffer, unsigned bytes) {
    uint8_t* at = (uint8_t*)buffer;
    while (bytes) {
        ssize_t got = getrandom(at, bytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += got;
        bytes -= (unsigned)got;
    }
    return true;
}

std::atomic<OsRandomProc> s_random{SystemRandom};

// Days from 1601-01-01 to the date (proleptic Gregorian).
int64_t DaysFrom1601(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    int64_t era = year / 400; // year >= 1600 here
    unsigned yoe = (unsigned)(year - era * 400);
    unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1601-01-01 is day 0; era 4 (1600) starts 1600-03-01, 306 days before it.
    return (era - 4) * 146097 + (int64_t)doe - 306;
}

bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void NarrowToOut(const char* narrow, unsigned chars, char16_t* out) {
    if (!out || !chars)
        return;
    out[0] = 0;
    OsStrToWide(out, narrow, chars);
}

} // namespace

int OsCreateGuid(OsGuid* guid) {
    ASSERT(guid);
    if (!guid)
        return 0;
    uint8_t bytes[16];
    if (!s_random.load()(bytes, sizeof(bytes))) {
        MemZero(guid, sizeof(*guid));
        return 0;
    }
    bytes[6] = (uint8_t)((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = (uint8_t)((bytes[8] & 0x3F) | 0x80); // the standard variant
    guid->data1 = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
    guid->data2 = (uint16_t)(bytes[4] << 8 | bytes[5]);
    guid->data3 = (uint16_t)(bytes[6] << 8 | bytes[7]);
    MemCopy(guid->data4, bytes + 8, 8);
    return 1;
}

namespace {

void SystemComputerName(char* name, unsigned bytes) {
    if (gethostname(name, bytes - 1) != 0 && errno != ENAMETOOLONG)
        name[0] = 0;
}

void SystemUserName(char* name, unsigned bytes) {
    char buffer[4096];
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name) {
        unsigned i = 0;
        for (; found->pw_name[i] && i < bytes - 1; ++i)
            name[i] = found->pw_name[i];
        name[i] = 0;
    }
}

std::atomic<OsNameProc> s_computerName{SystemComputerName};
std::atomic<OsNameProc> s_userName{SystemUserName};

} // namespace

void OsGetComputerName(unsigned chars, char16_t* out) {
    // The name fits the 16-byte buffer of the machine-name call: 15 characters.
    char name[16] = {};
    s_computerName.load()(name, sizeof(name));
    name[15] = 0;
    NarrowToOut(name, chars, out);
}

void OsGetUserName(unsigned chars, char16_t* out) {
    char name[257] = {};
    s_userName.load()(name, sizeof(name));
    name[256] = 0;
    NarrowToOut(name, chars, out);
}

void OsServicesSetNameProcs(OsNameProc computer, OsNameProc user) {
    s_computerName.store(computer ? computer : SystemComputerName);
    s_userName.store(user ? user : SystemUserName);
}

void OsSetFileAnyoneAccess(const char16_t* path) {
    char posix[4096];
    if (!path || !OsPathToPosix(path, posix, sizeof(posix)))
        return;
    struct stat st;
    if (stat(posix, &st) != 0)
        return;
    // Here replacing a file is the folder's right, not the file's: every user may read
    // it, and only its owner may write it, as a file others may write could be
    // changed under every user who reads or runs it.
    mode_t mode = ((st.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) & ~(mode_t)(S_IWGRP | S_IWOTH);
    if (mode != (st.st_mode & 07777))
        chmod(posix, mode);
}

uint64_t OsTimeFromDesc(const OsTimeDesc* desc) {
    ASSERT(desc);
    if (!desc)
        return 0;
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (desc->year < 1601 || desc->year > 30827 || desc->month < 1 || desc->month > 12 || desc->day < 1 ||
        desc->hour > 23 || desc->minute > 59 || desc->second > 59)
        return 0;
    uint32_t monthDays = kDays[desc->month - 1] + (desc->month == 2 && IsLeap(desc->year) ? 1 : 0);
    if (desc->day > monthDays)
        return 0;
    int64_t days = DaysFrom1601(desc->year, desc->month, desc->day);
    uint64_t seconds = (uint64_t)days * 86400u + desc->hour * 3600u + desc->minute * 60u + desc->second;
    return seconds * 10000000u;
}

uint32_t OsGetFpuPrecision() {
    return OsGetFpuControlWord() & OS_FPU_PRECISION_MASK;
}

void OsServicesSetRandomProc(OsRandomProc proc) {
    s_random.store(proc ? proc : SystemRandom);
}
