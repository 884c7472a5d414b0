// PlatRegistry: stand-in for the system registry: two hives (the machine's and the
// current user's), each a tree of keys holding string (REG_SZ), 32-bit (REG_DWORD)
// and other typed values, kept in one file per hive under the machine root
// (QV_ROOT/Registry when QV_ROOT is set).
//
// Calls keep the system's meaning: error codes are the Windows values, key and value
// names compare without ASCII case and keep the case they were created with, and keys
// are handles owned by the caller (closed with PlatRegCloseKey; the two hive roots
// need no closing). A key handle names its key by path: when another handle or
// process deletes the key, calls on it fail with PLAT_REG_ERROR_KEY_DELETED.
//
// Guarantees: every change reads the hive file, changes the tree and writes it back
// whole under an exclusive flock on the hive's lock file, to a temporary file that is
// flushed to the disk and then renamed over the old one; readers take the lock
// shared. Every process sharing the machine root therefore sees whole trees, and a
// process killed at any moment leaves the old tree or the new one, never a torn file.
// A file damaged from outside loads as far as it is intact (logged); the next change
// keeps the damaged file beside the new one as "<hive>.reg.damaged".
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatRegKey;
typedef PlatRegKey* PlatHKey;

// The hive roots, as the system numbers them.
#define PLAT_HKEY_CURRENT_USER ((PlatHKey)(uintptr_t)0x80000001u)
#define PLAT_HKEY_LOCAL_MACHINE ((PlatHKey)(uintptr_t)0x80000002u)

enum : int32_t {
    PLAT_REG_SUCCESS = 0,
    PLAT_REG_ERROR_FILE_NOT_FOUND = 2,
    PLAT_REG_ERROR_ACCESS_DENIED = 5,
    PLAT_REG_ERROR_INVALID_HANDLE = 6,
    PLAT_REG_ERROR_OUTOFMEMORY = 14,
    PLAT_REG_ERROR_WRITE_FAULT = 29,
    PLAT_REG_ERROR_INVALID_PARAMETER = 87,
    PLAT_REG_ERROR_MORE_DATA = 234,
    PLAT_REG_ERROR_NO_MORE_ITEMS = 259,
    PLAT_REG_ERROR_KEY_DELETED = 1018,
};

// Value types.
enum : uint32_t {
    PLAT_REG_NONE = 0,
    PLAT_REG_SZ = 1,
    PLAT_REG_EXPAND_SZ = 2,
    PLAT_REG_BINARY = 3,
    PLAT_REG_DWORD = 4,
};

// Access rights of a key handle.
enum : uint32_t {
    PLAT_KEY_QUERY_VALUE = 0x1,
    PLAT_KEY_SET_VALUE = 0x2,
    PLAT_KEY_CREATE_SUB_KEY = 0x4,
    PLAT_KEY_ENUMERATE_SUB_KEYS = 0x8,
    PLAT_KEY_NOTIFY = 0x10,
    PLAT_KEY_READ = 0x20019,
    PLAT_KEY_WRITE = 0x20006,
    PLAT_KEY_ALL_ACCESS = 0xF003F,
};

// Dispositions of PlatRegCreateKey.
enum : uint32_t {
    PLAT_REG_CREATED_NEW_KEY = 1,
    PLAT_REG_OPENED_EXISTING_KEY = 2,
};

// sub-key: '\'-separated names, each at most 255 characters (empty names are
// skipped); null or "" opens the key itself again.
int32_t PlatRegOpenKey(PlatHKey key, const char16_t* subKey, uint32_t access, PlatHKey* result);
int32_t PlatRegCreateKey(PlatHKey key, const char16_t* subKey, uint32_t access, PlatHKey* result,
                         uint32_t* disposition);
int32_t PlatRegCloseKey(PlatHKey key);
// Deletes a sub-key that has no sub-keys of its own (PLAT_REG_ERROR_ACCESS_DENIED
// otherwise), with its values.
int32_t PlatRegDeleteKey(PlatHKey key, const char16_t* subKey);
// A null or empty name is the key's default value.
int32_t PlatRegDeleteValue(PlatHKey key, const char16_t* name);
// As the system's query: data may be null to ask for the size; a buffer too small
// gives PLAT_REG_ERROR_MORE_DATA with *bytes set to the size needed. type may be null.
int32_t PlatRegQueryValue(PlatHKey key, const char16_t* name, uint32_t* type, void* data, uint32_t* bytes);
int32_t PlatRegSetValue(PlatHKey key, const char16_t* name, uint32_t type, const void* data, uint32_t bytes);
// The name of sub-key `index` of a key, in the order the sub-keys were created (as
// the system's enumeration, it needs PLAT_KEY_ENUMERATE_SUB_KEYS). *nameChars is the
// buffer's room in characters, terminator included; on success it becomes the
// name's length without the terminator. Past the last sub-key:
// PLAT_REG_ERROR_NO_MORE_ITEMS; a name that does not fit: PLAT_REG_ERROR_MORE_DATA
// with *nameChars set to the name's length, the buffer left alone.
int32_t PlatRegEnumKey(PlatHKey key, uint32_t index, char16_t* name, uint32_t* nameChars);

// ---- test switches and inspection ---------------------------------------------------
// Makes the machine hive unwritable, as for a user without administrator rights:
// opening or creating a machine key with any right to change it and every change to
// the machine hive fail with PLAT_REG_ERROR_ACCESS_DENIED. The environment variable
// QV_REGISTRY_MACHINE_READONLY=1 does the same, so child processes inherit it.
void PlatRegSetMachineReadOnly(bool readOnly);
bool PlatRegIsMachineReadOnly();

// The hive file of a root (POSIX path); false when no folder can be made for it.
bool PlatRegGetHivePath(PlatHKey root, char* dst, unsigned dstBytes);

// Parses the bytes of a hive file into a throw-away tree: true when the whole file is
// intact; keys and values (may be null) receive what could be read.
bool PlatRegParseHive(const void* data, size_t bytes, unsigned* keys, unsigned* values);
