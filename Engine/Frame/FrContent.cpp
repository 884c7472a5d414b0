// FrContent: the content layers of frames, their rebuild, opacity and fades.
//
// A frame's content is models in ten layers. The frame never draws on request: a
// change marks layers stale, and once per render the pass asks each stale frame to
// rebuild exactly those layers (message 1 for the background, then the paint message
// 8). Models may be added only to a layer being rebuilt, so a layer's models always
// come from one paint. The pass takes the stale frames present when it starts; a frame
// whose paint makes itself stale again waits for the next pass (and the loop is
// logged), so a pass always ends.
//
// Opacity multiplies down the tree up to the first popup or overlay; a frame whose
// effective opacity rounds to alpha 0 is FRAME_STATE_FADED and counts as hidden.
// Handlers may destroy frames while the pass runs: the pass works from ids and lists
// that destruction leaves, never from a record it cannot check.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cmath>
#include <cstring>

struct FrBackdrop {
    float elapsed;
    HGrModel model;
    TLink link; // in the list of backdrops still easing in
};

namespace {

TList<FrBackdrop> s_backdrops{LIST_OFFSET(FrBackdrop, link)};
HGrMaterial s_material; // shared by every backdrop
unsigned s_backdropCount;
constexpr float BACKDROP_SECONDS = 0.25f;
// The colour each layer is filled with when no class draws a content command.
constexpr uint32_t s_layerColor[FRAME_CONTENT_LAYERS] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                                         0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};
constexpr uint32_t TEXT_LAYER = 6;
TList<FrContentPart> s_rebuild{LIST_OFFSET(FrContentPart, m_rebuildLink)};
TList<FrContentPart> s_fades{LIST_OFFSET(FrContentPart, m_fadeLink)};
TList<FrContentPart> s_pendingDestroy{LIST_OFFSET(FrContentPart, m_fadeLink)};
uint32_t s_layerInvalid;     // the layers being rebuilt now (0 outside a rebuild)
const Frame* s_rebuildFrame; // the frame they belong to
float s_caretTime;           // seconds since the caret last toggled
bool s_caretOn = true;
uint32_t s_caretFrame; // the frame whose caret blinks (the focused one), or 0
bool s_caretHeld;      // shown, not blinking (whole-program tests)
constexpr unsigned CARET_LAYER = 7;

// The model a handle names: a layer and the model's owner hold different handles of
// one model. A handle is its record (Base/Rtl/Handle).
const void* ModelIdentity(HGrModel model) {
    return model ? ((const HandleRec*)(const void*)model)->object : nullptr;
}

bool IsVisible(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent())
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK))
            return false;
    return true;
}

// Models a viewport handler releases while the tree is being drawn may already be
// queued for this frame's render: they close at the next pass, after the frame ended.
std::vector<HGrModel> s_closeLater;

void CloseModel(HGrModel model) {
    if (FrameCacheIsDrawing())
        s_closeLater.push_back(model);
    else
        HandleClose(model);
}

void ReleaseLayer(std::vector<HGrModel>* layer) {
    if (layer->empty())
        return;
    FrameCacheDiscardList(); // the draw list lets go of the models before they close
    std::vector<HGrModel> models;
    models.swap(*layer); // emptied first: closing a model runs no code of ours, but stay safe
    for (HGrModel model : models)
        CloseModel(model);
}

