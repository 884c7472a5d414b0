// GmPosseRoster: the posse roster and the agent label (see GmPosseRoster.h).
#include "Game/Ui/Game/GmPosseRoster.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>
#include <vector>

namespace GmPosseRosterLocal {

constexpr uint32_t STR_NONE = 1, STR_ONE_PROFESSION = 825, STR_TWO_PROFESSIONS = 826, STR_LEVEL_ONLY = 705;
// RefreshName compares the agent's type with these two to choose between the gadget and the item
// name; any other type that is not a character gets no name lookup.
constexpr uint32_t AGENT_TYPE_GADGET = 0x200, AGENT_TYPE_ITEM = 0x400;
constexpr uint32_t AV_MSG_CHAR_NAME = 0x1000001e; // {agent}
constexpr uint32_t DOLL_STYLES = 0x7300, FILLER_STYLES = 0x3300;
constexpr uint32_t TEXT_STYLES = 0x2300, TEXT_FONT_FLAGS = 16;
// While this flag is set, RefreshName and RefreshProfession leave the texts alone. Texts sent
// directly to the label still go through.
constexpr uint32_t LABEL_FLAG_SUSPENDED = 0x1;
// Hero messages carry a party word; OnHeroAdded and OnHeroRemoved ignore a message whose word
// differs from this one.
constexpr uint32_t OWN_PARTY = 0;

// The roster's notification of a pressed doll carries a record whose first word is the
// press kind; 0 is the plain press that picks.
constexpr uint32_t DOLL_PRESS_PICK = 0;

// The entries are matched to the fields of GmPosseRosterSources by position, so their order must
// follow that struct.
const GmPosseRosterSources s_defaultSources = {
    [] { return MissionCliGetPlayerId(); },
    [](uint32_t player) { return CharCliPlayerGetAgent(player); },
    [] { return PartyCliGetHeroCount(PartyCliGetPlayerPartyId()); },
    [](uint32_t index) { return PartyCliGetHero(PartyCliGetPlayerPartyId(), index); },
    [](uint32_t player) { return CharCliPlayerGetCodedName(player); },
    [](uint32_t agent) { return CharCliAgentGetName(agent); },
    [](uint32_t agent) { return AvGetType(agent); },
    [](uint32_t agent) { return GadgetCliGetName(agent); },
    // An item agent's view keeps the id of the item it shows.
    [](uint32_t agent) -> const char16_t* {
        const uint32_t item = (uint32_t)(uintptr_t)AvItemGetObject(agent);
        // Null for an agent without a valid item; RefreshName takes null as no name and keeps the
        // text it has.
        return item && ItemCliValidate(item) ? ItemCliGetNameText(item, 255, 0) : nullptr;
    },
    [](uint32_t agent) { return (uint32_t)AvCharGetLevel(agent); },
    [](uint32_t agent, uint32_t* primary, uint32_t* secondary) {
        // The view writes bytes while callers want words, hence the two locals. They start at 0,
        // which GmPosseRosterProfessionText reads as no profession.
        uint8_t p = 0, s = 0;
        AvCharGetProfessions(agent, &p, &s);
        *primary = p;
        *secondary = s;
    },
    [](uint32_t profession) { return ConstCharGetProfessionAbbrev(profession); },
    GmAgentDollProc,
};
const GmPosseRosterSources* s_sources = &s_defaultSources;
// Rosters and labels look the table up here at each use, so a changed table applies from the next
// call on, while frames already made keep the procedure they were created with.
const GmPosseRosterSources& Src() {
    return *s_sources;
}

// Reads a value through the message pointer. A null message reads as 0, which means no agent, no
// selection or updates off, depending on the message.
uint32_t Word(const void* msg) {
    return msg ? *(const uint32_t*)msg : 0;
}

// The value travels in the pointer argument itself, so a receiver must not read through it. Frame
// 0 is skipped, which lets callers pass a child that does not exist.
void SendValue(uint32_t frame, uint32_t msgId, uint32_t value) {
    if (frame)
        FrameSendMessage(frame, msgId, (void*)(uintptr_t)value, nullptr);
}

uint32_t ControlledAgent() {
    return Src().playerAgent(Src().playerId());
}

// ---- posse roster ----
uint32_t s_selected;      // shared by every roster
// The first roster made seeds s_selected from the controlled agent, and the end of the last one
// resets it to 0.
uint32_t s_instanceCount; // rosters alive

// Allocated at FRAME_MSG_CREATE, kept in the frame's param slot and deleted at FRAME_MSG_DESTROY.
// Each roster has its own copy of the selection, so it can tell whether a shared change still has
// to be applied to its dolls.
struct Roster {
    uint32_t frameId;
    uint32_t selected;
};

// An agent's doll has the child code CHILD_DOLL_AGENT_FIRST plus the agent id; the end of the
// range is exclusive. Fillers use the codes from 0 up, and Pad relies on those lying outside this
// range.
bool IsAgentDollCode(int32_t code) {
    return code >= CHILD_DOLL_AGENT_FIRST && code < CHILD_DOLL_AGENT_TERM;
}

// An agent id the server sent that can name a doll of this roster (present or not).
bool DollableAgent(uint32_t agent) {
    // The test is made unsigned, before any cast to a signed child code, so a huge id cannot wrap
    // round to another child's code. For a range of 100 codes, agents 1 to 99 pass; 0 means no
    // agent.
    return agent && agent < (uint32_t)(CHILD_DOLL_AGENT_TERM - CHILD_DOLL_AGENT_FIRST);
}

// Gives 0 both for an id out of range and for an agent without a doll here.
uint32_t Doll(const Roster* r, uint32_t agent) {
    return DollableAgent(agent) ? FrameGetChild(r->frameId, (int32_t)agent + CHILD_DOLL_AGENT_FIRST) : 0;
}

// Splits the packed colour into red, green, blue and alpha, in that order: 0x80FF4020 is sent as
// FF, 40, 20, 80. New frames pass 1 for atOnce, and changes of highlight pass 0.
void SendColor(uint32_t doll, uint32_t argb, uint32_t atOnce) {
    GmDollBackgroundColor color = {(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb, (uint8_t)(argb >> 24),
                                   atOnce};
    FrameSendMessage(doll, GM_AGENT_DOLL_MSG_BACKGROUND, &color, nullptr);
}

// Doll 0 is accepted because Select may name an agent that has no doll in this roster.
void Highlight(uint32_t doll, bool on) {
    if (!doll)
        return;
    SendColor(doll, on ? GM_POSSE_ROSTER_COLOR_SELECTED : GM_POSSE_ROSTER_COLOR_NORMAL, 0);
    SendValue(doll, GM_AGENT_DOLL_MSG_MARKER_B, on ? 1 : 0);
}

// Returns a copy of the list, so callers may destroy frames while walking it. Frames already being
// destroyed are left out, so they take up no place in Pad or Layout.
std::vector<uint32_t> Children(uint32_t frameId) {
    std::vector<uint32_t> out;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT, c))
        if (!FrameIsDestroying(c))
            out.push_back(c);
    return out;
}

