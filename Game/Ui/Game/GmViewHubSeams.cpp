// GmViewHubSeams: the defaults of the hub's seam table (see GmViewHubSeams.h): the
// character module's requests through its senders, the agent views' positions and
// pick, the popups of the hint, notice and unlock queues, and STAND-INs that record
// themselves for what no module answers yet (the kit's mode, the tutorial preferences,
// the start menu's action, the NPC line's window).
#include "Game/Ui/Game/GmViewHubSeams.h"

#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/GmApi.h"

#include <cstddef>
#include <cstdio>

static_assert(sizeof(MissionCliNotice) == sizeof(GmLabelRequest) &&
              offsetof(MissionCliNotice, second) == offsetof(GmLabelRequest, subText) &&
              offsetof(MissionCliNotice, minusOne) == offsetof(GmLabelRequest, holdSeconds) &&
              offsetof(MissionCliNotice, color) == offsetof(GmLabelRequest, color));

namespace {

constexpr unsigned GM_HUB_SEAM_CALLS = 256;
constexpr unsigned GM_HUB_SEAM_CALL_CHARS = 40;
char s_calls[GM_HUB_SEAM_CALLS][GM_HUB_SEAM_CALL_CHARS];
unsigned s_callCount;

void Record(const char* name, uint32_t value) {
    if (s_callCount < GM_HUB_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], GM_HUB_SEAM_CALL_CHARS, "%s %u", name, value);
}

// A queued entry until its window is built: it passes every message on.
int32_t EntryPlaceholderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

const GmViewHubSeams s_defaults = {
    [](uint32_t agent, float out[3]) {
        if (!agent || !AvValidate(agent))
            return false;
        AvGetPosition(out, agent);
        return true;
    },
    [](const float point[2]) -> uint32_t {
        return AvPickAgent(MissionCliIsObserver() ? GM_HOVER_FILTER_OBSERVER : GM_HOVER_FILTER_PLAYER, point);
    },
    [](uint32_t amount) { CharCliRequest46(amount); },
    [](uint32_t item, uint32_t quantity) {
        if (quantity)
            CharCliItemRequest48(item, quantity);
        else
            CharCliItemRequest47(item);
    },
    [](uint32_t agent) { CharCliCoreAction72(agent); },
    [](uint32_t agent, uint32_t word) { CharCliRequest81(agent, word); },
    [](uint32_t kit) {
        Record("salvageMode", kit);
        return GM_HUB_SALVAGE_MODE_NONE;
    },
    [](uint32_t) { return GM_HUB_NO_TUTORIAL_PREF; },
    [](uint32_t item) { return ItemCliValidate(item); },
    []() -> uint32_t {
        Record("observedPartyCount", 0);
        return 0;
    },
    // The game's notices (a MissionCliNotice, laid out as the label request) show as the
    // view's label (child code 0, as the map's name).
    [](uint32_t view, const void* record) { GmLabelShow(view, 0, (const GmLabelRequest*)record); },
    [](uint32_t, uint32_t item) { Record("startMenuActivate", item); },
    [](uint32_t entry) -> FrameProc {
        switch (entry) {
            case GM_HUB_ENTRY_NOTICE:
                return GmNotifyTextProc;
            case GM_HUB_ENTRY_HINT:
                return GmHintProc;
            case GM_HUB_ENTRY_UNLOCK:
                return GmUnlockBlurbProc;
            default:
                return EntryPlaceholderProc;
        }
    },
    []() -> uint32_t { return AvSelectGetTarget(); },
};
GmViewHubSeams s_seams = s_defaults;

} // namespace

GmViewHubSeams* GmViewHubGetSeams() {
    return &s_seams;
}

void GmViewHubSeamsReset() {
    s_seams = s_defaults;
}

unsigned GmViewHubSeamCallCount() {
    return s_callCount;
}

const char* GmViewHubSeamCallGet(unsigned index) {
    return index < s_callCount ? s_calls[index] : nullptr;
}

void GmViewHubSeamCallsReset() {
    s_callCount = 0;
}
