// tonal_soundgroupi: groups of sounds with a limit of how many may sound at once.
//
// The group only keeps the settings; the limit behaviours are applied where
// sounds start and where the system updates (0: a new sound beyond the limit
// fails with 41; 1: the excess channels fade out and back in; 2: the group's
// least important channel is taken over). The group's volume multiplies the
// gain of every voice that plays one of its sounds.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

namespace Tonal {

class SoundI;

enum SoundGroupBehaviour : int {
    TONAL_SOUNDGROUP_BEHAVIOR_FAIL = 0,
    TONAL_SOUNDGROUP_BEHAVIOR_MUTE = 1,
    TONAL_SOUNDGROUP_BEHAVIOR_STEALLOWEST = 2,
};

class SoundGroupI {
public:
    SoundGroupI();

    // Allocates a group (engine memory) with a copy of `name` (may be null);
    // 42 when memory runs out. The caller links it on the system's list.
    static int create(SystemI* system, const char* name, SoundGroupI** out);
    // Frees the name, leaves the system's list and frees the group (made by
    // `create`). Sounds still in the group leave it.
    int release();

    // The sum of the playing channels of the group's sounds; null out 37.
    int getNumPlaying(int* count);

    int setMaxAudible(int maxAudible);
    int getMaxAudible(int* maxAudible);
    int setMaxAudibleBehavior(int behaviour); // 0 to 2, else 37
    int getMaxAudibleBehavior(int* behaviour);
    int setMuteFadeSpeed(float seconds); // not below 0, else 37
    int getMuteFadeSpeed(float* seconds);
    int setVolume(float volume);
    int getVolume(float* volume);
    // Puts a sound in this group (out of any other), or takes it out (null group).
    static int setSoundGroup(SoundI* sound, SoundGroupI* group);

    LinkedListNode m_node; // the system's list; data = this group
    LinkedListNode m_soundHead;
    SystemI* m_system;
    char* m_name;
    int m_maxAudible;
    int m_behaviour;
    int m_runningCount;
    float m_fadeSeconds;
    float m_volume;
};

} // namespace Tonal
