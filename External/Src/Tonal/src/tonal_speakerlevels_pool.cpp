// tonal_speakerlevels_pool: the speaker-level matrices lent to channels (see
// tonal_speakerlevels_pool.h).
#include "External/Src/Tonal/src/tonal_speakerlevels_pool.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

// Lends out float buffers of speakers times input channels, each held in a slot of a table that
// alloc builds on its first call from the system's channel count. alloc looks for an idle slot
// that already has a buffer and allocates only when it finds none. free merely clears the in-use
// mark, so a buffer stays with its slot until release drops the whole table, after which the next
// alloc builds a new one.
int SpeakerLevelsPool::speakerCount() const {
    if (!m_system)
        return 0;
    return m_system->m_speakerMode == 7 ? 6 : m_system->m_outputChannels;
}

unsigned int SpeakerLevelsPool::levelsFloats() const {
    int speakers = speakerCount();
    int inputs = m_system ? m_system->m_maxInputChannels : 0;
    // 6 speakers and 8 inputs give 48 floats; a factor of zero or less gives 0, for which alloc
    // creates no buffer.
    return speakers > 0 && inputs > 0 ? (unsigned int)(speakers * inputs) : 0;
}

int SpeakerLevelsPool::alloc(float** levels) {
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    *levels = nullptr;
    if (!m_entries) {
        int count = m_system ? m_system->m_maxChannels : 0;
        if (count <= 0)
            return TONAL_ERR_MEMORY;
        m_entries = (SpeakerLevelsEntry*)TONAL_Memory_Calloc((unsigned int)count * sizeof(SpeakerLevelsEntry));
        if (!m_entries)
            return TONAL_ERR_MEMORY;
        m_entryCount = count;
    }
    const unsigned int bytes = levelsFloats() * sizeof(float);
    int empty = -1;
    for (int i = 0; i < m_entryCount; ++i) {
        SpeakerLevelsEntry& entry = m_entries[i];
        if (entry.inUse)
            continue;
        if (entry.levels) {
            memset(entry.levels, 0, bytes);
            entry.inUse = 1;
            *levels = entry.levels;
            return TONAL_OK;
        }
        // Remembers the first slot without a buffer but keeps looking, since a later slot may hold
        // one ready for reuse.
        if (empty < 0)
            empty = i;
    }
    if (empty < 0 || !bytes)
        return TONAL_ERR_MEMORY;
    float* buffer = (float*)TONAL_Memory_Calloc(bytes);
    if (!buffer)
        return TONAL_ERR_MEMORY;
    m_entries[empty].levels = buffer;
    m_entries[empty].inUse = 1;
    *levels = buffer;
    return TONAL_OK;
}

int SpeakerLevelsPool::free(float* levels) {
    for (int i = 0; i < m_entryCount; ++i)
        if (m_entries[i].levels == levels && levels) {
            m_entries[i].inUse = 0;
            break;
        }
    return TONAL_OK;
}

int SpeakerLevelsPool::release() {
    if (m_entries) {
        for (int i = 0; i < m_entryCount; ++i)
            if (m_entries[i].levels)
                TONAL_Memory_Free(m_entries[i].levels);
        TONAL_Memory_Free(m_entries);
    }
    // Reset so that a second release, such as the destructor's, frees nothing twice.
    m_entries = nullptr;
    m_entryCount = 0;
    return TONAL_OK;
}

} // namespace Tonal
