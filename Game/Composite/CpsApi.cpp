// CpsApi: the composite models' services to the rest of the client: creating
// composites behind their handles, telling them what a character wears, the player's
// own composite, and the icons of items drawn from composite geometry.
//
// Both handle kinds share the access key 'comp'; a kind word in every composite tells
// them apart, so a monster composite handed to a player operation is logged and
// answered as a null handle would be instead of being misread. Composite ids and item
// records come from the server: a bad one is logged and answered with 0, null or a
// plain icon.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Game/Const/Tool/ConstItemColor.h"

namespace {

// Callers hold opaque handles, and the functions here turn them into composite objects, check
// them, and pass the work to the CpsPlayer, CpsTex and CpsData functions. Player operations go
// through CpsPlayerFromHandle, which adds a kind check to CpsFromHandle; some of them accept null
// for the player's own composite, kept in s_controlledPlayer. That same composite is used to
// resolve composite ids to geometry for icons and item models. Icon requests all end in
// LoadUiTexture, which returns a texture the caller owns.
bool s_initialized;
// Holds one reference of its own, taken and released only in CpsSetPlayerComposite; null while the
// player has no composite.
CICompositePlayer* s_controlledPlayer;

constexpr uint32_t CPS_UI_DEFAULT_ICON = 54560;
constexpr uint32_t CPS_UI_DEFAULT_MASK = 54561;
constexpr uint32_t CPS_UI_TEXTURE_FLAGS = 0x70;
constexpr uint32_t CPS_UI_BLT_COPY = 0, CPS_UI_BLT_BLEND = 3, CPS_UI_BLT_MASK = 4;

// The player composite the handle names, or the player's own for null.
CICompositePlayer* PlayerOrControlled(HCompositePlayer composite) {
    // The result can still be null, either for a handle that is no player composite or when no own
    // composite is set.
    return composite ? CpsPlayerFromHandle(composite) : s_controlledPlayer;
}

// For operations where having no composite at all is an error: it also reports a null handle when
// the player has no own composite, which PlayerOrControlled passes over silently.
CICompositePlayer* PlayerOrReport(HCompositePlayer composite) {
    CICompositePlayer* player = PlayerOrControlled(composite);
    CpsCheck(player != nullptr, "composite");
    return player;
}

// Builds an icon in up to three steps: resolve a composite id to its geometry file, load that
// file's picture and dye mask, then lay a dyed copy over the picture where the mask allows.
// Without a file id the answer is a solid white texture.
HGrTexture LoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) {
    if (itemFlags & ITEM_FLAG_COMPOSITE) {
        const uint32_t compositeId = fileId;
        // With ITEM_FLAG_COMPOSITE set the incoming number is a composite id, not a file id, so it
        // must be translated before it is used as a path.
        fileId = CpsPlayerGetCompositeGeometry(s_controlledPlayer, compositeId);
        if (!fileId) {
            LogMsgAnsi(LOG_ERROR, "Composite: LoadUiTexture(): Composite %u does not have geometry.", compositeId);
            return GrBuildSolidTexture(0xFFFFFFFF);
        }
    }
    if (!fileId)
        return GrBuildSolidTexture(0xFFFFFFFF);
    char16_t path[4];
    FileIdToPath(path, fileId);
    HGrTexture image = nullptr, mask = nullptr;
    UiImpostorTextureLoad(path, &image, CPS_UI_TEXTURE_FLAGS, &mask, CPS_UI_TEXTURE_FLAGS);
    if (!image) {
        // A mask without its picture is unexpected; it is closed here because the handle is
        // overwritten by the default mask below.
        CpsCheck(!mask, "texture || !maskTexture");
        HandleCloseSafe(mask);
        mask = nullptr;
        FileIdToPath(path, CPS_UI_DEFAULT_ICON);
        image = GrTextureCreateFromFile(path, CPS_UI_TEXTURE_FLAGS);
        FileIdToPath(path, CPS_UI_DEFAULT_MASK);
        mask = GrTextureCreateFromFile(path, CPS_UI_TEXTURE_FLAGS);
        // The default picture and mask stand in from here on, so a file without its own icon still
        // takes the dye.
        LogMsgAnsi(LOG_ERROR, "Composite: LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    // Without a picture or mask, or with a dye that changes nothing, the picture goes back as
    // loaded. Only the mask is closed, since the caller takes over the image.
    if (!image || !mask || ConstItemColorIsIdentity(dye, itemFlags)) {
        HandleCloseSafe(mask);
        return image;
    }
    ConstColorShift shift;
    ConstItemColorUnpack(dye, itemFlags, tint, &shift);
    // The dyed copy is DXT3 whatever the picture's format: the mask's alpha-only blit
    // exists onto DXT1, DXT3 and DXT5 only, and onto an uncompressed picture it would be
    // refused, leaving the dye over the whole icon.
    HGrTexture dyed = GrTextureCreateEmpty(GR_FORMAT_DXT3, ImgDims{64, 64}, 0, CPS_UI_TEXTURE_FLAGS);
    HGrTexture icon = GrTextureCreateEmpty(GR_FORMAT_DXT3, ImgDims{64, 64}, 0, CPS_UI_TEXTURE_FLAGS);
    if (dyed) {
        // The order matters: the colour shift covers the whole copy, then the mask replaces its
        // alpha, so that the blend below lets the dye show only where the mask is opaque.
        GrTextureBltAll(dyed, ImgDims{0, 0}, image, CPS_UI_BLT_COPY);
        GrTextureAdjustColor(dyed, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
        GrTextureBltAll(dyed, ImgDims{0, 0}, mask, CPS_UI_BLT_MASK);
    }
    // The undyed picture is the base and the dyed copy is blended on top. If the dyed copy could
    // not be created, the icon is simply the plain picture.
    if (icon) {
        GrTextureBltAll(icon, ImgDims{0, 0}, image, CPS_UI_BLT_COPY);
        if (dyed)
            GrTextureBltAll(icon, ImgDims{0, 0}, dyed, CPS_UI_BLT_BLEND);
    }
    HandleCloseSafe(dyed);
    // The mask cannot be null here, because the test before the dyeing returned in that case; dyed
    // can be, hence its null-tolerant close.
    HandleClose(mask);
    // When the icon texture could not be created, the undyed image is returned and so must stay
    // open; otherwise it has been copied and is closed.
    if (!icon)
        return image;
    HandleClose(image);
    return icon;
}

} // namespace

// ---- life cycle ----------------------------------------------------------------------------

void CpsInit() {
    CpsDataLoad(CPS_DATA_FILE_ID);
    // The flag records that CpsInit ran, not that the data file was read: CpsDataLoad reports
    // nothing back.
    s_initialized = true;
}

void CpsShutdown() {
    LogMsgAnsi(LOG_DEBUG, "Composite: CpsShutdown");
    CpsSetPlayerComposite(nullptr);
    CpsCacheClear();
    s_initialized = false;
}

bool CpsIsInitializedForTests() {
    return s_initialized;
}

const uint16_t* CpsGetIds(unsigned type, unsigned table, unsigned profession, unsigned* count) {
    return CpsDataGetIds(type, table, profession, count);
}

// ---- handles -------------------------------------------------------------------------------

CCpsBase* CpsFromHandle(const void* handle) {
    // Only composites carry the key 'comp'.
    CCpsBase* c = handle ? static_cast<CCpsBase*>(HandleGetObject(handle, CPS_HANDLE_KEY)) : nullptr;
    // A null handle also ends here, so callers need no report of their own and only have to stop
    // on a null result.
    CpsCheck(c != nullptr, "composite");
    return c;
}

CICompositePlayer* CpsPlayerFromHandle(const void* handle) {
    CCpsBase* c = CpsFromHandle(handle);
    // The kind must be tested before the cast, since the shared key lets a monster composite get
    // this far. A null c skips the test, as CpsFromHandle has already reported it.
    if (c && !CpsCheck(c->m_kind == CPS_KIND_PLAYER, "composite"))
        return nullptr;
    return (CICompositePlayer*)c;
}

CICompositePlayer* CpsControlledPlayer() {
    return s_controlledPlayer;
}

HCompositePlayer CpsCreatePlayerComposite(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                          const float position[3], HModel* model, float* scale) {
    CICompositePlayer* player = CpsPlayerCreate(flags, resolution, appearance, position, model, scale);
    // The handle is made on the base part of the player, the same pointer type CpsFromHandle reads
    // back from it.
    return (HCompositePlayer)HandleCreate(CpsPlayerBase(player), "HCompositePlayer", CPS_HANDLE_KEY, nullptr, nullptr);
}

// Null clears the player's own composite, which is how CpsShutdown lets go of it. For the same
// composite again the count goes from n to n + 1 and back to n.
void CpsSetPlayerComposite(HCompositePlayer composite) {
    CICompositePlayer* player = composite ? CpsPlayerFromHandle(composite) : nullptr;
    // A handle that names no player composite leaves the player's own as it is.
    if (composite && !player)
        return;
    // The new reference first: the same composite again must not die in between.
    if (player)
        HandleObjectAddRef(CpsPlayerBase(player));
    CICompositePlayer* old = s_controlledPlayer;
    // The pointer is switched before the old reference is released, so code run by that release
    // already finds the new composite.
    s_controlledPlayer = player;
    if (old)
        HandleObjectRelease(CpsPlayerBase(old));
}

// ---- any composite -------------------------------------------------------------------------

HModel CpsGetModel(const void* composite) {
    CCpsBase* c = CpsFromHandle(composite);
    // The caller gets a duplicate to close; the composite keeps its own handle.
    return c && c->m_model ? (HModel)HandleDuplicate(c->m_model) : nullptr;
}

void CpsSetSlotItem(const void* composite, unsigned slot, uint32_t itemId, uint16_t dye) {
    if (CCpsBase* c = CpsFromHandle(composite))
        CpsSetSlotItemOf(c, slot, itemId, dye);
}

uint32_t CpsGetSlotItem(const void* composite, unsigned slot) {
    CCpsBase* c = CpsFromHandle(composite);
    // A result of 0 covers a bad handle and a slot of 9 or more; both are reported before the
    // array is read.
    if (!c || !CpsCheck(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)"))
        return 0;
    return c->m_slotItemId[slot];
}

HModel CpsGetSlotModel(const void* composite, unsigned equipSlot) {
    CCpsBase* c = CpsFromHandle(composite);
    if (!c || !CpsCheck(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS"))
        return nullptr;
    HModel link = c->GetSlotModel(equipSlot);
    // GetSlotModel's handle stays with the composite, so the caller is given a duplicate it must
    // close.
    return link ? (HModel)HandleDuplicate(link) : nullptr;
}

uint32_t CpsGetItemClassFlags(const void* composite, unsigned equipSlot) {
    CCpsBase* c = CpsFromHandle(composite);
    if (!c || !CpsCheck(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS"))
        return 0;
    return c->GetItemClassFlags(equipSlot);
}

void CpsQueueUpdate(const void* composite) {
    if (CCpsBase* c = CpsFromHandle(composite))
        CpsQueueUpdateOf(c);
}

// ---- player composites ---------------------------------------------------------------------

void CpsSetItemComposite(HCompositePlayer composite, uint32_t id, uint16_t dye, uint8_t tint) {
    CICompositePlayer* player = PlayerOrReport(composite);
    if (!player || !CpsCheck(id != 0, "id"))
        return;
    // The custom colour flag goes along only with a tint other than 0.
    CpsPlayerSetItem(player, id, dye, tint ? ITEM_FLAG_CUSTOM_COLOR : 0, tint);
}

bool CpsSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    CICompositePlayer* player = PlayerOrControlled(composite);
    if (!CpsCheck(player != nullptr, "composite || s_controlledPlayer"))
        return false;
    return CpsPlayerSetAppearance(player, appearance, scale);
}

// The summary is cleared before the composite is looked up, so a false result leaves it empty, not
// stale. A null handle without an own composite is an ordinary false here and is not reported.
bool CpsGetSummary(HCompositePlayer composite, CompositeSummary* summary) {
    if (!CpsCheck(summary != nullptr, "summary"))
        return false;
    *summary = CompositeSummary{};
    CICompositePlayer* player = PlayerOrControlled(composite);
    if (!player)
        return false;
    CpsPlayerGetSummary(player, summary);
    return true;
}

void CpsSetVisibility(HCompositePlayer composite, uint16_t showBase, uint16_t hideBase, uint16_t showItem,
                      uint16_t hideItem) {
    // A null handle does not mean the player's own composite here: CpsFromHandle reports it and
    // nothing changes.
    if (CICompositePlayer* player = CpsPlayerFromHandle(composite))
        CpsPlayerSetVisibility(player, showBase, hideBase, showItem, hideItem);
}

void CpsSetTeamColor(HCompositePlayer composite, uint32_t teamColorId) {
    if (!CpsCheck(teamColorId != 0, "teamColorId"))
        return;
    if (CICompositePlayer* player = CpsPlayerFromHandle(composite))
        CpsPlayerSetEmblem(player, teamColorId, nullptr);
}

void CpsSetEmblem(HCompositePlayer composite, const CpsTabard* tabard, uint32_t teamColorId) {
    if (CICompositePlayer* player = CpsPlayerFromHandle(composite))
        CpsPlayerSetEmblem(player, teamColorId, tabard);
}

void CpsClearEmblem(HCompositePlayer composite) {
    if (CICompositePlayer* player = CpsPlayerFromHandle(composite))
        CpsPlayerClearEmblem(player);
}

void CpsResetItems(HCompositePlayer composite) {
    if (CICompositePlayer* player = PlayerOrReport(composite))
        CpsPlayerResetItems(player);
}

uint32_t CpsGetGeometry(uint32_t compositeId) {
    // s_controlledPlayer is handed over even when null, so the call can also be made before the
    // player has a composite.
    return CpsPlayerGetCompositeGeometry(s_controlledPlayer, compositeId);
}

HModel CpsCreateItemModel(uint32_t itemId, const float position[3]) {
    static const float s_origin[3] = {0, 0, 0};
    // A null position places the model at the origin.
    return CpsPlayerCreateItemModel(s_controlledPlayer, itemId, position ? position : s_origin);
}

// ---- emblems and icons ---------------------------------------------------------------------

HGrTexture CpsCreateEmblemTexture(unsigned resolution) {
    // The modification flag is needed because CpsPaintEmblem draws into the texture after it is
    // created.
    return CpsTexCreate(CPS_BLIT_EMBLEM, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
}

void CpsPaintEmblem(HGrTexture texture, unsigned resolution, const CpsTabard* tabard, uint32_t teamColorId) {
    CpsTexPaintEmblem(texture, resolution, teamColorId, tabard);
}

HGrTexture CpsLoadItemUiTexture(uint32_t itemId) {
    if (!CpsCheck(itemId != 0, "itemId"))
        return GrBuildSolidTexture(0xFFFFFFFF);
    const ItemData* data = ItemCliGetData(itemId);
    // The item's material takes the place of the tint, and its own flags decide whether fileId is
    // a file or a composite id.
    return LoadUiTexture(data->fileId, data->flags, data->dye, data->material);
}

HGrTexture CpsLoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) {
    // The check only reports; the call carries on, and a plain file id of 0 ends as the white
    // texture.
    CpsCheck(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_CUSTOM_COLOR, dye, tint);
}

HGrTexture CpsLoadUiTextureUndyed(uint32_t fileId, uint32_t itemFlags) {
    // Dye and tint of 0 take the normal path, so ConstItemColorIsIdentity still decides whether
    // the dye step runs.
    return CpsLoadUiTexture(fileId, itemFlags, 0, 0);
}

HGrTexture CpsLoadModelUiTexture(uint32_t fileId) {
    if (!CpsCheck(fileId != 0, "fileId"))
        return GrBuildSolidTexture(0xFFFFFFFF);
    // ITEM_FLAG_COMPOSITE is left out, so fileId is used directly as a file and no geometry is
    // looked up.
    return LoadUiTexture(fileId, ITEM_FLAG_CUSTOM_COLOR, 0, 0);
}
