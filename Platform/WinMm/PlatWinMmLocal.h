// PlatWinMmLocal: what the wave-out and wave-in halves of the stand-in share.
#pragma once

#include "Platform/WinMm/PlatWinMm.h"

#include <string>

// The refusal a test set for a kind of call (0: none).
uint32_t platWinMmFailure(PlatWinMmCall call);
// Counts headers prepared (+1) and unprepared (-1) over every device.
void platWinMmCountPrepared(int delta);
// The identifier of the n-th active endpoint playing (render) or recording.
std::string platWinMmEndpoint(uint32_t deviceId, bool capture);
