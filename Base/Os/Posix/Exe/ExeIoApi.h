// ExeIoApi: the platform I/O operations table.
//
// Thirty operation slots that one implementation (the worker threads, queued file
// operations and the socket thread in Exe/Io) fills once at start-up and the front
// (ExeIo.h) calls. Slot numbers are fixed: a slot is a field at its index, and an
// empty slot is a null pointer that the front treats as refused. Words that may
// carry a pointer (user arguments, operation arguments) are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExeIoFile;   // an open file of the file slots
struct ExeIoSocket; // a socket of the socket slots

// File notification: (file, operation code, the operation's result record, address
// of the file's user argument).
typedef void (*ExeIoFileNotifyProc)(ExeIoFile* file, uint32_t code, void* record, uintptr_t* userArg);
// Socket notification: (socket or null, code, record or null, address of the
// socket's user word); nonzero keeps the connection.
typedef uint32_t (*ExeIoSocketNotifyProc)(ExeIoSocket* socket, uint32_t code, void* record, uintptr_t* userWord);

constexpr unsigned EXE_API_SLOTS = 30;

struct ExeApi {
    void (*signalExit)();                   // 0
    void (*run)();                          // 1
    void (*initialize)();                   // 2
    void (*shutdown)(uint32_t waitMs);      // 3
    void (*sleep)(uint32_t ms);             // 4
    void (*notProvided5)();                 // 5
    void* (*fileAllocBuffer)(size_t bytes); // 6
    void (*fileFreeBuffer)(void* buffer);   // 7
    ExeIoFile* (*fileOpen)(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                           uintptr_t userArg, uint64_t* size, uint64_t* lastWriteTime); // 8
    ExeIoFile* (*fileOpenEx)(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t access,
                             uint32_t creation, uint32_t share, uint32_t attributes, uintptr_t userArg, uint64_t* size,
                             uint64_t* lastWriteTime); // 9
    void (*fileClose)(ExeIoFile* file, uint64_t size); // 10
    uint32_t (*fileRead)(ExeIoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                         uintptr_t arg); // 11
    uint32_t (*fileWrite)(ExeIoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                          uintptr_t arg);                                                  // 12
    uint32_t (*fileFlush)(ExeIoFile* file, uint64_t size, uint32_t notify, uintptr_t arg); // 13
    int (*alwaysTrue)();                                                                   // 14
    int (*waitOperation)(ExeIoFile* file, uint32_t operationId, uint32_t ms);              // 15
    uint32_t (*fileMarker)(ExeIoFile* file, uint32_t notify, uintptr_t arg);               // 16
    bool (*fileSetTime)(ExeIoFile* file, uint64_t lastWriteTime);                          // 17
    uint32_t (*socketConnect)(uint32_t* socketId, const void* address, ExeIoSocketNotifyProc notifyProc,
                              uintptr_t connectArg, const void* data, uint32_t bytes, uintptr_t unused1,
                              uintptr_t unused2, uintptr_t unused3, uint32_t sendBufferBytes,
                              uint32_t receiveBufferBytes);                                          // 18
    void (*socketCheckConnect)(ExeIoSocketNotifyProc notifyProc, uint32_t socketId);                 // 19
    int (*socketSend)(ExeIoSocket* socket, const void* data, uint32_t bytes);                        // 20
    int (*socketSendNotify)(ExeIoSocket* socket, const void* data, uint32_t bytes, uintptr_t value); // 21
    void (*socketDisconnect)(ExeIoSocket* socket, bool postClose);                                   // 22
    void (*socketDelete)(ExeIoSocket* socket);                                                       // 23
    void (*notProvided24)();                                                                         // 24
    void (*noOperation25)();                                                                         // 25
    void (*socketSetOption)(ExeIoSocket* socket, uint32_t delay);                                    // 26
    int (*alwaysFalse)();                                                                            // 27
    void (*noOperation28)();                                                                         // 28
    void (*noOperation29)();                                                                         // 29
};
static_assert(sizeof(ExeApi) == EXE_API_SLOTS * sizeof(void*), "one pointer per slot");
