// GmEffectIcon: the icons of the effects bar. A skill effect icon holds every instance of
// one skill's effect on the agent and counts the longest given time down, blinking
// faster toward the end; an upkeep icon stands for a buff the agent maintains; the
// mission status, count and percent icons show the controlled character's situation.
// Every icon arrives with the effect floater's pop, shows a tooltip unless the player
// switched effect tooltips off, and answers presses (select the caster, drop an upkeep,
// call the effect out).
//
// Guarantees: an icon asks its bar to remove it (notification 7) exactly when its last
// instance ends or its value returns to neutral, and never removes itself; the image is
// shown again whenever a floater ends or goes; a countdown that ended leaves the image
// dimmed until the effect is removed; class image lists live from the class's first frame
// to its last.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Game/Ui/Game/GmEffectLocal.h"
#include "Game/Ui/Game/GmTipSkill.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/UiIcon.h"
#include "Game/Ui/UiTip.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace GmEffectIconLocal {

// Effect, upkeep and status icons live here as child frames of one bar, with every outside fact
// read through the replaceable table behind GmEffectGetSources. A class message passes
// OnClassMessage and IconMessage to the bound object's OnMessage, which updates its state and
// reports upward: FRAME_NOTIFY_EX asks the bar to activate the icon, the next number asks it to
// destroy the icon. Activation comes back as the arrive message, so Arrive hides the image under a
// floater and FloaterDone uncovers it. The count, percent and mission classes share image lists
// that ClassList makes before their first frame and frees after the last.
constexpr float DIM_OPACITY = 0.25f;
// Bounds in seconds for the gap between two blinks; Tick takes an eighth of the time left and
// clamps it to this range.
constexpr float BLINK_STEP_MIN = 0.0625f, BLINK_STEP_MAX = 0.333f;
// Single bits, so that PlaceTooltip can join one horizontal and one vertical edge into a corner.
enum : uint32_t { EDGE_B = 1, EDGE_L = 2, EDGE_R = 4, EDGE_T = 8 };
// Kinds handed to callAgent when a status icon is pressed with the call key down.
enum : uint32_t {
    CALL_KIND_MISSION = 4,
    CALL_KIND_COUNT = 6,
    CALL_KIND_PERCENT = 7,
};
constexpr uint32_t SELECT_FLAGS = UiMsgGameSelect::FLAG_NO_INTERACT | UiMsgGameSelect::FLAG_DUE_TO_CLICK;
// On a mission row with this flag, a non-zero missionCount(0) keeps Done() false, and the tooltip
// speaks of the counts instead of completion or medals.
constexpr uint32_t MISSION_FLAG_COUNTED = 0x10000000;
// File ids that become paths through FileIdToPath. The percent pair fills list images 0 (up) and 1
// (down), the order CGmEffectPercent::Show relies on.
constexpr uint32_t MISSION_ART = 293028, COUNT_ART = 193167, PERCENT_ART_UP = 32745, PERCENT_ART_DOWN = 32746;
// Ids of coded strings. The OTHER variants take the agent's name as a parameter and the OWN
// variants do not, so the parameter list has to change together with the id.
enum : uint32_t {
    STR_NUMBER = 4,
    STR_COUNT_OWN = 50499,
    STR_COUNT_OTHER = 50498,
    STR_PERCENT_OWN_LOW = 50503,
    STR_PERCENT_OWN_HIGH = 50501,
    STR_PERCENT_OTHER_LOW = 50502,
    STR_PERCENT_OTHER_HIGH = 50500,
    STR_MISSION_COMPLETE = 64875,
    STR_MISSION_MEDALS = 64876,
    STR_MISSION_CAN = 64877,
    STR_MISSION_CANNOT = 64878,
    STR_MISSION_COUNT_DONE = 64879,
    STR_MISSION_COUNT_LEFT = 64880,
};
constexpr uint32_t METER_DONE = 0xFFCCAA00, METER_OPEN = 0xFFCC0000;
constexpr uint32_t STATUS_TEXT_STYLES = 0x94080;

// ---- what every icon shares ---------------------------------------------------------------------
bool TipsOff() {
    // The preference is read afresh at each call and not cached. A tooltip already set does not
    // follow a change by itself, which is why the icons subscribe to GM_EFFECT_UI_MSG_PREF and set
    // theirs again.
    return GmEffectGetSources()->prefFlag(GM_EFFECT_PREF_NO_TIPS) != 0;
}

// Tooltips open toward the middle of the screen: above or below a horizontal bar, beside a
// vertical one.
void PlaceTooltip(uint32_t icon, uint32_t align) {
    // The second placement flips one edge of the first: the vertical edge for a horizontal bar,
    // the horizontal edge for a tall one. At the lower right, first is EDGE_L | EDGE_T = 10;
    // second is EDGE_L | EDGE_B = 3 for a horizontal bar and EDGE_R | EDGE_T = 12 for a tall one.
    const bool r = align & GM_EFFECT_ALIGN_RIGHT, l = align & GM_EFFECT_ALIGN_LOWER;
    const bool v = align & GM_EFFECT_ALIGN_TALL;
    const uint32_t first = (r ? EDGE_L : EDGE_R) | (l ? EDGE_T : EDGE_B);
    const uint32_t second =
        v ? (r ? EDGE_R : EDGE_L) | (l ? EDGE_T : EDGE_B) : (r ? EDGE_L : EDGE_R) | (l ? EDGE_B : EDGE_T);
    FrameSetTooltipPlacement(icon, first, second, FrameVec2{0, 0});
}

// A tooltip of the class with its record, unless the player switched effect tooltips off.
void SetTip(uint32_t icon, FrameProc proc, const void* record, uint32_t bytes) {
    // Clearing matters as much as setting: when the preference has just been switched on, the
    // tooltip from before must go.
    if (TipsOff())
        FrameClearTooltip(icon);
    else
        FrameSetTooltip(icon, 0, proc, (void*)record, bytes);
}

// The coded text itself is the tooltip's record. Its size counts one unit more than the coded
// length, for the terminator: a length of 5 gives 6 units, 12 bytes. A null text removes the
// tooltip.
void SetTextTip(uint32_t icon, const char16_t* coded) {
    if (!coded)
        FrameClearTooltip(icon);
    else
        SetTip(icon, UiTipProc, coded, (uint32_t)((TextCodedLen(coded) + 1) * sizeof(char16_t)));
}

