// UiCtlPlace: the placement frame (see UiCtlPlace.h).
//
// The frame lies over its window, a sibling under the game view. The frame system moves
// and resizes the placement frame when the player drags its body or a handle (the hit
// test names them as nonclient elements); each proposed placement is handed on to the
// window, fitted to the sizes the window accepts, keeping the edge opposite the handle
// in place. When the drag ends the frame snaps back onto the window and the window's
// placement is stored in its preference.
//
// A change of the window's preference from elsewhere (undo, defaults, a double click)
// moves the window through the game view; the frame then waits for the next tick and
// follows the window from there, so it never reads a placement the game view has not
// applied yet.
#include "Game/Ui/Controls/UiCtlPlace.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"

namespace {

// Keeps two frames aligned, the placement frame and the window it covers, with one Place object
// per frame held in the frame's parameter slot. UiCtlPlaceProc creates and frees that object and
// routes messages to the helpers. Drag and KeyCommand push a new placement onto the window, while
// UiCtlPlaceSync pulls the window's placement back onto the frame. UiCtlPlaceSavePref always reads
// the window and not the frame, so the window has to be moved before it is called. While
// waitingForClientPosition is set, drags are ignored and ticks retry the sync.
constexpr uint32_t WINDOW_FILL = 0x30FFFFFF; // lets the window show through
constexpr uint32_t OWN_FILL = 0x0F0F0F0F;
constexpr uint32_t TITLE_COLOR = 0xFFFFFF00;
constexpr uint32_t TITLE_FONT_FLAGS = 64;
constexpr uint32_t WINDOW_STYLE_FORCE_ANCHOR = 0x800;
constexpr float HANDLE_HALF = 4;
// Compared with a squared distance, which saves a square root; a difference of exactly 8 still
// counts as the same size.
constexpr float SIZE_SLACK_SQ = 64; // sizes further apart than 8 show the frame's own rectangle
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;

struct Place {
    // Set and cleared together with the tick subscription, so the two must change as a pair.
    uint32_t waitingForClientPosition = 0;
    // The window is kept as a child code rather than a frame id, and Window() resolves it again at
    // each use.
    int32_t windowCode = 0;
    // The element of the latest press. It is not cleared on release, so clickElement is what tells
    // whether a drag is going on.
    uint32_t grabbed = 0;
    uint32_t clickElement = 0; // the nonclient part's, as last told
    uint32_t frameId = 0;
    uint32_t pref = 0;
    // The preference as it stood when this frame was created; MouseDown writes it back.
    PrefWindow saved = {};
};

Place* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (Place*)*hdr->param : nullptr;
}

// Yields 0 when the parent or the child is not found, and callers must test for that before using
// the result.
uint32_t Window(const Place& p) {
    const uint32_t parent = FrameGetParent(p.frameId);
    return parent ? FrameGetChild(parent, p.windowCode) : 0;
}

// The anchor depends on where the window lies in its parent, so it has to be worked out again
// whenever position or size changes.
uint32_t AnchorOf(uint32_t window, FrameVec2 pos, FrameVec2 size, FrameVec2 parentDims) {
    const float position[2] = {pos.x, pos.y}, dims[2] = {size.x, size.y}, container[2] = {parentDims.x, parentDims.y};
    return UiPlacementGetAnchor(position, dims, container, FrameTestStyles(window, WINDOW_STYLE_FORCE_ANCHOR) != 0);
}

void Wait(Place& p) {
    p.waitingForClientPosition = 1;
    FrameSubscribe(p.frameId, FRAME_MSG_TICK);
}

// Either lays the frame over the window and ends any wait, or starts waiting when the window is
// missing or has no size. Calling it again while waiting is harmless, since Wait is entered only
// once.
void UiCtlPlaceSync(Place& p) {
    const uint32_t window = Window(p);
    FrameVec2 pos = {0, 0}, dims = {0, 0}, parentDims = {0, 0};
    if (window)
        FrameGetRectInfo(window, &pos, &dims, &parentDims, nullptr);
    // One positive dimension is enough: a window of 0 x 20 counts as laid out, one of 0 x 0 does
    // not.
    if (window && (dims.x > 0 || dims.y > 0)) {
        FrameMoveAnchored(p.frameId, pos, dims, AnchorOf(window, pos, dims, parentDims));
        FrameInvalidateContent(p.frameId);
        if (p.waitingForClientPosition) {
            p.waitingForClientPosition = 0;
            FrameUnsubscribe(p.frameId, FRAME_MSG_TICK);
        }
        return;
    }
    if (!p.waitingForClientPosition)
        Wait(p);
}

