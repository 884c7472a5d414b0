// GmSkBar: the skill bar and its slots (see GmSkBar.h).
#include "Game/Ui/Game/GmSkBar.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Game/Ui/Game/GmTipSkill.h"

#include <cmath>
#include <limits>
#include <new>

namespace GmSkBarLocal {

// Both values lie outside what the bar itself sends, so the first mode a slot receives differs
// from its stored one and sets the tooltip placement. 4 is also one past the last row of kModes,
// which lets PlaceBackground skip a bar whose edge is not yet chosen.
constexpr uint32_t EDGE_UNSET = 4, TYPE_UNSET = 2;
// The style bits a bar hands down from its own frame to each slot; its other styles stay on the
// bar.
constexpr uint32_t SLOT_STYLES_PASSED = 0x1000 | 0x2000 | 0x4000;
constexpr uint32_t ICON_STYLES = 0x2080;
constexpr uint32_t SLOT_MOUSE_FLAGS = FRAME_MOUSE_DROP;
// The art is the background frame's only content, so it takes the first layer.
constexpr uint32_t ART_FLAGS = 26, ART_LAYER = 1, ART_TEXOP = 7;
constexpr uint32_t DARKENER_COLOUR = 0xA0000000, DARKENER_MATERIAL_FLAGS = 992;
constexpr int32_t DARKENER_DEPTH = 2;
constexpr uint32_t KEY_COMMAND_SKILL_1 = 164;
constexpr uint32_t PREF_FLAG_TIPS_OFF = 52;
constexpr uint32_t LINKED_FLAG = 0x400000, LIMITED_FLAG = 0x80000, MULTIPLE_FLAG = 0x10;
// GmSkBarPlacedSkill turns the first id into the second before a skill is put on the bar.
constexpr uint32_t SKILL_STAND_IN = 3068, SKILL_STOOD_FOR = 411;
constexpr uint32_t CHAT_CHANNEL_NOTICE = 10, STRING_REMOVED = 72196, REMOVED_LIMIT = 3;
// An inclusive range of mission ids in which the controlled character may carry one copy of a
// skill, whatever SkillGetCopies says.
constexpr uint32_t SINGLE_COPY_MAP_FIRST = 721, SINGLE_COPY_MAP_LAST = 725;
constexpr uint32_t CALL_SKILL = 9;
constexpr int32_t DRAG_RESULT_DISCARD = 5, DRAG_ACCEPT = 3;
// A recharge field with this value is not a duration, so RechargeTimes must not use it as the
// total.
constexpr uint32_t RECHARGE_NONE = 0x7FFFFFFF;

// The two query messages carry the address of a zeroed word that a listener may set; if nobody
// answers, the word stays 0 and counts as no.
enum : uint32_t {
    UI_MSG_DARKEN = 0x1000018b,
    UI_MSG_DARKEN_QUERY = 0x1000018c,
    UI_MSG_OPEN_DECK_BUILDER = 0x1000018d,
    UI_MSG_HERO_TOGGLE_QUERY = 0x1000019b,
    UI_MSG_HINT = 0x1000019a,
    UI_MSG_PREF_FLAG = 0x1000013f,
};
// SlotCreate subscribes each slot to these ids and OnUiMessage has a case for each. An id added to
// one place needs the other: without the subscription the case is not reached by broadcast, and
// without the case the message drops through to FrameDefProc.
const uint32_t kSlotUiMessages[] = {UI_MSG_SKILL_ADRENALINE_ROSE,
                                    UI_MSG_SKILL_ADRENALINE,
                                    UI_MSG_SKILL_SWITCH,
                                    UI_MSG_SKILL_PENDING,
                                    UI_MSG_SKILL_ACTIVE,
                                    UI_MSG_SKILL_RECHARGE,
                                    UI_MSG_SKILL_BAR,
                                    UI_MSG_PREF_FLAG,
                                    UI_MSG_DARKEN,
                                    UI_MSG_HINT};

// Indexed by the edge from GmSkBarGetEdge: 0 bottom, 1 left, 2 right, 3 top. Edges 0 and 3 share
// one pair of art files and 1 and 2 the other; the mirror flags flip the shared art and the
// extensions are swapped to match. The extensions run left, bottom, right, top, as PlaceBackground
// reads them.
const GmSkBarModeRow kModes[MODE_EDGES] = {
    {{143021, 143023}, {16, 11, 16, 7}, false, false, 10, 3, {0, 18}},
    {{143022, 143024}, {11, 16, 7, 16}, false, false, 12, 10, {18, 0}},
    {{143022, 143024}, {7, 16, 11, 16}, true, false, 10, 12, {-18, 0}},
    {{143021, 143023}, {16, 7, 16, 11}, false, true, 3, 10, {0, -18}},
};

// One per bar frame, reached through the frame's param word: GmSkBarProc allocates it on create
// and deletes it on destroy. The slots are not stored here but looked up as child frames by index.
struct BarRecord {
    uint32_t frameId;
    uint32_t agentId;
    // The edge follows the bar's position on each move, while the type is chosen once at creation.
    // A change to either has to go through SendMode to reach the slots and the background.
    uint32_t m_modeEdge, m_modeType;
};

// One per slot frame, owned by GmSkBarSlotProc in the same way as the bar's record. The skill
// fields are a cached copy of the client's hot key, refreshed by ReadHotKey; the handlers compare
// incoming messages with this cache.
struct SlotRecord {
    uint32_t frameId;
    uint32_t m_agentId;
    // Zero-based position on the bar, passed as the create parameter. It does not change during
    // the slot's life.
    uint32_t hotKey;
    uint32_t darkened;
    uint32_t m_skillId, m_skillCopy;
    uint32_t modeEdge, modeType;
};

const ConstSkillData* Row(uint32_t skill) {
    return GmSkGetRow(skill);
}
uint32_t MapKind() {
    return MissionCliGetMap() ? 1 : 0;
}
// Agent 0 means no agent and is answered before the client is asked.
bool IsHero(uint32_t agent) {
    return agent && CharCliHeroGet(agent) != nullptr;
}
uint32_t Icon(const SlotRecord* s) {
    return FrameGetChild(s->frameId, GM_SK_SLOT_CHILD_ICON);
}
// The payload is passed on untouched: some icon messages take an address, others a number stored
// in the pointer itself. The caller must use the form its message expects. A slot without an icon
// ignores the send.
void IconSend(const SlotRecord* s, uint32_t msg, const void* value) {
    if (const uint32_t icon = Icon(s))
        FrameSendMessage(icon, msg, (void*)value, nullptr);
}
// The flag travels as the pointer value 1 or 0, so a cleared flag arrives as a null payload.
void IconFlag(const SlotRecord* s, uint32_t msg, bool flag) {
    IconSend(s, msg, (const void*)(uintptr_t)(flag ? 1 : 0));
}

// ---- slot ------------------------------------------------------------------------------------------
void ReadHotKey(SlotRecord* s) {
    // Cleared first so that a slot without an agent ends up empty instead of keeping the previous
    // agent's skill.
    s->m_skillId = s->m_skillCopy = 0;
    if (s->m_agentId)
        CharCliSkillGetHotKey(s->m_agentId, s->hotKey, &s->m_skillId, &s->m_skillCopy);
}

// The client's skill and copy still equal the slot's; a server-driven change that has
// not reached the slot yet is logged.
bool StillHolds(const SlotRecord* s) {
    // With no agent both locals stay 0, which matches an empty slot. A skill mismatch hides the
    // copy check from the log, but the result needs both to agree.
    uint32_t skill = 0, copy = 0;
    if (s->m_agentId)
        CharCliSkillGetHotKey(s->m_agentId, s->hotKey, &skill, &copy);
    if (skill != s->m_skillId)
        LogMsgAnsi(LOG_ERROR, "GmSkBar: charCliSkillId == m_skillId fails on hot key %u (%u, %u)", s->hotKey, skill,
                   s->m_skillId);
    else if (copy != s->m_skillCopy)
        LogMsgAnsi(LOG_ERROR, "GmSkBar: charCliSkillCopy == m_skillCopy fails on hot key %u", s->hotKey);
    return skill == s->m_skillId && copy == s->m_skillCopy;
}

// A slot with the always-tips style ignores the preference that turns tips off; an empty slot has
// no tip in either case. Run it again whenever the skill, the agent, the preference or a hero's
// switch changes, since the tip record is built from all of them.
void RefreshTooltip(const SlotRecord* s) {
    if (!s->m_skillId ||
        (!FrameTestStyles(s->frameId, GM_SK_BAR_STYLE_ALWAYS_TIPS) && GmSkGetPrefFlag(PREF_FLAG_TIPS_OFF))) {
        FrameClearTooltip(s->frameId);
        return;
    }
    uint32_t flags = 0;
    // The switch being set means the skill is disabled for the hero, so the tip then offers to
    // enable it, and otherwise to disable it. Agents that are not heroes get neither hint.
    if (IsHero(s->m_agentId))
        flags = CharCliSkillTestSwitch(s->m_agentId, s->hotKey) ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                                                : TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT;
    const TipSkillMsgCreate tip = {s->m_skillId, flags, TipSkillMsgCreate::POWER_AGENT_RANK, s->m_agentId, 0};
    FrameSetTooltip(s->frameId, 0, GmTipSkillProc, (void*)&tip, sizeof(tip));
}

void RefreshAdrenaline(const SlotRecord* s) {
    const ConstSkillData* row = Row(s->m_skillId);
    // A null payload takes the charge off the icon. That happens for an empty slot, for a slot
    // without an agent, and outside a game map.
    if (!row || !s->m_agentId || MapKind() != 1) {
        IconSend(s, GM_CTL_SK_IMAGE_MSG_ADRENALINE, nullptr);
        return;
    }
    const GmCtlSkImageCharge charge = {CharCliSkillGetAdrenaline(s->m_agentId, s->hotKey), row->adrenaline};
    IconSend(s, GM_CTL_SK_IMAGE_MSG_ADRENALINE, &charge);
}

// Gives remaining and total time in seconds for the icon's recharge display. The client counts the
// time left in milliseconds while the skill row holds whole seconds, so only the first is divided
// by 1000.
GmCtlSkTimeMsg RechargeTimes(const SlotRecord* s) {
    const uint32_t left = CharCliSkillGetRechargeLeft(s->m_agentId, s->hotKey);
    if (!left)
        return GmCtlSkTimeMsg{0, 0};
    if (left == CHAR_SKILL_RECHARGE_LEFT_NEVER)
        return GmCtlSkTimeMsg{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    const float remaining = (float)left / 1000.0f;
    const ConstSkillData* row = Row(s->m_skillId);
    // The total is at least the remaining time, so the elapsed share cannot go negative. With 2500
    // ms left and a row recharge of 8 the answer is {2.5, 8}; with a row recharge of 2 it is {2.5,
    // 2.5}.
    float total = remaining;
    if (row && row->recharge != RECHARGE_NONE && (float)row->recharge > remaining)
        total = (float)row->recharge;
    return GmCtlSkTimeMsg{remaining, total};
}

// Pushes the whole cached state to the icon, including zeros and cleared flags, so that nothing of
// a previous skill or agent remains. It reads the cache but does not update it, so ReadHotKey has
// to run first when the bar has changed.
void FullRefresh(const SlotRecord* s) {
    // Guards the per-key client queries below: without both a skill and an agent, their flags go
    // out as false and the recharge as zero.
    const bool has = s->m_skillId && s->m_agentId;
    IconSend(s, GM_CTL_SK_IMAGE_MSG_SKILL, &s->m_skillId);
    RefreshAdrenaline(s);
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_DISABLED, has && CharCliSkillTestSwitch(s->m_agentId, s->hotKey));
    // The names are shifted by one: the client's pending state drives the icon's ACTIVE flag and
    // its active state drives IN_USE. OnUiMessage uses the same pairing, so change both together.
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_ACTIVE, has && CharCliSkillIsPending(s->m_agentId, s->hotKey));
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_IN_USE, has && CharCliSkillIsActive(s->m_agentId, s->hotKey));
    const GmCtlSkTimeMsg recharge = has ? RechargeTimes(s) : GmCtlSkTimeMsg{0, 0};
    IconSend(s, GM_CTL_SK_IMAGE_MSG_RECHARGE, &recharge);
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_UNAVAILABLE, s->m_skillId && !GmSkIsAvailable(s->m_skillId));
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_READY_GLOW,
             FrameTestStyles(s->frameId, GM_SK_BAR_STYLE_MAIN) && s->m_skillId && MapKind() == 1);
    RefreshTooltip(s);
}

