// UiCtlProgressStat: the stat bar, the fill bar and the smooth bar (see UiCtlProgress.h).
#include "Game/Ui/Controls/UiCtlProgressLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <cstring>

namespace {

// ---- the stat bar ----------------------------------------------------------------------------

constexpr uint32_t STAT_FILL_LAYER = 4, STAT_SECOND_LAYER = 5, STAT_FRAME_LAYER = 6, STAT_TEXT_LAYER = 8,
                   STAT_FLAG_LAYER = 9;
// Seconds. StatSelectFill starts the countdown at this value and FadingAlpha divides by the same
// one, so both have to use the constant.
constexpr float STAT_FILL_FADE = 0.2f;
// An index into s_statFills, here the eighth entry of UI_CTL_PROGRESS_STAT_FILL_FILES. Reordering
// that table changes the art of the secondary fill.
constexpr uint32_t STAT_SECONDARY_FILL = 7;
constexpr float STAT_DIM_ALPHA = 60;
// UI units added on both the left and the right of the text rect, so the text's centre stays where
// it was.
constexpr float TEXT_UNCLIPPED = 5000;

HFrameImageList s_statAtlas;
// Shared by the stat bars and indexed by fill number: 0 to 9 are the fill files, 10 to 17 the team
// colours. A non-null material in entry 0 also marks the class as started.
UiCtlFillSource s_statFills[FILL_SOURCE_INDICES];

// The state of one stat bar, made on create, deleted on destroy and reached through the frame's
// param. The message handlers change fields and invalidate layers; the models are built later, in
// StatDraw.
struct StatBar : UiCtlBar {
    // Seconds left of the cross-fade, 0 when none runs. The tick clamps it at 0.
    float fillFadeRemaining = 0;
    uint32_t previousFill = FILL_SOURCE_INDICES;
    // The outgoing fill's models, kept between draws because each tick of a fade changes their
    // alpha. The handles of the other layers last only for one StatDraw call.
    UiCtlModels fading;
    uint32_t fill = FILL_SOURCE_INDICES;
    // No maximum exceeds this start value, so the test against the maximum in StatDraw fails and
    // no secondary fill shows until message 81 sets one.
    uint32_t secondary = 0xFFFFFFFF;
    int32_t rate = 0;
    uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t colorId = COLOR_IDS;
    // Grows and does not shrink, so the rate arrows keep their distance when the text gets
    // shorter, say from "100" to "99".
    float widestText = 0;
    uint32_t flags = 0;
    bool subscribed = false;