// A model its owner keeps beyond the layer leaves with its own transform, so that
// the next layer it joins places it from there, not from this frame's placement.
void Unplace(FrContentPart* part, const std::vector<HGrModel>& layer) {
    for (HGrModel model : layer) {
        const void* object = ModelIdentity(model);
        auto own = std::find_if(part->m_own.begin(), part->m_own.end(),
                                [object](const FrOwnTransform& o) { return o.object == object; });
        if (own == part->m_own.end())
            continue;
        // Models still queued for this render keep their place until it is drawn.
        if (own->placed && !FrameCacheIsDrawing()) {
            GrMatrix mine;
            memcpy(mine.m, own->own, sizeof(mine.m));
            mine.flags = own->ownFlags;
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformLoad(GR_TRANSFORM_WORLD, mine);
            GrModelSetTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        part->m_own.erase(own);
    }
}

void ReleaseLayers(FrContentPart* part, uint32_t mask) {
    for (unsigned layer = 0; layer < part->m_layers.size(); ++layer)
        if (mask & 1u << layer) {
            Unplace(part, part->m_layers[layer]);
            ReleaseLayer(&part->m_layers[layer]);
        }
}

// The backdrop eases in from alpha 0 to 51 over a quarter of a second.
uint8_t BackdropAlpha(float elapsed) {
    const float c = std::max(0.0f, (BACKDROP_SECONDS - elapsed) * 4.0f);
    return (uint8_t)std::lround((0.2f - 0.2f * c * c) * 255.0f);
}

// Made with the first backdrop model rather than with the first modal frame: frames
// may be created where no graphics object may be made, models only at render time.
void MakeMaterial() {
    if (s_material)
        return;
    HGrTexture black = GrBuildSolidTextureEx(0xFF000000, 0);
    const uint32_t op = 7, layerFlags = 18;
    s_material = GrMaterialCreate(1, &black, &op, &layerFlags, nullptr, nullptr, 0x3E0, 10);
    HandleCloseSafe(black);
}

FrOwnTransform* OwnOf(FrContentPart* part, HGrModel model) {
    const void* object = ModelIdentity(model);
    for (FrOwnTransform& own : part->m_own)
        if (own.object == object)
            return &own;
    return nullptr;
}

// A model nobody gave a transform holds the zero matrix: it has no transform of its
// own, which is the identity under the placement.
GrMatrix CurrentTransform(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(model, 0);
    GrMatrix current = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    static const float s_zero[3][4] = {};
    if (!memcmp(current.m, s_zero, sizeof(s_zero)))
        GrMatrixIdentity(&current);
    return current;
}

// Writes the placement at corner composed with the model's own transform (the
// placement applied last), and remembers what was written.
void WritePlaced(FrOwnTransform* own, HGrModel model, const float corner[3]) {
    GrMatrix mine;
    memcpy(mine.m, own->own, sizeof(mine.m));
    mine.flags = own->ownFlags;
    GrMatrix placed;
    GrMatrixTranslateParent(&placed, corner, mine);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoad(GR_TRANSFORM_WORLD, placed);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    memcpy(own->written, CurrentTransform(model).m, sizeof(own->written)); // as the model keeps it
    own->placed = true;
}

// A model's own transform is what its owner gave it: the transform it came into the
// layer with, or one its owner set since the frame last placed it.
void PlaceModel(FrContentPart* part, HGrModel model, const float corner[3]) {
    FrOwnTransform* own = OwnOf(part, model);
    if (!own) {
        part->m_own.push_back(FrOwnTransform{ModelIdentity(model), {}, 0, {}, false});
        own = &part->m_own.back();
    }
    const GrMatrix current = CurrentTransform(model);
    if (!own->placed || memcmp(current.m, own->written, sizeof(own->written)) != 0) {
        memcpy(own->own, current.m, sizeof(own->own));
        own->ownFlags = current.flags;
    }
    WritePlaced(own, model, corner);
}

// Models are built in the coordinates of their rectangle and placed at its lower-left
// corner on screen, on a whole pixel, over whatever transform of their own they have.
void PlaceModels(FrContentPart* part, const std::vector<HGrModel>& models, const FrameRect& at) {
    if (models.empty())
        return;
    const float corner[3] = {FrameAlignToPixel(at.left), FrameAlignToPixel(at.bottom), 0};
    if (part) {
        for (HGrModel model : models)
            PlaceModel(part, model, corner);
        return;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, corner);
    for (HGrModel model : models)
        GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

const FrameRect& LayerRect(const Frame* frame, unsigned layer) {
    return FRAME_CONTENT_FRAME_LAYERS & 1u << layer ? frame->rect.m_frame : frame->rect.m_client;
}

void PlaceLayers(Frame* frame, uint32_t mask) {
    FrContentPart& part = frame->content;
    for (unsigned layer = 0; layer < part.m_layers.size(); ++layer)
        if (mask & 1u << layer)
            PlaceModels(&part, part.m_layers[layer], LayerRect(frame, layer));
}

void MakeBackdropModel(FrBackdrop* backdrop) {
    MakeMaterial();
    ASSERTMSG(s_material, "s_material");
    if (backdrop->model) {
        FrameCacheDiscardList();
        CloseModel(backdrop->model);
        backdrop->model = nullptr;
    }
    const Frame* root = FrameGetRoot();
    if (!s_material || !root)
        return;
    const FrameRect& r = root->rect.m_frame;
    backdrop->model = FrameModelQuad(FrameRect{0, 0, r.right - r.left, r.top - r.bottom}, s_material, FrameVec2{0, 0},
                                     FrameVec2{1, 1});
    if (!backdrop->model)
        return;
    PlaceModels(nullptr, std::vector<HGrModel>{backdrop->model}, r);
    GrModelSetAlpha(backdrop->model, BackdropAlpha(backdrop->elapsed));
}

void ShowCaret(FrContentPart* part, bool show) {
    if (part->m_layers.size() > CARET_LAYER)
        for (HGrModel model : part->m_layers[CARET_LAYER])
            GrModelSetSubmodelFlag(model, show ? 1 : 0);
}

void Invalidate(FrContentPart* part, uint32_t mask) {
    part->m_invalid |= mask;
    s_rebuild.LinkBefore(part);
}

void InvalidateSubtree(Frame* frame) {
    Invalidate(&frame->content, 0xFFFFFFFF);
    for (Frame* child = FrameChildFirst(frame); child; child = FrameChildNext(frame, child))
        InvalidateSubtree(child);
}

uint8_t AlphaOf(float opacity) {
    return (uint8_t)std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
}

// Sets the alpha of the frame's models from e, tells a frame that draws its own
// opacity, and goes on into the children that are neither popups nor overlays.
void ApplyOpacity(Frame* frame, float e) {
    const uint32_t id = frame->msg.m_id;
    const uint8_t alpha = AlphaOf(e);
    const bool faded = frame->state.Test(FRAME_STATE_FADED);
    if (!alpha != faded)
        FrameStateChange(frame, alpha ? 0u : (uint32_t)FRAME_STATE_FADED, alpha ? (uint32_t)FRAME_STATE_FADED : 0u, 0);
    if (frame->state.Test(FRAME_STATE_CUSTOM_OPACITY)) {
        float value = e;
        FrameDispatch(frame, FRAME_MSG_OPACITY, &value, nullptr);
        if (!FrameIsValid(id))
            return;
    } else {
        for (const std::vector<HGrModel>& layer : frame->content.m_layers)
            for (HGrModel model : layer)
                GrModelSetAlpha(model, alpha);
    }
    std::vector<uint32_t> children;
    for (Frame* child = FrameChildFirst(frame); child; child = FrameChildNext(frame, child))
        if (!(child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
            children.push_back(child->msg.m_id);
    for (uint32_t childId : children)
        if (FrameIsValid(childId)) {
            Frame* child = g_frameIds.GetRef(childId);
            ApplyOpacity(child, std::clamp(e * child->content.m_opacity, 0.0f, 1.0f));
        }
}

// Where a running fade would stand at this opacity.
float FadeElapsedAt(const FrContentFade& fade, float opacity) {
    if (fade.seconds > 0 && fade.source != fade.target)
        return fade.seconds * (opacity - fade.source) / (fade.target - fade.source);
    return fade.seconds;
}

void SetOpacity(Frame* frame, float opacity) {
    FrContentPart& part = frame->content;
    if (part.m_opacity == opacity)
        return;
    part.m_opacity = opacity;
    if (s_fades.IsLinked(&part) && part.m_fade.seconds > 0 && part.m_fade.source != part.m_fade.target)
        part.m_fade.elapsed = FadeElapsedAt(part.m_fade, opacity);
    ApplyOpacity(frame, FrameContentEffectiveOpacity(frame));
}

void Rebuild(FrContentPart* part) {
    s_rebuild.Unlink(part);
    Frame* frame = part->Owner();
    const uint32_t id = frame->msg.m_id;
    const FrameRect& fr = frame->rect.m_frame;
    const FrameRect& cr = frame->rect.m_client;
    const float width = fr.right - fr.left, height = fr.top - fr.bottom;
    const FrameRect client = {cr.left - fr.left, cr.bottom - fr.bottom, cr.right - fr.left, cr.top - fr.bottom};
    if (!IsVisible(frame) || client.right <= client.left || client.top <= client.bottom) {
        // Nothing of it shows: keep no models, and rebuild all of them when it shows again.
        ReleaseLayers(part, 0xFFFFFFFF);
        part->m_invalid = 0xFFFFFFFF;
        return;
    }
    FrameCacheDiscardList();
    ReleaseLayers(part, part->m_invalid);
    s_layerInvalid = part->m_invalid;
    s_rebuildFrame = frame;
    part->m_invalid = 0;
    if (s_layerInvalid & 1) {
        if (part->m_backdrop)
            MakeBackdropModel(part->m_backdrop);
        FrameMsgContent background = {0, 0, {0, 0, width, height}, 0, nullptr};
        FrameDispatch(frame, FRAME_MSG_CONTENT, &background, nullptr);
    }
    if (FrameIsValid(id)) {
        FrameMsgPaint paint = {s_layerInvalid, width, height, {0, 0, width, height}, client, 0, 0};
        FrameNonclientElements(frame, &paint.clickElement, &paint.trackElement);
        FrameDispatch(frame, FRAME_MSG_PAINT, &paint, nullptr);
    }
    if (FrameIsValid(id))
        PlaceLayers(frame, s_layerInvalid);
    if (FrameIsValid(id) && part->m_invalid)
        LogMsgAnsi(LOG_ERROR, "Frame: Cyclical model invalidation detected (layers:%u)", part->m_invalid);
    s_layerInvalid = 0;
    s_rebuildFrame = nullptr;
}

void AddModels(Frame* frame, uint32_t layer, unsigned count, const HGrModel* models, bool duplicate) {
    const bool open = s_rebuildFrame == frame && (s_layerInvalid & 1u << layer);
    ASSERTMSG(open, "s_layerInvalid & 1 << layer");
    if (!open) {
        if (!duplicate)
            for (unsigned i = 0; i < count; ++i)
                HandleClose(models[i]); // the layer was to own them
        return;
    }
    FrContentPart& part = frame->content;
    FrameCacheDiscardList();
    if (part.m_layers.size() <= layer)
        part.m_layers.resize(layer + 1);
    const bool setAlpha = !frame->state.Test(FRAME_STATE_CUSTOM_OPACITY);
    const uint8_t alpha = AlphaOf(FrameContentEffectiveOpacity(frame));
    for (unsigned i = 0; i < count; ++i) {
        HGrModel model = duplicate ? (HGrModel)HandleDuplicate(models[i]) : models[i];
        part.m_layers[layer].push_back(model);
        if (setAlpha && alpha < 255)
            GrModelSetAlpha(model, alpha);
        if (layer == CARET_LAYER && !(s_caretFrame == frame->msg.m_id && s_caretOn))
            GrModelSetSubmodelFlag(model, 0);
    }
}

Frame* RequireLayer(uint32_t frameId, uint32_t layer) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return nullptr;
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    return layer < FRAME_CONTENT_LAYERS ? frame : nullptr;
}

} // namespace

void FrContentPart::Init() {
    m_invalid = 0xFFFFFFFF;
    m_opacity = 1.0f;
    s_rebuild.LinkBefore(this);
}

void FrContentPart::InitStyles() {
    if (!(Owner()->styles & FRAME_STYLE_MODAL))
        return;
    ++s_backdropCount;
    m_backdrop = new FrBackdrop{0, nullptr, {}};
    s_backdrops.LinkBefore(m_backdrop);
}

void FrContentPart::Destroy() {
    s_rebuild.Unlink(this);
    s_fades.Unlink(this);
    if (m_backdrop) {
        FrameCacheDiscardList();
        if (m_backdrop->model)
            CloseModel(m_backdrop->model);
        delete m_backdrop; // its link leaves the list
        m_backdrop = nullptr;
        if (!--s_backdropCount) {
            HandleCloseSafe(s_material);
            s_material = nullptr;
        }
    }
    for (std::vector<HGrModel>& layer : m_layers) {
        Unplace(this, layer);
        ReleaseLayer(&layer);
    }
    m_layers.clear();
    m_own.clear();
    s_pendingDestroy.Unlink(this);
}

void FrContentPart::StateChanged(uint32_t now, uint32_t changed) {
    if (changed & FRAME_STATE_FOCUS) {
        const bool focused = (now & FRAME_STATE_FOCUS) != 0;
        ShowCaret(this, focused);
        s_caretOn = true;
        s_caretTime = 0;
        const uint32_t id = Owner()->msg.m_id;
        if (focused)
            s_caretFrame = id;
        else if (s_caretFrame == id)
            s_caretFrame = 0;
    }
    if (FrameStateVisibilityChanged(now, changed))
        InvalidateSubtree(Owner());
}

float FrameContentEffectiveOpacity(const Frame* frame) {
    float e = 1.0f;
    for (; frame; frame = frame->relation.GetParent()) {
        e *= frame->content.m_opacity;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return std::clamp(e, 0.0f, 1.0f);
}

void FrameSetContentModelTransform(uint32_t frameId, HGrModel model) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(model, "model");
    if (!frame || !model)
        return;
    FrContentPart& part = frame->content;
    const void* object = ModelIdentity(model);
    for (unsigned layer = 0; layer < part.m_layers.size(); ++layer)
        for (HGrModel held : part.m_layers[layer])
            if (ModelIdentity(held) == object) {
                FrOwnTransform* own = OwnOf(&part, held);
                if (!own) {
                    part.m_own.push_back(FrOwnTransform{object, {}, 0, {}, false});
                    own = &part.m_own.back();
                }
                const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_WORLD);
                memcpy(own->own, top->m, sizeof(own->own));
                own->ownFlags = top->flags;
                const FrameRect& at = LayerRect(frame, layer);
                const float corner[3] = {FrameAlignToPixel(at.left), FrameAlignToPixel(at.bottom), 0};
                WritePlaced(own, held, corner);
                return;
            }
    GrModelSetTransform(model, 0); // not in a layer (yet): its own transform is all it has
}

HGrModel FrameContentBackdropModel(const Frame* frame) {
    return frame->content.m_backdrop ? frame->content.m_backdrop->model : nullptr;
}

HGrMaterial FrameContentBackdropMaterial() {
    return s_material;
}

const std::vector<HGrModel>* FrameContentLayer(const Frame* frame, unsigned layer) {
    return layer < frame->content.m_layers.size() ? &frame->content.m_layers[layer] : nullptr;
}

void FrameContentRectsChanged(Frame* frame, bool frameChanged, bool clientChanged, bool) {
    if (!frameChanged && !clientChanged)
        return;
    FrContentPart& part = frame->content;
    const FrameRect& fr = frame->rect.m_frame;
    const FrameRect& cr = frame->rect.m_client;
    const FrameVec2 frameSize = {fr.right - fr.left, fr.top - fr.bottom};
    const FrameVec2 clientSize = {cr.right - cr.left, cr.top - cr.bottom};
    // The draw list's viewports follow the rectangles; a move keeps the models and
    // places them anew, a resize rebuilds them.
    FrameCacheDiscardList();
    PlaceLayers(frame, 0xFFFFFFFF);
    if (frameSize.x != part.m_frameSize.x || frameSize.y != part.m_frameSize.y || clientSize.x != part.m_clientSize.x ||
        clientSize.y != part.m_clientSize.y)
        Invalidate(&part, 0xFFFFFFFF);
    part.m_frameSize = frameSize;
    part.m_clientSize = clientSize;
}

void FrameContentCloseReleased() {
    std::vector<HGrModel> models;
    models.swap(s_closeLater);
    for (HGrModel model : models)
        HandleClose(model);
}

void FrameHoldCaretForTests(bool hold) {
    s_caretHeld = hold;
    if (hold && !s_caretOn) {
        if (s_caretFrame && FrameIsValid(s_caretFrame))
            ShowCaret(&g_frameIds.GetRef(s_caretFrame)->content, true);
        s_caretOn = true;
    }
}

void FrameContentAdvance(float elapsed) {
    FrameContentCloseReleased();
    // 1. The frames stale when the pass begins; those made stale meanwhile wait.
    std::vector<uint32_t> stale;
    for (FrContentPart* part = s_rebuild.Head(); part; part = s_rebuild.Next(part))
        stale.push_back(part->Owner()->msg.m_id);
    for (uint32_t id : stale)
        if (FrameIsValid(id)) {
            FrContentPart* part = &g_frameIds.GetRef(id)->content;
            if (s_rebuild.IsLinked(part) && part->m_invalid)
                Rebuild(part);
        }
    // 2. Frames whose destroying fade ended in the last pass.
    while (FrContentPart* part = s_pendingDestroy.Head()) {
        s_pendingDestroy.Unlink(part);
        FrameDestroy(part->Owner()->msg.m_id);
    }
    // 3. The caret blinks.
    s_caretTime += elapsed;
    if (s_caretTime > 0.5f && !s_caretHeld) {
        if (s_caretFrame && FrameIsValid(s_caretFrame))
            ShowCaret(&g_frameIds.GetRef(s_caretFrame)->content, !s_caretOn);
        s_caretOn = !s_caretOn;
        s_caretTime = 0;
    }
    // 4. Fades.
    std::vector<uint32_t> fading;
    for (FrContentPart* part = s_fades.Head(); part; part = s_fades.Next(part))
        fading.push_back(part->Owner()->msg.m_id);
    for (uint32_t id : fading) {
        if (!FrameIsValid(id))
            continue;
        Frame* frame = g_frameIds.GetRef(id);
        FrContentPart& part = frame->content;
        if (!s_fades.IsLinked(&part))
            continue;
        FrContentFade& fade = part.m_fade;
        fade.elapsed += elapsed;
        const float opacity =
            fade.seconds > 0 ? fade.source + std::min(fade.elapsed / fade.seconds, 1.0f) * (fade.target - fade.source)
                             : fade.target;
        if (part.m_opacity != opacity) {
            part.m_opacity = opacity;
            ApplyOpacity(frame, FrameContentEffectiveOpacity(frame));
        }
        if (!FrameIsValid(id) || !s_fades.IsLinked(&part) || fade.elapsed < fade.seconds)
            continue;
        const uint32_t flags = fade.flags;
        if (flags & FRAME_FADE_DESTROY)
            s_pendingDestroy.LinkBefore(&part); // leaves the fade list too
        else
            s_fades.Unlink(&part);
        if (flags & FRAME_FADE_FOCUS)
            FrameSetFocus(id);
    }
    // 5. Backdrops easing in.
    for (FrBackdrop* backdrop = s_backdrops.Head(); backdrop;) {
        FrBackdrop* next = s_backdrops.Next(backdrop);
        backdrop->elapsed += elapsed;
        if (backdrop->model)
            GrModelSetAlpha(backdrop->model, BackdropAlpha(backdrop->elapsed));
        if (backdrop->elapsed >= BACKDROP_SECONDS)
            s_backdrops.Unlink(backdrop);
        backdrop = next;
    }
}

// ---- the frame API ------------------------------------------------------------------------------

void FrameSetContentModels(uint32_t frameId, unsigned modelCount, const HGrModel* models, uint32_t layer) {
    Frame* frame = RequireLayer(frameId, layer);
    ASSERTMSG(!modelCount || models, "!modelCount || models");
    if (!frame || !modelCount || !models)
        return;
    AddModels(frame, layer, modelCount, models, true);
}

void FrameContentCommand(uint32_t frameId, uint32_t kind, uint32_t value, const float rect[4], uint32_t layer,
                         HGrModel* modelOut) {
    Frame* frame = RequireLayer(frameId, layer);
    ASSERTMSG(rect, "rect");
    if (!frame || !rect)
        return;
    const FrameRect aligned = FrameAlignRect(FrameRect{rect[0], rect[1], rect[2], rect[3]});
    FrameMsgContent msg = {kind, value, {aligned.left, aligned.bottom, aligned.right, aligned.top}, layer, modelOut};
    FrameDispatch(frame, FRAME_MSG_CONTENT, &msg, nullptr);
}

void FrameInvalidateContent(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId))
        Invalidate(&frame->content, 0xFFFFFFFF);
}

