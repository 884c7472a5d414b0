// Mp3Fixtures: MP3 files made from our own signals, into a temporary folder, for the
// decoder's tests and benchmarks. sox makes the signal (or espeak-ng, speech), the
// lame command line encodes it. No file of the game is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Mp3Fixtures {
// Whether sox and lame are both here.
bool Available();
// Whether espeak-ng is here too, for the "speech" signal.
bool SpeechAvailable();
// Encodes `seconds` of `signal` at `rate` and `channels` with lame. `signal` is a sox
// synth effect (e.g. "sine 1000", "whitenoise vol 0.3") or "speech" (espeak-ng,
// resampled and cut to length). `lameArgs` are lame's own options for the mode, the
// bit rate or VBR quality and CRC (e.g. "-m j -b 128 -p"); the output sampling rate
// is always `rate`. Empty on failure.
std::vector<uint8_t> Make(const std::string& signal, uint32_t rate, uint32_t channels, double seconds,
                          const std::string& lameArgs);
} // namespace Mp3Fixtures
