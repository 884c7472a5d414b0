// AgentText: the base of every text over an agent. It ties a frame to an agent: each
// frame it projects a point above the agent into the game view, places the frame's
// rectangle around it (kept inside the view horizontally, never clamped vertically) and
// hides the frame while the agent is gone or off screen. The common frame procedure
// paints the optional background and turns clicks and hovering on interactive items
// into selection and hover messages.
#include "Game/Ui/Game/AgentText/AgentText.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Game/Ui/Game/GmApi.h"

namespace {

constexpr float AT_ANCHOR_LIFT = 12.0f;      // above the head or the body point
constexpr float AT_ANCHOR_FEET = 2.0f;       // just below the feet
constexpr float AT_MEASURE_PAD = 3.0f;       // added to both measured dimensions
constexpr float AT_VIEW_MARGIN = 1.0f;       // kept free at the view's left and right edges
constexpr float AT_CLICK_MARGIN = 10.0f;     // around the name line of an item with a description
constexpr uint32_t AT_MATERIAL_FLAGS = 992;  // solid, blended
constexpr uint32_t AT_BACKGROUND_LIGHT = 0x40000000;
constexpr uint32_t AT_BACKGROUND_DARK = 0x80000000;
constexpr uint32_t AT_BACKGROUND_LAYER = 0;

HGrMaterial s_backgroundMaterial[2];

bool DefaultAgentValid(uint32_t agent) {
    return agent && AvValidate(agent);
}
void DefaultAgentPosition(uint32_t agent, float out[3]) {
    AvGetPosition(out, agent);
}
float DefaultAgentHeight(uint32_t agent) {
    return AvGetHeight(agent);
}
void DefaultProject(const float world[3], float out[3]) {
    out[0] = world[0];
    out[1] = world[1];
    out[2] = world[2];
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, out);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, out);
}

const AtSources s_defaultSources = {DefaultAgentValid, DefaultAgentPosition, DefaultAgentHeight, GmViewGetSize,
                                    DefaultProject};
AtSources s_sources = s_defaultSources;

// The unlimited size of a frame, padded as every placement measures it.
FrameVec2 Measure(uint32_t frameId) {
    const FrameVec2 dims = FrameCalcFitDims(frameId, FrameVec2{0, 0});
    return FrameVec2{dims.x + AT_MEASURE_PAD, dims.y + AT_MEASURE_PAD};
}

AtBase* Controller(const FrameMsgHdr* hdr) {
    return hdr->param ? (AtBase*)*hdr->param : nullptr;
}

bool LiveAgent(const AtBase* item) {
    return item->m_agent && s_sources.agentValid(item->m_agent);
}

uint32_t HitTest(const AtBase* item, const FrameMsgHdr* hdr, const FrameMsgHitTest* test) {
    if (!(item->m_flags & AT_FLAG_INTERACTIVE))
        return 0;
    const uint32_t description = FrameGetChild(hdr->frameId, 1);
    if (!description || !FrameIsShown(description))
        return 1;
    // Only the name line and a margin around it take clicks; the description lets them through.
    const FrameVec2 name = FrameCalcFitDims(FrameGetChild(hdr->frameId, 0), FrameVec2{0, 0});
    return test->point.y > test->dims.y - (name.y + AT_CLICK_MARGIN) && test->point.x < name.x + AT_CLICK_MARGIN;
}

} // namespace

AtSources* AtGetSources() {
    return &s_sources;
}

void AtResetSources() {
    s_sources = s_defaultSources;
}

HGrMaterial AtGetBackgroundMaterial(unsigned index) {
    return index < 2 ? s_backgroundMaterial[index] : nullptr;
}

// ---- lifecycle ----------------------------------------------------------------------------------
void AtInitialize() {
    ASSERT(!s_backgroundMaterial[0]);
    ASSERT(!s_backgroundMaterial[1]);
    s_backgroundMaterial[0] = GrBuildSolidMaterial(AT_BACKGROUND_LIGHT, AT_MATERIAL_FLAGS, 0);
    s_backgroundMaterial[1] = GrBuildSolidMaterial(AT_BACKGROUND_DARK, AT_MATERIAL_FLAGS, 0);
    AtAvoidInitialize();
    AtFloatInitialize();
    AtModelNumberInitialize();
    AtModelTextInitialize();
    AtPartyInitialize();
}

void AtShutdown() {
    // Without a graphics device the materials could not be made; there is nothing to release.
    for (HGrMaterial& material : s_backgroundMaterial) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    AtAvoidShutdown();
    AtModelNumberShutdown();
    AtPartyShutdown();
}

// ---- the base item ------------------------------------------------------------------------------
AtBase::AtBase(uint32_t frameId) : m_frameId(frameId) {}

