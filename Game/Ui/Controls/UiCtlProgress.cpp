// UiCtlProgress: the game's progress bars (see UiCtlProgress.h).
#include "Game/Ui/Controls/UiCtlProgress.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>

namespace {

constexpr uint32_t FILL_LAYER = 4;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t FRAME_LAYER = 8;
constexpr float ACTION_ART_WIDTH = 256, ACTION_ART_HEIGHT = 16, ACTION_SLICE0 = 180, ACTION_SLICE1 = 186;
constexpr uint32_t PLAIN_FILLED = 0xFFFF00FF, PLAIN_EMPTY = 0xFF800080;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr int32_t TEXT_STYLE = 21;
constexpr uint32_t TEXT_FONT_FLAGS = 0x40;
constexpr float TEXT_MIN_FONT_HEIGHTS = 0.85f;

struct ActionBar {
    uint32_t frameId;
    uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
    float opacity = 1.0f;
};

// A flat quad of one colour (a solid white-textured material tinted in its texture).
void Solid(uint32_t frameId, float left, float bottom, float right, float top, uint32_t color) {
    if (right <= left)
        return;
    const float rect[4] = {left, bottom, right, top};
    HGrMaterial material = GrBuildSolidMaterial(color, 0x3E0, 0);
    if (!material)
        return;
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, FILL_LAYER, nullptr);
    HandleClose(material);
}

void DrawFill(ActionBar* bar, const FrameRect& r, uint32_t current, uint32_t maximum) {
    if (bar->skin >= UI_CTL_PROGRESS_ACTION_SKINS) {
        const float split = UiCtlProgressPlainSplit(r.left, r.right, current, maximum);
        Solid(bar->frameId, r.left, r.bottom, split, r.top, PLAIN_FILLED);
        Solid(bar->frameId, split, r.bottom, r.right, r.top, PLAIN_EMPTY);
        return;
    }
    char16_t path[8];
    FileIdToPath(path, UI_CTL_PROGRESS_ACTION_FILL_FILES[bar->skin]);
    const ImgDims artDims = {(uint32_t)ACTION_ART_WIDTH, (uint32_t)ACTION_ART_HEIGHT};
    const UiCtlFillGeometry g = UiCtlProgressFillGeometry(r.left, r.right, current, maximum, ACTION_ART_WIDTH,
                                                           ACTION_SLICE0, ACTION_SLICE1);
    for (unsigned k = 0; k < g.pieceCount; ++k) {
        const UiCtlFillPiece& p = g.pieces[k];
        const float rect[4] = {p.left, r.bottom, p.right, r.top};
        FrameSetContentArt(bar->frameId, rect, path, artDims, FrameVec2{p.u0, 0}, FrameVec2{p.u1 - p.u0, ACTION_ART_HEIGHT},
                           7, 0, FILL_LAYER, nullptr);
    }
}

void Draw(ActionBar* bar, const CtlProgressDrawRecord* record) {
    if (!record)
        return;
    FrameRect r = record->frameRect;
    const bool vertical = CtlProgressRectIsVertical(r);
    if (vertical)
        CtlProgressRotateRect(&r);
    if (record->layers & (1u << FILL_LAYER))
        DrawFill(bar, r, record->current, record->maximum);
    if ((record->layers & (1u << TEXT_LAYER)) && !vertical && record->text &&
        r.top - r.bottom >= TEXT_MIN_FONT_HEIGHTS * FrameGetFontHeight(bar->frameId)) {
        FrameSetContentText(bar->frameId, record->text, 0xFFFFFFFF, r, FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V,
                            TEXT_STYLE, TEXT_FONT_FLAGS, TEXT_COLOR, nullptr, nullptr, TEXT_LAYER);
    }
    if (record->layers & (1u << FRAME_LAYER)) {
        const float rect[4] = {r.left - 3, r.bottom - 3, r.right + 4, r.top + 2};
        char16_t path[8];
        FileIdToPath(path, UI_CTL_PROGRESS_ACTION_FRAME_FILE);
        FrameSetContentArtSliced(bar->frameId, rect, FrameSlices{16, 16, 16, 16}, path, ImgDims{32, 32}, 7, 0,
                                 FRAME_LAYER, nullptr);
    }
}

} // namespace

float UiCtlProgressPlainSplit(float left, float right, uint32_t value, uint32_t maximum) {
    if (!maximum)
        return left;
    return left + (right - left) * (float)value / (float)maximum;
}

UiCtlFillGeometry UiCtlProgressFillGeometry(float left, float right, uint32_t value, uint32_t maximum, float artWidth,
                                            float slice0, float slice1) {
    UiCtlFillGeometry g = {};
    const float f = maximum ? (float)value / (float)maximum : 0.0f;
    const float cap = slice1 - slice0;
    g.boundary = std::round((right - left - cap) * f + left);
    const float start = g.boundary - slice0, end = start + artWidth;
    if (start > left) // the art's first column stretched from the left edge
        g.pieces[g.pieceCount++] = UiCtlFillPiece{left, start, 0, 1};
    const float from = start > left ? start : left, to = end < right ? end : right;
    if (to > from)
        g.pieces[g.pieceCount++] = UiCtlFillPiece{from, to, from - start, to - start};
    return g;
}

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlProgressProc;
            return 0;
        }
        case FRAME_MSG_CLASS_REGISTER:
        case FRAME_MSG_CLASS_UNREGISTER:
            return 0;
        case FRAME_MSG_CREATE:
            *hdr->param = new ActionBar{hdr->frameId};
            break;
        case FRAME_MSG_DESTROY:
            delete (ActionBar*)*hdr->param;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{4, 2, 4, 2};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc->answer)
                *calc->answer = FrameVec2{calc->maxDims.x, FrameGetFontHeight(hdr->frameId) + 2};
            return 0;
        }
        case 78:
            if (ActionBar* bar = (ActionBar*)*hdr->param)
                Draw(bar, (const CtlProgressDrawRecord*)msg);
            return 0;
        case 79: {
            const uint32_t bits = (uint32_t)(uintptr_t)msg;
            uint32_t layers = 0;
            if (bits & 3)
                layers |= (1u << 4) | (1u << 5);
            if (bits & 4)
                layers |= 1u << 6;
            if (layers)
                FrameInvalidateContentLayers(hdr->frameId, layers);
            return 0;
        }
        case 82: {
            const uint32_t skin = (uint32_t)(uintptr_t)msg;
            ASSERTMSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
            if (ActionBar* bar = (ActionBar*)*hdr->param) {
                bar->skin = skin;
                FrameInvalidateContentLayers(hdr->frameId, (1u << 4) | (1u << 5));
            }
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
