// tonal_sample_openal: a sound's data for the OpenAL output's voices.
//
// The voices read a sample as the software voices do, so the sample is the
// software sample (16-byte aligned data in an owned block, or the caller's
// memory with 0x10000000; the 4-sample loop tail inline or in a block of its
// own), made by the software output. A lock that starts in the tail behind
// the loop end brings the tail up to date first; the caller sees its own
// bytes there all the same.
#pragma once

#include "External/Src/Tonal/src/tonal_sample_software.h"

namespace Tonal {

struct OutputState;
struct WaveFormat;

class SampleOpenAL : public SampleSoftware {
public:
    // An offset past the data: 37.
    int lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                 unsigned int* len2) override;
};

// The output's createSample: 37 for a null out; a format without a bit size
// (other than none) 25; a new SampleOpenAL when *sample is null (42); with a
// record, the data laid out as the software output's.
int outputOpenALCreateSample(OutputState* state, unsigned int mode, WaveFormat* format, void** sample);

} // namespace Tonal