// Only a main bar showing the controlled character gets a key label; on other bars the icon is
// told there is no key, which also removes an old label after the agent changes.
void KeyLabel(const SlotRecord* s) {
    uint32_t key = GM_CTL_SK_KEY_NONE;
    if (FrameTestStyles(s->frameId, GM_SK_BAR_STYLE_MAIN) && s->m_agentId &&
        s->m_agentId == CharCliAgentGetControlled()) {
        uint32_t table[FRAME_KEYS] = {};
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        // The table maps keys to commands, so it is searched backwards for this slot's command;
        // hot key 2 looks for 164 + 2 = 166. If several keys are bound to it, the lowest index is
        // shown.
        for (uint32_t i = 0; i < FRAME_KEYS; ++i)
            if (table[i] == KEY_COMMAND_SKILL_1 + s->hotKey) {
                key = i;
                break;
            }
    }
    IconSend(s, GM_CTL_SK_IMAGE_MSG_KEY, (const void*)(uintptr_t)key);
}

// Keeps three things in step: the stored flag, the icon's desaturation and the darkener child,
// which exists while the flag is 1. Slots without the deck builder button style count as not
// darkened whatever is asked for, and an unchanged state returns early so that no second child is
// created.
void SetDarkened(SlotRecord* s, bool flag) {
    const uint32_t darkened = FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && flag ? 1 : 0;
    if (darkened == s->darkened)
        return;
    s->darkened = darkened;
    IconFlag(s, GM_CTL_SK_IMAGE_MSG_DESATURATED, darkened);
    const uint32_t existing = FrameGetChild(s->frameId, GM_SK_SLOT_CHILD_DARKENER);
    if (darkened) {
        ASSERTMSG(!existing, "!darkenerFrameId");
        if (existing)
            return;
        HGrMaterial material = GrBuildSolidMaterial(DARKENER_COLOUR, DARKENER_MATERIAL_FLAGS, 0);
        CtlImgImage image = {material, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{1, 1}};
        const uint32_t darkener = FrameCreate(s->frameId, 0, GM_SK_SLOT_CHILD_DARKENER, CtlImgProc, &image, nullptr);
        // Closed whether or not the frame was created, so this function keeps no reference to the
        // material on either path.
        HandleCloseSafe(material);
        if (darkener) {
            FrameSetMouseFlags(darkener, 0, 0xFFFFFFFF);
            FrameSetDepthLayer(darkener, DARKENER_DEPTH);
            // The slot may get no size message after this, so the new child is fitted at once;
            // SlotLayout keeps it fitted on later resizes. Frame coordinates grow upwards, hence
            // top minus bottom for the height.
            const FrameRect r = FrameGetFrameRect(s->frameId);
            FrameMove(darkener, FrameVec2{0, 0}, FrameVec2{r.right - r.left, r.top - r.bottom});
        }
    } else {
        ASSERTMSG(existing, "darkenerFrameId");
        if (existing)
            FrameDestroy(existing);
    }
}

