// tonal_codec_wav: the WAV codec ("TONAL Wav Codec", type 20) for RIFF WAVE
// files.
//
// It walks the RIFF chunks ("fmt ", "cue ", "fact", "LIST" with "labl",
// "smpl", "data"), serves integer PCM of 8, 16, 24 and 32 bits and 32-bit
// float as they lie in the file, and decodes every other format to 16-bit PCM
// block by block through the compression manager. Cue points become the
// sound's sync points, named by their labels; the first sampler loop becomes
// the sound's loop.
//
// The bytes come from outside, so every size and count read from the file is
// checked before it is used: the walk runs on 64-bit positions and only
// forwards, ends at a chunk that runs past its parent, and goes at most eight
// "LIST" levels deep; tables are bounded by what their chunk holds; a format
// with no channels or (for PCM and float) no block align is refused; a "fmt "
// record is zeroed before it is read and its extra size cut to what the chunk
// holds. A read never crosses the end of the data (22 there), and closing the
// codec closes its compression manager stream.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"

namespace Tonal {

constexpr int TONAL_CODECTYPE_WAV = 20;
constexpr int TONAL_WAV_LIST_DEPTH = 8; // deeper "LIST" chunks are skipped
constexpr unsigned int TONAL_WAV_LABEL = 256;

const CodecDescription* codecWavDescription();

} // namespace Tonal
