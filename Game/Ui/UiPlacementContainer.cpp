// UiPlacementContainer: children placed by the container's own anchor (see
// UiPlacementContainer.h).
#include "Game/Ui/UiPlacementContainer.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Ui/Ui.h"

namespace {

// Places children by an anchor kept as flag bits in the frame's param word; a missing word reads
// as 0, which centres. A move recomputes the anchor from the container's place in its parent and,
// when it changed, stores it and invalidates the layout. A size message runs LayOut, which
// measures the children and asks UiPlacementContainerPlace for their positions. The AddItem and
// GetItem functions merely wrap messages that the proc answers.
uint32_t AnchorOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (uint32_t)(uintptr_t)*hdr->param : 0;
}

void LayOut(uint32_t container, uint32_t anchor, float w, float h) {
    for (uint32_t child = FrameGetRelative(container, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(container, FRAME_REL_NEXT, child)) {
        // Children are fitted to the whole area and placed independently, so two of them share the
        // anchor point instead of stacking.
        const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{w, h});
        FrameMove(child, UiPlacementContainerPlace(anchor, w, h, dims.x, dims.y), dims);
    }
}

} // namespace

// The origin is the bottom left. With w 200 and cw 50, x is 0 for left, 150 for right and 75 for
// neither; left wins over right and bottom over top when both bits are set. A child wider than the
// area gets a negative x unless left-anchored.
FrameVec2 UiPlacementContainerPlace(uint32_t anchor, float w, float h, float cw, float ch) {
    FrameVec2 pos;
    pos.x = (anchor & FRAME_ANCHOR_LEFT) ? 0 : (anchor & FRAME_ANCHOR_RIGHT) ? w - cw : (w - cw) / 2;
    pos.y = (anchor & FRAME_ANCHOR_BOTTOM) ? 0 : (anchor & FRAME_ANCHOR_TOP) ? h - ch : (h - ch) / 2;
    return pos;
}

int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_MOVE: {
            const FrameMsgMove* move = (const FrameMsgMove*)msg;
            if (!move || !hdr->param)
                break;
            const float pos[2] = {move->pos.x, move->pos.y}, size[2] = {move->dims.x, move->dims.y},
                        parent[2] = {move->parentDims.x, move->parentDims.y};
            const uint32_t anchor = UiPlacementGetAnchor(pos, size, parent, 0);
            // Comparing first keeps a move that leaves the anchor alone from forcing a new layout.
            if (anchor != AnchorOf(hdr)) {
                *hdr->param = (void*)(uintptr_t)anchor;
                FrameInvalidateLayout(frame);
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                LayOut(frame, AnchorOf(hdr), size->width, size->height);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // Returning 1 here keeps FrameDefProc from handling the measurement as well.
                FrameGetRectInfo(frame, nullptr, calc->answer, nullptr, nullptr);
                return 1;
            }
            break;
        }
        case UI_PLACEMENT_MSG_ADD: {
            const UiPlacementItem* item = (const UiPlacementItem*)msg;
            ASSERTMSG(item, "item");
            if (!item)
                return 0;
            const uint32_t child = FrameCreate(frame, item->styles | UI_PLACEMENT_CHILD_STYLES, item->code, item->proc,
                                               item->createParam, nullptr);
            if (result)
                *(uint32_t*)result = child;
            return 1;
        }
        case UI_PLACEMENT_MSG_REMOVE:
            FrameDestroy(FrameGetChild(frame, (int32_t)(intptr_t)msg));
            return 1;
        case UI_PLACEMENT_MSG_GET:
            ASSERTMSG(result, "itemFrame");
            if (result)
                *(uint32_t*)result = FrameGetChild(frame, (int32_t)(intptr_t)msg);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

uint32_t UiPlacementContainerAddItem(uint32_t container, uint32_t styles, int32_t code, FrameProc proc,
                                     void* createParam) {
    // The item lives on this stack frame, which is enough because the send finishes before the
    // return. The child starts at 0, so an unanswered message reads as no child.
    UiPlacementItem item = {styles, code, proc, createParam};
    uint32_t child = 0;
    FrameSendMessage(container, UI_PLACEMENT_MSG_ADD, &item, &child);
    return child;
}

uint32_t UiPlacementContainerGetItem(uint32_t container, int32_t code) {
    uint32_t child = 0;
    FrameSendMessage(container, UI_PLACEMENT_MSG_GET, (void*)(intptr_t)code, &child);
    return child;
}
