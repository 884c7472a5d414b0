// StoreBadge: the round badge over a tile (new or on offer) and the picture that flies
// from a tile into the cart.
#include "Game/Ui/Store/StoreLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kBadgeArt = 366331;
// The create record picks one of these two labels. The badge art is the same for both.
constexpr uint32_t kBadgeTextOn = 80522, kBadgeTextOff = 88096;
constexpr uint32_t kBadgeTextStyles = 0x24000; // centred both ways
constexpr uint32_t kBadgeTextSize = 8;
constexpr float kBadgeInset = 5;
constexpr float kBadgeSize = 128;

// Smooth damping nears its target ever more slowly, so the flight counts as over a little short of
// 1 instead of waiting for an exact arrival.
constexpr float kFlyerDone = 0.98f;
constexpr float kFlyerFade = 0.25f;

// One flying picture. It keeps its own copy of the start and end places and moves its frame at
// each rendered notice until it fades out and is destroyed.
class CStoreFlyer final : public CUiFrame, public CUiFrameNoStatic {
public:
    void OnCreate(void* record) override;
    void OnPaint(void* record) override;
    void OnRendered(void* record) override;

    StoreFlyerCreate m_create = {};
    char16_t m_art[4] = {};
    // The damped value is the flight's progress t, which OnRendered hands to StoreFlyerPlace.
    MathSmoothDampState m_damp = {0.25f, 0, 1, 0};
};

void CStoreFlyer::OnCreate(void* record) {
    // The message holds a pointer to the create record, hence the double dereference. Without a
    // message or a record, m_create stays all zero.
    const StoreFlyerCreate* create = record ? *(const StoreFlyerCreate* const*)record : nullptr;
    if (create)
        m_create = *create;
    FileIdToPath(m_art, m_create.fileId);
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF); // it must not catch the clicks under it
    FrameSubscribe(m_frameId, FRAME_MSG_RENDERED);
}

void CStoreFlyer::OnPaint(void* record) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
    // The picture is drawn in content layer 0, so a paint that does not ask for that layer has
    // nothing to do here.
    if (!paint || !(paint->layers & 1))
        return;
    const FrameRect& r = paint->frameRect;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    FrameSetContentArt(m_frameId, rect, m_art, ImgDims{256, 256}, FrameVec2{0, 0}, FrameVec2{256, 256}, 7, 18, 1,
                       nullptr);
}

void CStoreFlyer::OnRendered(void* record) {
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    // A notice without a record advances the flight by no time, and the picture is just placed
    // again where it was.
    MathSmoothDamp(&m_damp, rendered ? rendered->renderElapsed : 0);
    const float t = m_damp.value;
    FrameVec2 pos, size;
    StoreFlyerPlace(&m_create, t, &pos, &size);
    FrameMove(m_frameId, pos, size);
    // The fade destroys the frame when it ends. Unsubscribing at the same moment stops the
    // movement and keeps later notices from starting the fade again.
    if (t > kFlyerDone) {
        FrameFadeOpacity(m_frameId, 1, 0, kFlyerFade, FRAME_FADE_DESTROY);
        FrameUnsubscribe(m_frameId, FRAME_MSG_RENDERED);
    }
}

} // namespace

// The size goes in a straight line from the start size to a square of endSize. The position does
// the same between its two points, with a sideways offset added on the way.
void StoreFlyerPlace(const StoreFlyerCreate* create, float t, FrameVec2* pos, FrameVec2* size) {
    MathVec2 s, p;
    MathLerp2(&s, MathVec2{create->startSize[0], create->startSize[1]}, MathVec2{create->endSize, create->endSize}, t);
    MathLerp2(&p, MathVec2{create->startPos[0], create->startPos[1]}, MathVec2{create->endPos[0], create->endPos[1]},
              t);
    // A loop on the way: one turn of a circle as wide as the picture at its start.
    const float turn = 2 * std::numbers::pi_v<float> * t;
    // The offsets scale with the start size, not the current one. For a 64 x 64 start they are (0,
    // 0) at t = 0, (-32, 32) at 0.25, (0, 0) at 0.5 and (32, -32) at 0.75, and zero again at 1, so
    // both ends of the flight stay exact.
    p.x += std::cos(turn + std::numbers::pi_v<float> / 2) * create->startSize[0] / 2;
    p.y += std::sin(turn) * create->startSize[1] / 2;
    *pos = FrameVec2{p.x, p.y};
    *size = FrameVec2{s.x, s.y};
}

int32_t StoreFlyerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CStoreFlyer>(hdr, msg, result);
}

// The badge needs no instance: its one piece of state, the label, lives in child 0.
int32_t StoreBadgeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (const FrameMsgPaint* paint = (const FrameMsgPaint*)msg; paint && (paint->layers & 1)) {
                const FrameRect& r = paint->frameRect;
                const float rect[4] = {r.left, r.bottom, r.right, r.top};
                char16_t art[16];
                FileIdToPath(art, kBadgeArt);
                FrameSetContentArt(frameId, rect, art, ImgDims{128, 128}, FrameVec2{0, 0}, FrameVec2{128, 128}, 7, 0, 0,
                                   nullptr);
            }
            break;
        case FRAME_MSG_CREATE: {
            // The record's first word is used as a flag, and any non-null value selects the "on"
            // label.
            const bool on = msg && *(void**)msg;
            const uint32_t text = FrameCreate(frameId, kBadgeTextStyles, 0, CtlTextProc,
                                              (void*)TextMakeCoded(on ? kBadgeTextOn : kBadgeTextOff), nullptr);
            if (text)
                CtlSendMsg75Value(text, kBadgeTextSize);
            break;
        }
        case FRAME_MSG_SIZE:
            // The label keeps the inset on all four sides, so a 128 x 128 badge leaves it 118 x
            // 118. Below 10 units the size is held at 0 rather than going negative.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t text = FrameGetChild(frameId, 0))
                    FrameMove(text, FrameVec2{kBadgeInset, kBadgeInset},
                              FrameVec2{std::max(0.0f, size->width - 2 * kBadgeInset),
                                        std::max(0.0f, size->height - 2 * kBadgeInset)});
            break;
        case FRAME_MSG_CALC_SIZE:
            return StoreCalcSize(hdr, msg, result, [](FrameVec2, FrameVec2) {
                return FrameVec2{kBadgeSize, kBadgeSize};
            });
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
