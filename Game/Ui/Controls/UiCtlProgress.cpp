// UiCtlProgress: what the game's progress bars share, and the action bar (see
// UiCtlProgress.h).
#include "Game/Ui/Controls/UiCtlProgressLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Turns a bar's value, skin and timers into content models, and implements the action bar on top
// of those shared parts. The arithmetic functions are pure; the UiCtlBuild functions use their
// results to create models and append them to the caller's list, which UiCtlRelease later closes.
// For the action bar, a draw message rebuilds the invalidated layers, ticks advance the skin fade
// and the blink, and ApplyAlphas writes the resulting levels into the models. The class's register
// message must load the shared fills before a bar draws an art skin, and s_bars lets
// UiCtlProgressGetInfo find a live bar by its frame id.
std::unordered_map<uint32_t, UiCtlBar*> s_bars;

// Shared by its users and loaded only while s_rateArrowRefs is above zero.
HFrameImageList s_rateArrows;
unsigned s_rateArrowRefs; // sm_referenceCount
constexpr float ARROW_IMAGE_WIDTH = 10, ARROW_IMAGE_HEIGHT = 16;

// The layer flags of art quads, with 0x08 so a fill is tinted (and faded) by its model's colour.
constexpr uint32_t ART_LAYER_FLAGS = 0x1A;
constexpr uint32_t PLAIN_FILLED = 0xFFFF00FF, PLAIN_EMPTY = 0xFF800080;

void Path(char16_t (&path)[16], uint32_t fileId) {
    FileIdToPath(path, fileId);
}

} // namespace

// ---- the bars' arithmetic ---------------------------------------------------------------------

float UiCtlProgressFade(float remaining, float duration) {
    // A fade without length counts as finished; this also keeps the division below from a zero
    // divisor.
    if (duration <= 0)
        return 1;
    // The progress is clamped before the curve: past either end the cubic turns back, so
    // a tick that overshoots the end would otherwise jump the fade back to its start.
    float c = 1 - remaining / duration;
    c = c < 0 ? 0 : c > 1 ? 1 : c;
    // Smoothstep, with a flat slope at both ends: with 0.75 of a 1 second fade remaining, c is
    // 0.25 and the result 0.15625.
    return 3 * c * c - 2 * c * c * c;
}

// Blends the four bytes separately over half a second, so no channel carries into its neighbour.
// Halfway through, a byte going from 0 to 255 is 127.5 and is floored to 127.
uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float remaining) {
    const float f = UiCtlProgressFade(remaining, 0.5f);
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const float a = (float)((from >> shift) & 0xFF), b = (float)((to >> shift) & 0xFF);
        out |= (uint32_t)std::floor(a + (b - a) * f) << shift;
    }
    return out;
}

bool UiCtlProgressBlinkLevel(float t, float* level) {
    if (t < 0.2f) {
        *level = UiCtlProgressFade(0.2f - t, 0.2f);
        return true;
    }
    if (t < 1.2f) {
        *level = UiCtlProgressFade(t - 0.2f, 1);
        return true;
    }
    *level = 0;
    return false;
}

// COLOR_IDS as the colour means that no team colour is given, and the skin alone picks the fill.
// Index 7 is skipped in that mapping: skin 7 gives 8 and skin 8 gives 9. A team colour is honoured
// for skin 5 only. FILL_SOURCE_INDICES is the answer when no fill matches.
uint32_t UiCtlProgressStatFill(uint32_t skin, uint32_t colorId) {
    if (colorId == COLOR_IDS) {
        if (skin <= 6)
            return skin;
        if (skin == 7)
            return 8;
        if (skin == 8)
            return 9;
        return FILL_SOURCE_INDICES;
    }
    ASSERTMSG(colorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST),
              "m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
    if (skin == 5 && colorId < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)
        return FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + colorId;
    return FILL_SOURCE_INDICES;
}

float UiCtlProgressPlainSplit(float left, float right, uint32_t value, uint32_t maximum) {
    // With no maximum the split sits at the left edge, so the whole bar is drawn as empty.
    if (!maximum)
        return left;
    return left + (right - left) * (float)value / (float)maximum;
}

