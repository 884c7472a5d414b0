// MissionCliConfig: the configuration values the game server sends by name, the team
// table of a competitive map, the collected text and the mission notices.
//
// Names are kept as narrow strings in the system code page, as the client's own
// readers ask for them ("MsgQueueFlushMs"). The team table answers outside a game map
// too (after a log line), since a window may ask while a map changes. The collected
// text is bounded: a server that never terminates it cannot grow it without end.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

std::string NarrowName(const char16_t* name) {
    // The buffer starts as zeros and its last byte is forced to zero, so the key is terminated
    // whatever the conversion writes and is at most 127 bytes long.
    char narrow[128] = {};
    char16_t wide[128];
    StrCopy(wide, name, 128);
    OsStrToNarrow(narrow, wide, sizeof(narrow));
    narrow[sizeof(narrow) - 1] = 0;
    return narrow;
}

constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF;

MissionCliTeamParty* FindParty(MissionCliContext& c, uint32_t partyId) {
    return partyId < c.teams.byPartyId.size() ? c.teams.byPartyId[partyId] : nullptr;
}

// Several parties can share a team; this returns the first one that was added.
MissionCliTeamParty* FindTeam(MissionCliContext& c, uint32_t teamId) {
    for (MissionCliTeamParty* party : c.teams.list)
        if (party->teamId == teamId)
            return party;
    return nullptr;
}

// The getters' view: the game map is expected, the table answers anyway.
MissionCliContext& TeamCtx() {
    MissionCliContext& c = MissionCliCtx();
    if (c.map != MISSION_MAP_GAME)
        LogMsgAnsi(LOG_ERROR, "MissionCli: team table: context->map == MISSION_MAP_GAME");
    return c;
}

