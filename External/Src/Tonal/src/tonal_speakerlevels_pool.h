// tonal_speakerlevels_pool: the speaker-level matrices lent to channels.
//
// A channel that sets speaker levels borrows one matrix of (speakers x maximum
// input channels) floats. There is one entry per channel of the system, so a
// matrix can always be had while memory lasts; a matrix given back stays with
// its entry and is handed out again, cleared to zeros, before any new one is
// allocated. No locks: the channels' caller serialises.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"

namespace Tonal {

struct SpeakerLevelsEntry {
    int inUse;
    float* levels;
};

class SpeakerLevelsPool {
public:
    explicit SpeakerLevelsPool(SystemI* system = nullptr) : m_entries(nullptr), m_entryCount(0), m_system(system) {}
    ~SpeakerLevelsPool() { release(); }

    // A zeroed matrix; 42 when memory runs out (or the system has no channels).
    int alloc(float** levels);
    // Marks the entry holding `levels` free; nothing for an unknown buffer.
    int free(float* levels);
    // Frees every matrix and the entries.
    int release();

    // Speakers of a matrix: the system's output channels, 6 in speaker mode 7.
    int speakerCount() const;
    // Floats of one matrix.
    unsigned int levelsFloats() const;

    SpeakerLevelsEntry* m_entries;
    int m_entryCount;
    SystemI* m_system;
};

} // namespace Tonal
