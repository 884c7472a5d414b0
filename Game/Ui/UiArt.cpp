// UiArt: the shell's shared art routines and decorations (see UiArt.h; the loading band
// is UiArtBand.cpp).
#include "Game/Ui/UiArt.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// Draws the shell's shared decorations as content on a frame's numbered layers, with art looked up
// by file id. The frame procedures act on paint messages whose layer mask includes their own
// layer, and then pass the message on to the frame default. The small button sits on top of the
// engine's button class and shares one image list, which lives from class registration to
// unregistration. The fan builder stands apart and returns a geoset that the caller owns.
constexpr uint32_t ART_OP = 7; // blended by the art's alpha
constexpr uint32_t CORNER_MARK_LAYER = 4;
constexpr uint32_t PANEL_LAYER = 1;
constexpr uint32_t SMALL_BUTTON_LAYER = 4; // the button's icon layer
constexpr float SMALL_BUTTON_WIDTH = 32, SMALL_BUTTON_HEIGHT = 16;

HFrameImageList s_smallButtonImages;

struct FanVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

} // namespace

// Selection decides first: selected alone gives 1, with highlight 2; an unselected item gives 0
// when highlighted and -1 otherwise.
int32_t UiArtSelectionIndex(bool selected, bool highlighted) {
    if (selected)
        return highlighted ? 2 : 1;
    return highlighted ? 0 : -1;
}

int32_t UiArtDrawSelection(uint32_t frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                           HGrModel* modelOut) {
    // Cleared before any return, so the caller never reads a stale handle when nothing is drawn.
    if (modelOut)
        *modelOut = nullptr;
    ASSERTMSG(selected || highlighted, "highlighted");
    const int32_t index = UiArtSelectionIndex(selected, highlighted);
    // A negative index must not reach UI_ART_SELECTION_FILES, which has entries 0 to 2 only.
    if (index < 0)
        return -1;
    char16_t path[16];
    FileIdToPath(path, UI_ART_SELECTION_FILES[index]);
    const float grown[4] = {rect.left - 2, rect.bottom - 2, rect.right + 2, rect.top + 2};
    FrameSetContentArtSlicedThirds(frameId, grown, path, ImgDims{16, 16}, ART_OP, 0, layer, modelOut);
    return index;
}

void UiArtSetBarArt(uint32_t frameId, const FrameRect* rect, uint32_t layer) {
    if (!frameId || !rect)
        return;
    char16_t path[16];
    FileIdToPath(path, UI_ART_BAR_FILE);
    const float bar[4] = {0, 0, rect->right - rect->left, 64};
    FrameSetContentArt(frameId, bar, path, ImgDims{256, 64}, FrameVec2{0, 0}, FrameVec2{256, 64}, ART_OP, 0x12, layer,
                       nullptr);
}

