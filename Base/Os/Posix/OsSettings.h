// OsSettings: two process-wide settings of the platform layer.
//
// - The user-data folder, where the log, the error reports and other per-user files
//   go: set once at start-up and never changed afterwards; a read before that
//   defaults it, for good, to the program's folder (under QV_ROOT when set).
// - The x87 precision control, which the message pump and the graphics back end
//   save and restore around foreign code. SSE arithmetic, which the program's own
//   floating point uses, is not affected by it.
#pragma once

#include <cstdint>

// Start-up step: prepares the folder's lock.
void OsSettingsStartup();

// Copies the user-data folder into path (chars characters with the terminator,
// truncated). When none is set yet, first sets it to the program's folder and
// creates that folder.
void OsGetUserDataDir(char16_t* path, unsigned chars);
// Sets the folder (at most 260 characters) and creates it with its parents, when
// none is set yet; later calls change nothing.
void OsSetUserDataDir(const char16_t* path);

// x87 precision-control field (mask 0x300) values.
enum : uint32_t {
    OS_FPU_PRECISION_24 = 0x000,
    OS_FPU_PRECISION_53 = 0x200,
    OS_FPU_PRECISION_64 = 0x300,
    OS_FPU_PRECISION_MASK = 0x300,
};
// Loads a control word whose precision field is that of precisionBits, when it
// differs; returns the former precision field.
uint32_t OsSetFpuPrecision(uint32_t precisionBits);
// The x87 control word (on machines without one, the stored stand-in).
uint16_t OsGetFpuControlWord();