// Two bounds apply: room keeps one unit for the terminator and must be at least 1, and srcRoom
// stops the read when the source has no terminator. With room 5 and srcRoom 6 at most four units
// are copied.
void CopyText(char16_t* dest, const char16_t* src, unsigned room, unsigned srcRoom) {
    unsigned n = 0;
    while (n + 1 < room && n < srcRoom && src[n]) {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = 0;
}

// ---- notices ------------------------------------------------------------------------------------------------
enum NoticeColor : uint8_t { DEF, RED, GREEN, WHITE, RED_OWN_ELSE_GREEN, RED_OWN_ELSE_WHITE };
// The optional second line of a notice: none, the fixed text 2653, or text 2652 filled with the
// configured notice number.
enum NoticeSecond : uint8_t { NO_SECOND, SECOND_2653, SECOND_NUMBER };
constexpr uint32_t kOwnOrOther = 0xFFFFFFFF; // kind 4 observing: 2636 for the own team, else 2638 with T
// DEF leaves the colour to the default that MissionNotice works out for the viewer. With withTeam
// set, the text takes the name of the team's colour as a parameter.
struct NoticeCell {
    uint32_t textId; // 0: no notice
    NoticeColor color;
    bool withTeam;
    NoticeSecond second;
};
// A player gets own or other depending on the team concerned; an observer gets observing for
// either. The table is indexed by kind, so its rows must keep their order.
struct NoticeRow {
    NoticeCell own, other, observing;
};
constexpr NoticeCell None = {0, DEF, false, NO_SECOND};
// Kinds 0 to 17; kind 13 makes none.
constexpr NoticeRow s_notices[18] = {
    {{2628, RED, false, NO_SECOND}, None, None},
    {{2629, RED, false, NO_SECOND}, None, None},
    {{2630, DEF, false, NO_SECOND}, {2631, DEF, false, NO_SECOND}, {2632, DEF, true, NO_SECOND}},
    {{37712, DEF, false, NO_SECOND}, {54519, DEF, false, NO_SECOND}, {54520, DEF, true, NO_SECOND}},
    {{2636, DEF, false, NO_SECOND}, {2638, DEF, true, NO_SECOND}, {kOwnOrOther, DEF, false, NO_SECOND}},
    {{2633, DEF, false, NO_SECOND}, {2634, DEF, false, NO_SECOND}, {2635, DEF, true, NO_SECOND}},
    {{2639, RED, false, NO_SECOND}, None, {2640, DEF, true, NO_SECOND}},
    {{2641, WHITE, false, NO_SECOND}, {2641, WHITE, false, NO_SECOND}, {2641, WHITE, false, NO_SECOND}},
    {{2642, WHITE, false, NO_SECOND}, {2642, WHITE, false, NO_SECOND}, {2642, WHITE, false, NO_SECOND}},
    {{2643, DEF, false, NO_SECOND}, {2644, DEF, false, NO_SECOND}, {2645, DEF, true, NO_SECOND}},
    {{28139, DEF, false, NO_SECOND}, {28139, DEF, false, NO_SECOND}, {28139, DEF, false, NO_SECOND}},
    {{54746, RED, false, NO_SECOND}, {54745, GREEN, false, NO_SECOND}, {54747, RED_OWN_ELSE_WHITE, true, NO_SECOND}},
    {{58608, RED_OWN_ELSE_GREEN, false, NO_SECOND},
     {58608, RED_OWN_ELSE_GREEN, false, NO_SECOND},
     {58608, RED_OWN_ELSE_WHITE, false, NO_SECOND}},
    {None, None, None},
    {{2646, WHITE, false, SECOND_2653}, {2646, WHITE, false, SECOND_2653}, {2646, WHITE, false, SECOND_2653}},
    {{2647, WHITE, false, NO_SECOND}, {2647, WHITE, false, NO_SECOND}, {2647, WHITE, false, NO_SECOND}},
    {{2648, DEF, false, SECOND_NUMBER}, None, {2649, DEF, true, NO_SECOND}},
    {{2650, DEF, false, SECOND_NUMBER}, None, {2651, DEF, true, NO_SECOND}},
};

// The texts are passed by pointer and must last through the broadcast; second may be null when
// there is no second line.
void BroadcastNotice(const char16_t* text, const char16_t* second, uint32_t color) {
    const MissionCliNotice notice = {text, second, 0, -1.0f, color};
    FrameBroadcastMessage(UI_MSG_MISSION_NOTICE, &notice, nullptr);
}

void MissionNotice(uint32_t kind, uint32_t teamId) {
    if (kind >= 18)
        return;
    // Everything read through the other getters first: the records below are held to
    // the end.
    const bool observer = MissionCliIsObserver();
    const uint32_t mapType = MissionCliGetMapType();
    const uint32_t playerParty = PartyCliGetPlayerPartyId();
    MissionCliContext& c = MissionCliCtx();
    const MissionCliTeamParty* record = nullptr;
    // Team 0 means a notice about no team. It leaves own false, so a player then gets the other
    // cell: kind 0 shows a player nothing, as that cell is empty.
    if (teamId) {
        record = FindTeam(c, teamId);
        if (!record)
            return; // a team the table does not know makes no notice
    }
    bool own = false;
    if (record) {
        // Teams are compared, not parties, so a notice about an allied party in the same team
        // counts as own. A player whose party is not in the table has no own team.
        const MissionCliTeamParty* mine = FindParty(c, playerParty);
        own = mine && mine->teamId == record->teamId;
    }
    // An observer sees a team's notice in the light shade of that team's colour, or in green if it
    // has none. Otherwise green marks the own team or an observer's view, and red is left for the
    // rest.
    uint32_t defaultColor;
    if (observer && record)
        defaultColor = record->colour ? ConstColorGetArgbLight(nullptr, record->colour) : kGreen;
    else
        defaultColor = (own || observer) ? kGreen : kRed;

    const NoticeRow& row = s_notices[kind];
    // Kind 2 shows the own team text 2630 in green, an opponent 2631 in red, and an observer 2632
    // with the team named and in its colour.
    NoticeCell cell = observer ? row.observing : own ? row.own : row.other;
    // The marker must be resolved before the test for an empty cell and before the text is built,
    // as it is not a text id.
    if (cell.textId == kOwnOrOther)
        cell = own ? NoticeCell{2636, DEF, false, NO_SECOND} : NoticeCell{2638, DEF, true, NO_SECOND};
    if (!cell.textId)
        return;
    uint32_t color = defaultColor;
    switch (cell.color) {
    case DEF:
        break;
    case RED:
        color = kRed;
        break;
    case GREEN:
        color = kGreen;
        break;
    case WHITE:
        color = kWhite;
        break;
    // Here own decides for observers as well: with kind 11 an observer whose party belongs to the
    // team gets red, any other observer white.
    case RED_OWN_ELSE_GREEN:
        color = own ? kRed : kGreen;
        break;
    case RED_OWN_ELSE_WHITE:
        color = own ? kRed : kWhite;
        break;
    }
    const char16_t* text;
    if (cell.withTeam) {
        // Text 3 takes the place of the colour name when there is no team or the team has no
        // colour.
        const uint32_t word = record && record->colour ? ConstColorGetTextId(record->colour) : 3;
        const char16_t* team = TextMakeCoded(word);
        text = TextMakeCodedParams(cell.textId, {TextParamCoded(10, team)});
    } else {
        text = TextMakeCoded(cell.textId);
    }
    const char16_t* second = nullptr;
    if (cell.second == SECOND_2653) {
        second = TextMakeCoded(2653);
    } else if (cell.second == SECOND_NUMBER) {
        // On these three map types the notice still goes out, but without its second line.
        if (mapType != 0 && mapType != 3 && mapType != 16)
            second = TextMakeCodedParams(2652, {TextParamNumber(1, c.config.noticeNumber)});
    }
    BroadcastNotice(text, second, color);
}

// The collected text, terminated; false (logged) when it is not a valid coded string.
bool CollectedText(MissionCliContext& c) {
    // The terminator is added even if the text is then rejected, so both callers must clear the
    // buffer afterwards, or the next piece would land behind it. A count of 1 means nothing was
    // collected, which fails without a log line.
    ArrayAdd(&c.textBuffer, (char16_t)0);
    if (c.textBuffer.Count() > 1 && TextValidateCoded(c.textBuffer.Data(), c.textBuffer.Count()))
        return true;
    if (c.textBuffer.Count() > 1)
        LogMsgAnsi(LOG_ERROR, "Invalid coded string received from server");
    return false;
}

} // namespace

