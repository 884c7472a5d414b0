// GmCoreAction: the actions a player can take on an agent in the world. It decides which
// world actions an agent offers and which one is its default, labels them, and performs
// them as the character client's game messages (or a walk, a call or a UI message).
//
// Guarantees: an observer or an invalid target is offered nothing and nothing is sent for
// it; the controlled character, or anyone while the controlled character is dead, is only
// offered the call; no game message is sent without a controlled character, and the
// messages that move the character are not sent while its state blocks actions. The
// character client's senders cancel the character's current action themselves, once.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmSelectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"

#include <cstring>

namespace {

constexpr uint32_t GM_TYPE_CHARACTER = 0xDB, GM_TYPE_GADGET = 0x200, GM_TYPE_ITEM = 0x400;
constexpr uint32_t GM_CHAR_FLAG_DEAD = 0x10;
constexpr uint8_t GM_ALLEGIANCE_NOT_A_CHARACTER = 7;
constexpr uint32_t GM_CALL_CODE_DEAD = 0, GM_CALL_CODE_AGENT = 10, GM_CALL_CODE_WALK = 3;
constexpr uint32_t GM_LABEL_WALK_NOT_LIVING = 38891;

// The order the menu lists the world actions in after the default one.
const uint32_t s_displayOrder[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// Label text of world action n.
const uint32_t s_worldLabel[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};

uint32_t Bit(uint32_t action) {
    return 1u << action;
}

bool IsCharacter(uint32_t agent) {
    return GmSelectGetProcs()->type(agent) == GM_TYPE_CHARACTER;
}

bool IsDead(uint32_t agent) {
    return (GmSelectGetProcs()->charFlags(agent) & GM_CHAR_FLAG_DEAD) != 0;
}

bool IsLivingCharacter(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    return p->valid(agent) && IsCharacter(agent) && !IsDead(agent);
}

// The world actions the agent offers (bits 0..5).
uint32_t WorldMask(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    uint32_t mask = Bit(1);
    uint8_t allegiance = GM_ALLEGIANCE_NOT_A_CHARACTER;
    switch (p->type(agent)) {
        case GM_TYPE_CHARACTER:
            allegiance = p->allegiance(agent);
            if (IsDead(agent) || allegiance < 1 || allegiance > 6)
                break;
            if (allegiance == 2 || allegiance == 3)
                mask |= p->equippedFlag(agent) ? Bit(0) : 0;
            else if (allegiance == 6)
                mask |= Bit(2);
            else if (p->gameMap() == 0 && p->classFlag4(agent))
                mask |= Bit(2);
            break;
        case GM_TYPE_GADGET:
            mask |= Bit(5);
            break;
        case GM_TYPE_ITEM:
            mask |= Bit(3);
            break;
        default:
            break;
    }
    if (p->playerNumber(agent) && allegiance != GM_ALLEGIANCE_HOSTILE)
        mask |= Bit(4);
    return mask;
}

uint32_t CallFlag(bool doubleClick) {
    return !doubleClick && GmSelectGetProcs()->callKeyDown() ? 1u : 0u;
}

} // namespace

uint32_t GmCoreActionGetDefaultWorld(uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    switch (p->type(agent)) {
        case GM_TYPE_GADGET:
            return 5;
        case GM_TYPE_ITEM:
            return 3;
        case GM_TYPE_CHARACTER:
            break;
        default:
            return GM_WORLD_ACTION_NONE;
    }
    if (IsDead(agent))
        return 1;
    const uint8_t allegiance = p->allegiance(agent);
    switch (allegiance) {
        case 2:
        case 3:
            return p->equippedFlag(agent) ? 0 : 1;
        case 6:
            return 2;
        case 1:
        case 4:
        case 5:
            if (p->gameMap() == 1)
                return 1;
            return p->classFlag4(agent) ? 2 : 1;
        default:
            return GM_WORLD_ACTION_NONE;
    }
}

unsigned GmCoreActionBuildList(uint32_t agent, uint32_t codes[CORE_ACTIONS]) {
    const GmSelectProcs* p = GmSelectGetProcs();
    if (!agent || !p->valid(agent) || p->observer())
        return 0;
    unsigned count = 0;
    const uint32_t controlled = p->controlled();
    const bool controlledDead = controlled && IsDead(controlled);
    if (agent != controlled && !controlledDead) {
        const uint32_t mask = WorldMask(agent);
        const uint32_t first = GmCoreActionGetDefaultWorld(agent);
        if (first < WORLD_ACTIONS && (mask & Bit(first)))
            codes[count++] = CORE_ACTION_WORLD_FIRST + first;
        for (uint32_t action : s_displayOrder)
            if (action != first && (mask & Bit(action)))
                codes[count++] = CORE_ACTION_WORLD_FIRST + action;
    }
    codes[count++] = CORE_ACTION_CALL;
    return count;
}

uint32_t GmCoreActionGetLabel(uint32_t code, uint32_t agent) {
    if (code == CORE_ACTION_CALL)
        return GM_CORE_ACTION_TEXT_CALL;
    if (code < CORE_ACTION_WORLD_FIRST || code >= CORE_ACTION_WORLD_TERM)
        return GM_CORE_ACTION_TEXT_NONE;
    const uint32_t action = code - CORE_ACTION_WORLD_FIRST;
    if (action == 1 && !IsLivingCharacter(agent))
        return GM_LABEL_WALK_NOT_LIVING;
    return s_worldLabel[action];
}

void GmCoreActionPerform(uint32_t code, uint32_t agent) {
    const GmSelectProcs* p = GmSelectGetProcs();
    if (code == CORE_ACTION_CALL) {
        const bool deadCharacter = p->valid(agent) && IsCharacter(agent) && IsDead(agent);
        p->sendCall(deadCharacter ? GM_CALL_CODE_DEAD : GM_CALL_CODE_AGENT, agent);
        return;
    }
    if (code >= CORE_ACTION_WORLD_FIRST && code < CORE_ACTION_WORLD_TERM)
        GmCoreActionPerformWorld(code - CORE_ACTION_WORLD_FIRST, agent, false);
}

void GmCoreActionPerformWorld(uint32_t action, uint32_t agent, bool doubleClick) {
    ASSERTMSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    const GmSelectProcs* p = GmSelectGetProcs();
    if (action >= WORLD_ACTIONS)
        return;
    if (action == 4) {
        p->broadcast(GM_UI_MSG_AGENT_TRADE_OFFER, &agent);
        return;
    }
    const uint32_t call = CallFlag(doubleClick);
    if (action == 1 && !IsLivingCharacter(agent)) {
        // Anything but a living character is walked up to; the party hears of it with the call.
        p->walkToAgent(agent);
        if (call)
            p->sendCall(GM_CALL_CODE_WALK, agent);
        return;
    }
    if (!p->controlled())
        return;
    if (action == 0) {
        // Attacks are only for game maps; an attack on the automatic target fixes it.
        if (p->gameMap() != 1)
            return;
        p->send37(agent, call);
        if (agent == p->autoTarget())
            p->setManual(agent);
        return;
    }
    if (p->actionsBlocked())
        return;
    switch (action) {
        case 1:
            p->send50(agent);
            break;
        case 2:
            p->send56(agent, call);
            break;
        case 3:
            p->send62(agent, call);
            break;
        default:
            p->send80(agent, call);
            break;
    }
}

void GmCoreActionFillMenu(uint32_t menu, uint32_t agent) {
    uint32_t codes[CORE_ACTIONS];
    const unsigned count = GmCoreActionBuildList(agent, codes);
    for (unsigned i = 0; i < count; ++i) {
        UiDropMenuEntryRecord entry = {
            codes[i], nullptr, {UiCtlDropMenuBtnProc, nullptr, nullptr, TextMakeCoded(GmCoreActionGetLabel(codes[i], agent))}};
        FrameSendMessage(menu, 70, &entry, nullptr);
    }
    if (!count) {
        UiDropMenuEntryRecord none = {
            CORE_ACTION_NONE, nullptr, {UiCtlDropMenuBtnProc, nullptr, nullptr, TextMakeCoded(GM_CORE_ACTION_TEXT_NONE)}};
        FrameSendMessage(menu, 71, &none, nullptr);
    }
}

// ---- the core action menu frame ---------------------------------------------------------------
namespace {

constexpr uint32_t GM_CORE_MENU_STYLES = 0x80; // the drop menu fills the frame
// The colours of the button's parts (content kinds 1 to 5).
const uint32_t s_partColor[] = {0, 0xff404040, 0xff808080, 0x80ffffff, 0x808080ff, 0x8080ff80};

// One target at a time: setting one kind clears the others.
struct CoreTarget {
    enum Kind : uint8_t { NONE, AGENT, NAME, WORD72, WORD73 } kind = NONE;
    uint32_t agentId = 0;
    char16_t decodedName[GM_CORE_ACTION_NAME_CHARS] = {};
    uint32_t word = 0;
};
struct CoreMenu {
    uint32_t frameId = 0;
    CoreTarget m_target;
};

CoreMenu* MenuOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (CoreMenu*)*hdr->param : nullptr;
}

uint32_t TargetAgent(const CoreMenu* m) {
    return m->m_target.kind == CoreTarget::AGENT ? m->m_target.agentId : 0;
}

// An open list shows the new target.
void Refresh(const CoreMenu* m) {
    if (const uint32_t menu = FrameGetChild(m->frameId, GM_CORE_ACTION_CHILD_MENU))
        FrameSendMessage(menu, 74, nullptr, nullptr);
}

// The characters of a name up to its terminator, or `room` when none comes within it.
unsigned BoundedLength(const char16_t* text, unsigned room) {
    unsigned n = 0;
    while (n < room && text[n])
        ++n;
    return n;
}

void SetAgent(CoreMenu* m, uint32_t agent) {
    if (!agent) {
        m->m_target = CoreTarget{};
        return;
    }
    if (m->m_target.kind == CoreTarget::AGENT && m->m_target.agentId == agent)
        return;
    m->m_target = CoreTarget{};
    if (GmSelectGetProcs()->valid(agent)) {
        m->m_target.kind = CoreTarget::AGENT;
        m->m_target.agentId = agent;
    } else {
        // The agent left the world between the sender's look and now.
        LogMsgAnsi(LOG_ERROR, "GmCoreAction: agent %u is not valid; the menu has no target", agent);
    }
    Refresh(m);
}

void SetName(CoreMenu* m, const char16_t* name) {
    if (!name || !name[0]) {
        m->m_target = CoreTarget{};
        return;
    }
    if (m->m_target.kind == CoreTarget::NAME && !std::memcmp(m->m_target.decodedName, name,
                                                             (BoundedLength(name, GM_CORE_ACTION_NAME_CHARS) + 1) * 2))
        return;
    m->m_target = CoreTarget{};
    const unsigned length = BoundedLength(name, GM_CORE_ACTION_NAME_CHARS);
    if (length < GM_CORE_ACTION_NAME_CHARS) {
        m->m_target.kind = CoreTarget::NAME;
        std::memcpy(m->m_target.decodedName, name, length * sizeof(char16_t));
    } else {
        // Names come from the friends list, that is from the servers.
        LogMsgAnsi(LOG_ERROR, "GmCoreAction: a name of %u characters or more; the menu has no target",
                   GM_CORE_ACTION_NAME_CHARS);
    }
    Refresh(m);
}

void SetWord(CoreMenu* m, CoreTarget::Kind kind, uint32_t word) {
    if (!word) {
        m->m_target = CoreTarget{};
        return;
    }
    if (m->m_target.kind == kind && m->m_target.word == word)
        return;
    m->m_target = CoreTarget{};
    m->m_target.kind = kind;
    m->m_target.word = word;
    Refresh(m);
}

void DrawPart(uint32_t frameId, const FrameMsgContent* content) {
    if (content->kind < 1 || content->kind > 5)
        return;
    const float* r = content->rect;
    if (r[2] <= r[0] || r[3] <= r[1])
        return;
    HGrMaterial material = GrBuildSolidMaterial(s_partColor[content->kind], 0x3E0, 0);
    if (!material)
        return;
    FrameSetContentMaterial(frameId, r, material, FrameVec2{1, 1}, FrameVec2{0, 0}, content->layer,
                            content->modelOut);
    HandleClose(material);
}

} // namespace

