// GmViewHubSeams: what the game view's message hub (GmViewHub.cpp) reads and asks of
// the game that has no module face of its own yet, or that tests must steer: the
// character module's requests the hub sends (gold drop, item drop, trade request, the
// dragged word given to an agent), the agents' positions and the agent under the
// pointer, the salvage kit's mode, the item tutorial preferences and the frame
// procedures of the queue entries the hub posts. The defaults call the modules where
// they exist and record themselves where they do not; tests fill the table and a real
// owner replaces its entry's default.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The queues' entry builders, by what they build.
enum : uint32_t {
    GM_HUB_ENTRY_NPC_LINE = 0, // an NPC dialogue line (the NPC dialogue windows)
    GM_HUB_ENTRY_NOTICE = 1,   // a notification text
    GM_HUB_ENTRY_HINT = 2,     // a hint
    GM_HUB_ENTRY_UNLOCK = 3,   // an unlock blurb
    GM_HUB_ENTRIES = 4,
};
constexpr uint32_t GM_HUB_NO_TUTORIAL_PREF = 94;
constexpr uint32_t GM_HUB_SALVAGE_MODE_NONE = 10; // the kit has no tool kind

struct GmViewHubSeams {
    // Where an agent stands (false: no valid agent).
    bool (*agentPosition)(uint32_t agent, float out[3]);
    // The agent under a normalised point of the view, 0 for none.
    uint32_t (*agentAt)(const float point[2]);
    // The character module's requests.
    void (*dropGold)(uint32_t amount);
    void (*dropItem)(uint32_t item, uint32_t quantity); // quantity 0: the single item
    void (*tradeRequest)(uint32_t agent);
    void (*giveDragged)(uint32_t agent, uint32_t word);
    // The mode of a salvage kit (its tool kind), GM_HUB_SALVAGE_MODE_NONE without one.
    uint32_t (*salvageMode)(uint32_t kit);
    // The flag preference that remembers an item's tutorial, GM_HUB_NO_TUTORIAL_PREF none.
    uint32_t (*itemTutorialPref)(uint32_t item);
    // Whether an item may be dropped on the view now (drag types 5 and 6).
    bool (*itemDropAllowed)(uint32_t item);
    // How many parties an observer watches (the observed-party service).
    uint32_t (*observedPartyCount)();
    // A game notice shown as a label (UI message 0x10000029).
    void (*labels)(uint32_t view, const void* record);
    // A start-menu item is activated (the key commands' action).
    void (*startMenuActivate)(uint32_t view, uint32_t item);
    FrameProc (*entryProc)(uint32_t entry);
    // The agent the selection targets now, 0 for none.
    uint32_t (*selectionTarget)();
};
GmViewHubSeams* GmViewHubGetSeams();
void GmViewHubSeamsReset();
// Every call of a recording default in order ("tradeRequest 7", ...).
unsigned GmViewHubSeamCallCount();
const char* GmViewHubSeamCallGet(unsigned index); // null past the end
void GmViewHubSeamCallsReset();
