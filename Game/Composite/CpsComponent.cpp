// CpsComponent: one part of a composite: its geometry file, its four textures and the
// colours its armour and skin layers are painted in.
//
// A component's textures are references of its own, taken from the shared cache. At
// full resolution a texture that has not reached the archive yet is a placeholder
// (the doubled half-resolution companion); polling swaps each placeholder for the real
// texture once it is there, so the composite can repaint the part.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

// Each index is added to the file base plus one to find the texture's slot in a record: with a
// base of 0 the geometry is file[0], the armour texture file[1] and the tint mask file[4].
constexpr unsigned TEX_ARMOR = 0, TEX_DYE_MASK = 1, TEX_SKIN = 2, TEX_TINT_MASK = 3;

// The colour is allocated on first use and overwritten in place afterwards; a null pointer means
// no colour was set. The component owns it until ComponentClear deletes it.
void SetColor(ConstColorShift** slot, const ConstColorShift& value) {
    if (!*slot)
        *slot = new ConstColorShift;
    **slot = value;
}

ConstColorShift FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    const ConstDye dye = {{b0, b1, b2, b3, b4}};
    ConstColorShift shift;
    ConstColorUnpackDye(&dye, &shift);
    return shift;
}

} // namespace

// Zeroes the memory without releasing anything, so it is meant for a component that holds no
// textures or colours yet.
void ComponentInit(CpsComponent* component) {
    ASSERT(component);
    if (component)
        memset(component, 0, sizeof(*component));
}

// Closes the component's own texture references and deletes its colours. The final zeroing leaves
// no stale handles, so a second call finds nothing to release.
void ComponentClear(CpsComponent* component) {
    ASSERT(component);
    if (!component)
        return;
    for (HGrTexture texture : component->texture)
        if (texture)
            HandleClose(texture);
    delete component->colorA;
    delete component->colorB;
    memset(component, 0, sizeof(*component));
}

// Reads the old texture handles in order to close them, so the component must have been
// initialised before the first call. Colours set earlier survive a new setup.
void ComponentSetup(CpsComponent* component, uint32_t id, unsigned sex, unsigned resolution, bool* pending) {
    ASSERT(component);
    if (pending)
        *pending = false;
    if (!component || !CpsCheck(id != 0, "id") ||
        !CpsCheck(resolution < CPS_RESOLUTIONS, "resolution < arrsize(s_scaleR)"))
        return;
    // An id beyond the loaded records yields an empty record, never null; the component then ends
    // up with no geometry and no textures.
    const CpsDataRecord* record = CpsDataGetRecord(id);
    const uint32_t base = sex == 1 ? CPS_FILE_BASE_FEMALE : 0;
    uint32_t flags = record->word0 & CPS_WORD0_OVERLAY ? (uint32_t)CPS_COMPONENT_OVERLAY : 0u;
    if (resolution == 1)
        flags |= CPS_COMPONENT_HALF;
    // Item parts take colour only where the record has a mask or, for skin, the tinted-skin bit.
    // Other parts are always open to both colours, mask or not.
    if (CpsIsItemComposite(id)) {
        if (record->file[base + 1 + TEX_DYE_MASK])
            flags |= CPS_COMPONENT_DYED;
        if (record->file[base + 1 + TEX_TINT_MASK] || (record->word0 & CPS_WORD0_TINTED_SKIN))
            flags |= CPS_COMPONENT_TINTED;
    } else {
        flags |= CPS_COMPONENT_DYED | CPS_COMPONENT_TINTED;
    }
    component->fileBase = base;
    component->id = id;
    component->geometry = record->file[base];
    for (unsigned i = 0; i < 4; ++i) {
        if (component->texture[i])
            HandleClose(component->texture[i]);
        // Cleared before the file check, so a slot without a file cannot keep a handle that was
        // just closed.
        component->texture[i] = nullptr;
        const uint32_t fileId = record->file[base + 1 + i];
        if (!fileId)
            continue;
        bool placeholder = false;
        component->texture[i] =
            CpsCacheGetTexture(fileId, resolution == 1 ? CPS_CACHE_HALF : CPS_CACHE_PLACEHOLDER, &placeholder);
        // One flag bit per texture: a placeholder skin, index 2, sets CPS_COMPONENT_PLACEHOLDER0
        // << 2.
        if (placeholder)
            flags |= CPS_COMPONENT_PLACEHOLDER0 << i;
    }
    component->flags = flags;
    if (pending)
        *pending = (flags & CPS_COMPONENT_PLACEHOLDERS) != 0;
}