void FrameInvalidateContentLayers(uint32_t frameId, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(flags, "flags");
    if (frame && flags)
        Invalidate(&frame->content, flags);
}

void FrameSetOpacity(uint32_t frameId, float opacity) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(opacity >= 0.0f, "opacity >= 0");
    ASSERTMSG(opacity <= 1.0f, "opacity <= 1");
    if (!frame || !(opacity >= 0.0f) || !(opacity <= 1.0f))
        return;
    SetOpacity(frame, opacity);
}

float FrameGetOpacity(uint32_t frameId) {
    if (!frameId)
        return 0; // no frame, nothing shown
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->content.m_opacity : 0.0f;
}

void FrameFadeOpacity(uint32_t frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(sourceOpacity >= 0, "sourceOpacity >= 0");
    ASSERTMSG(sourceOpacity <= 1, "sourceOpacity <= 1");
    ASSERTMSG(targetOpacity >= 0, "targetOpacity >= 0");
    ASSERTMSG(targetOpacity <= 1, "targetOpacity <= 1");
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    if (!frame || !(sourceOpacity >= 0) || !(sourceOpacity <= 1) || !(targetOpacity >= 0) || !(targetOpacity <= 1) ||
        !(seconds >= 0))
        return;
    const uint32_t id = frame->msg.m_id;
    FrContentPart& part = frame->content;
    s_fades.Unlink(&part); // a new fade replaces the running one
    if (flags & FRAME_FADE_FROM_SOURCE) {
        SetOpacity(frame, sourceOpacity);
        if (!FrameIsValid(id))
            return;
    }
    part.m_fade = {seconds, 0, flags, sourceOpacity, targetOpacity};
    part.m_fade.elapsed = FadeElapsedAt(part.m_fade, part.m_opacity);
    s_fades.LinkAfter(&part); // at the head
}

