// tonal_codec_user: the user reader codec ("TONAL User Reader Codec", type 19).
//
// Stands for sounds whose data the caller produces through its own PCM read
// callback: the codec only describes the format and reports every read as
// complete without touching the buffer.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"

namespace Tonal {

constexpr int TONAL_CODECTYPE_USER = 19;

const CodecDescription* codecUserDescription();

} // namespace Tonal
