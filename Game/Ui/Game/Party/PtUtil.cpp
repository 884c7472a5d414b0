// PtUtil: see PtUtil.h.
#include "Game/Ui/Game/Party/PtUtil.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Game/GmApi.h"

namespace PtUtilLocal {

// The party index under which the party client is asked about the player's own party.
constexpr uint32_t OWN_PARTY = 0;
constexpr uint32_t ID_LIMIT = 0xFFFF;
constexpr float LARGE_PIXEL_EXTRA = 4.0f;

// Position to search type, closed by an end marker. Position 0 holds type 1 and position 3 holds
// type 4, so a position must be translated before it is used as a type.
const uint32_t s_searchTypeOrder[] = {1, 2, 0, 4, 3, PT_UTIL_SEARCH_TYPE_END};
constexpr uint32_t SEARCH_TYPE_POSITIONS = sizeof(s_searchTypeOrder) / sizeof(s_searchTypeOrder[0]);
// Indexed by type and not by position: position 2 holds type 0, whose text is the first entry
// here.
const uint32_t s_searchTypeText[] = {57782, 57784, 57785, 57786, 57833};

// The one list behind both PtUtilSubscribePartyMsgs and PtUtilIsPartyMsg, so a frame recognizes
// the same messages it subscribed to.
const uint32_t s_partyMsgs[] = {
    UiMsgPartyHenchmanAdd, UiMsgPartyHenchmanRemove, UiMsgPartyHenchmanClear, UiMsgPartyHeroAdd,
    UiMsgPartyHeroRemove,  UiMsgPartyMemberAdd,      UiMsgPartyMemberRemove,  UiMsgPartyExtraCount,
};

// The functions below reach the clients through this table. Its entries are matched to the fields
// by position, and several have the same signature, so swapping two could compile and still give
// wrong counts.
const PtUtilSources s_defaultSources = {
    [] { return MissionCliGetMissionFlags(); },
    [] { return MissionCliGetMapType(); },
    [] { return MissionCliGetMap(); },
    [] { return MissionCliGetMissionId(); },
    [] { return GcGetTerritory(); },
    [](uint32_t agent) { return AvCharGetPlayerNumber(agent); },
    [](uint32_t agent) { return AvCharIsHenchmanClass(agent); },
    [](uint32_t player) { return PartyCliFindMember(OWN_PARTY, player, nullptr) != 0; },
    [](uint32_t player) { return PartyCliIsInvited(player) != 0; },
    [](uint32_t agent) { return PartyCliFindHenchman(OWN_PARTY, agent, nullptr) != 0; },
    [](uint32_t party) { return MissionCliTeamGetName(party); },
    // The mission client keeps no ranks of match parties yet: every party is unranked.
    [](uint32_t) { return 0u; },
    [](uint32_t party) { return PartyCliGetMemberCount(party); },
    [](uint32_t party) { return PartyCliGetHeroCount(party); },
    [](uint32_t party) { return PartyCliGetHenchmanCount(party); },
    [](uint32_t party) { return PartyCliGetPartyValue(party); },
    [](uint32_t party, uint32_t* player) {
        // Member 0 is taken as the first player. For a party with no members the output is left
        // unwritten and the result is false.
        const PartyPlayer* member = PartyCliGetMember(party, 0);
        if (member)
            *player = member->playerId;
        return member != nullptr;
    },
    [](uint32_t player) { return CharCliPlayerGetCodedName(player); },
    [](uint32_t missionId) {
        // Outside a mission (877) there is no row and no limit.
        const ConstMissionClientData* row = missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
        return row ? row->figure7 : 0u;
    },
};
const PtUtilSources* s_sources = &s_defaultSources;

const PtUtilSources& Src() {
    return *s_sources;
}

} // namespace PtUtilLocal

using namespace PtUtilLocal;

// Null brings back the default table. Only the pointer is kept, so a table passed in must live for
// as long as it is in use.
void PtUtilSetSources(const PtUtilSources* sources) {
    s_sources = sources ? sources : &s_defaultSources;
}

const PtUtilSources* PtUtilGetSources() {
    return s_sources;
}

// Builds on GmAgentStatusProc and changes only the height it reports.
int32_t PtUtilAgentStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = GmAgentStatusProc;
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // The base answers first, because the lines below adjust the height it has written.
            const int32_t handled = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // Where a pixel covers more than one unit, 4 units are added. Rounding comes last,
                // so the final height lies on the pixel grid whether or not the extra was added.
                if (FramePixelSize() > 1.0f)
                    calc->answer->y += LARGE_PIXEL_EXTRA;
                calc->answer->y = FrameAlignToPixel(calc->answer->y);
            }
            return handled;
        }
        default:
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
}

// Translates a row's style bits into those of its status control: 0x2000 chooses the base set,
// 0x1000 is passed on unchanged and 0x4000 becomes 0x200000.
uint32_t PtUtilAgentStatusStyles(uint32_t rowStyles) {
    uint32_t styles = (rowStyles & 0x2000) ? PT_UTIL_STATUS_STYLES_WIDE : PT_UTIL_STATUS_STYLES;
    if (rowStyles & 0x1000)
        styles |= 0x1000;
    if (rowStyles & 0x4000)
        styles |= 0x200000;
    return styles;
}

uint32_t PtUtilAgentStatusStylesOf(uint32_t rowFrameId) {
    // The mask 0x7000 covers exactly the three bits that the translation looks at.
    return PtUtilAgentStatusStyles(FrameTestStyles(rowFrameId, 0x7000));
}