// ---- models built here ----------------------------------------------------------------------------

namespace {

// The layer must be open for the frame before anything is built for it.
Frame* RequireOpenLayer(uint32_t frameId, uint32_t layer) {
    Frame* frame = RequireLayer(frameId, layer);
    if (!frame)
        return nullptr;
    const bool open = s_rebuildFrame == frame && (s_layerInvalid & 1u << layer);
    ASSERTMSG(open, "s_layerInvalid & 1 << layer");
    return open ? frame : nullptr;
}

// The layer takes the built model; the caller gets a reference of its own when asked.
void AddBuilt(Frame* frame, uint32_t layer, HGrModel model, HGrModel* modelOut) {
    if (modelOut)
        *modelOut = nullptr;
    if (!model)
        return;
    if (modelOut)
        *modelOut = (HGrModel)HandleDuplicate(model);
    AddModels(frame, layer, 1, &model, false);
}

bool ArtDimsValid(const ImgDims& artDims) {
    const bool x = MathIsPow2(artDims.x), y = MathIsPow2(artDims.y), order = artDims.x >= artDims.y;
    ASSERTMSG(x, "MathIsPow2(artDims.x)");
    ASSERTMSG(y, "MathIsPow2(artDims.y)");
    ASSERTMSG(order, "artDims.x >= artDims.y");
    return x && y && order;
}

// The checks the art setters share; the frame when they pass.
Frame* RequireArt(uint32_t frameId, const float rect[4], const char16_t* artFilename, const ImgDims& artDims,
                  uint32_t layer, HGrModel* modelOut) {
    if (modelOut)
        *modelOut = nullptr;
    ASSERTMSG(rect, "rect");
    ASSERTMSG(artFilename, "artFilename");
    Frame* frame = RequireOpenLayer(frameId, layer);
    if (!frame || !rect || !artFilename || !ArtDimsValid(artDims))
        return nullptr;
    return frame;
}

FrameRect Snapped(const float rect[4]) {
    return FrameAlignRect(FrameRect{rect[0], rect[1], rect[2], rect[3]});
}

void SetText(Frame* frame, const char16_t* text, uint32_t maxChars, const FrameRect& rect, uint32_t layoutFlags,
             int32_t style, uint32_t fontFlags, uint32_t color, FrameTextParams* params, TArray<HGrModel>* models,
             uint32_t layer) {
    TArray<HGrModel> made;
    FrameTextLayout(style == FRAME_TEXT_STYLE_DEFAULT ? frame->text.m_style : style, text, maxChars, rect, layoutFlags,
                    fontFlags, color, params, &made);
    if (!made.Count())
        return;
    if (models) {
        // The caller keeps these references; the layer takes its own.
        ArrayAppend(models, made.Data(), made.Count());
        AddModels(frame, layer, made.Count(), made.Data(), true);
    } else {
        AddModels(frame, layer, made.Count(), made.Data(), false);
    }
}

} // namespace