// With no window there is no placement to read, so the stored preference is left as it was.
void UiCtlPlaceSavePref(const Place& p) {
    const uint32_t window = Window(p);
    if (!window)
        return;
    FramePosition position;
    FrameGetPosition(window, &position);
    PrefWindow record;
    PrefGetWindowMerged(p.pref, &position, &record);
    PrefSetWindow(p.pref, &record);
}

void Solid(uint32_t frameId, const float rect[4], uint32_t color, uint32_t layer) {
    // Empty or inverted rectangles are dropped before a material is built for them.
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return;
    HGrMaterial material = GrBuildSolidMaterial(color, 0x3E0, 0);
    if (!material)
        return;
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, nullptr);
    HandleClose(material);
}

// A rectangle in the border colour over a quad of the fill colour.
void ContentRect(uint32_t frameId, const FrameRect& r, uint32_t border, uint32_t fill, uint32_t layer) {
    const float quad[4] = {r.left, r.bottom, r.right, r.top};
    Solid(frameId, quad, fill, layer);
    FrameSetContentOutline(FrameContentOutline{frameId, r, border, 0xFFFFFFFF, layer, nullptr});
}

void Paint(const Place& p, const FrameMsgPaint* paint) {
    const uint32_t window = Window(p);
    if (!window)
        return;
    const bool focus = FrameHasFocus(p.frameId);
    if (paint->layers & 0x1) {
        const uint32_t color = UiCtlPlaceColor(focus, paint->trackElement != 0);
        // Content is placed relative to the frame, so the frame's left and bottom are subtracted:
        // a window at {100, 50, 300, 150} under a frame whose corner is (90, 40) is drawn at {10,
        // 10, 210, 110}.
        const FrameRect w = FrameGetFrameRect(window), f = FrameGetFrameRect(p.frameId);
        ContentRect(p.frameId, FrameRect{w.left - f.left, w.bottom - f.bottom, w.right - f.left, w.top - f.bottom},
                    color, UI_PLACE_COLOR_HIGHLIGHT & WINDOW_FILL, 0);
        // While a handle is dragged the window may refuse the proposed size; once the two differ
        // enough, the frame's own rectangle is drawn as well. Differences of 6 and 6 give 72 and
        // show it, 5 and 5 give 50 and do not.
        const float dw = (w.right - w.left) - paint->width, dh = (w.top - w.bottom) - paint->height;
        if (dw * dw + dh * dh > SIZE_SLACK_SQ)
            ContentRect(p.frameId, paint->clientRect, color, OWN_FILL, 0);
        if (focus) {
            // The handle ids run without a gap from UI_PLACE_TOP_LEFT to UI_PLACE_LEFT; this loop
            // and the hit test both rely on that.
            for (uint32_t e = UI_PLACE_TOP_LEFT; e <= UI_PLACE_LEFT; ++e) {
                const FrameRect box = UiCtlPlaceHandleBox(e, FrameVec2{paint->width, paint->height});
                const float quad[4] = {box.left, box.bottom, box.right, box.top};
                Solid(p.frameId, quad, color, 0);
            }
        }
    }
    // Bit 0x8 stands for layer 3, the layer the title text is written to below.
    if (paint->layers & 0x8) {
        const char16_t* title = FrameGetTitle(window);
        if (title && title[0]) {
            const FrameRect c = paint->clientRect;
            FrameSetContentText(p.frameId, title, StrLen(title),
                                FrameRect{c.left + 1, c.bottom - 1, c.right + 1, c.top - 1}, 0,
                                FRAME_TEXT_STYLE_DEFAULT, TITLE_FONT_FLAGS, TITLE_COLOR, nullptr, nullptr, 3);
        }
    }
}

// The left button went down on an element (the frame is all handles and body, so
// every press arrives as a change of its nonclient elements).
void MouseDown(Place& p, uint32_t element, uint32_t flag) {
    if (!Window(p))
        return;
    if (element)
        FrameSetFocus(p.frameId);
    if ((flag & 1) && element == UI_PLACE_BODY) {
        // The saved record is put back except for bit 0 of its flags, which takes the present
        // visibility. Saved flags of 5 with the window now hidden become 4, so restoring the place
        // does not show or hide the window.
        PrefWindow record = p.saved;
        record.flags = (record.flags & ~1u) | (PrefGetWindowVisible(p.pref) & 1u);
        PrefSetWindow(p.pref, &record);
    }
    p.grabbed = element;
    FrameInvalidateContentLayers(p.frameId, 0x2);
}

