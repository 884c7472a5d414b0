// tonal_codec_tag: the tag reader codec ("TONAL Tag Reader Codec", type 1000).
//
// Registered first, so it sees every file before the real codecs: it gathers
// ID3v1 and ID3v2 tags at the end and at the start of the file into the
// codec's tag list, moves the file's start offset past the leading tags, and
// then always declines (25) with the file back at its (new) start, so the next
// codec opens the audio as if the tags were not there. The bytes come from
// outside: every size is checked against the tag and the file before it is
// used, a damaged or cut tag ends the search quietly, and a tag that does not
// fit in the file is not skipped, so no audio is hidden behind a bad size.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"

namespace Tonal {

constexpr int TONAL_CODECTYPE_TAG = 1000;
// Frames larger than this are left unread.
constexpr unsigned int TONAL_ID3_MAX_FRAME = 1048575;

const CodecDescription* codecTagReaderDescription();

} // namespace Tonal
