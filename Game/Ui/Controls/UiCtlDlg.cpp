// UiCtlDlg: the dialog decoration, the tip panel and the border art (see UiCtlDlg.h).
#include "Game/Ui/Controls/UiCtlDlg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Pref/Pref.h"

namespace {

// Draw op handed to the image lists and to nearly all art here; only the border look behind flag
// 0x08 uses another one, 4.
constexpr uint32_t ART_OP = 7;
constexpr uint32_t TITLE_COLOR = 0xFFDCDCDC;
constexpr int32_t TITLE_STYLE = 20;
constexpr size_t TITLE_MAX_CHARS = 64;
// Both tints must stay nonzero, because Art reads a tint of 0 as "draw untinted".
constexpr uint32_t DIM_TINT = 0x50FFFFFF;
constexpr uint32_t BORDER_TINT = 0x80FFFFFF;
// The dialog, the tip and the hint all draw their close button on layer 2, so invalidating this
// one bit repaints the button and leaves panel, fill and title alone.
constexpr uint32_t LAYER_MASK_CLOSE = 1u << 2;

// One list serves every dialog frame. It is owned here, not by a frame, and is released when the
// class is unregistered.
HFrameImageList s_imgList;      // the dialog's close-button images
HFrameImageList s_closeImgList; // the tip panel's
// The hint box's close images, one list per look (the warning and the alternative look
// share their art file).
HFrameImageList s_closeStandardImgList, s_closeWarningImgList, s_closeAlternativeImgList;

// The paint message carries a bit mask of the layers to redraw: with layers = 4 only layer 2
// passes. Painters test this before each piece of content, so a hover over the close button does
// not rebuild the panel.
bool Dirty(const FrameMsgPaint* paint, uint32_t layer) {
    return (paint->layers >> layer) & 1;
}

// Rectangles run left, bottom, right, top, with y growing upwards. The model is asked for only
// when there is a tint to set on it, and a handle received that way must be closed here.
void Art(uint32_t frameId, const float rect[4], uint32_t file, ImgDims dims, uint32_t op, uint32_t layer,
         uint32_t tint = 0) {
    char16_t path[8];
    FileIdToPath(path, file);
    HGrModel model = nullptr;
    FrameSetContentArtSlicedThirds(frameId, rect, path, dims, op, 0, layer, tint ? &model : nullptr);
    if (model) {
        GrModelSetColor(model, &tint);
        HandleClose(model);
    }
}

// Drops an empty or inverted rectangle, which callers produce when a frame is smaller than the
// insets they subtract. The material handle is released once the content has been set.
void Solid(uint32_t frameId, const float rect[4], uint32_t color, uint32_t layer) {
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return;
    HGrMaterial material = GrBuildSolidMaterial(color, 0x3E0, 0);
    if (!material)
        return;
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, nullptr);
    HandleClose(material);
}

// 16x16 images cut from a 64x16 art. The 3 at the end has to cover the indices 0 to 2 that
// UiCtlCloseImageIndex returns.
HFrameImageList CloseImages() {
    char16_t path[8];
    FileIdToPath(path, UI_DLG_ART_CLOSE);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{16, 16}, ImgDims{64, 16}, path, 3);
}

// Image lists are graphics objects, made only where the graphics live (the interactive
// context); a class started elsewhere makes its list when it first paints there.
void MakeList(HFrameImageList* list, HFrameImageList (*make)()) {
    // An existing list is kept, so calling this on every paint costs little. The list can still be
    // null afterwards, which is why painters test it before drawing.
    if (!*list && PropIsInteractive())
        *list = make();
}

// Resetting to null lets a later class registration pass its assertion and MakeList build a new
// list.
void CloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(*list);
    *list = nullptr;
}

// The colour is stored in the frame's param slot itself, not behind a pointer, so there is nothing
// to allocate or free. A frame without the slot reads as 0, whose zero top byte means "no fill".
uint32_t ColorOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (uint32_t)(uintptr_t)*hdr->param : 0;
}

