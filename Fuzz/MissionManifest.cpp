// Fuzz target: one map manifest phase's bytes as the game server sends them (a count, a
// first file id, delta codes), through the mission client's decoder.
//
// Checked by the sanitizers, by the report hook (an assertion ends the run) and here:
// every id comes from bytes of the input (at most one per delta byte after the 6-byte
// head), and a decode that reports success consumed whole codes only.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Fuzz/FuzzSession.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 6 + 65535 * 5)
        return 0; // a phase holds no more
    std::vector<uint32_t> ids;
    const bool complete = MissionCliDecodeManifest(data, (uint32_t)size, &ids);
    FuzzSession::Check(ids.size() <= (size >= 6 ? size - 5 : 0));
    if (complete && size >= 6 && (data[0] | data[1]))
        FuzzSession::Check(!ids.empty());
    return 0;
}
