// tonal_dsp_wavetable: the unit that plays a voice's sample data at any rate
// and in either direction.
//
// The unit walks the sample (or the sub-sounds of a sentence, in order) with
// a 32.32 position, through the kernel the system's resample method selects,
// honouring the voice's loop (normal or bidirectional, with a loop count that
// runs out) and the start and end clocks. Whatever happens, a read produces
// exactly the frames asked for: past the sound's end they are zeros and the
// unit is marked finished. The sample data needs the usual margin of frames
// before and after it (the software sample keeps four).
//
// Caller-first seam: the voice and the sound reach the unit through the two
// small records below, which the software voice and the sound object fill.
#pragma once

#include "External/Src/Tonal/src/tonal_dspi.h"

#include <stdint.h>

namespace Tonal {

enum : uint32_t {
    TONAL_LOOP_NORMAL = 0x2,
    TONAL_LOOP_BIDI = 0x4,
};

// What the unit reads of the sound being played.
struct WaveTableSound {
    unsigned int length; // frames
    int channels;
    int format;
    const void* data; // frame 0
    // A sentence: `sentenceCount` entries of `sentence` index `subsounds`.
    int sentenceCount;
    const int* sentence;
    WaveTableSound* const* subsounds;
};

// What the unit reads and changes of the voice that owns it.
struct WaveTableVoice {
    uint32_t mode; // TONAL_LOOP_NORMAL, TONAL_LOOP_BIDI
    int loopCount; // -1 forever, 0 no more loops
    unsigned int loopStart;
    unsigned int loopLength;
    int sentenceIndex;
};

class DSPWaveTable : public DSPI {
public:
    DSPWaveTable();

    int read(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) override;
    int allocate(const DSPDescription* description) override;

    // A negative frequency plays backwards; a positive one forwards unless the
    // voice loops both ways (then the direction is kept).
    void setFrequency(float frequency);

    // Description callbacks the voice installs.
    static int descriptionSetPosition(DSPState* state, unsigned int position);
    static int descriptionSetParameter(DSPState* state, int index, float value);
    static int descriptionGetParameter(DSPState* state, int index, float* value, char* text);

    uint64_t m_position; // 32.32, frames of the sound (of the whole sentence)
    uint64_t m_rate;     // 32.32 magnitude
    int m_direction;     // 0 forwards, 1 backwards
    float m_frequency;
    WaveTableVoice* m_voice;
    WaveTableSound* m_sound;
    uint64_t m_startTime; // samples of the mixed-sample clock, 0 none
    uint64_t m_endTime;

private:
    int outputRate() const;
};

} // namespace Tonal