void SetAgent(SlotRecord* s, uint32_t agent) {
    if (agent == s->m_agentId)
        return;
    // The order matters: ReadHotKey needs the new agent, and FullRefresh and KeyLabel need what it
    // leaves in the record.
    s->m_agentId = agent;
    IconSend(s, GM_CTL_SK_IMAGE_MSG_AGENT, (const void*)(uintptr_t)agent);
    ReadHotKey(s);
    FullRefresh(s);
    KeyLabel(s);
    uint32_t answer = 0;
    // Darkening is otherwise learnt from broadcasts, so a slot that has just been given an agent
    // asks for the current state instead of waiting for the next change.
    FrameBroadcastMessage(UI_MSG_DARKEN_QUERY, &answer, nullptr);
    SetDarkened(s, answer != 0);
}

void SetMode(SlotRecord* s, const GmSkBarMode* mode) {
    ASSERTMSG(mode && mode->modeEdge < MODE_EDGES, "msg.modeEdge < MODE_EDGES");
    ASSERTMSG(mode && mode->modeType < MODE_TYPES, "msg.modeType < MODE_TYPES");
    if (!mode || mode->modeEdge >= MODE_EDGES || mode->modeType >= MODE_TYPES)
        return;
    // The bar sends its mode to all slots at once; a slot that already has this edge and type
    // leaves its tooltip placement alone.
    if (mode->modeEdge == s->modeEdge && mode->modeType == s->modeType)
        return;
    s->modeEdge = mode->modeEdge;
    s->modeType = mode->modeType;
    const GmSkBarModeRow& row = kModes[s->modeEdge];
    FrameSetTooltipPlacement(s->frameId, row.tipAnchor, row.tipAlign, row.tipOffset);
}

