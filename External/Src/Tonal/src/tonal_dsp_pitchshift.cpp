// tonal_dsp_pitchshift: the "TONAL Pitch Shifter" unit (type 11): its description and
// parameter table, and the table cosine (see tonal_dsp_pitchshift.h). Until the
// pitch shifter's processing arrives the unit keeps its parameters as set and
// passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_pitchshift.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

#include <math.h>
#include <stdint.h>

namespace Tonal {

void dspFillCosTable(float* table) {
    for (int i = 0; i < TONAL_DSP_COS_TABLE; ++i)
        table[i] = (float)cos((double)i * 2.0 * M_PI / 32768.0);
}

float dspCos2Pi(const float* table, float turns) {
    // A phase that has grown for hours still converts without overflow (only
    // the low 15 bits of the step count matter).
    const double steps = (double)turns * 32768.0;
    const int64_t whole = steps > 9.0e18 || steps < -9.0e18 ? 0 : (int64_t)steps;
    const int i = (int)((whole < 0 ? -whole : whole) & 0x7FFF);
    switch (i / 8192) {
        case 0:
            return table[i];
        case 1:
            return -table[16383 - i];
        case 2:
            return -table[i - 16384];
        default:
            return table[32767 - i];
    }
}

namespace {

DSPParameterDesc s_parameters[] = {
    {0.5f, 2.0f, 1.0f, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change the "
     "pitch."},
    {256.0f, 4096.0f, 1024.0f, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This effect "
     "is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1.0f, 32.0f, 4.0f, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a factor of "
     "2 doubles the CPU usage."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the software mixer's channel count.  Default = 0."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_INT};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL Pitch Shifter", 11, 4, s_parameters, dspStoredGetWith<s_texts>, true, true);
}

} // namespace

DSPDescription* dspPitchShiftDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
