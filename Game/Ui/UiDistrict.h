// UiDistrict: the district counts the district selector offers (how many districts a
// mission has in a territory for each district language), kept in a context the UI
// context creates and destroys and resets when the account changes.
//
// A (mission, territory) gets a record on its first request; the authentication server's
// answer arrives as a posted request result (kind 27) and is broadcast to the windows as
// UI_MSG_DISTRICT_COUNTS. An answer is fresh for 31 s: until then a new request sends
// nothing. A failed request counts as an answer of zero districts, so a waiting window
// goes on with one instance and may ask again after the 31 s.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

constexpr uint32_t UI_MSG_DISTRICT_COUNTS = 0x1000016e; // {mission, territory}
constexpr uint32_t UI_DISTRICT_COUNT_LANGUAGES = 11;     // district languages 0..10
constexpr uint32_t UI_DISTRICT_COUNTS_RESULT = 27;       // the posted request result's kind
constexpr uint32_t UI_DISTRICT_COUNTS_FRESH_MS = 31000;  // an answer younger than this is fresh
constexpr uint32_t UI_DISTRICT_COUNTS_KEEP_MS = 300999;  // older answers go when the game connection ends

namespace DistrictCounts {
struct QueryRecord {
    TLink link;
    uint32_t missionId;
    int32_t territory;
    uint32_t districtCounts[UI_DISTRICT_COUNT_LANGUAGES];
    bool answered;
    bool requestInFlight;
    uint32_t answerTime; // milliseconds; 0xFFFFFFFF until answered
};
} // namespace DistrictCounts

// The posted result record of the district-count request (little-endian words).
struct UiDistrictCountsResult {
    uint32_t result; // 0: the counts are valid
    uint32_t gameType;
    uint32_t missionId;
    int32_t territory;
    uint32_t total;
    uint32_t counts[UI_DISTRICT_COUNT_LANGUAGES];
};
constexpr uint32_t UI_DISTRICT_COUNTS_RESULT_BYTES = 64;

void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
// Frees every record (another account).
void UiDistrictCountsReset();
// Frees every record answered more than 300,999 ms ago or never answered (the game
// connection ended).
void UiDistrictCountsExpire();

// Asks the server for the counts unless a request is in flight or the last answer is
// fresh; logs in to the portal first when there is no authentication session.
void UiDistrictCountsRequest(uint32_t missionId, int32_t territory);
// 0 no record; 1 asked and not answered, or answered less than 31 s ago; 2 answered
// longer ago.
uint32_t UiDistrictCountsGetState(uint32_t missionId, int32_t territory);
// The count of a language below 11 of an existing record (asserted).
uint32_t UiDistrictCountsGet(uint32_t missionId, int32_t territory, uint32_t language);
const DistrictCounts::QueryRecord* UiDistrictCountsFind(uint32_t missionId, int32_t territory);
// A posted message (event 35) of the network client: only kind 27 is taken.
void UiDistrictCountsOnPosted(uint32_t messageId, const void* data, uint32_t bytes);

// The network client's calls the counts make; the defaults are the authentication
// client's and the mission client's own. Null restores them.
struct UiDistrictCountsNetProcs {
    bool (*hasSession)();
    void (*login)(); // a portal login with empty arguments
    void (*request)(uint32_t gameType, uint32_t missionId, int32_t territory);
    uint32_t (*gameTypeOf)(uint32_t missionId);
};
void UiDistrictCountsSetNetProcs(const UiDistrictCountsNetProcs* procs);
// The records in list order (tests and the fuzz target check the list's shape).
const DistrictCounts::QueryRecord* UiDistrictCountsFirst();
const DistrictCounts::QueryRecord* UiDistrictCountsNext(const DistrictCounts::QueryRecord* record);
bool UiDistrictCountsExists();
