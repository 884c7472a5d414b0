// PlatArtistry: a stand-in interactive-music library for the sound tests.
//
// It plays a sine whose frequency follows the start record's music state (220 Hz +
// 110 Hz per state), so a capture shows which state played. ArtistryTestControl, reached
// by a test's own dlopen of the same file, sets its format, a cap on the bytes per
// ArtistryGetData call, calls that answer nothing, failing initialise or start, the volume
// answer, and reads the call counts. Built whole and lacking one export.
#include "Platform/Artistry/PlatArtistry.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

ArtistryTestState s_state = {{1, 2, 44100, 176400, 4, 16, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint32_t* s_record;
double s_phase;

} // namespace

extern "C" {

__attribute__((visibility("default"))) ArtistryTestState* ArtistryTestControl() {
    return &s_state;
}

__attribute__((visibility("default"))) int ArtistryInitialize() {
    ++s_state.initializes;
    return s_state.failInitialize ? 0 : 1;
}

#ifndef PLAT_ARTISTRY_LACKS_DESTROY
__attribute__((visibility("default"))) void ArtistryDestroy() {
    ++s_state.destroys;
}
#endif

__attribute__((visibility("default"))) void ArtistrySetLogging() {}

__attribute__((visibility("default"))) int ArtistryStart(const uint32_t* record) {
    ++s_state.starts;
    if (s_state.failStart)
        return 0;
    s_record = record;
    s_phase = 0.0;
    return 1;
}

__attribute__((visibility("default"))) void ArtistryStop() {
    ++s_state.stops;
    s_record = nullptr;
}

__attribute__((visibility("default"))) int ArtistryGetFormat(ArtistryWaveFormat* format) {
    ++s_state.formats;
    memcpy(format, &s_state.format, 18);
    return 1;
}

__attribute__((visibility("default"))) uint32_t ArtistryGetData(void* dest, uint32_t bytes) {
    uint32_t call = ++s_state.dataCalls;
    if (call >= s_state.emptyFrom && call < s_state.emptyTo)
        return 0;
    uint32_t n = s_state.capPerCall && bytes > s_state.capPerCall ? s_state.capPerCall : bytes;
    uint32_t state = s_record ? s_record[1] : 0;
    s_state.lastState = state;
    const ArtistryWaveFormat& f = s_state.format;
    unsigned frame = f.blockAlign ? f.blockAlign : 1;
    double step = 2.0 * 3.14159265358979 * (220.0 + 110.0 * state) / (f.samplesPerSec ? f.samplesPerSec : 1);
    uint8_t* out = (uint8_t*)dest;
    uint32_t i = 0;
    for (; i + frame <= n; i += frame) {
        int16_t v = (int16_t)(8000.0 * std::sin(s_phase));
        s_phase += step;
        for (unsigned c = 0; c + 2 <= frame; c += 2)
            memcpy(out + i + c, &v, 2);
    }
    if (i < n)
        memset(out + i, 0, n - i);
    return n + s_state.answerOver;
}

#ifndef PLAT_ARTISTRY_LACKS_GET_VOLUME
__attribute__((visibility("default"))) int32_t ArtistryGetVolume(uint32_t token) {
    ++s_state.volumes;
    return s_state.volume;
}
#endif
}