// The allowance of copies of a skill for the slot's agent.
uint32_t Allowance(const SlotRecord* s, uint32_t skill) {
    if (s->m_agentId == CharCliAgentGetControlled()) {
        const uint32_t mission = MissionCliGetMissionId();
        if (mission >= SINGLE_COPY_MAP_FIRST && mission <= SINGLE_COPY_MAP_LAST)
            return 1;
        return SkillGetCopies(skill);
    }
    // A hero gets one copy of a skill. A skill missing from the account's unlocked set is logged,
    // and the allowance stays 1.
    if (IsHero(s->m_agentId)) {
        const TBitArray* unlocked = AccountCliSkillUnlockGetBits();
        if (!unlocked || !BitArrayTestBit(unlocked, skill))
            LogMsgAnsi(LOG_ERROR, "GmSkBar: unlockedSkills->BitTest(sourceSkillId) fails for skill %u", skill);
        return 1;
    }
    // An allowance of 0 makes PlaceSkill stop before it touches the bar.
    LogMsgAnsi(LOG_ERROR, "GmSkBar: agent %u is neither the character nor a hero; no skill is placed", s->m_agentId);
    return 0;
}

// Puts a skill from outside the bar into this slot. The source is first mapped to the skill that
// really goes on a bar, so the comparison with the slot's own skill is made on the mapped id. The
// plan is then worked out from the client's current eight hot keys, not from the slots' cached
// copies.
void PlaceSkill(SlotRecord* s, uint32_t source) {
    ASSERTMSG(source, "sourceSkillId");
    source = GmSkBarPlacedSkill(source);
    ASSERTMSG(source != s->m_skillId, "sourceSkillId != m_skillId");
    if (!source || source == s->m_skillId)
        return;
    const uint32_t allowance = Allowance(s, source);
    if (!allowance)
        return;
    uint32_t skills[GM_SK_BAR_SLOTS] = {}, copies[GM_SK_BAR_SLOTS] = {};
    for (uint32_t key = GM_SK_BAR_SLOTS; key-- > 0;)
        CharCliSkillGetHotKey(s->m_agentId, key, &skills[key], &copies[key]);
    const GmSkBarPlan plan = GmSkBarPlanPlacement(source, s->hotKey, skills, copies, allowance);
    if (!plan.place)
        return;
    for (uint32_t key = 0; key < GM_SK_BAR_SLOTS; ++key) {
        if (!(plan.emptied & (1u << key)))
            continue;
        // Displaced keys are emptied before the new skill is assigned, so a skill that moves is
        // gone from its old key before it appears in this one.
        SkillBarAssign(s->m_agentId, key, 0, 0);
        if (!(plan.announce & (1u << key)))
            continue;
        ASSERTMSG(skills[key] < SKILLS, "removedSkill < SKILLS");
        const ConstSkillData* removed = Row(skills[key]);
        TArray<char16_t> name;
        // A removed skill without a data row is still announced, under the fallback string.
        TextMakeCodedInto(&name, removed ? removed->text[0] : GM_SK_STRING_FALLBACK);
        CommCliPostChat(CHAT_CHANNEL_NOTICE,
                        TextMakeCodedParams(STRING_REMOVED, {TextParamNumber(PARAM_NUM1, REMOVED_LIMIT),
                                                             TextParamCoded(PARAM_SEG1, name.Data())}));
    }
    SkillBarAssign(s->m_agentId, s->hotKey, source, plan.copy);
}

// Tries the meanings of a click in a fixed order, and the first that applies ends it: a hero's
// skill switch, a party call in an outpost, opening the deck builder, using the skill in a game
// map, and last starting a drag. Moving a branch changes which action wins when several conditions
// hold.
void Click(SlotRecord* s) {
    const uint32_t agent = s->m_agentId;
    if (IsHero(agent) && s->m_skillId) {
        uint32_t answer = 0;
        // The click only toggles the hero's skill if a listener sets the answer; otherwise it goes
        // on to the later meanings.
        FrameBroadcastMessage(UI_MSG_HERO_TOGGLE_QUERY, &answer, nullptr);
        if (answer) {
            CharCliSkillHotKeyRequest(agent, s->hotKey);
            return;
        }
    }
    if (GmChatIsCallKeyDown() && MapKind() == 0) {
        CharCliSendCallAgent(CALL_SKILL, agent);
        return;
    }
    if (FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
        FrameBroadcastMessage(UI_MSG_OPEN_DECK_BUILDER, nullptr, nullptr);
        return;
    }
    if (FrameTestStyles(s->frameId, GM_SK_BAR_STYLE_MAIN)) {
        if (!s->m_skillId || !agent)
            return;
        // In a game map the main bar returns here, so its skills are used and cannot be dragged by
        // a click; in an outpost control falls through to the drag. For a hero, a second click on
        // a skill that is active cancels the order instead of giving it again.
        if (MapKind() == 1) {
            if (!IsHero(agent))
                GmSkUseHotKey(agent, s->hotKey);
            else if (!CharCliSkillIsActive(agent, s->hotKey))
                SkillBarOrderUse(agent, s->hotKey, AvSelectGetTarget());
            else
                SkillBarOrderCancel(agent, s->hotKey);
            return;
        }
    }
    if (s->m_skillId) {
        // The record names the hot key as well as the skill, so that Drop can tell a swap within a
        // bar from a skill brought in from elsewhere.
        const GmSkDragRecord drag = {s->m_skillId, agent, s->hotKey};
        FrameDragStart(s->frameId, 0, 0, MOUSE_OP_DRAG_SKILL, &drag, sizeof(drag));
    }
}

