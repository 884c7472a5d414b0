// AvSoundObserved: sound on the mute device with the play-request observer on, at
// quality level 2, and no model sound lists, for as long as the object lives; it must
// end after the agent views (their music unregisters its callback at the end).
#pragma once

#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvSoundLocal.h"

namespace {

class AvSoundObserved {
public:
    AvSoundObserved() {
        SndUseQuietDeviceForTests(true);
        SndInit(1); // a seed of its own: the test's context has no generator
        SndObserverStart();
        SndSelectPreset(2);
        SndObserverClear();
        AvSoundSeamReset();
    }
    ~AvSoundObserved() {
        AvSoundSeamReset();
        SndObserverStop();
        SndResetForTests();
        SndUseQuietDeviceForTests(false);
    }
    AvSoundObserved(const AvSoundObserved&) = delete;
    AvSoundObserved& operator=(const AvSoundObserved&) = delete;
};

} // namespace