// Slides the art along the bar so that its column slice0 lands on the value's boundary, then cuts
// it to the bar. With slices 180 and 186 in art 256 wide, a bar from 0 to 106 at half has its
// boundary at 50; the art starts at -130, and one piece shows columns 130 to 236.
UiCtlFillGeometry UiCtlProgressFillGeometry(float left, float right, uint32_t value, uint32_t maximum, float artWidth,
                                            float slice0, float slice1) {
    UiCtlFillGeometry g = {};
    const float f = maximum ? (float)value / (float)maximum : 0.0f;
    // The span between the slices is kept out of the scaled length, so at full value it still fits
    // before the right edge.
    const float cap = slice1 - slice0;
    g.boundary = std::round((right - left - cap) * f + left);
    const float start = g.boundary - slice0, end = start + artWidth;
    // On a bar from 0 to 306 at full value the art starts at 120, so 0 to 120 is filled from
    // column 0 to 1 and the rest follows from column 0.
    if (start > left) // the art's first column stretched from the left edge
        g.pieces[g.pieceCount++] = UiCtlFillPiece{left, start, 0, 1};
    // Piece coordinates u0 and u1 are in art pixels counted from the art's start; UiCtlBuildFill
    // converts them to texture units.
    const float from = start > left ? start : left, to = end < right ? end : right;
    if (to > from)
        g.pieces[g.pieceCount++] = UiCtlFillPiece{from, to, from - start, to - start};
    return g;
}

// Places arrows beside the centred text, to its left and stepping leftwards for negative counts,
// to its right for positive ones. With bounds 0 to 200, arrows 10 wide and text 40 wide, +2 gives
// lefts 130 and 140, and -2 gives 60 and 50.
UiCtlArrowRow UiCtlProgressArrowRow(const FrameRect& bounds, int32_t arrows, float arrowHeight, float textWidth,
                                    float imageAspect) {
    UiCtlArrowRow row = {};
    if (!arrows || !(arrowHeight > 0) || !(textWidth >= 0))
        return row;
    const float a = arrowHeight * imageAspect;
    // Widened to 64 bits before negation, as the lowest 32-bit value has no positive counterpart.
    const unsigned n = (unsigned)(arrows < 0 ? -(int64_t)arrows : arrows);
    // One arrow width more than the row needs, so a row pushed against the edge keeps a gap of one
    // arrow.
    const float total = (float)(n + 1) * a;
    // Without text, a gap one arrow wide is kept in its place.
    const float block = textWidth > 0 ? 2 * a + textWidth : 3 * a;
    const float centre = (bounds.left + bounds.right) / 2, middle = (bounds.bottom + bounds.top) / 2;
    row.width = a;
    row.bottom = middle - arrowHeight / 2;
    row.top = middle + arrowHeight / 2;
    row.image = arrows < 0 ? 0 : 1;
    // The row has room for a fixed number of arrows; larger counts are cut off there.
    const unsigned limit = sizeof(row.lefts) / sizeof(row.lefts[0]);
    if (arrows < 0) {
        const float firstRight = std::max(bounds.left + total, centre - block / 2);
        for (unsigned k = 0; k < n && k < limit; ++k) {
            const float l = firstRight - a * (float)(k + 1);
            if (l < bounds.left || l + a > bounds.right)
                break;
            row.lefts[row.count++] = l;
        }
    } else {
        const float firstLeft = std::min(bounds.right - total, centre + block / 2);
        for (unsigned k = 0; k < n && k < limit; ++k) {
            const float l = firstLeft + a * (float)k;
            if (l < bounds.left || l + a > bounds.right)
                break;
            row.lefts[row.count++] = l;
        }
    }
    return row;
}

// One step of a critically damped spring. smoothTime must not be zero. With level 0, target 1, no
// velocity, smoothTime 1 and dt 0.5, x is 1 and k 0.375, which gives velocity 0.75 and level 0.25.
void UiCtlProgressSpringStep(UiCtlSpring* s, float smoothTime, float dt) {
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) and stays between 0 and 1 for any positive step, so a long tick does
    // not make the spring blow up.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = s->level - s->target;
    const float temp = (s->velocity + omega * change) * dt;
    s->velocity = (s->velocity - omega * temp) * k;
    s->level = s->target + (change + temp) * k;
}