// Message UI_CTL_MSG_SET_COLOR: a changed colour repaints everything.
void SetColor(const FrameMsgHdr* hdr, const void* msg) {
    if (!hdr->param || !msg)
        return;
    const uint32_t color = *(const uint32_t*)msg;
    // Setting the same colour again causes no repaint.
    if (color == ColorOf(hdr))
        return;
    *hdr->param = (void*)(uintptr_t)color;
    // All layers are invalidated because the colour decides both the fill on layer 0 and which art
    // file goes on layer 1.
    FrameInvalidateContent(hdr->frameId);
}

// Passes false for the preference because UiRegisterCloseKey reads it itself. Can be run again at
// any time: it either registers or unregisters the key to match the current state.
void RunCloseKeyRule(uint32_t frameId, uint32_t flags) {
    UiRegisterCloseKey(frameId, true, UiCtlDlgWantsCloseKey(flags, false));
}

bool Resizable(uint32_t flags) {
    return flags & (UI_DLG_FLAG_RESIZE_WIDTH | UI_DLG_FLAG_RESIZE_HEIGHT);
}

// Layers: 0 colour fill, 1 panel art, 2 close button, 3 title text. The art overhangs the client
// rectangle: for a client of {0, 0, 200, 100} the panel is {-3, -5, 203, 112}, the title strip
// takes y 80 to 112 and the body the rest below it.
void PaintDlg(uint32_t frameId, uint32_t flags, uint32_t color, const FrameMsgPaint* paint) {
    const FrameRect& c = paint->clientRect;
    const float panel[4] = {c.left - 3, c.bottom - 5, c.right + 3, c.top + 12};
    const bool title = flags & UI_DLG_FLAG_TITLE, close = flags & UI_DLG_FLAG_CLOSE;
    if (title) {
        const float strip[4] = {panel[0], panel[3] - 32, panel[2], panel[3]};
        const float body[4] = {panel[0], panel[1], panel[2], panel[3] - 32};
        if (Dirty(paint, 1)) {
            Art(frameId, strip, UI_DLG_ART_TITLE, ImgDims{128, 32}, ART_OP, 1);
            Art(frameId, body, UiCtlDlgBodyArt(flags, color), ImgDims{128, 128}, ART_OP, 1);
        }
        // Only a colour with a nonzero top byte is filled in. The inset keeps the fill inside the
        // body's side and bottom edges, while its top meets the title strip.
        if (Dirty(paint, 0) && (color >> 24)) {
            const float inset[4] = {body[0] + 10, body[1] + 14, body[2] - 10, body[3]};
            Solid(frameId, inset, color, 0);
        }
        if (Dirty(paint, 3)) {
            const std::u16string text = UiCtlDlgTitleText(FrameGetTitle(frameId), FrameGetHotkey(frameId));
            // The text gives up 28 more units on the right when there is a close button. In a
            // client 200 wide it ends at 156 instead of 184, clear of the button at 176 to 192.
            const FrameRect rect = {c.left + 16, c.top - 20, c.right - 16 - (close ? 28.0f : 0.0f), c.top};
            if (!text.empty())
                FrameSetContentText(frameId, text.c_str(), (uint32_t)text.size(), rect,
                                    FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE, TITLE_STYLE, 0, TITLE_COLOR, nullptr,
                                    nullptr, 3);
        }
    } else if (Dirty(paint, 1)) {
        // Without a title a single panel covers everything. The dim tint applies only here, and
        // the colour plays no part in this branch.
        Art(frameId, panel, UI_DLG_ART_PANEL, ImgDims{128, 128}, ART_OP, 1,
            (flags & UI_DLG_FLAG_DIM) ? DIM_TINT : 0);
    }
    MakeList(&s_imgList, CloseImages);
    if (close && Dirty(paint, 2) && s_imgList) {
        // These offsets are repeated in UiCtlDlgHitTest; change both together or the clickable
        // area drifts away from the drawn button.
        const float x = title ? c.right - 8 : c.right - 10;
        const float y = title ? c.top - 2 : c.top + 2;
        const float rect[4] = {x - 16, y - 16, x, y};
        FrameSetContentImage(frameId, rect, s_imgList,
                             UiCtlCloseImageIndex(paint->clickElement, paint->trackElement), 2, nullptr);
    }
}

} // namespace

