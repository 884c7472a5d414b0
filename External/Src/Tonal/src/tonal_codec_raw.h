// tonal_codec_raw: the raw codec ("TONAL Raw Codec", type 16) for headerless PCM.
//
// The format comes from the caller's extended information, the length from the
// file. Sample positions become byte offsets rounded down to whole elements, so
// reading after a seek starts on a sample boundary of every channel; 24-bit
// data is rounded to whole frames, as its frames are not a multiple of the
// reported two bytes per channel.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"

namespace Tonal {

constexpr int TONAL_CODECTYPE_RAW = 16;

const CodecDescription* codecRawDescription();

} // namespace Tonal