// Both copies of the selection are set before anyone is told, which ends the recursion through the
// broadcast. With rosters A and B at 5, Select(A, 7) sets A and s_selected to 7 and broadcasts; B
// then runs Select(B, 7), finds s_selected already 7 and does not broadcast again.
void Select(Roster* r, uint32_t agent) {
    if (agent == r->selected)
        return;
    const uint32_t previous = r->selected;
    r->selected = agent;
    // The parent hears only of a selection that replaces another; going from 0 to a first agent is
    // not notified.
    if (previous) {
        FrameNotifyParent(r->frameId, GM_POSSE_ROSTER_NOTIFY_SELECTED, (void*)(uintptr_t)agent, nullptr);
        Highlight(Doll(r, previous), false);
    }
    Highlight(Doll(r, agent), true);
    if (agent != s_selected) {
        s_selected = agent;
        FrameBroadcastMessage(GM_UI_MSG_POSSE_SELECTION, nullptr, nullptr);
    }
}

// False (logged) for an agent that cannot get a doll of its own.
bool CanAddDoll(const Roster* r, uint32_t agent, const char* from) {
    if (!DollableAgent(agent)) {
        LogMsgAnsi(LOG_ERROR, "GmPosseRoster: %s: agent %u cannot have a doll", from, agent);
        return false;
    }
    // The child code is the doll's only key, so two dolls for one agent could not be told apart.
    if (Doll(r, agent)) {
        LogMsgAnsi(LOG_ERROR, "GmPosseRoster: %s: agent %u has a doll already", from, agent);
        return false;
    }
    return true;
}

