// OsServices: single-call services of the platform layer: new GUIDs, the machine's
// and the user's names, a file every user may read and replace, a calendar time as
// a file time, and the x87 precision control.
//
// Guarantees: every call fails softly (zero GUID, empty name, 0 time) and never
// leaves an output unterminated; names are cut to the caller's buffer.
#pragma once

#include "Base/Os/Posix/OsTime.h"

#include <cstdint>

struct OsGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(OsGuid) == 16, "GUID");

// 1 with a new random (version 4) GUID; 0 and an all-zero GUID when the system's
// random source fails.
int OsCreateGuid(OsGuid* guid);
// The computer's name, at most 15 characters, cut to chars - 1; "" on failure.
void OsGetComputerName(unsigned chars, char16_t* out);
// The user's login name (at most 256 characters), cut to chars - 1; "" on failure.
void OsGetUserName(unsigned chars, char16_t* out);
// Lets every user read the file and only its owner write it; failures are ignored.
void OsSetFileAnyoneAccess(const char16_t* path);
// The file time (100-ns units since 1601) of the calendar fields taken as UTC; the
// day of the week is not used; 0 for fields out of range.
uint64_t OsTimeFromDesc(const OsTimeDesc* desc);
// The precision-control bits (mask 0x300) of the x87 control word.
uint32_t OsGetFpuPrecision();

// Tests: the random source and the host-name source; null restores the system's.
typedef bool (*OsRandomProc)(void* buffer, unsigned bytes);
void OsServicesSetRandomProc(OsRandomProc proc);
// The names as the system would give them (before the limits above are applied);
// null restores the system's.
typedef void (*OsNameProc)(char* out, unsigned bytes);
void OsServicesSetNameProcs(OsNameProc computer, OsNameProc user);
