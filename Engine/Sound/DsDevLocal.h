// DsDevLocal: the DirectSound device's seams, for its own file and its tests.
#pragma once

#include "Platform/DSound/PlatDSound.h"

#include <cstdint>

// Test hook: where the device information goes in place of the error reports.
typedef void (*DsDevReportProc)(const char* title, const char* text);
void DsDevSetReportHookForTests(DsDevReportProc proc);

// The EAX level the device writes in (min(detected, cap, 3)); 0 without EAX.
uint32_t DsDevGetEaxLevelInUse();
// The size of the buffer description in use (the full or the short record).
uint32_t DsDevGetDescriptionSize();
// The device information text of this run ("" before the first start).
const char* DsDevGetDeviceInfo();
// The DirectSound buffer behind a device sound.
PlatDirectSoundBuffer* DsDevBufferOf(uintptr_t sound);
// Back to the start of a run: closed, settings at their start values, the device
// information not yet built, the report hook cleared.
void DsDevResetForTests();
