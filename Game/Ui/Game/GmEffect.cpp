// GmEffect: the effects bar: for one agent a row or column of square icons (the skill
// effects on it, the upkeeps it maintains on an upkeep bar, and three status icons),
// kept in fixed sort groups, sized to fit and laid out from the screen edge the bar is
// nearest to. The icons themselves are GmEffectIcon.cpp's.
//
// Guarantees: an icon's place follows its sort group, and icons of one group keep the
// order in which they first arrived (a later activation plays the arrival again without
// moving the icon); each skill has at most one icon, however many casters put it on the
// agent; the size query and the layout never divide by zero, whatever space the bar is
// offered. Skill and buff ids from the server beyond the icons' code ranges are logged
// and make no icon; codes only this file computes are assertions.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Game/GmEffectLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <algorithm>
#include <cmath>

namespace GmEffectLocal {

constexpr uint32_t ICON_STYLES = 0x300, ICON_STYLES_COMPACT = 0x1300;
constexpr uint32_t SKILL_TYPE_NO_HELP_GUIDE = 8;
constexpr uint32_t UI_MSG_MORALE = 0x10000047;

// Sort groups of skill types; every other type from 1 to 29 goes to group 13.
struct TypeGroup {
    uint32_t type, group;
};
const TypeGroup s_typeGroups[] = {{8, 4}, {4, 5}, {22, 6}, {5, 7}, {10, 8}, {3, 9}, {19, 10}, {12, 11}, {6, 12}};
constexpr uint32_t GROUP_OTHER_TYPE = 13;
constexpr uint32_t SKILL_TYPE_FIRST = 1, SKILL_TYPE_TERM = 30;
constexpr uint32_t GROUP_MISSION = 0, GROUP_PERCENT = 1, GROUP_COUNT = 2, GROUP_UPKEEP = 3;

bool IsIconCode(int32_t code) {
    return code >= CTL_EFFECT_MISSION && code < CTL_EFFECT_UPKEEP_TERM;
}

uint32_t SkillType(uint32_t skill) {
    const GmApiSources* api = GmApiGetSources();
    return api && api->skillType ? api->skillType(skill) : 0;
}

// The side of an icon and the icons across the short side: a bar offered no space still
// answers one line of side 1 (the short side of a collapsed bar would divide by zero).
void Lines(float w, float h, float iconSize, float* side, unsigned* across, unsigned* along) {
    const float s = std::max(1.0f, std::min({w, h, iconSize}));
    const bool tall = h > w;
    const float shortSide = tall ? w : h, longSide = tall ? h : w;
    *side = s;
    *across = std::max(1u, (unsigned)std::max(0.0f, std::floor(shortSide / s)));
    *along = std::max(1u, (unsigned)std::max(0.0f, std::floor(longSide / s)));
}

class CGmEffect final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);

    void OnCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameSubscribe(m_frameId, GM_EFFECT_UI_MSG_COUNT);
        FrameSubscribe(m_frameId, UI_MSG_MORALE);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_ADDED);
        FrameSubscribe(m_frameId, UI_MSG_BUFF_SOURCE_ADDED);
    }
    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n || !IsIconCode(n->childCode) || FrameGetParent(n->childId) != m_frameId)
            return;
        if (n->notifyId == FRAME_NOTIFY_EX)
            ActivateEffect(n->childId, n->childCode);
        else if (n->notifyId == FRAME_NOTIFY_EX + 1)
            FrameDestroy(n->childId);
    }
    void OnPlaced(void*) override { Align(); }
    void OnSize(void* record) override {
        if (const FrameMsgSize* size = (const FrameMsgSize*)record)
            Layout(size->width, size->height);
    }
    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        *calc->answer = FrameTestStyles(m_frameId, GM_EFFECT_STYLE_FIXED)
                            ? calc->maxDims
                            : GmEffectCalcSize(calc->maxDims.x, calc->maxDims.y, m_iconSize, CountIcons());
    }

    void SetAgent(uint32_t agent) {
        if (agent == m_agentId)
            return;
        m_agentId = agent;
        FrameDestroyChildren(m_frameId);
        if (!agent)
            return;
        const GmEffectSources* src = GmEffectGetSources();
        uint32_t index = 0;
        if (Upkeep()) {
            while (const CharCliBuffSource* buff = src->upkeepNext(agent, &index))
                AddUpkeep(*buff);
            return;
        }
        AddCountIfDue(src->countValue(agent));
        AddPercentIfDue(src->morale(agent));
        while (const CharCliBuffTarget* effect = src->effectNext(agent, &index))
            AddEffect(*effect, false);
    }

    void SetIconSize(float size) {
        if (!(size == m_iconSize) && std::isfinite(size)) {
            m_iconSize = size;
            FrameInvalidateLayout(m_frameId);
            FrameRequestResize(m_frameId);
        }
    }

    void OnUiMessage(uint32_t msgId, const void* msg) {
        if (!msg || !m_agentId)
            return;
        const uint32_t agent = *(const uint32_t*)msg;
        if (agent != m_agentId)
            return;
        switch (msgId) {
            case GM_EFFECT_UI_MSG_COUNT:
                if (!Upkeep())
                    AddCountIfDue(((const uint32_t*)msg)[1]);
                break;
            case UI_MSG_MORALE:
                if (!Upkeep())
                    AddPercentIfDue(((const uint32_t*)msg)[1]);
                break;
            case UI_MSG_BUFF_TARGET_ADDED:
                if (!Upkeep() && ((const CharCliBuffTargetMsg*)msg)->record)
                    AddEffect(*((const CharCliBuffTargetMsg*)msg)->record, true);
                break;
            case UI_MSG_BUFF_SOURCE_ADDED:
                if (Upkeep() && ((const CharCliBuffSourceMsg*)msg)->record)
                    AddUpkeep(*((const CharCliBuffSourceMsg*)msg)->record);
                break;
            default:
                break;
        }
    }