// The arrival: the image child hides under a floater that plays its picture.
void Arrive(uint32_t icon, int32_t imageCode, int32_t floaterCode, int32_t depth) {
    // One floater at a time. A second activation while one is playing changes nothing, so the
    // running animation is not restarted and the image is not hidden twice.
    if (FrameGetChild(icon, floaterCode))
        return;
    const uint32_t image = FrameGetChild(icon, imageCode);
    if (!image)
        return;
    HGrModel model = nullptr;
    float rect[4] = {};
    // Two kinds of image child need two ways to a model, but both branches must leave a model this
    // function owns and a rectangle of positive size, because the code below treats them alike.
    if (FrameHasClass(image, GmCtlSkImageProc)) {
        // A skill icon pops its own model: its border and art, in its frame's units.
        GmCtlSkImageDragModel drag = {};
        // The image answers by filling in drag. If it leaves the model null, the check after the
        // branches ends the arrival with the image still visible.
        FrameSendMessage(image, GM_CTL_SK_IMAGE_MSG_DRAG_MODEL, &drag, nullptr);
        const FrameRect r = FrameGetFrameRect(image);
        model = drag.model;
        // The model spans the icon's size, or one unit square while it has none yet.
        const bool sized = r.right > r.left && r.top > r.bottom;
        // The lower corner stays at 0,0, so these two values are the width and height. The floater
        // divides by both and paints nothing for an empty rectangle, hence the fallback to 1: a
        // frame not laid out yet gives 0,0,1,1.
        rect[2] = sized ? r.right - r.left : 1.0f;
        rect[3] = sized ? r.top - r.bottom : 1.0f;
    } else {
        HFrameImageList list = nullptr;
        // The value -1 marks "no image"; it stays in place if the image child reports nothing, and
        // then no material is asked for.
        uint32_t index = (uint32_t)-1;
        CtlImageListGetImage(image, &list, &index);
        FrameVec2 texRect[2] = {}, dims = {};
        HGrMaterial material =
            list && index != (uint32_t)-1 ? GmCtlSkIconMaterial(texRect, list, index, &dims) : nullptr;
        // The list is released after the material has been made from it, not before. The Safe form
        // is needed because list may still be null.
        HandleCloseSafe(list);
        // Flattens the two corners into the order the floater expects: x and y of the first
        // corner, then of the second, so that r[2] - r[0] is the width.
        rect[0] = texRect[0].x;
        rect[1] = texRect[0].y;
        rect[2] = texRect[1].x;
        rect[3] = texRect[1].y;
        model = material ? GmEffectBuildImageModel(material, rect) : nullptr;
        // The material is needed up to the building of the model and is released here whether or
        // not that succeeded.
        HandleCloseSafe(material);
    }
    if (!model)
        return;
    // The image is hidden before the floater exists. If the floater cannot be made, no finishing
    // notification will ever come to show the image again, so it has to be shown right here.
    FrameShow(image, 0);
    if (!GmEffectCreateFloater(icon, floaterCode, depth, model, rect))
        FrameShow(image, 1);
    // The floater duplicated the handle when it was created, so this closes just the reference
    // held here and the animation keeps its own.
    HandleClose(model);
}

// The floater is done: the image shows again. True when the notification was the floater's.
bool FloaterDone(uint32_t icon, const FrameMsgNotify* n, int32_t imageCode, int32_t floaterCode) {
    // The notification number is the first of the free range and other classes use it too, so the
    // child's code and its class are checked as well before the child is destroyed.
    if (!n || n->childCode != floaterCode || n->notifyId != FRAME_NOTIFY_EX ||
        !FrameHasClass(n->childId, GmEffectFloaterProc))
        return false;
    if (const uint32_t image = FrameGetChild(icon, imageCode))
        FrameShow(image, 1);
    // Destroying the floater frees its child code, without which Arrive would turn down every
    // later arrival. It happens inside the floater's own notification; the floater's procedure
    // checks for that after its tick.
    FrameDestroy(n->childId);
    return true;
}

bool CallKey() {
    return GmEffectGetSources()->callKeyDown();
}

// The result is not left null when the source table, its function or the name is missing: the
// coded text of TEXT_STRING_ID_NONE stands in, so tooltips can pass it on as a parameter
// unchecked.
const char16_t* AgentName(uint32_t agent) {
    const GmApiSources* api = GmApiGetSources();
    const char16_t* name = api && api->agentName ? api->agentName(agent) : nullptr;
    return name ? name : TextMakeCoded(TEXT_STRING_ID_NONE);
}

// Without a source for the controlled agent the answer is false, and the tooltips then use the
// wording that names the agent.
bool OwnAgent(uint32_t agent) {
    const GmApiSources* api = GmApiGetSources();
    return api && api->controlledAgent && api->controlledAgent() == agent;
}

// Icons keep agent ids for as long as the effect lasts, and the agent may be gone by the time of a
// press. Id 0 is refused before the source is asked.
bool ValidAgent(uint32_t agent) {
    const GmApiSources* api = GmApiGetSources();
    return agent && api && api->agentExists && api->agentExists(agent);
}

// The parameter word stores the object as a CUiFrame pointer, so the cast goes through that type
// first. T has to be the class this procedure was bound to; nothing checks it here. The result is
// null while no object is bound.
template <class T>
T* Bound(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>((CUiFrame*)*hdr->param) : nullptr;
}

// The class messages an icon takes (the arrival, the alignment, its UI messages): handed to
// the bound icon's OnMessage, then to the frame default; false for any other message.
template <class T>
bool IconMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer,
                 std::initializer_list<uint32_t> ids) {
    // A message missing from ids never reaches OnMessage through this path, even if the icon
    // subscribed to it. A new message therefore needs both a subscription and an entry in the
    // class's list.
    if (std::find(ids.begin(), ids.end(), hdr->msgId) == ids.end())
        return false;
    // OnMessage may send the removal notification, on which the bar destroys this frame, so the
    // icon pointer is not used again after the call.
    if (T* icon = Bound<T>(hdr))
        icon->OnMessage(hdr->msgId, msg);
    *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    return true;
}

// The skill image child of a skill effect or upkeep icon, told its skill.
uint32_t MakeSkillImage(uint32_t icon, uint32_t styles, int32_t code, uint32_t skill) {
    // The image gets no creation record; its skill arrives by message straight afterwards. With
    // the mouse flags cleared it takes no part in mouse handling, which belongs to the icon. The
    // result is 0 on failure, and the icon then goes on without a picture.
    const uint32_t image = FrameCreate(icon, styles, code, GmCtlSkImageProc, nullptr, nullptr);
    if (image) {
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        FrameSendMessage(image, GM_CTL_SK_IMAGE_MSG_SKILL, &skill, nullptr);
    }
    return image;
}

// ---- the skill effect icon ------------------------------------------------------------------------
constexpr int32_t SKILL_CHILD_IMAGE = 0, SKILL_CHILD_FLOATER = 1;