bool AtBase::UpdateAnchor() {
    if (!LiveAgent(this)) {
        Hide();
        return false;
    }
    float point[3] = {};
    s_sources.agentPosition(m_agent, point);
    const float height = s_sources.agentHeight(m_agent);
    // The world's vertical axis points down: up subtracts.
    if (m_flags & AT_FLAG_HEAD)
        point[2] -= height + AT_ANCHOR_LIFT;
    else if (m_flags & AT_FLAG_BODY)
        point[2] -= 0.75f * height + AT_ANCHOR_LIFT;
    else
        point[2] += AT_ANCHOR_FEET;
    float projected[3] = {};
    s_sources.project(point, projected);
    // Behind the eye the division would mirror the point into the view.
    bool onScreen = projected[2] >= 0.0f;
    float x = 0, y = 0;
    if (onScreen && projected[2] != 0.0f) {
        x = projected[0] / projected[2];
        y = projected[1] / projected[2];
        onScreen = x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f;
    } else if (onScreen) {
        onScreen = false;
    }
    if (!onScreen) {
        if (!(m_flags & AT_FLAG_HIDDEN))
            Hide();
        return false;
    }
    if (m_flags & AT_FLAG_HIDDEN)
        Show();
    float size[2] = {};
    s_sources.viewSize(size);
    m_anchor = FrameVec2{(x + 1.0f) / 2.0f * size[0], (y + 1.0f) / 2.0f * size[1]};
    return true;
}

void AtBase::SetRect(float width, float height) {
    const float cx = m_anchor.x + m_offset.x, cy = m_anchor.y + m_offset.y;
    m_rect = AtRect{cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
    float size[2] = {};
    s_sources.viewSize(size);
    const float right = size[0] - AT_VIEW_MARGIN;
    if (m_rect.right > right) {
        m_rect.left -= m_rect.right - right;
        m_rect.right = right;
    } else if (m_rect.left < AT_VIEW_MARGIN) {
        m_rect.right += AT_VIEW_MARGIN - m_rect.left;
        m_rect.left = AT_VIEW_MARGIN;
    }
    m_position = FrameVec2{m_rect.left, m_rect.bottom};
    m_frameHeight = m_rect.top - m_rect.bottom;
}

void AtBase::Update() {
    if (!UpdateAnchor())
        return;
    const uint32_t main = FrameGetChild(m_frameId, 0);
    const FrameVec2 dims = Measure(main ? main : m_frameId);
    SetRect(dims.x, dims.y);
    if (main) {
        // Child 0 is centred on the anchor; whatever the frame holds below it hangs under it.
        const float whole = Measure(m_frameId).y;
        m_position.y -= whole - dims.y;
        m_frameHeight = whole;
    }
}

void AtBase::ApplyPosition() {
    FrameMove(m_frameId, m_position, FrameVec2{m_rect.right - m_rect.left, m_frameHeight});
}

void AtBase::Hide() {
    m_flags |= AT_FLAG_HIDDEN;
    FrameShow(m_frameId, 0);
}

void AtBase::Show() {
    m_flags &= ~AT_FLAG_HIDDEN;
    FrameShow(m_frameId, 1);
}

void AtBase::PaintBackground(const FrameMsgPaint* paint) {
    const HGrMaterial material = s_backgroundMaterial[(m_flags & AT_FLAG_BACKGROUND_DARK) ? 1 : 0];
    if (!material)
        return;
    const float rect[4] = {0, 0, paint->clientRect.right - paint->clientRect.left,
                           paint->clientRect.top - paint->clientRect.bottom};
    FrameSetContentMaterial(m_frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, AT_BACKGROUND_LAYER,
                            nullptr);
}

AtBase* AtBaseFromFrame(uint32_t frameId) {
    if (AtAvoid* avoid = AtAvoidFind(frameId))
        return avoid;
    for (AtFloat* line = AtFloatHead(); line; line = AtFloatNext(line))
        if (line->m_frameId == frameId)
            return line;
    return nullptr;
}

// ---- the common procedure -----------------------------------------------------------------------
int32_t AtBaseProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    AtBase* item = hdr->frameId ? Controller(hdr) : nullptr;
    if (!item)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (item->m_flags & AT_FLAG_BACKGROUND) && (paint->layers & (1u << AT_BACKGROUND_LAYER)))
                item->PaintBackground(paint);
            break;
        }
        case FRAME_MSG_HIT_TEST_CLIENT: {
            const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg;
            if (test && test->hit)
                *test->hit = HitTest(item, hdr, test);
            return 1;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* press = (const FrameMsgMouse*)msg;
            if (press && (item->m_flags & AT_FLAG_INTERACTIVE) && LiveAgent(item) && press->button == 0 &&
                press->inside) {
                const uint32_t select[2] = {AT_SELECT_DUE_TO_CLICK | (press->flag ? AT_SELECT_DBL_CLICK : 0u),
                                            item->m_agent};
                FrameBroadcastMessage(AT_MSG_SELECT, select, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if ((item->m_flags & AT_FLAG_INTERACTIVE) && LiveAgent(item))
                FrameBroadcastMessage(AT_MSG_HOVER, (const void*)(uintptr_t)((uintptr_t)msg ? item->m_agent : 0u),
                                      nullptr);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the procedures by name ---------------------------------------------------------------------
FrameProc AtProcByName(const char16_t* name) {
    static const struct {
        const char16_t* name;
        FrameProc proc;
    } s_procs[] = {
        {u"AtFloat", AtFloatProc},   {u"AtModelNumber", AtModelNumberProc}, {u"AtModelText", AtModelTextProc},
        {u"AtMonolog", AtMonologProc}, {u"AtName", AtNameProc},             {u"AtParty", AtPartyProc},
    };
    if (!name)
        return nullptr;
    for (const auto& row : s_procs)
        if (StrCmp(row.name, name) == 0)
            return row.proc;
    return nullptr;
}
