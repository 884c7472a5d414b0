// StoreButton: the store's picture button: a square icon of the look's art at one bottom
// corner, a label beside it, a checked picture for the two left-cornered looks and a
// pulsing overlay that draws the eye to it.
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>

namespace {

// Indexed by look, in step with s_lists: entry k is the art of list k.
constexpr uint32_t kLookArt[STORE_BUTTON_LOOKS] = {200541, 200542, 200543, 200544, 200547};
// Style bits in the order they are tested, with their looks.
constexpr struct {
    // The order decides when several style bits are set, because the first match wins: 0x4000 with
    // 0x2000 gives look 2, not 1.
    uint32_t style;
    uint32_t look;
} kLookStyles[] = {{0x1000, 0}, {0x10000, 4}, {0x4000, 2}, {0x2000, 1}, {0x8000, 3}};
// The styles of looks 0 and 4, the two with a checked picture. Their labels also get the special
// text style.
constexpr uint32_t kCheckedStyles = 0x1000 | 0x10000;
constexpr uint32_t kLabelStyles = 0x300;
constexpr int32_t kLabelTextStyle = 7;
constexpr uint32_t kTintDisabled = 0x8f8f8f8f;
constexpr uint32_t kLabelDisabled = 0xff808080, kLabelHovered = 0xffffffff, kLabelNormal = 0xffdcdcdc;
constexpr uint32_t kNotifyClicked = 6;
// Each image list holds 0 normal, 1 hovered, 2 checked and 3 the pulse overlay.
constexpr uint32_t kImagePulse = 3;

// Shared by all buttons: filled when the class is registered and closed when it is unregistered,
// so a button must not close them.
HFrameImageList s_lists[STORE_BUTTON_LOOKS];

// The state of one button. It owns the handle of its overlay model, which is null while nothing
// pulses or before the first paint of a pulse.
class CStoreButton final : public CCtlInstance {
public:
    ~CStoreButton() { HandleCloseSafe(m_overlay); }