// ---- configuration values ----------------------------------------------------------------------------
void MissionCliSetNamedValue(MissionCliContext* c, const char* name, uint32_t value) {
    // This table is separate from the one behind MissionCliGetConfigNumber, so the same name can
    // hold a different value in each. A repeated name overwrites its value.
    c->config.named[name] = value;
}

void MissionCliConfigDestroy(MissionCliContext* c) {
    // Text pointers handed out by MissionCliGetConfigText end here.
    c->config.numbers.clear();
    c->config.named.clear();
    c->config.texts.clear();
    c->config.noticeNumber = 0;
}

uint32_t MissionCliGetNamedValue(const char* name, uint32_t defaultValue) {
    if (!name)
        return defaultValue;
    const auto& table = MissionCliCtx().config.named;
    // The lookup does not insert, so asking for an unknown name leaves the table unchanged. A
    // stored 0 is returned as 0; the default answers only for a null or unknown name.
    const auto found = table.find(name);
    return found == table.end() ? defaultValue : found->second;
}

uint32_t MissionCliGetConfigNumber(const char* name, uint32_t defaultValue) {
    if (!name)
        return defaultValue;
    const auto& table = MissionCliCtx().config.numbers;
    const auto found = table.find(name);
    return found == table.end() ? defaultValue : found->second;
}

const char16_t* MissionCliGetConfigText(const char* name) {
    if (!name)
        return nullptr;
    const auto& table = MissionCliCtx().config.texts;
    const auto found = table.find(name);
    // The pointer leads into the table's own string and holds until the server sends that name
    // again or the configuration is destroyed.
    return found == table.end() ? nullptr : found->second.c_str();
}

