// tonal_globals: the sound engine's result codes and its process-wide state.
//
// Every engine operation answers a 32-bit result code, 0 for success. The
// process-wide state (`EngineGlobals`) is one static record reached through
// one global pointer; it is constant-initialised, so it is valid before any
// start-up step has run and no global constructor is needed.
#pragma once

#include <stdint.h>

namespace Tonal {

enum Result : int {
    TONAL_OK = 0,
    TONAL_ERR_UNSUPPORTED_BY_SOUND = 2,
    TONAL_ERR_CHANNEL_ALLOC = 10,
    TONAL_ERR_CHANNEL_STOLEN = 11,
    TONAL_ERR_DEVICE_ENUMERATOR = 12,
    TONAL_ERR_DSP_CONNECTION = 14,
    TONAL_ERR_FORMAT_CONVERSION = 15,
    TONAL_ERR_DSP_NOT_FOUND = 16,
    TONAL_ERR_FILE_BAD = 19,
    TONAL_ERR_FILE_COULD_NOT_SEEK = 20,
    TONAL_ERR_FILE_EOF = 22,
    TONAL_ERR_FILE_NOT_FOUND = 23,
    TONAL_ERR_FORMAT = 25,
    TONAL_ERR_HTTP = 26,
    TONAL_ERR_HTTP_ACCESS = 27,
    TONAL_ERR_HTTP_PROXY_AUTH = 28,
    TONAL_ERR_HTTP_SERVER_ERROR = 29,
    TONAL_ERR_HTTP_TIMEOUT = 30,
    TONAL_ERR_NO_HEAD_UNIT = 31,
    TONAL_ERR_INITIALIZED = 32,
    TONAL_ERR_INTERNAL = 33,
    TONAL_ERR_INVALID_HANDLE = 36,
    TONAL_ERR_INVALID_PARAM = 37,
    TONAL_ERR_INVALID_SPEAKER = 38,
    TONAL_ERR_INVALID_VECTOR = 39,
    TONAL_ERR_MAX_AUDIBLE = 41,
    TONAL_ERR_MEMORY = 42,
    TONAL_ERR_NEEDS_CODEC_STEP = 43,
    TONAL_ERR_NEEDS_3D = 47,
    TONAL_ERR_NEEDS_SOFTWARE = 49,
    TONAL_ERR_NET_CONNECT = 50,
    TONAL_ERR_NET_SOCKET = 51,
    TONAL_ERR_NET_URL = 52,
    TONAL_ERR_NET_WOULD_BLOCK = 53,
    TONAL_ERR_NOT_READY = 54,
    TONAL_ERR_OUTPUT_ALLOCATED = 55,
    TONAL_ERR_OUTPUT_CREATE_BUFFER = 56,
    TONAL_ERR_OUTPUT_DRIVER_CALL = 57,
    TONAL_ERR_OUTPUT_FORMAT = 59,
    TONAL_ERR_OUTPUT_INIT = 60,
    TONAL_ERR_OUTPUT_NO_HARDWARE = 61,
    TONAL_ERR_NOT_IDENTITY = 63,
    TONAL_ERR_PLUGIN_MISSING = 66,
    TONAL_ERR_NO_ASIO_DRIVER = 67,
    TONAL_ERR_RECORD = 68,
    TONAL_ERR_REVERB_INSTANCE = 69,
    TONAL_ERR_SUBSOUND_ALLOCATED = 70,
    TONAL_ERR_SUBSOUND_CANT_MOVE = 71,
    TONAL_ERR_SUBSOUND_MODE = 72,
    TONAL_ERR_SUBSOUNDS = 73,
    TONAL_ERR_TAG_NOT_FOUND = 74,
    TONAL_ERR_TOO_MANY_CHANNELS = 75,
    TONAL_ERR_UNINITIALIZED = 77,
    TONAL_ERR_UNSUPPORTED = 78,
};

class MemPool;
class SystemI;

// Kinds reported to the diagnostic callback.
enum DiagnosticKind : int {
    TONAL_DIAG_DEVICE_LIST_CHANGED = 0, // (system, 0, null, null)
    TONAL_DIAG_ALLOC_FAILED = 1,        // (null, 1, text "%s (%d)", requested bytes)
    TONAL_DIAG_THREAD_STARTED = 2,      // (null, 2, thread id, thread name)
};

// The diagnostic callback. Numbers travel in the pointer-sized words a and b.
typedef int (*DiagnosticCallback)(SystemI* system, int kind, void* a, void* b);

struct LinkedListNode;

// The process-wide state. Every field after the first three starts at zero.
struct EngineGlobals {
    MemPool* memory;                   // the engine's memory manager
    DiagnosticCallback callback;       // null unless a test installs one
    uint32_t allocFlagsMask;           // applied to the flags handed to the allocation callbacks
    LinkedListNode* systems = nullptr; // sentinel of the circular list of live systems (set by the first use)
    int32_t initialisedCount = 0;      // systems now initialised
    int32_t noMixClock = 0;            // milliseconds counted by updates of systems without a software mixer
    uint32_t lastTick = 0;             // the millisecond tick of the last such update
    int32_t fileLockHeld = 0;          // 1 while the file layer holds its global lock
};

// The one instance, and the pointer through which all engine code reaches it
// (plug-in code may carry and restore the pointer).
extern EngineGlobals g_engineGlobals;
extern EngineGlobals* gGlobal;

} // namespace Tonal