float UiCtlProgressSmoothWidth(float w, float f, float u) {
    // Rounds to whole units of u after taking one unit off each end: w 100, f 0.3 and u 4 give
    // 6.9, rounded to 7, so the width is 28. The floor below keeps an empty bar's width just above
    // zero.
    float n = std::round((w - 2 * u) * f / u);
    if (n < 0.001f)
        n = 0.001f;
    return u * n;
}

// ---- shared building -----------------------------------------------------------------------

void UiCtlBarRegister(UiCtlBar* bar) {
    // The map does not own the bar; it must be unregistered before it is deleted.
    s_bars[bar->frameId] = bar;
}

void UiCtlBarUnregister(UiCtlBar* bar) {
    const auto it = s_bars.find(bar->frameId);
    // Checks the pointer as well as the id, so a bar cannot remove an entry that now belongs to
    // another one.
    if (it != s_bars.end() && it->second == bar)
        s_bars.erase(it);
}

bool UiCtlProgressGetInfo(uint32_t frameId, UiCtlProgressInfo* info) {
    const auto it = s_bars.find(frameId);
    if (it == s_bars.end() || !info)
        return false;
    *info = UiCtlProgressInfo{};
    // The record was reset just before, so fields that the bar's own Info does not fill keep their
    // defaults.
    it->second->Info(info);
    return true;
}

void UiCtlBuildFill(uint32_t frameId, const FrameRect& r, const UiCtlFillSource& s, uint32_t value, uint32_t maximum,
                    uint32_t layer, UiCtlModels* out) {
    // A source whose art did not load has no material, and the fill is simply left out.
    if (!s.material)
        return;
    const UiCtlFillGeometry g =
        UiCtlProgressFillGeometry(r.left, r.right, value, maximum, s.artWidth, s.slice0, s.slice1);
    // Texture units per art pixel: an image spanning 0.5 of the texture with art 256 wide gives
    // 0.5 / 256.
    const float du = (s.u1 - s.u0) / s.artWidth;
    for (unsigned k = 0; k < g.pieceCount; ++k) {
        const UiCtlFillPiece& p = g.pieces[k];
        const float rect[4] = {p.left, r.bottom, p.right, r.top};
        HGrModel model = nullptr;
        FrameSetContentMaterial(frameId, rect, s.material, FrameVec2{(p.u1 - p.u0) * du, s.v1 - s.v0},
                                FrameVec2{s.u0 + p.u0 * du, s.v0}, layer, &model);
        if (model) {
            GrModelSetCategory(model, 6);
            out->push_back(model);
        }
    }
}

void UiCtlBuildPlain(uint32_t frameId, const FrameRect& r, uint32_t value, uint32_t maximum, uint32_t layer,
                     UiCtlModels* out) {
    const float split = UiCtlProgressPlainSplit(r.left, r.right, value, maximum);
    const struct {
        float left, right;
        uint32_t color;
    } parts[2] = {{r.left, split, PLAIN_FILLED}, {split, r.right, PLAIN_EMPTY}};
    for (const auto& part : parts) {
        // At an empty or full value one of the two parts has no width and is skipped.
        if (part.right <= part.left)
            continue;
        HGrMaterial material = GrBuildSolidMaterial(part.color, 0x3E0, 0);
        if (!material)
            continue;
        const float rect[4] = {part.left, r.bottom, part.right, r.top};
        HGrModel model = nullptr;
        FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, &model);
        // The handle made for this part is closed once the content has been set, whether or not a
        // model came back.
        HandleClose(material);
        if (model)
            out->push_back(model);
    }
}

void UiCtlBuildRateArrows(uint32_t frameId, uint32_t layer, const FrameRect& bounds, int32_t arrows,
                          float arrowHeight, float textWidth, UiCtlModels* out) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "contentLayer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(bounds.right >= bounds.left && bounds.top >= bounds.bottom, "MathRectIsValid(boundingRect)");
    ASSERTMSG(0 != arrows, "0 != arrows");
    ASSERTMSG(arrowHeight > 0.0f, "arrowHeight > 0.0f");
    ASSERTMSG(textWidth >= 0.0f, "textWidth >= 0.0f");
    // Nothing is drawn unless UiCtlRateArrowsAcquire has loaded the images.
    if (!arrows || !(arrowHeight > 0) || !s_rateArrows)
        return;
    const UiCtlArrowRow row =
        UiCtlProgressArrowRow(bounds, arrows, arrowHeight, textWidth, ARROW_IMAGE_WIDTH / ARROW_IMAGE_HEIGHT);
    for (unsigned k = 0; k < row.count; ++k) {
        const float rect[4] = {row.lefts[k], row.bottom, row.lefts[k] + row.width, row.top};
        HGrModel model = nullptr;
        FrameSetContentImage(frameId, rect, s_rateArrows, row.image, layer, &model);
        if (model)
            out->push_back(model);
    }
}

