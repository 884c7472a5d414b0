// GmViewSeams: STAND-IN for what the game view calls that is not built yet: the
// agent texts, the help
// guide, the heads-up windows of the later windows (skill bar, chat, clock and the
// rest) and the guild's stored texts. GmViewSeams.cpp serves them: the
// calls record themselves and the children are placeholder frames that pass every
// message on. Tests fill the table; a real module replaces its entry's default.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmViewSeams {
    // The procedure of a heads-up child or floating window the view creates by name (its
    // code beside it).
    FrameProc (*childProc)(const char16_t* name, int32_t code);
    void (*atInitialize)();
    void (*atShutdown)();
    // The agent texts keep out of each other's way once a frame.
    void (*atAvoidUpdate)(float seconds);
    // The labels: the map name's at setup and after a cinematic, all faded at its start.
    void (*labelsCreate)(uint32_t view);
    void (*labelsRemove)(uint32_t view);
    void (*helpGuideStart)(uint32_t mission, uint32_t mapKind);
    void (*startMenuItemsCreate)(uint32_t view);
    // The guild module's stored texts (index 0 to 2; null when absent), which the view
    // posts as notices in an outpost. The guild client keeps no such texts yet: the
    // default answers null for every index.
    const char16_t* (*guildStoredText)(uint32_t index);
    // Whether the observed-party service runs (observers' party window needs it).
    bool (*observedParties)();
    // The hero commander windows follow a new party order.
    void (*heroCommandersRefresh)();
};
GmViewSeams* GmViewGetSeams();
void GmViewSeamsReset();
// Every seam call in order ("labelsCreate", "helpGuideStart 7", ...).
unsigned GmViewSeamCallCount();
const char* GmViewSeamCallGet(unsigned index); // null past the end
void GmViewSeamCallsReset();
