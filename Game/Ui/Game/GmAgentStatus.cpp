// GmAgentStatus: the agent status panel (see GmApi.h): one agent, or one player's agent,
// as a name line, a health bar and an energy bar, a row of status marks and the party
// flag of a fellow member in an outpost. The bars are read again every frame; presses
// select the agent (or the player) and, on interactive bars with the call key held,
// call the agent out to the party.
//
// Guarantees: the statistics come from the server, so their fractions are clamped to
// 0..1 (a NaN reads 0) before they reach a bar, and a bar's value never passes its
// lowered maximum; every child is looked up before it is used, so a panel missing one
// still works. The children this class makes itself (a bar its styles ask for, the
// bar's value against its lowered maximum) are assertions.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Game/GmAgentStatusLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"

#include <algorithm>
#include <cmath>

// Internals in a namespace of their own: the module's sources build as unity files.
namespace GmAgentStatusLocal {

// ---- what the panel reads of the game ---------------------------------------------------------
const GmAgentStatusSources s_defaultSources = {
    [](uint32_t agent) { return agent && AvValidate(agent); },
    [](uint32_t agent) { return AvGetType(agent); },
    [](uint32_t agent) { return agent && AvCharExists(agent); },
    [](uint32_t agent) { return AvCharGetFlags(agent); },
    [](uint32_t agent, AvCharStats* out) { AvCharGetStats(agent, out); },
    [](uint32_t agent, AvCharStats* out) { AvCharGetEnergy(agent, out); },
    [](uint32_t agent) -> uint32_t { return AvCharGetTeamColour(agent); },
    [](uint32_t agent) -> uint32_t { return AvCharGetComboState(agent); },
    [](uint32_t agent) { return AvCharGetAllegiance(agent); },
    [](uint32_t agent) -> uint32_t {
        // The call fills a record of four words, of which the panel uses the first as the name
        // colour.
        uint32_t record[4];
        AvCharGetNameColour(record, agent, 0);
        return record[0];
    },
    [](uint32_t agent) { return AgentExists(agent) ? AgentGetTeamToken(agent) : 0u; },
    []() -> uint32_t { return AvSelectGetTarget(); },
    []() -> uint32_t { return AvSelectGetManualTarget(); },
    [](uint32_t agent) { AvSelectSetManualTarget(agent); },
    [] { return MissionCliGetMap(); },
    [] { return MissionCliGetMissionFlags(); },
    [] { return MissionCliIsObserver(); },
    [](uint32_t player) { return CharCliPlayerGetAgent(player); },
    [] { return CharCliAgentGetControlled(); },
    [](uint32_t player) { return PartyCliFindMember(0, player, nullptr) != 0; },
    [](uint32_t player) { return PartyCliIsMemberFlag1(0, player) != 0; },
    [] { return GmChatIsCallKeyDown(); },
    [](uint32_t kind, uint32_t agent) { CharCliSendCallAgent(kind, agent); },
};
// Read on each access, so a replaced table takes effect at once in existing panels. It is not
// null, because GmAgentStatusSetSources turns null into the default table.
const GmAgentStatusSources* s_sources = &s_defaultSources;

const GmAgentStatusSources& Src() {
    return *s_sources;
}

constexpr uint32_t kMouseTakes = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER; // 17
constexpr uint32_t kMouseAll = 0xFFFFFFFF;
constexpr uint32_t kColorNone = 8;       // the bars' colour id without a colour
constexpr uint32_t kSkinOff = 9;         // no fill, the bar of a new agent
constexpr uint32_t kSkinEmpty = 8;       // an empty bar
constexpr uint32_t kSkinDisabled = 2;    // a disabled panel's
constexpr uint32_t kSkinEnergy = 3;
constexpr uint32_t kSkinHealth = 5;      // also the team colour's and a full bar's
constexpr uint32_t kColorGone = 7;       // the team colour of an agent that has gone
constexpr uint32_t kStatDead = 0x10;     // statistics flag: the number reads 0
constexpr uint32_t kStatShort = 0x20;    // the bar is 0.8 of its length
constexpr float kShortScale = 0.8f;
// Divide the change rate, taken times the maximum, into the number of marks on a bar;
// GmAgentStatusBarValues does the sum.
constexpr float kEnergyMarkDivisor = 0.33f, kHealthMarkDivisor = 2.0f;
constexpr uint32_t kCharDead = 0x10;
// The kind passed with a call to the party. A dead agent gets the one call for death; otherwise
// each bar the panel has makes its own.
constexpr uint32_t kCallDead = 0, kCallHealth = 1, kCallEnergy = 5;
// Sent to the parent in an outpost, both after a press and when the followed agent is the manual
// target.
constexpr uint32_t kNotifyOutpost = 6;
constexpr uint32_t kMsgMarksAgent = 70;
// The name line's messages.
enum : uint32_t { kNameAgent = 70, kNameColor = 71, kNameEnabled = 72, kNameFlags = 73, kNamePlayer = 74 };
constexpr uint32_t kNameFlagsInitial = 16;
// Bars: the highlight messages.
constexpr uint32_t kBarHover = 80, kBarTarget = 83;

// The skins of a character's health bar by its statistics flags, the first that holds.
struct HealthSkin {
    uint32_t flag;
    uint32_t skin;
};
// The order decides: a status of 0x41 matches the first row and gives skin 7, though 0x1 is set
// too. If no row matches, RefreshBars keeps kSkinHealth.
constexpr HealthSkin kHealthSkins[] = {{0x40, 7}, {0x1, 0}, {0x400, 1}};

// The party flag's images, shared by all panels and tied to the registration of the image class.
HFrameImageList s_imageList;

// NaN needs its own test, because std::clamp compares and every comparison with NaN is false, so
// it would come out unchanged. 1.3 becomes 1 and -0.2 becomes 0.
float Fraction(float f) {
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

bool InOutpost() {
    return Src().mapKind() == MISSION_MAP_OUTPOST;
}

// Sends a word's address (the name line's and the marks' records are one word).
void SendWord(uint32_t frame, uint32_t msgId, uint32_t word) {
    if (frame)
        FrameSendMessage(frame, msgId, &word, nullptr);
}
// Carries the value in the pointer itself, where SendWord passes an address. Which one to use
// depends on the receiver, and mixing them up would make it read an address as a number or a
// number as an address. Frame 0 is skipped, so callers can pass a failed child lookup.
void SendValue(uint32_t frame, uint32_t msgId, uint32_t value) {
    if (frame)
        FrameSendMessage(frame, msgId, (void*)(uintptr_t)value, nullptr);
}
// A message without a record thus reads as 0: no agent, no player, or off.
uint32_t Word(const void* record) {
    return record ? *(const uint32_t*)record : 0;
}

// Controller of one panel. Its state is three words, the agent, the player and the flags; the
// children are looked up when needed and redrawn from that state by the Refresh methods. A change
// therefore updates m_flags first and refreshes afterwards.
class CGmAgentStatus final : public CUiFrame {
public:
    // Handles the panel's own and subscribed messages. True means that the answer is set and the
    // default handling has run, false that the message is not one of these. The controller may be
    // null, in which case a listed message still gets its default handling.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        CGmAgentStatus* self = GmBoundController<CGmAgentStatus>(hdr);
        switch (hdr->msgId) {
            case GM_AGENT_STATUS_MSG_AGENT:
                if (self)
                    self->FollowAgent(Word(msg));
                break;
            case GM_AGENT_STATUS_MSG_ENABLE:
                if (self)
                    self->Enable(Word(msg) != 0);
                break;
            case GM_AGENT_STATUS_MSG_PLAYER:
                if (self)
                    self->FollowPlayer(Word(msg));
                break;
            case GM_AGENT_STATUS_MSG_MANUAL_TARGET:
                if (self)
                    self->SetManualTargetFlag(Word(msg) != 0);
                break;
            // Passed on to the name line under the next higher id, 74 as 75 and 75 as 76, with
            // payload and result untouched.
            case 74:
            case 75:
                if (self)
                    if (const uint32_t name = FrameGetChild(self->m_frameId, GM_AGENT_STATUS_CHILD_NAME))
                        FrameSendMessage(name, hdr->msgId + 1, msg, result);
                break;
            // Here the agent id is the pointer value itself, so it is not tested for null; the
            // status, selection and member flag messages below point to records and are.
            case AV_MSG_CHAR_CREATED:
            case AV_MSG_CHAR_DESTROYED:
                if (self)
                    self->OnPresence((uint32_t)(uintptr_t)msg, hdr->msgId == AV_MSG_CHAR_CREATED);
                break;
            case AV_MSG_CHAR_STATUS:
                if (self && msg)
                    self->OnCharFlags((const uint32_t*)msg);
                break;
            case AV_MSG_SELECTION:
                if (self && msg)
                    self->UpdateManualTarget(((const AvSelectionMsg*)msg)->manual);
                break;
            case GM_UI_MSG_PARTY_MEMBER_FLAG:
                if (self && msg)
                    self->OnMemberFlag((const PartyUiPair*)msg);
                break;
            default:
                return false;
        }
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    // The children come first, since FollowAgent fills them. The subscriptions follow last, when
    // the panel already shows its first state.
    void OnCreate(void* record) override {
        // The record points to a pointer-sized slot whose value is the agent id; without a record
        // the panel starts empty.
        const uint32_t agent = record ? (uint32_t)(uintptr_t) * (void* const*)record : 0;
        BuildChildren();
        FollowAgent(agent);
        // A panel without bars needs no tick, and OnTick asserts that there is one.
        if (HasBar())
            FrameSubscribe(m_frameId, FRAME_MSG_TICK);
        for (uint32_t id : {(uint32_t)AV_MSG_CHAR_CREATED, (uint32_t)AV_MSG_CHAR_DESTROYED,
                            (uint32_t)AV_MSG_CHAR_STATUS, (uint32_t)AV_MSG_SELECTION})
            FrameSubscribe(m_frameId, id);
    }

    void OnTick(void*) override {
        ASSERTMSG(HasBar(), "FrameTestStyles(frameId, AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH)");
        RefreshBars();
    }

    // A record means that the mouse is over the panel and null that it has left. The highlight
    // messages go out only when the flag really changes.
    void OnMouseHover(void* record) override {
        const uint32_t flags =
            record ? m_flags | AGENT_STATUS_FLAG_MOUSE : m_flags & ~(uint32_t)AGENT_STATUS_FLAG_MOUSE;
        if (flags != m_flags) {
            m_flags = flags;
            RefreshHighlights();
        }
    }

    // A press can do two things in turn: call the agent out to the party, then select it. The call
    // does not replace the selection.
    void OnMouseDown(void* record) override {
        const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
        if (!mouse || mouse->button != 0)
            return;
        const bool twice = mouse->flag & 1;
        const bool interactive = Styles(AGENT_STATUS_STYLE_INTERACTIVE);
        // Needs all of it at once: an interactive panel, at least one bar, the call key held and
        // an agent that is a character.
        if (interactive && HasBar() && Src().callKeyDown() && Src().isCharacter(m_agent)) {
            if (m_flags & AGENT_STATUS_FLAG_DEAD) {
                Src().callAgent(kCallDead, m_agent);
            } else {
                if (Styles(AGENT_STATUS_STYLE_SHOW_ENERGY))
                    Src().callAgent(kCallEnergy, m_agent);
                if (Styles(AGENT_STATUS_STYLE_SHOW_HEALTH))
                    Src().callAgent(kCallHealth, m_agent);
            }
        }
        // FLAG_NO_INTERACT is missing in a single case, a double press on a panel that is not
        // interactive. Interactive panels keep it for double presses too and just add
        // FLAG_DBL_CLICK.
        uint32_t flags;
        if (interactive)
            flags = UiMsgGameSelect::FLAG_NO_INTERACT | UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                    (twice ? UiMsgGameSelect::FLAG_DBL_CLICK : 0u);
        else
            flags = twice ? UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK
                          : UiMsgGameSelect::FLAG_NO_INTERACT | UiMsgGameSelect::FLAG_DUE_TO_CLICK;
        // Copied to a local because the broadcast may destroy this controller; after it, no member
        // may be read.
        const uint32_t frameId = m_frameId;
        // A panel that follows a player selects by player id, which works even while that player
        // has no agent.
        if (m_player) {
            const UiMsgGameSelect select = {flags, m_player};
            FrameBroadcastMessage(UI_MSG_GAME_SELECT_PLAYER, &select, nullptr);
        } else {
            const UiMsgGameSelect select = {flags, m_agent};
            FrameBroadcastMessage(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
        }
        // A subscriber may have torn the panel down.
        if (FrameIsValid(frameId) && InOutpost())
            FrameNotifyParent(frameId, kNotifyOutpost, (void*)(uintptr_t)1, nullptr);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        const float w = calc->maxDims.x, h = calc->maxDims.y;
        FrameVec2 size;
        // A compact panel is a strip along its longer side, 8% of that side thick, limited by the
        // shorter side and at least 4. 200 by 50 gives 200 by 16; 20 by 10 would give 1.6 and
        // becomes 20 by 4. Other panels have the full width and a height of 22.
        if (Styles(AGENT_STATUS_STYLE_COMPACT))
            size = w >= h ? FrameVec2{w, std::max(std::min(0.08f * w, h), 4.0f)}
                          : FrameVec2{std::max(std::min(0.08f * h, w), 4.0f), h};
        else
            size = FrameVec2{w, 22};
        // Room for the second bar, equal to the height that Layout gives the energy bar.
        if (Styles(AGENT_STATUS_STYLE_SHOW_ENERGY) && Styles(AGENT_STATUS_STYLE_SHOW_HEALTH))
            size.y += 12;
        *calc->answer = size;
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (size && (size->width || size->height))
            Layout(size->width, size->height);
    }

    // These three are public because GmAgentStatusGetInfo copies them out.
    uint32_t m_agent = 0;
    // 0 while the panel follows an agent directly; otherwise m_agent is the agent this player had
    // when FollowPlayer ran.
    uint32_t m_player = 0;
    // AGENT_STATUS_FLAG bits. They choose the name colour, the highlights and whether the bars are
    // live.
    uint32_t m_flags = 0;

private:
    bool Styles(uint32_t mask) const { return FrameTestStyles(m_frameId, mask) != 0; }
    // Either bar is enough, as FrameTestStyles answers with the bits of the mask that are set.
    bool HasBar() const { return Styles(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH); }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Makes the children that the styles ask for, once at creation. The other methods look each
    // child up and so cope with those left out here.
    void BuildChildren() {
        const bool compact = Styles(AGENT_STATUS_STYLE_COMPACT), party = Styles(AGENT_STATUS_STYLE_PARTY);
        if (Styles(AGENT_STATUS_STYLE_ACTION_MENU))
            FrameCreate(m_frameId, FRAME_STYLE_PARENT_RELAYOUT, GM_AGENT_STATUS_CHILD_ACTION_MENU, GmCoreActionProc,
                        nullptr, nullptr);
        // Interactive panels have no name line; they show the number on the bar instead.
        if (!Styles(AGENT_STATUS_STYLE_INTERACTIVE)) {
            // Both cases without marks add 0x1000: a party line goes from 0x4100 to 0x5100, and
            // any other line becomes 0x1100.
            uint32_t styles = FRAME_STYLE_PARENT_RELAYOUT;
            if (party)
                styles = Styles(AGENT_STATUS_STYLE_NO_MARKS) ? 0x5100 : 0x4100;
            else if (Styles(AGENT_STATUS_STYLE_NO_MARKS))
                styles = 0x1100;
            if (Styles(AGENT_STATUS_STYLE_FULL_NON_CHAR))
                styles |= 0x8000;
            const uint32_t name =
                FrameCreate(m_frameId, styles, GM_AGENT_STATUS_CHILD_NAME, GmAgentLabelProc, nullptr, nullptr);
            FrameSetMouseFlags(name, 0, kMouseAll);
            SendWord(name, kNameFlags, kNameFlagsInitial);
        }
        const uint32_t barStyles = FRAME_STYLE_PARENT_RELAYOUT | UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS |
                                   (compact ? UI_CTL_PROGRESS_STYLE_WIDE_FRAME : 0u) |
                                   (party ? UI_CTL_PROGRESS_STYLE_DIM : 0u);
        // Health and energy bars are built alike, behind the name line at depth -1 and without
        // mouse input, so presses go to the panel. GM_AGENT_STATUS_BAR_FULL is the scale that
        // GmAgentStatusBarValues converts the fractions to.
        for (const auto& [style, code] : {std::pair{AGENT_STATUS_STYLE_SHOW_HEALTH, GM_AGENT_STATUS_CHILD_HEALTH},
                                          std::pair{AGENT_STATUS_STYLE_SHOW_ENERGY, GM_AGENT_STATUS_CHILD_ENERGY}}) {
            if (!Styles(style))
                continue;
            const uint32_t bar = FrameCreate(m_frameId, barStyles, code, UiCtlProgressProc, nullptr, nullptr);
            FrameSetDepthLayer(bar, -1);
            FrameSetMouseFlags(bar, 0, kMouseAll);
            SendValue(bar, 74, GM_AGENT_STATUS_BAR_FULL);
        }
        // Either style alone is enough to leave the marks out.
        if (!Styles(AGENT_STATUS_STYLE_INTERACTIVE | AGENT_STATUS_STYLE_NO_MARKS)) {
            const uint32_t marks = FrameCreate(m_frameId, FRAME_STYLE_PARENT_RELAYOUT, GM_AGENT_STATUS_CHILD_MARKS,
                                               GmAgentStatusDotProc, nullptr, nullptr);
            FrameSetMouseFlags(marks, 0, kMouseAll);
        }
    }

    // ---- following ----
    void FollowAgent(uint32_t agent) {
        // Player 0 drops a player followed before.
        Follow(agent, 0);
    }
    void FollowPlayer(uint32_t player) {
        // The player's agent is resolved here once. The party flag comes after Follow because its
        // conditions read the new agent and player.
        Follow(Src().playerAgent(player), player);
        RefreshPartyFlag();
    }
    // The one place where the followed agent changes. It rebuilds the flags from the game's
    // present state, since the messages report later changes only, and then pushes everything to
    // the children again. Following the same agent once more is allowed and works as a full
    // refresh.
    void Follow(uint32_t agent, uint32_t player) {
        // A different agent first strips the bars of colour and fill; RefreshBars below then sends
        // the final skin for it.
        if (agent != m_agent)
            for (int32_t code : {GM_AGENT_STATUS_CHILD_ENERGY, GM_AGENT_STATUS_CHILD_HEALTH}) {
                SendValue(Child(code), 85, kColorNone);
                SendValue(Child(code), 84, kSkinOff);
            }
        m_agent = agent;
        m_player = player;
        // Every flag from nothing: a disabled panel is enabled by a new agent.
        m_flags = 0;
        // Asks whether the agent is a character before reading its character flags. From here on
        // OnCharFlags keeps the bit current.
        if (Src().isCharacter(agent) && (Src().charFlags(agent) & kCharDead))
            m_flags |= AGENT_STATUS_FLAG_DEAD;
        if (agent && agent == Src().manualTarget())
            m_flags |= AGENT_STATUS_FLAG_MANUAL_TARGET;
        if (FrameHasMouseFocus(m_frameId))
            m_flags |= AGENT_STATUS_FLAG_MOUSE;
        // Applies to panels with the presence style. Agent 0 counts as absent as well when the
        // default sources are in use, as they call it invalid.
        if (Styles(AGENT_STATUS_STYLE_PRESENCE) && !Src().valid(agent))
            m_flags |= AGENT_STATUS_FLAG_ABSENT;
        RefreshHighlights();
        RefreshNameColor();
        if (Styles(AGENT_STATUS_STYLE_ACTION_MENU))
            SendValue(Child(GM_AGENT_STATUS_CHILD_ACTION_MENU), GM_CORE_ACTION_MSG_AGENT, agent);
        // The name line gets one of two messages, so a player's line can be set up even if the
        // agent is 0.
        if (player)
            SendWord(Child(GM_AGENT_STATUS_CHILD_NAME), kNamePlayer, player);
        else
            SendWord(Child(GM_AGENT_STATUS_CHILD_NAME), kNameAgent, agent);
        // The flags were just rebuilt without the disabled bit, so this shows marks that Enable
        // had hidden.
        if (const uint32_t marks = Child(GM_AGENT_STATUS_CHILD_MARKS)) {
            SendWord(marks, kMsgMarksAgent, agent);
            FrameShow(marks, !(m_flags & AGENT_STATUS_FLAG_DISABLED));
        }
        // Gives the panel back the mouse input that Enable may have taken from it.
        FrameSetMouseFlags(m_frameId, kMouseTakes, 0);
        // The flag was already set above, so this call matters mainly in an outpost, where it
        // tells the parent that the followed agent is the manual target.
        UpdateManualTarget(Src().manualTarget());
        RefreshBars();
        // The layout depends on the agent, because Layout places the name according to the agent's
        // type.
        FrameInvalidateLayout(m_frameId);
    }

    void Enable(bool enabled) {
        m_flags = enabled ? m_flags & ~(uint32_t)AGENT_STATUS_FLAG_DISABLED : m_flags | AGENT_STATUS_FLAG_DISABLED;
        if (const uint32_t marks = Child(GM_AGENT_STATUS_CHILD_MARKS))
            FrameShow(marks, enabled);
        SendWord(Child(GM_AGENT_STATUS_CHILD_NAME), kNameEnabled, enabled ? 1u : 0u);
        // In an outpost a disabled panel goes on taking presses and hovering; elsewhere it loses
        // all mouse input until it is enabled or follows an agent again.
        if (enabled || InOutpost())
            FrameSetMouseFlags(m_frameId, kMouseTakes, kMouseAll);
        else
            FrameSetMouseFlags(m_frameId, 0, kMouseAll);
        // Must follow the change of m_flags: the disabled bit decides between live values and an
        // empty bar with the disabled skin.
        RefreshBars();
        RefreshNameColor();
    }

    // Sets the mark as told without comparing agents. A later selection message can change it
    // again through UpdateManualTarget.
    void SetManualTargetFlag(bool on) {
        m_flags = on ? m_flags | AGENT_STATUS_FLAG_MANUAL_TARGET : m_flags & ~(uint32_t)AGENT_STATUS_FLAG_MANUAL_TARGET;
        RefreshHighlights();
        RefreshNameColor();
        RefreshBars();
    }

    // The manual target changed: in an outpost a panel keeps its mark when the target
    // moves elsewhere (the party window's lines stay marked while the party gathers).
    void UpdateManualTarget(uint32_t manual) {
        // Kept so that the highlights and the name are redrawn only if the mark flips. The parent,
        // by contrast, is told each time the agent matches in an outpost.
        const uint32_t before = m_flags;
        const bool outpost = InOutpost();
        if (m_agent && m_agent == manual) {
            m_flags |= AGENT_STATUS_FLAG_MANUAL_TARGET;
            if (outpost)
                FrameNotifyParent(m_frameId, kNotifyOutpost, (void*)(uintptr_t)1, nullptr);
        } else if (!outpost) {
            m_flags &= ~(uint32_t)AGENT_STATUS_FLAG_MANUAL_TARGET;
        }
        if (FrameIsValid(m_frameId) && ((before ^ m_flags) & AGENT_STATUS_FLAG_MANUAL_TARGET)) {
            RefreshHighlights();
            RefreshNameColor();
        }
    }

    void OnPresence(uint32_t agent, bool present) {
        // Agent 0 is refused explicitly, as an empty panel would otherwise match a message about
        // agent 0.
        if (!Styles(AGENT_STATUS_STYLE_PRESENCE) || !agent || agent != m_agent)
            return;
        m_flags = present ? m_flags & ~(uint32_t)AGENT_STATUS_FLAG_ABSENT : m_flags | AGENT_STATUS_FLAG_ABSENT;
        RefreshNameColor();
    }

    void OnCharFlags(const uint32_t* words) {
        // Word 0 is the agent, word 1 the flags and word 2 the mask of flags that the message
        // concerns. With {agent, 0x10, 0x10} the panel turns dead and with {agent, 0, 0x10} alive
        // again; {agent, 0x10, 0x1} is ignored because the mask lacks the bit.
        if (words[0] != m_agent || !m_agent || !(words[2] & kCharDead))
            return;
        m_flags = (words[1] & kCharDead) ? m_flags | AGENT_STATUS_FLAG_DEAD : m_flags & ~(uint32_t)AGENT_STATUS_FLAG_DEAD;
        RefreshNameColor();
    }

    void OnMemberFlag(const PartyUiPair* pair) {
        // Party 0 is the one the sources are asked about too. The first word of the entry is
        // compared as the player id, and ShowPartyFlag then reads the flag's state from the
        // sources.
        if (pair->party != 0 || !pair->entry || !m_player || *(const uint32_t*)pair->entry != m_player)
            return;
        ShowPartyFlag();
    }

    // ---- the party-flag image ----
    void RefreshPartyFlag() {
        // The image is destroyed and, if still wanted, made anew, so a panel holds at most one
        // however often it follows a player.
        if (const uint32_t old = Child(GM_AGENT_STATUS_CHILD_PARTY_FLAG))
            FrameDestroy(old);
        // The flag is for a fellow member of the own party: not for the player's own character,
        // not outside an outpost and not while observing.
        const bool wanted = m_player && Src().ownPartyMember(m_player) && m_agent != Src().controlledAgent() &&
                            InOutpost() && !Src().observer();
        if (!wanted) {
            FrameUnsubscribe(m_frameId, GM_UI_MSG_PARTY_MEMBER_FLAG);
            return;
        }
        const uint32_t image =
            FrameCreate(m_frameId, 0, GM_AGENT_STATUS_CHILD_PARTY_FLAG, GmAgentStatusImageProc, nullptr, nullptr);
        FrameSetDepthLayer(image, 1);
        FrameSetMouseFlags(image, 0, kMouseAll);
        FrameSubscribe(m_frameId, GM_UI_MSG_PARTY_MEMBER_FLAG);
        ShowPartyFlag();
    }
    void ShowPartyFlag() {
        const uint32_t image = Child(GM_AGENT_STATUS_CHILD_PARTY_FLAG);
        if (!image)
            return;
        // A member whose flag is off keeps the hidden image, so that a later flag message only has
        // to show it.
        FrameShow(image, Src().memberFlag(m_player));
        FrameInvalidateContent(image);
        FrameInvalidateLayout(m_frameId);
    }

    // ---- colours and highlights ----
    void RefreshNameColor() {
        // The full mask returns all styles of the frame, which GmAgentStatusNameColor needs to
        // test the highlight style itself.
        SendWord(Child(GM_AGENT_STATUS_CHILD_NAME), kNameColor,
                 GmAgentStatusNameColor(m_flags, FrameTestStyles(m_frameId, 0xFFFFFFFF)));
    }
    void RefreshHighlights() {
        if (!Styles(AGENT_STATUS_STYLE_HIGHLIGHT))
            return;
        // Both bars get both states. For a bar that does not exist, Child gives 0 and SendValue
        // skips it.
        for (int32_t code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY}) {
            SendValue(Child(code), kBarHover, (m_flags & AGENT_STATUS_FLAG_MOUSE) ? 1u : 0u);
            SendValue(Child(code), kBarTarget, (m_flags & AGENT_STATUS_FLAG_MANUAL_TARGET) ? 1u : 0u);
        }
    }

    // ---- the bars ----
    void RefreshBars() {
        // Runs on every tick and after changes of state. Each bar ends in one of three ways: live
        // statistics, a full bar for a valid agent that is no character (health alone, by style),
        // or an empty bar. Disabled always means empty.
        const bool live = !(m_flags & AGENT_STATUS_FLAG_DISABLED) && Src().isCharacter(m_agent);
        const uint32_t emptySkin = (m_flags & AGENT_STATUS_FLAG_DISABLED) ? kSkinDisabled : kSkinEmpty;
        if (Styles(AGENT_STATUS_STYLE_SHOW_ENERGY)) {
            const uint32_t bar = Child(GM_AGENT_STATUS_CHILD_ENERGY);
            ASSERTMSG(bar, "energyFrame");
            if (live) {
                AvCharStats stats = {};
                Src().energy(m_agent, &stats);
                ShowStats(bar, stats, kSkinEnergy, kColorNone, kEnergyMarkDivisor, 0, 1.0f);
            } else {
                Empty(bar, emptySkin);
            }
        }
        if (Styles(AGENT_STATUS_STYLE_SHOW_HEALTH)) {
            const uint32_t bar = Child(GM_AGENT_STATUS_CHILD_HEALTH);
            ASSERTMSG(bar, "healthFrame");
            if (live) {
                AvCharStats stats = {};
                Src().health(m_agent, &stats);
                uint32_t skin = kSkinHealth, color = kColorNone;
                if (Styles(AGENT_STATUS_STYLE_TEAM_COLOR)) {
                    // With the team colour style the colour id carries the information and the
                    // skin stays kSkinHealth; the status flags are not looked at for the skin. An
                    // agent no longer valid gets kColorGone.
                    color = Src().valid(m_agent) ? Src().colorId(m_agent) : kColorGone;
                } else {
                    for (const HealthSkin& row : kHealthSkins)
                        if (stats.status & row.flag) {
                            skin = row.skin;
                            break;
                        }
                }
                const float scale = (stats.status & kStatShort) ? kShortScale : 1.0f;
                // The smallest number for health is 1, so a character barely alive does not read
                // 0; energy passes 0 because it can really run out.
                ShowStats(bar, stats, skin, color, kHealthMarkDivisor, 1, scale);
            } else if (!(m_flags & AGENT_STATUS_FLAG_DISABLED) && Src().valid(m_agent) &&
                       Styles(AGENT_STATUS_STYLE_FULL_NON_CHAR)) {
                // There are no statistics to ask for here, so a constant record at full value and
                // full cap takes their place.
                const AvCharStats full = {1.0f, 0, 0.0f, 1.0f, 0};
                ShowStats(bar, full, kSkinHealth, kColorNone, kHealthMarkDivisor, 1, 1.0f);
            } else {
                Empty(bar, emptySkin);
            }
        }
    }

    // Sends a complete picture of one bar: value, text, lowered maximum, marks, colour and skin.
    // Empty sends the same six messages, so a new one must be added to both or the state of an
    // earlier agent would remain.
    void ShowStats(uint32_t bar, const AvCharStats& stats, uint32_t skin, uint32_t color, float divisor,
                   uint32_t minNumber, float scale) {
        ASSERTMSG(bar, "progressFrame");
        if (!bar)
            return;
        const GmAgentStatusBar shown = GmAgentStatusBarValues(stats, divisor, minNumber, scale,
                                                              Styles(AGENT_STATUS_STYLE_INTERACTIVE));
        SendValue(bar, 72, shown.value);
        // Stays null unless the panel is interactive. The text message is sent either way.
        const char16_t* text = nullptr;
        if (shown.hasText) {
            const TextParam params[] = {TextParamNumber(1, shown.number), TEXT_PARAM_END};
            text = TextMakeCodedParams(GM_AGENT_STATUS_TEXT_NUMBER, params);
        }
        FrameSendMessage(bar, 76, (void*)text, nullptr);
        SendValue(bar, 81, shown.lowMax);
        // The marks are signed and pass through an unsigned value: -3 travels as 0xFFFFFFFD, and
        // the bar has to read it back as signed.
        SendValue(bar, 82, (uint32_t)shown.marks);
        SendValue(bar, 85, color);
        SendValue(bar, 84, skin);
    }

    static void Empty(uint32_t bar, uint32_t skin) {
        SendValue(bar, 72, 0);
        FrameSendMessage(bar, 76, nullptr, nullptr);
        SendValue(bar, 81, GM_AGENT_STATUS_BAR_FULL);
        SendValue(bar, 82, 0);
        SendValue(bar, 85, kColorNone);
        SendValue(bar, 84, skin);
    }

    // ---- layout ----
    void Layout(float w, float h) {
        // One rectangle is handed from child to child. Those with a consume flag take their share
        // out of it, so the order of the calls below is the order in which space is given away.
        FrameRect margins = {0, 0, w, h};
        if (Styles(AGENT_STATUS_STYLE_ACTION_MENU)) {
            const uint32_t menu = Child(GM_AGENT_STATUS_CHILD_ACTION_MENU);
            ASSERTMSG(menu, "childFrame");
            if (menu)
                FrameSetMargins(menu, FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins,
                                nullptr);
            FrameMarginsInset(3, FRAME_MARGINS_RIGHT, &margins);
        }
        const uint32_t health = Child(GM_AGENT_STATUS_CHILD_HEALTH), energy = Child(GM_AGENT_STATUS_CHILD_ENERGY);
        // Energy takes 12 from the bottom first and health fills the rest: of the usual 34, made
        // of 22 and 12, health keeps 22. Health does not consume, so the flag, marks and name are
        // laid out over it.
        if (health && energy) {
            FrameMarginsParams params = {};
            params.inputMask = FrameMarginsParams::INPUT_HEIGHT;
            params.height = 12;
            FrameSetMargins(energy, FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_FILL_H | FRAME_MARGINS_BOTTOM, &margins,
                            &params);
            FrameSetMargins(health, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, nullptr);
        } else if (health || energy) {
            // A single bar takes the whole rectangle, whichever of the two it is.
            FrameSetMargins(health ? health : energy, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, nullptr);
        }
        FrameMarginsInset(3, FRAME_MARGINS_RIGHT, &margins);
        FrameMarginsInset(4, FRAME_MARGINS_TOP, &margins);
        if (const uint32_t image = Child(GM_AGENT_STATUS_CHILD_PARTY_FLAG))
            FrameSetMargins(image, FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins,
                            nullptr);
        const uint32_t marks = Child(GM_AGENT_STATUS_CHILD_MARKS);
        // Hidden marks get no space, which leaves their width to the name.
        if (marks && FrameIsShown(marks)) {
            FrameSetMargins(marks, FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER, &margins,
                            nullptr);
            FrameMarginsInset(4, FRAME_MARGINS_TOP, &margins);
        }
        if (const uint32_t name = Child(GM_AGENT_STATUS_CHILD_NAME)) {
            // Characters have their name on the left, other agents in the centre, unless the style
            // treats them like characters.
            if (Styles(AGENT_STATUS_STYLE_FULL_NON_CHAR) || Src().type(m_agent) == GM_AGENT_TYPE_CHARACTER) {
                FrameMarginsInset(2, FRAME_MARGINS_RIGHT, &margins);
                FrameSetMargins(name, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins, nullptr);
            } else {
                FrameSetMargins(name, FRAME_MARGINS_CENTER, &margins, nullptr);
            }
        }
    }
};

// Which image of the registered strip is painted.
constexpr uint32_t kPartyFlagImage = 1;
// Asks a panel's class for its controller (GmAgentStatusGetInfo).
constexpr uint32_t kMsgQuery = 0x7FFFFF10;

} // namespace GmAgentStatusLocal

using GmAgentStatusLocal::CGmAgentStatus;

// The table is not copied, so it must outlive its use. Null brings back the default sources.
void GmAgentStatusSetSources(const GmAgentStatusSources* sources) {
    GmAgentStatusLocal::s_sources = sources ? sources : &GmAgentStatusLocal::s_defaultSources;
}

const GmAgentStatusSources* GmAgentStatusGetSources() {
    return GmAgentStatusLocal::s_sources;
}

// The first state that holds wins: disabled, dead, absent, then target. A dead manual target
// therefore gets the dead colour, and the target colour also needs the highlight style.
uint32_t GmAgentStatusNameColor(uint32_t flags, uint32_t styles) {
    if (flags & AGENT_STATUS_FLAG_DISABLED)
        return GM_AGENT_STATUS_NAME_DISABLED;
    if (flags & AGENT_STATUS_FLAG_DEAD)
        return GM_AGENT_STATUS_NAME_DEAD;
    if (flags & AGENT_STATUS_FLAG_ABSENT)
        return GM_AGENT_STATUS_NAME_ABSENT;
    if ((flags & AGENT_STATUS_FLAG_MANUAL_TARGET) && (styles & AGENT_STATUS_STYLE_HIGHLIGHT))
        return GM_AGENT_STATUS_NAME_TARGET;
    return GM_AGENT_STATUS_NAME_NORMAL;
}

// Turns raw statistics into what a bar shows, without touching a frame. The value is limited by
// the cap: value 0.9 with cap 0.5 fills half the bar.
GmAgentStatusBar GmAgentStatusBarValues(const AvCharStats& stats, float divisor, uint32_t minNumber, float scale,
                                        bool interactive) {
    const float current = GmAgentStatusLocal::Fraction(stats.value), lowMax = GmAgentStatusLocal::Fraction(stats.cap);
    const float m = std::min(current, lowMax);
    GmAgentStatusBar bar = {};
    const float full = (float)GM_AGENT_STATUS_BAR_FULL;
    // At full length the lowered maximum is the cap. As m is at most the cap and rounding keeps
    // the order, the assertion holds.
    if (scale == 1.0f) {
        bar.value = (uint32_t)std::lround(m * full);
        bar.lowMax = (uint32_t)std::lround(lowMax * full);
        ASSERTMSG(bar.value <= bar.lowMax, "progressCurr <= progressLowMax");
    } else {
        // A shortened bar ends at scale times its length whatever the cap, while the cap still
        // limits m. With m 0.5 and scale 0.8 the value is 0.4 of the full bar and the lowered
        // maximum 0.8.
        bar.value = (uint32_t)std::lround(scale * m * full);
        bar.lowMax = (uint32_t)std::lround(scale * full);
    }
    if (interactive) {
        bar.hasText = true;
        // The 0.001 keeps float error from losing a point: 99.9995 still reads 100. With maximum
        // 480 and m 0.001 the product 0.48 is raised to a minNumber of 1. The dead flag bypasses
        // the minimum and gives 0.
        bar.number = (stats.status & GmAgentStatusLocal::kStatDead)
                         ? 0
                         : (uint32_t)std::floor(std::max((float)minNumber, m * (float)stats.max) + 0.001f);
        // The sign of the rate is kept. Health at 0.0125 per unit of 480 is 6, divided by 2 gives
        // 3 marks; energy at 0.033 of 30 is 0.99, divided by 0.33 also gives 3. A result that is
        // not finite is replaced by 0, since rounding it to an integer has no defined value.
        const float marks = stats.rate * (float)stats.max / divisor;
        bar.marks = std::isfinite(marks) ? (int32_t)std::lround(marks) : 0;
    }
    return bar;
}

// Reads a panel's state from outside. It returns false, leaving info untouched, for an invalid
// frame, a null info or a frame that is no agent status panel.
bool GmAgentStatusGetInfo(uint32_t frameId, GmAgentStatusInfo* info) {
    if (!FrameIsValid(frameId) || !info)
        return false;
    // Stays null when the frame's class does not answer the query. The cast then turns away null
    // and controllers of other classes alike.
    CUiFrame* bound = nullptr;
    FrameSendMessage(frameId, GmAgentStatusLocal::kMsgQuery, nullptr, &bound);
    const CGmAgentStatus* panel = dynamic_cast<const CGmAgentStatus*>(bound);
    if (!panel)
        return false;
    *info = {panel->m_agent, panel->m_player, panel->m_flags};
    return true;
}

int32_t GmAgentStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the message reaches UiCtlInstance. The frame's param slot holds the
    // controller as a CUiFrame pointer, the type that GmAgentStatusGetInfo expects back.
    if (hdr->msgId == GmAgentStatusLocal::kMsgQuery) {
        if (result && hdr->param)
            *(CUiFrame**)result = (CUiFrame*)*hdr->param;
        return 0;
    }
    return UiCtlInstance<CGmAgentStatus>(hdr, msg, result);
}

// Frame procedure of the party flag image. It has no state of its own: the panel shows, hides and
// places it, and it paints one fixed image.
int32_t GmAgentStatusImageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            GmClassArtMake(&GmAgentStatusLocal::s_imageList,
                           GmClassArt{GM_AGENT_STATUS_PARTY_FLAG_ART, 2, ImgDims{32, 32}, ImgDims{128, 32}, 3},
                           "!s_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            GmClassArtRelease(&GmAgentStatusLocal::s_imageList);
            return 0;
        case FRAME_MSG_PAINT:
            GmClassArtPaint(hdr->frameId, (const FrameMsgPaint*)msg, GmAgentStatusLocal::s_imageList,
                            GmAgentStatusLocal::kPartyFlagImage);
            // Unlike the size and class messages, painting goes on to the default handling.
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The image asks for 24 by 24, less than the 32 by 32 of its art.
            if (calc && calc->answer)
                *calc->answer = FrameVec2{24, 24};
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
