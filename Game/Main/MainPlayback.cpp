// MainPlayback: the dormant start-up path that replays an event record.
//
// The replay lives with the event loop's recorder, which this module reaches by the
// recorder's own name. The reference is weak so that a build without the recorder
// still starts: the path then logs that it cannot replay and creates nothing.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"

EventContext* EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename)
    __attribute__((weak));

bool MainCreatePlaybackContext(const char16_t* recordFile) {
    if (!EventContextCreatePlayback) {
        LogMsgAnsi(LOG_ERROR, "Main: this build cannot replay event records");
        return false;
    }
    return EventContextCreatePlayback(MainContextCreate, recordFile) != nullptr;
}