void Drop(SlotRecord* s, const GmSkDragRecord* drag) {
    ASSERTMSG(s->m_agentId, "m_agentId");
    ASSERTMSG(drag && drag->skillId, "mouseOp.skillId");
    ASSERTMSG(drag && drag->agentId, "mouseOp.agentId");
    ASSERTMSG(drag && drag->hotKeyIndex <= CHAR_SKILL_HOTKEYS, "mouseOp.hotKeyIndex <= CHAR_SKILL_HOTKEYS");
    if (!s->m_agentId || !drag || !drag->skillId || drag->hotKeyIndex > CHAR_SKILL_HOTKEYS)
        return;
    // Called for its log entry alone; the drop goes on whatever it answers.
    StillHolds(s);
    // An index one past the last hot key marks a skill that did not come from a bar, so it is
    // placed under the copy rules. Lower indices mean a swap of two keys.
    if (drag->hotKeyIndex == CHAR_SKILL_HOTKEYS) {
        PlaceSkill(s, drag->skillId);
        return;
    }
    uint32_t skill = 0, copy = 0;
    // The bar can change while the drag is under way, so the swap is made only if the source key
    // still holds the dragged skill.
    if (CharCliSkillGetHotKey(s->m_agentId, drag->hotKeyIndex, &skill, &copy) && skill == drag->skillId)
        SkillBarSwap(s->m_agentId, drag->hotKeyIndex, s->hotKey);
}

// Relies on the agent id being the first word of the message. A slot without an agent matches
// nothing, even a message for agent 0.
bool ForThisAgent(const SlotRecord* s, const void* msg) {
    return msg && s->m_agentId && *(const uint32_t*)msg == s->m_agentId;
}

// True means the id is one the slot handles, even when the message was for another agent;
// GmSkBarSlotProc then returns 0 without calling FrameDefProc.
bool OnUiMessage(SlotRecord* s, uint32_t id, const void* msg) {
    const uint32_t* w = (const uint32_t*)msg;
    switch (id) {
        case UI_MSG_SKILL_ADRENALINE_ROSE:
            // The rest of the record after the agent word is forwarded as it stands, so the icon
            // reads its fields directly from the message.
            if (ForThisAgent(s, msg) && StillHolds(s))
                IconSend(s, GM_CTL_SK_IMAGE_MSG_ADRENALINE_TIMER, w + 1);
            return true;
        case UI_MSG_SKILL_ADRENALINE:
            if (ForThisAgent(s, msg))
                RefreshAdrenaline(s);
            return true;
        case UI_MSG_SKILL_SWITCH:
            if (ForThisAgent(s, msg) && w[1] == s->hotKey) {
                IconFlag(s, GM_CTL_SK_IMAGE_MSG_DISABLED, w[2] != 0);
                RefreshTooltip(s);
            }
            return true;
        case UI_MSG_SKILL_PENDING:
        case UI_MSG_SKILL_ACTIVE:
            // These messages identify the skill by id and copy rather than by hot key. The copy
            // must match too, or two slots holding the same skill would both light up.
            if (ForThisAgent(s, msg) && s->m_skillId && w[1] == s->m_skillId && w[2] == s->m_skillCopy && StillHolds(s))
                IconFlag(s, id == UI_MSG_SKILL_PENDING ? GM_CTL_SK_IMAGE_MSG_ACTIVE : GM_CTL_SK_IMAGE_MSG_IN_USE,
                         w[3] != 0);
            return true;
        case UI_MSG_SKILL_RECHARGE: {
            const CharCliSkillRechargeMsg* m = (const CharCliSkillRechargeMsg*)msg;
            if (ForThisAgent(s, msg) && s->m_skillId && m->skill == s->m_skillId && m->copy == s->m_skillCopy &&
                StillHolds(s)) {
                const GmCtlSkTimeMsg t = {m->seconds, m->total};
                IconSend(s, GM_CTL_SK_IMAGE_MSG_RECHARGE, &t);
            }
            return true;
        }
        case UI_MSG_SKILL_BAR:
            if (ForThisAgent(s, msg)) {
                const uint32_t before = s->m_skillId;
                ReadHotKey(s);
                // The capture effect plays only when a different, non-empty skill arrives in a
                // game map. The old id has to be saved before ReadHotKey overwrites it.
                if (s->m_skillId && s->m_skillId != before && MapKind() == 1)
                    IconSend(s, GM_CTL_SK_IMAGE_MSG_CAPTURE, nullptr);
                FullRefresh(s);
            }
            return true;
        case UI_MSG_PREF_FLAG:
            if (w && w[0] == PREF_FLAG_TIPS_OFF)
                RefreshTooltip(s);
            return true;
        case UI_MSG_DARKEN:
            if (w)
                SetDarkened(s, w[0] != 0);
            return true;
        case UI_MSG_HINT:
            // Hint numbers 6 and up stand for the slots in order, so 6 reaches hot key 0 and 13
            // reaches hot key 7, and only on slots showing the controlled character.
            if (w && w[0] == s->hotKey + 6 && s->m_agentId && s->m_agentId == CharCliAgentGetControlled())
                IconSend(s, GM_CTL_SK_IMAGE_MSG_CAPTURE, nullptr);
            return true;
        default:
            return false;
    }
}

void SlotCreate(SlotRecord* s) {
    const uint32_t icon =
        FrameCreate(s->frameId, ICON_STYLES, GM_SK_SLOT_CHILD_ICON, GmCtlSkImageProc, nullptr, nullptr);
    if (icon) {
        // The icon takes no mouse input, so clicks, hovers and drags reach the slot frame, where
        // they are handled.
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
        FrameSetDepthLayer(icon, 0);
    }
    FullRefresh(s);
    KeyLabel(s);
    FrameSetMouseFlags(s->frameId, SLOT_MOUSE_FLAGS, 0);
    FrameSubscribe(s->frameId, FRAME_MSG_KEY_REMAP);
    for (uint32_t id : kSlotUiMessages)
        FrameSubscribe(s->frameId, id);
}