void FrameSetContentImage(uint32_t frameId, const float rect[4], HFrameImageList imageList, uint32_t imageIndex,
                          uint32_t layer, HGrModel* modelOut) {
    if (modelOut)
        *modelOut = nullptr;
    ASSERTMSG(rect, "rect");
    Frame* frame = RequireOpenLayer(frameId, layer);
    if (!frame || !rect)
        return;
    FrameVec2 texDims, texPos;
    HGrMaterial material = FrameImageListGetImage(imageList, imageIndex, &texDims, &texPos);
    if (!material)
        return;
    HGrModel model = FrameModelQuad(Snapped(rect), material, texPos, texDims);
    HandleClose(material);
    AddBuilt(frame, layer, model, modelOut);
}

void FrameSetContentMaterial(uint32_t frameId, const float rect[4], HGrMaterial material, FrameVec2 texDims,
                             FrameVec2 texPos, uint32_t layer, HGrModel* modelOut) {
    if (modelOut)
        *modelOut = nullptr;
    ASSERTMSG(rect, "rect");
    ASSERTMSG(material, "material");
    Frame* frame = RequireOpenLayer(frameId, layer);
    if (!frame || !rect || !material)
        return;
    AddBuilt(frame, layer, FrameModelQuad(Snapped(rect), material, texPos, texDims), modelOut);
}

