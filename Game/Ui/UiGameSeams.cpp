// UiGameSeams: STAND-IN defaults of the Game frame's seam table (see UiGame.h): the
// screens that exist are their real procedures (the account screens and the skill-text
// offer once their module has started), the others placeholder frames that pass every
// message on; the calls into the game view, its camera, the store, the skill-icon cache
// and the model textures' load counter record themselves.
#include "Game/Ui/UiGame.h"

#include "Base/Rtl/Str.h"
#include "Engine/Map/Map.h"
#include "Game/Composite/Composite.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiPregame.h"
#include "Game/Ui/UiReconnect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned UI_GAME_SEAM_CALLS = 256;
constexpr unsigned UI_GAME_SEAM_CALL_CHARS = 48;
char s_calls[UI_GAME_SEAM_CALLS][UI_GAME_SEAM_CALL_CHARS];
unsigned s_callCount;

void Record(const char* name, uint32_t value, bool withValue) {
    if (s_callCount >= UI_GAME_SEAM_CALLS)
        return;
    if (withValue)
        snprintf(s_calls[s_callCount], UI_GAME_SEAM_CALL_CHARS, "%s %u", name, value);
    else
        snprintf(s_calls[s_callCount], UI_GAME_SEAM_CALL_CHARS, "%s", name);
    ++s_callCount;
}

int32_t PlaceholderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The saved location of a summary blob: its map word and its location words as the key.
bool ReadLocation(const uint8_t* summary, uint32_t bytes, uint32_t* missionId, uint8_t key[16]) {
    uint32_t record[CHAR_SUMMARY_WORDS];
    if (!summary || !CharSummaryUnpack(bytes, summary, record, nullptr))
        return false;
    *missionId = record[CHAR_SUMMARY_WORD_MAP];
    memcpy(key, record + CHAR_SUMMARY_WORD_LOCATION, 16);
    return *missionId != 0 || record[CHAR_SUMMARY_WORD_LOCATION] != 0;
}

// Behind the start point against the facing and above it (z grows downward), looking at
// the ground under the point.
void DefaultView(const float point[2], float yaw, float eye[3], float target[3]) {
    Record("camDefaultView", 0, false);
    constexpr float UI_GAME_VIEW_BACK = 600.0f;
    constexpr float UI_GAME_VIEW_UP = 300.0f;
    const float ground = MapGetAltitude(MapPoint{point[0], point[1], 0, 0}, 1.0f);
    target[0] = point[0];
    target[1] = point[1];
    target[2] = ground;
    eye[0] = point[0] - cosf(yaw) * UI_GAME_VIEW_BACK;
    eye[1] = point[1] - sinf(yaw) * UI_GAME_VIEW_BACK;
    eye[2] = ground - UI_GAME_VIEW_UP;
}

UiGameSeams s_defaults = {
    LdFrameProc,
    PlaceholderProc, // account creation, until its module starts
    PlaceholderProc, // account editing, until its module starts
    CharCreateProc,
    PlaceholderProc, // the store
    UiPregameProc,
    PlaceholderProc, // the game view
    PlaceholderProc, // the skill-text offer, until its module starts
    DlgNetCancelProc,
    UiReconnectProc,
    [](uint32_t open) { Record("storeSetOpen", open, true); },
    [] { Record("skillIconCacheAcquire", 0, false); },
    [] { Record("skillIconCacheRelease", 0, false); },
    [](uint32_t value) { Record("skillIconCacheUpdate", value, true); },
    [](uint32_t count, const uint32_t*) { Record("skillIconCachePreload", count, true); },
    DefaultView,
    [](uint32_t hold) { Record("modelTexLoadHold", hold, true); },
    [] {
        Record("districtCountsExpire", 0, false);
        if (UiDistrictCountsExists()) // the UI context holds the counts; bare frame tests have none
            UiDistrictCountsExpire();
    },
    [](CompositeSummary* look) { return CpsGetSummary(nullptr, look); },
    GcSendCharacterSummary,
    ReadLocation,
};
UiGameSeams s_seams = s_defaults;

} // namespace

UiGameSeams* UiGameGetSeams() {
    return &s_seams;
}

void UiGameSetAccountScreens(FrameProc create, FrameProc edit, FrameProc skillTextOffer) {
    s_defaults.accountCreateProc = create ? create : PlaceholderProc;
    s_defaults.accountEditProc = edit ? edit : PlaceholderProc;
    s_defaults.skillTextOfferProc = skillTextOffer ? skillTextOffer : PlaceholderProc;
    s_seams.accountCreateProc = s_defaults.accountCreateProc;
    s_seams.accountEditProc = s_defaults.accountEditProc;
    s_seams.skillTextOfferProc = s_defaults.skillTextOfferProc;
}

void UiGameSeamsReset() {
    s_seams = s_defaults;
}

unsigned UiGameSeamCallCount() {
    return s_callCount;
}

const char* UiGameSeamCallGet(unsigned index) {
    return index < s_callCount ? s_calls[index] : nullptr;
}

void UiGameSeamCallsReset() {
    s_callCount = 0;
}
