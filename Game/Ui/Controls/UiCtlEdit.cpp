// UiCtlEdit: the game's edit boxes, the auto-complete edit's candidate list and its rows
// (see UiCtlEdit.h).
#include "Game/Ui/Controls/UiCtlEdit.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlEditBox.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/UiArt.h"

namespace {

constexpr uint32_t ART_OP = 7;
constexpr uint32_t GREY = 0xFFA0A0A0, LIGHT = 0xFFF0F0F0, GOLD = 0xFFFFEAB8;
// These numbers also serve as bits in a paint message's layer mask: selection layer 5 is tested as
// 1 << 5 = 0x20.
constexpr uint32_t TEXT_LAYER = 6, SELECTION_LAYER = 5;
constexpr uint32_t MSG_AUTOCOMPLETE_LIST = 83;
constexpr uint32_t MSG_SELECTABLE = 73, MSG_SELECTED = 74;
constexpr uint32_t MSG_DRAW_TEXT = 80, MSG_DRAW_NUMBER = 81, MSG_DRAW_BACKGROUND = 82;

// The candidate list stands on the game's scrolling view.
constexpr FrameProc CANDIDATE_LIST_BASE = UiCtlViewProc;

// Last step of each class here. A message that carries frame id 0 has no frame to hand it to, so
// it is answered with 0; the others go on down the frame's chain to the base class.
int32_t Pass(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The edit boxes' create: the engine edit is made by now (the chain is created from its
// base up), so the hook goes on top of the whole chain.
void AttachEditBox(const FrameMsgHdr* hdr) {
    FrameSubclass(hdr->frameId, UiCtlEditBoxProc, 0);
}

// Works from the frame's current rectangle, so background and border agree on the side whenever
// they are asked. The move handler applies the same rule to the rectangle in its message instead.
bool ListBelow(uint32_t frameId) {
    FrameVec2 pos = {0, 0}, dims = {0, 0}, parentDims = {0, 0};
    FrameGetRectInfo(frameId, &pos, &dims, &parentDims, nullptr);
    return UiCtlCandidateListBelow(pos, dims, parentDims);
}

// Rectangles run left, bottom, right, top. Below the middle, bottom and top change places: {0, 0,
// 100, 60} is passed as {0, 60, 100, 0}.
void DrawCandidateBackground(uint32_t frameId, const FrameMsgContent* content) {
    float rect[4] = {content->rect[0], content->rect[1], content->rect[2], content->rect[3]};
    if (ListBelow(frameId)) { // the sliced art mirrors itself when its rows run upward
        rect[1] = content->rect[3];
        rect[3] = content->rect[1];
    }
    char16_t path[8];
    FileIdToPath(path, UI_CANDIDATE_LIST_ART);
    FrameSetContentArtSlicedThirds(frameId, rect, path, ImgDims{32, 32}, ART_OP, 0, content->layer, content->modelOut);
}

// Shared by the row's text and its number, which differ only in the added font flags. The selected
// state is asked of the row itself by message 74, which this class leaves to its base, so no copy
// of it is kept here. A null record or null text draws nothing.
void DrawSelectableText(uint32_t frameId, const FrameMsgText* text, uint32_t addFontFlags) {
    if (!text || !text->text)
        return;
    const bool selected = CtlQueryMsg(frameId, MSG_SELECTED);
    const FrameRect rect = {text->rect[0], text->rect[1], text->rect[2], text->rect[3]};
    FrameSetContentText(frameId, text->text, text->maxChars, rect, text->layoutFlags | FRAME_TEXT_CENTER_V,
                        FRAME_TEXT_STYLE_DEFAULT, text->fontFlags | addFontFlags,
                        UiCtlTextSelectableColor(!FrameIsEnabled(frameId), selected), (FrameTextParams*)text->params,
                        (TArray<HGrModel>*)text->models, TEXT_LAYER);
}

void DrawSelection(uint32_t frameId, const FrameMsgPaint* paint) {
    // Nothing is drawn unless this paint asks for the selection layer.
    if (!paint || !(paint->layers & (1u << SELECTION_LAYER)))
        return;
    const bool selected = CtlQueryMsg(frameId, MSG_SELECTED);
    // Mouse focus alone is not enough: a row that answers 0 to message 73 gets no highlight under
    // the mouse, though it still shows as selected if it is.
    const bool highlighted = CtlQueryMsg(frameId, MSG_SELECTABLE) && FrameHasMouseFocus(frameId);
    if (!selected && !highlighted)
        return;
    // The layer is placed in the client rectangle: the row's whole rectangle in its terms.
    const FrameRect& f = paint->frameRect;
    const FrameRect& c = paint->clientRect;
    // With the border {1, 0, 1, 2}, a 100 by 20 row has the client rectangle {1, 0, 99, 18}, and
    // this gives {-1, 0, 99, 20}. The art then covers the border too. Both vertical values are
    // taken from the client bottom, both horizontal ones from its left.
    const FrameRect rect = {f.left - c.left, f.bottom - c.bottom, f.right - c.left, f.top - c.bottom};
    UiArtDrawSelection(frameId, rect, SELECTION_LAYER, selected, highlighted, nullptr);
}

} // namespace

// Compares the two middles, with y growing upward. In a parent 600 high, a list 120 high at y 100
// has its middle at 160, under 300, so it is below; at y 240 the middles are equal and it counts
// as above.
bool UiCtlCandidateListBelow(FrameVec2 pos, FrameVec2 dims, FrameVec2 parentDims) {
    return pos.y + dims.y / 2 < parentDims.y / 2;
}

FrameRect UiCtlCandidateListBorder(bool below) {
    return below ? FrameRect{4, 2, 4, 4} : FrameRect{4, 4, 4, 2};
}

// Disabled is tested first, so a row that is both disabled and selected is grey.
uint32_t UiCtlTextSelectableColor(bool disabled, bool selected) {
    if (disabled)
        return GREY;
    return selected ? GOLD : LIGHT;
}

int32_t UiCtlEditProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlEditProc;
            return 0;
        case FRAME_MSG_CREATE:
            AttachEditBox(hdr);
            return 0;
        default:
            return Pass(hdr, msg, result);
    }
}

