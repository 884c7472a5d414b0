// UiGameSummary: the character summary the Game frame reports to the authentication
// server when the player's location or look changes (see UiGame.h).
//
// The summary is built from the player's composite and the controlled character; what
// the servers sent (a profession, an item id) is checked and logged, never asserted on,
// and the summary goes on as built. A summary equal to the last one sent is not sent.
#include "Game/Ui/UiGame.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstMission.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"

#include <cstring>

namespace {

constexpr uint32_t UI_SUMMARY_NO_MISSION = 877;
constexpr uint32_t UI_SUMMARY_PROFESSION_FIELD = 3;
constexpr uint32_t UI_SUMMARY_PROFESSION_MAX = 10;
constexpr uint32_t UI_SUMMARY_MAP_TYPE_GUILD_HALL = 4;
constexpr uint32_t UI_SUMMARY_GUILD_STATUS_HALL = 40;

// The packed bytes of the last summary handed to sendSummary; s_lastBytes of 0 means none is
// remembered.
uint8_t s_last[CHAR_SUMMARY_MAX_BYTES];
unsigned s_lastBytes;

} // namespace

// Works in two modes. With missionId 877 the mission, value and guild key are read from the
// running mission client; with any other id the caller's mission and value are used as given, the
// key stays zero and the outpost word stays 1. Without a player look nothing is built or sent.
void UiGameSendCharacterSummary(uint32_t missionId, uint32_t, uint32_t value) {
    CompositeSummary look = {};
    if (!UiGameGetSeams()->playerLook(&look))
        return;
    // This profession is decoded only to be checked and logged. The ones stored in the record come
    // from the controlled agent further down.
    const uint32_t profession = CharCliAppearanceDecode(UI_SUMMARY_PROFESSION_FIELD, look.appearance);
    if (profession > UI_SUMMARY_PROFESSION_MAX)
        LogMsgAnsi(LOG_ERROR, "UiGame: Character summary profession invalid (%u)", profession);
    // The clamp bounds each loop below that indexes the look's item arrays and the record's item
    // words.
    const uint32_t count = look.count <= CHAR_SUMMARY_MAX_ITEMS ? look.count : CHAR_SUMMARY_MAX_ITEMS;
    for (uint32_t i = 0; i < count; ++i)
        if (!CpsIsItemComposite(look.fileId[i]))
            LogMsgAnsi(LOG_ERROR, "UiGame: Character summary item invalid (%u)", look.fileId[i]);

    uint32_t m = missionId;
    uint32_t v = value;
    uint32_t outpost = 1;
    uint8_t key[16] = {};
    if (m == UI_SUMMARY_NO_MISSION) {
        m = MissionCliGetMissionId();
        // Still 877 here means the client is in no mission either, so there is no location to
        // report and the remembered summary stays as it was.
        if (m == UI_SUMMARY_NO_MISSION)
            return;
        v = MissionCliGetSummaryValue();
        const ConstMissionClientData* row = m < MISSIONS ? ConstMissionGetClientData(m) : nullptr;
        const uint32_t type = row ? row->type : 0;
        // A missing row gives type 0 and so 0 here. Type 4 gives 1 on a map other than
        // MISSION_MAP_GAME and 0 on that one.
        outpost = type != 0 && MissionCliGetMap() != MISSION_MAP_GAME ? 1 : 0;
        if (type == UI_SUMMARY_MAP_TYPE_GUILD_HALL) {
            const uint32_t guild = GuildCliGetPlayerGuildId();
            const uint8_t* guid = GuildCliGetPlayerGuildInfo();
            // The key stays all zero unless the guild's status reaches 40.
            if (guild && guid && GuildCliGetStatus(guild) >= UI_SUMMARY_GUILD_STATUS_HALL)
                memcpy(key, guid, sizeof(key));
        }
    }

    uint32_t record[CHAR_SUMMARY_WORDS] = {};
    record[CHAR_SUMMARY_WORD_APPEARANCE] = look.appearance;
    memcpy(record + CHAR_SUMMARY_WORD_LOCATION, key, sizeof(key));
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Ids and dyes keep their low 16 bits and tints their low 8, so a file id of 0x12345 is
        // stored as 0x2345.
        record[CHAR_SUMMARY_WORD_ITEM_IDS + i] = look.fileId[i] & 0xFFFF;
        record[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = look.dye[i] & 0xFFFF;
        record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] = look.tint[i] & 0xFF;
    }
    const uint32_t agent = CharCliAgentGetControlled();
    // With no controlled agent these words keep the zero they were initialised with.
    if (agent) {
        const uint32_t primary = CharCliProfessionGetPrimary(agent);
        const uint32_t secondary = CharCliProfessionGetSecondary(agent);
        // An out-of-range profession becomes 0 (16 gives 0), while a level saturates (40 gives
        // 31).
        record[CHAR_SUMMARY_WORD_CHAPTER] = primary <= 15 ? primary : 0;
        record[CHAR_SUMMARY_WORD_SECONDARY] = secondary <= 15 ? secondary : 0;
        const uint32_t level = CharCliAgentGetLevel(agent);
        record[CHAR_SUMMARY_WORD_LEVEL] = level <= 31 ? level : 31;
    }
    record[CHAR_SUMMARY_WORD_MAP] = m & 0xFFFF;
    record[CHAR_SUMMARY_WORD_LOCATION_CODE] = v;
    record[CHAR_SUMMARY_WORD_PVP] = outpost;
    record[CHAR_SUMMARY_WORD_DISPLAY] = CharCliControlledTestFlag11() ? 1 : 0;

    TArray<uint8_t> blob;
    CharSummaryPack(record, &blob);
    const unsigned bytes = blob.Count() <= CHAR_SUMMARY_MAX_BYTES ? blob.Count() : CHAR_SUMMARY_MAX_BYTES;
    // Both length and content must match, since a shorter summary could equal the start of the
    // last one.
    if (bytes == s_lastBytes && !memcmp(s_last, blob.Data(), bytes))
        return;
    // Remembered before sending, and sendSummary reports no result, so this records what was
    // handed over, not what arrived.
    memcpy(s_last, blob.Data(), bytes);
    s_lastBytes = bytes;
    UiGameGetSeams()->sendSummary(MissionCliGetCharacterName(), MissionCliGetCharacterId(), bytes, blob.Data());
}

void UiGameSummaryForget() {
    // Clearing the length is enough: no summary with content has length 0, so the comparison fails
    // whatever s_last still holds.
    s_lastBytes = 0;
}
