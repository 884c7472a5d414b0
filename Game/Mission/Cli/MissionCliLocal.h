// MissionCliLocal: the mission client's context record and the operations its files
// share. Only the mission client's own files include it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cstdint>

// The records of the module's parts that keep match state: clocks, progress and scores,
// feats, configuration values and teams, observing and tournaments, the manifest
// download and the mission cache (MissionCliParts.h).
#include "Game/Mission/Cli/MissionCliParts.h"

struct MissionCliConnRecord {
    uint32_t serverKey;
    uint32_t missionId;
    uint32_t instanceFlag;
    uint8_t address[24];
    uint32_t serverValue;
    uint32_t guildValue;
    uint32_t extraValue;
};

struct MissionCliMapRequest {
    uint32_t kind; // 1, 2 or 3
    uint32_t gameType;
    uint32_t missionId;
    uint32_t partyList[4];
    int32_t territory; // -3: the current one
    uint32_t district;
    int32_t language; // -1: any
    uint32_t extraFlag;
};
static_assert(sizeof(MissionCliMapRequest) == 44, "the map request record");

struct MissionCliDeferred {
    MissionCliDeferred* m_next;
};

struct MissionCliContext {
    MissionCliTournaments tournaments;
    uint32_t chapterMask[4]; // C, D, A, B; 0xFFFFFFFF while stale
    uint8_t characterId[16];
    char16_t characterName[20];
    MissionCliClock* clock;
    MissionCliConfigTables config;
    MissionCliManifestState manifest;
    MissionCliFeatTable feats;
    uint32_t status;
    MissionCliConnRecord conn;
    MissionCliConnRecord redirect;
    MissionCliMapRequest request;
    int32_t district;
    uint32_t districtLanguage;
    uint32_t missionId;
    uint32_t homeMissionId;
    uint32_t map;
    uint32_t homeMap;
    MissionCliDeferred* m_head; // always empty in this client
    MissionCliObserveTable observeTable;
    uint32_t observeRequestTime;
    TArray<char16_t> textBuffer;
    uint32_t playerFlags;
    uint32_t playerId;
    MissionCliMissionCache cache;
    MissionCliProgressScores progress;
    int64_t serverTimeOffset;
    MissionCliCompositeIds compositeIds;
    uint32_t summaryValue;
    MissionCliTeamTable teams;
    char16_t accountName[64];
};

enum : unsigned { MISSION_MASK_C = 0, MISSION_MASK_D = 1, MISSION_MASK_A = 2, MISSION_MASK_B = 3 };
constexpr uint32_t MISSION_MASK_STALE = 0xFFFFFFFF;
constexpr int32_t MISSION_TERRITORY_CURRENT = -3;

MissionCliContext* MissionCliGetContext();
// Context reset (the connection ended while connected).
void MissionCliContextReset(MissionCliContext* c);
// The module reset: the context reset, then the other modules' resets in order.
void MissionCliModuleReset();
// Sets the masks directly (message 379) and broadcasts 0x10000006.
void MissionCliSetChapterMasks(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Join and connection handling (MissionCliJoin.cpp); the handlers call them.
void MissionCliSetPlayerFlags(uint32_t flags);                                    // 365
void MissionCliJoin(uint32_t player, uint32_t mission, uint32_t map, uint32_t district, uint32_t districtLanguage,
                    uint32_t observe);                                            // 408 and 419's head
void MissionCliJoinDone();                                                        // 408's tail
void MissionCliSetServerTime(const uint8_t bytes[8]);
void MissionCliMapLoadStart(uint32_t mapFile, float x, float y, uint32_t facing, uint32_t spawn, uint32_t confirm);
void MissionCliRedirect(const uint8_t address[24], uint32_t key, uint32_t territory, uint32_t mission,
                        uint32_t instanceFlag, uint32_t value);                   // 420
void MissionCliServerFlag0();                                                     // 392
void MissionCliKeepReconnectRecord();                                             // 397
void MissionCliErrorRedirect(uint32_t mission);                                   // 400
void MissionCliSetDistrict(uint32_t district);                                    // 431
void MissionCliLanguageReport();
void MissionCliStopRecordTimer(); // the reconnect record's minute timer

// The module's senders share one path to the game connection.
void MissionCliSend(uint32_t bytes, const void* record);
void MissionCliSendEmpty(uint32_t id);               // 136, 137, 139, 142 and 135
void MissionCliSendGuid(const uint8_t guid[16]);      // 143
void MissionCliSendLanguages(uint32_t a, uint32_t b); // 144
void MissionCliSendLanguage(uint32_t id, uint32_t value); // 147 or 148

// ---- the parts' entry points for the join code ----------------------------------------------------
void MissionCliCacheCheck();         // message 397 in an outpost: the request step
void MissionCliCacheClearKnown();    // a language change: MissionCliCacheClearMask and a save
void MissionCliManifestStop();       // the module reset's first step: MissionCliManifestReset
// The sub-parts' resets at creation and in the context reset; their destruction.
void MissionCliSubPartsReset(MissionCliContext* c);
void MissionCliSubPartsDestroy(MissionCliContext* c);
// Seam (tests): a join state given while no mission context was current (Mission.h).
void MissionCliSeamApplyPending(MissionCliContext* c);
void MissionCliSeamApplyWithoutContext(MissionCliContext* c);
// The current context, or a stand-in that holds the state before any join.
MissionCliContext& MissionCliCtx();