uint32_t MissionCliGetNoticeNumber() {
    return MissionCliCtx().config.noticeNumber;
}

uint32_t MissionCliOn386(const void* r, void*) {
    const MissionRecNamed m = MsgRecordAs<MissionRecNamed>(r);
    MissionCliCtx().config.numbers[NarrowName(m.name)] = m.value;
    return 1;
}

uint32_t MissionCliOn387(const void* r, void*) {
    const MissionRecNamedText m = MsgRecordAs<MissionRecNamedText>(r);
    char16_t text[256];
    CopyText(text, m.text, 256, 256); // truncated and terminated
    MissionCliCtx().config.texts[NarrowName(m.name)] = text;
    return 1;
}

uint32_t MissionCliOn388(const void* r, void*) {
    const MissionRecNamed m = MsgRecordAs<MissionRecNamed>(r);
    MissionCliSetNamedValue(&MissionCliCtx(), NarrowName(m.name).c_str(), m.value);
    return 1;
}

uint32_t MissionCliOn390(const void* r, void*) {
    // The number is read when a notice is built, so a change affects later notices and not those
    // already sent.
    MissionCliCtx().config.noticeNumber = MsgRecordAs<MissionRecWord>(r).value;
    return 1;
}

// ---- teams ------------------------------------------------------------------------------------------------
void MissionCliTeamsReset(MissionCliContext* c) {
    // The list owns the parties and their extra data. Deleting through it also reaches a party
    // whose slot in byPartyId was taken over by a later one with the same id.
    for (MissionCliTeamParty* party : c->teams.list) {
        delete party->accountInfo;
        delete party->guildInfo;
        delete party;
    }
    c->teams.list.clear();
    c->teams.byPartyId.clear();
    c->teams.count = 0;
}

void MissionCliTeamAdd(MissionCliContext* c, uint32_t partyId, uint32_t teamId, uint32_t flags, uint32_t colour,
                       uint32_t side, const char16_t* name) {
    MissionCliTeamParty* party = new MissionCliTeamParty{teamId, partyId, flags, colour, side, {}, nullptr, nullptr};
    // A null name is stored as an empty one, and a longer one is cut to 19 units.
    CopyText(party->name, name ? name : u"", 20, 20);
    c->teams.list.push_back(party);
    // The table is indexed directly by party id: id 7 grows it to eight slots, and ids not seen
    // stay null.
    if (c->teams.byPartyId.size() <= partyId)
        c->teams.byPartyId.resize(partyId + 1);
    // A repeated party id is logged but still added. Lookups by party then find the newer record,
    // while both remain in the list and in the count.
    if (c->teams.byPartyId[partyId])
        LogMsgAnsi(LOG_ERROR, "MissionCli: team party %u: !m_tableByPartyId[partyId]", partyId);
    c->teams.byPartyId[partyId] = party;
    ++c->teams.count;
}

uint32_t MissionCliOn428(const void* r, void*) {
    const MissionRecTeam m = MsgRecordAs<MissionRecTeam>(r);
    MissionCliTeamAdd(&MissionCliCtx(), m.party, m.team, m.flags, m.colour, m.side, m.name);
    return 1;
}

uint32_t MissionCliOn427(const void* r, void*) {
    const MissionRecTeamAccount m = MsgRecordAs<MissionRecTeamAccount>(r);
    // The team message for this party must have come first, since account data alone creates no
    // party.
    MissionCliTeamParty* party = FindParty(MissionCliCtx(), m.party);
    if (!party) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: team account data (party %u): party", m.party);
        return 1;
    }
    // A missing flag is only logged and the data is stored anyway, but the name and value getters
    // test the flag and will not use it.
    if (!(party->flags & TEAM_PARTY_FLAG_ACCOUNT))
        LogMsgAnsi(LOG_ERROR, "MissionCli: team account data (party %u): party->flags & TEAM_PARTY_FLAG_ACCOUNT",
                   m.party);
    // The block is made once and then updated in place, so a repeated message neither leaks nor
    // moves it.
    if (!party->accountInfo)
        party->accountInfo = new MissionCliTeamAccount{};
    party->accountInfo->value1 = m.value1;
    party->accountInfo->value2 = m.value2;
    CopyText(party->accountInfo->name, m.name, 20, 20);
    return 1;
}

