// MissionCliParts: the state of the mission client's match parts (clock, progress bars,
// scores, feats, configuration values, teams, the collected text, observing,
// tournaments, the manifest download and the mission cache), the host records their
// messages decode into, and their handlers. Only the mission client's own files
// include it.
//
// Every accumulator fed by the server is bounded: a manifest phase, the collected text
// and the pending match list drop what would pass their limit (with a log line), and
// ids that index an array (tournament ids, mission ids) are checked first.
#pragma once

#include "Base/Services/IdCache.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Const/Const.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct MissionCliContext;

// ---- limits -------------------------------------------------------------------------------------------
constexpr uint32_t MISSION_MASK_BYTES = 112;
constexpr uint32_t MANIFEST_TYPES = 4;
constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MANIFEST_TYPE_NONE = 4;
constexpr uint32_t MANIFEST_PHASE_LIMIT = 6 + 65535 * 5; // the head and the most deltas its count describes
constexpr uint32_t MISSION_COLLECTED_TEXT_LIMIT = 65536;
constexpr uint32_t MISSION_PENDING_MATCH_LIMIT = 4096;
constexpr uint32_t TOURN_ID_LIMIT = 65536;
constexpr uint32_t MISSION_CACHE_FILE = 5;
constexpr uint64_t MISSION_CACHE_MAX_AGE = 864000000000ull; // 24 hours in 100-ns units

// ---- clock, progress, scores, feats ---------------------------------------------------------------
struct MissionCliClock {
    uint32_t limit;
    uint32_t time; // start tick while running, else the frozen elapsed time
    uint32_t flags;
    std::u16string text;
};
struct MissionCliBar {
    int32_t kind;
    uint32_t valueA, valueB;
    std::u16string text1, text2; // empty: none
    uint32_t barId;
    float rate, fill;
};
struct MissionCliScore {
    uint32_t flags, limit;
    std::u16string text1;
    uint32_t valueA;
    std::u16string text2;
    uint32_t valueB, valueC, valueD;
    uint32_t time;
    MissionCliScoreFields view;
};
struct MissionCliProgressScores {
    std::vector<MissionCliBar*> bars;  // by bar id
    std::vector<MissionCliBar*> order; // creation order
    std::vector<MissionCliScore*> scores;
};
struct MissionCliFeatStored {
    MissionCliFeatEntry entry;
    std::vector<char16_t> storage; // the title and the names, each terminated
};
struct MissionCliFeatGroup {
    uint32_t featSet, group;
    std::vector<MissionCliFeatStored*> entries;
    uint32_t completeTime;
    uint32_t complete;
};
struct MissionCliFeatTable {
    std::map<uint32_t, MissionCliFeatGroup*> groups; // feat set << 16 | group
};

// ---- configuration values and teams ----------------------------------------------------------------
struct MissionCliConfigTables {
    std::unordered_map<std::string, uint32_t> numbers; // 386
    std::unordered_map<std::string, uint32_t> named;   // 388
    std::unordered_map<std::string, std::u16string> texts; // 387
    uint32_t noticeNumber;                                 // 390
};
struct MissionCliTeamAccount {
    uint32_t value1, value2;
    char16_t name[20];
};
struct MissionCliTeamGuild {
    uint32_t value1, value2;
    uint32_t emblem[7];
    char16_t name[32];
    char16_t tag[5];
};
struct MissionCliTeamParty {
    uint32_t teamId, partyId, flags, colour, side;
    char16_t name[20];
    MissionCliTeamAccount* accountInfo;
    MissionCliTeamGuild* guildInfo;
};
struct MissionCliTeamTable {
    uint32_t count;
    std::vector<MissionCliTeamParty*> byPartyId; // m_tableByPartyId
    std::vector<MissionCliTeamParty*> list;      // every record, in the order added
};

