// AvDecal: ground decals, map overlays aged through a class of fixed timings (shown after
// a delay, faded in, scaled, faded out, closed at the end of their life). Nothing in the
// client places a decal; the store defines what one placed into it would do.
//
// Guarantees: a decal's overlay is closed exactly once, at the end of its life or at
// shutdown. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"

namespace {

enum : uint32_t {
    DECAL_SHOW_PENDING = 0x1,
    DECAL_FADING_IN = 0x2,
    DECAL_FADING_OUT = 0x4,
    DECAL_SCALING = 0x8,
};

struct DecalClass {
    float showTime, lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float scaleFrom, scaleTo;
    uint32_t color; // its alpha byte is the full opacity
    const char16_t* textureName;
    HGrTexture texture;
};

DecalClass s_decalClass[2] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, 0xFFFFFFFF, nullptr, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, 0x80000000, nullptr, nullptr},
};

struct Decal {
    uint32_t decalClass;
    HMapOverlay overlay;
    float age;
    uint32_t flags;
};

TArray<Decal> s_decals(16);

} // namespace

void AvDecalInit() {
    AvSeamRecord("AvDecalInit");
    for (DecalClass& c : s_decalClass)
        if (c.textureName && PropIsInteractive())
            c.texture = GrTextureCreateFromFile(c.textureName, GR_TEXTURE_NO_MIPS);
}

void AvDecalUpdate(float seconds) {
    AvSeamRecord("AvDecalUpdate");
    unsigned count = s_decals.Count();
    const unsigned before = count;
    for (unsigned i = 0; i < count;) {
        Decal* decal = &s_decals.Data()[i];
        ASSERTMSG(decal->decalClass < 2, "ptr->decalClass < arrsize(s_decalClass)");
        const DecalClass& c = s_decalClass[decal->decalClass < 2 ? decal->decalClass : 0];
        decal->age += seconds;
        const float age = decal->age;
        const uint32_t full = c.color >> 24;
        if (decal->flags & DECAL_SCALING) {
            if (age > c.scaleEnd) {
                MapOverlaySetScale(decal->overlay, c.scaleTo);
                decal->flags &= ~DECAL_SCALING;
            } else if (age > c.scaleStart) {
                float span = c.scaleEnd - c.scaleStart;
                MathFastRecip(&span);
                MapOverlaySetScale(decal->overlay,
                                   c.scaleFrom + (age - c.scaleStart) * span * (c.scaleTo - c.scaleFrom));
            }
        }
        if (decal->flags & DECAL_FADING_IN) {
            if (age > c.fadeInEnd) {
                MapOverlaySetAlpha(decal->overlay, (uint8_t)full);
                decal->flags &= ~DECAL_FADING_IN;
            } else if (age > c.fadeInStart) {
                const float part = (age - c.fadeInStart) / (c.fadeInEnd - c.fadeInStart);
                MapOverlaySetAlpha(decal->overlay, (uint8_t)MathRoundToUnsigned((float)full * part));
            }
        }
        if (decal->flags & DECAL_FADING_OUT) {
            if (age > c.fadeOutEnd) {
                MapOverlayHide(decal->overlay);
                decal->flags &= ~DECAL_FADING_OUT;
            } else if (age > c.fadeOutStart) {
                const float part = (age - c.fadeOutStart) / (c.fadeOutEnd - c.fadeOutStart);
                MapOverlaySetAlpha(decal->overlay, (uint8_t)MathRoundToUnsigned((float)full * (1.0f - part)));
            }
        }
        if ((decal->flags & DECAL_SHOW_PENDING) && age > c.showTime) {
            MapOverlayShow(decal->overlay);
            decal->flags &= ~DECAL_SHOW_PENDING;
        }
        if (age > c.lifetime) {
            HandleCloseSafe(decal->overlay);
            // The last decal takes this place and is looked at next.
            *decal = s_decals.Data()[--count];
            continue;
        }
        ++i;
    }
    if (count != before)
        ArraySetCount(&s_decals, count);
}

void AvDecalShutdown() {
    AvSeamRecord("AvDecalShutdown");
    for (const Decal& decal : s_decals)
        HandleCloseSafe(decal.overlay);
    ArrayClear(&s_decals);
    for (DecalClass& c : s_decalClass) {
        HandleCloseSafe(c.texture);
        c.texture = nullptr;
    }
}

// Every timing the class has starts pending.
void AvDecalTestAdd(uint32_t decalClass, HMapOverlay overlay) {
    ArrayAdd(&s_decals,
             Decal{decalClass, overlay, 0.0f, DECAL_SHOW_PENDING | DECAL_FADING_IN | DECAL_FADING_OUT | DECAL_SCALING});
}

unsigned AvDecalCount() {
    return s_decals.Count();
}
