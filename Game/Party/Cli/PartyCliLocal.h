// PartyCliLocal: the party client's context and records, and the operations its
// message handlers call; only the module's own files (and its tests) include it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Game/Party/Cli/PartyCli.h"

#include <vector>

namespace PartyClient {

struct Party {
    uint32_t partyId = 0;
    std::vector<PartyPlayer> players;
    std::vector<PartyHenchman> henchmen;
    std::vector<PartyHero> heroes;
    std::vector<uint32_t> minions;
    // The combined list and its two indices {key, index}, sorted by key.
    std::vector<PartyEntry> entries;
    std::vector<std::pair<uint32_t, uint32_t>> byAgent, byPlayer;
    uint32_t value = 0; // message 473
    uint32_t dirty = 1;
    TLink link;        // invitation list 1 or 2
    uint32_t list = 0; // which of them holds it; 0 none
};

} // namespace PartyClient

struct PartyCliContext {
    uint32_t contextFlags = 0; // bit 0: the overview (470) has arrived
    // The party client.
    std::vector<PartyOffer*> offers; // by slot, null for none
    uint32_t flags = 0;
    uint32_t tournamentWord = 0;
    TList<PartyClient::Party> invitations1{LIST_OFFSET(PartyClient::Party, link)};
    uint32_t invitationCount1 = 0;
    TList<PartyClient::Party> invitations2{LIST_OFFSET(PartyClient::Party, link)};
    uint32_t invitationCount2 = 0;
    uint32_t m_membershipLockRefCount = 0;
    std::vector<PartyClient::Party*> parties; // by party id
    PartyClient::Party* m_partyBuilding = nullptr;
    PartyClient::Party* m_partyClient = nullptr;
    uint32_t ready = 0;
    TPool pool = {};
    std::vector<uint32_t> history; // indices into the own party's players, newest last
    // The overview of message 470.
    std::vector<uint32_t> overviewIds;
    std::vector<PartyOverviewEntry> overviewEntries;
    // The party search (PartyCliSearch.cpp): the own entry's id, the join requests the
    // own entry sent (bit n: to entry n) and received (bit n: from entry n), and the
    // advertised entries by id, null for free ids.
    uint32_t searchOwnId = 0;
    TBitArray searchSent, searchReceived;
    TArray<PartySearchEntry*> searchEntries{64};
};

PartyCliContext* PartyCliGetContext();

// ---- records of the module (PartyCli.cpp) ----------------------------------------------------------
PartyClient::Party* PartyCliPartyAlloc(PartyCliContext* c, uint32_t partyId);
void PartyCliPartyFree(PartyCliContext* c, PartyClient::Party* party);
// The record of a party id (0: the own party); null for none.
PartyClient::Party* PartyCliFind(PartyCliContext* c, uint32_t partyId);
// The record a message about partyId changes: the one being built when the ids match,
// else the stored one; null (logged with "party" and the operation) when neither.
PartyClient::Party* PartyCliTarget(PartyCliContext* c, uint32_t partyId, const char* operation);
void PartyCliRebuild(PartyClient::Party* party);

// ---- operations of the receive handlers (PartyCli.cpp) -----------------------------------------------
void PartyCliOnOwnParty(uint32_t party, uint32_t leader);                               // 433
void PartyCliOnOffer(uint32_t slot, uint32_t kind, const char16_t* name, uint32_t value, uint32_t flag,
                     uint32_t tournament, bool notify);                                  // 434 / 436