// One icon stands for several instances of the same skill, but they share a single countdown and a
// single shown level. Instances come and go with Add and Remove, while the countdown is merely
// replaced by a longer one.
class CGmEffectSkill final : public CUiFrame {
public:
    // effectId is the buff id that later extend and remove messages name. level is the value as
    // received; ShownLevelChanged reduces it for display.
    struct Instance {
        uint32_t effectId;
        uint32_t caster;
        int32_t level;
    };

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        // Answered without the default procedure: the caller gets the object's pointer through
        // result, or null while no object is bound.
        if (hdr->msgId == GM_EFFECT_SKILL_MSG_OBJECT) {
            if (result)
                *(CGmEffectSkill**)result = Bound<CGmEffectSkill>(hdr);
            *answer = 0;
            return true;
        }
        return IconMessage<CGmEffectSkill>(hdr, msg, result, answer,
                                           {GM_EFFECT_ICON_MSG_ARRIVE, GM_EFFECT_ICON_MSG_ALIGN, GM_EFFECT_ICON_MSG_ADD,
                                            UI_MSG_BUFF_TARGET_ADDED, UI_MSG_BUFF_TARGET_EXTENDED,
                                            UI_MSG_BUFF_TARGET_REMOVED, GM_EFFECT_UI_MSG_PREF});
    }

    void OnCreate(void* record) override {
        // The record points to the creation parameter's pointer, not to the parameter itself,
        // hence the double indirection.
        const GmEffectSkillCreate* create = record ? *(const GmEffectSkillCreate* const*)record : nullptr;
        ASSERTMSG(create, "msg.createParam");
        if (create) {
            m_agentId = create->agent;
            m_skillId = create->skill;
        }
        // The image is told its skill at once, so m_skillId has to be set before this call.
        MakeSkillImage(m_frameId, 0x1080, SKILL_CHILD_IMAGE, m_skillId);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_ADDED);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_EXTENDED);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_REMOVED);
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_PREF);
        // ShownLevelChanged renews the tooltip only when the level differs from the initial 0.
        // Without this call an effect of level 0 would never get one.
        RenewTooltip();
    }
    void OnNotify(void* record) override {
        FloaterDone(m_frameId, (const FrameMsgNotify*)record, SKILL_CHILD_IMAGE, SKILL_CHILD_FLOATER);
    }
    void OnTick(void* record) override {
        if (const FrameMsgTick* tick = (const FrameMsgTick*)record)
            Tick(tick->smoothedElapsed);
    }
    void OnMouseDown(void* record) override {
        const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
        if (!mouse || mouse->button != 0)
            return;
        // Walks from the last instance to the first and selects the first caster that still
        // exists. If none does, or the list is empty, nothing is selected, but the call key below
        // still works.
        for (size_t i = m_instances.size(); i-- > 0;) {
            const uint32_t caster = m_instances[i].caster;
            if (ValidAgent(caster)) {
                const UiMsgGameSelect select = {SELECT_FLAGS | (mouse->flag ? UiMsgGameSelect::FLAG_DBL_CLICK : 0u),
                                                caster};
                FrameBroadcastMessage(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
                break;
            }
        }
        // Tested after the selection, so a press with the call key down does both.
        if (!CallKey())
            return;
        const GmEffectSources* src = GmEffectGetSources();
        // This one skill is called out by a kind and the agent; the others are called by their
        // skill id.
        if (m_skillId == GM_EFFECT_SKILL_CALLED_BY_KIND)
            src->callAgent(GM_EFFECT_CALL_KIND_SKILL_2854, m_agentId);
        else
            src->callSkill(m_agentId, m_skillId);
    }

    void GetState(GmEffectSkillState* out) const {
        *out = {};
        // The count covers every instance, while the ids stop at eight: with ten instances the
        // count is 10 and the first eight ids are filled in.
        out->instanceCount = (unsigned)m_instances.size();
        for (size_t i = 0; i < m_instances.size() && i < 8; ++i)
            out->effectIds[i] = m_instances[i].effectId;
        out->shownLevel = m_shownLevel;
        out->total = m_total;
        out->elapsed = m_elapsed;
        out->remaining = m_remaining;
        out->blinkStart = m_blinkStart;
        const uint32_t image = FrameGetChild(m_frameId, SKILL_CHILD_IMAGE);
        // Opacity 0 here means there is no image child, unlike ImageOpacity, which answers 1 in
        // that case.
        out->imageOpacity = image ? FrameGetOpacity(image) : 0;
    }

public:
    // The class messages IconMessage hands on.
    void OnMessage(uint32_t id, const void* msg) {
        switch (id) {
            case GM_EFFECT_ICON_MSG_ARRIVE:
                Arrive(m_frameId, SKILL_CHILD_IMAGE, SKILL_CHILD_FLOATER, 1);
                break;
            case GM_EFFECT_ICON_MSG_ALIGN:
                if (msg)
                    PlaceTooltip(m_frameId, *(const uint32_t*)msg);
                break;
            // Sent by the bar to this icon directly, so no agent is compared; the broadcast below
            // reaches the icons of other agents and skills too and has to be filtered.
            case GM_EFFECT_ICON_MSG_ADD:
                if (msg)
                    Add(*(const CharCliBuffTarget*)msg);
                break;
            case UI_MSG_BUFF_TARGET_ADDED: {
                const CharCliBuffTargetMsg* m = (const CharCliBuffTargetMsg*)msg;
                if (m && m->record && m->agent == m_agentId && m->record->skill == m_skillId)
                    Add(*m->record);
                break;
            }
            // No agent or skill is compared here because Update looks the effect up by its id and
            // ignores one it does not hold.
            case UI_MSG_BUFF_TARGET_EXTENDED:
                if (msg)
                    Update(*(const CharCliBuffExtendMsg*)msg);
                break;
            case UI_MSG_BUFF_TARGET_REMOVED:
                // The effect id travels in the pointer's own value and must not be dereferenced; a
                // null pointer simply means id 0.
                Remove((uint32_t)(uintptr_t)msg);
                break;
            case GM_EFFECT_UI_MSG_PREF:
                if (msg && *(const uint32_t*)msg == GM_EFFECT_PREF_NO_TIPS)
                    RenewTooltip();
                break;
            default:
                break;
        }
    }

private:
    void Add(const CharCliBuffTarget& effect) {
        ASSERTMSG(effect.skill == m_skillId, "targetBuff.skill == m_skillId");
        if (effect.skill != m_skillId)
            return;
        const int32_t level = (int32_t)effect.value;
        // Inserts before the first instance whose level is equal or greater. With levels 3 and 8
        // present, a new 5 gives 3, 5, 8, and a second 8 goes in front of the first. The last
        // element is the one whose level is shown and whose caster is tried first on a press.
        auto at =
            std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance& i) { return !(i.level < level); });
        m_instances.insert(at, Instance{effect.buff, effect.sourceAgent, level});
        // An effect with a duration of 0 or less has no countdown of its own and leaves a running
        // one alone.
        if (effect.duration > 0) {
            // The start is the store's millisecond tick: compared by unsigned difference,
            // so a wrap of the 32-bit clock between start and now costs nothing.
            const uint32_t since = GmEffectGetSources()->nowMs() - effect.start;
            // With start 4294967000 and now 500, the unsigned difference is 796 ms, so a duration
            // of 10 s leaves 9.204 s. An effect whose time has already run out is kept as an
            // instance without a countdown.
            const float remaining = effect.duration - (float)since / 1000.0f;
            if (remaining > 0)
                StartCountdown(remaining);
        }
        ShownLevelChanged();
        // The bar answers with ActivateEffect, which sends the arrive message back to this icon.
        // For a new icon the bar has already done so once, and the floater check in Arrive absorbs
        // the second request.
        FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, nullptr, nullptr);
    }

    void Update(const CharCliBuffExtendMsg& m) {
        auto it = std::find_if(m_instances.begin(), m_instances.end(),
                               [&](const Instance& i) { return i.effectId == m.buff; });
        if (it == m_instances.end())
            return;
        it->level = (int32_t)m.value;
        // The duration is used as the whole time left from now, with no start tick to subtract. A
        // value no longer than the time still running does not change the countdown, though the
        // level is updated anyway.
        StartCountdown(m.duration);
        ShownLevelChanged();
        FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, nullptr, nullptr);
    }

    void Remove(uint32_t effectId) {
        // The search runs from the back and removes a single match, so if an id were held twice
        // the other entry would stay.
        auto it = std::find_if(m_instances.rbegin(), m_instances.rend(),
                               [&](const Instance& i) { return i.effectId == effectId; });
        if (it == m_instances.rend())
            return;
        // A reverse iterator's base() points one element further on, so the step by next is needed
        // to hit the match itself. For a match at index 2 of three, it.base() is the end and
        // next(it).base() is index 2.
        m_instances.erase(std::next(it).base());
        ShownLevelChanged();
        // Sent last because the bar destroys the icon on this notification; no member may be
        // touched afterwards. While other instances remain the icon stays and its countdown runs
        // on unshortened.
        if (m_instances.empty())
            FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX + 1, nullptr, nullptr);
    }

    // The level comes from the last instance, or is 0 with none. From 100 upward, 100 is taken off
    // once: 112 shows as 12 and 100 as 0.
    void ShownLevelChanged() {
        int32_t level = 0;
        if (!m_instances.empty()) {
            level = m_instances.back().level;
            if (level >= 100)
                level -= 100;
        }
        // The tooltip is built again only on a real change, not at every added or extended
        // instance.
        if (level != m_shownLevel) {
            m_shownLevel = level;
            RenewTooltip();
        }
    }

    void RenewTooltip() {
        // The level is part of the tooltip's record, so a new level means a new record and not an
        // update of the old tooltip.
        const TipSkillMsgCreate record = {m_skillId, 0, TipSkillMsgCreate::POWER_GIVEN_RANK, 0, (uint32_t)m_shownLevel};
        SetTip(m_frameId, GmTipSkillProc, &record, sizeof(record));
    }

    void SetImageOpacity(float opacity) {
        if (const uint32_t image = FrameGetChild(m_frameId, SKILL_CHILD_IMAGE))
            FrameSetOpacity(image, opacity);
    }
    float ImageOpacity() const {
        const uint32_t image = FrameGetChild(m_frameId, SKILL_CHILD_IMAGE);
        // Without an image the answer is fully visible, so the blink logic simply asks for the
        // dimmed state and SetImageOpacity does nothing.
        return image ? FrameGetOpacity(image) : 1;
    }

    void StartCountdown(float x) {
        // Compares with the time still left, not with the length first given: 10 s with 4 s gone
        // leaves 6, so 5 is ignored and 8 starts anew. Before any countdown the right side is 0.
        // The negated form also turns away a NaN.
        if (!(x > m_remaining - m_elapsed))
            return;
        // The longest time ever given, which does not shrink. After 20 s with 15 gone, a new 8 s
        // makes the image's sweep 8 out of 20 instead of a full one.
        m_total = std::max(m_total, x);
        m_elapsed = 0;
        m_remaining = x;
        // A countdown that ended or was blinking may have left the image dimmed.
        SetImageOpacity(1);
        // The blinking phase is a fifth of the time, but at least 2 s and at most 4 s. For 30 s it
        // starts at 26, for 15 s at 12, for 5 s at 3; for 1 s the result would be negative and is
        // held at 0, so it blinks from the start.
        m_blinkStart = std::max(x - std::min(std::max(0.2f * x, 2.0f), 4.0f), 0.0f);
        if (const uint32_t image = FrameGetChild(m_frameId, SKILL_CHILD_IMAGE)) {
            const GmCtlSkTimeMsg sweep = {x, m_total};
            FrameSendMessage(image, GM_CTL_SK_IMAGE_MSG_DURATION, (void*)&sweep, nullptr);
        }
        // Tick gives this subscription up when the time is over, so every new countdown has to ask
        // for it again.
        FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    }

    void Tick(float dt) {
        m_elapsed += dt;
        // Checked before the blink, so the last change is always to the dimmed state. The
        // instances are kept and the bar is not told: the icon goes when the removal message
        // arrives, not when its own clock ends.
        if (m_elapsed > m_remaining) {
            SetImageOpacity(DIM_OPACITY);
            FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
            return;
        }
        if (m_elapsed > m_blinkStart) {
            // The image's present opacity serves as the blink state, so no separate flag is kept.
            // There is at most one change per tick.
            SetImageOpacity(ImageOpacity() <= DIM_OPACITY ? 1.0f : DIM_OPACITY);
            // m_blinkStart doubles as the time of the next change. With 4 s left the eighth is 0.5
            // and is cut to 0.333; with 1 s left the step is 0.125; below half a second the lower
            // bound of 0.0625 takes over.
            m_blinkStart += std::clamp((m_remaining - m_blinkStart) * 0.125f, BLINK_STEP_MIN, BLINK_STEP_MAX);
        }
    }

    std::vector<Instance> m_instances;
    uint32_t m_agentId = 0;
    uint32_t m_skillId = 0;
    // Starts at the value ShownLevelChanged gives an empty list, so the two agree before the first
    // instance.
    int32_t m_shownLevel = 0;
    // Seconds, except that the names need care: m_remaining is the full length of the current
    // countdown, and the time left is m_remaining - m_elapsed. m_blinkStart is measured on the
    // same clock as m_elapsed.
    float m_total = 0, m_elapsed = 0, m_remaining = 0, m_blinkStart = 0;
};

