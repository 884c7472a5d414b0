// tonal_output_wavwriter_nrt: the non-real-time output that writes the mix to
// a WAV file.
//
// "TONAL WavWriter Output - Non real-time" (type 5) mixes exactly one block at
// every system update and appends it to "tonaloutput.wav" (or the name given
// as driver data), relative to the current folder. The 68-byte header (RIFF,
// a 40-byte format block, data) is written when the file is opened, with no
// data, and again over the first 68 bytes when the output stops, so a file
// cut short by a crash still reads as an empty WAV file. Float mixes of more
// than two channels use the extensible tag with the IEEE-float sub-format.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

#include <stdint.h>

namespace Tonal {

constexpr int TONAL_WAVWRITER_NAME = 256;
constexpr unsigned int TONAL_WAV_HEADER_BYTES = 68;

const OutputDescription* outputWavWriterDescription();

struct WavWriterInstance {
    char fileName[TONAL_WAVWRITER_NAME];
    void* block;
    unsigned int blockLength; // samples
    unsigned int blockBytes;
    int channels;
    int rate;
    int bits;
    int format;
    uint32_t dataBytes; // written so far
    void* file;         // the C library's FILE
};

// Writes the 68-byte header at the start of the open file: 37 without one.
int wavWriterWriteHeader(WavWriterInstance* instance);

// The header's bytes for a mix of `dataBytes` bytes (68 bytes into `out`).
void wavWriterBuildHeader(unsigned char* out, int format, int channels, int rate, int bits, uint32_t dataBytes);

} // namespace Tonal
