// tonal_sample: the sample, the sound object that outputs create for sample
// data, and the multi-channel sample made of one mono sub-sample per channel.
//
// An output that cannot hold as many channels in one sample as a sound has
// gets a `Sample` holding up to 16 sub-samples. Locking such a sample hands out
// one interleaved buffer: the sub-samples' data is interleaved into it on lock
// and copied back on unlock, and the system's sound lock is held in between,
// so two callers never share the interleave buffer. A lock longer than the
// interleave buffer is refused (37) rather than written past its end. The
// settings forwarders apply a setting to the sample itself and then to every
// sub-sample; loop points reach the sub-samples in samples, so a loop given in
// bytes of the interleaved data lands on the same frames of each mono
// sub-sample.
//
// Caller-first seam: the sound object (list link, codec, sub-sounds, sync
// points, tags, name, sound group, open state) comes with a later step and then
// becomes the base of `Sample`. Until then `SampleSound` holds what a sample
// uses of it: the format, length, loop and playback settings with their
// setters, the codec pointer a sub-sample is detached from, and a slot that
// stops the channels playing the sound (nothing until channels exist).
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"

#include <stdint.h>

namespace Tonal {

class Codec;
class SharedBlock;
struct CriticalSection;

// Time units of positions and lengths.
enum TimeUnit : unsigned int {
    TONAL_TIMEUNIT_MS = 1,
    TONAL_TIMEUNIT_PCM = 2,
    TONAL_TIMEUNIT_PCMBYTES = 4,
};

// Mode bits a sample reads and sets.
enum SoundMode : unsigned int {
    TONAL_MODE_LOOP_OFF = 0x1,
    TONAL_MODE_LOOP_NORMAL = 0x2,
    TONAL_MODE_LOOP_BIDI = 0x4,
    TONAL_MODE_2D = 0x8,
    TONAL_MODE_3D = 0x10,
    TONAL_MODE_HARDWARE = 0x20,
    TONAL_MODE_SOFTWARE = 0x40,
    TONAL_MODE_3D_HEADRELATIVE = 0x40000,
    TONAL_MODE_3D_WORLDRELATIVE = 0x80000,
    TONAL_MODE_3D_LOGROLLOFF = 0x100000,
    TONAL_MODE_3D_LINEARROLLOFF = 0x200000,
    TONAL_MODE_3D_CUSTOMROLLOFF = 0x4000000,
    TONAL_MODE_3D_IGNOREGEOMETRY = 0x40000000,
    TONAL_MODE_VIRTUAL_PLAYFROMSTART = 0x80000000,
};

constexpr int TONAL_MAX_SUBSAMPLES = 16;

// ---- caller-first seam: the sound object's share ------------------------------------------

class SampleSound {
public:
    SampleSound();
    virtual ~SampleSound();

    // Frees the object through the memory manager when `freeMemory` is set.
    virtual int release(bool freeMemory);
    // Plain sounds cannot be locked (2); samples can.
    virtual int lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                     unsigned int* len2);
    virtual int unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    // Volume clamped to 0..1, pan to -1..1, priority to 0..256; the frequency
    // stored as given.
    virtual int setDefaults(float frequency, float volume, float pan, int priority);
    // Each variation stored only when it is at least 0.
    virtual int setVariations(float frequency, float volume, float pan);
    // 37 unless 0 <= min <= max.
    virtual int set3DMinMaxDistance(float min, float max);
    // Angles clamped to 0..360, the outside volume to 0..1.
    virtual int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    // Replaces the loop bits and the exclusive 3-D choices given; the 2-D/3-D
    // switch only for software sounds.
    virtual int setMode(unsigned int mode);
    // Loop forward for n != 0, loop off for 0, then n is stored.
    virtual int setLoopCount(int count);
    // Units 1, 2 and 4 (else 25): a start beyond the length becomes 0, an end
    // beyond it or 0 becomes the last sample; start >= end: 37.
    virtual int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    // Stops every channel playing the sound (nothing until channels exist).
    virtual int stopChannels();

    SystemI* m_system;
    int m_type;
    int m_format;
    unsigned int m_mode;
    unsigned int m_length;      // samples
    unsigned int m_lengthBytes; // bytes of the data
    unsigned int m_loopStart;
    unsigned int m_loopLength;
    int m_loopCount;
    int m_channels;
    float m_defaultVolume;
    float m_defaultFrequency;
    float m_defaultPan;
    int m_defaultPriority;
    float m_frequencyVariation;
    float m_volumeVariation;
    float m_panVariation;
    float m_minDistance;
    float m_maxDistance;
    float m_coneInsideAngle;
    float m_coneOutsideAngle;
    float m_coneOutsideVolume;
    Codec* m_codec;
    SampleSound* m_parent;
    int m_subSoundIndex;

private:
    int toSamples(unsigned int value, unsigned int unit, unsigned int* samples) const;
};

// ---- the sample ------------------------------------------------------------------------------

class Sample : public SampleSound {
public:
    Sample();

    // Without sub-samples: the sample's own lockData. With c sub-samples: under
    // the system's sound lock (held until unlock), the interleave buffer as the
    // first pointer, each sub-sample's offset / c and length / c bytes
    // interleaved into it. 25 when the sample may not be locked or its format
    // has no element size, 37 for a length beyond the interleave buffer, 77
    // without a system sound lock.
    int lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
             unsigned int* len2) override;
    // The reverse copy into the sub-samples, then the sound lock is left.
    int unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) override;

    int setDefaults(float frequency, float volume, float pan, int priority) override;
    int setVariations(float frequency, float volume, float pan) override;
    int set3DMinMaxDistance(float min, float max) override;
    int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) override;
    int setMode(unsigned int mode) override;
    int setLoopCount(int count) override;
    int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) override;

    // Stops the channels playing it, releases every sub-sample (detached from
    // the codec first), gives back its share of the interleave buffer, then
    // releases the sound.
    int release(bool freeMemory) override;

    // The data of a single-channel sample: the base has none (73).
    virtual int lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                         unsigned int* len2);
    virtual int unlockData(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    // Points the sample at memory it does not own: the base cannot (49).
    virtual int setDataPointer(void* data);

    // Bytes of one interleaved element of a format (0: it cannot be
    // interleaved), for `channels` channels of the whole sample.
    static unsigned int interleaveElementBytes(int format, int channels);

    int m_subSampleCount; // 0 for an ordinary sample
    Sample* m_subSamples[TONAL_MAX_SUBSAMPLES];
    unsigned char* m_interleave;    // the shared de-interleave buffer
    unsigned int m_interleaveBytes; // its size
    SharedBlock* m_interleaveOwner; // released with the sample when set
    unsigned int m_lockOffset;      // of the current lock
    unsigned int m_lockLength;
    bool m_locked;      // between lock and unlock of a sample with sub-samples
    bool m_notLockable; // lock refuses with 25

private:
    // Copies between the interleave buffer and each sub-sample's locked data;
    // `toBuffer` chooses the direction.
    int interleave(unsigned int offset, unsigned int length, bool toBuffer);
};

} // namespace Tonal