uint32_t MissionCliOn429(const void* r, void*) {
    const MissionRecTeamGuild m = MsgRecordAs<MissionRecTeamGuild>(r);
    MissionCliTeamParty* party = FindParty(MissionCliCtx(), m.party);
    if (!party) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: team guild data (party %u): party", m.party);
        return 1;
    }
    if (!(party->flags & TEAM_PARTY_FLAG_GUILD))
        LogMsgAnsi(LOG_ERROR, "MissionCli: team guild data (party %u): party->flags & TEAM_PARTY_FLAG_GUILD", m.party);
    // As with the account data, later messages overwrite this block, so an emblem pointer handed
    // out earlier stays valid and shows the new emblem.
    if (!party->guildInfo)
        party->guildInfo = new MissionCliTeamGuild{};
    MissionCliTeamGuild& g = *party->guildInfo;
    g.value1 = m.value1;
    g.value2 = m.value2;
    memcpy(g.emblem, m.emblem, sizeof(g.emblem));
    CopyText(g.name, m.name, 32, 32);
    // The message field has six units but the record five, so a tag keeps at most four units and
    // its terminator.
    CopyText(g.tag, m.tag, 5, 6);
    return 1;
}

uint32_t MissionCliTeamGetCount() {
    return TeamCtx().teams.count;
}

const char16_t* MissionCliTeamGetName(uint32_t partyId) {
    const MissionCliTeamParty* party = FindParty(TeamCtx(), partyId);
    if (!party)
        return TextMakeCoded(3);
    // Account data names the party first, then the guild with its tag, then the plain party name.
    // A flag whose data has not arrived yet falls through to the next choice, so the name can
    // change once the data comes.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo)
        return TextMakeCodedParams(8, {TextParamText(7, party->accountInfo->name)});
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo)
        return TextMakeCodedParams(2654, {TextParamText(7, party->guildInfo->name),
                                          TextParamText(8, party->guildInfo->tag)});
    return TextMakeCodedParams(2656, {TextParamText(7, party->name)});
}

uint32_t MissionCliTeamGetColour(uint32_t partyId) {
    const MissionCliTeamParty* party = FindParty(TeamCtx(), partyId);
    return party ? party->colour : 0;
}

namespace {
uint32_t TeamValue(uint32_t partyId, bool second) {
    const MissionCliTeamParty* party = FindParty(TeamCtx(), partyId);
    if (!party)
        return 0;
    // The account flag settles the source: a party with both flags gets no guild value, even while
    // its account data is missing. A result of 0 can therefore mean an unknown party, absent data
    // or a real zero.
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT) {
        if (!party->accountInfo) {
            LogMsgAnsi(LOG_ERROR, "MissionCli: team party %u: party->accountInfo", partyId);
            return 0;
        }
        return second ? party->accountInfo->value2 : party->accountInfo->value1;
    }
    if (party->flags & TEAM_PARTY_FLAG_GUILD) {
        if (!party->guildInfo) {
            LogMsgAnsi(LOG_ERROR, "MissionCli: team party %u: party->guildInfo", partyId);
            return 0;
        }
        return second ? party->guildInfo->value2 : party->guildInfo->value1;
    }
    return 0;
}
} // namespace

uint32_t MissionCliTeamGetValue1(uint32_t partyId) {
    return TeamValue(partyId, false);
}

uint32_t MissionCliTeamGetValue2(uint32_t partyId) {
    return TeamValue(partyId, true);
}

