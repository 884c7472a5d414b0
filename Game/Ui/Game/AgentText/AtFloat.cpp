// AtFloat: a floating text line, a short coloured text that rises 50 units over an
// agent's head while it fades in and out, then destroys its frame. Every floater (these
// lines and the model floaters built on them) is in one float list in creation order;
// a new floater steps sideways, to alternate sides, out of the way of those already
// there. A line keeps rising while its agent is off screen or gone, so it ends on time
// whatever the agent does.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Distance and speed in frame units, fade points as fractions of the distance.
const AtFloatMotionRow AtFloatMotion[2] = {
    {50.0f, 40.0f, 0.05f, 0.5f},  // fast
    {50.0f, 25.0f, 0.25f, 0.75f}, // normal
};

namespace {

constexpr float AT_FLOAT_GAP = 4.0f;
constexpr uintptr_t AT_FLOAT_FONT_FLAGS = 16;

struct FloatList {
    TList<AtFloatNode> list{(int)offsetof(AtFloatNode, link)};
    uint32_t side = 0; // flips with every new floater
};

FloatList& Floats() {
    static FloatList s_floats;
    return s_floats;
}

AtFloat* Controller(const FrameMsgHdr* hdr) {
    return hdr->param ? (AtFloat*)*hdr->param : nullptr;
}

} // namespace

void AtFloatInitialize() {
    FloatList& floats = Floats();
    floats.list.UnlinkAll();
    floats.side = 0;
}

AtFloat* AtFloatHead() {
    AtFloatNode* node = Floats().list.Head();
    return node ? node->item : nullptr;
}

AtFloat* AtFloatNext(const AtFloat* item) {
    AtFloatNode* node = Floats().list.Next(&item->m_node);
    return node ? node->item : nullptr;
}

uint32_t AtFloatAlpha(const AtFloatMotionRow& row, float f) {
    float alpha = 255.0f;
    if (f < row.fadeInEnd)
        alpha = f * 255.0f / row.fadeInEnd;
    else if (f > row.fadeOutStart)
        alpha = (1.0f - f) * 255.0f / (1.0f - row.fadeOutStart);
    return (uint32_t)std::lround(std::clamp(alpha, 0.0f, 255.0f));
}

AtFloat::AtFloat(uint32_t frameId) : AtBase(frameId) {
    m_node.item = this;
}

AtFloat::~AtFloat() {
    FloatList& floats = Floats();
    if (floats.list.IsLinked(&m_node))
        floats.list.Unlink(&m_node);
}

void AtFloat::Create(const void* request) {
    const AvFloatTextMsg* msg = (const AvFloatTextMsg*)request;
    ASSERTMSG(msg, "msg.createParam");
    if (msg) {
        m_agent = msg->agent;
        m_kind = msg->a;
        m_colour = msg->b;
        m_motion = msg->d ? 0 : 1;
    }
    m_offset.y = AT_FLOAT_START;
    m_scale = 1.0f;
    const uint32_t text = FrameCreate(m_frameId, AT_FLOAT_TEXT_STYLES, AT_FLOAT_TEXT_CODE, CtlTextProc, nullptr, nullptr);
    CtlSendMsg74Value(text, m_colour);
    if (msg && msg->text)
        CtlSendMsg76Value(text, (uintptr_t)msg->text);
    CtlSendMsg75Value(text, AT_FLOAT_FONT_FLAGS);
    if (msg)
        FrameSetTextStyle(text, (int32_t)msg->c);
    m_flags |= AT_FLAG_HEAD;
    Update();
    ApplyPosition();
    AvoidFloats(AT_FLOAT_GAP);
    Hide();
    FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
    LinkFloat();
    FrameEnable(m_frameId, 0);
}

void AtFloat::LinkFloat() {
    Floats().list.LinkBefore(&m_node);
}

void AtFloat::Tick(float seconds) {
    const AtFloatMotionRow& row = AtFloatMotion[m_motion];
    m_offset.y += row.speed * seconds;
    const float travelled = m_offset.y - AT_FLOAT_START;
    if (travelled > row.distance) {
        FrameDestroy(m_frameId);
        return;
    }
    m_colour = (m_colour & 0x00FFFFFFu) | (AtFloatAlpha(row, travelled / row.distance) << 24);
    CtlSendMsg73Value(FrameGetChild(m_frameId, AT_FLOAT_TEXT_CODE), m_colour);
    Update();
    ApplyPosition();
}

FrameVec2 AtFloat::CalcSize(FrameVec2 maxDims) {
    const uint32_t text = FrameGetChild(m_frameId, AT_FLOAT_TEXT_CODE);
    return text ? FrameCalcFitDims(text, maxDims) : FrameVec2{0, 0};
}

void AtFloat::Shift(bool left, float distance) {
    const float d = left ? -distance : distance;
    m_offset.x += d;
    m_rect.left += d;
    m_rect.right += d;
    m_position.x += d;
}

void AtFloat::AvoidFloats(float gap) {
    FloatList& floats = Floats();
    floats.side ^= 1;
    const bool left = floats.side != 0;
    bool moved = false;
    for (AtFloatNode* node = floats.list.Head(); node;) {
        const AtFloat* other = node->item;
        if (other != this && AtRectsOverlap(m_rect, other->m_rect)) {
            Shift(left, m_rect.right - other->m_rect.left);
            moved = true;
            node = floats.list.Head();
            continue;
        }
        node = floats.list.Next(node);
    }
    if (moved)
        m_offset.x += left ? -gap : gap;
}

// ---- the procedure ------------------------------------------------------------------------------
int32_t AtFloatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    AtFloat* line = Controller(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            line = new AtFloat(hdr->frameId);
            *hdr->param = line;
            line->Create(msg ? *(void* const*)msg : nullptr);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            delete line;
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (line && calc && calc->answer) {
                *calc->answer = line->CalcSize(calc->maxDims);
                return 1;
            }
            break;
        }
        case FRAME_MSG_UPDATE:
            if (line && msg)
                line->Tick(((const FrameMsgUpdate*)msg)->smoothedElapsed);
            return 0;
        default:
            break;
    }
    return AtBaseProc(hdr, msg, result);
}
