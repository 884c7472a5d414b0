// MainPlayback: the dormant start-up path that replays an event record.
//
// The replay lives with the event loop's recorder; start-up reaches it only through
// string param 44, which no option row sets, so it stays dormant in normal use.
// Start-up branches off to a replay before it initialises the preferences for a live
// run, yet the replayed main context reads them as a live one does (the territory
// fix-up, the frame cap of every tick), so the replay initialises them here; a second
// initialisation does nothing.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Engine/Event/Event.h"
#include "Game/Pref/Pref.h"

bool MainCreatePlaybackContext(const char16_t* recordFile) {
    PrefInitialize();
    return EventContextCreatePlayback(MainContextCreate, recordFile) != nullptr;
}
