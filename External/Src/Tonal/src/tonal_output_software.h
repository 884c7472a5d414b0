// tonal_output_software: the output the system always creates for software
// mixing ("TONAL Software Output", type -2), whose channels are the engine's
// software voices.
//
// Caller-first seam: the software voices and their pool come later; until
// then `initChannels` accepts only a count of 0. The layout of a software
// sample's memory is computed here already (`softwareSampleLayout`).
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

// The description of the software output.
const OutputDescription* outputSoftwareDescription();

class OutputSoftware : public Output {
public:
    OutputSoftware();
    ~OutputSoftware() override;

    // No system: 77; count 0: nothing; otherwise a pool of `count` voices
    // (base voices until the software voices exist; 32 when made already).
    virtual int initChannels(int count);

    void* m_channels; // the software voices
};

// Bytes of a software sample's data and of the margin kept on each side of it
// (4 frames of the format; none for formats 7, 9 and 10, whose length is the
// wave format's byte length). 25 for formats that have no frame size.
int softwareSampleLayout(int format, int channels, unsigned int lengthSamples, unsigned int lengthBytes,
                         unsigned int* dataBytes, unsigned int* marginBytes);

// The mode bits of sample creation.
enum : unsigned int {
    TONAL_SAMPLE_USER_DATA = 0x10000000, // the data stays where the caller put it
    TONAL_SAMPLE_SECONDARY = 0x20000000, // from the secondary memory pool when enabled
};

} // namespace Tonal