// The caller must have asked CanAddDoll first and must call Pad afterwards, since the new doll
// takes a filler's place.
void AddDoll(Roster* r, uint32_t agent) {
    const uint32_t doll =
        FrameCreate(r->frameId, DOLL_STYLES, (int32_t)agent + CHILD_DOLL_AGENT_FIRST, Src().dollProc, nullptr, nullptr);
    SendValue(doll, GM_AGENT_DOLL_MSG_SET_AGENT, agent);
    GmDollMouse mouse = {0, 0, 14};
    FrameSendMessage(doll, GM_AGENT_DOLL_MSG_MOUSE, &mouse, nullptr);
    GmDollView view = {3, 1};
    FrameSendMessage(doll, GM_AGENT_DOLL_MSG_VIEW, &view, nullptr);
    SendColor(doll, GM_POSSE_ROSTER_COLOR_NORMAL, 1);
    // The selection can be older than the doll, as after a rebuild, so the highlight is applied
    // again here.
    if (agent == r->selected)
        Highlight(doll, true);
}

// Keeps agent dolls and fillers together at GM_POSSE_ROSTER_PLACES. With 8 places and 3 agents,
// for example, fillers 0 to 4 are kept or made and 5 to 7 are destroyed. Call it after every
// change to the agent dolls.
void Pad(Roster* r) {
    uint32_t agents = 0;
    for (uint32_t c : Children(r->frameId))
        agents += IsAgentDollCode(FrameGetCode(c)) ? 1 : 0;
    // The comparison keeps the unsigned subtraction from wrapping when there are more agents than
    // places; then no filler remains.
    const uint32_t fillers = agents < GM_POSSE_ROSTER_PLACES ? GM_POSSE_ROSTER_PLACES - agents : 0;
    for (uint32_t code = 0; code < GM_POSSE_ROSTER_PLACES; ++code) {
        uint32_t filler = FrameGetChild(r->frameId, (int32_t)code);
        if (code >= fillers) {
            if (filler)
                FrameDestroy(filler);
            continue;
        }
        if (!filler) {
            filler = FrameCreate(r->frameId, FILLER_STYLES, (int32_t)code, Src().dollProc, nullptr, nullptr);
            GmDollMouse mouse = {0, 0, 14};
            FrameSendMessage(filler, GM_AGENT_DOLL_MSG_MOUSE, &mouse, nullptr);
            SendColor(filler, GM_POSSE_ROSTER_COLOR_FILLER, 1);
        }
        FrameSetOrder(filler, 1, 0);
    }
    // The number of children decides both the size of a doll and the size the roster asks for, so
    // both are worked out anew.
    FrameInvalidateLayout(r->frameId);
    FrameRequestResize(r->frameId);
}

