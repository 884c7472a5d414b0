// PlatEax: a stand-in OpenAL library with EAX, for the sound engine's tests.
//
// Debian's OpenAL (OpenAL Soft) has no EAX. This shared library passes the
// 67 OpenAL entry points through to the system's "libopenal.so.1" and adds
// what such a driver would offer, as a test configures it: the extension
// names "EAX2.0" to "EAX5.0" and "EAX-RAM", the procedures "EAXGet",
// "EAXSet", "EAXGetBufferMode" and "EAXSetBufferMode", the enum value
// "AL_STORAGE_ACCESSIBLE", and a property store that records every EAX call
// and answers gets and failures as scripted (a failure is reported by the
// next "alGetError", as a driver does). Device names may be listed anew
// (each opening the system's default device) or made unopenable.
//
// Tests reach the controls below with dlsym on the same library; every
// control is a C function named in `PlatEaxControlNames`.
#pragma once

#include <stdint.h>

extern "C" {

// One recorded EAX call.
struct PlatEaxCall {
    unsigned char set[16]; // the property set identifier
    uint32_t property;
    uint32_t source;
    uint32_t bytes;          // size passed
    int32_t isGet;           // 1 for EAXGet
    unsigned char data[128]; // the first 128 bytes passed (sets only)
};

// The controls.
typedef void (*PlatEaxResetProc)(void);
// Space-separated extension names the library answers as present on top of
// its own ("EAX4.0 EAX-RAM").
typedef void (*PlatEaxSetExtensionsProc)(const char* names);
// Space-separated procedure names among the four EAX ones that are withheld.
typedef void (*PlatEaxWithholdProc)(const char* names);
// Every call on (set, property) of the kind (get 1, set 0) fails from now on.
typedef void (*PlatEaxFailProc)(const unsigned char set[16], uint32_t property, int isGet);
// Gets of (set, property) answer these bytes (at most 128).
typedef void (*PlatEaxAnswerProc)(const unsigned char set[16], uint32_t property, const void* data, uint32_t bytes);
typedef int (*PlatEaxCallCountProc)(void);
typedef int (*PlatEaxCallAtProc)(int index, PlatEaxCall* call);
// The device list becomes these names (NUL-separated, ended by an empty one);
// each opens the system's default device. Null: the system's own list.
typedef void (*PlatEaxSetDevicesProc)(const char* list);
// Opening a device of this name fails.
typedef void (*PlatEaxBlockDeviceProc)(const char* name);
// Buffers given a mode through "EAXSetBufferMode": count, and the i-th.
typedef int (*PlatEaxBufferModeCountProc)(void);
typedef int (*PlatEaxBufferModeAtProc)(int index, uint32_t* buffer, int32_t* mode);

// The enum value answered for "AL_STORAGE_ACCESSIBLE".
constexpr int32_t PLAT_EAX_STORAGE_ACCESSIBLE = 0x20003;
// The error a scripted failure reports (invalid operation).
constexpr int32_t PLAT_EAX_FAILURE = 0xA004;

} // extern "C"