void PartyCliOnOffersCleared(bool notify);                                             // 435
void PartyCliOnOfferRemoved(uint32_t slot);                                            // 438
void PartyCliOnEnterResult(uint32_t code);                                             // 439
void PartyCliOnQueued();                                                               // 440
void PartyCliOnUnqueued();                                                             // 441
void PartyCliOnNotice(uint32_t value, uint32_t flag, const char16_t* text);            // 442
void PartyCliOnStatus(uint32_t code);                                                  // 443
void PartyCliOnTournamentWord(uint32_t value);                                         // 444
void PartyCliOnAltMode(uint32_t value);                                                // 445
void PartyCliOnHenchmanAdd(uint32_t party, uint32_t agent, const char16_t* name, uint32_t a, uint32_t b); // 446
void PartyCliOnHenchmanRemove(uint32_t party, uint32_t agent);                         // 447
void PartyCliOnHenchmenClear(uint32_t party);                                          // 448
void PartyCliOnHeroAdd(uint32_t party, uint32_t owner, uint32_t agent, uint32_t value1, uint32_t value2); // 449
void PartyCliOnHeroRemove(uint32_t party, uint32_t owner, uint32_t agent);            // 450
void PartyCliOnInvitationAdd(uint32_t list, uint32_t party);                           // 451 (2), 452 (1)
void PartyCliOnInvitationRemove(uint32_t list, uint32_t party, uint32_t reason);       // 453 to 456
void PartyCliOnLeader(uint32_t value);                                                 // 457
void PartyCliOnPlayerAdd(uint32_t party, uint32_t player, uint32_t flags);             // 458
void PartyCliOnPlayerState(uint32_t party, uint32_t player, uint32_t bit, bool set, uint32_t uiMsg); // 459-462, 464
void PartyCliOnPlayerRemove(uint32_t party, uint32_t player);                          // 463
void PartyCliOnBuildStart(uint32_t party);                                             // 465
void PartyCliOnBuildEnd(uint32_t party);                                               // 466
void PartyCliOn468();
void PartyCliOnSecondResult(uint32_t code);                                            // 469
void PartyCliOnOverview(uint32_t idCount, const uint32_t* ids, uint32_t entryCount,
                        const PartyOverviewEntry* entries);                            // 470
void PartyCliOnReadyAllowed();                                                         // 471
void PartyCliOnReady(uint32_t ready, uint32_t flag, const char16_t* text);             // 472
void PartyCliOnPartyValue(uint32_t party, uint32_t value);                             // 473
void PartyCliOnMissionResult(uint32_t code);                                           // 481
void PartyCliOnMissionText(const char16_t* text);                                      // 482
void PartyCliOnMissionIndex(uint32_t index);                                           // 483
void PartyCliOnIndexText(uint32_t index);                                              // 484

// ---- the party search (PartyCliSearch.cpp) ---------------------------------------------------------
void PartyCliOnSearchRequest(uint32_t from, uint32_t to, bool made);                  // 474 made, 475 ended
void PartyCliOnSearchEntry(const PartySearchEntry& entry);                            // 476
void PartyCliOnSearchOwn(uint32_t id);                                                // 477
void PartyCliOnSearchRemove(uint32_t id);                                             // 478
void PartyCliOnSearchValuesEF(uint32_t id, uint32_t e, uint32_t f);                   // 479
void PartyCliOnSearchValuesAB(uint32_t id, uint32_t a, uint32_t b);                   // 480
// Frees the entries (the reset); the own id and the request sets stay until 477.
void PartyCliSearchFreeEntries(PartyCliContext* c);

// ---- the request side (PartyCliMsg.cpp) ------------------------------------------------------------
void PartyCliSend(uint32_t bytes, const void* record);
// The status code of the request check of a send id (151, 152, 163 to 165); slot is
// 163's offer slot.
uint32_t PartyCliRequestCheck(uint32_t sendId, uint32_t slot);
// Broadcasts a status code with its text, as 0x10000117 (with the chat line) or as
// 0x10000138 {code, 8, text}.
void PartyCliBroadcastStatus(uint32_t code);
void PartyCliBroadcastMissionResult(uint32_t code, uint32_t index, const char16_t* text);

// ---- the mission client's tournaments ------------------------------------------------------------
// Whether the mission client knows the tournament, and its challenge code (0: none).
bool PartyCliTournamentKnown(uint32_t tournament, uint32_t* challengeCode);
// The tournament countdown's refresh after messages 444 and 472.
void PartyCliTournamentRefresh();