    ~StatBar() override { UiCtlRelease(&fading); }
    // Falls from 255 at the start of the fade to 0 at its end. Halfway, with 0.1 s left, the
    // smoothstep is 0.5 and the alpha 127.5.
    float FadingAlpha() const { return (1 - UiCtlProgressFade(fillFadeRemaining, STAT_FILL_FADE)) * 255; }
    void Info(UiCtlProgressInfo* info) const override {
        info->fill = fill;
        info->previousFill = previousFill;
        info->fadeRemaining = fillFadeRemaining;
        info->fadingAlpha = fillFadeRemaining > 0 && !fading.empty() ? (uint8_t)FadingAlpha() : 0;
    }
};

// Runs after the skin or the colour id has been stored. An unchanged result returns early, so a
// repeated message neither restarts a running fade nor forces a redraw.
void StatSelectFill(StatBar* bar) {
    const uint32_t fill = UiCtlProgressStatFill(bar->skin, bar->colorId);
    if (fill == bar->fill)
        return;
    // Both ends must be textured, since the plain bar has no entry in s_statFills to fade from or
    // to. Dim bars are left out because the fade's alpha would replace their fixed one.
    const bool fade = bar->fill < FILL_SOURCE_INDICES && fill < FILL_SOURCE_INDICES &&
                      !FrameTestStyles(bar->frameId, UI_CTL_PROGRESS_STYLE_DIM);
    // A change in the middle of a fade starts over from the fill that was coming in; the older
    // outgoing fill is dropped at the next draw of the second layer.
    bar->previousFill = fade ? bar->fill : FILL_SOURCE_INDICES;
    bar->fillFadeRemaining = fade ? STAT_FILL_FADE : 0;
    bar->fill = fill;
    // The subscription is made once and kept after the fade, as the tick handler does nothing
    // while no time remains. The flag prevents a second subscription.
    if (fade && !bar->subscribed) {
        FrameSubscribe(bar->frameId, FRAME_MSG_TICK);
        bar->subscribed = true;
    }
    // The new fill is drawn in one layer and the outgoing one in the other. Without a fade the
    // second layer still has to be redrawn, which releases models left from an earlier fade.
    FrameInvalidateContentLayers(bar->frameId, (1u << STAT_FILL_LAYER) | (1u << STAT_SECOND_LAYER));
}

// Builds only the layers whose bits are set in the record. Each part is laid out on the horizontal
// rect first; turning and dimming come last, when the models exist.
void StatDraw(StatBar* bar, const CtlProgressDrawRecord* record) {
    const uint32_t frameId = bar->frameId;
    bool vertical = false;
    const FrameRect r = UiCtlBarRect(record->frameRect, &vertical);
    // One list per layer, so that the loop at the end can treat them alike. The handles are
    // released before the function returns.
    UiCtlModels models[FRAME_CONTENT_LAYERS];
    const auto asked = [&](uint32_t layer) { return (record->layers & (1u << layer)) != 0; };
    if (asked(STAT_FILL_LAYER)) {
        if (bar->fill < FILL_SOURCE_INDICES)
            UiCtlBuildFill(frameId, r, s_statFills[bar->fill], record->current, record->maximum, STAT_FILL_LAYER,
                           &models[STAT_FILL_LAYER]);
        else
            UiCtlBuildPlain(frameId, r, record->current, record->maximum, STAT_FILL_LAYER, &models[STAT_FILL_LAYER]);
    }
    if (asked(STAT_SECOND_LAYER)) {
        // Released before either branch, so a redraw replaces the old fading models, and a redraw
        // after the fade has ended leaves none.
        UiCtlRelease(&bar->fading);
        // The secondary fill and the cross-fade share this layer, and the secondary fill wins.
        // With a maximum of 100, a secondary value of 40 is drawn, while 100 or more draws none
        // and leaves the layer to a running fade.
        if (bar->secondary < record->maximum) {
            UiCtlBuildFill(frameId, r, s_statFills[STAT_SECONDARY_FILL], bar->secondary, record->maximum,
                           STAT_SECOND_LAYER, &models[STAT_SECOND_LAYER]);
        } else if (bar->fillFadeRemaining > 0 && bar->previousFill < FILL_SOURCE_INDICES) {
            // Drawn with the current value, not the one from when the fade began, so the outgoing
            // fill follows the bar's value.
            UiCtlBuildFill(frameId, r, s_statFills[bar->previousFill], record->current, record->maximum,
                           STAT_SECOND_LAYER, &bar->fading);
            // A redraw in the middle of a fade must take up the current alpha at once; otherwise
            // the new models would show at full strength until the next tick.
            UiCtlSetAlpha(bar->fading, bar->FadingAlpha());
        }
    }
    if (asked(STAT_FRAME_LAYER)) {
        if (FrameTestStyles(frameId, UI_CTL_PROGRESS_STYLE_WIDE_FRAME))
            UiCtlBuildArt(frameId, UiCtlGrow(r, 7, 7, 7, 7), UI_CTL_PROGRESS_STAT_WIDE_FRAME_FILE, 32, 16, 7,
                          STAT_FRAME_LAYER, &models[STAT_FRAME_LAYER]);
        else
            UiCtlBuildArt(frameId, UiCtlGrow(r, 2, 2, 2, 2), UI_CTL_PROGRESS_STAT_FRAME_FILE, 16, 5, 7,
                          STAT_FRAME_LAYER, &models[STAT_FRAME_LAYER]);
    }
    if (asked(STAT_TEXT_LAYER)) {
        const float fontHeight = FrameGetFontHeight(frameId);
        const bool always = FrameTestStyles(frameId, UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS) != 0;
        // With a font height of 20 the bar has to be at least 17 units tall. The style bypasses
        // both this test and the exclusion of vertical bars.
        if (always || (!vertical && r.top - r.bottom >= UI_CTL_TEXT_MIN_FONT_HEIGHTS * fontHeight)) {
            const FrameRect textRect = always ? UiCtlGrow(r, TEXT_UNCLIPPED, 0, TEXT_UNCLIPPED, 0) : r;
            if (record->text) {
                FrameVec2 extent = {};
                FrameMeasureText(&extent, frameId, record->text, 0xFFFFFFFF, textRect,
                                 FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V, 0x10);
                // Measured before the arrows are built, because they are placed around this width.
                if (extent.x > bar->widestText)
                    bar->widestText = extent.x;
                TArray<HGrModel> text;
                FrameSetContentText(frameId, record->text, 0xFFFFFFFF, textRect,
                                    FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V, UI_CTL_TEXT_STYLE, 0x10,
                                    UI_CTL_TEXT_COLOR, nullptr, &text, STAT_TEXT_LAYER);
                for (HGrModel model : text)
                    models[STAT_TEXT_LAYER].push_back(model);
            }
            // Uses the widest text so far, so arrows are placed even when the record carries no
            // text. They share the text's layer and therefore its height condition.
            if (bar->rate && fontHeight > 0)
                UiCtlBuildRateArrows(frameId, STAT_TEXT_LAYER, r, bar->rate, fontHeight, bar->widestText,
                                     &models[STAT_TEXT_LAYER]);
        }
    }
    // The two low bits form the index: 1 gives entry 0, 2 gives entry 1 and both together, 3, give
    // entry 2. The test for zero keeps the subtraction from wrapping below 0.
    if (asked(STAT_FLAG_LAYER) && (bar->flags & 3))
        UiCtlBuildArt(frameId, UiCtlGrow(r, 2, 2, 2, 2), UI_CTL_PROGRESS_STAT_FLAG_FILES[(bar->flags & 3) - 1], 16, 5,
                      7, STAT_FLAG_LAYER, &models[STAT_FLAG_LAYER]);
    const bool dim = FrameTestStyles(frameId, UI_CTL_PROGRESS_STYLE_DIM) != 0;
    // The handles must outlive the turn and the alpha change, so the release comes last. Layers
    // that were not asked for have empty lists here.
    for (UiCtlModels& layer : models) {
        if (vertical)
            UiCtlTurnModels(frameId, layer);
        if (dim)
            UiCtlSetAlpha(layer, STAT_DIM_ALPHA);
        UiCtlRelease(&layer);
    }
    if (vertical)
        UiCtlTurnModels(frameId, bar->fading);
    if (dim)
        UiCtlSetAlpha(bar->fading, STAT_DIM_ALPHA);
}

// Image numbers follow from the order of the adds, and fill numbers are used directly as image
// numbers. The files therefore have to come first and the team colours after them.
void StatClassStart() {
    ASSERTMSG(!s_statFills[0].material, "!ptr->material");
    s_statAtlas = UiCtlAtlasCreate(16, 16);
    uint32_t index = 0;
    for (uint32_t file : UI_CTL_PROGRESS_STAT_FILL_FILES)
        UiCtlAtlasAdd(s_statAtlas, file, 0), ++index;
    // Cuts the eight team colours from one art at x = 0, 16, up to 112, giving images 10 to 17.
    for (uint32_t k = 0; k < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST; ++k)
        UiCtlAtlasAdd(s_statAtlas, UI_CTL_PROGRESS_TEAM_FILL_FILE, 16 * k), ++index;
    // 10 files and 8 colours make 18. A table that grows without the constants would shift the
    // team colours to wrong numbers.
    ASSERTMSG(index == FILL_SOURCE_INDICES, "imageIndexToFillSourceIndexLut.Count() == imageIndex");
    for (uint32_t k = 0; k < FILL_SOURCE_INDICES; ++k)
        s_statFills[k] = UiCtlFillSourceOf(s_statAtlas, k, 16, 16, 5, 4);
    UiCtlRateArrowsAcquire();
}

// Undoes StatClassStart. Clearing each entry matters as much as closing it, since the next class
// start asserts that entry 0 has no material.
void StatClassEnd() {
    for (UiCtlFillSource& s : s_statFills) {
        ASSERTMSG(s.material, "ptr->material");
        HandleCloseSafe(s.material);
        s = UiCtlFillSource{};
    }
    HandleCloseSafe(s_statAtlas);
    s_statAtlas = nullptr;
    UiCtlRateArrowsRelease();
}

// ---- the fill bar ----------------------------------------------------------------------------

constexpr uint32_t FILL_BASE_LAYER = 4, FILL_MARKER_LAYER = 5, FILL_ARROW_LAYER = 6, FILL_FRAME_LAYER = 8;
// Has to agree with the 0.5 s that UiCtlProgressFadeColor uses, as that function receives only the
// remaining time.
constexpr float COLOR_FADE = 0.5f;

UiCtlFillSource s_fillBase, s_fillMarker;

// One colour on its way to another, with the models that wear it. The models are kept so that a
// tick can recolour them without rebuilding the layer.
struct ColorFade {
    UiCtlModels models;
    float remaining = 0;
    uint32_t before = 0xFFFFFFFF, now = 0xFFFFFFFF;
    // The colour to draw at this moment. Once the time is used up it is exactly the target,
    // without rounding.
    uint32_t Shown() const { return remaining > 0 ? UiCtlProgressFadeColor(before, now, remaining) : now; }
};

struct FillBar : UiCtlBar {
    int32_t rate = 0;
    ColorFade border, fill;
    bool subscribed = false;

