// SndFilter: follows the loudness of a sound's decoded PCM for lip sync.
//
// The decode thread passes every piece of PCM it writes into a device buffer through
// the filter, which turns the peak of each millisecond block into a smoothed level
// (0 .. 0.4) kept in a ring, one entry a block. The game thread reads one entry a frame,
// stepping the read index by the milliseconds since its last read, so the level it
// sees trails what was decoded by the 200 entries the read index starts behind. All
// arithmetic is single precision, rounded at each step, so every run gives the same
// levels. Filters form chains; every chain operation acts on each filter but the
// reference counting, which acts on the chain's last filter.
//
// Threads: processed on the decode thread and read on the game thread without a lock;
// a read may see a level one block old.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Sound/SndLocal.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t FILTER_READ_START = 200;
constexpr float FILTER_MIN_ACCELERATION = -0.00004f;
constexpr float FILTER_MAX_ACCELERATION = 0.00009f;
constexpr float FILTER_MAX_LEVEL = 0.4f;

} // namespace

SndFilter::SndFilter() {
    m_refCount.store(1);
}

SndFilter::~SndFilter() {
    free(m_ring);
}

void SndFilter::Init(const SndWaveFormat* format, uint32_t ringSize) {
    ASSERTMSG(format, "wfx");
    if (!format)
        return;
    m_format = *format;
    free(m_ring);
    m_ring = ringSize ? (float*)calloc(ringSize, sizeof(float)) : nullptr;
    m_ringSize = m_ring ? ringSize : 0;
    m_writeIndex = 0;
    Reset();
    m_blockLength = m_format.samplesPerSec / 1000;
}

float SndFilter::GetLevel() {
    if (!m_step || !m_hasData)
        return m_level;
    if (m_readIndex == m_writeIndex || !m_ringSize)
        return 0.0f;
    float level = m_ring[m_readIndex];
    for (uint32_t i = 0; i < m_step && m_readIndex != m_writeIndex; ++i)
        m_readIndex = (m_readIndex + 1) % m_ringSize;
    return level;
}

void SndFilter::Process(const int16_t* samples, uint32_t bytes) {
    // Without a ring (never initialised, or a buffer of no bytes) there is nowhere to
    // keep a level.
    if (!m_ringSize || !samples)
        return;
    uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_count >= m_blockLength)
            FinishBlock();
        float sample = std::fabs((float)samples[i]);
        if (sample > m_peak)
            m_peak = sample;
        ++m_count;
    }
    m_hasData = 1;
}

void SndFilter::Reset() {
    // A ring shorter than the start distance would put the read index outside it.
    m_readIndex = m_ringSize ? FILTER_READ_START % m_ringSize : FILTER_READ_START;
}

void SndFilter::FinishBlock() {
    float target = m_peak * (1.0f / 32768.0f) * 0.9f;
    float acceleration = (target - m_level) - m_velocity;
    acceleration = std::fmin(std::fmax(acceleration, FILTER_MIN_ACCELERATION), FILTER_MAX_ACCELERATION);
    m_velocity += acceleration;
    m_level += m_velocity;
    if (m_level < 0.0f) {
        m_level = 0.0f;
        m_velocity = 0.0f;
    } else if (m_level > FILTER_MAX_LEVEL) {
        m_level = FILTER_MAX_LEVEL;
        m_velocity = 0.0f;
    }
    m_ring[m_writeIndex] = m_level;
    m_writeIndex = (m_writeIndex + 1) % m_ringSize;
    m_count = 0;
    m_peak = 0.0f;
}

namespace {

SndFilter* LastOf(SndFilter* chain) {
    while (chain && chain->m_next)
        chain = chain->m_next;
    return chain;
}

} // namespace

SndFilter* SndFilterCreate(unsigned kind) {
    if (kind != 0) {
        ASSERTMSG(false, "0");
        return nullptr;
    }
    return new SndFilter;
}

void SndFilterInit(SndFilter* filter, const SndWaveFormat* format, uint32_t ringSize) {
    filter->Init(format, ringSize);
}

void SndFilterProcess(SndFilter* filter, const int16_t* samples, uint32_t bytes) {
    filter->Process(samples, bytes);
}

void SndFilterGetLevel(SndFilter* filter, float* level) {
    *level = filter->GetLevel();
}

void SndFilterReset(SndFilter* filter) {
    filter->Reset();
}

void SndFilterChainProcess(SndFilter* chain, const int16_t* samples, uint32_t bytes) {
    for (SndFilter* f = chain; f; f = f->m_next)
        f->Process(samples, bytes);
}

void SndFilterChainSetStep(SndFilter* chain, uint32_t ms) {
    for (SndFilter* f = chain; f; f = f->m_next)
        f->m_step = ms;
}

void SndFilterChainReset(SndFilter* chain) {
    for (SndFilter* f = chain; f; f = f->m_next)
        f->Reset();
}

void SndFilterChainAddRef(SndFilter* chain) {
    if (SndFilter* last = LastOf(chain))
        HandleObjectAddRef(last);
}

void SndFilterChainRelease(SndFilter* chain) {
    if (SndFilter* last = LastOf(chain))
        HandleObjectRelease(last);
}
