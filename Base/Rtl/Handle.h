// Handle: typed handles to reference-counted objects.
//
// Long-lived objects reach their users as handles (HFile, HArchive, HCmdParser,
// ...) rather than pointers. A handle is the address of a record in a process-wide
// table naming the object, the type's name and an access key that every lookup
// must present. Objects behind handles derive from CHandleObject, whose atomic
// reference count holds one reference per handle; the object deletes itself when
// the last reference goes. Closed records are not reused at once: a record waits
// until every record freed before it has been handed out again, so a stale handle
// meets an empty record (a reported fault) rather than another object.
//
// Handles may be created, duplicated and closed from any thread. A lookup takes no
// lock: a handle must not be closed while another thread uses it.
#pragma once

#include <atomic>
#include <cstdint>

// Four-character access keys, first character in the highest byte.
constexpr uint32_t HandleKey(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a << 24 | (uint32_t)(uint8_t)b << 16 | (uint32_t)(uint8_t)c << 8 | (uint32_t)(uint8_t)d;
}
constexpr uint32_t HANDLE_KEY_ANY = 0;           // a record with key 0 accepts any key
constexpr uint32_t HANDLE_KEY_FILE = 0x66696C65; // 'file': files and archives
constexpr uint32_t HANDLE_KEY_CMD = 0x00636D64;  // 'cmd': command-line parsers
constexpr uint32_t HANDLE_KEY_FREE = 0xFFFFFFFF; // the key of a free record
static_assert(HandleKey('f', 'i', 'l', 'e') == HANDLE_KEY_FILE);

// Declares a typed handle: a distinct pointer type that the Handle functions accept.
#define HANDLE_TYPE(name) typedef struct name##Tag* name

// Base of every object behind a handle. Derived destructors run the base's
// destructor, which checks that no reference is left ("!m_refCount").
class CHandleObject {
public:
    CHandleObject() : m_refCount(0) {}
    virtual ~CHandleObject();
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;

    std::atomic<int32_t> m_refCount;
};

struct HandleRec;
typedef void (*HandleCloseProc)(HandleRec* rec);
typedef void (*HandleDuplicateProc)(HandleRec* oldRec, HandleRec* newRec);

struct HandleRec {
    CHandleObject* object; // null while the record is free
    union {
        const char* typeName; // "HFile", "HArchive", ...
        HandleRec* nextFree;  // while the record is free
    };
    uint32_t accessKey; // HANDLE_KEY_FREE while the record is free
    HandleCloseProc closeProc;
    HandleDuplicateProc duplicateProc;
};

// Start-up step: builds the handle table. No handle exists before it.
void HandleStartup();

// Adds one reference to object (which must not be null) and returns a new handle.
void* HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDuplicateProc duplicateProc);
// The object of a handle; null for a null handle. A record's key other than 0 must
// equal accessKey, else the mismatch is reported.
CHandleObject* HandleGetObject(const void* handle, uint32_t accessKey);
// Drops the handle's reference (the object may be deleted here) and frees the record.
void HandleClose(void* handle);
void HandleCloseSafe(void* handle); // a null handle does nothing
// A second handle to the same object, with the same type name, key and procedures.
void* HandleDuplicate(void* handle);

// Reference counting of the objects.
void HandleObjectAddRef(CHandleObject* object);
// The last release deletes the object; a release below zero reports "prevCount".
void HandleObjectRelease(CHandleObject* object);
// The destructor body of CHandleObject.
void HandleObjectDestruct(CHandleObject* object);
// Destroys an object; flags bit 0 also frees its memory.
void HandleObjectDelete(CHandleObject* object, unsigned flags);

// Table figures for tests: chunks allocated and records in use.
unsigned HandleGetChunkCount();
unsigned HandleGetAllocCount();