// Keeps the low eight bits and makes a resizable dialog titled, since the resize body arts are
// drawn only in the titled branch of PaintDlg. UiCtlDlgProc takes its flags from here for each
// message, so painting, border and hit test agree.
uint32_t UiCtlDlgFlags(uint32_t classFlags) {
    uint32_t flags = classFlags & 0xFF;
    if (Resizable(flags))
        flags |= UI_DLG_FLAG_TITLE;
    return flags;
}

// The coloured art wins for any resizable dialog. The test for both directions has to come before
// the single ones, which would match as well.
uint32_t UiCtlDlgBodyArt(uint32_t flags, uint32_t color) {
    const bool width = flags & UI_DLG_FLAG_RESIZE_WIDTH, height = flags & UI_DLG_FLAG_RESIZE_HEIGHT;
    if ((width || height) && (color >> 24))
        return UI_DLG_ART_BODY_COLORED;
    if (width && height)
        return UI_DLG_ART_BODY_BOTH;
    if (height)
        return UI_DLG_ART_BODY_HEIGHT;
    if (width)
        return UI_DLG_ART_BODY_WIDTH;
    return UI_DLG_ART_BODY_FIXED;
}

// The inner margin turns {9, 10, 9, 3} into {14, 16, 14, 10}, and a title raises the top to 30. A
// close button without a title sets the top to 16 outright, with or without the inner margin.
FrameRect UiCtlDlgBorder(uint32_t flags) {
    FrameRect b = {9, 10, 9, 3};
    if (!(flags & UI_DLG_FLAG_NO_INNER_MARGIN))
        b = FrameRect{b.left + 5, b.bottom + 6, b.right + 5, b.top + 7};
    if (flags & UI_DLG_FLAG_TITLE)
        b.top += 20;
    else if (flags & UI_DLG_FLAG_CLOSE)
        b.top = 16;
    return b;
}

// Points are measured from the bottom left corner, and ranges include the lower bound but not the
// upper. Returns 0 when no element is hit.
uint32_t UiCtlDlgHitTest(uint32_t flags, FrameVec2 p, FrameVec2 dims) {
    const bool width = flags & UI_DLG_FLAG_RESIZE_WIDTH, height = flags & UI_DLG_FLAG_RESIZE_HEIGHT;
    // The resize grip is the 28x24 area in the bottom right corner and is tested first, so it wins
    // wherever a very small dialog makes the areas overlap.
    if ((width || height) && p.x >= dims.x - 28 && p.x < dims.x && p.y >= 0 && p.y < 24)
        return width && height ? UI_HIT_SIZE_CORNER : width ? UI_HIT_SIZE_RIGHT : UI_HIT_SIZE_BOTTOM;
    const bool title = flags & UI_DLG_FLAG_TITLE;
    // Must come before the caption test, because a titled dialog's button lies inside the caption.
    // For dims 200x100 the button covers x 176 to 192 and y 82 to 98, the caption y 80 to 100.
    if (flags & UI_DLG_FLAG_CLOSE) {
        const float dx = title ? -8.0f : -10.0f, dy = title ? -2.0f : 2.0f;
        const float x = dims.x + dx, y = dims.y + dy;
        if (p.x >= x - 16 && p.x < x && p.y >= y - 16 && p.y < y)
            return UI_HIT_CLOSE;
    }
    if (title && p.x >= 0 && p.x < dims.x && p.y >= dims.y - 20 && p.y < dims.y)
        return UI_HIT_CAPTION;
    return 0;
}

// "Map" with hotkey "M" becomes "Map  [M]". A null title counts as empty and still shows its
// hotkey.
std::u16string UiCtlDlgTitleText(const char16_t* title, const char16_t* hotkey) {
    std::u16string text = title ? title : u"";
    if (hotkey && *hotkey)
        text += u"  [" + std::u16string(hotkey) + u"]";
    // The cut to 64 UTF-16 units comes after the hotkey is appended, so an overlong title loses
    // the hotkey part first.
    if (text.size() > TITLE_MAX_CHARS)
        text.resize(TITLE_MAX_CHARS);
    return text;
}