void FrameSetContentArt(uint32_t frameId, const float rect[4], const char16_t* artFilename, const ImgDims& artDims,
                        FrameVec2 srcPos, FrameVec2 srcSize, uint32_t texOp, uint32_t flags, uint32_t layer,
                        HGrModel* modelOut) {
    Frame* frame = RequireArt(frameId, rect, artFilename, artDims, layer, modelOut);
    if (!frame)
        return;
    AddBuilt(frame, layer, FrameModelArt(Snapped(rect), artFilename, artDims, srcPos, srcSize, texOp, flags), modelOut);
}

void FrameSetContentArtSliced(uint32_t frameId, const float rect[4], const FrameSlices& slices,
                              const char16_t* artFilename, const ImgDims& artDims, uint32_t texOp, uint32_t flags,
                              uint32_t layer, HGrModel* modelOut) {
    Frame* frame = RequireArt(frameId, rect, artFilename, artDims, layer, modelOut);
    if (!frame)
        return;
    AddBuilt(frame, layer, FrameModelArtSliced(Snapped(rect), slices, artFilename, artDims, texOp, flags), modelOut);
}

void FrameSetContentArtSlicedThirds(uint32_t frameId, const float rect[4], const char16_t* artFilename,
                                    const ImgDims& artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* modelOut) {
    const float x = (float)artDims.x / 3, y = (float)artDims.y / 3;
    FrameSetContentArtSliced(frameId, rect, FrameSlices{x, y, x, y}, artFilename, artDims, texOp, flags, layer,
                             modelOut);
}