void SlotLayout(const SlotRecord* s, float width, float height) {
    if (const uint32_t icon = Icon(s))
        FrameMove(icon, FrameVec2{0, 0}, FrameVec2{width, height});
    if (const uint32_t darkener = FrameGetChild(s->frameId, GM_SK_SLOT_CHILD_DARKENER))
        FrameMove(darkener, FrameVec2{0, 0}, FrameVec2{width, height});
}

// ---- bar -------------------------------------------------------------------------------------------
uint32_t Slot(const BarRecord* b, uint32_t i) {
    return FrameGetChild(b->frameId, (int32_t)i);
}

void PlaceBackground(const BarRecord* b);

void SendMode(const BarRecord* b) {
    const GmSkBarMode mode = {b->m_modeEdge, b->m_modeType};
    // Each slot compares the mode with its own, so sending it again is harmless. The background
    // comes last because its art and extent depend on the same edge and type.
    for (uint32_t i = 0; i < GM_SK_BAR_SLOTS; ++i)
        if (const uint32_t slot = Slot(b, i))
            FrameSendMessage(slot, GM_SK_SLOT_MSG_MODE, (void*)&mode, nullptr);
    PlaceBackground(b);
}

void BarLayout(const BarRecord* b, float width, float height) {
    const GmSkBarGrid grid = GmSkBarGetGrid(width, height, FrameTestStyles(b->frameId, GM_SK_BAR_STYLE_ONE_ROW));
    for (uint32_t i = 0; i < GM_SK_BAR_SLOTS; ++i)
        if (const uint32_t slot = Slot(b, i)) {
            const uint32_t column = i % grid.columns, row = i / grid.columns;
            // Frame positions count from the bottom, so row 0 is the top row. In a bar 100 high
            // with slots of 50, slot 5 of a 4-column grid is column 1, row 1 and lands at (50, 0).
            FrameMove(slot, FrameVec2{grid.size * (float)column, height - grid.size * (float)(row + 1)},
                      FrameVec2{grid.size, grid.size});
        }
}

// The background art reaches past the bar's rectangle, and a frame draws only inside its
// own, so the art is the content of a child frame of the extended size under the slots;
// its user value holds the bar's mode (edge, and type in the second byte).
int32_t BackgroundProc(const FrameMsgHdr* hdr, void* msg, void* result);

void PlaceBackground(const BarRecord* b) {
    const uint32_t background = FrameGetChild(b->frameId, GM_SK_BAR_CHILD_BACKGROUND);
    if (!background || b->m_modeEdge >= MODE_EDGES)
        return;
    const GmSkBarModeRow& row = kModes[b->m_modeEdge];
    const FrameRect r = FrameGetFrameRect(b->frameId);
    // The edge sits in the low byte and the type above it, so edge 3 with type 1 is stored as 259;
    // BackgroundPaint unpacks it the same way. The content is invalidated below because a new mode
    // may leave the size unchanged.
    FrameSetUserValue(background, b->m_modeEdge | b->m_modeType << 8);
    // The art's overhang is added on all four sides. For edge 0 a bar of 400 by 50 gets a
    // background at (-16, -11) with size 432 by 68.
    FrameMove(background, FrameVec2{-row.extension[0], -row.extension[1]},
              FrameVec2{r.right - r.left + row.extension[0] + row.extension[2],
                        r.top - r.bottom + row.extension[1] + row.extension[3]});
    FrameInvalidateContent(background);
}

void BackgroundPaint(uint32_t frameId, const FrameMsgPaint* paint) {
    if (!paint || !(paint->layers & 1))
        return;
    const uint32_t mode = FrameGetUserValue(frameId), edge = mode & 0xFF, type = mode >> 8;
    ASSERTMSG(edge < MODE_EDGES, "m_modeEdge < MODE_EDGES");
    ASSERTMSG(type < MODE_TYPES, "m_modeType < MODE_TYPES");
    if (edge >= MODE_EDGES || type >= MODE_TYPES)
        return;
    const GmSkBarModeRow& row = kModes[edge];
    float rect[4] = {0, 0, paint->width, paint->height};
    // Mirrored art: the rectangle's edges swapped.
    if (row.mirrorLeftRight)
        std::swap(rect[0], rect[2]);
    if (row.mirrorTopBottom)
        std::swap(rect[1], rect[3]);
    char16_t path[16];
    FileIdToPath(path, row.art[type]);
    FrameSetContentArtSlicedThirds(frameId, rect, path, ImgDims{64, 64}, ART_TEXOP, ART_FLAGS, ART_LAYER, nullptr);
}

int32_t BackgroundProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        // The default handling runs before the art is set, and its answer is the one returned.
        const int32_t answer = FrameDefProc(hdr, msg, result);
        BackgroundPaint(hdr->frameId, (const FrameMsgPaint*)msg);
        return answer;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace GmSkBarLocal

using namespace GmSkBarLocal;

// ---- rules -------------------------------------------------------------------------------------------
GmSkBarGrid GmSkBarGetGrid(float width, float height, uint32_t styles) {
    // Keeps the aspect division below away from a zero height; the slots then get size 0.
    if (height <= 0)
        return GmSkBarGrid{GM_SK_BAR_SLOTS, 1, 0};
    if (styles & GM_SK_BAR_STYLE_ONE_ROW)
        return GmSkBarGrid{GM_SK_BAR_SLOTS, 1, std::fmin(height, width / GM_SK_BAR_SLOTS)};
    const float aspect = width / height;
    uint32_t best = 1;
    float bestError = std::numeric_limits<float>::infinity();
    for (uint32_t columns : {1u, 2u, 4u, 8u}) {
        // A grid of c columns has 8 / c rows of square slots, so its aspect is c * c / 8. For 400
        // by 100 the aspect is 4 and the errors for 1, 2, 4 and 8 columns are 3.875, 3.5, 2 and 4:
        // four columns win, with two rows of 50. On a tie the smaller count stays.
        const float error = std::fabs(aspect - (float)(columns * columns) / GM_SK_BAR_SLOTS);
        if (error < bestError) {
            bestError = error;
            best = columns;
        }
    }
    const uint32_t rows = GM_SK_BAR_SLOTS / best;
    return GmSkBarGrid{best, rows, std::fmin(height / (float)rows, width / (float)best)};
}

