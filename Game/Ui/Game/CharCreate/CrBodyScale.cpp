// CrBodyScale: the body-scale page of character creation (state 4): a vertical slider
// laid along the preview character on screen that sets the height of the appearance
// word, from -8 to 7.
//
// The page follows the character every rendered frame: with the character off screen
// (its extent outside -1..1, or unknown) the slider fades out once and stays hidden
// until the character is back; it is placed again only when the extent moved by more
// than a tenth, so the slider does not tremble with the character's idle motion. The
// slider's track is a strip of the track art whose texture wobbles sideways a little;
// the page keeps a reference to the track model while it lives.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiPregame.h"

#include <cmath>

namespace {

constexpr uint32_t kScaleLabelText = 418;
constexpr uint32_t kScaleSliderSound = 175328;
constexpr uint32_t kScaleSceneExtent = 73;
constexpr float kScaleFadeSeconds = 1;
constexpr float kScaleMoveRule = 0.1f;
constexpr float kScaleShownBelow = 0.2f;
enum : int32_t { kScaleLabel = 0, kScaleSlider = 1, kScaleMarker = 2 };
constexpr uint32_t kScaleTrackMsg = 71;     // the slider hands the page its track model
constexpr uint32_t kSliderContentTrack = 1; // the engine slider's track content
constexpr float kTrackCap = 16;             // texels of the art's ends kept unstretched
constexpr float kTrackHalfWidthLeast = 12;
constexpr float kWobbleRate = 5.737337f, kWobbleReach = 0.011021f;
constexpr uint32_t kScaleArtTexOp = 7, kScaleArtLayerFlags = 0x12, kScaleArtTextureFlags = 48, kScaleArtMaterialFlags = 0x3E0;

// The signed 4-bit height field.
int32_t SignedHeight(uint32_t field) {
    field &= 0xF;
    return field & 0x8 ? (int32_t)field - 16 : (int32_t)field;
}

class CCrBodyScale final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
    void OnCreate(void* record) override;
    void OnNotify(void* record) override;
    void OnRendered(void* record) override;
    void OnDestroy() override;
    void OnPaint(void* record) override;
    void OnShow(void* record) override;
    void OnSize(void* record) override;

    void SetSliderFromContext() const;
    void Follow();

    CrContext* m_context = nullptr;
    float m_extent[2] = {1, 1};
    bool m_offScreen = false;
    float m_wobblePhase = 0;
    HGrModel m_track = nullptr; // a reference of the page's own
};

bool CCrBodyScale::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void*, int32_t* answer) {
    if (!hdr->frameId)
        return false;
    switch (hdr->msgId) {
        case UI_MSG_CR_PROPERTY:
        case UI_MSG_CR_SEX:
        case UI_MSG_CR_PROFESSION:
        case 0x20000007:
            if (auto* self = static_cast<CCrBodyScale*>(hdr->param ? *hdr->param : nullptr))
                self->SetSliderFromContext();
            *answer = 1;
            return true;
        case kScaleTrackMsg:
            if (auto* self = static_cast<CCrBodyScale*>(hdr->param ? *hdr->param : nullptr)) {
                HandleCloseSafe(self->m_track);
                self->m_track = msg ? (HGrModel)HandleDuplicate(msg) : nullptr;
            }
            *answer = 1;
            return true;
        default:
            return false;
    }
}

void CCrBodyScale::OnCreate(void* record) {
    m_context = record ? *(CrContext* const*)record : nullptr;
    const uint32_t label =
        FrameCreate(m_frameId, 0x24000, kScaleLabel, CtlTextProc, (void*)TextMakeCoded(kScaleLabelText), u"Label");
    FrameSetTextStyle(label, 8);
    CtlSendMsg74Value(label, 0xFFFFEAB8);
    CtlSendMsg75Value(label, 16);
    CtlSliderRange range = {CR_HEIGHT_LOWEST, CR_HEIGHT_HIGHEST};
    FrameCreate(m_frameId, 0, kScaleSlider, CrScaleSliderProc, &range, u"ScaleSlider");
    FrameCreate(m_frameId, 0, kScaleMarker, CrSliderMarkerProc, nullptr, u"SliderMarker");
    SetSliderFromContext();
    FrameFormOpen(m_frameId, u"CharCreate-AppearanceBodyScale");
    for (uint32_t id : {(uint32_t)FRAME_MSG_RENDERED, (uint32_t)UI_MSG_CR_PROPERTY, (uint32_t)UI_MSG_CR_SEX,
                        (uint32_t)UI_MSG_CR_PROFESSION, 0x20000007u})
        FrameSubscribe(m_frameId, id);
}

