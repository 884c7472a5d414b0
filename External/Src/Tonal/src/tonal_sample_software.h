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
// Loop padding: the interpolating kernels read a few frames past the loop
// end, so the 4 frames behind it (at E, the loop's end in bytes) hold what a
// looping voice plays next: the loop's start for a normal loop, the last
// frames mirrored for a bidirectional one. The bytes they cover are saved
// first and put back when the loop is switched off, and before a lock that
// touches them, so a caller always sees its own data. Padding is written only
// when E lies within the data and never into memory the caller owns (a sample
// made over the caller's memory plays it in place and gets none).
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
    // The sound's setMode and setLoopPoints, then the padding re-written.
    int setMode(unsigned int mode) override;
    int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) override;

    // Writes the padding for the current loop mode and points (or restores
    // the saved bytes when the loop is off).
    void writeLoopPadding();
    // Puts the saved bytes back when padding is written.
    void restoreLoopPadding();

    // Frees the data block and the save area (the sample keeps living).
    void freeData();

    unsigned char* m_data; // the first frame
    void* m_buffer;        // the block, or null when the data is the caller's
    unsigned int m_bufferFlags;
    unsigned char* m_padSave; // the save area for the bytes behind the loop end
    unsigned char m_padInline[8];
    unsigned int m_padBytes; // 4 frames
    bool m_padWritten;
    unsigned int m_padOffset; // E at the time the padding was written
    bool m_userMemory;        // the data is the caller's: never written to
};

} // namespace Tonal
