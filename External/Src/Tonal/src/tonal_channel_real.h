// tonal_channel_real: the voice interface (`RealChannel`) as far as the channel
// pool needs it.
//
// Caller-first seam: the full voice with its 37 operations comes with the real
// channels' step; here are the fields the pool reads and writes and the three
// operations it calls (`init`, `close`, `isPlaying`) with their base behaviour,
// in the order the later class keeps them.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"

#include <stdint.h>

namespace Tonal {

class ChannelI;
class ChannelPool;
class DSPI;
class Output;
class SoundI;

// Bits of RealChannel::m_flags.
enum : uint32_t {
    TONAL_REALCHANNEL_RESERVED = 0x10,   // reserved by the pool
    TONAL_REALCHANNEL_PAUSED = 0x20,     //
    TONAL_REALCHANNEL_PLAYING = 0x40,    //
    TONAL_REALCHANNEL_STOPPED = 0x80,    //
    TONAL_REALCHANNEL_ALLOCATED = 0x100, // allocated by the pool
    TONAL_REALCHANNEL_MARKED = 0x1000,   // skipped by the pool's walk unless asked for
    TONAL_REALCHANNEL_BOUND = 0x2000,    // bound to a channel
};

class RealChannel {
public:
    RealChannel();

    // Loop count -1; sound, flags, mode and position cleared; stores output,
    // system and index; one sub-voice.
    virtual int init(int index, SystemI* system, Output* output, DSPI* groupUnit);
    // Stops the voice and marks it stopped.
    virtual int close();
    // Gives back the pool's in-use count; with markStopped: not reserved, not
    // paused, not playing, stopped.
    virtual int stopVoice(bool allVoices, bool markStopped);
    // True when reserved or playing. 37 for a null out.
    virtual int isPlaying(bool* playing);
    virtual ~RealChannel();

    SystemI* m_system;
    int m_subCount;
    ChannelPool* m_pool;
    ChannelI* m_owner;
    Output* m_output;
    SoundI* m_sound;
    uint32_t m_mode;
    uint32_t m_flags;
    int m_index;
    uint32_t m_position;
    int m_loopCount;
};

} // namespace Tonal