// ---- the upkeep icon ------------------------------------------------------------------------------
constexpr int32_t UPKEEP_CHILD_FLOATER = 0, UPKEEP_CHILD_IMAGE = 1;

// Stands for exactly one buff, so it has no instance list and no countdown, and the first matching
// removal message ends it.
class CGmEffectUpkeep final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        return IconMessage<CGmEffectUpkeep>(
            hdr, msg, result, answer,
            {GM_EFFECT_ICON_MSG_ARRIVE, GM_EFFECT_ICON_MSG_ALIGN, UI_MSG_BUFF_SOURCE_REMOVED, GM_EFFECT_UI_MSG_PREF});
    }

    void OnCreate(void* record) override {
        const GmEffectUpkeepCreate* create = record ? *(const GmEffectUpkeepCreate* const*)record : nullptr;
        ASSERTMSG(create, "msg.createParam");
        if (create) {
            m_sourceAgentId = create->agent;
            // The whole record is copied, because the one passed in is a local variable of the
            // bar's AddUpkeep.
            m_sourceBuff = create->buff;
        }
        // Layer 0 puts the image below the floater, which Arrive creates on layer 1.
        if (const uint32_t image = MakeSkillImage(m_frameId, 0x80, UPKEEP_CHILD_IMAGE, m_sourceBuff.skill))
            FrameSetDepthLayer(image, 0);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_SOURCE_REMOVED);
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_PREF);
        RenewTooltip();
    }
    void OnNotify(void* record) override {
        FloaterDone(m_frameId, (const FrameMsgNotify*)record, UPKEEP_CHILD_IMAGE, UPKEEP_CHILD_FLOATER);
    }
    void OnMouseDown(void* record) override {
        const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
        if (!mouse || mouse->button != 0)
            return;
        const GmEffectSources* src = GmEffectGetSources();
        // The flag is the one the skill icon reports as a double click. It asks for the upkeep to
        // be dropped and returns, so that press neither targets nor calls. The icon itself waits
        // for the removal message.
        if (mouse->flag) {
            src->dropUpkeep(m_sourceBuff.buff);
            return;
        }
        // A target that no longer exists is not selected, but the upkeep can still be called out.
        if (ValidAgent(m_sourceBuff.target))
            src->setManualTarget(m_sourceBuff.target);
        if (CallKey())
            src->callUpkeep(m_sourceAgentId, m_sourceBuff.buff);
    }