// Replaces the agent dolls but leaves the fillers for Pad to adjust. Heroes are added only once
// the controlled character has a doll, so that doll is created first.
void Rebuild(Roster* r) {
    for (uint32_t c : Children(r->frameId))
        if (IsAgentDollCode(FrameGetCode(c)))
            FrameDestroy(c);
    const uint32_t controlled = ControlledAgent();
    if (!controlled) {
        LogMsgAnsi(LOG_ERROR, "GmPosseRoster: no controlled character; the roster shows no dolls");
    } else if (CanAddDoll(r, controlled, "rebuild")) {
        AddDoll(r, controlled);
        const uint32_t player = Src().playerId();
        for (uint32_t i = 0, n = Src().heroCount(); i < n; ++i) {
            const PartyHero* hero = Src().hero(i);
            if (!hero) {
                LogMsgAnsi(LOG_ERROR, "GmPosseRoster: the party has no hero %u of %u", i, n);
                continue;
            }
            // The party may hold heroes of other players; only those owned by this player get a
            // doll.
            if (hero->owner == player && CanAddDoll(r, hero->agent, "rebuild"))
                AddDoll(r, hero->agent);
        }
    }
    // A selection whose agent is still in the roster survives the rebuild. Otherwise it falls back
    // to the controlled agent, and with no controlled agent it stays as it was.
    if (controlled && !Doll(r, r->selected))
        Select(r, controlled);
    Pad(r);
}

void OnHeroAdded(Roster* r, const PartyUiPair* pair) {
    if (!pair || pair->party != OWN_PARTY || !pair->entry)
        return;
    const PartyHero* hero = (const PartyHero*)pair->entry;
    if (hero->owner != Src().playerId() || !CanAddDoll(r, hero->agent, "hero added"))
        return;
    AddDoll(r, hero->agent);
    Pad(r);
}

// The payload is three words: party, agent, owner.
void OnHeroRemoved(Roster* r, const uint32_t* payload) {
    if (!payload || payload[0] != OWN_PARTY || payload[2] != Src().playerId())
        return;
    const uint32_t agent = payload[1];
    const uint32_t doll = Doll(r, agent);
    if (!doll) {
        LogMsgAnsi(LOG_ERROR, "GmPosseRoster: hero removed: agent %u has no doll", agent);
        return;
    }
    // The selection moves to the controlled agent before the doll is destroyed, so Highlight still
    // has the old doll to reset.
    if (agent == r->selected)
        Select(r, ControlledAgent());
    FrameDestroy(doll);
    Pad(r);
}

// Shares the width equally up to the largest doll size: 8 children in a width of 200 get 25 each,
// if the maximum allows it. A count of 0 gives 0 instead of a division by zero.
float DollSize(uint32_t count, float width) {
    return count ? std::min(GM_POSSE_ROSTER_DOLL_MAX, width / (float)count) : 0;
}

// Places the children in one row in child order, each 1.5 times as high as wide. The row ends at
// the full height: with height 100 and side 20 it starts at 70 and is 30 high.
void Layout(const Roster* r, const FrameMsgSize* size) {
    const std::vector<uint32_t> children = Children(r->frameId);
    const float side = DollSize((uint32_t)children.size(), size->width);
    for (size_t i = 0; i < children.size(); ++i)
        FrameMove(children[i], FrameVec2{side * (float)i, size->height - 1.5f * side}, FrameVec2{side, 1.5f * side});
}

// Fillers are ignored because their codes are outside the agent range. A picking press turns the
// child code back into the agent id; hover data is passed on unchanged to the doll it came from.
void OnDollNotify(Roster* r, const FrameMsgNotify* n) {
    if (!n || !IsAgentDollCode(n->childCode))
        return;
    if (n->notifyId == GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN) {
        if (n->notifyData && *(const uint32_t*)n->notifyData == DOLL_PRESS_PICK)
            Select(r, (uint32_t)(n->childCode - CHILD_DOLL_AGENT_FIRST));
    } else if (n->notifyId == GM_AGENT_DOLL_NOTIFY_HOVER) {
        FrameSendMessage(n->childId, GM_AGENT_DOLL_MSG_MARKER_A, n->notifyData, nullptr);
    }
}

} // namespace GmPosseRosterLocal

using namespace GmPosseRosterLocal;

