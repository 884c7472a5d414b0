// tonal_output_timer: the timer-driven output feed (see tonal_output_timer.h).
#include "External/Src/Tonal/posix/src/tonal_output_timer.h"

#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "Platform/WinMm/PlatWinMm.h"

namespace Tonal {

namespace {

// A periodic multimedia timer drives the output from here: each callback finds the feed at the
// start of the state's plug-in data, takes its lock and runs one tick. The tick turns the output's
// play position into a block number and then locks, mixes and unlocks block after block until
// lastBlock reaches it. lastBlock carries over between ticks, and an output may move it from
// inside its own position callback. startFeed has to succeed before ticks do work, and stopFeed
// ends them before the lock is freed.
void feedTimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    OutputState* state = (OutputState*)user;
    OutputTimed* feed = (OutputTimed*)state->pluginData;
    if (!feed || feed->lock.enter() != TONAL_OK)
        return;
    feed->tick(state);
    feed->lock.leave();
}

} // namespace

void outputRegisterProAudio() {
    typedef void* (*SetCharacteristics)(const char* task, uint32_t* taskIndex);
    void* library = nullptr;
    if (libraryLoad("avrt.dll", &library) != TONAL_OK)
        return;
    void* symbol = nullptr;
    if (librarySymbol(library, "AvSetMmThreadCharacteristicsA", &symbol) == TONAL_OK && symbol) {
        uint32_t taskIndex = 0;
        ((SetCharacteristics)symbol)("Pro Audio", &taskIndex);
    }
    libraryFree(library);
}

int OutputTimed::startFeed(OutputState* state) {
    if (!state || !state->output || !state->output->m_system)
        return TONAL_ERR_UNINITIALIZED;
    unsigned int length = 0;
    int rate = 0;
    state->output->m_system->getDSPBufferSize(&length, nullptr);
    state->output->m_system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    period = outputFeedPeriod(length, rate);
    // Set before the timer exists, because the first callback may run before timeSetEvent returns;
    // the failure paths below clear it again.
    running = true;
    int result = lock.create(TONAL_LOCK_RANK_OUTPUT_FEED);
    if (result != TONAL_OK) {
        running = false;
        return result;
    }
    proAudioSet = false;
    // The cast drops the fraction, so a period of 10.67 ms gives a 10 ms timer.
    timerId = timeSetEvent((uint32_t)period, 0, feedTimerCallback, (uintptr_t)state, PLAT_TIME_PERIODIC);
    if (!timerId) {
        running = false;
        lock.free();
        return TONAL_ERR_OUTPUT_INIT;
    }
    return TONAL_OK;
}

int OutputTimed::stopFeed() {
    if (timerId)
        timeKillEvent(timerId);
    running = false;
    timerId = 0;
    if (lock.m_section) {
        // A tick in progress ends before the lock goes.
        lock.enter();
        lock.leave();
        lock.free();
    }
    return TONAL_OK;
}

int OutputTimed::tick(OutputState* state) {
    if (!running || !state || !state->output)
        return TONAL_OK;
    // Scheduling is a property of the calling thread, so the request is made here on the timer's
    // thread and not in startFeed.
    if (!proAudioSet) {
        outputRegisterProAudio();
        proAudioSet = true;
    }
    Output* output = state->output;
    SystemI* system = output->m_system;
    if (!system)
        return TONAL_ERR_UNINITIALIZED;
    unsigned int length = 0;
    int blocks = 0, format = 0, channels = 0;
    system->getDSPBufferSize(&length, &blocks);
    system->getSoftwareFormat(nullptr, &format, &channels, nullptr, nullptr, nullptr);
    if (!length || blocks <= 0)
        return TONAL_ERR_INVALID_PARAM;
    const OutputDescription& d = output->m_description;
    unsigned int position = 0;
    int result = d.getPosition ? d.getPosition(state, &position) : TONAL_OK;
    if (result != TONAL_OK)
        return result;
    // With blocks of 1024 samples and 4 blocks, position 5000 lies in block 4, which wraps to
    // block 0.
    const int32_t current = (int32_t)((position / length) % (unsigned int)blocks);
    if (lastBlock < 0 || lastBlock >= blocks)
        lastBlock = 0;
    unsigned int bytes = 0;
    if ((result = SystemI::samplesToBytes(length, channels, format, &bytes)) != TONAL_OK)
        return result;
    // With 4 blocks, lastBlock 2 and current 1, this fills 2, 3 and 0 and stops before 1. Equal
    // values mean nothing is due.
    while (lastBlock != current) {
        unsigned int offset = 0;
        if ((result = SystemI::samplesToBytes(length * (unsigned int)lastBlock, channels, format, &offset)) != TONAL_OK)
            return result;
        void* ptr1 = nullptr;
        void* ptr2 = nullptr;
        unsigned int len1 = 0, len2 = 0;
        if (d.lock && (result = d.lock(state, offset, bytes, &ptr1, &ptr2, &len1, &len2)) != TONAL_OK)
            return result;
        unsigned int samples = 0;
        // A lock that grants no room leaves len1 at 0, so the mixer is asked for 0 samples and
        // lastBlock still moves on.
        if ((result = SystemI::bytesToSamples(len1, channels, format, &samples)) != TONAL_OK)
            return result;
        if ((result = state->readFromMixer(state, ptr1, samples)) != TONAL_OK)
            return result;
        if (d.unlock && (result = d.unlock(state, ptr1, ptr2, len1, len2)) != TONAL_OK)
            return result;
        // Moves only after every step succeeded, so a block that failed is tried again by the next
        // tick.
        lastBlock = (lastBlock + 1) % blocks;
    }
    return TONAL_OK;
}

} // namespace Tonal