public:
    // The class messages IconMessage hands on.
    void OnMessage(uint32_t id, const void* msg) {
        switch (id) {
            case GM_EFFECT_ICON_MSG_ARRIVE:
                Arrive(m_frameId, UPKEEP_CHILD_IMAGE, UPKEEP_CHILD_FLOATER, 1);
                break;
            case GM_EFFECT_ICON_MSG_ALIGN:
                if (msg)
                    PlaceTooltip(m_frameId, *(const uint32_t*)msg);
                break;
            case UI_MSG_BUFF_SOURCE_REMOVED:
                // Every upkeep icon hears this broadcast; the second word names the buff, and the
                // icon holding it asks to be removed.
                if (msg && ((const uint32_t*)msg)[1] == m_sourceBuff.buff)
                    FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX + 1, nullptr, nullptr);
                break;
            case GM_EFFECT_UI_MSG_PREF:
                if (msg && *(const uint32_t*)msg == GM_EFFECT_PREF_NO_TIPS)
                    RenewTooltip();
                break;
            default:
                break;
        }
    }

private:
    void RenewTooltip() {
        // Three words in the order buff, skill, target, passed by their size in bytes. The order
        // is a contract with GmUpkeepInfo, which reads them.
        const uint32_t record[3] = {m_sourceBuff.buff, m_sourceBuff.skill, m_sourceBuff.target};
        SetTip(m_frameId, GmUpkeepInfo, record, sizeof(record));
    }

    uint32_t m_sourceAgentId = 0;
    CharCliBuffSource m_sourceBuff = {};
};

// ---- the status icons -----------------------------------------------------------------------------
constexpr int32_t STATUS_CHILD_FLOATER = 0, STATUS_CHILD_IMAGE = 1, STATUS_CHILD_METER = 2, STATUS_CHILD_TEXT = 3;
// The same number as STATUS_CHILD_METER. The two do not collide because the count and percent
// icons have no meter and the mission icon uses STATUS_CHILD_TEXT.
constexpr int32_t VALUE_CHILD_TEXT = 2;

// One list per class, shared by all its icons. ClassList creates and closes them; the icons only
// use them and must not close them.
HFrameImageList s_missionList, s_countList, s_percentList;

void LoadListArt(HFrameImageList list, uint32_t index, uint32_t fileId) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    UiIconDrawFile(list, index, path);
}

// Answers true for the two messages that open and close a class, which the callers then must not
// pass on. Register and unregister have to alternate, and the assertions watch over that.
bool ClassList(const FrameMsgHdr* hdr, HFrameImageList* list, HFrameImageList (*make)()) {
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
        ASSERTMSG(!*list, "!sm_imageList");
        if (!*list)
            *list = make();
        return true;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
        ASSERTMSG(*list, "sm_imageList");
        // Together with the reset to null this lets the class be registered again later with a
        // fresh list.
        HandleCloseSafe(*list);
        *list = nullptr;
        return true;
    }
    return false;
}

// Image 0 is used while the mission is open and image 1 once Done() is true.
HFrameImageList MakeMissionList() {
    char16_t path[16];
    FileIdToPath(path, MISSION_ART);
    return FrameImageListCreateFromArt(0, 7, 26, ImgDims{56, 56}, ImgDims{128, 64}, path, 2);
}
HFrameImageList MakeCountList() {
    HFrameImageList list = UiIconCreateSkillList(1, 1);
    if (list)
        LoadListArt(list, 0, COUNT_ART);
    return list;
}
// The list has two images, and their order is fixed by Show: 0 for values above 100, 1 for values
// below. If the list cannot be made, null is returned and no art is loaded.
HFrameImageList MakePercentList() {
    HFrameImageList list = UiIconCreateSkillList(2, 1);
    if (list) {
        LoadListArt(list, 0, PERCENT_ART_UP);
        LoadListArt(list, 1, PERCENT_ART_DOWN);
    }
    return list;
}

uint32_t MakeImage(uint32_t icon, uint32_t styles, HFrameImageList list, uint32_t index) {
    CtlImageListImage image = {list, index};
    const uint32_t frame = FrameCreate(icon, styles, STATUS_CHILD_IMAGE, CtlImageListProc, &image, nullptr);
    if (frame) {
        FrameSetDepthLayer(frame, 0);
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    }
    return frame;
}

