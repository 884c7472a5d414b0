// Mp3Fixtures: MP3 files made from our own signals by sox (with its LAME-based MP3
// writer), into a temporary folder, for the decoder's tests and benchmarks. No file
// of the game is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Mp3Fixtures {
// Whether sox can write MP3 here.
bool Available();
// Encodes `seconds` of the sox synth/noise effect `effect` (e.g. "sine 1000") at `rate`
// and `channels`; `compression` is sox's -C value for MP3 (kbps, or negative for
// VBR quality). Empty on failure.
std::vector<uint8_t> Make(const std::string& effect, uint32_t rate, uint32_t channels, double seconds,
                          const std::string& compression);
} // namespace Mp3Fixtures
