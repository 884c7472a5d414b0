// tonal_output_asio: the output that plays through an ASIO driver.
//
// "TONAL ASIO Output" (type 10, not polled) runs no thread or timer of its
// own: the driver owns the timing and calls the output back at each
// half-buffer switch, on the driver's thread. The output then copies what the
// inputs recorded into its float ring (when a recording runs), mixes one
// buffer of the driver's preferred size and writes each output channel in the
// channel's sample type, by the system's speaker map.
//
// Sample types: the two families 0 to 4 and 16 to 20 are converted alike, in
// this machine's byte order, with no byte-order conversion for either; the
// 32-bit containers 8 to 11 and 24 to 27 are written as silence and recorded
// as zeros; other types are left alone.
//
// Its record on the state record's plug-in data is made on the first driver
// query and freed by `close`. One process-wide pointer names the output the
// driver's callbacks serve, so one ASIO output plays at a time.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

#include <stdint.h>

struct PlatAsioTime;

namespace Tonal {

const OutputDescription* outputASIODescription();

// The driver callbacks, reached directly by tests.
void outputASIOBufferSwitch(int32_t index, int32_t directProcess);
int32_t outputASIOMessage(int32_t selector, int32_t value, void* message, double* opt);
PlatAsioTime* outputASIOBufferSwitchTimeInfo(PlatAsioTime* time, int32_t index, int32_t directProcess);

} // namespace Tonal