// The count and percent icons: one value with an image and a text.
class CGmEffectValue : public CUiFrame {
public:
    void OnCreate(void* record) override {
        const uint32_t* agent = record ? *(const uint32_t* const*)record : nullptr;
        ASSERTMSG(agent, "msg.createParam");
        m_agentId = agent ? *agent : 0;
        // Image 0 is a starting point; the percent icon picks the right one in Show during the
        // Refresh at the end of this method.
        MakeImage(m_frameId, 0x80, List(), 0);
        const uint32_t text =
            FrameCreate(m_frameId, STATUS_TEXT_STYLES, VALUE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        if (text) {
            FrameSetDepthLayer(text, 1);
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            FrameSetTextStyle(text, FrameTestStyles(m_frameId, GM_EFFECT_ICON_STYLE_COMPACT) ? 0 : 8);
        }
        FrameSubscribe(m_frameId, MessageId());
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_PREF);
        // Runs after the children are made, since Show looks up the text and the image by their
        // codes. False keeps the icon from notifying the bar, which is still inside CreateIcon.
        Refresh(false);
    }
    void OnNotify(void* record) override {
        FloaterDone(m_frameId, (const FrameMsgNotify*)record, STATUS_CHILD_IMAGE, STATUS_CHILD_FLOATER);
    }
    void OnMouseDown(void* record) override {
        const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
        if (mouse && mouse->button == 0 && CallKey())
            GmEffectGetSources()->callAgent(CallKind(), m_agentId);
    }
    // The broadcast's first word is the agent and filters out other bars' messages. The new value
    // is not taken from the message: Refresh reads it from the source again.
    void OnMessage(uint32_t id, const void* msg) {
        if (id == GM_EFFECT_ICON_MSG_ARRIVE)
            Arrive(m_frameId, STATUS_CHILD_IMAGE, STATUS_CHILD_FLOATER, 2);
        else if (id == GM_EFFECT_ICON_MSG_ALIGN && msg)
            PlaceTooltip(m_frameId, *(const uint32_t*)msg);
        else if (id == MessageId() && msg && *(const uint32_t*)msg == m_agentId)
            Refresh(true);
        else if (id == GM_EFFECT_UI_MSG_PREF && msg && *(const uint32_t*)msg == GM_EFFECT_PREF_NO_TIPS)
            Tooltip(m_value);
    }

protected:
    virtual HFrameImageList List() const = 0;
    // Has to be the same message the class passes to ValueClassMessage as valueMsg. With different
    // ones the icon would subscribe to one and be handed the other, and would never refresh.
    virtual uint32_t MessageId() const = 0;
    virtual uint32_t CallKind() const = 0;
    virtual uint32_t Value() const = 0;
    // Has to agree with the conditions under which the bar creates the icon, a count other than 0
    // and a percent other than 100. Otherwise the bar could make an icon that shows nothing.
    virtual bool Neutral(uint32_t value) const = 0;
    // text is 0 when the text child could not be created, so an implementation has to check it
    // before use.
    virtual void Show(uint32_t value, uint32_t text) = 0;
    virtual void Tooltip(uint32_t value) = 0;

    // A neutral value asks the bar to remove the icon; any other shows itself and asks to
    // be activated (only from a message: at creation the bar activates the icon itself).
    void Refresh(bool notify) {
        m_value = Value();
        if (Neutral(m_value)) {
            if (notify)
                FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX + 1, nullptr, nullptr);
            // A neutral value is stored but not shown: text and tooltip keep their last state
            // until the bar removes the frame.
            return;
        }
        Show(m_value, FrameGetChild(m_frameId, VALUE_CHILD_TEXT));
        Tooltip(m_value);
        if (notify)
            FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, nullptr, nullptr);
    }

    uint32_t m_agentId = 0;
    uint32_t m_value = 0;
};

template <class T>
bool ValueClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer, HFrameImageList* list,
                       HFrameImageList (*make)(), uint32_t valueMsg) {
    // Comes first because the class messages concern the shared list and not any one icon.
    if (ClassList(hdr, list, make)) {
        *answer = 0;
        return true;
    }
    return IconMessage<T>(hdr, msg, result, answer,
                          {GM_EFFECT_ICON_MSG_ARRIVE, GM_EFFECT_ICON_MSG_ALIGN, valueMsg, GM_EFFECT_UI_MSG_PREF});
}

class CGmEffectCount final : public CGmEffectValue {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        return ValueClassMessage<CGmEffectCount>(hdr, msg, result, answer, &s_countList, MakeCountList,
                                                 GM_EFFECT_UI_MSG_COUNT);
    }

protected:
    HFrameImageList List() const override { return s_countList; }
    uint32_t MessageId() const override { return GM_EFFECT_UI_MSG_COUNT; }
    uint32_t CallKind() const override { return CALL_KIND_COUNT; }
    uint32_t Value() const override { return GmEffectGetSources()->countValue(m_agentId); }
    bool Neutral(uint32_t value) const override { return value == 0; }
    void Show(uint32_t value, uint32_t text) override {
        if (text)
            CtlTextSetCodedText(text, TextMakeCodedParams(STR_NUMBER, {TextParamNumber(PARAM_NUM1, value)}));
    }
    void Tooltip(uint32_t value) override {
        // The player's own count needs no name; for another agent the name is added as a second
        // parameter.
        if (OwnAgent(m_agentId))
            SetTextTip(m_frameId, TextMakeCodedParams(STR_COUNT_OWN, {TextParamNumber(PARAM_NUM1, value)}));
        else
            SetTextTip(m_frameId,
                       TextMakeCodedParams(STR_COUNT_OTHER, {TextParamNumber(PARAM_NUM1, value),
                                                             TextParamCoded(PARAM_SEG1, AgentName(m_agentId))}));
    }
};

class CGmEffectPercent final : public CGmEffectValue {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        return ValueClassMessage<CGmEffectPercent>(hdr, msg, result, answer, &s_percentList, MakePercentList,
                                                   UI_MSG_CHAR_MORALE);
    }

protected:
    HFrameImageList List() const override { return s_percentList; }
    uint32_t MessageId() const override { return UI_MSG_CHAR_MORALE; }
    uint32_t CallKind() const override { return CALL_KIND_PERCENT; }
    uint32_t Value() const override { return GmEffectGetSources()->morale(m_agentId); }
    bool Neutral(uint32_t value) const override { return value == 100; }
    void Show(uint32_t value, uint32_t text) override {
        // Below 100 the image for a lowered value is set, otherwise the raised one; exactly 100
        // does not get here, as Refresh stops at it.
        if (const uint32_t image = FrameGetChild(m_frameId, STATUS_CHILD_IMAGE))
            CtlImageListSetImage(image, s_percentList, value < 100 ? 1 : 0);
        if (!text)
            return;
        char narrow[24];
        // Shows the distance from 100 with its sign: 115 becomes +15% and 40 becomes -60%. The
        // cast before the subtraction matters, since 40 - 100 in unsigned arithmetic would wrap.
        snprintf(narrow, sizeof(narrow), "%+i%%", (int)value - 100);
        char16_t wide[24] = {};
        // Widening by cast is enough because the text holds just a sign, digits and a percent
        // sign. The bound leaves the last unit of the zeroed buffer as terminator.
        for (unsigned i = 0; narrow[i] && i + 1 < 24; ++i)
            wide[i] = (char16_t)narrow[i];
        CtlTextSetText(text, wide);
    }
    void Tooltip(uint32_t value) override {
        const bool high = value > 100;
        if (OwnAgent(m_agentId))
            SetTextTip(m_frameId, TextMakeCoded(high ? STR_PERCENT_OWN_HIGH : STR_PERCENT_OWN_LOW));
        else
            SetTextTip(m_frameId, TextMakeCodedParams(high ? STR_PERCENT_OTHER_HIGH : STR_PERCENT_OTHER_LOW,
                                                      {TextParamCoded(PARAM_SEG1, AgentName(m_agentId))}));
    }
};

