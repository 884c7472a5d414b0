// OsReg: registry access over the platform's registry (see OsReg.h).
//
// Only the wide calls exist here. String reads query straight into the caller's
// buffer and then terminate within it, so neither a value that fills the buffer
// exactly nor one stored without its terminator can leave the text open.
#include "Base/Os/Posix/OsReg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Rtl/Path.h"
#include "Platform/Registry/PlatRegistry.h"

// Opens, reads, writes and deletes registry keys and values by checking the arguments and handing
// them to the Plat calls. Results come back in two styles: a handle or a flag where something is
// fetched, the registry's own code where something is changed. OsRegReadProgramString is built
// from the calls above it: open, read, close. The access masks are passed on unconverted, which is
// why the two sets of constants must agree.
static_assert((uint32_t)OS_KEY_READ == (uint32_t)PLAT_KEY_READ && (uint32_t)OS_KEY_WRITE == (uint32_t)PLAT_KEY_WRITE &&
              (uint32_t)OS_KEY_ALL_ACCESS == (uint32_t)PLAT_KEY_ALL_ACCESS);

HKEY OsRegOpenKey(HKEY key, const char16_t* keyName, uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    if (!key || !keyName)
        return nullptr;
    HKEY result = nullptr;
    return PlatRegOpenKey(key, keyName, access, &result) == PLAT_REG_SUCCESS ? result : nullptr;
}

// The disposition is required by the call but dropped here, so a caller cannot tell a new key from
// one that already existed.
HKEY OsRegCreateKey(HKEY key, const char16_t* keyName, uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    if (!key || !keyName)
        return nullptr;
    HKEY result = nullptr;
    uint32_t disposition = 0;
    return PlatRegCreateKey(key, keyName, access, &result, &disposition) == PLAT_REG_SUCCESS ? result : nullptr;
}

int32_t OsRegCloseKey(HKEY key) {
    return key ? PlatRegCloseKey(key) : 0;
}

int32_t OsRegDeleteKey(HKEY key, const char16_t* keyName) {
    ASSERT(keyName);
    if (!key || !keyName)
        return (int32_t)OS_ERROR_INVALID_HANDLE;
    return PlatRegDeleteKey(key, keyName);
}

int32_t OsRegDeleteValue(HKEY key, const char16_t* value) {
    ASSERT(value);
    if (!key || !value)
        return (int32_t)OS_ERROR_INVALID_HANDLE;
    return PlatRegDeleteValue(key, value);
}

bool OsRegReadString(HKEY key, const char16_t* value, unsigned chars, char16_t* string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    if (!string || !chars)
        return false;
    // Set before the key and name are checked, so that these early failures also leave an empty
    // string.
    string[0] = 0;
    if (!key || !value)
        return false;
    uint32_t type = 0;
    uint32_t bytes = chars * (uint32_t)sizeof(char16_t);
    if (PlatRegQueryValue(key, value, &type, string, &bytes) != PLAT_REG_SUCCESS || type != PLAT_REG_SZ) {
        // The query works directly in the caller's buffer, so whatever it may have put there is
        // dropped on failure or a wrong type.
        string[0] = 0;
        return false;
    }
    // bytes now holds the stored size. With chars 8, an unterminated "abc" gives 6 bytes, got 3
    // and a terminator at index 3; a value of 16 bytes gives got 8, which is moved back to index
    // 7.
    unsigned got = bytes / (unsigned)sizeof(char16_t);
    string[got < chars ? got : chars - 1] = 0;
    string[chars - 1] = 0;
    return true;
}

int OsRegReadDword(HKEY key, const char16_t* value, uint32_t* result) {
    ASSERT(value);
    ASSERT(result);
    if (!key || !result)
        return 0;
    uint8_t data[4] = {};
    uint32_t type = 0;
    uint32_t bytes = sizeof(data);
    // The type alone is not enough: a shorter value would be filled up by the zeros of data and
    // look complete.
    if (!value || PlatRegQueryValue(key, value, &type, data, &bytes) != PLAT_REG_SUCCESS || type != PLAT_REG_DWORD ||
        bytes != sizeof(data)) {
        *result = 0;
        return 0;
    }
    *result = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    return 1;
}

int32_t OsRegWriteString(HKEY key, const char16_t* value, const char16_t* string) {
    ASSERT(value);
    ASSERT(string);
    if (!key || !value || !string)
        return (int32_t)OS_ERROR_INVALID_HANDLE;
    uint32_t chars = 0;
    while (string[chars])
        ++chars;
    // The length is in bytes and includes the terminator: "abc" is stored as 8 bytes, an empty
    // string as 2.
    return PlatRegSetValue(key, value, PLAT_REG_SZ, string, (chars + 1) * (uint32_t)sizeof(char16_t));
}

int32_t OsRegWriteDword(HKEY key, const char16_t* value, uint32_t dword) {
    ASSERT(value);
    if (!key || !value)
        return (int32_t)OS_ERROR_INVALID_HANDLE;
    // Lowest byte first, whatever the machine's own order, to match OsRegReadDword: 0x12345678 is
    // stored as 78 56 34 12.
    uint8_t data[4] = {(uint8_t)dword, (uint8_t)(dword >> 8), (uint8_t)(dword >> 16), (uint8_t)(dword >> 24)};
    return PlatRegSetValue(key, value, PLAT_REG_DWORD, data, sizeof(data));
}

bool OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    if (!dest || !chars)
        return false;
    dest[0] = 0;
    if (!programName || !valueName)
        return false;
    char16_t keyName[MAX_PATH];
    PathJoin(keyName, u"Software", programName, MAX_PATH);
    // The user's hive is asked only when the machine has no such key at all: a
    // machine key without the value is the machine's answer.
    HKEY key = OsRegOpenKey(OS_HKEY_LOCAL_MACHINE, keyName, OS_KEY_READ);
    if (!key)
        key = OsRegOpenKey(OS_HKEY_CURRENT_USER, keyName, OS_KEY_READ);
    if (!key)
        return false;
    bool read = OsRegReadString(key, valueName, chars, dest);
    OsRegCloseKey(key);
    return read;
}