void UiCtlBuildArt(uint32_t frameId, const FrameRect& r, uint32_t fileId, uint32_t artSize, float slice,
                   uint32_t texOp, uint32_t layer, UiCtlModels* out) {
    char16_t path[16];
    Path(path, fileId);
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    HGrModel model = nullptr;
    FrameSetContentArtSliced(frameId, rect, FrameSlices{slice, slice, slice, slice}, path, ImgDims{artSize, artSize},
                             texOp, 0, layer, &model);
    if (model)
        out->push_back(model);
}

void UiCtlTurnModels(uint32_t frameId, const UiCtlModels& models) {
    if (models.empty())
        return;
    // The transposed rect {y0, -x1, y1, -x0} turned back upright, as the engine bar turns
    // its own parts (CtlProgressRotateModels), but kept with the frame's placement.
    static const float s_axes[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    // The turn has to be the current world transform while the models are updated; the matching
    // pop restores what was there, so no return may come between the two.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, s_axes[0], s_axes[1], s_axes[2]);
    for (HGrModel model : models)
        FrameSetContentModelTransform(frameId, model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void UiCtlSetAlpha(const UiCtlModels& models, float alpha) {
    // Clamped before the cast, because converting a float outside the byte's range is undefined.
    const float a = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    for (HGrModel model : models)
        GrModelSetAlpha(model, (uint8_t)a);
}

void UiCtlSetColor(const UiCtlModels& models, uint32_t color) {
    for (HGrModel model : models)
        GrModelSetColor(model, &color);
}

// Closes the models and empties the list, so releasing the same list again does nothing.
void UiCtlRelease(UiCtlModels* models) {
    for (HGrModel model : *models)
        HandleCloseSafe(model);
    models->clear();
}

void UiCtlRateArrowsAcquire() {
    // Only the first user loads the images; later ones just add to the count. Each acquire needs
    // one release.
    if (s_rateArrowRefs++)
        return;
    char16_t path[16];
    Path(path, UI_CTL_PROGRESS_RATE_ARROW_FILE);
    s_rateArrows = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{10, 16}, ImgDims{32, 16}, path, 2);
}

void UiCtlRateArrowsRelease() {
    ASSERTMSG(s_rateArrowRefs, "sm_referenceCount");
    // The images are closed when the last user releases them, and a later acquire loads them
    // afresh.
    if (!s_rateArrowRefs || --s_rateArrowRefs)
        return;
    HandleCloseSafe(s_rateArrows);
    s_rateArrows = nullptr;
}

// Records where one image of the list lies in the shared texture. A null list gives a source
// without a material, which UiCtlBuildFill skips.
UiCtlFillSource UiCtlFillSourceOf(HFrameImageList list, uint32_t index, float artWidth, float artHeight, float slice0,
                                  float slice1) {
    UiCtlFillSource s = {};
    FrameVec2 dims = {}, pos = {};
    s.material = list ? FrameImageListGetImage(list, index, &dims, &pos) : nullptr;
    s.u0 = pos.x;
    s.v0 = pos.y;
    s.u1 = pos.x + dims.x;
    s.v1 = pos.y + dims.y;
    s.artWidth = artWidth;
    s.artHeight = artHeight;
    s.slice0 = slice0;
    s.slice1 = slice1;
    return s;
}

UiCtlFillSource UiCtlFillSourceOfFile(uint32_t fileId, float artWidth, float artHeight, float slice0, float slice1) {
    // The file is used whole, so its texture coordinates run from 0 to 1 in both directions.
    UiCtlFillSource s = {nullptr, 0, 0, 1, 1, artWidth, artHeight, slice0, slice1};
    char16_t path[16];
    Path(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS);
    const uint32_t op = 7, layerFlags = ART_LAYER_FLAGS;
    s.material = texture ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0) : nullptr;
    // Closed on both paths; the material has already been built from it by then.
    HandleCloseSafe(texture);
    return s;
}

HFrameImageList UiCtlAtlasCreate(uint32_t width, uint32_t height) {
    return FrameImageListCreate(GR_FORMAT_ARGB8888, 7, ART_LAYER_FLAGS, ImgDims{width, height});
}

void UiCtlAtlasAdd(HFrameImageList list, uint32_t fileId, uint32_t srcX) {
    // The index is taken before the file is loaded, so a file that fails to load still uses up its
    // slot and later images keep their expected numbers.
    const uint32_t index = FrameImageListAllocIndex(list);
    char16_t path[16];
    Path(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS);
    if (texture)
        FrameImageListBltImage(list, index, texture, ImgDims{srcX, 0}, 0, 0);
    HandleCloseSafe(texture);
}

// ---- the action bar ----------------------------------------------------------------------------

namespace {

constexpr uint32_t ACTION_FILL_LAYER = 4, ACTION_FADE_LAYER = 5, ACTION_TEXT_LAYER = 6, ACTION_FRAME_LAYER = 8,
                   ACTION_BLINK_LAYER = 9;
constexpr float ACTION_SKIN_FADE = 0.3f;
// Both the idle value and the number of blink modes: modes 0 and 1 index the blink art, so every
// use tests for a smaller value first.
constexpr uint32_t BLINK_NONE = 2;

HFrameImageList s_actionAtlas;
UiCtlFillSource s_actionFills[UI_CTL_PROGRESS_ACTION_SKINS];

// The state of one action bar. Its models are kept per content layer, so a redraw of one layer can
// release and rebuild that layer without touching the others.
struct ActionBar : UiCtlBar {
    UiCtlModels models[FRAME_CONTENT_LAYERS];
    float textSize = 16;
    float opacity = 1.0f;
    float skinFadeRemaining = 0;
    // A value of UI_CTL_PROGRESS_ACTION_SKINS means no art skin: the current skin then draws plain
    // colours, and a previous skin is not faded.
    uint32_t previousSkin = UI_CTL_PROGRESS_ACTION_SKINS;
    uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
    float blinkLevel = 0;
    float blinkTime = 0;
    uint32_t blinkMode = BLINK_NONE;
    bool subscribed = false;

    ~ActionBar() override {
        for (UiCtlModels& layer : models)
            UiCtlRelease(&layer);
    }
    // The outgoing skin's alpha runs against the fade: at full opacity it is 255 with 0.3 seconds
    // left, 127.5 with 0.15 left and 0 at the end.
    float FadingAlpha() const {
        return (1 - UiCtlProgressFade(skinFadeRemaining, ACTION_SKIN_FADE)) * opacity * 255;
    }
    void Info(UiCtlProgressInfo* info) const override {
        info->fill = skin;
        info->previousFill = previousSkin;
        info->fadeRemaining = skinFadeRemaining;
        info->fadingAlpha = skinFadeRemaining > 0 && !models[ACTION_FADE_LAYER].empty() ? (uint8_t)FadingAlpha() : 0;
        info->blinkLevel = blinkLevel;
        info->blinkMode = blinkMode;
    }
    // Every content model at the opacity; the fading skin and the blink by their levels.
    void ApplyAlphas() {
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (layer != ACTION_FADE_LAYER && layer != ACTION_BLINK_LAYER)
                UiCtlSetAlpha(models[layer], opacity * 255);
        UiCtlSetAlpha(models[ACTION_FADE_LAYER], FadingAlpha());
        UiCtlSetAlpha(models[ACTION_BLINK_LAYER], opacity * 255 * blinkLevel);
    }
    // The flag is not cleared again, so the bar subscribes to ticks at most once and goes on
    // receiving them after its effects end.
    void Subscribe() {
        if (!subscribed)
            FrameSubscribe(frameId, FRAME_MSG_TICK);
        subscribed = true;
    }
};

void ActionDrawSkin(ActionBar* bar, uint32_t skin, const FrameRect& r, const CtlProgressDrawRecord* record,
                    uint32_t layer) {
    if (skin >= UI_CTL_PROGRESS_ACTION_SKINS)
        UiCtlBuildPlain(bar->frameId, r, record->current, record->maximum, layer, &bar->models[layer]);
    else
        UiCtlBuildFill(bar->frameId, r, s_actionFills[skin], record->current, record->maximum, layer,
                       &bar->models[layer]);
}

void ActionDraw(ActionBar* bar, const CtlProgressDrawRecord* record) {
    if (!record)
        return;
    bool vertical = false;
    const FrameRect r = UiCtlBarRect(record->frameRect, &vertical);
    const uint32_t frameId = bar->frameId;
    // Models of invalidated layers are released before anything is built; without this, old and
    // new models would pile up in the same list.
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        if (record->layers & (1u << layer))
            UiCtlRelease(&bar->models[layer]);
    if (record->layers & (1u << ACTION_FILL_LAYER))
        ActionDrawSkin(bar, bar->skin, r, record, ACTION_FILL_LAYER);
    if ((record->layers & (1u << ACTION_FADE_LAYER)) && bar->skinFadeRemaining > 0 &&
        bar->previousSkin < UI_CTL_PROGRESS_ACTION_SKINS)
        ActionDrawSkin(bar, bar->previousSkin, r, record, ACTION_FADE_LAYER);
    // Text is left out on vertical bars and where the bar is too low for the font.
    if ((record->layers & (1u << ACTION_TEXT_LAYER)) && !vertical && record->text &&
        r.top - r.bottom >= UI_CTL_TEXT_MIN_FONT_HEIGHTS * FrameGetFontHeight(frameId)) {
        // The text call fills an array type of its own, so its models are copied into the layer's
        // list to be faded and released with the others.
        TArray<HGrModel> text;
        FrameSetContentText(frameId, record->text, 0xFFFFFFFF, r, FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V,
                            UI_CTL_TEXT_STYLE, 0x40, UI_CTL_TEXT_COLOR, nullptr, &text, ACTION_TEXT_LAYER);
        for (HGrModel model : text)
            bar->models[ACTION_TEXT_LAYER].push_back(model);
    }
    const FrameRect around = UiCtlGrow(r, 3, 3, 4, 2);
    if (record->layers & (1u << ACTION_FRAME_LAYER))
        UiCtlBuildArt(frameId, around, UI_CTL_PROGRESS_ACTION_FRAME_FILE, 32, 16, 7, ACTION_FRAME_LAYER,
                      &bar->models[ACTION_FRAME_LAYER]);
    if ((record->layers & (1u << ACTION_BLINK_LAYER)) && bar->blinkMode < BLINK_NONE)
        UiCtlBuildArt(frameId, around, UI_CTL_PROGRESS_BLINK_FILES[bar->blinkMode], 32, 16, 4, ACTION_BLINK_LAYER,
                      &bar->models[ACTION_BLINK_LAYER]);
    // The rectangle from UiCtlBarRect is built on as if the bar were horizontal, so the new models
    // are turned once they exist.
    if (vertical)
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (record->layers & (1u << layer))
                UiCtlTurnModels(frameId, bar->models[layer]);
    // Needed after each draw, since new models have not yet been given the opacity and effect
    // levels.
    bar->ApplyAlphas();
}

// Advances both timers. When one runs out, its layer is invalidated, and the next draw then
// releases the models without building new ones.
void ActionTick(ActionBar* bar, float elapsed) {
    if (bar->skinFadeRemaining > 0) {
        bar->skinFadeRemaining -= elapsed;
        if (bar->skinFadeRemaining <= 0) {
            bar->skinFadeRemaining = 0;
            FrameInvalidateContentLayers(bar->frameId, 1u << ACTION_FADE_LAYER);
        }
    }
    if (bar->blinkMode < BLINK_NONE) {
        bar->blinkTime += elapsed;
        if (!UiCtlProgressBlinkLevel(bar->blinkTime, &bar->blinkLevel)) {
            bar->blinkMode = BLINK_NONE;
            FrameInvalidateContentLayers(bar->frameId, 1u << ACTION_BLINK_LAYER);
        }
    }
    bar->ApplyAlphas();
}

void ActionSetSkin(ActionBar* bar, uint32_t skin) {
    ASSERTMSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    if (skin > UI_CTL_PROGRESS_ACTION_SKINS || skin == bar->skin)
        return;
    const bool fade = bar->skin < UI_CTL_PROGRESS_ACTION_SKINS && skin < UI_CTL_PROGRESS_ACTION_SKINS;
    bar->previousSkin = fade ? bar->skin : UI_CTL_PROGRESS_ACTION_SKINS;
    bar->skinFadeRemaining = fade ? ACTION_SKIN_FADE : 0;
    bar->skin = skin;
    if (fade)
        bar->Subscribe();
    FrameInvalidateContentLayers(bar->frameId, (1u << ACTION_FILL_LAYER) | (1u << ACTION_FADE_LAYER));
}

void ActionClassStart() {
    ASSERTMSG(!s_actionFills[0].material, "!ptr->material");
    s_actionAtlas = UiCtlAtlasCreate(256, 16);
    for (uint32_t k = 0; k < UI_CTL_PROGRESS_ACTION_SKINS; ++k) {
        UiCtlAtlasAdd(s_actionAtlas, UI_CTL_PROGRESS_ACTION_FILL_FILES[k], 0);
        // Index k is right only because the atlas is new and its images are added in skin order.
        s_actionFills[k] = UiCtlFillSourceOf(s_actionAtlas, k, 256, 16, 180, 186);
    }
}

void ActionClassEnd() {
    // The sources are closed and reset before the atlas they came from, which leaves them empty
    // for the next class start.
    for (UiCtlFillSource& s : s_actionFills) {
        ASSERTMSG(s.material, "ptr->material");
        HandleCloseSafe(s.material);
        s = UiCtlFillSource{};
    }
    HandleCloseSafe(s_actionAtlas);
    s_actionAtlas = nullptr;
}

} // namespace

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // This first switch takes the messages that need no bar, or that create and destroy it; create
    // and destroy then carry on to the default handler.
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlProgressProc;
            return 0;
        }
        case FRAME_MSG_CLASS_REGISTER:
            ActionClassStart();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ActionClassEnd();
            return 0;
        case FRAME_MSG_CREATE: {
            ActionBar* bar = new ActionBar;
            bar->frameId = hdr->frameId;
            FrameSetCustomOpacity(hdr->frameId, 1); // the bar sets its models' alphas itself
            UiCtlBarRegister(bar);
            *hdr->param = bar;
            break;
        }
        case FRAME_MSG_DESTROY:
            if (ActionBar* bar = (ActionBar*)*hdr->param) {
                // Taken out of the map before deletion, so a lookup cannot reach a freed bar.
                UiCtlBarUnregister(bar);
                delete bar;
            }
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
        default:
            break;
    }
    // Read after the first switch, so on create it is the new bar and on destroy it is already
    // null.
    ActionBar* bar = hdr->frameId && hdr->param ? (ActionBar*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
            if (bar && msg)
                ActionTick(bar, ((const FrameMsgTick*)msg)->smoothedElapsed);
            break;
        case FRAME_MSG_OPACITY:
            if (bar && msg) {
                bar->opacity = *(const float*)msg;
                bar->ApplyAlphas();
            }
            return 0;
        case 78:
            ASSERTMSG(bar, "ptr");
            if (bar)
                ActionDraw(bar, (const CtlProgressDrawRecord*)msg);
            return 0;
        case 79: {
            // The argument is a set of bits carried in the pointer itself and is never
            // dereferenced. A value of 5 redraws the fill, fade and text layers, while 4 redraws
            // the text alone.
            const uint32_t bits = (uint32_t)(uintptr_t)msg;
            uint32_t layers = 0;
            if (bits & 3)
                layers |= (1u << ACTION_FILL_LAYER) | (1u << ACTION_FADE_LAYER);
            if (bits & 4)
                layers |= 1u << ACTION_TEXT_LAYER;
            if (layers)
                FrameInvalidateContentLayers(hdr->frameId, layers);
            return 0;
        }
        case 80:
        case 81:
            if (bar) {
                // Message 80 gives mode 0 and 81 gives mode 1. Level and time go back to zero, so
                // a new blink replaces one still running.
                bar->blinkMode = hdr->msgId - 80;
                bar->blinkLevel = 0;
                bar->blinkTime = 0;
                bar->Subscribe();
                FrameInvalidateContentLayers(hdr->frameId, 1u << ACTION_BLINK_LAYER);
            }
            return 0;
        case 82:
            // Here too the pointer value itself is the skin number.
            if (bar)
                ActionSetSkin(bar, (uint32_t)(uintptr_t)msg);
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
