// FrTip: tooltips.
//
// A frame may carry the description of a tooltip frame: its procedure, its create
// data and where to place it. When the pointer focus (the frame under the mouse, or
// the gamepad focus) comes to such a frame, the tooltip frame is made as a popup under
// the root (child code -1) and placed beside it; when the focus goes elsewhere it is
// destroyed. At most one tooltip frame exists.
//
// Guarantees: the tooltip frame takes no pointer input, so it never hides the frame
// below it from hit tests; the create data given with a byte count is copied and lives
// as long as the description; no tooltip outlives the frame it belongs to.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <vector>

struct FrTip {
    uint32_t styles = 0;
    FrameProc proc = nullptr;
    void* createParam = nullptr; // into data when bytes were given, else the caller's
    uint32_t createBytes = 0;
    uint32_t anchorFlags = FRAME_TIP_ANCHOR_DEFAULT;
    uint32_t alignFlags = FRAME_TIP_ALIGN_DEFAULT;
    FrameVec2 offset = {0, 0};
    std::vector<uint8_t> data;
};

namespace {

constexpr int32_t TIP_CHILD_CODE = -1;

uint32_t s_activeId; // the frame whose tip part is active (its tooltip shown or wanted)

Frame* ActiveFrame() {
    return s_activeId && Frame::Validate(s_activeId) ? g_frameIds.GetRef(s_activeId) : nullptr;
}

uint32_t ShownTooltip() {
    return FrameGetRoot() ? FrameGetChild(0, TIP_CHILD_CODE) : 0;
}

void DestroyShown() {
    if (const uint32_t id = ShownTooltip()) {
        Frame* frame = g_frameIds.GetRef(id);
        if (!frame->m_tearingDown)
            FrameDestroyInternal(frame);
    }
}

void Show(Frame* frame) {
    ASSERTMSG(frame && frame->msg.m_id == s_activeId, "this == s_active");
    if (!frame || frame->msg.m_id != s_activeId)
        return;
    FrTip* tip = frame->tip.m_tip;
    if (!tip || !tip->proc)
        return;
    const uint32_t ownerId = s_activeId;
    const FrameRect owner = frame->rect.m_frame;
    const uint32_t id =
        FrameCreate(0, tip->styles | FRAME_STYLE_POPUP, TIP_CHILD_CODE, tip->proc, tip->createParam, nullptr);
    ASSERTMSG(id, "frame");
    if (!id || !Frame::Validate(id))
        return;
    // Its creation may have moved the focus on or destroyed the owner.
    if (s_activeId != ownerId || !Frame::Validate(ownerId)) {
        FrameDestroy(id);
        return;
    }
    g_frameIds.GetRef(id)->mouse.m_flags = 0;
    tip = frame->tip.m_tip;
    if (!tip)
        return;
    const FrameVec2 size = FrameCalcSize(id);
    if (!Frame::Validate(id))
        return;
    FrameMove(id, FrameTipPlace(owner, size, tip->anchorFlags, tip->alignFlags, tip->offset), size);
}

// The shown tooltip belongs to this frame: show it anew with the new description.
void Refresh(Frame* frame) {
    if (frame->msg.m_id != s_activeId)
        return;
    DestroyShown();
    if (Frame::Validate(s_activeId) && s_activeId == frame->msg.m_id)
        Show(frame);
}

FrTip* RecordOf(Frame* frame) {
    if (!frame->tip.m_tip)
        frame->tip.m_tip = new FrTip;
    return frame->tip.m_tip;
}

} // namespace

// ---- the part -----------------------------------------------------------------------------------

void FrTipPart::Destroy() {
    Frame* frame = Owner();
    if (frame->msg.m_id == s_activeId) {
        s_activeId = 0;
        DestroyShown();
    }
    delete m_tip;
    m_tip = nullptr;
}

// ---- the frame system's calls ---------------------------------------------------------------------

FrameVec2 FrameTipPlace(const FrameRect& r, FrameVec2 size, uint32_t anchorFlags, uint32_t alignFlags,
                        FrameVec2 offset) {
    float x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
    if (anchorFlags & 0x2)
        x = r.left;
    else if (anchorFlags & 0x4)
        x = r.right;
    if (anchorFlags & 0x1)
        y = r.bottom;
    else if (anchorFlags & 0x8)
        y = r.top;
    FrameVec2 pos = {x - size.x / 2, y - size.y / 2};
    if (alignFlags & 0x2)
        pos.x = x;
    else if (alignFlags & 0x4)
        pos.x = x - size.x;
    if (alignFlags & 0x1)
        pos.y = y;
    else if (alignFlags & 0x8)
        pos.y = y - size.y;
    return FrameVec2{pos.x + offset.x, pos.y + offset.y};
}

void FrameTipPointerFocus(Frame* frame) {
    const uint32_t id = frame ? frame->msg.m_id : 0;
    if (id == s_activeId)
        return;
    // The pointer moved onto the tooltip itself (onto a frame inside it).
    const uint32_t shown = ShownTooltip();
    if (shown && id && ActiveFrame() && FrameIsAncestor(shown, id))
        return;
    DestroyShown();
    if (id && !Frame::Validate(id))
        return;
    s_activeId = id;
    if (frame)
        Show(frame);
}

void FrameTipClose() {
    s_activeId = 0;
    DestroyShown();
}

uint32_t FrameTipActive() {
    return ActiveFrame() ? s_activeId : 0;
}

// ---- interface ---------------------------------------------------------------------------------------

void FrameSetTooltip(uint32_t frameId, uint32_t styles, FrameProc frameProc, void* createParam, uint32_t createBytes) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(frameProc, "frameProc");
    ASSERTMSG(!createBytes || createParam, "!createBytes || createParam");
    if (!frame || !frameProc || (createBytes && !createParam))
        return;
    FrTip* tip = RecordOf(frame);
    tip->styles = styles;
    tip->proc = frameProc;
    tip->createBytes = createBytes;
    if (createBytes && createParam) {
        // The caller may hand back the copy the record holds.
        std::vector<uint8_t> copy((const uint8_t*)createParam, (const uint8_t*)createParam + createBytes);
        tip->data.swap(copy);
        tip->createParam = tip->data.data();
    } else {
        tip->data.clear();
        tip->createBytes = 0;
        tip->createParam = createParam;
    }
    Refresh(frame);
}

void FrameSetTooltipPlacement(uint32_t frameId, uint32_t anchorFlags, uint32_t alignFlags, FrameVec2 offset) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    FrTip* tip = RecordOf(frame);
    tip->anchorFlags = anchorFlags;
    tip->alignFlags = alignFlags;
    tip->offset = offset;
    Refresh(frame);
}

void FrameClearTooltip(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || !frame->tip.m_tip)
        return;
    delete frame->tip.m_tip;
    frame->tip.m_tip = nullptr;
    if (frameId == s_activeId)
        DestroyShown();
}

bool FrameHasTooltip(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && frame->tip.m_tip && frame->tip.m_tip->proc;
}
