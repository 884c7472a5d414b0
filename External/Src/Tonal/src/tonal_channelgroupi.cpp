// tonal_channelgroupi: groups of channels (see tonal_channelgroupi.h).
#include "External/Src/Tonal/src/tonal_channelgroupi.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

namespace Tonal {

// Starts neutral: every volume, level and pitch is 1.0, so a fresh group changes nothing in the
// products updateVolume and updatePitch form. Both units stay null until the caller supplies them,
// and the methods below test for that.
ChannelGroupI::ChannelGroupI()
    : m_system(nullptr), m_unit(nullptr), m_inputUnit(nullptr), m_parent(nullptr), m_children(nullptr),
      m_channelCount(0), m_name(nullptr), m_volume(1.0f), m_effectiveVolume(1.0f), m_directLevel(1.0f),
      m_reverbLevel(1.0f), m_pitch(1.0f), m_effectivePitch(1.0f), m_mute(false), m_paused(false) {
    // An initialised node links to itself. `data` leads from a list node back to its group;
    // `m_channelHead` gets none, because it only marks where a walk over the members ends.
    m_node.initNode();
    m_node.data = this;
    m_channelHead.initNode();
}

int ChannelGroupI::create(SystemI* system, const char* name, ChannelGroupI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    // The object is built in engine memory with placement new, so it must end as releaseInternal
    // ends it: an explicit destructor call, then TONAL_Memory_Free, not `delete`.
    void* memory = TONAL_Memory_Calloc(sizeof(ChannelGroupI));
    if (!memory)
        return TONAL_ERR_MEMORY;
    ChannelGroupI* group = new (memory) ChannelGroupI;
    group->m_system = system;
    if (name) {
        group->m_name = strDuplicate(name, __FILE__, __LINE__);
        if (!group->m_name) {
            // Nothing links to the group yet, so giving back its raw memory is enough. `*out` is
            // still null here.
            TONAL_Memory_Free(memory);
            return TONAL_ERR_MEMORY;
        }
    }
    *out = group;
    return TONAL_OK;
}

bool ChannelGroupI::isMaster() const {
    return m_system && m_system->m_masterChannelGroup == this;
}

int ChannelGroupI::release() {
    if (isMaster())
        return TONAL_ERR_INVALID_HANDLE;
    return releaseInternal();
}

// Empties the group before freeing it: members first, then units, name and children, then the
// pointers others hold to it. The object frees itself at the end, so the caller must not touch it
// afterwards.
int ChannelGroupI::releaseInternal() {
    ChannelGroupI* master = m_system ? m_system->m_masterChannelGroup : nullptr;
    if (master == this)
        master = nullptr;

    // Members go to the master group and re-apply their settings there. A
    // member that does not leave the list (a channel not linked as it claims)
    // is unlinked here, so the walk always ends.
    if (!isMaster()) {
        // Takes the first member each time rather than stepping along, since setChannelGroup
        // unlinks the node the walk stands on.
        while (!m_channelHead.isEmpty()) {
            LinkedListNode* first = m_channelHead.next;
            ChannelI* channel = (ChannelI*)first->data;
            channel->setChannelGroup(master, true);
            if (m_channelHead.next == first) {
                first->removeNode();
                channel->m_group = nullptr;
                --m_channelCount;
            }
        }
    }

    // Both pointers may name the same unit, which must be released only once.
    if (m_inputUnit && m_inputUnit != m_unit)
        m_inputUnit->release(true);
    if (m_unit)
        m_unit->release(true);
    m_inputUnit = nullptr;
    m_unit = nullptr;

    if (m_name)
        TONAL_Memory_Free(m_name);
    m_name = nullptr;

    if (m_children) {
        // addGroup moves the child's node into the master's list, and that is what shortens this
        // one. When it fails, the child is unlinked by hand so that the loop still ends.
        while (!m_children->isEmpty()) {
            LinkedListNode* first = m_children->next;
            ChannelGroupI* child = (ChannelGroupI*)first->data;
            // Under the master group; without one (the master itself going)
            // the child is left on its own rather than pointing at freed memory.
            if (!master || master->addGroup(child) != TONAL_OK) {
                first->removeNode();
                child->m_parent = nullptr;
            }
        }
        TONAL_Memory_Free(m_children);
        m_children = nullptr;
    }

    // The system and its output keep plain pointers to special groups. They are cleared here, as
    // they would otherwise outlive the object.
    if (m_system) {
        if (m_system->m_output && m_system->m_output->m_musicChannelGroup == this)
            m_system->m_output->m_musicChannelGroup = nullptr;
        if (m_system->m_masterChannelGroup == this)
            m_system->m_masterChannelGroup = nullptr;
    }
    m_node.removeNode();
    this->~ChannelGroupI();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

// Moves `child` below this group from wherever it was. With A above B above C, C.addGroup(A) walks
// up through B to A and refuses, since the link would close a ring that the recursive updates
// could never leave.
int ChannelGroupI::addGroup(ChannelGroupI* child) {
    if (!child || child == this)
        return TONAL_ERR_INVALID_PARAM;
    // A group cannot go below one of its own descendants.
    for (ChannelGroupI* up = m_parent; up; up = up->m_parent)
        if (up == child)
            return TONAL_ERR_INVALID_PARAM;
    if (!m_children) {
        m_children = (LinkedListNode*)TONAL_Memory_Calloc(sizeof(LinkedListNode));
        if (!m_children)
            return TONAL_ERR_MEMORY;
        m_children->initNode();
    }
    child->m_node.removeNode();
    // The child's unit gives up its old connections before it is joined to this group's input
    // unit; otherwise it would still feed its former parent as well.
    if (child->m_unit)
        child->m_unit->disconnectAll(false, true, true);
    child->m_node.addBefore(m_children);
    // A failed connection is reported, but the child is by then in the list and still gets its
    // parent and its updates.
    int result = TONAL_OK;
    if (child->m_unit && m_inputUnit)
        result = m_inputUnit->connect(child->m_unit, false, nullptr, nullptr, true);
    child->m_parent = this;

    // These need `m_parent` set: volume and pitch multiply by the parent's effective values, and
    // the channels look up the chain for pause and mute.
    child->updatePaused(m_paused, false);
    child->updateMute(m_mute, false);
    child->updateVolume();
    child->updatePitch();
    return result;
}

int ChannelGroupI::updateVolume() {
    const float effective = m_volume * (m_parent ? m_parent->m_effectiveVolume : 1.0f);
    const bool changed = effective != m_effectiveVolume;
    m_effectiveVolume = effective;
    if (m_children)
        for (LinkedListNode* n = m_children->next; n != m_children; n = n->next)
            ((ChannelGroupI*)n->data)->updateVolume();
    for (LinkedListNode* n = m_channelHead.next; n != &m_channelHead; n = n->next) {
        ChannelI* channel = (ChannelI*)n->data;
        channel->setVolume(channel->m_volume, changed);
    }
    return TONAL_OK;
}

// Works down like updateVolume: 1.5 under a parent at 2.0 gives 3.0. Each channel is handed its
// own stored frequency again, so repeated calls do not pile the pitch up.
int ChannelGroupI::updatePitch() {
    m_effectivePitch = m_pitch * (m_parent ? m_parent->m_effectivePitch : 1.0f);
    if (m_children)
        for (LinkedListNode* n = m_children->next; n != m_children; n = n->next)
            ((ChannelGroupI*)n->data)->updatePitch();
    for (LinkedListNode* n = m_channelHead.next; n != &m_channelHead; n = n->next) {
        ChannelI* channel = (ChannelI*)n->data;
        channel->setFrequency(channel->m_frequency);
    }
    return TONAL_OK;
}

// Only the group the caller addressed stores the value. Children are visited with `store` false
// and keep their own flag, so un-pausing a parent does not un-pause a child that was paused
// itself. Channels re-apply their own flag and ask getEffectivePaused for the rest.
int ChannelGroupI::updatePaused(bool value, bool store) {
    if (store)
        m_paused = value;
    if (m_children)
        for (LinkedListNode* n = m_children->next; n != m_children; n = n->next)
            ((ChannelGroupI*)n->data)->updatePaused(value, false);
    for (LinkedListNode* n = m_channelHead.next; n != &m_channelHead; n = n->next) {
        ChannelI* channel = (ChannelI*)n->data;
        channel->setPaused((channel->m_flags & TONAL_CHANNEL_PAUSED) != 0);
    }
    return TONAL_OK;
}

// Same scheme as updatePaused: one group stores the flag, and each channel below combines its own
// flag with getEffectiveMute.
int ChannelGroupI::updateMute(bool value, bool store) {
    if (store)
        m_mute = value;
    if (m_children)
        for (LinkedListNode* n = m_children->next; n != m_children; n = n->next)
            ((ChannelGroupI*)n->data)->updateMute(value, false);
    for (LinkedListNode* n = m_channelHead.next; n != &m_channelHead; n = n->next) {
        ChannelI* channel = (ChannelI*)n->data;
        channel->setMute((channel->m_flags & TONAL_CHANNEL_MUTED) != 0);
    }
    return TONAL_OK;
}

int ChannelGroupI::setVolume(float volume) {
    m_volume = volume;
    return updateVolume();
}

int ChannelGroupI::getVolume(float* volume) {
    if (!volume)
        return TONAL_ERR_INVALID_PARAM;
    *volume = m_volume;
    return TONAL_OK;
}

int ChannelGroupI::setPitch(float pitch) {
    m_pitch = pitch;
    return updatePitch();
}

int ChannelGroupI::getPitch(float* pitch) {
    if (!pitch)
        return TONAL_ERR_INVALID_PARAM;
    *pitch = m_pitch;
    return TONAL_OK;
}

int ChannelGroupI::setPaused(bool paused) {
    return updatePaused(paused, true);
}

int ChannelGroupI::getPaused(bool* paused) {
    if (!paused)
        return TONAL_ERR_INVALID_PARAM;
    *paused = m_paused;
    return TONAL_OK;
}

int ChannelGroupI::setMute(bool mute) {
    return updateMute(mute, true);
}

int ChannelGroupI::getMute(bool* mute) {
    if (!mute)
        return TONAL_ERR_INVALID_PARAM;
    *mute = m_mute;
    return TONAL_OK;
}

// Worked out on each call from the stored flags, so there is no cached state to keep in step when
// a group moves.
int ChannelGroupI::getEffectivePaused(bool* paused) {
    if (!paused)
        return TONAL_ERR_INVALID_PARAM;
    *paused = false;
    for (ChannelGroupI* g = this; g; g = g->m_parent)
        if (g->m_paused)
            *paused = true;
    return TONAL_OK;
}

int ChannelGroupI::getEffectiveMute(bool* mute) {
    if (!mute)
        return TONAL_ERR_INVALID_PARAM;
    *mute = false;
    for (ChannelGroupI* g = this; g; g = g->m_parent)
        if (g->m_mute)
            *mute = true;
    return TONAL_OK;
}

int ChannelGroupI::getNumGroups(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    int n = 0;
    if (m_children)
        for (LinkedListNode* node = m_children->next; node != m_children; node = node->next)
            ++n;
    *count = n;
    return TONAL_OK;
}

// Counts along the child list, so the cost grows with the index. A negative index, one past the
// end or a group without children gives TONAL_ERR_INVALID_PARAM and a null `*group`.
int ChannelGroupI::getGroup(int index, ChannelGroupI** group) {
    if (!group)
        return TONAL_ERR_INVALID_PARAM;
    *group = nullptr;
    if (index < 0 || !m_children)
        return TONAL_ERR_INVALID_PARAM;
    int i = 0;
    for (LinkedListNode* node = m_children->next; node != m_children; node = node->next, ++i)
        if (i == index) {
            *group = (ChannelGroupI*)node->data;
            return TONAL_OK;
        }
    return TONAL_ERR_INVALID_PARAM;
}

int ChannelGroupI::getParentGroup(ChannelGroupI** group) {
    if (!group)
        return TONAL_ERR_INVALID_PARAM;
    *group = m_parent;
    return TONAL_OK;
}

int ChannelGroupI::getNumChannels(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_channelCount;
    return TONAL_OK;
}

// A group without a unit writes null and answers TONAL_ERR_NEEDS_SOFTWARE, so the result has to be
// checked before the unit is used.
int ChannelGroupI::getDSPHead(DSPI** unit) {
    if (!unit)
        return TONAL_ERR_INVALID_PARAM;
    *unit = m_unit;
    return m_unit ? TONAL_OK : TONAL_ERR_NEEDS_SOFTWARE;
}

} // namespace Tonal
