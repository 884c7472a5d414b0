// OsReg: the program's thin layer over the registry (install settings, the IME
// support, the music library lookup).
//
// Names and values are UTF-16; keys are handles owned by the caller, closed with
// OsRegCloseKey (the two roots need no closing). Failures of the registry are not
// reported: a null key, "" or 0 carry them. Reads never leave a destination
// unterminated. Callable from any thread: the module keeps no state of its own.
// On this platform the registry is Platform/Registry's file-backed stand-in.
#pragma once

#include <cstdint>

struct PlatRegKey;
typedef PlatRegKey* HKEY;

#define OS_HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define OS_HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

enum : uint32_t {
    OS_KEY_QUERY_VALUE = 0x1,
    OS_KEY_SET_VALUE = 0x2,
    OS_KEY_CREATE_SUB_KEY = 0x4,
    OS_KEY_READ = 0x20019,
    OS_KEY_WRITE = 0x20006,
    OS_KEY_ALL_ACCESS = 0xF003F,
};

// The opened key, null on failure.
HKEY OsRegOpenKey(HKEY key, const char16_t* keyName, uint32_t access);
// The created or opened key, null on failure.
HKEY OsRegCreateKey(HKEY key, const char16_t* keyName, uint32_t access);
// The registry's result (0 on success); 0 for a null key.
int32_t OsRegCloseKey(HKEY key);
// The registry's result: a key that still has sub-keys is not deleted. Nothing is done
// for a null key (OS_ERROR_INVALID_HANDLE).
int32_t OsRegDeleteKey(HKEY key, const char16_t* keyName);
int32_t OsRegDeleteValue(HKEY key, const char16_t* value);
// The REG_SZ value cut to chars - 1 characters and terminated, true; "" and false
// when it is missing, of another type, or longer than the destination.
bool OsRegReadString(HKEY key, const char16_t* value, unsigned chars, char16_t* string);
// 1 and the value when it exists with type REG_DWORD; otherwise 0 and *result 0;
// 0 without touching *result for a null key.
int OsRegReadDword(HKEY key, const char16_t* value, uint32_t* result);
// REG_SZ of the string with its terminator; REG_DWORD of 4 bytes. The registry's
// result (0 on success); nothing is written for a null key.
int32_t OsRegWriteString(HKEY key, const char16_t* value, const char16_t* string);
int32_t OsRegWriteDword(HKEY key, const char16_t* value, uint32_t dword);
// The string value of "Software\<programName>" from the machine hive, or from the
// user's hive only when the machine hive lacks the key; "" when neither has it.
bool OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars);
