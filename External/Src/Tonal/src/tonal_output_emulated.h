// tonal_output_emulated: the output that owns the virtual voices.
//
// Emulated voices make no sound; they keep a channel's position running while
// it has no real voice (tonal_channel_emulated.h). The system creates this
// output at initialisation with one voice per channel; its pool serves both
// the 2-D and the 3-D requests.
//
// Guarantees: init makes all voices or none (42 leaves nothing behind);
// release closes every voice before their memory goes.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

class ChannelEmulated;

class OutputEmulated : public Output {
public:
    OutputEmulated();
    ~OutputEmulated() override;

    // No system: 77. Count 0: nothing to make. Otherwise the pool and `count`
    // emulated voices (42 when memory runs out).
    int init(int count);
    int release() override;

    ChannelEmulated* m_voices; // the voice array
    int m_voiceCount;

private:
    void freeVoices();
};

} // namespace Tonal