// Null brings the default table back. The table is kept by pointer, not copied, so it must live as
// long as it is set.
void GmPosseRosterSetSources(const GmPosseRosterSources* sources) {
    s_sources = sources ? sources : &s_defaultSources;
}

const GmPosseRosterSources* GmPosseRosterGetSources() {
    return s_sources;
}

// Reads 0 again once the last roster is destroyed.
uint32_t GmPosseRosterGetSharedSelection() {
    return s_selected;
}

// The roster's own requests and the subscribed events are answered here with 0; creation,
// destruction, notifications and sizing also go on to FrameDefProc.
int32_t GmPosseRosterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    Roster* r = hdr->param ? (Roster*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            r = new Roster{hdr->frameId, 0};
            *hdr->param = r;
            if (s_instanceCount++ == 0) {
                s_selected = ControlledAgent();
                if (!s_selected)
                    LogMsgAnsi(LOG_ERROR, "GmPosseRoster: no controlled character to select");
            }
            // Set directly rather than through Select, so joining the shared selection neither
            // notifies the parent nor broadcasts.
            r->selected = s_selected;
            Rebuild(r);
            // Subscribing comes after Rebuild, so a broadcast made by its fallback selection does
            // not come back to this half-made roster.
            for (uint32_t id : {(uint32_t)UI_MSG_PARTY_OWN, (uint32_t)UI_MSG_PARTY_HERO_ADDED,
                                (uint32_t)UI_MSG_PARTY_HERO_REMOVED, GM_UI_MSG_POSSE_SELECTION})
                FrameSubscribe(hdr->frameId, id);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (r) {
                ASSERT(s_instanceCount);
                // The count is tested before it is decreased, so it cannot wrap below 0.
                if (s_instanceCount && --s_instanceCount == 0)
                    s_selected = 0;
                delete r;
                *hdr->param = nullptr;
            }
            break;
        case GM_POSSE_ROSTER_MSG_GET_SELECTED:
            if (r && result)
                *(uint32_t*)result = r->selected;
            return 0;
        // The agent need not have a doll: the roster remembers it, and AddDoll highlights it if a
        // doll is made later.
        case GM_POSSE_ROSTER_MSG_SELECT:
            if (r)
                Select(r, Word(msg));
            return 0;
        case FRAME_MSG_NOTIFY:
            if (r)
                OnDollNotify(r, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (r && msg)
                Layout(r, (const FrameMsgSize*)msg);
            break;
        // Asks for exactly the row Layout would draw at the widest allowed width. With 8 children
        // and 200 to spend, the side is 25 and the answer 200 by 37.5, if the maximum doll size
        // allows 25.
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (r && calc && calc->answer) {
                const uint32_t n = (uint32_t)Children(r->frameId).size();
                const float side = DollSize(n, calc->maxDims.x);
                *calc->answer = FrameVec2{side * (float)n, 1.5f * side};
                return 0;
            }
            break;
        }
        case UI_MSG_PARTY_OWN:
            if (r)
                Rebuild(r);
            return 0;
        case UI_MSG_PARTY_HERO_ADDED:
            if (r)
                OnHeroAdded(r, (const PartyUiPair*)msg);
            return 0;
        case UI_MSG_PARTY_HERO_REMOVED:
            if (r)
                OnHeroRemoved(r, (const uint32_t*)msg);
            return 0;
        case GM_UI_MSG_POSSE_SELECTION:
            if (r)
                Select(r, s_selected);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- profession texts ----
const char16_t* GmPosseRosterProfessionText(uint32_t primary, uint32_t secondary, int32_t level) {
    // A negative level leaves the level out. Primary 3, secondary 0, level 20 gives the
    // one-profession text with a level; 0, 0, 20 gives the level alone; 0, 0, -1 gives STR_NONE.
    if (!secondary) {
        if (!primary)
            return level < 0 ? TextMakeCoded(STR_NONE)
                             : TextMakeCodedParams(STR_LEVEL_ONLY, {TextParamNumber(1, (uint32_t)level)});
        const TextParam abbrev = TextParamCoded(10, TextMakeCoded(Src().professionAbbrev(primary)));
        if (level < 0)
            return TextMakeCodedParams(STR_ONE_PROFESSION, {abbrev});
        return TextMakeCodedParams(STR_ONE_PROFESSION, {abbrev, TextParamNumber(1, (uint32_t)level)});
    }
    // Parameter 10 is the primary abbreviation, 11 the secondary and 1 the level, the same numbers
    // as in the one-profession text.
    const char16_t* first = TextMakeCoded(Src().professionAbbrev(primary));
    const char16_t* second = TextMakeCoded(Src().professionAbbrev(secondary));
    if (level < 0)
        return TextMakeCodedParams(STR_TWO_PROFESSIONS, {TextParamCoded(10, first), TextParamCoded(11, second)});
    return TextMakeCodedParams(STR_TWO_PROFESSIONS, {TextParamCoded(10, first), TextParamCoded(11, second),
                                                     TextParamNumber(1, (uint32_t)level)});
}

const char16_t* GmPosseRosterAgentProfessionText(uint32_t agent, bool withLevel) {
    uint32_t primary = 0, secondary = 0;
    Src().professions(agent, &primary, &secondary);
    return GmPosseRosterProfessionText(primary, secondary, withLevel ? (int32_t)Src().level(agent) : -1);
}

// ---- agent label ----
namespace GmPosseRosterLocal {

// Asks a frame's label class for its record (GmAgentLabelGetInfo).
constexpr uint32_t LABEL_MSG_QUERY = 0x7FFFFF11;

// Owned by the frame through its param slot. A non-zero player decides where the name comes from,
// with agent derived from it; setting an agent directly clears player.
struct Label {
    uint32_t frameId;
    uint32_t agent, player, flags;
    uint32_t color, fontFlags;
    uint32_t styles;
};

uint32_t LabelChild(const Label* l, int32_t code) {
    return FrameGetChild(l->frameId, code);
}

// A null text leaves the old one standing, and a missing child is skipped, as with the name under
// GM_AGENT_LABEL_STYLE_NO_NAME.
void SetText(uint32_t text, const char16_t* coded) {
    if (text && coded)
        CtlTextMlSetCodedText(text, coded);
}

// A player or the character style settles it without asking for the agent's type, so such a label
// counts as a character whatever type is reported.
bool IsCharacter(const Label* l) {
    return l->player || (l->styles & GM_AGENT_LABEL_STYLE_CHARACTER) ||
           Src().agentType(l->agent) == GM_AGENT_TYPE_CHARACTER;
}

void RefreshName(Label* l) {
    const uint32_t text = LabelChild(l, GM_AGENT_LABEL_CHILD_NAME);
    if ((l->flags & LABEL_FLAG_SUSPENDED) || !text)
        return;
    const char16_t* name = nullptr;
    if (l->player) {
        name = Src().playerCodedName(l->player);
    } else if (IsCharacter(l)) {
        name = Src().agentName(l->agent);
    } else {
        const uint32_t type = Src().agentType(l->agent);
        if (type == AGENT_TYPE_GADGET)
            name = Src().gadgetName(l->agent);
        else if (type == AGENT_TYPE_ITEM)
            name = Src().itemName(l->agent);
    }
    // An empty or null name keeps the present text; the created and name events for the agent try
    // again later.
    if (name && *name) {
        SetText(text, name);
        FrameRequestResize(l->frameId);
    }
}

void RefreshProfession(Label* l) {
    if (l->flags & LABEL_FLAG_SUSPENDED)
        return;
    // Anything that is not a character gets STR_NONE, which also clears a profession shown
    // earlier.
    const char16_t* text =
        IsCharacter(l) ? GmPosseRosterAgentProfessionText(l->agent, !(l->styles & GM_AGENT_LABEL_STYLE_NO_LEVEL))
                       : TextMakeCoded(STR_NONE);
    SetText(LabelChild(l, GM_AGENT_LABEL_CHILD_PROFESSION), text);
    FrameRequestResize(l->frameId);
}

void Refresh(Label* l) {
    RefreshName(l);
    RefreshProfession(l);
}

void ToTexts(const Label* l, uint32_t msgId, uint32_t value) {
    for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSION})
        SendValue(LabelChild(l, code), msgId, value);
}

