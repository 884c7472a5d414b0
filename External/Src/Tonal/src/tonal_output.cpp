// tonal_output: the output object, its read from the mixer and the polled
// output's mixer thread (see tonal_output.h).
//
// The read from the mixer is the one place where a block of mix leaves the
// DSP network. It holds the DSP channel lock (which keeps the software
// channels still) and the DSP lock for the whole read, and applies the queued
// network edits inside them, so the game thread's edits land between blocks.
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <atomic>
#include <string.h>

namespace Tonal {

namespace {

// Moves finished mix from the DSP network into the buffers a driver plays. An output plug-in pulls
// through the readFromMixer pointer in its state record, while the polled output compares the
// driver's play position with its own block index in mixPass and fills ring blocks until it has
// caught up. Both routes end in Output::mix, which also advances the mixed-time clock and its
// stamp kept here for the whole process. The remaining functions help output plug-ins with ring
// locking, wave format records and driver queries.
std::atomic<uint64_t> s_mixedTime{0};
std::atomic<uint32_t> s_mixedTimeStamp{0};

} // namespace

// Milliseconds in fixed point with 32 fraction bits: the upper half holds whole milliseconds. A
// block of 1024 samples at 48000 Hz adds 21.33 ms, so the upper half grows by 21 and the rest
// gathers in the fraction instead of being lost.
uint64_t outputMixedTime() {
    return s_mixedTime.load(std::memory_order_relaxed);
}

// The millisecond tick of the latest mix. It is stored separately from the mixed time with relaxed
// ordering, so a reader may see a new value of one beside an old value of the other.
uint32_t outputMixedTimeStamp() {
    return s_mixedTimeStamp.load(std::memory_order_relaxed);
}

Output::Output()
    : m_channelPool(nullptr), m_channelPool3D(nullptr), m_system(nullptr), m_hardware2D(0), m_hardware3D(0),
      m_hardwareTotal(0), m_extraBlocks(0) {
    // The state record is what plug-in callbacks receive; its `output` pointer lets the static
    // readFromMixer find its way back to this object.
    m_state.pluginData = nullptr;
    m_state.readFromMixer = readFromMixer;
    m_state.output = this;
    memset(&m_description, 0, sizeof(m_description));
    m_description.link.initNode();
}

Output::~Output() {
    recordFree();
}

int Output::release() {
    // An output released without a close (a new output chosen after driver
    // queries) still gives back what its plug-in holds.
    if (m_state.pluginData && m_description.close)
        m_description.close(&m_state);
    // The memory manager is fetched first, because m_globals is a member and must not be read
    // after the destructor has run. The object's storage has to come from this pool, as it is
    // given back to it here.
    MemPool* memory = m_globals->memory;
    this->~Output();
    memory->free(this, __FILE__, __LINE__, 0);
    return TONAL_OK;
}

int Output::getFreeChannel(unsigned int flags, RealChannel** channel, int index, int wanted, int* found,
                           bool allowMarked) {
    if (!channel)
        return TONAL_ERR_INVALID_PARAM;
    // The hardware flag alone picks the pool, and an output without that pool answers a channel
    // allocation error.
    ChannelPool* pool = (flags & TONAL_CHANNEL_FLAG_HARDWARE) ? m_channelPool3D : m_channelPool;
    if (!pool)
        return TONAL_ERR_CHANNEL_ALLOC;
    return pool->allocate(channel, index, wanted, found, allowMarked);
}

// The callback form of mix, wrapped in the CPU meter. mixPass calls mix directly, so its time is
// not measured twice.
int Output::readFromMixer(OutputState* state, void* buffer, unsigned int length) {
    if (!state || !state->output)
        return TONAL_ERR_INVALID_PARAM;
    // The timer feed's ticks and the update-driven outputs mix through here;
    // the polled output's pass measures itself.
    SystemI* system = state->output->m_system;
    if (system)
        system->m_cpuMix.start();
    const int result = state->output->mix(buffer, length);
    if (system)
        system->m_cpuMix.stop(TONAL_CPU_SMOOTHING);
    return result;
}

// `length` counts sample frames, not bytes. The caller's buffer must hold that many frames in the
// system's software format.
int Output::mix(void* buffer, unsigned int length) {
    SystemI* system = m_system;
    if (!buffer || !length || !system || !system->m_soundCardUnit)
        return TONAL_ERR_INVALID_PARAM;
    int format = 0, channels = 0, rate = 0;
    system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr);
    unsigned int frameBytes = 0;
    int result = SystemI::samplesToBytes(1, channels, format, &frameBytes);
    if (result != TONAL_OK)
        return result;
    if (!frameBytes)
        return TONAL_ERR_FORMAT;

