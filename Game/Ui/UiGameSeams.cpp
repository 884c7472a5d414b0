// UiGameSeams: STAND-IN defaults of the Game frame's seam table (see UiGame.h): the
// screens that exist are their real procedures (the account screens and the skill-text
// offer once their module has started), the others placeholder frames that pass every
// message on; the skill-icon cache and the camera's start view are the game view's
// services; the calls into the store and the model textures' load counter record
// themselves.
#include "Game/Ui/UiGame.h"

#include "Base/Rtl/Str.h"
#include "Game/Composite/Composite.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiPregame.h"
#include "Game/Ui/UiReconnect.h"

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

UiGameSeams s_defaults = {
    LdFrameProc,
    PlaceholderProc, // account creation, until its module starts
    PlaceholderProc, // account editing, until its module starts
    CharCreateProc,
    PlaceholderProc, // the store, until its module starts
    UiPregameProc,
    GmViewProc,
    PlaceholderProc, // the skill-text offer, until its module starts
    DlgNetCancelProc,
    UiReconnectProc,
    [](uint32_t open) { Record("storeSetOpen", open, true); },
    GmApiSkillIconCacheAcquire,
    GmApiSkillIconCacheRelease,
    GmApiSkillIconCacheUpdate,
    GmApiSkillIconCachePreload,
    GmApiCamGetDefaultView,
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

void UiGameSetStoreProc(FrameProc store) {
    s_defaults.storeProc = store ? store : PlaceholderProc;
    s_seams.storeProc = s_defaults.storeProc;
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