private:
    bool Upkeep() const { return FrameTestStyles(m_frameId, GM_EFFECT_STYLE_UPKEEP) != 0; }

    template <class F>
    void ForIcons(F f) const {
        for (uint32_t c = FrameGetRelative(m_frameId, FRAME_REL_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_REL_NEXT, c))
            if (IsIconCode(FrameGetCode(c)) && !FrameIsDestroying(c))
                if (!f(c))
                    return;
    }
    unsigned CountIcons() const {
        unsigned n = 0;
        ForIcons([&](uint32_t) { return ++n, true; });
        return n;
    }

    void AddCountIfDue(uint32_t value) {
        if (value && !FrameGetChild(m_frameId, CTL_EFFECT_COUNT))
            CreateIcon(CTL_EFFECT_COUNT, GmEffectCountProc, &m_agentId);
    }
    void AddPercentIfDue(uint32_t value) {
        if (value != 100 && !FrameGetChild(m_frameId, CTL_EFFECT_PERCENT))
            CreateIcon(CTL_EFFECT_PERCENT, GmEffectPercentProc, &m_agentId);
    }

    // An icon made while the effect's own broadcast is delivered hears nothing of it (the
    // frame system calls no frame subscribed during a delivery), so the bar hands it its
    // first instance; an existing icon adds the instance from the broadcast itself. Off
    // the broadcast (a new agent's list) the bar hands every instance over.
    void AddEffect(const CharCliBuffTarget& effect, bool fromBroadcast) {
        if (effect.skill >= (uint32_t)(CTL_EFFECT_SKILL_TERM - CTL_EFFECT_SKILL_FIRST)) {
            LogMsg(LOG_ERROR, u"GmEffect: skill %u is beyond the icons' codes (agent %u)", effect.skill, m_agentId);
            return;
        }
        if (effect.skill == GM_EFFECT_MISSION_SKILL) {
            if (!FrameGetChild(m_frameId, CTL_EFFECT_MISSION))
                CreateIcon(CTL_EFFECT_MISSION, GmEffectMissionProc, &m_agentId);
        } else {
            const int32_t code = CTL_EFFECT_SKILL_FIRST + (int32_t)effect.skill;
            uint32_t icon = FrameGetChild(m_frameId, code);
            const bool created = !icon;
            if (created) {
                GmEffectSkillCreate create = {m_agentId, effect.skill};
                icon = CreateIcon(code, GmEffectSkillProc, &create);
            }
            if (icon && (created || !fromBroadcast))
                FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ADD, (void*)&effect, nullptr);
        }
        if (SkillType(effect.skill) != SKILL_TYPE_NO_HELP_GUIDE)
            HelpGuideAddSkill(effect.skill);
    }

    void AddUpkeep(const CharCliBuffSource& buff) {
        if (buff.buff >= (uint32_t)(CTL_EFFECT_UPKEEP_TERM - CTL_EFFECT_UPKEEP_FIRST)) {
            LogMsg(LOG_ERROR, u"GmEffect: buff %u is beyond the icons' codes (agent %u)", buff.buff, m_agentId);
            return;
        }
        const int32_t code = CTL_EFFECT_UPKEEP_FIRST + (int32_t)buff.buff;
        if (FrameGetChild(m_frameId, code))
            return;
        GmEffectUpkeepCreate create = {m_agentId, buff};
        CreateIcon(code, GmEffectUpkeepProc, &create);
    }

    uint32_t CreateIcon(int32_t code, FrameProc proc, void* record) {
        ASSERTMSG(!FrameGetChild(m_frameId, code), "!FrameGetChild(ThisFrame(), effectCode)");
        const uint32_t styles =
            FrameTestStyles(m_frameId, GM_EFFECT_STYLE_COMPACT) ? ICON_STYLES_COMPACT : ICON_STYLES;
        const uint32_t icon = FrameCreate(m_frameId, styles, code, proc, record, nullptr);
        if (!icon)
            return 0;
        FrameSetDepthLayer(icon, (int32_t)m_activation++);
        uint32_t align = m_align;
        FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ALIGN, &align, nullptr);
        FrameSetUserValue(icon, GM_EFFECT_GROUP_NONE);
        FrameSetOrder(icon, 1, 0);
        ActivateEffect(icon, code);
        return FrameIsValid(icon) ? icon : 0;
    }

    uint32_t GroupOf(uint32_t icon, int32_t code) const {
        if (code == CTL_EFFECT_MISSION)
            return GROUP_MISSION;
        if (code == CTL_EFFECT_COUNT)
            return GROUP_COUNT;
        if (code == CTL_EFFECT_PERCENT)
            return GROUP_PERCENT;
        if (code >= CTL_EFFECT_UPKEEP_FIRST && code < CTL_EFFECT_UPKEEP_TERM)
            return GROUP_UPKEEP;
        if (code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_SKILL_TERM) {
            const uint32_t skill = (uint32_t)(code - CTL_EFFECT_SKILL_FIRST);
            const uint32_t type = SkillType(skill);
            const uint32_t group = GmEffectGroupOfSkillType(type);
            if (group == GM_EFFECT_GROUP_NONE)
                LogMsg(LOG_ERROR,
                       u"GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. "
                       u"(Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                       type, skill);
            return group;
        }
        (void)icon;
        ASSERTMSG(false, "code > 0 && code < CTL_EFFECT_UPKEEP_TERM");
        return GM_EFFECT_GROUP_NONE;
    }

    // Sorts the icon into its group and plays its arrival. A new icon goes before the
    // first icon of a greater group; an icon sorted before stays where it is as long as
    // its neighbours still agree with its group, so a group keeps its order of arrival.
    void ActivateEffect(uint32_t icon, int32_t code) {
        uint32_t group = FrameGetUserValue(icon);
        const bool assigned = group != GM_EFFECT_GROUP_NONE;
        if (!assigned) {
            group = GroupOf(icon, code);
            FrameSetUserValue(icon, group);
        }
        uint32_t target = 0;
        bool seen = false, inPlace = true;
        ForIcons([&](uint32_t c) {
            if (c == icon) {
                seen = true;
                return true;
            }
            const uint32_t g = FrameGetUserValue(c);
            if (!seen && g > group)
                inPlace = false;
            if (seen && g < group)
                inPlace = false;
            if (!target && g > group)
                target = c;
            return true;
        });
        if (!assigned || !inPlace) {
            uint32_t next = FrameGetRelative(m_frameId, FRAME_REL_NEXT, icon);
            while (next && !IsIconCode(FrameGetCode(next)))
                next = FrameGetRelative(m_frameId, FRAME_REL_NEXT, next);
            if (next != target) {
                FrameSetOrder(icon, 1, target);
                FrameInvalidateLayout(m_frameId);
            }
        }
        FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ARRIVE, nullptr, nullptr);
        FrameSetDepthLayer(icon, (int32_t)m_activation++);
    }

    void Align() {
        const FrameRect r = FrameGetFrameRect(m_frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        const float w = r.right - r.left, h = r.top - r.bottom;
        const float cx = (r.left + r.right) / 2, cy = (r.bottom + r.top) / 2;
        uint32_t align = 0;
        if (cx > screen.x / 2)
            align |= GM_EFFECT_ALIGN_RIGHT;
        if (cy < screen.y / 2)
            align |= GM_EFFECT_ALIGN_LOWER;
        if (h > w)
            align |= GM_EFFECT_ALIGN_TALL;
        if (align == m_align)
            return;
        m_align = align;
        ForIcons([&](uint32_t c) {
            uint32_t a = align;
            FrameSendMessage(c, GM_EFFECT_ICON_MSG_ALIGN, &a, nullptr);
            return true;
        });
        FrameInvalidateLayout(m_frameId);
    }

    // The first icon stands in the corner of the edges the bar is aligned to; the others
    // follow along the long side, and a full line continues on the next one beside it.
    void Layout(float w, float h) {
        float s;
        unsigned across, along;
        Lines(w, h, m_iconSize, &s, &across, &along);
        const bool tall = h > w;
        const bool right = (m_align & GM_EFFECT_ALIGN_RIGHT) != 0, lower = (m_align & GM_EFFECT_ALIGN_LOWER) != 0;
        unsigned i = 0;
        ForIcons([&](uint32_t c) {
            const unsigned line = across > 1 ? i / along : 0;
            const unsigned pos = across > 1 ? i % along : i;
            ++i;
            float x, y;
            if (!tall) {
                x = right ? w - s * (float)(pos + 1) : s * (float)pos;
                y = lower ? s * (float)line : h - s * (float)(line + 1);
            } else {
                y = lower ? s * (float)pos : h - s * (float)(pos + 1);
                x = right ? w - s * (float)(line + 1) : s * (float)line;
            }
            FrameMove(c, FrameVec2{x, y}, FrameVec2{s, s});
            return true;
        });
    }

    uint32_t m_agentId = 0;
    float m_iconSize = GM_EFFECT_ICON_SIZE;
    uint32_t m_activation = 0;
    uint32_t m_align = 0;
};

