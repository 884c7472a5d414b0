// tonal_channeli: the channel object, as far as channel groups need it.
//
// Caller-first seam: the channel object with its voices, 3-D state and
// handles comes with the channels' step. Here are its membership of a channel
// group and the setters a group calls to make a member re-apply its own
// settings; they are virtual only in this seam, so tests can record the
// calls. `setChannelGroup` moves the channel between group lists and, asked
// to apply, re-applies mute, pause, volume and frequency in that order.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;

// Bits of ChannelI::m_flags that groups look at.
enum : uint32_t {
    TONAL_CHANNEL_PAUSED = 0x1,         // paused by the caller
    TONAL_CHANNEL_MUTED = 0x2,          // muted by the caller
    TONAL_CHANNEL_EFFECTIVE_MUTE = 0x8, // own mute or a muted group up the chain
};

class ChannelI {
public:
    ChannelI();
    virtual ~ChannelI();

    virtual int setVolume(float volume, bool force);
    virtual int setFrequency(float frequency);
    virtual int setPaused(bool paused);
    virtual int setMute(bool mute);
    // Null group: the system's master group.
    virtual int setChannelGroup(ChannelGroupI* group, bool apply);

    SystemI* m_system;
    uint32_t m_flags;
    ChannelGroupI* m_group;
    LinkedListNode m_groupNode; // in the group's channel list; data = this channel
    float m_volume;
    float m_frequency;
};

} // namespace Tonal