// The frame was placed; while the player holds one of its elements that is a drag.
void Drag(Place& p, const FrameMsgMove* move) {
    const uint32_t window = Window(p);
    // Moves that come while no element is held, such as those UiCtlPlaceSync makes itself, must
    // not be passed back to the window.
    if (p.waitingForClientPosition || !window || !p.clickElement)
        return;
    // An axis for which the window answers 0 takes the size the drag proposes.
    FrameVec2 fit = FrameCalcFitDims(window, move->dims);
    if (fit.x == 0)
        fit.x = move->dims.x;
    if (fit.y == 0)
        fit.y = move->dims.y;
    // When the accepted size differs from the proposed one, the position is shifted so that the
    // edge opposite the handle stays still. For a left handle at x 100 with width 50 and an
    // accepted width of 60, x becomes 90 and the right edge stays at 150.
    const uint32_t e = p.grabbed;
    // A handle on the left keeps the right edge where it is; one on top keeps the bottom.
    const float x = e == UI_PLACE_TOP_LEFT || e == UI_PLACE_BOTTOM_LEFT || e == UI_PLACE_LEFT
                        ? move->pos.x + move->dims.x - fit.x
                        : move->pos.x;
    // The body and the side handles take the second branch and hold the top edge: y 40 with height
    // 30 and an accepted height of 24 gives 46, and the top stays at 70.
    const float y = e == UI_PLACE_TOP_LEFT || e == UI_PLACE_TOP_RIGHT || e == UI_PLACE_TOP
                        ? move->pos.y
                        : move->pos.y + move->dims.y - fit.y;
    FrameMoveAnchored(window, FrameVec2{x, y}, fit, AnchorOf(window, FrameVec2{x, y}, fit, move->parentDims));
    FrameInvalidateContent(p.frameId);
}

// Returns true for an arrow key even when the window is missing, so the key is consumed; other
// keys return false and reach the default handler.
bool KeyCommand(Place& p, const FrameMsgKey* key) {
    const float px = FramePixelSize();
    FrameVec2 step = {0, 0};
    switch (key->key) {
        case KEY_DOWN:
            step.y = -px;
            break;
        case KEY_UP:
            step.y = px;
            break;
        case KEY_LEFT:
            step.x = -px;
            break;
        case KEY_RIGHT:
            step.x = px;
            break;
        default:
            return false;
    }
    const uint32_t window = Window(p);
    if (!window)
        return true;
    FrameVec2 pos = {0, 0}, dims = {0, 0}, parentDims = {0, 0};
    FrameGetRectInfo(window, &pos, &dims, &parentDims, nullptr);
    pos.x += step.x;
    pos.y += step.y;
    const uint32_t anchor = AnchorOf(window, pos, dims, parentDims);
    FrameMoveAnchored(window, pos, dims, anchor);
    // The frame keeps its own size and only its position follows the window, with the same anchor.
    FrameVec2 own = {0, 0};
    FrameGetRectInfo(p.frameId, nullptr, &own, nullptr, nullptr);
    FrameMoveAnchored(p.frameId, pos, own, anchor);
    UiCtlPlaceSavePref(p);
    return true;
}

void Create(const FrameMsgHdr* hdr, const UiCtlPlaceCreate* create) {
    if (!hdr->param)
        return;
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // A slot that is already filled keeps its object; a second create message changes nothing.
    if (*hdr->param)
        return;
    Place* p = new Place;
    *hdr->param = p;
    p->frameId = hdr->frameId;
    ASSERTMSG(create, "createParam");
    if (create) {
        p->windowCode = create->windowCode;
        p->pref = create->pref;
    }
    // Needs pref to be set already, and must run before any drag or key step changes the stored
    // placement.
    PrefGetWindow(p->pref, &p->saved);
    UiCtlPlaceSync(*p);
    FrameSubscribe(p->frameId, UI_MSG_CUSTOMIZE_CLOSED);
    FrameSubscribe(p->frameId, UI_MSG_OPTIONS_CUSTOMIZE_PAGE);
    FrameSubscribe(p->frameId, UI_MSG_PREF_WINDOW);
}

} // namespace

// The box is centred on a corner or an edge's middle, so half of it lies outside the rectangle.
// For 100 x 60 the right handle is centred on (100, 30) and spans {96, 26, 104, 34}.
FrameRect UiCtlPlaceHandleBox(uint32_t element, FrameVec2 dims) {
    const float l = 0, b = 0, r = dims.x, t = dims.y, cx = dims.x / 2, cy = dims.y / 2;
    FrameVec2 at;
    switch (element) {
        case UI_PLACE_TOP_LEFT:
            at = {l, t};
            break;
        case UI_PLACE_TOP_RIGHT:
            at = {r, t};
            break;
        case UI_PLACE_BOTTOM_RIGHT:
            at = {r, b};
            break;
        case UI_PLACE_BOTTOM_LEFT:
            at = {l, b};
            break;
        case UI_PLACE_TOP:
            at = {cx, t};
            break;
        case UI_PLACE_RIGHT:
            at = {r, cy};
            break;
        case UI_PLACE_BOTTOM:
            at = {cx, b};
            break;
        case UI_PLACE_LEFT:
            at = {l, cy};
            break;
        default:
            return FrameRect{0, 0, 0, 0};
    }
    return FrameRect{at.x - HANDLE_HALF, at.y - HANDLE_HALF, at.x + HANDLE_HALF, at.y + HANDLE_HALF};
}