bool PtUtilMissionAllowsParty() {
    return (Src().missionFlags() & PT_UTIL_MISSION_FLAG_NO_PARTY) == 0;
}

// An agent with a player number can be invited unless that player is a member or already invited.
// One without a number must be a henchman who is not yet in the party. The number is written
// whatever the answer, and is 0 for an agent that is no player.
bool PtUtilCanInviteAgent(uint32_t agent, uint32_t* playerNumber) {
    const uint32_t player = Src().playerNumber(agent);
    if (playerNumber)
        *playerNumber = player;
    if (player)
        return !Src().isOwnMember(player) && !Src().isInvitedPlayer(player);
    return Src().isHenchmanClass(agent) && !Src().isOwnHenchman(agent);
}

bool PtUtilIsTerritory2() {
    return Src().territory() == 2;
}

bool PtUtilMapHasFormation() {
    const uint32_t mapType = Src().mapType();
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    if (mapType >= 32 || !((PT_UTIL_MAP_TYPES_WITH_FORMATION >> mapType) & 1))
        return false;
    return (Src().missionFlags() & PT_UTIL_MISSION_FLAG_NO_FORMATION) == 0;
}

// A party with no name gets the placeholder, and one with rank 0 just its name. The default
// sources give rank 0 for each party, so the ranked form needs a table set through
// PtUtilSetSources.
const char16_t* PtUtilPartyGetDisplayName(uint32_t party) {
    const char16_t* name = Src().partyName(party);
    if (!name)
        return TextMakeCoded(PT_UTIL_STRING_NO_NAME);
    const uint32_t rank = Src().partyRank(party);
    if (!rank)
        return name;
    return TextMakeCodedParams(PT_UTIL_STRING_RANKED_NAME, {TextParamNumber(1, rank), TextParamCoded(10, name)});
}

// A party without members and a leader without a name both end in the placeholder, but only the
// first is logged. The result is therefore never a null name.
const char16_t* PtUtilGetLeaderName(uint32_t party) {
    uint32_t player = 0;
    const char16_t* name = nullptr;
    if (!Src().firstMemberPlayer(party, &player))
        LogMsgAnsi(LOG_ERROR, "PtUtil: party %u has no leader", party);
    else
        name = Src().playerCodedName(player);
    return name ? name : TextMakeCoded(PT_UTIL_STRING_NO_NAME);
}

// Counts henchmen on top of PtUtilGetPartySize: 2 members, 3 heroes and no extra give 5 there, and
// 3 henchmen make it 8 here. The party search compares sizes without henchmen.
uint32_t PtUtilGetFullPartySize(uint32_t party) {
    return PtUtilGetPartySize(party) + Src().henchmanCount(party);
}

uint32_t PtUtilGetPartySize(uint32_t party) {
    return Src().memberCount(party) + Src().heroCount(party) + Src().extraCount(party);
}

// The limit belongs to the mission the player is in now, so it can change with the map and should
// be asked for each time.
uint32_t PtUtilGetMaxPartySize() {
    return Src().maxPartySize(Src().missionId());
}

// A position past the table gives the end marker, so a caller can count up from 0 until it meets
// the marker.
uint32_t PtUtilSearchTypeToSortCode(uint32_t position) {
    return position < SEARCH_TYPE_POSITIONS ? s_searchTypeOrder[position] : PT_UTIL_SEARCH_TYPE_END;
}

uint32_t PtUtilSearchTypeText(uint32_t type) {
    return type < sizeof(s_searchTypeText) / sizeof(s_searchTypeText[0]) ? s_searchTypeText[type] : PT_UTIL_TEXT_NONE;
}

bool PtUtilIsTournamentOutpost() {
    const uint32_t mapType = Src().mapType();
    return (mapType == 4 || mapType == 15) && Src().map() == 0;
}

bool PtUtilIsPartyMsg(uint32_t msgId) {
    for (uint32_t id : s_partyMsgs)
        if (id == msgId)
            return true;
    return false;
}

// Puts the player in the high 16 bits and the hero's agent in the low 16: player 5 with agent 300
// packs to 0x0005012C. PtUtilUnpackHeroId reverses it.
uint32_t PtUtilPackHeroId(uint32_t playerId, uint32_t heroAgentId) {
    // Both come from the server; an id past 16 bits cannot be told apart once packed.
    if (playerId >= ID_LIMIT || heroAgentId >= ID_LIMIT)
        LogMsgAnsi(LOG_ERROR, "PtUtil: hero id out of range (player %u, hero agent %u); low 16 bits packed", playerId,
                   heroAgentId);
    return ((playerId & 0xFFFF) << 16) | (heroAgentId & 0xFFFF);
}

// Either output may be null when the caller needs only one half.
void PtUtilUnpackHeroId(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId) {
    if (playerId)
        *playerId = packed >> 16;
    if (heroAgentId)
        *heroAgentId = packed & 0xFFFF;
}

void PtUtilSubscribePartyMsgs(uint32_t frameId) {
    for (uint32_t id : s_partyMsgs)
        FrameSubscribe(frameId, id);
}

// The reverse of PtUtilSearchTypeToSortCode: type 4 is found at position 3 and type 3 at position
// 4. A type that is not in the table gives -1, so the result must be checked before it is used as
// an index.
int32_t PtUtilGetSearchTypePosition(uint32_t type) {
    for (uint32_t position = 0; position < SEARCH_TYPE_POSITIONS; ++position) {
        if (s_searchTypeOrder[position] == type)
            return (int32_t)position;
        if (s_searchTypeOrder[position] == PT_UTIL_SEARCH_TYPE_END)
            break;
    }
    return -1;
}