// 0 is the idle image, 1 the tracked one and 2 the pressed one. Pressed needs both elements to be
// the close button, so a click element alone still gives 0.
uint32_t UiCtlCloseImageIndex(uint32_t clickElement, uint32_t trackElement) {
    if (trackElement != UI_HIT_CLOSE)
        return 0;
    return clickElement == UI_HIT_CLOSE ? 2 : 1;
}

// The key is held only if the caller wants it and the preference does not forbid it; preferences
// that are not initialized yet count as not forbidding it. Each other case unregisters, even for a
// frame that never held the key.
void UiRegisterCloseKey(uint32_t frameId, bool reg, bool enabled) {
    const bool prefOn = PrefIsInitialized() && PrefGetFlag(UI_DLG_PREF_NO_CLOSE_KEY);
    if (reg && enabled && !prefOn)
        FrameRegisterKey(frameId, UI_DLG_CLOSE_KEY, 0);
    else
        FrameUnregisterKey(frameId, UI_DLG_CLOSE_KEY, 0);
}

// The bare rule without any lookup: the key needs a close button, no opt-out flag and no opt-out
// preference.
bool UiCtlDlgWantsCloseKey(uint32_t flags, bool prefNoCloseKey) {
    return (flags & UI_DLG_FLAG_CLOSE) && !(flags & UI_DLG_FLAG_NO_CLOSE_KEY) && !prefNoCloseKey;
}

// A case that breaks still runs the frame's default processing at the end; a case that returns 0
// replaces it.
int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t flags = UiCtlDlgFlags(hdr->flags);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            // Registration expects no list from an earlier one, so register and unregister have to
            // alternate.
            ASSERTMSG(!s_imgList, "!s_imgList");
            MakeList(&s_imgList, CloseImages);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_imgList);
            return 0;
        case FRAME_MSG_CREATE:
            RunCloseKeyRule(hdr->frameId, flags);
            // Without this subscription an open dialog would keep its old key state after the
            // player changes the preference.
            FrameSubscribe(hdr->frameId, UI_MSG_PREF_FLAG);
            break;
        case UI_MSG_PREF_FLAG:
            if (msg && ((const PrefUiMsg*)msg)->pref == UI_DLG_PREF_NO_CLOSE_KEY)
                RunCloseKeyRule(hdr->frameId, flags);
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (msg && ((const FrameMsgKey*)msg)->key == UI_DLG_CLOSE_KEY) {
                // Returns at once so that the frame just closed is not handed on to FrameDefProc.
                FrameClose(hdr->frameId);
                return 0;
            }
            break;
        case FRAME_MSG_PAINT:
            if (msg)
                PaintDlg(hdr->frameId, flags, ColorOf(hdr), (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = UiCtlDlgBorder(flags);
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg;
            // The caller's hit value is overwritten only when an element was found; otherwise it
            // keeps what it held.
            if (test && test->hit)
                if (const uint32_t element = UiCtlDlgHitTest(flags, test->point, test->dims))
                    *test->hit = element;
            return 0;
        }
        case FRAME_MSG_NONCLIENT:
            // The changed field has one bit per element, so only a change of the close button's
            // state repaints its layer.
            if (msg && (((const FrameMsgNonclient*)msg)->changed & (1u << UI_HIT_CLOSE)) && (flags & UI_DLG_FLAG_CLOSE))
                FrameInvalidateContentLayers(hdr->frameId, LAYER_MASK_CLOSE);
            break;
        case FRAME_MSG_NC_MOVE_END:
        case FRAME_MSG_NC_SIZE_END:
            if (!(flags & UI_DLG_FLAG_NO_MOVE_REPORT)) {
                // The broadcast carries the address of this local copy, so receivers must read the
                // id during the call and not keep the pointer.
                const uint32_t frameId = hdr->frameId;
                FrameBroadcastMessage(UI_MSG_DIALOG_MOVED, &frameId, nullptr);
            }
            break;
        case UI_CTL_MSG_SET_COLOR:
            SetColor(hdr, msg);
            return 0;
        default:
            break;
    }
    // Messages without a frame, such as unhandled class messages, stop here because default
    // processing works on a frame.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Bit 0 of the flags gives the tip a close button. The tip has its own image list, so
