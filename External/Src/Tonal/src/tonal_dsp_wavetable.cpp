// tonal_dsp_wavetable: the wavetable unit (see tonal_dsp_wavetable.h).
//
// A read runs the kernel up to the next boundary, handles the boundary and
// goes on until the block is full. Boundaries: the loop's ends (or the sound's
// ends without a loop) and, in a sentence, the ends of the current sub-sound.
// The distance to a boundary is rounded up to whole frames, so a boundary is
// always reached or passed, never stepped over without being handled.
#include "External/Src/Tonal/src/tonal_dsp_wavetable.h"

#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Empty boundary handlings in a row before the read gives up on the block (a
// loop that cannot advance would otherwise spin the mixer).
constexpr int kStuckLimit = 64;

// Without a sentence the sound itself is the answer for any index. In a sentence the index is a
// place in the play order, and a negative entry or a missing table gives null, which read treats
// as the end.
const WaveTableSound* subAt(const WaveTableSound* sound, int index) {
    if (!sound->sentenceCount)
        return sound;
    if (index < 0 || index >= sound->sentenceCount || !sound->sentence || !sound->subsounds)
        return nullptr;
    const int which = sound->sentence[index];
    return which >= 0 ? sound->subsounds[which] : nullptr;
}

// A missing sub-sound counts as 0 frames, so it takes up no room on the sentence's timeline.
unsigned int subLength(const WaveTableSound* sound, int index) {
    const WaveTableSound* sub = subAt(sound, index);
    return sub ? sub->length : 0;
}

} // namespace

DSPWaveTable::DSPWaveTable()
    : m_position(0), m_rate(TONAL_RATE_ONE), m_direction(0), m_frequency(0.0f), m_voice(nullptr), m_sound(nullptr),
      m_startTime(0), m_endTime(0) {}

// The rate is kept in the pointer-sized m_userValue, where allocate puts the system's output rate.
int DSPWaveTable::outputRate() const {
    return (int)(intptr_t)m_userValue;
}

int DSPWaveTable::allocate(const DSPDescription* description) {
    int result = DSPI::allocate(description);
    if (result != TONAL_OK)
        return result;
    m_position = 0;
    m_userValue = (void*)(intptr_t)m_system->m_outputRate;
    return TONAL_OK;
}

// A negative frequency plays backwards at its magnitude. A positive one restores forward play,
// except in a two-way loop, where the direction belongs to the leg being played and must survive a
// pitch change.
void DSPWaveTable::setFrequency(float frequency) {
    m_frequency = frequency;
    if (frequency < 0.0f) {
        m_direction = 1;
        frequency = -frequency;
    } else if (!m_voice || !(m_voice->mode & TONAL_LOOP_BIDI)) {
        m_direction = 0;
    }
    m_rate = resampleRateOf(frequency, outputRate());
}

int DSPWaveTable::descriptionSetPosition(DSPState* state, unsigned int position) {
    DSPWaveTable* unit = state ? (DSPWaveTable*)state->instance : nullptr;
    if (!unit || !unit->m_sound)
        return TONAL_ERR_INVALID_PARAM;
    const unsigned int length = unit->m_sound->length;
    // Positions are fixed point with whole frames in the upper 32 bits. The length itself is
    // allowed and means the end of the sound.
    unit->m_position = (uint64_t)(position < length ? position : length) << 32;
    return TONAL_OK;
}

int DSPWaveTable::descriptionSetParameter(DSPState*, int, float) {
    return TONAL_ERR_INVALID_PARAM;
}

int DSPWaveTable::descriptionGetParameter(DSPState*, int, float*, char*) {
    return TONAL_ERR_INVALID_PARAM;
}

