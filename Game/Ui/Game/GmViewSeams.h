// GmViewSeams: STAND-IN for what the game view calls that is not built yet: the
// floating dialog registry, the key commands, the agent texts, the labels, the help
// guide and the heads-up windows of the later windows (skill bar, chat, clock and the
// rest), and the agent views' filter word. GmViewSeams.cpp serves them: the
// calls record themselves and the children are placeholder frames that pass every
// message on. Tests fill the table; a real module replaces its entry's default.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmViewSeams {
    // The procedure of a heads-up child the view creates by name (its code beside it).
    FrameProc (*childProc)(const char16_t* name, int32_t code);
    void (*atInitialize)();
    void (*atShutdown)();
    // The agent texts keep out of each other's way once a frame.
    void (*atAvoidUpdate)(float seconds);
    void (*reopenDialogs)(uint32_t view);
    void (*registerKeys)(uint32_t view);
    void (*labelsCreate)(uint32_t view);
    void (*labelsRemove)(uint32_t view);
    void (*helpGuideStart)(uint32_t mission, uint32_t mapKind);
    void (*startMenuItemsCreate)(uint32_t view);
    void (*agentFilterWord)(uint32_t word);
    // Whether the observed-party service runs (observers' party window needs it).
    bool (*observedParties)();
    // The hero commander windows follow a new party order.
    void (*heroCommandersRefresh)();
    // A floating dialog row shown by its registry.
    void (*showDialog)(uint32_t view, uint32_t row);
};
GmViewSeams* GmViewGetSeams();
void GmViewSeamsReset();
// Every seam call in order ("registerKeys", "showDialog 23", ...).
unsigned GmViewSeamCallCount();
const char* GmViewSeamCallGet(unsigned index); // null past the end
void GmViewSeamCallsReset();
