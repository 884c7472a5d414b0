// tonal_channel_emulated: the emulated voice, a voice that makes no sound.
//
// A channel without a real voice continues on an emulated one: it keeps the
// play position moving with time at the channel's frequency, honours the
// sound's loops and its end, and holds a silent head unit
// ("EmulatedChannel DSPHead Unit") in the channel group's mixing unit, so the
// channel keeps its place in the DSP network. The emulated output makes one
// per channel of the system.
//
// Guarantees: the position never leaves the sound (0 to its length) and a
// loop (0x2 normal, 0x4 back and forth) keeps it inside the loop; the step of
// one update is computed in 64 bits, so one long update moves the voice as
// far as many short ones would (a long stall does not wrap the position); a
// bidirectional loop turns on the edge it travels towards. Network edits go
// through the system's request queue, never into a block being mixed.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_dsp_filter.h"

namespace Tonal {

class ChannelEmulated : public RealChannel {
public:
    ChannelEmulated();
    ~ChannelEmulated() override;

    // The voice's init; then, unless the system mixes nothing in software,
    // the head unit in the voice's own storage. The voice may run backwards.
    int init(int index, SystemI* system, Output* output, DSPI* groupUnit) override;
    int moveToGroup(ChannelGroupI* from, ChannelGroupI* to) override;
    int close() override;
    int prepareSound() override;
    // Moves the position by the time elapsed (see the file comment).
    int update(int deltaMs) override;
    int stop(bool allVoices, bool stopVoices, bool passThrough) override;
    int isVirtual(bool* isVirtual) override;
    int getDSPHead(DSPI** head) override;

    DSPFilter m_headUnit; // constructed in place; m_head points here once made
    DSPI* m_head;
    int m_direction; // 0 forwards, 1 backwards
};

} // namespace Tonal
