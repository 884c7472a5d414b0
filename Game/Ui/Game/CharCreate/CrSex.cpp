// CrSex: the sex page of character creation (state 2): two cards that show the
// character as it would look in either sex, drawn every frame into two 256 x 512 render
// targets shared by every sex page, over a background picture.
//
// Devices without render-to-texture, and devices whose target cannot be set, show the
// fallback pictures instead and render nothing per frame. After a device reset the
// targets are made anew and the cards get the new materials. The portraits are drawn
// only while the page is visible. Everything runs on the game thread.
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/CharCreate/CrPagesLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/UiCardSelect.h"
#include "Game/Ui/UiCharModel.h"

#include <cmath>

namespace {

// Renders one preview model per sex into an off-screen texture that serves as the face of that
// sex's card. CrSexProc drives a CCrSex instance: OnCreate makes targets, pictures, previews and
// cards, in that order, because each step uses the ones before. Context messages lead to
// UpdateModels, which changes looks and outfits, while OnRendered calls RenderPortrait for both
// sexes on each visible frame. Targets, their materials and the reset count are file-wide;
// pictures, previews and the render list belong to the page. Card index and sex are the same
// number throughout.
constexpr int32_t kSexCarousel = 0;
constexpr uint32_t kSexCapsRenderTexture = 0x80000;
constexpr uint32_t kSexTargetWidth = 256, kSexTargetHeight = 512;
constexpr uint32_t kSexTargetMtlFlags = 384, kSexFallbackMtlFlags = 448, kSexFallbackTexFlags = 0;
constexpr uint32_t kSexAttachKey = 36543;
// Both tables are indexed by sex, so sex 0 pairs picture 164467 with caption 421.
const uint32_t s_sexFallback[CR_SEXES] = {164467, 164465};
const uint32_t s_sexCaption[CR_SEXES] = {421, 420};
const float kSexFullUv[4] = {0, 0, 1, 1};

// Shared by every sex page: the targets, their materials and the device generation
// they were made for.
HGrTexture s_target[CR_SEXES];
HGrMaterial s_material[CR_SEXES];
// The device's reset count when the targets were last made; OnRendered compares it with the
// current count to notice that they are stale.
uint32_t s_generation;

void SexReleaseTargets() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        HandleCloseSafe(s_material[i]);
        HandleCloseSafe(s_target[i]);
        // Cleared so that a second release, such as the one at the start of SexCreateTargets, does
        // not close the same handles again.
        s_material[i] = nullptr;
        s_target[i] = nullptr;
    }
}

// Makes both targets; false (and nothing kept) when the device cannot render into one.
bool SexCreateTargets() {
    SexReleaseTargets();
    bool ok = true;
    for (uint32_t i = 0; i < CR_SEXES && ok; ++i) {
        s_target[i] = GrTextureCreateRenderTarget(ImgDims{kSexTargetWidth, kSexTargetHeight}, 0);
        if (!s_target[i]) {
            ok = false;
            break;
        }
        // A trial run: a texture may be created and still be refused as a target, so it is set and
        // the flush result decides.
        GrDeviceSetRenderTarget(nullptr, s_target[i], 1);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
        const uint32_t op = GR_TEXOP_LOAD;
        s_material[i] =
            GrMaterialCreate(1, &s_target[i], &op, nullptr, nullptr, nullptr, kSexTargetMtlFlags, GR_SORT_DEFAULT);
        ASSERTMSG(GrDeviceValidateMaterial(nullptr, s_material[i]), "GrDeviceValidateMaterial(NULL, s_material[i])");
    }
    // Runs on failure as well, so the device is off the trial target before the textures are
    // released below.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceFlush(nullptr);
    ASSERTMSG(GrDeviceValidate(nullptr), "GrDeviceValidate(NULL)");
    if (!ok) {
        LogMsgAnsi(LOG_ERROR, "CrSex: the portrait targets cannot be rendered into; pictures only");
        // It is both or neither: if the second target fails, the first is released too.
        SexReleaseTargets();
    }
    s_generation = GrDeviceGetResetCount(nullptr);
    return ok;
}

class CCrSex final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnNotify(void* record) override;
    void OnRendered(void* record) override;
    void OnShow(void* record) override;

    void UpdateModels();
    void SetCardMaterials();
    void RenderPortrait(uint32_t sex, float seconds);
    uint32_t Carousel() const { return FrameGetChild(m_frameId, kSexCarousel); }

    CrContext* m_context = nullptr;
    // A model showing the fallback picture, drawn into the target together with the character.
    HGrModel m_background[CR_SEXES] = {};
    // Used twice: as the source of m_background, and as the card's own material when there is no
    // render target.
    HGrMaterial m_fallback[CR_SEXES] = {};
    UiChModel* m_preview[CR_SEXES] = {};
    // Scratch list for RenderPortrait, emptied after each portrait so that no model handles stay
    // in it between frames.
    TArray<HGrModel> m_list{16};
    // True only while usable targets stand. Once it turns false the page stays with the pictures,
    // because OnRendered returns before it looks for a reset.
    bool m_renderToTexture = false;
};

