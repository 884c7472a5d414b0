// tonal_output_emulated: the output that owns the virtual voices.
//
// Emulated voices make no sound; they keep a channel's position running while
// it has no real voice. The system creates this output at initialisation with
// one voice per channel.
//
// Caller-first seam: the voices and their pool come with the channel pool and
// the emulated channel; until then `init` accepts only a count of 0.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

class OutputEmulated : public Output {
public:
    OutputEmulated();
    ~OutputEmulated() override;

    // No system: 77. Count 0: nothing to make. Otherwise the pool and `count`
    // voices (42 when memory runs out; base voices until the emulated ones exist).
    int init(int count);
    int release() override;

    void* m_voices; // the voice array
    int m_voiceCount;
};

} // namespace Tonal