// ---- the mission status icon ----------------------------------------------------------------------
class CGmEffectMission final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (ClassList(hdr, &s_missionList, MakeMissionList)) {
            *answer = 0;
            return true;
        }
        return IconMessage<CGmEffectMission>(hdr, msg, result, answer,
                                             {GM_EFFECT_ICON_MSG_ARRIVE, GM_EFFECT_ICON_MSG_ALIGN,
                                              GM_EFFECT_UI_MSG_MISSION, GM_EFFECT_UI_MSG_MISSION_DONE,
                                              GM_EFFECT_UI_MSG_PREF});
    }

    void OnCreate(void* record) override {
        const uint32_t* agent = record ? *(const uint32_t* const*)record : nullptr;
        ASSERTMSG(agent, "msg.createParam");
        m_agentId = agent ? *agent : 0;
        // Takes its first image from Done() directly, so the frame does not start with the wrong
        // picture.
        MakeImage(m_frameId, 0x100, s_missionList, Done() ? 1 : 0);
        const uint32_t meter =
            FrameCreate(m_frameId, 0x100, STATUS_CHILD_METER, UiCtlProgressSmoothProc, nullptr, nullptr);
        if (meter) {
            // The layers stack as image 0, text 1, meter 2, and the floater comes on 3 above them
            // all.
            FrameSetDepthLayer(meter, 2);
            FrameSetMouseFlags(meter, 0, 0xFFFFFFFF);
        }
        const uint32_t text = FrameCreate(m_frameId, 0x100, STATUS_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        if (text) {
            FrameSetDepthLayer(text, 1);
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            FrameSetTextStyle(text, 0);
            FrameSendMessage(text, 74, (void*)(uintptr_t)0xFFFFFFFFu, nullptr); // the colour, by value
            FrameSendMessage(text, 75, (void*)(uintptr_t)8, nullptr);
        }
        // Needs the children above, which it fills, shows or hides.
        Refresh();
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_MISSION);
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_PREF);
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_MISSION_DONE);
    }
    void OnNotify(void* record) override {
        // After the image is uncovered its state is read again, together with text, meter and
        // tooltip.
        if (FloaterDone(m_frameId, (const FrameMsgNotify*)record, STATUS_CHILD_IMAGE, STATUS_CHILD_FLOATER))
            Refresh();
    }
    void OnMouseDown(void* record) override {
        const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
        if (mouse && mouse->button == 0 && CallKey())
            GmEffectGetSources()->callAgent(CALL_KIND_MISSION, m_agentId);
    }
    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        const float w = size->width, h = size->height;
        if (const uint32_t image = FrameGetChild(m_frameId, STATUS_CHILD_IMAGE))
            FrameMove(image, FrameVec2{0, 0}, FrameVec2{w, h});
        if (const uint32_t meter = FrameGetChild(m_frameId, STATUS_CHILD_METER)) {
            const float px = FramePixelSize();
            const float mh = FrameCalcSize(meter).y;
            const float mw = 0.85f * w;
            // Rounds the offset down to a whole number of pixels: with a height of 56 and a pixel
            // size of 1, 2.24 becomes 2. A pixel size of 0 would divide by zero, so the offset is
            // then used unrounded.
            const float y = px > 0 ? std::floor(0.04f * h / px) * px : 0.04f * h;
            // The meter is 85 percent of the width and centred: a width of 100 gives 85, starting
            // at 7.5. Its height is its own calculated one.
            FrameMove(meter, FrameVec2{(w - mw) / 2, y}, FrameVec2{mw, mh});
        }
        if (const uint32_t text = FrameGetChild(m_frameId, STATUS_CHILD_TEXT)) {
            const FrameVec2 dims = FrameCalcSize(text);
            // Placed by its right edge at 89 percent of the width, so longer numbers grow to the
            // left: at width 100, a text 20 wide starts at 69.
            FrameMove(text, FrameVec2{0.89f * w - dims.x, h / 8}, dims);
        }
    }

public:
    // The class messages IconMessage hands on.
    void OnMessage(uint32_t id, const void* msg) {
        switch (id) {
            case GM_EFFECT_ICON_MSG_ARRIVE:
                Arrive(m_frameId, STATUS_CHILD_IMAGE, STATUS_CHILD_FLOATER, 3);
                break;
            case GM_EFFECT_ICON_MSG_ALIGN:
                if (msg)
                    PlaceTooltip(m_frameId, *(const uint32_t*)msg);
                break;
            case GM_EFFECT_UI_MSG_PREF:
                if (msg && *(const uint32_t*)msg == GM_EFFECT_PREF_NO_TIPS)
                    Tooltip();
                break;
            // Both mission messages end up here. Their contents are not looked at, since Refresh
            // reads the whole state again.
            default:
                Refresh();
                break;
        }
    }

private:
    static const ConstMissionClientData* Row() {
        const GmEffectSources* src = GmEffectGetSources();
        // May be null when the table has no row for the mission or no source is set; Counted reads
        // that as not counted.
        return src->missionRow(src->missionId());
    }
    static bool Counted() {
        const ConstMissionClientData* row = Row();
        return row && (row->flags & MISSION_FLAG_COUNTED);
    }
    static bool Done() {
        const GmEffectSources* src = GmEffectGetSources();
        // A counted mission stays open while its first count is above 0, whatever the completion
        // query says.
        if (Counted() && src->missionCount(0))
            return false;
        bool can, medals, complete;
        GmEffectMissionQuery(&can, &medals, &complete);
        // A mission that cannot be completed at all also counts as done, so on such a map the icon
        // shows image 1 and the METER_DONE colour.
        return !can || complete;
    }

    void Refresh() {
        const GmEffectSources* src = GmEffectGetSources();
        const uint32_t first = src->missionCount(0), second = src->missionCount(1);
        const bool done = Done();
        if (const uint32_t image = FrameGetChild(m_frameId, STATUS_CHILD_IMAGE))
            CtlImageListSetImage(image, s_missionList, done ? 1 : 0);
        if (const uint32_t text = FrameGetChild(m_frameId, STATUS_CHILD_TEXT)) {
            // The first count decides whether the text is visible, but the second is the number
            // written. With 3 and 7 it shows 7; once the first reaches 0 the text disappears.
            FrameShow(text, first != 0);
            if (first)
                CtlTextSetCodedText(text, TextMakeCodedParams(STR_NUMBER, {TextParamNumber(PARAM_NUM1, second)}));
        }
        if (const uint32_t meter = FrameGetChild(m_frameId, STATUS_CHILD_METER)) {
            // The two counts together make the meter's whole: 3 and 7 give 7 out of 10. With both
            // at 0 there is nothing to measure, so the meter is hidden and gets no messages.
            const uint32_t total = first + second;
            FrameShow(meter, total != 0);
            if (total) {
                FrameSendMessage(meter, 74, (void*)(uintptr_t)total, nullptr);
                uint32_t current = 0;
                // The meter's value is fetched before the new one is sent, so that the comparison
                // below sees the earlier state. Message 80 follows on growth alone, for example
                // from 5 to 7, and not when the value is equal or falls.
                FrameSendMessage(meter, 70, nullptr, &current);
                FrameSendMessage(meter, 72, (void*)(uintptr_t)second, nullptr);
                if (current < second)
                    FrameSendMessage(meter, 80, nullptr, nullptr);
                uint32_t color = done ? METER_DONE : METER_OPEN;
                FrameSendMessage(meter, 81, &color, nullptr);
            }
        }
        Tooltip();
    }

    void Tooltip() {
        const GmEffectSources* src = GmEffectGetSources();
        const uint32_t second = src->missionCount(1);
        uint32_t id;
        if (Counted()) {
            id = src->missionCount(0) ? STR_MISSION_COUNT_LEFT : STR_MISSION_COUNT_DONE;
            SetTextTip(m_frameId, TextMakeCodedParams(id, {TextParamNumber(PARAM_NUM1, second)}));
            return;
        }
        bool can, medals, complete;
        GmEffectMissionQuery(&can, &medals, &complete);
        // The order of the tests sets the priority: completion wins over medals, and medals over
        // mere possibility. The query sets medals only together with can, so testing can first
        // would hide the medal text.
        id = complete ? STR_MISSION_COMPLETE : medals ? STR_MISSION_MEDALS : can ? STR_MISSION_CAN : STR_MISSION_CANNOT;
        SetTextTip(m_frameId, TextMakeCoded(id));
    }

    uint32_t m_agentId = 0;
};