void CCrSex::OnCreate(void* record) {
    m_context = record ? *(CrContext* const*)record : nullptr;
    ASSERTMSG(m_context, "msg.createParam");
    // Paired with UiCharModelLightsRelease in OnDestroy.
    UiCharModelLightsAcquire();
    m_renderToTexture = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kSexCapsRenderTexture) != 0;
    if (m_renderToTexture)
        m_renderToTexture = SexCreateTargets();

    // The pictures behind the portraits, over the whole target.
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        m_fallback[sex] = CrPageArtMaterial(s_sexFallback[sex], kSexFallbackTexFlags, kSexFallbackMtlFlags);
        m_background[sex] = GrBuildTargetPictureModel(m_fallback[sex]);
        m_preview[sex] = UiChModelCreate();
        // The page holds its own reference to each preview, which OnDestroy gives back.
        HandleObjectAddRef(m_preview[sex]);
    }

    const uint32_t carousel = CrPageCreateCarousel(m_frameId, kSexCarousel, 0.4f, 0.8f, -0.2f, 0, 1.0f, 4);
    // Cards are added in order of sex. Labels, materials, enabling and OnNotify all use the sex as
    // the card index, so this order must stay.
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        UiCardSelectAdd add = {1, m_renderToTexture ? s_material[sex] : m_fallback[sex], kSexFullUv[0],
                               kSexFullUv[1], kSexFullUv[2], kSexFullUv[3]};
        FrameSendMessage(carousel, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        UiCardSelectSetLabel(carousel, sex, 0, TextMakeCoded(s_sexCaption[sex]));
    }
    const uint32_t sex = m_context ? CrContextGetSex(m_context) : 0;
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)sex, nullptr);
    // Comes after the cards are added, because it sends enable messages to them by index.
    UpdateModels();
    FrameSubscribe(m_frameId, FRAME_MSG_RENDERED);
    FrameSubscribe(m_frameId, UI_MSG_CR_SEX);
    FrameSubscribe(m_frameId, UI_MSG_CR_CHAPTER);
    FrameSubscribe(m_frameId, UI_MSG_CR_PROFESSION);
}

void CCrSex::OnDestroy() {
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        HandleCloseSafe(m_background[sex]);
        HandleCloseSafe(m_fallback[sex]);
        m_background[sex] = nullptr;
        m_fallback[sex] = nullptr;
        if (m_preview[sex])
            HandleObjectRelease(m_preview[sex]);
        m_preview[sex] = nullptr;
    }
    ArrayClear(&m_list);
    SexReleaseTargets();
    UiCharModelLightsRelease();
}

void CCrSex::UpdateModels() {
    if (!m_context)
        return;
    // A PvP character wears the outfit of its race's chapter; 0 means the first.
    uint32_t chapter = CrContextIsPvp(m_context) ? CrContextGetChapterIndex(m_context) + 1 : CrContextGetChapter(m_context);
    if (!chapter)
        chapter = 1;
    // Both previews are refreshed on every context message, since each sex has its own appearance
    // word for the current choices.
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        // A word of 0 is the context's "no look for this combination" (the tables gave
        // none): the preview keeps the look it has rather than build a character of no
        // profession.
        const uint32_t appearance = CrContextGetAppearanceFor(m_context, sex);
        if (appearance)
            UiChModelSetAppearance(m_preview[sex], appearance);
        // A preview that has no composite is not dressed, but its card is still enabled.
        if (!m_preview[sex]->m_composite) {
            FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_ENABLE, (void*)(uintptr_t)sex, nullptr);
            continue;
        }
        UiChModelDressStarter(m_preview[sex], chapter, CrContextGetSlotColor(m_context, 0));
        FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_ENABLE, (void*)(uintptr_t)sex, nullptr);
    }
}

void CCrSex::SetCardMaterials() {
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        // After a reset the cards still refer to the old materials. If the targets could not be
        // remade, this puts the fallback pictures on the cards instead.
        UiCardSelectMaterial change = {sex, m_renderToTexture ? s_material[sex] : m_fallback[sex]};
        FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_SET_MATERIAL, &change, nullptr);
    }
}

