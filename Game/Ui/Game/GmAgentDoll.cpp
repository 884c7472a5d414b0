// GmAgentDoll: a character doll that follows one agent of the game: its appearance, the
// equipment of its inventory, the player's display options and the guild cape or a given
// team colour; an item dropped on it is offered to that agent. Inventory, attribute,
// commander and roster windows place it.
//
// Guarantees: setting the agent it already shows does nothing; agent 0 hides the doll
// and drops its tooltip; only the doll's own agent's inventory reaches it. The doll's own
// messages 70 to 83 sent to the agent doll are our own misuse (an assertion).
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/UiTip.h"

#include <cstring>

namespace {

// Tested against the creation styles of the agent doll's own frame; when the bit is set, the
// create handler adds a border child over the doll.
constexpr uint32_t kStyleBorder = 0x2000;
// The two style sets differ in bit 0x1000 alone, which the doll child gets when the frame was
// created with the background style.
constexpr uint32_t kDollStylesBackground = 0x5080, kDollStyles = 0x4080;
constexpr uint32_t kItemDropped = GM_UI_MSG_ITEM_DROPPED_ON_AGENT;
// How many composite item indices are read for an agent that has an encoded appearance.
constexpr unsigned kComponents = 5;
// The drag type this frame accepts, and the answer written into the drag's result while such an
// item hovers over it.
constexpr uint32_t kDragItem = 5, kDropItem = 6;

// Subscribed one by one at creation. Each id has a case in AgentDollOnUiMessage; an id added here
// without one there falls to the default case and does nothing.
const uint32_t s_uiMessages[] = {0x10000007, 0x1000003e, 0x1000006b, 0x100000c9, 0x100000ca,
                                 0x100000de, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED};

// One record per frame: allocated on FRAME_MSG_CREATE, kept in the frame's param slot and deleted
// on FRAME_MSG_DESTROY. The helpers below read the agent from it, so it must hold the new agent
// before they run.
struct AgentDollRecord {
    uint32_t frameId = 0;
    // 0 means that no agent is set; the doll child is hidden then and most helpers return early.
    uint32_t agent = 0;
    // An owned copy of the colour the caller gave. Null makes AgentDollApplyTeamColor fall back to
    // the guild cape for the controlled character.
    CpsTabard* teamColor = nullptr;
    // The background came before any agent and hid every part of the waiting doll; the
    // agent set later shows its parts again (else its doll is a bare skeleton for good).
    bool partsHidden = false;
};

// The child is looked up on each use instead of being cached, so the helpers test the answer for 0
// and do nothing when there is no doll child.
uint32_t AgentDollChild(const AgentDollRecord& a) {
    return FrameGetChild(a.frameId, GM_AGENT_DOLL_CHILD_DOLL);
}

// The test for agent 0 comes first, so that an empty doll does not count as the player's own when
// the view reports no controlled agent.
bool AgentDollIsControlled(const AgentDollRecord& a) {
    return a.agent && a.agent == AvGetControlledAgent();
}

// The inventory the doll follows: the player's for the controlled character, the one the
// server named when it activated the hero for a hero; other agents have none here.
uint32_t AgentDollInventory(const AgentDollRecord& a) {
    if (AgentDollIsControlled(a))
        return ItemCliHasPlayerInventory() ? ItemCliGetPlayerInventoryId() : 0;
    // A hero's inventory id is used when the item client knows it. The answer 0 tells callers that
    // there is nothing to read, which is also why the equip messages reject inventory 0.
    const CharCliHero* hero = a.agent ? CharCliHeroGet(a.agent) : nullptr;
    return hero && ItemCliInvExists(hero->inventory) ? hero->inventory : 0;
}

// Takes the look from one of two sources: the player's composite summary for the controlled
// character, or the encoded appearance and its components for another agent. An agent with neither
// leaves the doll as it is.
void AgentDollApplyAppearance(const AgentDollRecord& a) {
    const uint32_t doll = AgentDollChild(a);
    if (!a.agent || !doll)
        return;
    if (AgentDollIsControlled(a)) {
        // The composite message goes out before the appearance in both branches. Here it is sent
        // even if the summary cannot be read, in which case no appearance follows.
        FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, nullptr, nullptr);
        CompositeSummary summary = {};
        if (CpsGetSummary(nullptr, &summary))
            FrameSendMessage(doll, GM_DOLL_MSG_APPEARANCE, (void*)(uintptr_t)summary.appearance, nullptr);
        return;
    }
    const uint32_t appearance = CharCliAgentGetAppearance(a.agent);
    if (!appearance)
        return; // heroes, pets and other agents bring their composites with the agent views' face
    FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, nullptr, nullptr);
    FrameSendMessage(doll, GM_DOLL_MSG_APPEARANCE, (void*)(uintptr_t)appearance, nullptr);
    for (uint32_t i = 0; i < kComponents; ++i) {
        // One word packs two 16-bit values, the low half first in the component and the high half
        // last, with the colour between them. For example 0x00030123 splits into 0x123 and 3. A
        // word of 0 means there is no component at this index.
        const uint32_t word = CharCliAgentGetCompositeItem(a.agent, i);
        if (!word)
            continue;
        const GmDollComponent component = {word & 0xFFFF, CharCliAgentGetCompositeColor(a.agent, i), word >> 16};
        FrameSendMessage(doll, GM_DOLL_MSG_COMPONENT, (void*)&component, nullptr);
    }
}