    HGrModel m_overlay = nullptr;
    // The value is the overlay's opacity, and the target swaps between 1 and 0 to make it swell
    // and fade.
    MathSmoothDampState m_pulse = {0.5f, 0, 1, 0};
    bool m_pulsing = false;
    // A click sets this and nothing in the button clears it; the owner does so with
    // STORE_BUTTON_MSG_CHECKED and a null message.
    bool m_checked = false;
};

uint32_t Label(uint32_t frameId) {
    return FrameGetChild(frameId, 0);
}

// The colour depends on the enabled and hover states, so this must run again whenever either
// changes.
void SetLabelColor(uint32_t frameId) {
    if (const uint32_t label = Label(frameId))
        CtlSendMsg74Value(label, StoreButtonLabelColor(FrameIsEnabled(frameId), FrameHasMouseFocus(frameId)));
}

void Paint(CStoreButton* self, uint32_t frameId, uint32_t styles, const FrameMsgPaint* paint) {
    const StoreButtonLook look =
        StoreButtonGetLook(styles, FrameHasMouseFocus(frameId), self->m_checked, FrameIsEnabled(frameId));
    // The icon is a square of the shorter side, standing on the frame's bottom edge. In a 200 x 64
    // frame it spans 0 to 64 on the left, or 136 to 200 when the look puts it on the right.
    const float s = std::min(paint->width, paint->height);
    const FrameRect& r = paint->frameRect;
    const float left = look.iconRight ? r.right - s : r.left;
    const float rect[4] = {left, r.bottom, left + s, r.bottom + s};
    HGrModel model = nullptr;
    FrameSetContentImage(frameId, rect, s_lists[look.list], look.image, 0, &model);
    // The tint is set on the model just placed, so it has to be applied before the handle is given
    // back below.
    if (model && !FrameIsEnabled(frameId))
        GrModelSetColor(model, &kTintDisabled);
    HandleCloseSafe(model);
    // Each paint places a new overlay, so the old handle is closed first. Otherwise every repaint
    // would leak one.
    HandleCloseSafe(self->m_overlay);
    self->m_overlay = nullptr;
    // The overlay goes in layer 1, above the icon, and starts at the pulse's current opacity so
    // that a repaint in mid-pulse causes no jump.
    if (self->m_pulsing) {
        FrameSetContentImage(frameId, rect, s_lists[look.list], kImagePulse, 1, &self->m_overlay);
        if (self->m_overlay)
            GrModelSetAlpha(self->m_overlay, (uint8_t)(std::clamp(self->m_pulse.value, 0.0f, 1.0f) * 255));
    }
}

// Mouse clicks and STORE_BUTTON_MSG_CLICK both end here. The checked flag is set before the parent
// is told, so a parent that changes it while handling the notice has the last word. After the
// notice self is no longer touched.
void Click(CStoreButton* self, uint32_t frameId) {
    self->m_checked = true;
    FrameNotifyParent(frameId, kNotifyClicked, nullptr, nullptr);
    FrameInvalidateContent(frameId);
    StorePlayClick();
}

void SetPulse(CStoreButton* self, uint32_t frameId, bool on) {
    // Asking for the state it already has does nothing: a running pulse is not restarted and the
    // frame is subscribed just once.
    if (on == self->m_pulsing)
        return;
    self->m_pulsing = on;
    if (on) {
        // A new pulse starts fully transparent and rises, wherever the last one stopped.
        self->m_pulse.value = 0;
        self->m_pulse.target = 1;
        FrameSubscribe(frameId, FRAME_MSG_RENDERED);
    } else {
        FrameUnsubscribe(frameId, FRAME_MSG_RENDERED);
        HandleCloseSafe(self->m_overlay);
        self->m_overlay = nullptr;
    }
    // The repaint creates the overlay when the pulse is switched on and drops it when it is
    // switched off.
    FrameInvalidateContent(frameId);
}

// Fades the existing overlay in place, with no repaint for each rendered frame. The pulse still
// advances while there is no overlay yet.
void Pulse(CStoreButton* self, float elapsed) {
    const uint8_t alpha = StoreButtonPulseStep(&self->m_pulse, elapsed);
    if (self->m_overlay)
        GrModelSetAlpha(self->m_overlay, alpha);
}

// The label beside the icon: inset by the frame's height on the icon's side.
void PlaceLabel(uint32_t frameId, uint32_t styles, float width, float height) {
    const uint32_t label = Label(frameId);
    if (!label)
        return;
    // The icon's side depends on the styles alone, so the other arguments can be any values.
    const bool right = StoreButtonGetLook(styles, false, false, true).iconRight;
    // With 200 x 64 the label gets a width of 136, starting at 64 beside a left icon and at 0
    // beside a right one. A frame narrower than it is high gives a width of 0.
    const float left = right ? 0 : height, labelWidth = std::max(0.0f, width - height);
    FrameMove(label, FrameVec2{left, 0}, FrameVec2{labelWidth, height});
}

} // namespace

// Styles without any known bit fall back to look 0 with its icon on the left.
StoreButtonLook StoreButtonGetLook(uint32_t styles, bool hovered, bool checked, bool enabled) {
    StoreButtonLook look = {0, 0, false};
    for (const auto& entry : kLookStyles)
        if (styles & entry.style) {
            look.list = entry.look;
            break;
        }
    look.iconRight = look.list >= 1 && look.list <= 3;
    // Hover beats checked, so a checked button still reacts to the mouse. A disabled button keeps
    // image 0 whatever the other states are.
    if (checked && enabled && !hovered && (styles & kCheckedStyles))
        look.image = 2;
    else if (enabled && hovered)
        look.image = 1;
    return look;
}

