// Fuzz target for the MP3 stream decoder: arbitrary bytes through Mp3Open and
// Mp3Decode into 4,608-byte destinations until the decode ends. No input may read
// outside the data or the reservoir, write past a destination, or trip an
// assertion; a call never reports more bytes than the destination had.
#include "Engine/Sound/Mp3/Mp3Api.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Mp3Decoder* mp = new Mp3Decoder;
    Mp3Startup();
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    Mp3WaveFormat wf;
    if (!Mp3Open(mp, bytes.data(), (uint32_t)bytes.size(), &wf))
        return 0;
    if (wf.channels != 1 && wf.channels != 2)
        __builtin_trap();
    for (int calls = 0; calls < 20000; ++calls) {
        std::vector<uint8_t> dst(MP3_MAX_FRAME_PCM_BYTES);
        uint8_t* ptr = dst.data();
        uint32_t left = (uint32_t)dst.size();
        int r = Mp3Decode(mp, &ptr, &left);
        if (r != 1)
            break;
        uint32_t wrote = (uint32_t)dst.size() - left;
        if (ptr != dst.data() + wrote || wrote == 0 || wrote % (wf.channels * 2u) != 0)
            __builtin_trap();
    }
    return 0;
}