// A given colour wins over the cape. The message is sent even when neither exists, with null, so
// that a change of agent or colour reaches the doll in every case.
void AgentDollApplyTeamColor(const AgentDollRecord& a) {
    const uint32_t doll = AgentDollChild(a);
    if (!doll)
        return;
    const CpsTabard* color = a.teamColor;
    if (!color && AgentDollIsControlled(a))
        color = (const CpsTabard*)GuildCliGetCape(0);
    FrameSendMessage(doll, GM_DOLL_MSG_TEAM_COLOR, (void*)color, nullptr);
}

// Sends the doll's flags as one change whose first word has all bits set. The second word is
// computed by GmAgentDollDisplayOptions from values read here, so that function itself reads no
// game state.
void AgentDollApplyDisplayOptions(const AgentDollRecord& a) {
    const uint32_t doll = AgentDollChild(a);
    if (!doll || !a.agent)
        return;
    if (!AgentDollIsControlled(a)) {
        // The player's options are the controlled character's; a given team colour still
        // hides the costume slots.
        if (a.teamColor) {
            // With joined false the player and mission flags are skipped, so the result is just
            // the two hide flags for slots 7 and 8.
            const GmDollFlagsChange change = {0xFFFFFFFF, GmAgentDollDisplayOptions(false, false, 0, 0, true)};
            FrameSendMessage(doll, GM_DOLL_MSG_FLAGS, (void*)&change, nullptr);
        }
        return;
    }
    const bool joined = MissionCliIsConnected();
    const GmDollFlagsChange change = {
        0xFFFFFFFF, GmAgentDollDisplayOptions(joined, MissionCliGetMap() == MISSION_MAP_OUTPOST,
                                              CharCliGetPlayerFlags(), MissionCliGetMissionFlags(), a.teamColor != nullptr)};
    FrameSendMessage(doll, GM_DOLL_MSG_FLAGS, (void*)&change, nullptr);
}

// Item 0 stands for an empty slot: AgentDollSetAgent uses it to clear the doll and the unequip
// message to clear one slot.
void AgentDollSendSlot(const AgentDollRecord& a, uint32_t item, uint32_t slot) {
    if (const uint32_t doll = AgentDollChild(a)) {
        const GmDollEquip equip = {item, slot, 0};
        FrameSendMessage(doll, GM_DOLL_MSG_EQUIP, (void*)&equip, nullptr);
    }
}

