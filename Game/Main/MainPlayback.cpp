// MainPlayback: the dormant start-up path that replays an event record.
//
// The replay lives with the event loop's recorder; start-up reaches it only through
// string param 44, which no option row sets, so it stays dormant in normal use.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Engine/Event/Event.h"

bool MainCreatePlaybackContext(const char16_t* recordFile) {
    return EventContextCreatePlayback(MainContextCreate, recordFile) != nullptr;
}