uint32_t GmSkBarGetEdge(const GmSkBarPlacement& p) {
    // The shape decides the axis and the bar's centre decides the side. A square bar counts as
    // horizontal, and a centre exactly on the middle goes to the bottom or left. As y grows
    // upwards, a low y means edge 0.
    if (p.height <= p.width)
        return p.y + p.height / 2 <= p.screenHeight / 2 ? 0 : 3;
    return p.x + p.width / 2 <= p.screenWidth / 2 ? 1 : 2;
}

const GmSkBarModeRow& GmSkBarGetMode(uint32_t edge) {
    // An edge out of range gets the row of edge 0, so the reference is valid for any argument.
    return kModes[edge < MODE_EDGES ? edge : 0];
}

bool GmSkBarAcceptsDrag(uint32_t slotAgent, uint32_t slotSkill, const GmSkDragRecord& drag, uint32_t mapKind) {
    // The drag must belong to the slot's own agent and bring a different skill. In an outpost it
    // may come from anywhere; in a game map only from another hot key, so skills can be rearranged
    // there but not added.
    return slotAgent && drag.agentId == slotAgent && drag.skillId != slotSkill &&
           (mapKind == 0 || drag.hotKeyIndex < CHAR_SKILL_HOTKEYS);
}

uint32_t GmSkBarPlacedSkill(uint32_t skill) {
    if (skill == SKILL_STAND_IN)
        return SKILL_STOOD_FOR;
    const ConstSkillData* row = Row(skill);
    // The link is followed a single step, and only when the flag is set and the linked id is
    // non-zero and in range; otherwise the skill is placed as it is.
    if (row && (row->flags & LINKED_FLAG) && row->linkedSkill && row->linkedSkill < SKILLS)
        return row->linkedSkill;
    return skill;
}

// Works out a placement without changing anything: which keys to empty, which of those to
// announce, and the copy number for the target. Both key sets are bit masks, bit n for hot key n.
// A zero allowance or a target off the bar leaves place false.
GmSkBarPlan GmSkBarPlanPlacement(uint32_t skill, uint32_t target, const uint32_t skills[8], const uint32_t copies[8],
                                 uint32_t allowance) {
    GmSkBarPlan plan = {};
    if (!allowance || target >= GM_SK_BAR_SLOTS)
        return plan;
    plan.place = true;
    uint32_t marked = 0, copyZero = GM_SK_BAR_SLOTS;
    for (uint32_t key = GM_SK_BAR_SLOTS; key-- > 0;)
        if (skills[key] == skill) {
            if (copies[key] < 32)
                marked |= 1u << copies[key];
            if (copies[key] == 0)
                copyZero = key;
        }
    uint32_t next = 0;
    // Finds the lowest copy number not in use. With copies 0 and 2 on the bar the mask is 5 and
    // next becomes 1, so an allowance of 3 places copy 1 and fills the gap.
    while (next < 32 && (marked & (1u << next)))
        ++next;
    // Every allowed copy is on the bar, or more than the allowance (it fell): the skill
    // moves here as copy 0.
    if (next >= allowance) {
        ASSERTMSG(copyZero != GM_SK_BAR_SLOTS, "CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero");
        // With allowance 1 and copy 0 on key 2, next is 1 and emptied becomes 4, so the skill
        // leaves key 2 for the target. Nothing is announced, since the skill stays on the bar.
        if (copyZero != GM_SK_BAR_SLOTS)
            plan.emptied = 1u << copyZero;
        plan.copy = 0;
        return plan;
    }
    // The mask keeps only bits of real hot keys, because PlaceSkill and the loop below use each
    // bit as an index into the eight-entry arrays.
    plan.emptied = ConstSkillGetBarConflicts(skill, target, skills) & ((1u << GM_SK_BAR_SLOTS) - 1);
    for (uint32_t key = 0; key < GM_SK_BAR_SLOTS; ++key)
        if (plan.emptied & (1u << key))
            if (const ConstSkillData* removed = skills[key] ? Row(skills[key]) : nullptr;
                removed && (removed->flags & LIMITED_FLAG))
                plan.announce |= 1u << key;
    plan.copy = next;
    return plan;
}