// Switches the doll to another agent in a fixed order: record, visibility, clearing of the old
// equipment, then look, colour, options and new equipment. The helpers take the agent from the
// record, so the steps after the store depend on it.
void AgentDollSetAgent(AgentDollRecord& a, uint32_t agent) {
    if (agent == a.agent)
        return;
    // Stored before the child is looked up, so the agent is remembered even if there is no doll
    // child to update.
    a.agent = agent;
    const uint32_t doll = AgentDollChild(a);
    if (!doll)
        return;
    FrameShow(doll, agent ? 1 : 0);
    if (!agent)
        FrameClearTooltip(doll);
    // Each slot is emptied first, since the loop below may fill fewer slots or none; without this
    // the former agent's equipment would stay on the doll.
    for (uint32_t slot = 0; slot < GM_DOLL_SLOTS; ++slot)
        AgentDollSendSlot(a, 0, slot);
    if (!agent)
        return;
    // Undoes the mask that the background message set while no agent was there. The flag is
    // cleared with it, so later agent changes do not send the mask again.
    if (a.partsHidden) {
        a.partsHidden = false;
        FrameSendMessage(doll, GM_DOLL_MSG_PART_MASK, nullptr, nullptr);
    }
    AgentDollApplyAppearance(a);
    AgentDollApplyTeamColor(a);
    AgentDollApplyDisplayOptions(a);
    // An encoded appearance carries the armour: only the hands come from the inventory.
    const uint32_t slots = CharCliAgentGetAppearance(agent) && !AgentDollIsControlled(a) ? 2 : GM_DOLL_SLOTS;
    // An agent that is neither controlled nor a hero has inventory 0 here and skips the loop. A
    // hero with an encoded appearance gets slots 0 and 1; the controlled character, or a hero
    // without one, gets all GM_DOLL_SLOTS.
    if (const uint32_t inventory = AgentDollInventory(a))
        for (uint32_t slot = 0; slot < slots; ++slot) {
            uint32_t shown = 0;
            AgentDollSendSlot(a, ItemCliGetEquipped(inventory, slot, &shown), slot);
        }
    // The size is in bytes and counts the terminator: a name of 5 characters passes (5 + 1) * 2 =
    // 12. An agent without a name sets no new tooltip.
    if (FrameTestStyles(a.frameId, GM_DOLL_STYLE_CLOSE_UP))
        if (const char16_t* name = CharCliAgentGetName(agent))
            FrameSetTooltip(doll, 0, UiTipProc, (void*)name, (StrLen(name) + 1) * sizeof(char16_t));
}

// Reads the payload as an array of 32-bit words whose layout depends on the message, so each case
// indexes it differently. A null payload is ignored where words are needed.
void AgentDollOnUiMessage(AgentDollRecord& a, uint32_t msgId, const void* msg) {
    const uint32_t* w = (const uint32_t*)msg;
    switch (msgId) {
        case 0x10000007:
            // The agent is word 0 in this message but word 1 in the next one. If both it and the
            // record's agent are 0, AgentDollApplyAppearance returns at once.
            if (w && w[0] == a.agent)
                AgentDollApplyAppearance(a);
            break;
        case 0x1000003e:
            if (w && w[1] == a.agent)
                AgentDollApplyAppearance(a);
            break;
        case 0x1000006b:
            // There is no agent to compare: the options belong to the player, and the helper
            // itself sorts out whether the doll shows the controlled character.
            AgentDollApplyDisplayOptions(a);
            break;
        case 0x100000c9:
        case 0x100000ca:
        case 0x100000de:
            AgentDollApplyTeamColor(a);
            break;
        case UI_MSG_ITEM_EQUIPPED:
            // Words are inventory, item, slot and a last word that, when 0, empties the slot
            // instead of showing the item. The test for a nonzero inventory matters because
            // AgentDollInventory answers 0 for agents without one, and two zeros would match.
            if (w && a.agent && w[0] && w[0] == AgentDollInventory(a))
                AgentDollSendSlot(a, w[3] ? w[1] : 0, w[2]);
            break;
        case UI_MSG_ITEM_UNEQUIPPED:
            if (w && a.agent && w[0] && w[0] == AgentDollInventory(a))
                AgentDollSendSlot(a, 0, w[2]);
            break;
        default:
            break;
    }
}