int32_t GmCoreActionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlDropMenuBtnProc;
        *query->baseParam = nullptr; // the button's target value: none
        return 0;
    }
    if (!frameId)
        return 0;
    CoreMenu* m = MenuOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (hdr->param && !*hdr->param) {
                m = new CoreMenu();
                m->frameId = frameId;
                *hdr->param = m;
            }
            UiDropMenuCreate create = {UiCtlDropMenuBtnProc, nullptr};
            FrameCreate(frameId, GM_CORE_MENU_STYLES, GM_CORE_ACTION_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (m) {
                *hdr->param = nullptr;
                delete m;
            }
            return 0;
        case GM_CORE_ACTION_MSG_AGENT:
            if (m)
                SetAgent(m, (uint32_t)(uintptr_t)msg);
            return 0;
        case GM_CORE_ACTION_MSG_NAME:
            if (m)
                SetName(m, (const char16_t*)msg);
            return 0;
        case GM_CORE_ACTION_MSG_WORD72:
        case GM_CORE_ACTION_MSG_WORD73:
            if (m)
                SetWord(m, hdr->msgId == GM_CORE_ACTION_MSG_WORD72 ? CoreTarget::WORD72 : CoreTarget::WORD73,
                        (uint32_t)(uintptr_t)msg);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!m || !n || n->childCode != GM_CORE_ACTION_CHILD_MENU)
                break;
            if (n->notifyId == UI_DROPMENU_NOTIFY_FILL) {
                GmCoreActionFillMenu(n->childId, TargetAgent(m));
                return 0;
            }
            if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN) {
                if (const uint32_t agent = TargetAgent(m))
                    GmCoreActionPerform((uint32_t)(uintptr_t)n->notifyData, agent);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t menu = FrameGetChild(frameId, GM_CORE_ACTION_CHILD_MENU);
            if (calc && calc->answer && menu) {
                *calc->answer = FrameCalcFitDims(menu, calc->maxDims);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CONTENT:
            if (msg)
                DrawPart(frameId, (const FrameMsgContent*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