void FrameSetContentOutline(const FrameContentOutline& outline) {
    if (outline.modelOut)
        *outline.modelOut = nullptr;
    Frame* frame = RequireOpenLayer(outline.frameId, outline.layer);
    if (!frame)
        return;
    AddBuilt(frame, outline.layer, FrameModelOutline(FrameAlignRect(outline.rect), outline.color, outline.pattern),
             outline.modelOut);
}

void FrameSetContentText(uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer) {
    ASSERTMSG(text, "text");
    Frame* frame = RequireOpenLayer(frameId, layer);
    if (!frame || !text)
        return;
    SetText(frame, text, maxChars, rect, layoutFlags, style, fontFlags, color, params, models, layer);
}

void FrameSetContentTextParams(uint32_t frameId, const FrameMsgText* record) {
    ASSERTMSG(record, "record");
    if (!record)
        return;
    ASSERTMSG(record->text, "text");
    Frame* frame = RequireOpenLayer(frameId, TEXT_LAYER);
    if (!frame || !record->text)
        return;
    const FrameRect rect = {record->rect[0], record->rect[1], record->rect[2], record->rect[3]};
    SetText(frame, record->text, record->maxChars, rect, record->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
            record->fontFlags, 0, (FrameTextParams*)record->params, (TArray<HGrModel>*)record->models, TEXT_LAYER);
}

int32_t FrameContentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId != FRAME_MSG_CONTENT || !msg)
        return FrameDefProc(hdr, msg, result);
    const FrameMsgContent* add = (const FrameMsgContent*)msg;
    ASSERTMSG(add->layer < FRAME_CONTENT_LAYERS, "add.layer < arrsize(s_layerColor)");
    if (add->modelOut)
        *add->modelOut = nullptr;
    if (add->layer >= FRAME_CONTENT_LAYERS)
        return 0;
    Frame* frame = RequireOpenLayer(hdr->frameId, add->layer);
    if (!frame)
        return 0;
    AddBuilt(frame, add->layer, FrameModelSolid(Snapped(add->rect), s_layerColor[add->layer]), add->modelOut);
    return 1;
}