bool CCrSex::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    if (!hdr->frameId ||
        (hdr->msgId != UI_MSG_CR_SEX && hdr->msgId != UI_MSG_CR_CHAPTER && hdr->msgId != UI_MSG_CR_PROFESSION))
        return false;
    *answer = 0;
    if (CCrSex* page = static_cast<CCrSex*>(UiCtlInstanceFromHdr(hdr)))
        page->UpdateModels();
    return true;
}

void CCrSex::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify || notify->childCode != kSexCarousel || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    const int32_t index = (int32_t)(intptr_t)notify->notifyParam;
    if (index < 0 || index >= (int32_t)CR_SEXES || !m_context)
        return;
    CrContextSetSex(m_context, (uint32_t)index);
    if (notify->notifyData)
        FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
}

void CCrSex::OnShow(void*) {
    if (FrameIsShown(m_frameId))
        FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
}

// Draws one preview into its target. The camera is placed from the model's attach point, the
// preview is advanced and collected into m_list, the picture is added, and the list is rendered.
// Every transform, view and target set on the way is put back before returning.
void CCrSex::RenderPortrait(uint32_t sex, float seconds) {
    UiChModel* model = m_preview[sex];
    TArray<MathVec3> positions, orientations;
    // Read before this frame's update, so the camera follows the attach point as the previous
    // update left it.
    UiChModelGetAttachPoints(model, kSexAttachKey, &positions, &orientations);
    const bool found = positions.Count() != 0;
    const MathVec3 p = found ? positions[0] : MathVec3{0, 0, 0};
    const float eye[3] = {p.x, p.y + 67.06707f, p.z + 1.401402f};
    const float target[3] = {p.x, p.y, p.z + 0.700701f};
    // Up is negative z, so the eye, 0.7 further along z than its target, looks very slightly
    // upwards.
    const float up[3] = {0, 0, -1};
    // 1000 * tan(0.1563035) is about 157.6, giving a rectangle of about 315 x 630. That is the 1:2
    // shape of the 256 x 512 target, so the portrait is not stretched.
    const float halfWidth = 1000.0f * tanf(0.1563035f);
    const float rect[4] = {-halfWidth, -2 * halfWidth, halfWidth, 2 * halfWidth};

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1000.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    ModelViewPush();
    // The last three arguments are a direction, target minus eye: here (0, -67.06707, -0.700701).
    // It has to agree with the look-at transform above.
    ModelViewSet(eye[0], eye[1], eye[2], target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]);
    ArraySetCount(&m_list, 0);
    // Runs even when no attach point was found, so the preview still receives its elapsed time;
    // its models are dropped from the list afterwards.
    UiChModelUpdate(model, seconds, &m_list);
    ModelViewPop();
    // Until the model stands with its attach point the card shows its picture alone.
    if (!found)
        ArraySetCount(&m_list, 0);
    // View and lights are applied before the background joins the list, so they reach the
    // character's models only.
    if (m_list.Count()) {
        GrModelsSetView(m_list.Count(), m_list.Data());
        UiCharModelApplyLights(m_list.Count(), m_list.Data());
    }
    if (m_background[sex])
        ArrayAdd(&m_list, m_background[sex]);

    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, s_target[sex], 1);
    const uint32_t clear = 0;
    // Only depth is cleared. The picture spans the whole target and paints over the colours of the
    // previous frame.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, clear);
    if (m_list.Count())
        GrDeviceRender(nullptr, m_list.Count(), m_list.Data(), 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceFlush(nullptr);
    // Popped in the reverse order of the pushes, once the portrait has been rendered.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    ArraySetCount(&m_list, 0);
}

void CCrSex::OnRendered(void* record) {
    if (!m_renderToTexture || !FrameIsVisible(m_frameId))
        return;
    // Tested for inequality, so several resets while the page was hidden lead to a single rebuild
    // on the next visible frame.
    if (GrDeviceGetResetCount(nullptr) != s_generation) {
        m_renderToTexture = SexCreateTargets();
        // Must also run when the rebuild failed, since SexCreateTargets has released the materials
        // the cards were given.
        SetCardMaterials();
        if (!m_renderToTexture)
            return;
    }
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    // Without a record no time passes, and the portraits are drawn without advancing.
    const float seconds = rendered ? rendered->renderElapsed : 0;
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
        RenderPortrait(sex, seconds);
}

} // namespace

int32_t CrSexProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrSex>(hdr, msg, result);
}

HGrMaterial CrSexGetTargetMaterial(uint32_t sex) {
    // Null for a sex out of range and also while no targets stand. No reference is added, and the
    // handle is replaced when the targets are remade, so it should not be kept.
    return sex < CR_SEXES ? s_material[sex] : nullptr;
}