// A failed check returns 0 and leaves the overlay output untouched.
uint32_t ComponentGetGeometry(const CpsComponent* component, bool* overlay) {
    ASSERT(component);
    ASSERT(overlay);
    if (!component || !overlay || !CpsCheck(component->id != 0, "m_id"))
        return 0;
    *overlay = (component->flags & CPS_COMPONENT_OVERLAY) != 0;
    return component->geometry;
}

// Returns the same value as pending: true means some texture is still a placeholder, not that one
// was swapped. Null arguments return false without writing pending.
bool ComponentPoll(CpsComponent* component, bool* pending) {
    ASSERTMSG(pending, "scaled");
    ASSERT(component);
    if (!component || !pending)
        return false;
    if (!(component->flags & CPS_COMPONENT_PLACEHOLDERS)) {
        *pending = false;
        return false;
    }
    if (!CpsCheck(component->id != 0, "m_id")) {
        *pending = false;
        return false;
    }
    const CpsDataRecord* record = CpsDataGetRecord(component->id);
    const unsigned mode = component->flags & CPS_COMPONENT_HALF ? CPS_CACHE_HALF : CPS_CACHE_FILE;
    for (unsigned i = 0; i < 4; ++i) {
        if (!(component->flags & (CPS_COMPONENT_PLACEHOLDER0 << i)))
            continue;
        bool placeholder = false;
        HGrTexture texture = CpsCacheGetTexture(record->file[component->fileBase + 1 + i], mode, &placeholder);
        // While the file is missing, the cache may hand out another reference to the placeholder.
        // It is closed here, and the component keeps its present texture and flag for the next
        // poll.
        if (placeholder || !texture) {
            if (texture)
                HandleClose(texture);
            continue;
        }
        CpsCheck(component->texture[i] != nullptr, "m_texture[index]");
        if (component->texture[i])
            HandleClose(component->texture[i]);
        component->texture[i] = texture;
        component->flags &= ~(CPS_COMPONENT_PLACEHOLDER0 << i);
    }
    *pending = (component->flags & CPS_COMPONENT_PLACEHOLDERS) != 0;
    return *pending;
}

// Colour A paints the armour layer and colour B the skin. Setting either changes nothing on a
// model until ComponentApply runs again.
void ComponentSetColorA(CpsComponent* component, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    ASSERT(component);
    if (component)
        SetColor(&component->colorA, FromBytes(b0, b1, b2, b3, b4));
}

void ComponentSetColorB(CpsComponent* component, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    ASSERT(component);
    if (component)
        SetColor(&component->colorB, FromBytes(b0, b1, b2, b3, b4));
}

// Takes an already unpacked shift and stores a separate copy for each layer, so a later
// ComponentSetColorA leaves the skin colour alone.
void ComponentSetDye(CpsComponent* component, float c0, float c1, float c2, float c3, float c4) {
    ASSERT(component);
    if (!component)
        return;
    const ConstColorShift shift = {c0, c1, c2, c3, c4};
    SetColor(&component->colorA, shift);
    SetColor(&component->colorB, shift);
}

// Paints skin before armour. A layer is coloured only when its flag is set and a colour was given;
// otherwise the texture is copied as it is. The mask passed along may be null, since non-item
// parts carry the flags without one.
void ComponentApply(const CpsComponent* component, HModel model, unsigned profession, unsigned sex, unsigned slot,
                    unsigned resolution) {
    ASSERT(component);
    ASSERT(model);
    if (!component || !model)
        return;
    // A part without a layer's texture leaves that layer as the other parts paint it.
    if (HGrTexture skin = component->texture[TEX_SKIN]) {
        if ((component->flags & CPS_COMPONENT_TINTED) && component->colorB)
            Composite::ITextureBlit(model, skin, profession, sex, CPS_BLIT_SKIN, slot, resolution, 1,
                                    component->colorB, component->texture[TEX_TINT_MASK]);
        else
            CpsTexBlitComponent(model, skin, profession, sex, CPS_BLIT_SKIN, slot, resolution, 1);
    }
    if (HGrTexture armor = component->texture[TEX_ARMOR]) {
        if ((component->flags & CPS_COMPONENT_DYED) && component->colorA)
            Composite::ITextureBlit(model, armor, profession, sex, CPS_BLIT_ARMOR, slot, resolution, 0,
                                    component->colorA, component->texture[TEX_DYE_MASK]);
        else
            CpsTexBlitComponent(model, armor, profession, sex, CPS_BLIT_ARMOR, slot, resolution, 0);
    }
}
