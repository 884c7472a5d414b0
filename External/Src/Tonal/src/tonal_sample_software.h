// tonal_sample_software: the software sample, PCM frames in engine memory that
// the software voices read.
//
// The frames sit in one block with a margin of 4 frames on each side (none for
// the compressed formats 7, 9 and 10) and start on a 16-byte boundary, so the
// resampling kernels may read a few frames beyond either end. A sample made
// over the caller's memory owns no block until its data pointer is set.
// `lockData` hands out the data as at most two pieces: a lock that runs past
// the end continues at the start.
//
// Caller-first seam: the loop padding (the frames mirrored or repeated behind
// the loop end, and their save area) is written by the software voices' step;
// here the save area is only made and freed.
#pragma once

#include "External/Src/Tonal/src/tonal_sample.h"

namespace Tonal {

class SampleSoftware : public Sample {
public:
    SampleSoftware();

    // With offset below the data's byte length L and length at most L: the
    // data from offset, wrapping to the start when offset + length passes L.
    // Otherwise, or without data, every out value 0 and 37.
    int lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                 unsigned int* len2) override;
    int unlockData(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) override;
    int setDataPointer(void* data) override;
    // No system: 77. Otherwise the sound's release, which frees the data
    // block and a save area that is not the inline one once the channels
    // playing the sample have stopped.
    int release(bool freeMemory) override;
    void releaseData() override;

    // Frees the data block and the save area (the sample keeps living).
    void freeData();

    unsigned char* m_data; // the first frame
    void* m_buffer;        // the block, or null when the data is the caller's
    unsigned int m_bufferFlags;
    unsigned char* m_padSave; // the save area for the bytes behind the loop end
    unsigned char m_padInline[8];
    unsigned int m_padBytes; // 4 frames
    bool m_padWritten;
};

} // namespace Tonal