// unregistering the dialog class does not take the images away from it, nor the other way round.
int32_t UiCtlTipProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const bool close = hdr->flags & 1;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_closeImgList, "!s_closeImgList");
            MakeList(&s_closeImgList, CloseImages);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_closeImgList);
            return 0;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!paint)
                break;
            const FrameRect& c = paint->clientRect;
            const uint32_t color = ColorOf(hdr);
            if (Dirty(paint, 0) && (color >> 24)) {
                const float inset[4] = {c.left + 2, c.bottom + 2, c.right - 2, c.top - 2};
                Solid(hdr->frameId, inset, color, 0);
            }
            if (Dirty(paint, 1)) {
                const float rect[4] = {c.left, c.bottom, c.right, c.top};
                // A coloured tip uses a different frame art, which is one reason SetColor repaints
                // every layer.
                Art(hdr->frameId, rect, (color >> 24) ? 284000 : 143005, ImgDims{32, 32}, ART_OP, 1);
            }
            MakeList(&s_closeImgList, CloseImages);
            if (close && Dirty(paint, 2) && s_closeImgList) {
                // The same 16x16 square, 4 units from the top and right edges, is tested in the
                // hit test below; the two must stay equal.
                const float rect[4] = {c.right - 20, c.top - 20, c.right - 4, c.top - 4};
                FrameSetContentImage(hdr->frameId, rect, s_closeImgList,
                                     UiCtlCloseImageIndex(paint->clickElement, paint->trackElement), 2, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            // With a close button the top border grows from 9 to 20, which is where the button's
            // lower edge lies, so the contents start below it.
            if (result)
                *(FrameRect*)result = FrameRect{7, 9, 7, close ? 20.0f : 9.0f};
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg;
            if (close && test && test->hit) {
                const FrameVec2 p = test->point, d = test->dims;
                if (p.x >= d.x - 20 && p.x < d.x - 4 && p.y >= d.y - 20 && p.y < d.y - 4)
                    *test->hit = UI_HIT_CLOSE;
            }
            return 0;
        }
        case FRAME_MSG_NONCLIENT:
            if (close && msg && (((const FrameMsgNonclient*)msg)->changed & (1u << UI_HIT_CLOSE)))
                FrameInvalidateContentLayers(hdr->frameId, LAYER_MASK_CLOSE);
            break;
        case UI_CTL_MSG_SET_COLOR:
            SetColor(hdr, msg);
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The first match in the order 0x01, 0x08, 0x02, 0x04, 0x10 wins, and 0x20 only adds the tint. For
// example 0x2A picks file 156340 with op 4, tinted, although 0x02 is set too.
UiCtlBorderArt UiCtlBorderArtOf(uint32_t flags) {
    const bool tinted = flags & 0x20;
    if (flags & 0x01)
        return {144524, 9, ART_OP, tinted};
    if (flags & 0x08)
        return {156340, 0, 4, tinted};
    if (flags & 0x02)
        return {134696, 0, ART_OP, tinted};
    if (flags & 0x04)
        return {134697, 0, ART_OP, tinted};
    if (flags & 0x10)
        return {191395, 0, ART_OP, tinted};
    return {134698, 0, 7, tinted};
}

// For flag 0x01 it returns false and leaves the output untouched, so the caller must not read it;
// UiCtlBorderProc then lets the default processing answer.
bool UiCtlBorderBorder(uint32_t flags, FrameRect* border) {
    if (flags & 0x01)
        return false;
    *border = (flags & 0x08) ? FrameRect{4, 9, 4, 10} : FrameRect{6, 4, 6, 4};
    return true;
}

int32_t UiCtlBorderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!paint)
                break;
            const UiCtlBorderArt art = UiCtlBorderArtOf(hdr->flags);
            // The layer depends on the look, so the dirty test has to use the one chosen above
            // rather than a fixed number.
            if (Dirty(paint, art.layer)) {
                const FrameRect& c = paint->clientRect;
                const float rect[4] = {c.left, c.bottom, c.right, c.top};
                Art(hdr->frameId, rect, art.file, ImgDims{32, 32}, art.blend, art.layer,
                    art.tinted ? BORDER_TINT : 0);
            }
            break;
        }
        case FRAME_MSG_GET_BORDER: {
            FrameRect border;
            if (result && UiCtlBorderBorder(hdr->flags, &border)) {
                *(FrameRect*)result = border;
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the hint box ---------------------------------------------------------------------------------

namespace {

// Hint buttons have just two images in a 32x16 art, idle and active. UiCtlCloseImageIndex can
// return 2 and therefore does not fit these lists.
HFrameImageList HintCloseImages(uint32_t file) {
    char16_t path[8];
    FileIdToPath(path, file);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{16, 16}, ImgDims{32, 16}, path, 2);
}

HFrameImageList StandardCloseImages() {
    return HintCloseImages(151818);
}
HFrameImageList WarningCloseImages() {
    return HintCloseImages(151820);
}

// The alternative look gets a list of its own from the warning file instead of a copied handle, so
// that unregistering can close each list once.
void MakeHintLists() {
    MakeList(&s_closeStandardImgList, StandardCloseImages);
    MakeList(&s_closeWarningImgList, WarningCloseImages);
    MakeList(&s_closeAlternativeImgList, WarningCloseImages);
}

// Warning is tested before alternative, the same order as in UiCtlHintArt, so that with both flags
// set the button still matches the panel.
HFrameImageList HintCloseList(uint32_t flags) {
    if (flags & UI_HINT_FLAG_WARNING)
        return s_closeWarningImgList;
    if (flags & UI_HINT_FLAG_ALTERNATIVE)
        return s_closeAlternativeImgList;
    return s_closeStandardImgList;
}

} // namespace

uint32_t UiCtlHintArt(uint32_t flags) {
    if (flags & UI_HINT_FLAG_WARNING)
        return 151819;
    if (flags & UI_HINT_FLAG_ALTERNATIVE)
        return 344369;
    return 151817;
}

// Works like the tip, but the look comes from flags alone: there is no colour case, so that
// message goes to the default processing.
int32_t UiCtlHintProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const bool close = hdr->flags & UI_HINT_FLAG_CLOSE;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_closeStandardImgList, "!s_closeStandardImgList");
            ASSERTMSG(!s_closeWarningImgList, "!s_closeWarningImgList");
            MakeHintLists();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_closeStandardImgList);
            CloseList(&s_closeWarningImgList);
            CloseList(&s_closeAlternativeImgList);
            return 0;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!paint)
                break;
            const FrameRect& c = paint->clientRect;
            if (Dirty(paint, 1)) {
                const float rect[4] = {c.left, c.bottom, c.right, c.top};
                Art(hdr->frameId, rect, UiCtlHintArt(hdr->flags), ImgDims{32, 32}, ART_OP, 1);
            }
            MakeHintLists();
            const HFrameImageList list = HintCloseList(hdr->flags);
            if (close && Dirty(paint, 2) && list) {
                // Either element is enough here, so the button stays lit when it is the click
                // element but no longer the tracked one. The dialog and the tip fall back to idle
                // in that case.
                const bool active = paint->trackElement == UI_HIT_CLOSE || paint->clickElement == UI_HIT_CLOSE;
                // The button spans 10 to 26 units below the top edge. The hit test repeats these
                // numbers, and the top border of 26 starts the contents at its lower edge.
                const float rect[4] = {c.right - 18, c.top - 26, c.right - 2, c.top - 10};
                FrameSetContentImage(hdr->frameId, rect, list, active ? 1 : 0, 2, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{10, 12, 10, close ? 26.0f : 12.0f};
            return 0;
        case FRAME_MSG_HIT_TEST: {
            // Only a hint with a close button has the element: no hidden click area.
            const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg;
            if (close && test && test->hit) {
                const FrameVec2 p = test->point, d = test->dims;
                if (p.x >= d.x - 18 && p.x < d.x - 2 && p.y >= d.y - 26 && p.y < d.y - 10)
                    *test->hit = UI_HIT_CLOSE;
            }
            return 0;
        }
        case FRAME_MSG_NONCLIENT:
            if (close && msg && (((const FrameMsgNonclient*)msg)->changed & (1u << UI_HIT_CLOSE)))
                FrameInvalidateContentLayers(hdr->frameId, LAYER_MASK_CLOSE);
            break;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the separator ----------------------------------------------------------------------------------

uint32_t UiCtlSeparatorArt(uint32_t styles) {
    // The ornament wins over the alternative art. Direction does not matter here, because vertical
    // separators turn the same art.
    if (styles & UI_SEPARATOR_STYLE_ORNAMENT)
        return 294789;
    return (styles & UI_SEPARATOR_STYLE_ALT) ? 329728 : 143760;
}

// u is the size of one pixel, so a plain line stays one pixel thick and the ornament twelve.
float UiCtlSeparatorThickness(uint32_t styles, float u) {
    return (styles & UI_SEPARATOR_STYLE_ORNAMENT) ? 12 * u : u;
}

FrameRect UiCtlSeparatorBorder(uint32_t styles, float u) {
    if (styles & UI_SEPARATOR_STYLE_ORNAMENT)
        return FrameRect{0, 0, 0, 0};
    if (styles & UI_SEPARATOR_STYLE_VERTICAL)
        return FrameRect{3 * u, 0, 3 * u, 0};
    return FrameRect{0, 3 * u, 0, 4 * u};
}

namespace {

void PaintSeparator(uint32_t frameId, uint32_t styles, const FrameMsgPaint* paint) {
    FrameRect r = paint->frameRect;
    const bool vertical = styles & UI_SEPARATOR_STYLE_VERTICAL;
    // A frame rectangle {10, 0, 14, 200} becomes {0, -14, 200, -10}, 200 long and 4 high. A
    // quarter turn that takes (x, y) to (-y, x) brings it back to exactly its old place.
    if (vertical) // laid out lying down, then turned upright with the model
        r = FrameRect{r.bottom, -r.right, r.top, -r.left};
    char16_t path[8];
    FileIdToPath(path, UiCtlSeparatorArt(styles));
    HGrModel model = nullptr;
    if (styles & UI_SEPARATOR_STYLE_ORNAMENT) {
        // The ornament reaches 7 units past the start and 8 past the end of the frame rectangle.
        const float rect[4] = {r.left - 7, r.bottom, r.right + 8, r.top};
        FrameSetContentArtSliced(frameId, rect, FrameSlices{5, 5, 5, 5}, path, ImgDims{32, 16}, ART_OP, 0, 0,
                                 vertical ? &model : nullptr);
    } else {
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameSetContentArt(frameId, rect, path, ImgDims{32, 4}, FrameVec2{0, 0}, FrameVec2{32, 1}, ART_OP, 0, 0,
                           vertical ? &model : nullptr);
    }
    // Only a vertical separator asked for the model, so a horizontal one has nothing to turn or
    // release.
    if (model) {
        CtlProgressRotateModels(1, &model);
        HandleClose(model);
    }
}

} // namespace

// Reads the frame's styles, not its flags as the other procedures here do. Border and thickness
// use the pixel size at the time of the message, so they follow a changed scale when asked again.
int32_t UiCtlBackgroundProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_PAINT:
            if (msg && Dirty((const FrameMsgPaint*)msg, 0))
                PaintSeparator(hdr->frameId, hdr->styles, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = UiCtlSeparatorBorder(hdr->styles, FramePixelSize());
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // Takes all the length offered and fixes only the thickness. With 300x200 on offer
                // and a pixel size of 1, a plain line answers 300x1, a vertical one 1x200 and a
                // vertical ornament 12x200.
                const float thickness = UiCtlSeparatorThickness(hdr->styles, FramePixelSize());
                *calc->answer = (hdr->styles & UI_SEPARATOR_STYLE_VERTICAL) ? FrameVec2{thickness, calc->maxDims.y}
                                                                            : FrameVec2{calc->maxDims.x, thickness};
            }
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