int32_t UiArtCornerMarkProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Bit 0 of the header flags switches the mark on; without it the message goes straight to the
    // default.
    if (hdr->msgId == FRAME_MSG_PAINT && (hdr->flags & 1) && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & (1u << CORNER_MARK_LAYER)) {
            const FrameRect& r = paint->frameRect;
            // The y axis points up, so the mark ends at the right edge and hangs 12 units below
            // the bottom edge, with 4 units above it.
            const float mark[4] = {r.right - 16, r.bottom - 12, r.right, r.bottom + 4};
            char16_t path[16];
            FileIdToPath(path, UI_ART_CORNER_MARK_FILE);
            FrameSetContentArt(hdr->frameId, mark, path, ImgDims{16, 16}, FrameVec2{0, 0}, FrameVec2{16, 16}, ART_OP,
                               0, CORNER_MARK_LAYER, nullptr);
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiArtPanelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if ((hdr->flags & 1) && msg) {
                const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                if (paint->layers & (1u << PANEL_LAYER)) {
                    const FrameRect& r = paint->frameRect;
                    const float rect[4] = {r.left, r.bottom, r.right, r.top};
                    char16_t path[16];
                    FileIdToPath(path, UI_ART_PANEL_FILE);
                    FrameSetContentArtSlicedThirds(hdr->frameId, rect, path, ImgDims{128, 128}, ART_OP, 0,
                                                   PANEL_LAYER, nullptr);
                }
            }
            break;
        case FRAME_MSG_GET_BORDER:
            // The border is answered here and never reaches FrameDefProc, so the default can't
            // replace it.
            if (result)
                *(FrameRect*)result = UI_ART_PANEL_BORDER;
            return 0;
        // Returns 0 without asking the default.
        case FRAME_MSG_HIT_TEST:
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Disabled outranks the rest: a disabled button under the mouse still gets image 2.
uint32_t UiArtSmallButtonImage(bool disabled, bool hover, bool checked, bool pressed) {
    if (disabled)
        return 2;
    return hover || checked || pressed ? 1 : 0;
}

int32_t UiArtSmallButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER: {
            // The list is shared by all small buttons, so registering again before an unregister
            // would overwrite a live handle.
            ASSERTMSG(!s_smallButtonImages, "!s_imageList");
            char16_t path[16];
            FileIdToPath(path, UI_ART_SMALL_BUTTON_FILE);
            s_smallButtonImages =
                FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{32, 16}, ImgDims{64, 32}, path, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTER:
            HandleCloseSafe(s_smallButtonImages);
            // Nulled so that a later registration passes its assert and painting skips a closed
            // list.
            s_smallButtonImages = nullptr;
            return 0;
        case FRAME_MSG_GET_BORDER:
            return 0; // no border
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                *calc->answer = FrameVec2{SMALL_BUTTON_WIDTH, SMALL_BUTTON_HEIGHT};
            return 0;
        }
        case FRAME_MSG_PAINT: {
            if (!msg || !hdr->frameId)
                break;
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!(paint->layers & (1u << SMALL_BUTTON_LAYER)))
                break;
            // Both start at 0, so a query that leaves its result unwritten counts as not checked
            // and not pressed.
            uint32_t checked = 0, pressed = 0;
            FrameSendMessage(hdr->frameId, 72, nullptr, &checked);
            FrameSendMessage(hdr->frameId, 73, nullptr, &pressed);
            const uint32_t image = UiArtSmallButtonImage(!FrameIsEnabled(hdr->frameId),
                                                         FrameHasMouseFocus(hdr->frameId), checked, pressed);
            if (s_smallButtonImages) {
                const FrameRect& r = paint->frameRect;
                const float rect[4] = {r.left, r.bottom, r.right, r.top};
                // The image covers the whole frame rectangle, whatever size the frame was given.
                FrameSetContentImage(hdr->frameId, rect, s_smallButtonImages, image, SMALL_BUTTON_LAYER, nullptr);
            }
            // The button's own icon layer stays ours.
            FrameMsgPaint rest = *paint;
            // Works on a copy, so the sender's paint record keeps its mask. A mask of 0x1F goes on
            // as 0x0F, which keeps the base class from painting over layer 4.
            rest.layers &= ~(1u << SMALL_BUTTON_LAYER);
            return FrameDefProc(hdr, &rest, result);
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

HGrGeoset UiArtBuildFan(FrameVec2 centre, unsigned count, const FrameVec2* a, const FrameVec2* b) {
    ASSERTMSG(count <= UI_ART_FAN_ENTRIES, "count <= UI_ART_FAN_ENTRIES");
    // Repeats the limit as a plain test, because the arrays below hold 32 entries and a larger
    // count would write past them.
    if (!count || count > UI_ART_FAN_ENTRIES || !a || !b)
        return nullptr;
    // Four vertices and six indices per entry give at most 128 vertices and 192 indices, which fit
    // 16-bit indices easily.
    FanVertex vertices[4 * UI_ART_FAN_ENTRIES];
    uint16_t indices[6 * UI_ART_FAN_ENTRIES];
    for (unsigned i = 0; i < count; ++i) {
        // Corners run round the parallelogram. With centre (0, 0), a = (2, 0) and b = (0, 1) they
        // are (0, 0), (2, 0), (2, 1) and (0, 1).
        const FrameVec2 corners[4] = {centre,
                                      {centre.x + a[i].x, centre.y + a[i].y},
                                      {centre.x + a[i].x + b[i].x, centre.y + a[i].y + b[i].y},
                                      {centre.x + b[i].x, centre.y + b[i].y}};
        static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned k = 0; k < 4; ++k)
            vertices[4 * i + k] = FanVertex{{corners[k].x, corners[k].y, 0}, {0, 0, -1}, {uv[k][0], uv[k][1]}};
        // Entries share no vertices, since each needs its own texture corners. Entry 2 has base 8
        // and the triangles 8, 9, 10 and 8, 10, 11.
        const uint16_t base = (uint16_t)(4 * i);
        const uint16_t tri[6] = {base, (uint16_t)(base + 1), (uint16_t)(base + 2),
                                 base, (uint16_t)(base + 2), (uint16_t)(base + 3)};
        for (unsigned k = 0; k < 6; ++k)
            indices[6 * i + k] = tri[k];
    }
    return GrGeosetCreate(4 * count, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 6 * count, indices,
                          0);
}
