// tonal_output_wasapi: the output that plays through the multimedia device
// interfaces (WASAPI) and records from capture endpoints.
//
// "TONAL WASAPI Output" (type 9, not polled) is the default output from
// Windows version 6 on. The timer-driven feed (tonal_output_timer.h) appends
// each block of mix to the endpoint buffer of a render stream opened on the
// chosen endpoint; a second periodic timer collects captured packets into a
// ring that the base's capture path reads. Driver lists (at most 32 render and
// 32 capture endpoints, each default endpoint first) are read on the first
// driver query and kept until a device change marks them stale.
//
// Its record on the state record's plug-in data starts with `OutputTimed`; it
// is made on first use and freed by `close`, which undoes only what was done
// and may run twice.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

const OutputDescription* outputWASAPIDescription();

// Parses the GUID at characters 18 to 53 of an endpoint identifier (the
// 8-4-4-4-12 hexadecimal form) into 16 bytes; the null GUID when the text is
// shorter or those characters are not a GUID.
void outputWASAPIGuidOf(const char16_t* id, unsigned char guid[16]);

} // namespace Tonal