// ---- classes -----------------------------------------------------------------------------------------
int32_t GmSkBarSlotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    SlotRecord* s = hdr->param ? (SlotRecord*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create message points at the parameter word, and the bar stored the slot index
            // in that word as a pointer value. Without a message the slot becomes hot key 0.
            const uint32_t hotKey = msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0;
            s = new (std::nothrow) SlotRecord{hdr->frameId, 0, hotKey, 0, 0, 0, EDGE_UNSET, TYPE_UNSET};
            if (!s)
                return -1;
            *hdr->param = s;
            SlotCreate(s);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete s;
            // The param word is cleared so that a later message finds a null record, which the
            // handlers here test for.
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_SIZE:
            if (s && msg)
                SlotLayout(s, ((const FrameMsgSize*)msg)->width, ((const FrameMsgSize*)msg)->height);
            break;
        case FRAME_MSG_KEY_REMAP:
            if (s)
                KeyLabel(s);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            if (s && m && m->button == 0) {
                Click(s);
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (s && !FrameTestStyles(hdr->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
                const bool on = msg != nullptr;
                // A null message means the pointer has left. An empty slot shows no hover either
                // way.
                IconFlag(s, GM_CTL_SK_IMAGE_MSG_HOVER, on && s->m_skillId);
            }
            break;
        case FRAME_MSG_DRAG_END: {
            const FrameMsgDrag* d = (const FrameMsgDrag*)msg;
            // The drag's source slot is emptied only when the drag ended with the discard result;
            // other endings leave its hot key alone.
            if (s && d && d->type == MOUSE_OP_DRAG_SKILL && d->result && *d->result == DRAG_RESULT_DISCARD &&
                s->m_agentId)
                SkillBarAssign(s->m_agentId, s->hotKey, 0, 0);
            break;
        }
        case FRAME_MSG_DRAG_OVER: {
            const FrameMsgDrag* d = (const FrameMsgDrag*)msg;
            if (!s || !d || d->type != MOUSE_OP_DRAG_SKILL || !d->data)
                break;
            const bool accept =
                GmSkBarAcceptsDrag(s->m_agentId, s->m_skillId, *(const GmSkDragRecord*)d->data, MapKind());
            // The highlight is sent for a refusal too, so it goes out if the slot stops being a
            // valid target during the drag.
            IconFlag(s, GM_CTL_SK_IMAGE_MSG_DROP_TARGET, accept);
            if (d->result)
                *d->result = accept ? DRAG_ACCEPT : 0;
            return 1;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (s && !msg)
                IconFlag(s, GM_CTL_SK_IMAGE_MSG_DROP_TARGET, false);
            break;
        case FRAME_MSG_DROP: {
            const FrameMsgDrag* d = (const FrameMsgDrag*)msg;
            // Cleared before the drop is handled, so the highlight goes away even when the drop is
            // refused or is of another type.
            if (s)
                IconFlag(s, GM_CTL_SK_IMAGE_MSG_DROP_TARGET, false);
            if (s && d && d->type == MOUSE_OP_DRAG_SKILL)
                Drop(s, (const GmSkDragRecord*)d->data);
            return 1;
        }
        default:
            if (s && hdr->msgId == GM_SK_SLOT_MSG_AGENT) {
                SetAgent(s, (uint32_t)(uintptr_t)msg);
                return 0;
            }
            if (s && hdr->msgId == GM_SK_SLOT_MSG_MODE) {
                SetMode(s, (const GmSkBarMode*)msg);
                return 0;
            }
            if (s && OnUiMessage(s, hdr->msgId, msg))
                return 0;
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t GmSkBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    BarRecord* b = hdr->param ? (BarRecord*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The unset mode stays in place while the children are created, so a size message
            // arriving in that time does not index kModes.
            b = new (std::nothrow) BarRecord{hdr->frameId, 0, EDGE_UNSET, TYPE_UNSET};
            if (!b)
                return -1;
            *hdr->param = b;
            if (FrameTestStyles(hdr->frameId, GM_SK_BAR_STYLE_BACKGROUND))
                if (const uint32_t background =
                        FrameCreate(hdr->frameId, 0, GM_SK_BAR_CHILD_BACKGROUND, BackgroundProc, nullptr, nullptr)) {
                    FrameSetMouseFlags(background, 0, 0xFFFFFFFF);
                    FrameSetDepthLayer(background, -1);
                }
            const uint32_t slotStyles = FrameTestStyles(hdr->frameId, SLOT_STYLES_PASSED);
            // The index serves both as child id, by which Slot finds the frame, and as the slot's
            // hot key. The two have to stay equal.
            for (uint32_t i = 0; i < GM_SK_BAR_SLOTS; ++i)
                FrameCreate(hdr->frameId, slotStyles, (int32_t)i, GmSkBarSlotProc, (void*)(uintptr_t)i, nullptr);
            b->m_modeEdge = 0;
            b->m_modeType = MissionCliGetMap() == 0 ? 1 : 0;
            // Has to follow the creation of the slots and the background, since the mode is sent
            // to children that already exist.
            SendMode(b);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete b;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_MOVE: {
            const FrameMsgMove* m = (const FrameMsgMove*)msg;
            if (b && m) {
                const GmSkBarPlacement p = {m->pos.x, m->pos.y, m->dims.x, m->dims.y, m->parentDims.x, m->parentDims.y};
                const uint32_t edge = GmSkBarGetEdge(p);
                // Moves within the same half of the screen change nothing, so the slots and
                // background are updated only when the edge differs.
                if (edge != b->m_modeEdge) {
                    b->m_modeEdge = edge;
                    SendMode(b);
                }
            }
            break;
        }
        case FRAME_MSG_SIZE:
            if (b && msg) {
                BarLayout(b, ((const FrameMsgSize*)msg)->width, ((const FrameMsgSize*)msg)->height);
                PlaceBackground(b);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (b && calc && calc->answer) {
                const GmSkBarGrid grid = GmSkBarGetGrid(calc->maxDims.x, calc->maxDims.y,
                                                        FrameTestStyles(hdr->frameId, GM_SK_BAR_STYLE_ONE_ROW));
                *calc->answer = FrameVec2{grid.size * (float)grid.columns, grid.size * (float)grid.rows};
                return 1;
            }
            break;
        }
        default:
            if (b && hdr->msgId == GM_SK_BAR_MSG_AGENT) {
                b->agentId = (uint32_t)(uintptr_t)msg;
                // The bar keeps the agent and passes it to each slot, which reads its own hot key
                // from the client. Agent 0 empties the slots.
                for (uint32_t i = 0; i < GM_SK_BAR_SLOTS; ++i)
                    if (const uint32_t slot = Slot(b, i))
                        FrameSendMessage(slot, GM_SK_SLOT_MSG_AGENT, msg, nullptr);
                return 0;
            }
            if (b && hdr->msgId == GM_SK_BAR_MSG_ICON_DIMS) {
                ASSERTMSG(msg, "iconDims");
                // The caller supplies the rectangle to be filled. Slot 0 can speak for the rest
                // because BarLayout gives all slots the same size.
                if (msg)
                    *(FrameRect*)msg = FrameGetFrameRect(Slot(b, 0));
                return 0;
            }
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
