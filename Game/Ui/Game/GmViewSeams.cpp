// GmViewSeams: STAND-IN defaults of the game view's seam table (see GmViewSeams.h):
// placeholder children that pass every message on (the windows that exist already come
// from their modules), and calls that record themselves.
#include "Game/Ui/Game/GmViewSeams.h"

#include "Base/Rtl/Str.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/Compass/Compass.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmChat.h"
#include "Game/Ui/Game/GmSkBar.h"
#include "Game/Ui/Store/Store.h"

#include <cstdio>

namespace {

constexpr unsigned GM_VIEW_SEAM_CALLS = 256;
constexpr unsigned GM_VIEW_SEAM_CALL_CHARS = 40;
char s_calls[GM_VIEW_SEAM_CALLS][GM_VIEW_SEAM_CALL_CHARS];
unsigned s_callCount;

void Record(const char* name) {
    if (s_callCount < GM_VIEW_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], GM_VIEW_SEAM_CALL_CHARS, "%s", name);
}

void Record(const char* name, uint32_t value) {
    if (s_callCount < GM_VIEW_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], GM_VIEW_SEAM_CALL_CHARS, "%s %u", name, value);
}

int32_t PlaceholderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A stand-in shows nothing, so the pointer passes through it to the world below: a
    // click on the ground where it stands walks there.
    if (hdr->msgId == FRAME_MSG_HIT_TEST && msg) {
        if (const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg; test->hit)
            *test->hit = 0;
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

const GmViewSeams s_defaults = {
    [](const char16_t* name, int32_t code) -> FrameProc {
        // The texts over agents come from their module; the store's network status
        // indicator and clock serve the view as children 77 and 15.
        if (const FrameProc agentText = AtProcByName(name))
            return agentText;
        if (code == GM_CONTROL_CINEMATIC_EFFECTS)
            return GmCinematicEffectsProc;
        if (code == GM_CONTROL_QUEST_COMPLETE)
            return GmQuestCompleteProc;
        if (code == GM_CONTROL_OVERLAY)
            return GmOverlayProc;
        if (code == GM_CONTROL_EFFECTS || code == GM_CONTROL_SKILL_UPKEEP)
            return GmEffectProc;
        if (code == GM_CONTROL_COMPASS)
            return CompassProc;
        if (code == GM_SK_BAR_HUD_CODE)
            return GmSkBarProc;
        if (code == GM_CONTROL_STAT_ENERGY || code == GM_CONTROL_STAT_HEALTH)
            return GmAgentStatusProc;
        if (code == GM_CONTROL_TARGET)
            return GmAgentSelectionProc;
        if (code == GM_CONTROL_LEVEL_PROGRESS)
            return GmLevelProgressProc;
        if (code == GM_CONTROL_MISSION_PROGRESS)
            return GmMissionProgressProc;
        if (code == GM_CONTROL_DAMAGE_MONITOR)
            return GmDmgMonitorProc;
        if (code == GM_CONTROL_PERF)
            return GmPerfProc;
        if (code == GM_CONTROL_PROMOTION)
            return GmPromotionProc;
        if (code == 0 && name && StrCmp(name, u"AnimMonitor") == 0)
            return GmAnimMonitorProc;
        if (code == GM_CHAT_VIEW_CHILD)
            return GmChatProc;
        return code == 77 ? NetStatusProc : code == 15 ? StatusClockProc : PlaceholderProc;
    },
    AtInitialize,
    AtShutdown,
    AtAvoidUpdate,
    // The labels are built; the calls still write themselves down for the view's tests.
    [](uint32_t view) {
        Record("labelsCreate");
        GmLabelShowMapName(view);
    },
    [](uint32_t) {
        Record("labelsRemove");
        GmLabelFadeAll();
    },
    // The help guide is built; the call still writes itself down for the view's tests.
    [](uint32_t mission, uint32_t mapKind) {
        Record("helpGuideStart", mission);
        HelpGuideAddWikiMission(mission, mapKind);
    },
    [](uint32_t) { Record("startMenuItemsCreate"); },
    [](uint32_t) -> const char16_t* { return nullptr; },
    [] {
        Record("observedParties");
        return true;
    },
    [] { Record("heroCommandersRefresh"); },
};
GmViewSeams s_seams = s_defaults;

} // namespace

GmViewSeams* GmViewGetSeams() {
    return &s_seams;
}

void GmViewSeamsReset() {
    s_seams = s_defaults;
}

unsigned GmViewSeamCallCount() {
    return s_callCount;
}

const char* GmViewSeamCallGet(unsigned index) {
    return index < s_callCount ? s_calls[index] : nullptr;
}

void GmViewSeamCallsReset() {
    s_callCount = 0;
}
