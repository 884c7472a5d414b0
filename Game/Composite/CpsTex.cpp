// CpsTex: the composite textures of a composite model and the painting of parts and
// emblems into them.
//
// A part's own texture holds exactly the union of the rectangles its (profession, sex,
// blit slot, component) lists, with the union's corner at its origin; painting copies
// each rectangle to its place. Professions and components come from a server's
// appearance words and items, so every range check here is logged and skips the
// paint instead of stopping the program. Painting only queues texture changes on the
// graphics core; they run when their textures are ready.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Const/Tool/ConstComposite.h"

#include <algorithm>

namespace {

// Divisor for each resolution: index 0 paints at full size, index 1 at half. Stored sizes and
// rectangles are in full-size units and are divided by this just before use, so a 256 wide slot
// becomes 128 at resolution 1.
const uint32_t s_scaleR[CPS_RESOLUTIONS] = {1, 2};

// DXT5 carries an alpha channel, which the scratch texture in ITextureBlit needs to hold the
// result of its mask.
constexpr unsigned FORMAT_DXT5 = 19;
constexpr uint32_t BLT_COPY = 0, BLT_BLEND = 3, BLT_MASK = 4, BLT_ALPHA_REPLACE = 5;

// Pattern layers of a tabard: the colour adjustment of patterns 1 to 13.
const float s_patterns[13][5] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0.0f, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},   {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// The argument order matches a row of s_patterns, so the third number of such a row is the angle.
void Adjust(HGrTexture texture, const ConstColorShift& c) {
    GrTextureAdjustColor(texture, c.shift0, c.shift1, c.angle, c.shift3, c.shift4);
}

// The checks every paint makes on values that reach it from outside.
bool ValidPaint(unsigned profession, unsigned sex, unsigned blitSlot, unsigned component, unsigned resolution) {
    // The chain stops at the first failing check, so one bad call reports one broken bound.
    // Callers rely on a true result before they index s_scaleR or ask for the slot's size and
    // rectangles.
    return CpsCheck(blitSlot < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS") &&
           CpsCheck(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS") &&
           CpsCheck(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS") &&
           CpsCheck(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES") &&
           CpsCheck(resolution < CPS_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
}

// Smallest power of two not below v: 100 gives 128, 128 stays 128, and 0 gives 1. v must not
// exceed 2^31, the largest power p can hold.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

HGrTexture CpsTexCreate(unsigned blitSlot, unsigned resolution, uint32_t textureFlags) {
    if (!CpsCheck(resolution < CPS_RESOLUTIONS, "resolution < arrsize(s_scaleR)") ||
        !CpsCheck(blitSlot < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS"))
        return nullptr;
    const ConstCompositeDims* dims = ConstCompositeGetDims(blitSlot);
    if (!dims->width || !dims->height)
        return nullptr; // slots without a composite texture
    const uint32_t d = s_scaleR[resolution];
    // The same division shrinks both sides, and only resolution 1 adds the detail flag to the
    // caller's own flags.
    return GrTextureCreateEmpty(ConstCompositeGetFormat(blitSlot), ImgDims{dims->width / d, dims->height / d}, 0,
                                textureFlags | (resolution == 1 ? (uint32_t)GR_TEXTURE_PREFER_DETAIL : 0u));
}

void CpsTexGetBlitBounds(unsigned profession, unsigned sex, unsigned blitSlot, unsigned component, uint32_t rect[4]) {
    ASSERT(rect);
    if (!rect)
        return;
    // Zeroed before the checks, so refused arguments yield an empty rectangle at the origin. That
    // differs from an empty list, which yields {width, height, 0, 0}.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    // The result is in full-size units whatever the caller paints at, so resolution 0 is passed
    // just to satisfy the check; callers divide by their own scale.
    if (!ValidPaint(profession, sex, blitSlot, component, 0))
        return;
    const ConstCompositeDims* dims = ConstCompositeGetDims(blitSlot);
    // Starting the minimum at the slot's size and the maximum at 0 lets the first rectangle
    // replace both. Rectangles 32..64 and 48..128 across give 32..128.
    rect[0] = dims->width;
    rect[1] = dims->height;
    unsigned count = 0;
    const ConstCompositeBlit* blits = ConstCompositeGetBlits(profession, sex, blitSlot, component, &count);
    for (unsigned i = 0; i < count; ++i) {
        rect[0] = std::min(rect[0], blits[i].x0);
        rect[1] = std::min(rect[1], blits[i].y0);
        rect[2] = std::max(rect[2], blits[i].x1);
        rect[3] = std::max(rect[3], blits[i].y1);
    }
}

// The plain path: the part's pixels go over unchanged, with neither tint nor mask. A model without
// a texture for this slot is skipped silently, while ITextureBlit logs it.
void CpsTexBlitComponent(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitSlot,
                         unsigned component, unsigned resolution, uint32_t blitFlags) {
    if (!ValidPaint(profession, sex, blitSlot, component, resolution))
        return;
    const uint32_t d = s_scaleR[resolution];
    HGrTexture dest = nullptr;
    dest = CpsModelGetBlitTexture(model, blitSlot);
    if (!dest)
        return;
    uint32_t bounds[4];
    CpsTexGetBlitBounds(profession, sex, blitSlot, component, bounds);
    // The union's corner is what the part's own texture has at its origin, so it is subtracted
    // from each source edge below. With an empty list the bounds are inverted, but then the loop
    // does not run and these values go unused.
    const uint32_t ox = bounds[0] / d, oy = bounds[1] / d;
    unsigned count = 0;
    const ConstCompositeBlit* blits = ConstCompositeGetBlits(profession, sex, blitSlot, component, &count);
    for (unsigned i = 0; i < count; ++i) {
        const ConstCompositeBlit& r = blits[i];
        // With x0 = 64, x1 = 128, a union starting at 32 and d = 2, ox is 16: the target is x = 32
        // and the source spans 16 to 48. The union's corner is the minimum of all rectangles, so
        // these unsigned subtractions cannot wrap.
        GrTextureBlt(dest, ImgDims{r.x0 / d, r.y0 / d}, source,
                     GrImageRect{r.x0 / d - ox, r.y0 / d - oy, r.x1 / d - ox, r.y1 / d - oy}, 0, blitFlags);
    }
    HandleClose(dest);
}

// Without a mask, the source is tinted and copied with blitFlags. With one, a masked and tinted
// scratch copy is blended over the untinted source, so the colour shows only where the mask lets
// the copy through.
void Composite::ITextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitSlot,
                             unsigned component, unsigned resolution, uint32_t blitFlags,
                             const ConstColorShift* color, HGrTexture mask) {
    if (!ValidPaint(profession, sex, blitSlot, component, resolution))
        return;
    const uint32_t d = s_scaleR[resolution];
    HGrTexture dest = nullptr;
    dest = CpsModelGetBlitTexture(model, blitSlot);
    if (!dest) {
        LogMsgAnsi(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitSlot);
        return;
    }
    uint32_t bounds[4];
    CpsTexGetBlitBounds(profession, sex, blitSlot, component, bounds);
    const uint32_t ox = bounds[0] / d, oy = bounds[1] / d;
    HGrTexture work = nullptr;
    if (!mask) {
        work = GrTextureRefCreate(source);
    } else {
        // An empty rectangle list leaves the bounds inverted: there is nothing to mask.
        if (!CpsCheck(bounds[2] >= bounds[0] && bounds[3] >= bounds[1], "MathRectIsValid(rect)")) {
            // The destination handle is already held here, so this early exit has to release it
            // too.
            HandleClose(dest);
            return;
        }
        // The check above keeps these subtractions from wrapping to huge values that NextPow2
        // could not reach. A union from 10 to 110 at d = 2 is 55 - 5 = 50 wide, which rounds up to
        // 64.
        const uint32_t w = NextPow2(bounds[2] / d - ox), h = NextPow2(bounds[3] / d - oy);
        // The width is raised to the height when it is smaller: 32 by 64 becomes 64 by 64. The
        // source still lies at the origin, so the source rectangles below fit the scratch copy
        // unchanged.
        work = GrTextureCreateEmpty(FORMAT_DXT5, ImgDims{std::max(w, h), h}, 0, 0);
        GrTextureBltAll(work, ImgDims{0, 0}, source, BLT_COPY);
        GrTextureBltAll(work, ImgDims{0, 0}, mask, BLT_MASK);
    }
    // The tint goes on after the mask and before the copies below, which take their pixels from
    // work.
    if (work && color)
        Adjust(work, *color);
    unsigned count = 0;
    const ConstCompositeBlit* blits = ConstCompositeGetBlits(profession, sex, blitSlot, component, &count);
    for (unsigned i = 0; work && i < count; ++i) {
        const ConstCompositeBlit& r = blits[i];
        const ImgDims at = {r.x0 / d, r.y0 / d};
        const GrImageRect from = {r.x0 / d - ox, r.y0 / d - oy, r.x1 / d - ox, r.y1 / d - oy};
        if (!mask) {
            GrTextureBlt(dest, at, work, from, 0, blitFlags);
        } else {
            // The untinted source must go first; blending work before it would let the source
            // cover the tint.
            GrTextureBlt(dest, at, source, from, 0, blitFlags);
            GrTextureBlt(dest, at, work, from, 0, BLT_BLEND);
        }
    }
    if (work)
        HandleClose(work);
    HandleClose(dest);
}

// Layers go on from back to front: background, design, pattern, emblem. Without a tabard only the
// background is painted, using shape 0 and the team colour. dest stays the caller's and is not
// closed here.
void CpsTexPaintEmblem(HGrTexture dest, unsigned resolution, uint32_t teamColorId, const CpsTabard* tabard) {
    // The first check also covers the later reads of tabard: when teamColorId is 0, a tabard is
    // certain to exist.
    if (!CpsCheck(teamColorId || tabard, "teamColorId || tabard") ||
        !CpsCheck(resolution < CPS_RESOLUTIONS, "resolution < arrsize(s_scaleR)") || !dest)
        return;
    // One mode serves all the layers, so they are loaded to suit the same target resolution.
    const unsigned mode = resolution == 1 ? CPS_CACHE_DROP_TOP : CPS_CACHE_FILE;
    const ConstCapeShape* shape = ConstCapeGetShape(tabard ? tabard->shape : 0);

    // Background: the shape's base in the team colour or the guild's background colour.
    HGrTexture base = CpsCacheGetTexture(shape->fileId[0], mode, nullptr);
    if (base)
        GrTextureBltAll(dest, ImgDims{0, 0}, base, BLT_COPY);
    ConstColorShift color;
    if (teamColorId)
        color = *ConstColorGetRecord(teamColorId);
    else
        ConstColorPackedGuildToShift(tabard->backgroundColor, &color);
    // This recolours dest itself, so it has to come before the other layers, which bring their own
    // colours.
    Adjust(dest, color);

    if (tabard) {
        // Design: the base masked by the design file, a shade darker than the team colour.
        const uint32_t designFile = ConstCapeGetTrim(tabard->design);
        // The design is cut out of the base, so it needs both a design file and a loaded base.
        if (designFile && base) {
            HGrTexture designTexture = CpsCacheGetTexture(designFile, mode, nullptr);
            HGrTexture instance = GrTextureRefCreate(base);
            if (designTexture)
                GrTextureBltAll(instance, ImgDims{0, 0}, designTexture, BLT_MASK);
            if (teamColorId) {
                color = *ConstColorGetRecord(teamColorId);
                // color is a local copy of the record, so darkening it leaves the shared colour
                // table untouched.
                color.shift0 -= 0.25f;
            } else {
                ConstColorPackedGuildToShift(tabard->designColor, &color);
            }
            Adjust(instance, color);
            GrTextureBltAll(dest, ImgDims{0, 0}, instance, BLT_BLEND);
            HandleClose(instance);
            if (designTexture)
                HandleClose(designTexture);
        }

        // Pattern: the shape's pattern file, shaded by the pattern's values.
        if (tabard->pattern > 13) {
            // Kept across calls, so a bad pattern number is logged the first time and not on each
            // repaint.
            static bool s_logged = false;
            if (!s_logged)
                LogMsgAnsi(LOG_ERROR, "Composite: emblem pattern %u is beyond the pattern table; no pattern painted",
                           tabard->pattern);
            s_logged = true;
        } else if (tabard->pattern) {
            HGrTexture pattern = CpsCacheGetTexture(shape->fileId[1], mode, nullptr);
            if (pattern) {
                HGrTexture instance = GrTextureRefCreate(pattern);
                // Pattern 0 means none, so rows start at pattern 1: pattern 5 reads row 4, whose
                // angle is 3.8.
                const float* v = s_patterns[tabard->pattern - 1];
                // The alpha replacement uses the instance before it is tinted; the tinted colours
                // follow in the blend.
                GrTextureBltAll(dest, ImgDims{0, 0}, instance, BLT_ALPHA_REPLACE);
                GrTextureAdjustColor(instance, v[0], v[1], v[2], v[3], v[4]);
                GrTextureUnpack(instance, 1);
                GrTextureBltAll(dest, ImgDims{0, 0}, instance, BLT_BLEND);
                HandleClose(instance);
                HandleClose(pattern);
            }
        }

        // Emblem: two thirds across the emblem texture, in the emblem colour.
        const uint32_t emblemFile = ConstEmblemGetFileId(tabard->emblem);
        if (emblemFile) {
            HGrTexture emblem = CpsCacheGetTexture(emblemFile, mode, nullptr);
            if (emblem) {
                const uint32_t width = ConstCompositeGetDims(CPS_BLIT_EMBLEM)->width;
                // Two thirds of the width is rounded down to a multiple of 4, then moved 64 left,
                // then scaled. A width of 512 gives 341, 340, 276, and so 276 at full size or 138
                // at half.
                const ImgDims at = {((width * 2 / 3 & ~3u) - 64) / s_scaleR[resolution], 0};
                HGrTexture instance = GrTextureRefCreate(emblem);
                GrTextureBltAll(dest, at, instance, BLT_ALPHA_REPLACE);
                // The emblem keeps the guild's colour even when a team colour has replaced those
                // of background and design.
                ConstColorPackedGuildToShift(tabard->emblemColor, &color);
                Adjust(instance, color);
                GrTextureUnpack(instance, 1);
                GrTextureBltAll(dest, at, instance, BLT_BLEND);
                HandleClose(instance);
                HandleClose(emblem);
            }
        }
    }
    // Held until now because the design layer is built from it.
    if (base)
        HandleClose(base);
}
