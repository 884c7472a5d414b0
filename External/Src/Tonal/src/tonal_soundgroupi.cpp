// tonal_soundgroupi: groups of sounds (see tonal_soundgroupi.h).
#include "External/Src/Tonal/src/tonal_soundgroupi.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_string.h"

#include <new>

namespace Tonal {

SoundGroupI::SoundGroupI()
    : m_system(nullptr), m_name(nullptr), m_maxAudible(-1), m_behaviour(TONAL_SOUNDGROUP_BEHAVIOR_FAIL),
      m_runningCount(0), m_fadeSeconds(0.0f), m_volume(1.0f) {
    m_node.initNode();
    // Whoever walks a list of groups gets back from the node to its group through this pointer.
    // The head of the sound list carries none, as walks stop at it.
    m_node.data = this;
    m_soundHead.initNode();
}

int SoundGroupI::create(SystemI* system, const char* name, SoundGroupI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    void* memory = TONAL_Memory_Calloc(sizeof(SoundGroupI));
    if (!memory)
        return TONAL_ERR_MEMORY;
    // Constructed in place on raw engine memory, so plain delete would not match: both the failure
    // path below and release run the destructor by hand and then free the block.
    SoundGroupI* group = new (memory) SoundGroupI;
    group->m_system = system;
    if (name) {
        group->m_name = strDuplicate(name, __FILE__, __LINE__);
        if (!group->m_name) {
            group->~SoundGroupI();
            TONAL_Memory_Free(memory);
            return TONAL_ERR_MEMORY;
        }
    }
    *out = group;
    return TONAL_OK;
}

int SoundGroupI::release() {
    // Sounds must not keep pointing at a freed group.
    while (!m_soundHead.isEmpty()) {
        // Takes the first sound on each pass instead of stepping along, because unlinking a node
        // changes the links a walk would follow; the loop ends once the head is alone.
        SoundI* sound = (SoundI*)m_soundHead.next->data;
        sound->m_soundGroupNode.removeNode();
        sound->m_soundGroup = nullptr;
    }
    if (m_name)
        TONAL_Memory_Free(m_name);
    m_name = nullptr;
    // Has to come before the block is freed, or the neighbours in the system's list would link to
    // dead memory.
    m_node.removeNode();
    this->~SoundGroupI();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

int SoundGroupI::getNumPlaying(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    int total = 0;
    // The list is circular, so the walk is over when it is back at the head. Sounds with 2, 0 and
    // 3 playing channels give 5; an empty group gives 0.
    for (LinkedListNode* n = m_soundHead.next; n != &m_soundHead; n = n->next)
        total += ((SoundI*)n->data)->m_numPlaying;
    *count = total;
    return TONAL_OK;
}

int SoundGroupI::setMaxAudible(int maxAudible) {
    m_maxAudible = maxAudible;
    return TONAL_OK;
}

int SoundGroupI::getMaxAudible(int* maxAudible) {
    if (!maxAudible)
        return TONAL_ERR_INVALID_PARAM;
    *maxAudible = m_maxAudible;
    return TONAL_OK;
}

int SoundGroupI::setMaxAudibleBehavior(int behaviour) {
    if (behaviour < TONAL_SOUNDGROUP_BEHAVIOR_FAIL || behaviour > TONAL_SOUNDGROUP_BEHAVIOR_STEALLOWEST)
        return TONAL_ERR_INVALID_PARAM;
    m_behaviour = behaviour;
    return TONAL_OK;
}

int SoundGroupI::getMaxAudibleBehavior(int* behaviour) {
    if (!behaviour)
        return TONAL_ERR_INVALID_PARAM;
    *behaviour = m_behaviour;
    return TONAL_OK;
}

int SoundGroupI::setMuteFadeSpeed(float seconds) {
    // Written as a negated test so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(seconds >= 0.0f))
        return TONAL_ERR_INVALID_PARAM;
    m_fadeSeconds = seconds;
    return TONAL_OK;
}

int SoundGroupI::getMuteFadeSpeed(float* seconds) {
    if (!seconds)
        return TONAL_ERR_INVALID_PARAM;
    *seconds = m_fadeSeconds;
    return TONAL_OK;
}

int SoundGroupI::setVolume(float volume) {
    m_volume = volume;
    return TONAL_OK;
}

int SoundGroupI::getVolume(float* volume) {
    if (!volume)
        return TONAL_ERR_INVALID_PARAM;
    *volume = m_volume;
    return TONAL_OK;
}

int SoundGroupI::setSoundGroup(SoundI* sound, SoundGroupI* group) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    // A sound has a single group node and so sits in one group at a time; it must leave the old
    // list before the node is linked again.
    sound->m_soundGroupNode.removeNode();
    sound->m_soundGroupNode.data = sound;
    sound->m_soundGroup = group;
    // Before the head means at the end of the circular list: C joining A, B gives A, B, C. Setting
    // the same group again moves the sound to the end.
    if (group)
        sound->m_soundGroupNode.addBefore(&group->m_soundHead);
    return TONAL_OK;
}

} // namespace Tonal