int DSPWaveTable::read(float* work, float** result, unsigned int* length, int, int* resultChannels, int) {
    if (!m_system || !result || !length || !resultChannels)
        return TONAL_ERR_INVALID_PARAM;
    *result = work;
    clearFlag(TONAL_DSP_FLAG_SILENT);
    // Already run for this block: the finished mix is handed out again without moving the
    // position, so a second reader hears the same frames.
    if (hasFlag(TONAL_DSP_FLAG_PROCESSED)) {
        *result = m_mixBuffer;
        *resultChannels = m_sound ? m_sound->channels : m_lastOutChannels;
        return TONAL_OK;
    }
    if (!m_sound || m_sound->channels <= 0)
        return TONAL_ERR_INVALID_PARAM;
    if (hasFlag(TONAL_DSP_FLAG_FINISHED)) {
        // Ended: silence until the voice starts it again.
        *resultChannels = m_sound->channels;
        setFlag(TONAL_DSP_FLAG_SILENT);
        if (work && *length)
            memset(work, 0, (size_t)*length * m_sound->channels * sizeof(float));
        return TONAL_OK;
    }
    // Stands in when there is no voice: no loop, first sub-sound, and its changes are dropped
    // after the read.
    WaveTableVoice none = {0, 0, 0, 0, 0};
    WaveTableVoice* voice = m_voice ? m_voice : &none;
    const bool sentence = m_sound->sentenceCount > 0;
    if (sentence && (voice->sentenceIndex < 0 || voice->sentenceIndex >= m_sound->sentenceCount))
        voice->sentenceIndex = 0;
    int64_t offset = 0; // frames of the sub-sounds before the current one
    unsigned int total = m_sound->length;
    if (sentence) {
        // Position runs over the whole sentence. With sub-sounds of 100, 50 and 200 frames and
        // index 2, offset becomes 150 and total 350.
        total = 0;
        for (int i = 0; i < m_sound->sentenceCount; ++i) {
            if (i == voice->sentenceIndex)
                offset = total;
            total += subLength(m_sound, i);
        }
    }
    const WaveTableSound* sub = subAt(m_sound, voice->sentenceIndex);
    if (m_mixBuffer)
        *result = m_mixBuffer;
    float* out = *result;
    // The caller's length is lowered too, so it learns how many frames were delivered.
    if (*length > m_system->m_dspBlockLength)
        *length = m_system->m_dspBlockLength;
    const unsigned int frames = *length;
    const int ch = m_sound->channels;
    *resultChannels = ch;
    m_lastOutChannels = ch;
    auto zeroFrom = [&](unsigned int from) {
        if (from < frames)
            memset(out + (size_t)from * ch, 0, (size_t)(frames - from) * ch * sizeof(float));
    };
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    if (!sub || !sub->data) {
        zeroFrom(0);
        setFlag(TONAL_DSP_FLAG_FINISHED);
        return TONAL_OK;
    }

    // The start and end clocks.
    unsigned int done = 0, produce = frames;
    const uint64_t clock = m_system->m_mixedSamples;
    // At clock 1000 with 512 frames, an end at 1200 leaves 200 to produce and silences the rest.
    // The unit is marked finished now, so the next read gives silence.
    if (m_endTime && clock + frames > m_endTime) {
        produce = (unsigned int)(m_endTime > clock ? m_endTime - clock : 0);
        zeroFrom(produce);
        setFlag(TONAL_DSP_FLAG_FINISHED);
    }
    // A start at 1100 in the same block puts 100 silent frames first. A start beyond the block
    // fills it with silence and the position stays where it is.
    if (m_startTime > clock) {
        done = (unsigned int)(m_startTime - clock < frames ? m_startTime - clock : frames);
        memset(out, 0, (size_t)done * ch * sizeof(float));
    }

    const int method = m_system->m_resampleMethod;
    int stuck = 0;
    while (done < produce) {
        const bool backwards = m_direction == 1;
        // A negative count loops without end, since only positive counts are lowered below; at 0
        // the sound plays on to its end.
        const bool loops =
            (voice->mode & (TONAL_LOOP_NORMAL | TONAL_LOOP_BIDI)) && voice->loopCount != 0 && voice->loopLength > 0;
        const int64_t loopStart = (int64_t)voice->loopStart << 32;
        const int64_t loopEnd = ((int64_t)voice->loopStart + voice->loopLength) << 32;
        int64_t position = (int64_t)m_position;
        unsigned int n = produce - done;
        int boundary = 0; // 1 loop or end, 2 sub-sound end
        // One frame is 2^32, so a rate of 256 or less barely moves: no boundary is sought and the
        // kernel fills what is left of the block. This also keeps a rate of 0 out of the division.
        if (m_rate > 256) {
            int64_t target, distance;
            int kind = 1;
            if (backwards) {
                // A position already below the loop start cannot meet it going backwards, so it
                // runs down to 0.
                target = loops && position >= loopStart ? loopStart : 0;
                // The current sub-sound plays down to its first frame inclusive;
                // the frames below it belong to the sub-sound before.
                if (sentence && offset << 32 > target) {
                    target = (offset << 32) - 1;
                    kind = 2;
                }
                distance = position - target;
            } else {
                target = loops ? loopEnd : (int64_t)total << 32;
                const int64_t subEnd = (offset + sub->length) << 32;
                // Strictly less, so that a sub-sound ending exactly at the loop's or the
                // sentence's end is handled as that end.
                if (sentence && subEnd < target) {
                    target = subEnd;
                    kind = 2;
                }
                distance = target - position;
            }
            // A position already past the target is handled at once, without output.
            if (distance < 0)
                distance = 0;
            // For 10 frames at a rate of 1.5 this gives 7, which ends half a frame past the
            // boundary; a forward loop carries that half over into its next lap.
            const uint64_t needed = ((uint64_t)distance + m_rate - 1) / m_rate;
            if (needed <= n) {
                n = (unsigned int)needed;
                boundary = kind;
            }
        }
        if (n) {
            const ResampleKernel kernel =
                !backwards && m_rate == TONAL_RATE_ONE ? resampleNearest : resampleKernelFor(method, 0);
            // The kernel counts from the start of the sub-sound's own data, so the offset is taken
            // off here and put back afterwards. Backward play adds the two's complement of the
            // rate, which subtracts it.
            uint64_t local = (uint64_t)(position - (offset << 32));
            const uint64_t rate = backwards ? (uint64_t)0 - m_rate : m_rate;
            kernel(out + (size_t)done * ch, n, sub->data, sub->format, &local, rate, sub->channels);
            position = (int64_t)local + (offset << 32);
            done += n;
            stuck = 0;
        } else if (++stuck > kStuckLimit) {
            zeroFrom(done);
            break;
        }
        m_position = (uint64_t)position;
        if (boundary == 1) {
            const bool bidi = (voice->mode & TONAL_LOOP_BIDI) && loops;
            const bool normal = (voice->mode & TONAL_LOOP_NORMAL) && loops;
            // Tested before the normal loop, so it wins if both modes are set. The position stays
            // where the pass ended and only the direction turns.
            if (bidi) {
                if (position < 0)
                    position = 0;
                m_direction ^= 1;
            } else if (!normal) {
                m_position = (uint64_t)(offset + sub->length) << 32;
                zeroFrom(done);
                setFlag(TONAL_DSP_FLAG_FINISHED);
                break;
            } else if (backwards) {
                // At least one lap: a pass that lands exactly on the loop start
                // goes on from the loop's end instead of standing there.
                do
                    position += (int64_t)voice->loopLength << 32;
                while (position < loopStart);
            } else {
                // With a loop from 100 to 150, 150.5 becomes 100.5. A fast rate over a short loop
                // can overshoot by several laps, hence the repetition.
                do {
                    position -= (int64_t)voice->loopLength << 32;
                    if (position < 0)
                        position = 0;
                } while (position >= loopEnd);
            }
            // One boundary costs one count, however many laps were skipped; in a two-way loop each
            // turn counts.
            if (voice->loopCount > 0)
                --voice->loopCount;
            m_position = (uint64_t)position;
            if (sentence) {
                // The jump may have landed in another sub-sound, so the search starts again from
                // the first: with lengths 100, 50 and 200, frame 120 gives index 1 and offset 100.
                voice->sentenceIndex = 0;
                offset = 0;
                while (voice->sentenceIndex + 1 < m_sound->sentenceCount &&
                       (position >> 32) >= offset + subLength(m_sound, voice->sentenceIndex)) {
                    offset += subLength(m_sound, voice->sentenceIndex);
                    ++voice->sentenceIndex;
                }
                sub = subAt(m_sound, voice->sentenceIndex);
            }
        } else if (boundary == 2) {
            if (backwards) {
                if (voice->sentenceIndex > 0) {
                    // The index moves first, because the offset drops by the length of the
                    // sub-sound being entered: from 150 to 100 when that one has 50 frames.
                    --voice->sentenceIndex;
                    sub = subAt(m_sound, voice->sentenceIndex);
                    offset -= sub ? sub->length : 0;
                }
            } else if (voice->sentenceIndex + 1 < m_sound->sentenceCount) {
                // Forwards it is the length of the sub-sound being left that counts, so it is
                // added before sub changes.
                offset += sub->length;
                ++voice->sentenceIndex;
                sub = subAt(m_sound, voice->sentenceIndex);
            }
        }
        // A sub-sound without data ends the whole sentence; it is not skipped.
        if (!sub || !sub->data) {
            zeroFrom(done);
            setFlag(TONAL_DSP_FLAG_FINISHED);
            break;
        }
    }
    return TONAL_OK;
}

} // namespace Tonal