void CCrBodyScale::SetSliderFromContext() const {
    const uint32_t slider = FrameGetChild(m_frameId, kScaleSlider);
    if (!slider || !m_context)
        return;
    const int32_t height = SignedHeight(CrContextGetProperty(m_context, CR_APPEARANCE_HEIGHT));
    FrameSendMessage(slider, 71, (void*)(intptr_t)height, nullptr);
}

void CCrBodyScale::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify || notify->childCode != kScaleSlider || (notify->notifyId != 7 && notify->notifyId != 8) || !m_context)
        return;
    int32_t value = 0;
    FrameSendMessage(notify->childId, 72, nullptr, &value);
    CrContextSetProperty(m_context, CR_APPEARANCE_HEIGHT, (uint32_t)value);
    char16_t path[8];
    FileIdToPath(path, kScaleSliderSound);
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

// The page's backdrop: its own art stretched over the half of the screen it covers,
// under the slider.
void CCrBodyScale::OnPaint(void* record) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
    if (!paint || !(paint->layers & 1))
        return;
    char16_t art[8];
    FileIdToPath(art, CR_ART_BODY_PAGE);
    const float rect[4] = {0, 0, paint->width, paint->height};
    FrameSetContentArt(m_frameId, rect, art, ImgDims{256, 256}, FrameVec2{0, 0}, FrameVec2{256, 256}, kScaleArtTexOp,
                       kScaleArtLayerFlags, 0, nullptr);
}

void CCrBodyScale::OnShow(void*) {
    if (FrameIsShown(m_frameId))
        FrameFadeOpacity(m_frameId, 0, 1, kScaleFadeSeconds, FRAME_FADE_FROM_SOURCE);
}

void CCrBodyScale::OnSize(void*) {
    m_extent[0] = m_extent[1] = 1;
    const FrameVec2 screen = FrameGetScreenDims();
    FrameMove(m_frameId, FrameVec2{screen.x / 2, 0}, FrameVec2{screen.x / 2, screen.y});
}

void CCrBodyScale::OnRendered(void* record) {
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    Follow();
    m_wobblePhase += rendered ? rendered->renderElapsed : 0;
    if (!m_track)
        return;
    // The track's texture sways sideways, a hundredth of its width at most.
    const float shift[3] = {std::sin(m_wobblePhase * kWobbleRate) * kWobbleReach, 0, 0};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, shift);
    GrModelSetTextureTransform(m_track, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void CCrBodyScale::OnDestroy() {
    HandleCloseSafe(m_track);
    m_track = nullptr;
}

// The track: a strip of the track art, its ends kept and its middle stretched, in a
// material whose texture follows transform slot 0 so that the page can sway it.
void BuildTrack(uint32_t slider, const FrameMsgContent* content) {
    const float* r = content->rect;
    const float middle = (r[0] + r[2]) / 2;
    float half = std::fabs(r[2] - r[0]) / 2;
    if (half < kTrackHalfWidthLeast)
        half = kTrackHalfWidthLeast;
    const float rect[4] = {middle - half, r[1], middle + half, r[3]};
    char16_t art[8];
    FileIdToPath(art, CR_ART_SLIDER_TRACK);
    // The layer keeps the model; this reference of ours goes to whoever asked for the
    // model, or is closed here once the page has taken its own.
    HGrModel model = nullptr;
    FrameSetContentArtSliced(slider, rect, FrameSlices{0, kTrackCap, 0, kTrackCap}, art, ImgDims{64, 64}, kScaleArtTexOp,
                             kScaleArtLayerFlags, content->layer, &model);
    if (content->modelOut)
        *content->modelOut = model;
    if (!model)
        return;
    if (HGrTexture texture = GrTextureCreateFromFile(art, kScaleArtTextureFlags)) {
        const uint32_t op = kScaleArtTexOp, layerFlags = kScaleArtLayerFlags;
        const int32_t transformSlot = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, &transformSlot,
                                                kScaleArtMaterialFlags, GR_SORT_DEFAULT);
        HandleClose(texture);
        if (material) {
            GrModelSetMaterial(model, 0, material);
            HandleClose(material);
        }
    }
    FrameSendMessage(FrameGetParent(slider), kScaleTrackMsg, model, nullptr);
    if (!content->modelOut)
        HandleClose(model);
}

