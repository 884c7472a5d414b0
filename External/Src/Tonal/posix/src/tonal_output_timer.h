// tonal_output_timer: the timer-driven feed of the outputs the mixer thread
// does not drive (WASAPI, OpenAL).
//
// `OutputTimed` is the block of fields such an output keeps first in its own
// record (on the state record's plug-in data). A periodic multimedia timer
// runs `tick`, which asks the output where its device plays and writes the
// mix block by block up to (not including) the block being played, through
// the output's own position, lock and unlock callbacks and the read from the
// mixer. Each tick holds `lock` from start to end; `stopFeed` kills the timer
// and then takes and leaves the lock, so a tick in progress finishes first and
// none runs afterwards. The feed keeps no distance behind the play position.
//
// Lock order: `lock` wraps the whole read from the mixer, so it ranks below
// the DSP channel lock and the DSP lock (TONAL_LOCK_RANK_OUTPUT_FEED);
// `stopFeed` must run with no engine lock held.
#pragma once

#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdint.h>

namespace Tonal {

struct OutputState;

struct OutputTimed {
    float period;      // timer period (ms)
    uint32_t timerId;  // 0 when none
    bool running;      // ticks do work only while set
    bool proAudioSet;  // the timer thread has asked for "Pro Audio" scheduling
    RankedLock lock;   // held for the whole of each tick
    int32_t lastBlock; // next block of the device buffer to fill

    // Starts the timer for the output of `state` (whose plug-in data begins
    // with this record): 60 when no timer can be made.
    int startFeed(OutputState* state);
    // Kills the timer and waits for a tick in progress; harmless when stopped.
    int stopFeed();
    // One tick (inside `lock`): the blocks due, or the first failing step's code.
    int tick(OutputState* state);
};

// Asks the multimedia class scheduler for "Pro Audio" scheduling of the
// calling thread through "avrt.dll"; any failure is skipped quietly.
void outputRegisterProAudio();

} // namespace Tonal