    ~FillBar() override {
        UiCtlRelease(&border.models);
        UiCtlRelease(&fill.models);
    }
    void Info(UiCtlProgressInfo* info) const override {
        info->borderColor = border.Shown();
        info->fillColor = fill.Shown();
    }
    // The shown colour is read before the target and the time change, so a fade that interrupts
    // another goes on from where that one stands. A channel halfway from 255 to 0 starts the new
    // fade at 127 and not at 0 or 255.
    void Start(ColorFade* fade, uint32_t color) {
        fade->before = fade->Shown();
        fade->now = color;
        fade->remaining = COLOR_FADE;
        UiCtlSetColor(fade->models, fade->Shown());
        if (!subscribed)
            FrameSubscribe(frameId, FRAME_MSG_TICK);
        subscribed = true;
    }
};

// Finished fades are skipped, so an idle bar does no recolouring. Clamping to 0 makes the last
// step set the exact target colour.
void FillTick(FillBar* bar, float elapsed) {
    for (ColorFade* fade : {&bar->border, &bar->fill}) {
        if (fade->remaining <= 0)
            continue;
        fade->remaining = fade->remaining > elapsed ? fade->remaining - elapsed : 0;
        UiCtlSetColor(fade->models, fade->Shown());
    }
}

// The fill and border models stay with the bar for later recolouring; the marker and the arrows
// have no changing colour and are released at the end.
void FillDraw(FillBar* bar, const CtlProgressDrawRecord* record) {
    const uint32_t frameId = bar->frameId;
    bool vertical = false;
    const FrameRect r = UiCtlBarRect(record->frameRect, &vertical);
    UiCtlModels marker, arrows;
    if (record->layers & (1u << FILL_BASE_LAYER)) {
        UiCtlRelease(&bar->fill.models);
        UiCtlBuildFill(frameId, r, s_fillBase, record->current, record->maximum, FILL_BASE_LAYER, &bar->fill.models);
        // New models know nothing of the tint, so it is set after each build; with no fade
        // running, no tick would do it later.
        UiCtlSetColor(bar->fill.models, bar->fill.Shown());
    }
    if (record->layers & (1u << FILL_MARKER_LAYER))
        UiCtlBuildFill(frameId, r, s_fillMarker, record->current, record->maximum, FILL_MARKER_LAYER, &marker);
    // This bar draws no text, hence the width of 0: the arrows are laid out around the bare
    // centre.
    if ((record->layers & (1u << FILL_ARROW_LAYER)) && bar->rate)
        UiCtlBuildRateArrows(frameId, FILL_ARROW_LAYER, r, bar->rate, FrameGetFontHeight(frameId), 0, &arrows);
    if (record->layers & (1u << FILL_FRAME_LAYER)) {
        UiCtlRelease(&bar->border.models);
        char16_t path[16];
        FileIdToPath(path, UI_CTL_PROGRESS_FILL_FRAME_FILE);
        const FrameRect g = UiCtlGrow(r, 3, 3, 3, 3);
        const float rect[4] = {g.left, g.bottom, g.right, g.top};
        HGrModel model = nullptr;
        FrameSetContentArtSlicedThirds(frameId, rect, path, ImgDims{16, 16}, 7, 0x1A, FILL_FRAME_LAYER, &model);
        if (model)
            bar->border.models.push_back(model);
        UiCtlSetColor(bar->border.models, bar->border.Shown());
    }
    if (vertical)
        for (const UiCtlModels* m : {&bar->fill.models, &marker, &arrows, &bar->border.models})
            UiCtlTurnModels(frameId, *m);
    UiCtlRelease(&marker);
    UiCtlRelease(&arrows);
}

// ---- the smooth bar --------------------------------------------------------------------------

constexpr float SMOOTH_TIME = 0.5f;

// The state of one smooth bar. Layout computes the rectangles, the colour methods derive the
// colours from opacity, colour and flash, and message 78 turns both into quads.
struct SmoothBar : UiCtlBar {
    float smoothTime = SMOOTH_TIME;
    // The target stays 0, so a level raised by message 80 is pulled back to no flash.
    UiCtlSpring flash = {0, 0, 0};
    float opacity = 1.0f;
    UiCtlModels background, foreground;
    FrameRect backRect = {}, foreRect = {};
    uint32_t color = 0xFFFFFFFF;
    // The colours the quads were last built with, against which Recolor decides whether a redraw
    // is due.
    uint32_t shownBackground = 0, shownForeground = 0;
    bool subscribed = false;

