// PartyCliStatus: the party status codes: each of the 89 codes (0 to 88) names a string
// of the text engine, and four codes take arguments from the current mission's
// client-data row or a nested string. Code 81 means "accepted and sent"; the second
// view (codes 81 to 88) serves the mission-request results.
//
// The string ids of the rows are content: until the string files' rows are known every
// row reads PARTY_TEXT_NONE, so every code shows the fallback string. Tests install a
// table of their own.
#include "Game/Party/Cli/PartyCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"

namespace {

// The built-in rows: no code has a text until the string files' ids are known.
constexpr uint32_t kStatusRows[PARTY_STATUS_CODES] = {
#define PARTY_NONE_8 PARTY_TEXT_NONE, PARTY_TEXT_NONE, PARTY_TEXT_NONE, PARTY_TEXT_NONE, PARTY_TEXT_NONE, \
                     PARTY_TEXT_NONE, PARTY_TEXT_NONE, PARTY_TEXT_NONE
    PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8,
    PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_NONE_8, PARTY_TEXT_NONE,
#undef PARTY_NONE_8
};
static_assert(sizeof(kStatusRows) / sizeof(kStatusRows[0]) == 89, "codes 0 to 88");

const uint32_t* s_statusTable = kStatusRows;

constexpr uint32_t kNestedString71 = 82779;

} // namespace

void PartyCliSetStatusTable(const uint32_t* stringIds) {
    s_statusTable = stringIds ? stringIds : kStatusRows;
}

uint32_t PartyCliStatusStringId(uint32_t code) {
    if (code >= PARTY_STATUS_CODES)
        return PARTY_TEXT_NONE;
    return s_statusTable[code];
}

const char16_t* PartyCliStatusText(uint32_t code) {
    const uint32_t id = PartyCliStatusStringId(code);
    if (id == PARTY_TEXT_NONE)
        return TextMakeCoded(PARTY_TEXT_FALLBACK);
    // No mission: the all-zero row.
    const ConstMissionClientData* row = MissionCliGetClientData(MissionCliGetMissionId(), false);
    switch (code) {
        case 47:
        case 48:
            return TextMakeCodedParams(id, {TextParamNumber(1, row->figure12), TextParamNumber(2, row->figure13)});
        case 69:
            return TextMakeCodedParams(id, {TextParamNumber(1, row->figure7 - row->figure8)});
        case 71:
            return TextMakeCodedParams(id, {TextParamCoded(10, TextMakeCoded(kNestedString71))});
        default:
            return TextMakeCoded(id);
    }
}

const char16_t* PartyCliStatusTextAt81(uint32_t index) {
    if (index >= PARTY_STATUS_SECOND_VIEW || PartyCliStatusStringId(PARTY_STATUS_OK + index) == PARTY_TEXT_NONE) {
        LogMsgAnsi(LOG_ERROR, "PartyCli status %u: textStr != TEXTSTRS", PARTY_STATUS_OK + index);
        return nullptr;
    }
    return PartyCliStatusText(PARTY_STATUS_OK + index);
}