// ---- observing and tournaments -----------------------------------------------------------------------
struct MissionCliObserveRecord {
    uint32_t gameKey;
    MissionCliObserveView view;
    std::vector<char16_t> names;
};
struct MissionCliObserveTable {
    bool requested; // the list was asked for at observeRequestTime
    std::vector<MissionCliObserveRecord*> pending;
    std::vector<MissionCliObserveRecord*> committed;
    std::unordered_map<uint32_t, MissionCliObserveRecord*> byKey;
};
struct MissionCliRound {
    uint32_t time;
    uint32_t value;
    std::vector<MissionCliMatch*> matches;
};
struct MissionCliTourn {
    MissionCliTournInfo info;
    // By round number: a map, so that a round number near 65,535 costs one record
    // rather than an array of that length.
    std::map<uint32_t, MissionCliRound*> rounds;
};
struct MissionCliTournSet {
    std::vector<MissionCliTourn*> byId;
    uint32_t count;
};
struct MissionCliChallenge {
    uint32_t tournament, value, state;
    char16_t name[32];
};
struct MissionCliTournaments {
    MissionCliTournSet sets[2];
    uint32_t current, filling; // indexes into sets
    uint32_t noticeFlags;
    std::vector<MissionCliChallenge> challenges;
    std::vector<MissionCliMatch*> pendingMatches;
};

// ---- manifests and the mission cache ----------------------------------------------------------------
struct MissionCliManifestState {
    std::vector<uint8_t> phases[2];
    uint32_t stamp;
    uint32_t mission;
    uint32_t phase;
    std::deque<uint32_t> queue;
    std::vector<uint32_t> newlyAvailable;
    uint32_t type;
};
enum : uint32_t { MISSION_CACHE_DIRTY = 2, MISSION_CACHE_LOADED = 4 };
struct MissionCliMissionCache {
    uint32_t stamps[MISSIONS];
    uint32_t flags;
    uint64_t time;
    uint8_t mask[MISSION_MASK_BYTES];
};
struct MissionCliCompositeIds {
    IdCache ids;
    bool built;
};

// ---- the parts' resets and destruction ---------------------------------------------------------------
void MissionCliClockReset(MissionCliContext* c); // clock, bars, scores
void MissionCliFeatsReset(MissionCliContext* c);
void MissionCliTeamsReset(MissionCliContext* c);
void MissionCliConfigDestroy(MissionCliContext* c);
void MissionCliObserveReset(MissionCliContext* c);
void MissionCliTournReset(MissionCliContext* c);
void MissionCliManifestInit(MissionCliContext* c); // after creation and the module reset
// Adds a team record (message 428 and the tests' stand-in).
void MissionCliTeamAdd(MissionCliContext* c, uint32_t partyId, uint32_t teamId, uint32_t flags, uint32_t colour,
                       uint32_t side, const char16_t* name);
void MissionCliSetNamedValue(MissionCliContext* c, const char* name, uint32_t value);

// ---- the manifest decoder -------------------------------------------------------------------------
// Appends the file ids of one phase's bytes; false (with a log line) when the bytes end
// inside the head or a delta code: the ids up to the last complete one are kept.
bool MissionCliDecodeManifest(const uint8_t* bytes, uint32_t count, std::vector<uint32_t>* ids);