// Frame procedure of the marker child. Its whole state is two bits in the frame's user value, so
// it needs no record: message A owns bit 1 and message B bit 2. Switching A on, B on and A off
// gives 1, 3 and then 2.
int32_t AgentDollMarkerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == GM_AGENT_DOLL_MARKER_MSG_A || hdr->msgId == GM_AGENT_DOLL_MARKER_MSG_B) {
        const uint32_t bit = hdr->msgId == GM_AGENT_DOLL_MARKER_MSG_A ? 1u : 2u;
        const uint32_t old = FrameGetUserValue(hdr->frameId);
        const uint32_t now = msg ? old | bit : old & ~bit;
        // Repeating a state that already holds causes no repaint.
        if (now != old) {
            FrameSetUserValue(hdr->frameId, now);
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        const FrameRect r = paint->clientRect;
        // A 32 by 32 square set 4 in from the left and bottom edges: a left edge of 10 gives 14 to
        // 46.
        const float rect[4] = {r.left + 4, r.bottom + 4, r.left + 36, r.bottom + 36};
        const uint32_t markers = FrameGetUserValue(hdr->frameId);
        static const struct {
            // Both marks use the same rectangle and are told apart by content layer: bit 2 draws
            // in layer 0, bit 1 in layer 5.
            uint32_t bit, art, layer;
        } s_arts[] = {{2, 257163, 0}, {1, 265544, 5}};
        // A mark is set only if its bit is on and its layer is among those this paint asks for;
        // layer 5 is tested with 1 << 5 = 0x20.
        for (const auto& art : s_arts)
            if ((markers & art.bit) && (paint->layers & (1u << art.layer))) {
                char16_t path[8];
                FileIdToPath(path, art.art);
                FrameSetContentArt(hdr->frameId, rect, path, ImgDims{32, 32}, FrameVec2{0, 0}, FrameVec2{32, 32}, 7, 0,
                                   art.layer, nullptr);
            }
    }
    return FrameDefProc(hdr, msg, result);
}

// Creates the marker on first use, so dolls that get no marker message carry no extra frame. A
// message that switches a mark off also creates it. Depth layer 2 follows the doll's 0 and the
// border's 1, and all mouse flags are cleared so that the marker takes no mouse input.
uint32_t AgentDollMarker(const AgentDollRecord& a) {
    uint32_t marker = FrameGetChild(a.frameId, GM_AGENT_DOLL_CHILD_MARKER);
    if (!marker) {
        marker = FrameCreate(a.frameId, FRAME_STYLE_FILL_PARENT, GM_AGENT_DOLL_CHILD_MARKER, AgentDollMarkerProc, nullptr,
                             u"Marker");
        FrameSetDepthLayer(marker, 2);
        FrameSetMouseFlags(marker, 0, 0xFFFFFFFF);
    }
    return marker;
}

} // namespace

// Works from its arguments alone. The player flags hold two interleaved sets of four bits, one for
// outposts and one for elsewhere, and a bit that is clear there becomes a set bit in the result.
uint32_t GmAgentDollDisplayOptions(bool joined, bool outpost, uint32_t playerFlags, uint32_t missionFlags,
                                   bool ownTeamColor) {
    uint32_t set = 0;
    if (joined) {
        static const uint32_t s_outpost[4] = {0x2, 0x8, 0x20, 0x80}, s_explorable[4] = {0x1, 0x4, 0x10, 0x40};
        const uint32_t* flags = outpost ? s_outpost : s_explorable;
        // With playerFlags 0x2 in an outpost, bit 0 is left out and bits 1 to 3 are set, giving
        // 0xE. The same value outside an outpost matches none of 0x1, 0x4, 0x10 and 0x40 and gives
        // 0xF.
        for (unsigned bit = 0; bit < 4; ++bit)
            if (!(playerFlags & flags[bit]))
                set |= 1u << bit;
        // Outside outposts the first mission flag hides slots 7 and 8 whatever the player chose,
        // unless the second flag is set too.
        if (!outpost && (missionFlags & 0x40000) && !(missionFlags & 0x40000000))
            set |= GM_DOLL_FLAG_HIDE_SLOT_7 | GM_DOLL_FLAG_HIDE_SLOT_8;
    }
    if (ownTeamColor) {
        // Must come after the player's choices, since it overrides them: the given colour is shown
        // even if the player switched team colours off, and slots 7 and 8 are hidden even when not
        // joined.
        set &= ~GM_DOLL_FLAG_NO_TEAM_COLOR;
        set |= GM_DOLL_FLAG_HIDE_SLOT_7 | GM_DOLL_FLAG_HIDE_SLOT_8;
    }
    return set;
}