void CreateLabel(const FrameMsgHdr* hdr) {
    // The zeros are agent, player, flags and colour. The styles are copied because later refreshes
    // test them outside creation.
    Label* l = new Label{hdr->frameId, 0, 0, 0, 0, TEXT_FONT_FLAGS, hdr->styles};
    *hdr->param = l;
    for (int32_t code : {GM_AGENT_LABEL_CHILD_PROFESSION, GM_AGENT_LABEL_CHILD_NAME}) {
        if (code == GM_AGENT_LABEL_CHILD_NAME && (l->styles & GM_AGENT_LABEL_STYLE_NO_NAME))
            continue;
        const uint32_t text = FrameCreate(hdr->frameId, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        // ToTexts sends this same message for later font flag changes, so the children start out
        // in step with the recorded fontFlags.
        SendValue(text, 80, TEXT_FONT_FLAGS);
        SetText(text, TextMakeCoded(STR_NONE));
    }
    if (l->styles & GM_AGENT_LABEL_STYLE_HALF_OPACITY)
        FrameSetOpacity(hdr->frameId, 0.5f);
    FrameSubscribe(hdr->frameId, AV_MSG_CHAR_CREATED);
    FrameSubscribe(hdr->frameId, AV_MSG_CHAR_LEVEL);
    FrameSubscribe(hdr->frameId, AV_MSG_CHAR_PROFESSIONS);
    if (!(l->styles & GM_AGENT_LABEL_STYLE_NO_NAME))
        FrameSubscribe(hdr->frameId, AV_MSG_CHAR_NAME);
}

FrameVec2 Fit(uint32_t text, FrameVec2 room) {
    return text ? FrameCalcFitDims(text, room) : FrameVec2{0, 0};
}

// The profession is fitted first, at the left, and the name gets the width left after it and the
// gap. Each is centred in height: a text 12 high in a label of 20 starts at 4.
void LayoutLabel(const Label* l, const FrameMsgSize* size) {
    const uint32_t profession = LabelChild(l, GM_AGENT_LABEL_CHILD_PROFESSION);
    const uint32_t name = LabelChild(l, GM_AGENT_LABEL_CHILD_NAME);
    // One pixel is held back from the profession's room, and the clamp keeps a label lower than
    // that from giving a negative height.
    const float height = std::max(0.0f, size->height - FramePixelSize());
    const FrameVec2 p = Fit(profession, FrameVec2{size->width, height});
    if (profession)
        FrameMove(profession, FrameVec2{0, (size->height - p.y) / 2}, p);
    if (name) {
        const float left = p.x + GM_AGENT_LABEL_GAP;
        const FrameVec2 n = Fit(name, FrameVec2{std::max(0.0f, size->width - left), size->height});
        FrameMove(name, FrameVec2{left, (size->height - n.y) / 2}, n);
    }
}

} // namespace GmPosseRosterLocal