// ---- handlers of the parts' rows (record, context) ---------------------------------------------------
#define MISSION_PART_HANDLER(n) uint32_t MissionCliOn##n(const void* record, void* context)
MISSION_PART_HANDLER(366);
MISSION_PART_HANDLER(367);
MISSION_PART_HANDLER(368);
MISSION_PART_HANDLER(369);
MISSION_PART_HANDLER(370);
MISSION_PART_HANDLER(371);
MISSION_PART_HANDLER(372);
MISSION_PART_HANDLER(373);
MISSION_PART_HANDLER(374);
MISSION_PART_HANDLER(375);
MISSION_PART_HANDLER(376);
MISSION_PART_HANDLER(377);
MISSION_PART_HANDLER(378);
MISSION_PART_HANDLER(381);
MISSION_PART_HANDLER(382);
MISSION_PART_HANDLER(383);
MISSION_PART_HANDLER(384);
MISSION_PART_HANDLER(385);
MISSION_PART_HANDLER(386);
MISSION_PART_HANDLER(387);
MISSION_PART_HANDLER(388);
MISSION_PART_HANDLER(390);
MISSION_PART_HANDLER(399);
MISSION_PART_HANDLER(401);
MISSION_PART_HANDLER(402);
MISSION_PART_HANDLER(405);
MISSION_PART_HANDLER(406);
MISSION_PART_HANDLER(407);
MISSION_PART_HANDLER(412);
MISSION_PART_HANDLER(413);
MISSION_PART_HANDLER(414);
MISSION_PART_HANDLER(415);
MISSION_PART_HANDLER(416);
MISSION_PART_HANDLER(417);
MISSION_PART_HANDLER(418);
MISSION_PART_HANDLER(421);
MISSION_PART_HANDLER(422);
MISSION_PART_HANDLER(423);
MISSION_PART_HANDLER(424);
MISSION_PART_HANDLER(427);
MISSION_PART_HANDLER(428);
MISSION_PART_HANDLER(429);
MISSION_PART_HANDLER(430);
#undef MISSION_PART_HANDLER

// ---- host records of the parts' messages --------------------------------------------------------------
struct MissionRecWord {
    uint32_t id, value;
};
struct MissionRecTourn {
    uint32_t id;
    uint32_t f[23];
};
struct MissionRecChallenge {
    uint32_t id, tournament, value, state;
    char16_t name[64];
};
struct MissionRecTwo {
    uint32_t id, a, b;
};
struct MissionRecThree {
    uint32_t id, a, b, c;
};
struct MissionRecMatch {
    uint32_t id, a;
    char16_t text[64];
    char16_t tag[6];
    uint32_t f[17];
};
struct MissionRecClock {
    uint32_t id;
    char16_t text[122];
    uint32_t flags, elapsed, limit;
};
struct MissionRecClockText {
    uint32_t id;
    char16_t text[122];
    uint32_t flag;
};
struct MissionRecNamed {
    uint32_t id;
    char16_t name[128];
    uint32_t value;
};
struct MissionRecNamedText {
    uint32_t id;
    char16_t name[128];
    char16_t text[256];
};
struct MissionRecFeat {
    uint32_t id, featSet, second, group, entryIndex, value;
    char16_t title[64];
    uint32_t count;
    char16_t names[8 + 1][20]; // the message layer's room: one item beyond the maximum
};
struct MissionRecBytes {
    uint32_t id, count;
    uint8_t bytes[1024];
};
struct MissionRecObserveTeam {
    uint32_t b[7];
    uint32_t word, last;
    char16_t name[48];
};
struct MissionRecObserve {
    uint32_t id, key, h1, h2, b1, b2, b3, count;
    MissionRecObserveTeam teams[2 + 1];
};
struct MissionRecStamps {
    uint32_t id, count;
    struct {
        uint32_t mission, stamp;
    } pairs[16 + 1];
};
struct MissionRecBar {
    uint32_t id, bar;
    char16_t text1[122], text2[122];
    uint32_t kind, rate, fill, valueA, valueB;
};
struct MissionRecBarChange {
    uint32_t id, bar, kind, rate, fill, valueA, valueB;
};
struct MissionRecBarTexts {
    uint32_t id, bar;
    char16_t text1[122], text2[122];
};
struct MissionRecScore {
    uint32_t id, index, flags, limit;
    char16_t text1[122];
    uint32_t valueA;
    char16_t text2[122];
    uint32_t valueB, valueC, valueD;
};
struct MissionRecTeamAccount {
    uint32_t id, party, value1, value2;
    char16_t name[20];
};
struct MissionRecTeam {
    uint32_t id, party, team, flags, colour, side;
    char16_t name[20];
};
struct MissionRecTeamGuild {
    uint32_t id, party;
    uint32_t emblem[7];
    uint32_t value1, value2;
    char16_t name[32];
    char16_t tag[6];
};
struct MissionRecText {
    uint32_t id;
    char16_t text[122];
};