// Frame procedure of the agent doll. Creation stores the record and the other messages need it.
// Cases that return 1 are fully handled here, while those that break go on to FrameDefProc.
int32_t GmAgentDollProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Where the assertion does not stop the program, a second create leaves the existing
        // record alone and answers 0.
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        if (*hdr->param)
            return 0;
        // The record goes into the param slot before any child is created, so a message that
        // reaches this procedure during the creation of a child finds it.
        AgentDollRecord* a = new AgentDollRecord();
        *hdr->param = a;
        a->frameId = hdr->frameId;
        if (hdr->styles & kStyleBorder) {
            const uint32_t border =
                FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, GM_AGENT_DOLL_CHILD_BORDER, UiCtlBorderProc, nullptr,
                            u"Border");
            FrameSetClassFlags(border, UiCtlBorderProc, 1, 0);
            FrameSetDepthLayer(border, 1);
            FrameSetMouseFlags(border, 0, 0xFFFFFFFF);
        }
        const uint32_t styles = hdr->styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND ? kDollStylesBackground : kDollStyles;
        // Starts hidden because no agent is set yet; AgentDollSetAgent shows it with the first
        // nonzero agent.
        const uint32_t doll = FrameCreate(hdr->frameId, styles | FRAME_STYLE_HIDDEN, GM_AGENT_DOLL_CHILD_DOLL,
                                          GmDollProc, nullptr, u"Doll");
        FrameSetDepthLayer(doll, 0);
        FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
        for (uint32_t id : s_uiMessages)
            FrameSubscribe(hdr->frameId, id);
        return FrameDefProc(hdr, msg, result);
    }
    AgentDollRecord* a = (AgentDollRecord*)*hdr->param;
    ASSERTMSG(a, "agentDoll");
    if (!a)
        return 0;
    const uint32_t msgId = hdr->msgId;
    // The agent doll's own messages must therefore be numbered from DOLL_MSG_EX on, as anything in
    // this range is refused before the switch.
    if (msgId >= FRAME_MSG_EX && msgId < DOLL_MSG_EX) {
        ASSERTMSG(false, "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
        return 0;
    }
    switch (msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the record still exists. Afterwards the colour copy
            // goes before the record that points to it, and the slot is nulled last.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            delete a->teamColor;
            delete a;
            *hdr->param = nullptr;
            return answer;
        }
        case FRAME_MSG_DROP: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (drag && drag->type == kDragItem && drag->data && a->agent) {
                // Two words for the subscribers: the id of the dropped item, read through the drag
                // data, then the agent it is offered to.
                const uint32_t record[2] = {*(const uint32_t*)drag->data, a->agent};
                FrameBroadcastMessage(kItemDropped, record, nullptr);
            }
            break;
        }
        case FRAME_MSG_DRAG_OVER: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            // The result is written only for an agent whose inventory is known here and an item
            // that validates; otherwise it keeps what the sender put there.
            if (drag && drag->type == kDragItem && drag->data && drag->result && AgentDollInventory(*a) &&
                ItemCliValidate(*(const uint32_t*)drag->data))
                *drag->result = (int32_t)kDropItem;
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == GM_AGENT_DOLL_CHILD_DOLL) {
                // Notifications of the doll child are passed on under this class's own ids with
                // their data unchanged, so the parent need not know the inner doll.
                if (n->notifyId == GM_DOLL_NOTIFY_MOUSE_DOWN)
                    FrameNotifyParent(hdr->frameId, GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN, n->notifyData, nullptr);
                else if (n->notifyId == GM_DOLL_NOTIFY_HOVER)
                    FrameNotifyParent(hdr->frameId, GM_AGENT_DOLL_NOTIFY_HOVER, n->notifyData, nullptr);
            }
            break;
        }
        case GM_AGENT_DOLL_MSG_SET_AGENT:
            // The agent id travels in the pointer value itself and not behind an address.
            AgentDollSetAgent(*a, (uint32_t)(uintptr_t)msg);
            return 1;
        case GM_AGENT_DOLL_MSG_BACKGROUND: {
            ASSERTMSG(hdr->styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND, "AGENT_DOLL_STYLE_ENABLE_BACKGROUND");
            const uint32_t doll = AgentDollChild(*a);
            FrameSendMessage(doll, GM_DOLL_MSG_BACKGROUND, msg, nullptr);
            // With no agent the doll gets the player's own appearance, if the summary can be read,
            // and then a mask of all ones that hides its parts. partsHidden tells
            // AgentDollSetAgent to lift that mask later.
            if (!a->agent) {
                CompositeSummary summary = {};
                if (CpsGetSummary(nullptr, &summary))
                    FrameSendMessage(doll, GM_DOLL_MSG_APPEARANCE, (void*)(uintptr_t)summary.appearance, nullptr);
                FrameSendMessage(doll, GM_DOLL_MSG_PART_MASK, (void*)(intptr_t)-1, nullptr);
                a->partsHidden = true;
            }
            return 1;
        }
        case GM_AGENT_DOLL_MSG_MARKER_A:
            FrameSendMessage(AgentDollMarker(*a), GM_AGENT_DOLL_MARKER_MSG_A, msg, nullptr);
            return 1;
        case GM_AGENT_DOLL_MSG_MARKER_B:
            FrameSendMessage(AgentDollMarker(*a), GM_AGENT_DOLL_MARKER_MSG_B, msg, nullptr);
            return 1;
        case GM_AGENT_DOLL_MSG_MOUSE:
            FrameSendMessage(AgentDollChild(*a), GM_DOLL_MSG_MOUSE, msg, nullptr);
            return 1;
        case GM_AGENT_DOLL_MSG_TEAM_COLOR:
            // The old copy is deleted before the new one is made, and null just removes it. The
            // display options follow because a given colour also changes the flags for slots 7 and
            // 8.
            delete a->teamColor;
            a->teamColor = msg ? new CpsTabard(*(const CpsTabard*)msg) : nullptr;
            AgentDollApplyTeamColor(*a);
            AgentDollApplyDisplayOptions(*a);
            return 1;
        case GM_AGENT_DOLL_MSG_VIEW: {
            const GmDollView* view = (const GmDollView*)msg;
            if (!view)
                return 1;
            FrameSendMessage(AgentDollChild(*a), GM_DOLL_MSG_VIEW, (void*)view, nullptr);
            // Mask bits hide parts. Preset 3 with animation hides bits 4 to 6 and 8 to 15, leaving
            // 0 to 3 and 7; any other view sends 0 and hides nothing.
            const uint32_t mask = view->animate && view->preset == 3 ? 0xFF70 : 0;
            FrameSendMessage(AgentDollChild(*a), GM_DOLL_MSG_PART_MASK, (void*)(uintptr_t)mask, nullptr);
            // This message has just replaced the whole mask, so AgentDollSetAgent must not reset
            // it again and lose the view's own mask.
            a->partsHidden = false;
            return 1;
        }
        default:
            // Ids from 0x10000000 on are the subscribed game messages. They are answered here and
            // do not reach FrameDefProc.
            if (msgId >= 0x10000000) {
                AgentDollOnUiMessage(*a, msgId, msg);
                return 1;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