bool GmAgentLabelGetInfo(uint32_t frameId, GmAgentLabelInfo* info) {
    if (!FrameIsValid(frameId) || !info)
        return false;
    // Starts as null so that a frame which leaves the result untouched is reported as having no
    // label. The record stays the label's own; only its values are copied out.
    const Label* l = nullptr;
    FrameSendMessage(frameId, LABEL_MSG_QUERY, nullptr, &l);
    if (!l)
        return false;
    *info = {l->agent, l->player, l->flags, l->color, l->fontFlags};
    return true;
}

int32_t GmAgentLabelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    Label* l = hdr->param ? (Label*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateLabel(hdr);
            break;
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_SIZE:
            if (l && msg)
                LayoutLabel(l, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (l && calc && calc->answer) {
                // Each text is fitted to the whole room on its own, then the widths and the gap
                // are added and the greater height taken: 30 by 12 and 50 by 14 give 80 plus the
                // gap, by 14.
                const FrameVec2 p = Fit(LabelChild(l, GM_AGENT_LABEL_CHILD_PROFESSION), calc->maxDims);
                const FrameVec2 n = Fit(LabelChild(l, GM_AGENT_LABEL_CHILD_NAME), calc->maxDims);
                *calc->answer = FrameVec2{p.x + n.x + GM_AGENT_LABEL_GAP, std::max(p.y, n.y)};
                return 0;
            }
            break;
        }
        case LABEL_MSG_QUERY:
            if (result)
                *(const Label**)result = l;
            return 0;
        case GM_AGENT_LABEL_MSG_AGENT:
            if (l) {
                // Both texts are reset first because RefreshName keeps the old text when the new
                // agent has no name yet, and a suspended label would go on showing the previous
                // agent.
                for (int32_t code : {GM_AGENT_LABEL_CHILD_NAME, GM_AGENT_LABEL_CHILD_PROFESSION})
                    SetText(LabelChild(l, code), TextMakeCoded(STR_NONE));
                l->agent = Word(msg);
                l->player = 0;
                Refresh(l);
            }
            return 0;
        case GM_AGENT_LABEL_MSG_COLOR:
            if (l) {
                // Recorded for GmAgentLabelGetInfo; the children receive the value itself.
                l->color = Word(msg);
                ToTexts(l, 78, l->color);
            }
            return 0;
        case GM_AGENT_LABEL_MSG_UPDATES:
            if (l) {
                if (Word(msg)) {
                    l->flags &= ~LABEL_FLAG_SUSPENDED;
                    // Events that arrived during the suspension were dropped, so both texts are
                    // read afresh.
                    Refresh(l);
                } else {
                    l->flags |= LABEL_FLAG_SUSPENDED;
                }
            }
            return 0;
        case GM_AGENT_LABEL_MSG_FONT_FLAGS:
            if (l) {
                l->fontFlags = Word(msg);
                ToTexts(l, 80, l->fontFlags);
            }
            return 0;
        case GM_AGENT_LABEL_MSG_PLAYER:
            if (l) {
                l->player = Word(msg);
                // The agent is still needed for the professions and for matching later events,
                // though the name comes from the player.
                l->agent = Src().playerAgent(l->player);
                Refresh(l);
            }
            return 0;
        // The message pointer is the coded text itself. It is not recorded, so the next successful
        // refresh of the name replaces it.
        case GM_AGENT_LABEL_MSG_NAME:
            if (l)
                SetText(LabelChild(l, GM_AGENT_LABEL_CHILD_NAME), (const char16_t*)msg);
            return 0;
        case GM_AGENT_LABEL_MSG_PROFESSION:
            if (l && msg) {
                const GmAgentLabelProfession* p = (const GmAgentLabelProfession*)msg;
                SetText(LabelChild(l, GM_AGENT_LABEL_CHILD_PROFESSION),
                        GmPosseRosterProfessionText(p->primary, p->secondary, p->level));
            }
            return 0;
        // Here the agent id is the message pointer's own value, while the level, profession and
        // name events point to a record that begins with it.
        case AV_MSG_CHAR_CREATED:
            if (l && l->agent && (uint32_t)(uintptr_t)msg == l->agent)
                RefreshName(l);
            return 0;
        case AV_MSG_CHAR_LEVEL:
        case AV_MSG_CHAR_PROFESSIONS:
            if (l && l->agent && Word(msg) == l->agent)
                RefreshProfession(l);
            return 0;
        case AV_MSG_CHAR_NAME:
            if (l && l->agent && Word(msg) == l->agent)
                RefreshName(l);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