    // The channel lock is taken before the DSP lock and they are released in reverse. Code that
    // needs both must keep this order, or two threads could each wait for the other.
    if ((result = system->m_dspChannelLock.enter()) != TONAL_OK)
        return result;
    if ((result = system->m_dspLock.enter()) != TONAL_OK) {
        system->m_dspChannelLock.leave();
        return result;
    }
    // Queued edits are applied before the first pass, so the whole block is mixed from one state
    // of the network.
    system->flushDSPRequests(false);
    if (m_recording)
        capturePoll();
    unsigned int done = 0;
    while (done < length && result == TONAL_OK) {
        unsigned int n = length - done;
        // mixDSPPass marks the system as mixing for the pass; a head answering
        // with a buffer of its own is copied into ours.
        result =
            system->mixDSPPass(system->m_soundCardUnit, (float*)((unsigned char*)buffer + (size_t)done * frameBytes),
                               &n, system->m_speakerMode);
        // A pass that delivers nothing ends the loop, which would otherwise never finish.
        if (!n)
            break;
        done += n;
    }
    // Runs with both locks still held, and also after a failed pass.
    if (m_description.postMix)
        m_description.postMix(&m_state);
    system->m_dspLock.leave();
    system->m_dspChannelLock.leave();

    system->m_mixedSamples += length;
    if (rate > 0) {
        // One DSP block of time, whatever the length was.
        const uint64_t step = (uint64_t)(((double)system->m_dspBlockLength / (double)rate) * 1000.0 * 4294967296.0);
        s_mixedTime.fetch_add(step, std::memory_order_relaxed);
    }
    uint32_t now = 0;
    timeMilliseconds(&now);
    s_mixedTimeStamp.store(now, std::memory_order_relaxed);
    return result;
}

// ---- the polled output -----------------------------------------------------------------------

OutputPolled::OutputPolled() : m_lastBlock(0), m_wakeMode(false), m_doneSemaphore(nullptr) {
    m_thread.m_owner = this;
}

OutputPolled::~OutputPolled() {
    stop();
}

// Chooses how often, in milliseconds, the buffer is looked after: about a third of a block, from 1
// up to 10. At 48000 Hz, 512 samples last 10.67 ms and give 3.56; 1024 last 21.33 ms and give the
// fixed 10; 64 would give 0.44 and are raised to 1.
float outputFeedPeriod(unsigned int blockLength, int rate) {
    if (rate <= 0)
        return 10.0f;
    const float ms = (float)blockLength * 1000.0f / (float)rate;
    if (ms >= 20.0f)
        return 10.0f;
    const float period = ms * 0.33333334f;
    return period < 1.0f ? 1.0f : period;
}

// Drops the fraction, so 3.56 becomes 3. The lower bound of 1 in outputFeedPeriod keeps the result
// from becoming 0.
unsigned int OutputPolled::periodMs(unsigned int blockLength, int rate) {
    return (unsigned int)outputFeedPeriod(blockLength, rate);
}

int OutputPolled::start() {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    // When mixing is driven by updates, the thread is created without a period and a semaphore is
    // added, which mixPass signals at the end of each pass. Otherwise the thread gets a period
    // derived from the block length and there is no semaphore.
    if (m_system->m_initFlags & TONAL_INIT_MIX_FROM_UPDATE) {
        m_wakeMode = true;
        int result = m_thread.create("TONAL mixer thread", nullptr, nullptr, 3, 16384, true, 0);
        if (result != TONAL_OK)
            return result;
        return semaphoreCreate(&m_doneSemaphore);
    }
    unsigned int length = 0;
    m_system->getDSPBufferSize(&length, nullptr);
    int rate = 0;
    m_system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return m_thread.create("TONAL mixer thread", nullptr, nullptr, 3, 16384, false, periodMs(length, rate));
}

// The thread is closed before the semaphore is freed, because mixPass signals it. Clearing the
// pointer lets the destructor call this again after an explicit stop.
int OutputPolled::stop() {
    int result = m_thread.close();
    if (m_doneSemaphore) {
        semaphoreFree(m_doneSemaphore);
        m_doneSemaphore = nullptr;
    }
    return result;
}

