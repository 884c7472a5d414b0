// tonal_channelgroupi: groups of channels under the master group.
//
// Volume, pitch, pause and mute set on a group reach every channel in it and
// in the groups below it: the group stores its own value, its effective volume
// and pitch are its own value times its parent's effective one, and each
// member channel re-applies its own settings so it combines them with the
// chain of groups above it. Pause and mute are stored only in the group they
// are set on; channels find them by walking up the chain. A group's unit is
// its channels' common mixing point in the DSP network; a child group's unit
// feeds its parent's input unit.
//
// Groups are released with `release` (never the master group) or, at the
// system's close, with `releaseInternal`. A released group hands its channels
// and its child groups to the master group, so nothing is left pointing at it.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

namespace Tonal {

class ChannelI;
class DSPI;

class ChannelGroupI {
public:
    ChannelGroupI();

    // Allocates a group (engine memory) with a copy of `name` (may be null);
    // 42 when memory runs out. The caller gives it its units and links it on
    // the system's list.
    static int create(SystemI* system, const char* name, ChannelGroupI** out);

    // The master group: 36, nothing changed. Otherwise releaseInternal.
    int release();
    int releaseInternal();

    // Null child: 37; no memory for the child list: 42.
    int addGroup(ChannelGroupI* child);

    int setVolume(float volume);
    int getVolume(float* volume);
    int setPitch(float pitch);
    int getPitch(float* pitch);
    int setPaused(bool paused);
    int getPaused(bool* paused);
    int setMute(bool mute);
    int getMute(bool* mute);

    // True when this group or a group above it is paused (muted).
    int getEffectivePaused(bool* paused);
    int getEffectiveMute(bool* mute);

    int getNumGroups(int* count);
    int getGroup(int index, ChannelGroupI** group);
    int getParentGroup(ChannelGroupI** group);
    int getNumChannels(int* count);
    int getDSPHead(DSPI** unit);

    // The propagations: over this group, its children (recursively), then the
    // member channels.
    int updateVolume();
    int updatePitch();
    int updatePaused(bool value, bool store);
    int updateMute(bool value, bool store);

    LinkedListNode m_node; // the system's list or the parent's child list; data = this group
    SystemI* m_system;
    DSPI* m_unit;
    DSPI* m_inputUnit;
    ChannelGroupI* m_parent;
    LinkedListNode* m_children; // allocated with the first child
    LinkedListNode m_channelHead;
    int m_channelCount;
    char* m_name;
    float m_volume;
    float m_effectiveVolume;
    float m_directLevel;
    float m_reverbLevel;
    float m_pitch;
    float m_effectivePitch;
    bool m_mute;
    bool m_paused;

private:
    bool isMaster() const;
};

} // namespace Tonal
