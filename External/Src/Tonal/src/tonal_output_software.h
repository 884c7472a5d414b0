// tonal_output_software: the output the system always creates for software
// mixing ("TONAL Software Output", type -2), whose channels are the engine's
// software voices.
//
// `createSample` makes the software sample of a sub-sound: its data block
// holds the frames with a margin of 4 frames on each side, the frames starting
// on a 16-byte boundary (`softwareSampleLayout` gives the sizes).
//
// `initChannels` makes the pool of software voices, each fed into the master
// group's unit. `createSoundSample` gives a sound's data one sample, or, when
// the output cannot hold that many channels in one sample, a `Sample` of one
// mono sub-sample per channel that interleaves them on lock.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

class Sample;
class SampleSoftware;

// The description of the software output.
const OutputDescription* outputSoftwareDescription();

class OutputSoftware : public Output {
public:
    OutputSoftware();
    ~OutputSoftware() override;

    // No system: 77; count 0: nothing; otherwise a pool of `count` software
    // voices (32 when made already, 42 when memory runs out, nothing left
    // behind).
    virtual int initChannels(int count);

    // The sample for a sound of `format`: one software sample when the
    // output's maxSampleChannels allows the format's channels, else a sample
    // holding one mono software sample per channel, interleaved through the
    // system's shared buffer. 37 for null arguments; failures leave nothing.
    int createSoundSample(unsigned int mode, const WaveFormat* format, Sample** sample);

    // The software sample for `format` (one sub-sound): a new one when *sample
    // is null (42 when memory fails; nothing is left behind), else the given
    // one, whose old data is freed. Unless `mode` has 0x10000000 the data
    // block is allocated, from the secondary pool when the mode has 0x20000000
    // and that pool is enabled. 37 for null arguments, 25 for a format without
    // a byte size.
    int createSample(unsigned int mode, const WaveFormat* format, SampleSoftware** sample);

    // Releases the pool and the voices.
    void freeChannels();

    void* m_channels;             // the software voices
    int m_channelCount = 0;       //
    bool m_secondaryPool = false; // samples may come from the secondary memory pool
};

// Bytes of a software sample's data and of the margin kept on each side of it
// (4 frames of the format; none for formats 7, 9 and 10, whose length is the
// wave format's byte length). 25 for formats that have no frame size.
int softwareSampleLayout(int format, int channels, unsigned int lengthSamples, unsigned int lengthBytes,
                         unsigned int* dataBytes, unsigned int* marginBytes);

// A sample of `format`'s channels held as one mono sample per channel, each
// made by `makeOne` (with the mono format), for outputs whose samples take
// fewer channels than the sound has. 75 past 16 channels.
typedef int (*TonalMakeMonoSample)(void* context, const WaveFormat* mono, Sample** sample);
int createSplitSample(SystemI* system, unsigned int mode, const WaveFormat* format, TonalMakeMonoSample makeOne,
                      void* context, Sample** sample);

// The mode bits of sample creation.
enum : unsigned int {
    TONAL_SAMPLE_USER_DATA = 0x10000000, // the data stays where the caller put it
    TONAL_SAMPLE_SECONDARY = 0x20000000, // from the secondary memory pool when enabled
};

// Allocation flag of the secondary memory pool.
constexpr unsigned int TONAL_MEMORY_SECONDARY = 0x400000;

} // namespace Tonal