const uint32_t* MissionCliTeamGetEmblem(uint32_t partyId) {
    const MissionCliTeamParty* party = FindParty(TeamCtx(), partyId);
    // The emblem arrives with the guild data, so both the flag and that data are needed. The
    // pointer leads into the party's record and ends with MissionCliTeamsReset.
    if (!party || !(party->flags & TEAM_PARTY_FLAG_EMBLEM) || !party->guildInfo)
        return nullptr;
    return party->guildInfo->emblem;
}

uint32_t MissionCliTeamGetSide(uint32_t partyId) {
    const MissionCliTeamParty* party = FindParty(TeamCtx(), partyId);
    return party ? party->side : MISSION_TEAM_SIDE_NONE;
}

uint32_t MissionCliTeamGetPartyId(uint32_t teamId, uint32_t n) {
    // The index n counts from 0 within the team and drops only on a team match. For parties 5 and
    // 9 of one team, n = 1 passes over 5, reaches 0 and returns 9; past the last party the result
    // is 0.
    for (const MissionCliTeamParty* party : TeamCtx().teams.list)
        if (party->teamId == teamId && n-- == 0)
            return party->partyId;
    return 0;
}

uint32_t MissionCliTeamListPartyIds(uint32_t* out, uint32_t room) {
    const std::vector<MissionCliTeamParty*>& list = TeamCtx().teams.list;
    // At most room ids are written, but the result is the full count, so a larger result tells the
    // caller that the list was cut.
    for (uint32_t i = 0; i < list.size() && i < room; ++i)
        out[i] = list[i]->partyId;
    return (uint32_t)list.size();
}

int MissionCliValidateTeam(uint32_t teamId) {
    // This reads the context directly, so a check outside a game map leaves no log line.
    return FindTeam(MissionCliCtx(), teamId) ? 1 : 0;
}

// ---- collected text and notices ---------------------------------------------------------------------------
uint32_t MissionCliOn430(const void* r, void*) {
    const MissionRecText m = MsgRecordAs<MissionRecText>(r);
    MissionCliContext& c = MissionCliCtx();
    // A piece ends at its terminator or fills all 122 units. The terminator is not appended, so
    // consecutive pieces join into one text.
    unsigned n = 0;
    while (n < 122 && m.text[n])
        ++n;
    // The test comes before the append, so the buffer never passes the limit through this path. On
    // overflow everything collected is dropped along with this piece, and the next piece begins a
    // new text.
    if (c.textBuffer.Count() + n > MISSION_COLLECTED_TEXT_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: collected text passes %u units; dropped", MISSION_COLLECTED_TEXT_LIMIT);
        ArrayClear(&c.textBuffer);
        return 1;
    }
    ArrayAppend(&c.textBuffer, m.text, n);
    return 1;
}

uint32_t MissionCliOn377(const void* r, void*) {
    MissionCliContext& c = MissionCliCtx();
    // This message ends the collection and shows the text as a notice, green for a nonzero value
    // and red for zero.
    if (CollectedText(c))
        BroadcastNotice(c.textBuffer.Data(), nullptr, MsgRecordAs<MissionRecWord>(r).value ? kGreen : kRed);
    // The notice points into the buffer, so it is cleared only after the broadcast. It is also
    // cleared when the text was rejected, so that the next one starts empty.
    ArrayClear(&c.textBuffer);
    return 1;
}

uint32_t MissionCliOn378(const void*, void*) {
    MissionCliContext& c = MissionCliCtx();
    // The same collected text goes out under its own message here, without a colour; the payload
    // is one pointer that is good only during the broadcast.
    if (CollectedText(c)) {
        const char16_t* const payload[1] = {c.textBuffer.Data()};
        FrameBroadcastMessage(UI_MSG_MISSION_COLLECTED_TEXT, payload, nullptr);
    }
    ArrayClear(&c.textBuffer);
    return 1;
}

uint32_t MissionCliOn399(const void* r, void*) {
    const MissionRecTwo m = MsgRecordAs<MissionRecTwo>(r);
    // The first word is the kind and the second the team, with 0 for none. An unknown kind or team
    // ends in MissionNotice without a notice or a log line.
    MissionNotice(m.a, m.b);
    return 1;
}