int OutputPolled::mixPass() {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    unsigned int length = 0;
    int blocks = 0;
    m_system->getDSPBufferSize(&length, &blocks);
    blocks += m_extraBlocks;
    int format = 0, channels = 0;
    m_system->getSoftwareFormat(nullptr, &format, &channels, nullptr, nullptr, nullptr);
    int result = TONAL_OK;
    m_system->m_cpuMix.start();
    if (length && blocks > 0) {
        unsigned int position = 0;
        if (m_description.getPosition)
            result = m_description.getPosition(&m_state, &position);
        // The block the driver is in now, which is not written. With 1024-sample blocks, 4 of
        // them, and position 3000, this is 2; starting from m_lastBlock 0, the loop fills blocks 0
        // and 1 and stops.
        const int32_t current = (int32_t)((position / length) % (unsigned int)blocks);
        // The block count is read afresh on every pass, so an index kept from a larger count could
        // lie outside the ring.
        if (m_lastBlock < 0 || m_lastBlock >= blocks)
            m_lastBlock = 0;
        while (result == TONAL_OK && m_lastBlock != current) {
            // Writing trails the index by the extra blocks and wraps at the start of the ring.
            // With 5 blocks, 1 of them extra, index 0 writes block 4 and index 1 writes block 0.
            int32_t block = m_lastBlock - m_extraBlocks;
            if (block < 0)
                block += blocks;
            unsigned int bytes = 0, offset = 0;
            if ((result = SystemI::samplesToBytes(length, channels, format, &bytes)) != TONAL_OK ||
                (result = SystemI::samplesToBytes(length * (unsigned int)block, channels, format, &offset)) != TONAL_OK)
                break;
            void* ptr1 = nullptr;
            void* ptr2 = nullptr;
            unsigned int len1 = 0, len2 = 0;
            if (m_description.lock &&
                (result = m_description.lock(&m_state, offset, bytes, &ptr1, &ptr2, &len1, &len2)) != TONAL_OK)
                break;
            unsigned int samples = 0;
            if ((result = SystemI::bytesToSamples(len1, channels, format, &samples)) != TONAL_OK)
                break;
            if ((result = mix(ptr1, samples)) != TONAL_OK)
                break;
            if (m_description.unlock && (result = m_description.unlock(&m_state, ptr1, ptr2, len1, len2)) != TONAL_OK)
                break;
            // Advances only after the block is mixed and unlocked, so a block that failed is tried
            // again on the next pass.
            m_lastBlock = m_lastBlock + 1 >= blocks ? 0 : m_lastBlock + 1;
        }
    }
    m_system->m_cpuMix.stop(TONAL_CPU_SMOOTHING);
    // Signalled even when the pass failed or found nothing to fill, so a waiter is not left
    // hanging.
    if (m_doneSemaphore)
        semaphoreSignal(m_doneSemaphore);
    return result;
}

int outputRingLock(unsigned char* ring, unsigned int ringBytes, unsigned int offset, unsigned int length, void** ptr1,
                   void** ptr2, unsigned int* len1, unsigned int* len2) {
    if (!ring || !ringBytes || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    // Offsets past the end wrap round. In a 4096-byte ring, offset 3584 with length 1024 gives 512
    // bytes at the end and 512 from the start; a range ending exactly at 4096 stays in one piece.
    offset %= ringBytes;
    if (length > ringBytes)
        length = ringBytes;
    *ptr1 = ring + offset;
    // Summed in 64 bits, since a 32-bit sum could overflow and hide the wrap.
    if ((uint64_t)offset + length > ringBytes) {
        *len1 = ringBytes - offset;
        *ptr2 = ring;
        *len2 = offset + length - ringBytes;
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
    return TONAL_OK;
}

namespace {

// Writes the low `bytes` bytes of `v`, lowest first, whatever the processor's byte order.
void putLe(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

} // namespace

// Fills the record and returns the bytes in use, 18 or 40. Stereo 16-bit at 48000 Hz gives a
// 4-byte frame and 192000 bytes per second. In the extensible form the choice between float and
// integer moves from offset 0 to offset 24.
int outputWriteWaveFormat(WaveFormatRecord* record, int channels, int rate, int bits, bool isFloat, bool extensible) {
    static const unsigned char kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    unsigned char* p = record->bytes;
    memset(p, 0, sizeof(record->bytes));
    const uint32_t block = (uint32_t)(channels * bits / 8);
    putLe(p + 0, extensible ? 0xFFFE : isFloat ? 3 : 1, 2);
    putLe(p + 2, (uint32_t)channels, 2);
    putLe(p + 4, (uint32_t)rate, 4);
    putLe(p + 8, (uint32_t)rate * block, 4);
    putLe(p + 12, block, 2);
    putLe(p + 14, (uint32_t)bits, 2);
    if (!extensible)
        return 18; // extension size 0
    putLe(p + 16, 22, 2);
    putLe(p + 18, (uint32_t)bits, 2);
    putLe(p + 20, 0, 4);
    putLe(p + 24, isFloat ? 3 : 1, 4);
    memcpy(p + 28, kSubFormatTail, sizeof(kSubFormatTail));
    return 40;
}

// Reads the frame size back from the record, so outputWriteWaveFormat must have filled it first.
// The byte rate is rewritten with the sample rate because it depends on it.
void outputSetWaveFormatRate(WaveFormatRecord* record, int rate) {
    const uint32_t block = (uint32_t)(record->bytes[12] | (record->bytes[13] << 8));
    putLe(record->bytes + 4, (uint32_t)rate, 4);
    putLe(record->bytes + 8, (uint32_t)rate * block, 4);
}

int outputSingleDriverCount(OutputState*, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 1;
    return TONAL_OK;
}

// Adds its bits to what `caps` already holds, so the caller must initialise the value.
int outputSoftwareDriverCaps(OutputState*, int, unsigned int* caps) {
    if (!caps)
        return TONAL_ERR_INVALID_PARAM;
    *caps |= 0xFC;
    return TONAL_OK;
}

} // namespace Tonal