// ---- the table of the game's answers --------------------------------------------------------------
bool BitOf(const uint32_t* words, uint32_t count, uint32_t bit) {
    // Bit 37 is bit 5 of word 1 and needs a count of at least 2. A missing array or a bit past its
    // end reads as not set.
    return words && bit / 32 < count && (words[bit / 32] >> (bit % 32) & 1);
}

// Filled by position, so the entries must keep the order of the fields in GmEffectSources; moving
// one there means moving it here.
const GmEffectSources s_defaults = {
    BuffTargetNext,
    BuffSourceNext,
    CharCliAgentValueGet,
    MoraleGet,
    TimeGetMs,
    GmChatIsCallKeyDown,
    PrefGetFlag,
    [](unsigned which) { return which ? CharCliGetEffectsBarValue1() : CharCliGetEffectsBarValue0(); },
    MissionCliGetMissionId,
    [](uint32_t mission) -> const ConstMissionClientData* {
        // The API table is looked up at each call and not when this one is built, so one installed
        // later is still used.
        const GmApiSources* api = GmApiGetSources();
        return api && api->mission ? api->mission(mission) : nullptr;
    },
    [](uint32_t mission) {
        uint32_t a = 0, b = 0;
        // Each call reports its array's length in words, which BitOf needs as its limit. The
        // answer is true only if both sets hold the mission.
        const uint32_t* primary = CharCliMissionPrimaryBits(&a);
        const uint32_t* secondary = CharCliMissionSecondaryBits(&b);
        return BitOf(primary, a, mission) && BitOf(secondary, b, mission);
    },
    [](uint32_t mission) { return GmEffectMedalState(mission); },
    [](uint32_t kind, uint32_t agent) { return CharCliSendCallAgent(kind, agent); },
    CharCliEffectRequest32,
    CharCliEffectRequest33,
    CharCliEffectRequest40,
    [](uint32_t agent) { AvSelectSetManualTarget(agent); },
};
// The working copy that the icons, and the bar in part, read. It stands after s_defaults in the
// same file, which guarantees that the defaults are initialised first.
GmEffectSources s_sources = s_defaults;

constexpr uint32_t MISSION_KIND_COMPLETABLE_A = 5, MISSION_KIND_COMPLETABLE_B = 6;
constexpr uint32_t MEDAL_STATE_COMPLETE = 3;
// One flag for all missions: after the first unknown type, later ones are not logged either, even
// if the type differs. Resetting the sources does not clear it.
bool s_impossibleLogged;

} // namespace GmEffectIconLocal

// Never null, so callers use the result unchecked. It is the live table: a changed entry takes
// effect at the next call through it.
GmEffectSources* GmEffectGetSources() {
    return &GmEffectIconLocal::s_sources;
}

// Restores every entry at once, including those a caller replaced on its own.
void GmEffectSourcesReset() {
    GmEffectIconLocal::s_sources = GmEffectIconLocal::s_defaults;
}

// This procedure also identifies the class: GmEffectSkillGetState compares a frame against it
// before asking for the object.
int32_t GmEffectSkillProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectIconLocal::CGmEffectSkill>(hdr, msg, result);
}
int32_t GmEffectUpkeepProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectIconLocal::CGmEffectUpkeep>(hdr, msg, result);
}
// Like the count and percent procedures, it expects the creation parameter to be a pointer to the
// agent id.
int32_t GmEffectMissionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectIconLocal::CGmEffectMission>(hdr, msg, result);
}
int32_t GmEffectCountProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectIconLocal::CGmEffectCount>(hdr, msg, result);
}
int32_t GmEffectPercentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectIconLocal::CGmEffectPercent>(hdr, msg, result);
}

bool GmEffectSkillGetState(uint32_t icon, GmEffectSkillState* out) {
    using namespace GmEffectIconLocal;
    // The class is checked first because the reply to the message is taken as a CGmEffectSkill
    // pointer. On false, out is left untouched.
    if (!icon || !out || !FrameHasClass(icon, GmEffectSkillProc))
        return false;
    // The controller answers through the class's parameter word, reached by a message
    // only the skill effect icon's class takes.
    CGmEffectSkill* object = nullptr;
    FrameSendMessage(icon, GM_EFFECT_SKILL_MSG_OBJECT, nullptr, &object);
    if (!object)
        return false;
    object->GetState(out);
    return true;
}

// The mission can be completed only on maps of kind 5 or 6; a mission of type 0 is
// complete once both completed-mission sets hold it, types 2, 4, 5 and 6 use medals and
// are complete at medal state 3. Another type is table data this client does not know:
// logged once, and read as not complete.
void GmEffectMissionQuery(bool* canBeCompleted, bool* usesMedals, bool* isComplete) {
    using namespace GmEffectIconLocal;
    *canBeCompleted = *usesMedals = *isComplete = false;
    const uint32_t mission = s_sources.missionId();
    const ConstMissionClientData* row = s_sources.missionRow(mission);
    // With no row or another map kind, all three answers stay false, which Done() turns into done
    // and Tooltip into STR_MISSION_CANNOT.
    if (!row || (row->mapType != MISSION_KIND_COMPLETABLE_A && row->mapType != MISSION_KIND_COMPLETABLE_B))
        return;
    *canBeCompleted = true;
    switch (row->type) {
        case 0:
            *isComplete = s_sources.missionCompletedTwice(mission);
            break;
        // The four medal types share one rule. A medal state of 1, for instance, gives medals
        // without completion, and the tooltip shows STR_MISSION_MEDALS.
        case 2:
        case 4:
        case 5:
        case 6:
            *usesMedals = true;
            *isComplete = s_sources.medalState(mission) == MEDAL_STATE_COMPLETE;
            break;
        // canBeCompleted is already true here, so an unknown type is shown as a mission still
        // open, with STR_MISSION_CAN.
        default:
            if (!s_impossibleLogged) {
                s_impossibleLogged = true;
                LogMsg(LOG_ERROR, u"GmEffect: impossible case: mission %u has type %u", mission, row->type);
            }
            break;
    }
}