    ~SmoothBar() override {
        UiCtlRelease(&background);
        UiCtlRelease(&foreground);
    }
    // The opacity is squared: 0.5 gives 0.25 x 255 = 63, not 127. The clamp keeps an opacity
    // outside 0 to 1 from spilling out of the byte.
    uint32_t Alpha() const {
        const float a = opacity * opacity * 255;
        return (uint32_t)(a < 0 ? 0 : a > 255 ? 255 : a) << 24;
    }
    // Only the alpha byte is set, so the background is black at the bar's opacity.
    uint32_t BackgroundColor() const { return Alpha(); }
    // Moves each channel toward 255 by the flash level: 100 at level 0.5 becomes 177. The top byte
    // of the set colour is ignored, as the alpha comes from the opacity. The clamp covers a level
    // outside 0 to 1.
    uint32_t ForegroundColor() const {
        uint32_t out = Alpha();
        for (unsigned shift = 0; shift < 24; shift += 8) {
            const float c = (float)((color >> shift) & 0xFF);
            const float v = c + flash.level * (255 - c);
            out |= (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
        }
        return out;
    }
    // The quads are flat colours of their own material: rebuilt with the new colours.
    void Recolor() {
        // Compares the final bytes, so ticks after the flash has settled, or steps too small to
        // change a byte, cause no redraw. The mask 3 stands for layers 0 and 1.
        if (shownBackground != BackgroundColor() || shownForeground != ForegroundColor())
            FrameInvalidateContentLayers(frameId, 3);
    }
    void Info(UiCtlProgressInfo* info) const override {
        info->flash = flash;
        info->background = backRect;
        info->foreground = foreRect;
        info->backgroundColor = BackgroundColor();
        info->foregroundColor = ForegroundColor();
    }
    // Recomputes both rectangles from the frame's size and the bar's value, then invalidates the
    // two layers. It draws nothing itself.
    void Layout() {
        const FrameRect frame = FrameGetFrameRect(frameId);
        const FrameVec2 size = {frame.right - frame.left, frame.top - frame.bottom};
        const float u = FramePixelSize();
        backRect = foreRect = FrameRect{};
        // Written as negated comparisons so that a NaN size also ends here. The rectangles stay
        // zero, and SmoothQuad then only releases the old models.
        if (!(size.x > 0) || !(size.y > 0) || !(u > 0)) {
            FrameInvalidateContentLayers(frameId, 3);
            return;
        }
        uint32_t value = 0, maximum = 0;
        // The value and maximum are asked from the bar's own frame, since SmoothBar stores
        // neither. Both start at 0, which shows an empty bar.
        FrameSendMessage(frameId, 70, nullptr, &value);
        FrameSendMessage(frameId, 71, nullptr, &maximum);
        // A value above the maximum counts as full, and a maximum of 0 as empty, which also avoids
        // the division.
        const float f = maximum ? std::fmin((float)value / (float)maximum, 1.0f) : 0.0f;
        // Snaps to whole pixels so the edges stay sharp: with a pixel of 0.5 units, a width of
        // 10.3 is 20.6 pixels, rounds to 21 and becomes 10.5.
        const float w = std::round(size.x / u) * u, h = std::round(size.y / u) * u;
        backRect = FrameRect{0, 0, w, h};
        // Inset by one pixel, which leaves a rim of background. A bar three pixels tall keeps one
        // pixel for the foreground.
        foreRect = FrameRect{u, u, u + UiCtlProgressSmoothWidth(w, f, u), h - u};
        FrameInvalidateContentLayers(frameId, 3);
    }
};

// Replaces the quad in the list. The old model goes first, so an empty rect or a failed material
// leaves the list empty.
void SmoothQuad(SmoothBar* bar, const FrameRect& r, uint32_t color, uint32_t layer, UiCtlModels* out) {
    UiCtlRelease(out);
    if (!(r.right > r.left) || !(r.top > r.bottom))
        return;
    HGrMaterial material = GrBuildSolidMaterial(color, 0x3E0, 0);
    if (!material)
        return;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    HGrModel model = nullptr;
    FrameSetContentMaterial(bar->frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, &model);
    // The local material handle is no longer needed once the content is set; only the model is
    // kept.
    HandleClose(material);
    if (model)
        out->push_back(model);
}

} // namespace

// ---- the procedures --------------------------------------------------------------------------

int32_t UiCtlProgressProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The first switch handles the messages of the class and of the object's lifetime, the second
    // those that need the bar. A break leads on to FrameDefProc at the end, while a return 0 keeps
    // the message from it.
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlProgressProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            StatClassStart();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            StatClassEnd();
            return 0;
        case FRAME_MSG_CREATE: {
            StatBar* bar = new StatBar;
            bar->frameId = hdr->frameId;
            UiCtlBarRegister(bar);
            *hdr->param = bar;
            break;
        }
        case FRAME_MSG_DESTROY:
            if (StatBar* bar = (StatBar*)*hdr->param) {
                // Taken off the register before the delete, so that the register is not left
                // pointing at freed memory.
                UiCtlBarUnregister(bar);
                delete bar;
            }
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_BORDER:
            if (FrameTestStyles(hdr->frameId, UI_CTL_PROGRESS_STYLE_WIDE_FRAME))
                break;
            if (result)
                *(FrameRect*)result = FrameRect{2, 2, 2, 2};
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
    // Null for messages without a frame, and also after the destroy case above has cleared the
    // param, so the handlers below have to test it.
    StatBar* bar = hdr->frameId && hdr->param ? (StatBar*)*hdr->param : nullptr;
    // Some messages carry a number in the pointer itself, others a real pointer. This value is
    // meaningful only for the former.
    const uint32_t value = (uint32_t)(uintptr_t)msg;
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
            if (bar && msg && bar->fillFadeRemaining > 0) {
                bar->fillFadeRemaining -= ((const FrameMsgTick*)msg)->smoothedElapsed;
                // At the end of a fade the second layer is redrawn, and that draw releases the
                // outgoing models because no time remains. Until then only the alpha changes,
                // without a rebuild.
                if (bar->fillFadeRemaining <= 0) {
                    bar->fillFadeRemaining = 0;
                    FrameInvalidateContentLayers(hdr->frameId, 1u << STAT_SECOND_LAYER);
                } else {
                    UiCtlSetAlpha(bar->fading, bar->FadingAlpha());
                }
            }
            break;
        case 78:
            ASSERTMSG(bar, "ptr");
            if (bar && msg)
                StatDraw(bar, (const CtlProgressDrawRecord*)msg);
            return 0;
        case 79: {
            // The low bits choose the stale layers: 1 the fill, 2 the fill and the second layer, 4
            // the text. A value of 3 gives the mask 0x30, layers 4 and 5.
            uint32_t layers = 0;
            if (value & 1)
                layers |= 1u << STAT_FILL_LAYER;
            if (value & 2)
                layers |= (1u << STAT_FILL_LAYER) | (1u << STAT_SECOND_LAYER);
            if (value & 4)
                layers |= 1u << STAT_TEXT_LAYER;
            if (layers)
                FrameInvalidateContentLayers(hdr->frameId, layers);
            return 0;
        }
        case 80:
        case 83:
            if (bar) {
                const uint32_t bit = hdr->msgId == 80 ? 1 : 2;
                const uint32_t flags = value ? bar->flags | bit : bar->flags & ~bit;
                // Message 80 redraws only on a change; message 83 redraws the overlay even when
                // its bit stays the same.
                if (flags != bar->flags || hdr->msgId == 83)
                    FrameInvalidateContentLayers(hdr->frameId, 1u << STAT_FLAG_LAYER);
                bar->flags = flags;
            }
            return 0;
        case 81:
            if (bar) {
                // A value at or above the maximum takes the secondary fill away again.
                bar->secondary = value;
                FrameInvalidateContentLayers(hdr->frameId, 1u << STAT_SECOND_LAYER);
            }
            return 0;
        case 82:
            if (bar) {
                bar->rate = (int32_t)value;
                FrameInvalidateContentLayers(hdr->frameId, 1u << STAT_TEXT_LAYER);
            }
            return 0;
        case 84:
            ASSERTMSG(value <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            // The highest allowed value is itself valid and means no skin. Anything above it
            // leaves the bar as it was.
            if (bar && value <= UI_CTL_PROGRESS_STAT_SKINS) {
                bar->skin = value;
                StatSelectFill(bar);
            }
            return 0;
        case 85:
            ASSERTMSG(value <= COLOR_IDS, "colorId <= COLOR_IDS");
            if (bar && value <= COLOR_IDS) {
                bar->colorId = value;
                StatSelectFill(bar);
            }
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlProgressProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_fillBase.material, "!ptr->material");
            // Each art has a material of its own here, so there is no shared image list to keep or
            // close.
            s_fillBase = UiCtlFillSourceOfFile(UI_CTL_PROGRESS_FILL_BASE_FILE, 16, 16, 6, 5);
            s_fillMarker = UiCtlFillSourceOfFile(UI_CTL_PROGRESS_FILL_MARKER_FILE, 16, 16, 6, 5);
            UiCtlRateArrowsAcquire();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            HandleCloseSafe(s_fillBase.material);
            HandleCloseSafe(s_fillMarker.material);
            s_fillBase = s_fillMarker = UiCtlFillSource{};
            UiCtlRateArrowsRelease();
            return 0;
        case FRAME_MSG_CREATE: {
            FillBar* bar = new FillBar;
            bar->frameId = hdr->frameId;
            UiCtlBarRegister(bar);
            *hdr->param = bar;
            break;
        }
        case FRAME_MSG_DESTROY:
            if (FillBar* bar = (FillBar*)*hdr->param) {
                UiCtlBarUnregister(bar);
                delete bar;
            }
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{2, 2, 2, 2};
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
    FillBar* bar = hdr->frameId && hdr->param ? (FillBar*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
            if (bar && msg)
                FillTick(bar, ((const FrameMsgTick*)msg)->smoothedElapsed);
            break;
        case 78:
            ASSERTMSG(bar, "ptr");
            if (bar && msg)
                FillDraw(bar, (const CtlProgressDrawRecord*)msg);
            return 0;
        case 79:
            // Both fills depend on the same value and maximum, so either bit rebuilds the two
            // together. The text bit is ignored, as this bar shows no text.
            if ((uint32_t)(uintptr_t)msg & 3)
                FrameInvalidateContentLayers(hdr->frameId, (1u << FILL_BASE_LAYER) | (1u << FILL_MARKER_LAYER));
            return 0;
        case 80:
            ASSERTMSG(msg, "borderColor");
            // Here the message points to the colour; in message 82 below the pointer itself is the
            // number.
            if (bar && msg)
                bar->Start(&bar->border, *(const uint32_t*)msg);
            return 0;
        case 81:
            ASSERTMSG(msg, "fillColor");
            if (bar && msg)
                bar->Start(&bar->fill, *(const uint32_t*)msg);
            return 0;
        case 82:
            if (bar) {
                bar->rate = (int32_t)(uintptr_t)msg;
                FrameInvalidateContentLayers(hdr->frameId, 1u << FILL_ARROW_LAYER);
            }
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlProgressSmoothProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlProgressProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
        case FRAME_MSG_CLASS_UNREGISTER:
            // The quads are built from solid colours, so the class has no shared art to load or
            // close.
            return 0;
        case FRAME_MSG_CREATE: {
            SmoothBar* bar = new SmoothBar;
            bar->frameId = hdr->frameId;
            FrameSetCustomOpacity(hdr->frameId, 1); // the bar colours its models itself
            UiCtlBarRegister(bar);
            *hdr->param = bar;
            break;
        }
        case FRAME_MSG_DESTROY:
            if (SmoothBar* bar = (SmoothBar*)*hdr->param) {
                UiCtlBarUnregister(bar);
                delete bar;
            }
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc->answer)
                *calc->answer = FrameVec2{calc->maxDims.x, 3 * FramePixelSize()};
            // Three pixels are the least that leaves one for the foreground between the two rim
            // pixels of Layout.
            return 0;
        }
        default:
            break;
    }
    SmoothBar* bar = hdr->frameId && hdr->param ? (SmoothBar*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
            if (bar && msg) {
                // The ticks go on after the first flash; Recolor keeps the settled ones from
                // causing redraws.
                UiCtlProgressSpringStep(&bar->flash, bar->smoothTime, ((const FrameMsgTick*)msg)->smoothedElapsed);
                bar->Recolor();
            }
            break;
        case FRAME_MSG_SIZE:
            if (bar)
                bar->Layout();
            break;
        case FRAME_MSG_OPACITY:
            if (bar && msg) {
                bar->opacity = *(const float*)msg;
                bar->Recolor();
            }
            // Does not go on to the default handling, because the opacity is already worked into
            // the colours of the quads.
            return 0;
        case 78:
            ASSERTMSG(bar, "ptr");
            if (bar && msg) {
                const CtlProgressDrawRecord* record = (const CtlProgressDrawRecord*)msg;
                // Recorded before building, so that the next Recolor compares against what these
                // quads show.
                bar->shownBackground = bar->BackgroundColor();
                bar->shownForeground = bar->ForegroundColor();
                if (record->layers & 1)
                    SmoothQuad(bar, bar->backRect, bar->shownBackground, 0, &bar->background);
                if (record->layers & 2)
                    SmoothQuad(bar, bar->foreRect, bar->shownForeground, 1, &bar->foreground);
            }
            return 0;
        case 79:
            if (bar && ((uint32_t)(uintptr_t)msg & 3))
                bar->Layout();
            return 0;
        case 80:
            if (bar) {
                // The level jumps straight to 1, which makes the foreground white at once; the
                // spring then lowers it tick by tick. A flash during another one simply starts
                // again from 1.
                bar->flash.level = 1;
                if (!bar->subscribed)
                    FrameSubscribe(hdr->frameId, FRAME_MSG_TICK);
                bar->subscribed = true;
                bar->Recolor();
            }
            return 0;
        case 81:
            if (bar && msg) {
                uint32_t color;
                memcpy(&color, msg, 4);
                if (color != bar->color) {
                    bar->color = color;
                    bar->Recolor();
                }
            }
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
