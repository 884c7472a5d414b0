// tonal_output_openal: the output that plays through the OpenAL library.
//
// "TONAL OpenAL Output" (type 8) streams the software mix into one chain of
// queued OpenAL buffers on one source, fed by the timer-driven feed
// (tonal_output_timer.h) instead of the engine's mixer thread, and offers
// OpenAL sources as 3-D voices (`ChannelOpenAL`, tonal_channel_openal.h):
// each voice runs the software voice's unit chain, and after every block of
// mix the output's post-mix step reads half of the voices block by block and
// queues their channels, one mono source per channel, for OpenAL to place.
//
// Everything reaches the library through `OpenALTable` (tonal_openal.h),
// bound on the first driver query or initialisation and unloaded by `close`,
// which undoes only what was done and may run twice. The sources are listed
// voices first, then one mix source per output channel; only the first mix
// source plays. The listener cache and the post-mix step's round-robin
// index are process-wide, as the library's context is.
//
// A feed that falls behind lets the mix source play out its queue and stop.
// What it played then is old, so it is never played again: the buffers the
// feed refilled since go first and the others follow as silence, and the feed
// carries on from where it was. A late feed is heard as a gap, not a repeat.
#pragma once

#include "External/Src/Tonal/posix/src/tonal_openal.h"
#include "External/Src/Tonal/posix/src/tonal_output_timer.h"
#include "External/Src/Tonal/src/tonal_output.h"

#include <stdint.h>

namespace Tonal {

class ChannelOpenAL;

const OutputDescription* outputOpenALDescription();

constexpr int TONAL_OPENAL_MAX_DRIVERS = 32;

// One OpenAL source and its buffers (bufferCount ids; `buffersMade` of them
// exist).
struct OpenALSource {
    bool inUse;
    uint32_t id;
    uint32_t* buffers;
    int32_t buffersMade;
};

class OutputOpenAL : public Output {
public:
    OutputTimed m_timed; // first: the state record's plug-in data points here
    OpenALTable m_table;
    bool m_libraryBound;
    bool m_initialised;
    OpenALDevice* m_device;
    OpenALContext* m_context;
    int32_t m_driverCount;
    char* m_driverNames[TONAL_OPENAL_MAX_DRIVERS];
    int32_t m_bufferCount;    // the system's DSP block count
    int32_t m_blockLength;    // samples of one block
    int32_t m_blockBytes;     // bytes of one mix block
    uint32_t m_writePosition; // samples queued into the mix chain, modulo the ring
    unsigned char* m_mix;     // bufferCount mix blocks, then one block of silence
    int32_t m_voiceCount;
    ChannelOpenAL* m_voices;
    int32_t m_sourceCount;
    OpenALSource* m_sources; // voices' first, then the mix sources
    int32_t m_rate;          // 44100
    int32_t m_format;        // 16-bit
    int32_t m_mixFormat;     // the library's format value of the mix
    int32_t m_maxVoices;
    int32_t m_channels;
    OpenALEax m_eax;
    // Times the mix source ran dry and was played again (the feed fell
    // behind); a hint for whoever looks, nothing fails.
    uint32_t m_drySpells;
    // Mix buffers queued after the source had stopped: the newest ones at the
    // end of its queue, not yet heard.
    int32_t m_unplayed;
};

// The output record behind a state record of the OpenAL description; null
// for another output.
OutputOpenAL* outputOpenALOf(OutputState* state);
// Forgets the process-wide listener cache and the post-mix round-robin index
// (tests only).
void outputOpenALResetForTests();
// The voice the next post-mix step serves first (tests only).
int outputOpenALNextVoice();

} // namespace Tonal
