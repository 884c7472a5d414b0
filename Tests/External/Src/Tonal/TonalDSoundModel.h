// TonalDSoundModel: how the engine's settings map onto a DirectSound voice,
// written from the formulas and sharing no code with the engine: the
// decibel mapping (hundredths of a decibel), the pan law, the volume product
// and the placement of a source under the engine's own roll-off.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TonalDSoundModel {

// A linear gain in hundredths of a decibel, the gain floored at 0.00001.
inline int32_t decibels(double gain) {
    return (int32_t)(2000.0 * std::log10(std::max(gain, 0.00001)));
}

// DirectSound's pan from the engine's -1..1: the far side is lowered.
inline int32_t pan(double p) {
    const double q = (p + 1.0) / 2.0;
    return q >= 0.5 ? -decibels(2.0 * (1.0 - q)) : decibels(2.0 * q);
}

// The voice volume of a linear gain: 1 and 0 are exact.
inline int32_t volume(double v, bool floatSample) {
    if (v == 1.0)
        return 0;
    if (v == 0.0)
        return floatSample ? -8000 : -10000;
    return decibels(v);
}

// The voice's rate: the channel's frequency times its group's pitch, in
// whole hertz.
inline uint32_t frequency(double hz, double pitch) {
    return (uint32_t)std::lround(hz * pitch);
}

// What the engine's state multiplies into a voice's volume.
struct VolumeInputs {
    double volume = 1.0;
    double groupVolume = 1.0, groupDirect = 1.0, directOcclusion = 0.0;
    double distanceGain = 1.0, coneGain = 1.0;
    double soundGroupVolume = 1.0, fade = 1.0;
    bool eax = false, threeD = false, engineRolloff = false;
};

inline double volumeProduct(const VolumeInputs& in) {
    double v = in.volume;
    if (!in.eax)
        v *= in.groupDirect * (1.0 - in.directOcclusion);
    v *= in.groupVolume;
    if (in.threeD) {
        if (in.engineRolloff)
            v *= in.distanceGain;
        v *= in.coneGain;
    }
    return v * in.soundGroupVolume * in.fade;
}

// Under the engine's roll-off the voice sits one distance factor from the
// listener in the source's direction (on the listener when they coincide).
inline void placement(const double source[3], const double listener[3], double distanceFactor, double out[3]) {
    const double d[3] = {source[0] - listener[0], source[1] - listener[1], source[2] - listener[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = length > 0.0 ? listener[i] + d[i] / length * distanceFactor : listener[i];
}

} // namespace TonalDSoundModel