bool CGmEffect::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    const uint32_t id = hdr->msgId;
    const bool ours = id == GM_EFFECT_MSG_SET_AGENT || id == GM_EFFECT_MSG_ICON_SIZE || id == GM_EFFECT_UI_MSG_COUNT ||
                      id == UI_MSG_MORALE || id == UI_MSG_BUFF_TARGET_ADDED || id == UI_MSG_BUFF_SOURCE_ADDED;
    if (!ours)
        return false;
    CGmEffect* bar = hdr->param && *hdr->param ? static_cast<CGmEffect*>((CUiFrame*)*hdr->param) : nullptr;
    if (bar) {
        if (id == GM_EFFECT_MSG_SET_AGENT)
            bar->SetAgent(msg ? *(const uint32_t*)msg : 0);
        else if (id == GM_EFFECT_MSG_ICON_SIZE)
            bar->SetIconSize(msg ? *(const float*)msg : bar->m_iconSize);
        else
            bar->OnUiMessage(id, msg);
    }
    *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    return true;
}

} // namespace GmEffectLocal

int32_t GmEffectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmEffectLocal::CGmEffect>(hdr, msg, result);
}

uint32_t GmEffectGroupOfSkillType(uint32_t type) {
    using namespace GmEffectLocal;
    if (type < SKILL_TYPE_FIRST || type >= SKILL_TYPE_TERM)
        return GM_EFFECT_GROUP_NONE;
    for (const TypeGroup& row : s_typeGroups)
        if (row.type == type)
            return row.group;
    return GROUP_OTHER_TYPE;
}

FrameVec2 GmEffectCalcSize(float w, float h, float iconSize, unsigned n) {
    using namespace GmEffectLocal;
    float s;
    unsigned across, along;
    Lines(w, h, iconSize, &s, &across, &along);
    const unsigned lines = (n + across - 1) / across;
    const float longSide = along > 1 ? s * (float)lines : s;
    const float shortSide = s * (float)std::min(across, n);
    return h > w ? FrameVec2{shortSide, longSide} : FrameVec2{longSide, shortSide};
}