// Handles are tried before the body because their inner halves overlap it. In 100 x 60, (2, 30) is
// the left handle, (50, 30) the body, and (-2, 10) nothing.
uint32_t UiCtlPlaceHitTest(FrameVec2 point, FrameVec2 dims) {
    for (uint32_t e = UI_PLACE_TOP_LEFT; e <= UI_PLACE_LEFT; ++e) {
        const FrameRect box = UiCtlPlaceHandleBox(e, dims);
        // Left and bottom edges are inside, right and top edges outside, so an empty box can never
        // match.
        if (point.x >= box.left && point.x < box.right && point.y >= box.bottom && point.y < box.top)
            return e;
    }
    if (point.x >= 0 && point.x < dims.x && point.y >= 0 && point.y < dims.y)
        return UI_PLACE_BODY;
    return 0;
}

uint32_t UiCtlPlaceColor(bool focus, bool highlight) {
    return focus ? UI_PLACE_COLOR_FOCUS : highlight ? UI_PLACE_COLOR_HIGHLIGHT : UI_PLACE_COLOR_PLAIN;
}

bool UiCtlPlaceIsWaiting(uint32_t frameId) {
    // Starts at 0, so a frame that leaves the result untouched reads as not waiting.
    uint32_t waiting = 0;
    FrameSendMessage(frameId, FRAME_MSG_EX, nullptr, &waiting);
    return waiting != 0;
}

int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // Handled ahead of the lookup below, because the slot is still empty at this point.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The message holds a pointer to the create record, hence the double indirection.
        Create(hdr, msg ? *(const UiCtlPlaceCreate* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    Place* p = Get(hdr);
    if (!p)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            // The slot is emptied first, so messages that arrive afterwards find no object and
            // take the default path.
            delete p;
            break;
        case FRAME_MSG_PAINT:
            if (msg)
                Paint(*p, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_HIT_TEST: {
            const FrameMsgHitTest* hit = (const FrameMsgHitTest*)msg;
            if (hit && hit->hit) {
                if (const uint32_t element = UiCtlPlaceHitTest(hit->point, hit->dims)) {
                    *hit->hit = element;
                    return 1;
                }
            }
            break;
        }
        case FRAME_MSG_KEY_COMMAND:
            if (msg && KeyCommand(*p, (const FrameMsgKey*)msg))
                return 1;
            break;
        case FRAME_MSG_FOCUS:
            FrameInvalidateContent(hdr->frameId);
            break;
        case FRAME_MSG_NONCLIENT: {
            const FrameMsgNonclient* nc = (const FrameMsgNonclient*)msg;
            if (!nc)
                break;
            // Only a change to a new nonzero element is a press: 0 to 12 gives 12, while 12 to 12
            // and 12 to 0 give 0.
            const uint32_t pressed = nc->clickElement != p->clickElement ? nc->clickElement : 0;
            // Stored before MouseDown runs, so moves that follow the press already count as a
            // drag.
            p->clickElement = nc->clickElement;
            if (pressed)
                MouseDown(*p, pressed, nc->flag);
            FrameInvalidateContentLayers(hdr->frameId, 0x1);
            break;
        }
        case FRAME_MSG_MOVE:
            if (msg)
                Drag(*p, (const FrameMsgMove*)msg);
            break;
        case FRAME_MSG_NC_MOVE_END:
        case FRAME_MSG_NC_SIZE_END:
            // First the frame snaps to the size the window really took, then the window's
            // placement is stored.
            UiCtlPlaceSync(*p);
            UiCtlPlaceSavePref(*p);
            break;
        case FRAME_MSG_TICK:
            ASSERTMSG(p->waitingForClientPosition, "m_waitingForClientPosition");
            if (p->waitingForClientPosition)
                UiCtlPlaceSync(*p);
            break;
        case FRAME_MSG_EX:
            if (result)
                *(uint32_t*)result = p->waitingForClientPosition;
            return 1;
        case UI_MSG_PREF_WINDOW: {
            const PrefUiWindowMsg* changed = (const PrefUiWindowMsg*)msg;
            // A wait already running will pick up this change too, so ticks are not subscribed to
            // twice.
            if (changed && changed->pref == p->pref && !p->waitingForClientPosition)
                Wait(*p);
            return 1;
        }
        case UI_MSG_CUSTOMIZE_CLOSED:
            FrameDestroy(hdr->frameId);
            return 1;
        case UI_MSG_OPTIONS_CUSTOMIZE_PAGE:
            FrameShow(hdr->frameId, msg && *(const uint32_t*)msg ? 1 : 0);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