int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlEditAutoCompleteProc;
            return 0;
        case FRAME_MSG_CREATE:
            AttachEditBox(hdr);
            return 0;
        // Tells the engine edit to build its rows and popup from this file's classes. A null
        // result is tolerated and the message still counts as answered.
        case MSG_AUTOCOMPLETE_LIST:
            if (result)
                *(CtlEditAutoCompleteList*)result =
                    CtlEditAutoCompleteList{UiCtlTextSelectableProc, UiCtlCandidateListProc, 1, -1, 0, 0, 100};
            return 0;
        default:
            return Pass(hdr, msg, result);
    }
}

int32_t UiCtlCandidateListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CANDIDATE_LIST_BASE;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // Only kind 0 is drawn here; other kinds, and a null record, fall through to the
            // scrolling view.
            if (content && content->kind == 0) {
                DrawCandidateBackground(hdr->frameId, content);
                return 1;
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = UiCtlCandidateListBorder(ListBelow(hdr->frameId));
            return 0;
        case FRAME_MSG_MOVE: {
            // The border already follows the new place (it is asked after the move); the
            // art is redrawn when the list changed sides. The param word remembers the
            // side last seen: 1 above, 2 below.
            const FrameMsgMove* move = (const FrameMsgMove*)msg;
            // Without a param word there is nowhere to remember the side, so the move is only
            // passed on.
            if (!move || !hdr->param)
                break;
            // The sides are 1 and 2, never 0, so that a null param word can mean that no move has
            // been seen yet.
            const uintptr_t side = UiCtlCandidateListBelow(move->pos, move->dims, move->parentDims) ? 2 : 1;
            if ((uintptr_t)*hdr->param != side) {
                // Must be read before the word is overwritten. The first move only records its
                // side (null to 2, no redraw); a later change such as 2 to 1 redraws the
                // background.
                const bool seen = *hdr->param != nullptr;
                *hdr->param = (void*)side;
                if (seen)
                    FrameInvalidateContentLayers(hdr->frameId, 1);
            }
            break;
        }
        default:
            break;
    }
    return Pass(hdr, msg, result);
}

int32_t UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlTextSelectableProc;
            return 0;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{1, 0, 1, 2};
            return 0;
        case MSG_DRAW_TEXT:
            DrawSelectableText(hdr->frameId, (const FrameMsgText*)msg, 16);
            return 0;
        case MSG_DRAW_NUMBER:
            // 17 is the 16 used for the row's text plus bit 0x01.
            DrawSelectableText(hdr->frameId, (const FrameMsgText*)msg, 17);
            return 0;
        case MSG_DRAW_BACKGROUND:
            // Not handed on afterwards, so the base class does not get this message.
            DrawSelection(hdr->frameId, (const FrameMsgPaint*)msg);
            return 0;
        default:
            return Pass(hdr, msg, result);
    }
}
