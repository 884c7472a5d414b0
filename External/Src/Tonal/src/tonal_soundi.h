// tonal_soundi: the sound object, as far as sound groups need it.
//
// Caller-first seam: the sound object with its data, sub-sounds and settings
// comes with the sounds' step; here is its membership of a sound group and the
// count of channels playing it, which the group sums.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"

namespace Tonal {

class SoundGroupI;

class SoundI {
public:
    SoundI() : m_numPlaying(0), m_soundGroup(nullptr) {
        m_soundGroupNode.initNode();
        m_soundGroupNode.data = this;
    }

    int m_numPlaying;                // channels playing this sound
    SoundGroupI* m_soundGroup;       // null when in no group
    LinkedListNode m_soundGroupNode; // in the group's sound list; data = this sound
};

} // namespace Tonal