void CCrBodyScale::Follow() {
    const uint32_t slider = FrameGetChild(m_frameId, kScaleSlider);
    if (!slider || !m_context)
        return;
    UiPregameScreenSpan span = {0, 0};
    CrContextSendToScene(m_context, kScaleSceneExtent, nullptr, &span);
    if ((span.low == 0 && span.high == 0) || span.high > 1 || span.low < -1) {
        // Once: a fade restarted every frame would never finish.
        if (!m_offScreen)
            FrameFadeOpacity(slider, 1, 0, kScaleFadeSeconds, 0);
        m_offScreen = true;
        return;
    }
    const bool moved = m_extent[1] != 0 ? fabsf((span.high - m_extent[1]) / m_extent[1]) > kScaleMoveRule : true;
    if (!moved && FrameGetOpacity(slider) >= kScaleShownBelow && !m_offScreen)
        return;
    m_extent[0] = span.low;
    m_extent[1] = span.high;
    if (m_offScreen || FrameGetOpacity(slider) < 1)
        FrameFadeOpacity(slider, 0, 1, kScaleFadeSeconds, 0);
    m_offScreen = false;
    const FrameRect page = FrameGetFrameRect(m_frameId);
    const float height = page.top - page.bottom;
    const float hw = page.right - page.left;
    const float y1 = (span.low + 1) / 2 * height, y2 = (span.high + 1) / 2 * height;
    FrameMove(slider, FrameVec2{0, y1 - 48}, FrameVec2{hw, y2 - y1 + 32});
    if (const uint32_t marker = FrameGetChild(m_frameId, kScaleMarker))
        FrameMove(marker, FrameVec2{hw - 32, y1 - 32}, FrameVec2{32, y2 - y1});
    if (const uint32_t label = FrameGetChild(m_frameId, kScaleLabel))
        FrameSetPos(label, FrameVec2{hw - 144, y1 + 82});
}

} // namespace

int32_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrBodyScale>(hdr, msg, result);
}

int32_t CrScaleSliderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* get = (FrameMsgGetClass*)msg;
        *get->baseProc = CtlSliderProc;
        if (get->styles)
            *get->styles |= CTL_SLIDER_STYLE_VERTICAL;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT && msg &&
        ((const FrameMsgContent*)msg)->kind == kSliderContentTrack) {
        BuildTrack(hdr->frameId, (const FrameMsgContent*)msg);
        return 0;
    }
    return FrameDefProc(hdr, msg, result);
}

// The marker beside the track: its art on content layer 1, drawn within insets of
// {1, 3, 1, 3} texels kept unstretched.
int32_t CrSliderMarkerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 2) {
            char16_t art[8];
            FileIdToPath(art, CR_ART_SLIDER_MARKER);
            const float rect[4] = {0, 0, paint->width, paint->height};
            FrameSetContentArtSliced(hdr->frameId, rect, FrameSlices{1, 3, 1, 3}, art, ImgDims{32, 32}, kScaleArtTexOp,
                                     kScaleArtLayerFlags, 1, nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}
