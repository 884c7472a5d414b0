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
#pragma once

#include "External/Src/Tonal/src/tonal_soundi.h"

#include <stdint.h>

namespace Tonal {

class SharedBlock;
struct CriticalSection;

// ---- the sample ------------------------------------------------------------------------------

class Sample : public SoundI {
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

    // Releases every sub-sample (detached from the codec first) and gives back
    // its share of the interleave buffer; the sound's release calls it once the
    // channels playing the sample have stopped.
    void releaseData() override;

    // The data of a single-channel sample: the base has none (73).
    virtual int lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                         unsigned int* len2);
    virtual int unlockData(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    // Points the sample at memory it does not own: the base cannot (49).
    virtual int setDataPointer(void* data);

    // Bytes of one interleaved element of a format (0: it cannot be
    // interleaved), for `channels` channels of the whole sample.
    static unsigned int interleaveElementBytes(int format, int channels);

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