// The target turns round at 0.9 and 0.1, because the damped value would take very long to reach
// the ends. A value of 0.95 on the way up sets the target to 0 and returns 242. Comparing the
// target exactly works because it is assigned just the constants 0 and 1.
uint8_t StoreButtonPulseStep(MathSmoothDampState* damp, float elapsed) {
    MathSmoothDamp(damp, elapsed);
    if (damp->value > 0.9f && damp->target == 1)
        damp->target = 0;
    else if (damp->value < 0.1f && damp->target == 0)
        damp->target = 1;
    return (uint8_t)(std::clamp(damp->value, 0.0f, 1.0f) * 255);
}

uint32_t StoreButtonLabelColor(bool enabled, bool hovered) {
    return !enabled ? kLabelDisabled : hovered ? kLabelHovered : kLabelNormal;
}

int32_t StoreButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    // Without a frame the message concerns the class as a whole; this is where the shared image
    // lists come and go.
    if (!frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            for (uint32_t k = 0; k < STORE_BUTTON_LOOKS; ++k) {
                char16_t art[16];
                FileIdToPath(art, kLookArt[k]);
                // Closing any earlier list first means that registering twice does not leak.
                HandleCloseSafe(s_lists[k]);
                s_lists[k] = FrameImageListCreateFromArt(17, 7, 26, ImgDims{64, 64}, ImgDims{128, 128}, art, 4);
            }
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
            for (HFrameImageList& list : s_lists) {
                HandleCloseSafe(list);
                // Cleared so that a later registration does not close the same handle again.
                list = nullptr;
            }
        }
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CStoreButton>(hdr)) {
                // The create record's first word is the coded label.
                void* const* record = msg ? *(void* const* const*)msg : nullptr;
                const uint32_t label =
                    FrameCreate(frameId, kLabelStyles, 0, CtlTextProc, record ? record[0] : nullptr, nullptr);
                if (label && (hdr->styles & kCheckedStyles))
                    FrameSetTextStyle(label, kLabelTextStyle);
                // Must come after the label's creation, since it looks the label up as child 0.
                SetLabelColor(frameId);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CStoreButton>(hdr);
            break;
        case FRAME_MSG_PAINT:
            if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr);
                self && msg && (((const FrameMsgPaint*)msg)->layers & 1))
                Paint(self, frameId, hdr->styles, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_ENABLE:
            SetLabelColor(frameId);
            FrameInvalidateContent(frameId);
            break;
        case FRAME_MSG_MOUSE_HOVER:
            SetLabelColor(frameId);
            FrameInvalidateContent(frameId);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (msg && ((const FrameMsgMouse*)msg)->button == 0)
                if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr))
                    Click(self, frameId);
            break;
        case STORE_BUTTON_MSG_CLICK:
            if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr))
                Click(self, frameId);
            return 0;
        // The message pointer serves as a flag for this message and the next: non-null switches
        // on, null off.
        case STORE_BUTTON_MSG_PULSE:
            if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr))
                SetPulse(self, frameId, msg != nullptr);
            return 0;
        case STORE_BUTTON_MSG_CHECKED:
            if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr)) {
                self->m_checked = msg != nullptr;
                FrameInvalidateContent(frameId);
            }
            return 0;
        case FRAME_MSG_RENDERED:
            // The elapsed time comes from the record, so a notice without one is skipped, as is
            // one that arrives after the pulse was switched off.
            if (CStoreButton* self = CtlInstanceGet<CStoreButton>(hdr); self && self->m_pulsing && msg)
                Pulse(self, ((const FrameMsgRendered*)msg)->renderElapsed);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                PlaceLabel(frameId, hdr->styles, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE:
            return StoreCalcSize(hdr, msg, result, [frameId](FrameVec2 maxDims, FrameVec2 own) {
                if (!Label(frameId))
                    return own;
                // Room for the label plus a square icon as high as the button. A 100 x 20 label
                // with an own height of 64 gives 164 x 64, which is what PlaceLabel later divides
                // up.
                const FrameVec2 label = FrameCalcFitDims(Label(frameId), maxDims);
                const float height = std::max(label.y, own.y);
                return FrameVec2{label.x + height, height};
            });
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
