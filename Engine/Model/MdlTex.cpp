// MdlTex: the textures and material lists of geometries and what a model changes of its
// look (see MdlTexLocal.h): the shared solid textures and fallback materials, the list
// cache with its reference counts and the 10-second purge by model time, the texture
// loader with the blit slots, the texture level, the variant set, the debugging views,
// colour settings and blit textures, and the settings a replacement pushes to a model.
#include "Engine/Model/MdlTexLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstring>

namespace {

// An entry's position is the solid's index: ModelMaterialsInitialize builds s_solids[i] from entry
// i, so the order must match the MODEL_SOLID_ constants. Alpha is the top byte, then red, green
// and blue.
constexpr uint32_t kSolidColors[MODEL_SOLIDS] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFFFF0000, 0xFF003000,
    0xFF00FF00, 0xFFFFFFFF, 0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF,
};
// Recipe for one single-layer fallback material: the solid texture it shows, and the operation and
// flags handed to GrMaterialCreate.
struct FallbackRow {
    unsigned solid;
    uint32_t op, layerFlags, materialFlags;
};
// Rows are in the order of the MODEL_FALLBACK_ indices that ModelMaterialsShared takes; moving a
// row changes what its callers get.
constexpr FallbackRow kFallbacks[MODEL_FALLBACKS] = {
    {MODEL_SOLID_RED, 0, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_GREEN, 0, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_WHITE, 0, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_WHITE, 0, 0x400000, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_WHITE, 0, 0x400062, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_TRANS_RED, 7, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_TRANS_GREEN, 7, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_TRANS_BLUE, 7, 0, GR_MATERIAL_DISABLE_CULLING},
    {MODEL_SOLID_WHITE, 7, 0x1A, 0},
};

bool s_texInitialized;
HGrTexture s_solids[MODEL_SOLIDS];
HGrMaterial s_fallbacks[MODEL_FALLBACKS];
HGrMaterialProgram s_program;
unsigned s_textureLevel;
// A nesting counter, not a flag. While it is non-zero, new lists are requested without flag 2 and
// ModelMaterialsReady answers 1 at once.
int s_noWait;
uint32_t s_clock; // signed in use: a negative clock purges everything
// Counts lists from BuildList to DestroyList, whether they are held or waiting in the unused
// queue.
unsigned s_alive;

static_assert(sizeof(TLink) == 16, "a list's geometry link sits at byte 16");

// The queue of lists with no holder, oldest release first: ModelMaterialListRelease appends at the
// tail and ModelMaterialsUpdate expires from the head.
TList<ModelMtlList>& Unused() {
    static TList<ModelMtlList> s_unused(0);
    return s_unused;
}

// The geometry's lists: their link sits at byte 16.
TListBase& GeometryLists(CModelGeometryRecord* geometry) {
    // The link offset is set up on first use; until then it marks a geometry that has had no
    // lists, which ModelMaterialsDestroyGeometryLists tests too.
    if (geometry->m_lMtls.LinkOffset() == LINK_OFFSET_UNINIT)
        ListInitAt16(&geometry->m_lMtls);
    return geometry->m_lMtls;
}

// The list must have no holders. Each material entry owns a handle of its own, shared fallbacks
// included, so all of them are closed here; the list also leaves both chains before it is freed.
void DestroyList(ModelMtlList* list) {
    ASSERTMSG(!list->refCount, "!refCount");
    for (unsigned i = 0; i < list->count; ++i)
        HandleCloseSafe(list->mtls[i]);
    delete[] list->mtls;
    list->m_linkUnused.Unlink();
    list->m_linkGeometry.Unlink();
    ArrayClear(&list->indices);
    delete list;
    --s_alive;
}

// Slot 0 goes to the lowest byte, so {9, 4, 0, 0} becomes 0x00000409. The ids are kept in
// descending order, so the same set gives the same list key whatever order it was added in.
uint32_t Pack(const uint8_t ids[4]) {
    return (uint32_t)ids[0] | (uint32_t)ids[1] << 8 | (uint32_t)ids[2] << 16 | (uint32_t)ids[3] << 24;
}

// The texture transforms of the skeleton's animations come first, so their count is the first
// index free for other uses; without a skeleton that is 0.
unsigned TransformBase(const CModel* model) {
    return model->m_skel ? model->m_skel->m_s.m_texAnimCount : 0;
}

// The submodels of a model in build order, with the material index of each.
void SubmodelMaterials(const CModel* model, TArray<uint32_t>* indices) {
    // The position in the output is the submodel index, so the order and the skipped kinds must
    // match how the graphics model was built. With 3 geosets, 2 clouds and 1 cloth, the cloth is
    // submodel 5.
    const CModelGeometryRecord* g = model->m_geom;
    for (uint32_t i = 0; g->m_geoHandles && i < g->m_geoCount; ++i)
        ArrayAdd(indices, (uint32_t)g->m_geosets[i].header.material);
    for (uint32_t i = 0; model->m_clouds && i < model->m_cloudCount; ++i)
        ArrayAdd(indices, g->m_sClouds[i].material);
    for (uint32_t i = 0; model->m_iCloths && i < g->m_clothCount; ++i)
        ArrayAdd(indices, ModelClothMaterial(g, i));
    for (uint32_t i = 0; model->m_iLightnings && i < g->m_lightningCount; ++i)
        ArrayAdd(indices, g->m_lightnings[i].material);
    for (uint32_t i = 0; model->m_streaks && i < g->m_streakObjCount; ++i)
        ArrayAdd(indices, g->m_streaks[i].material);
}

// Colours the geoset and cloth submodels (clouds, lightnings and streaks keep theirs).
void ColorMeshSubmodels(CModel* model, uint32_t colour) {
    if (!model->m_grModel)
        return;
    const CModelGeometryRecord* g = model->m_geom;
    for (uint32_t i = 0; g->m_geoHandles && i < g->m_geoCount; ++i)
        GrModelSetSubmodelColor(model->m_grModel, i, &colour);
    // Cloths follow the clouds, but clouds take up indices only if this model has them: 3 geosets
    // and 2 clouds put the first cloth at 5, or at 3 without clouds.
    const uint32_t firstCloth = g->m_geoCount + (model->m_clouds ? model->m_cloudCount : 0);
    for (uint32_t i = 0; model->m_iCloths && i < g->m_clothCount; ++i)
        GrModelSetSubmodelColor(model->m_grModel, firstCloth + i, &colour);
}

// Truncates instead of rounding, so 0.5 gives 127. The value is expected in 0 to 1, since just the
// low byte of the integer is kept.
uint8_t ColorByte(float value) {
    return (uint8_t)(int32_t)(value * 255.0f);
}

// Sends colour 0 as an opaque colour; its fourth component is not used. {1, 0.5, 0} becomes
// 0xFFFF7F00.
void ApplyTint(CModel* model) {
    const float* c = model->m_colors[0];
    const uint32_t colour =
        0xFF000000u | (uint32_t)ColorByte(c[0]) << 16 | (uint32_t)ColorByte(c[1]) << 8 | (uint32_t)ColorByte(c[2]);
    ColorMeshSubmodels(model, colour);
}

// The model shows its lists again: materials re-selected, colours sent again.
void Notify(CModel* model) {
    ModelReselectMaterials(model);
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_COLORS_CHANGED;
}

// Passing the model's own flags lets ModelMaterialListGet take out the bits the old list had set
// and put in those of the new one.
void RebuildMain(CModel* model, int32_t key) {
    ModelMaterialListGet(model->m_geom, (uint32_t)key, model->m_blitTexs, TransformBase(model), &model->m_mtls,
                         &model->m_flags);
}

void ApplyParams(CModel* model);

// The settings of type 3 a replacement gives its material.
void ReplacementSettings(const ModelEffectTable* table, const ModelReplacement& r, std::vector<ModelMtlSetting>* out) {
    // Names are turned into constant ids here, once per list, so applying them to a model is a
    // plain loop. A setting whose name or value can't be found is left out.
    for (unsigned i = 0; i < r.settingCount; ++i) {
        ModelReplacementSetting s;
        ModelEffectsGetReplacementSetting(table, r, i, &s);
        if (s.type != MODEL_SETTING_VALUE)
            continue;
        const char* name = ModelEffectsSettingName(table, s.nameIndex);
        ModelMtlSetting setting{};
        if (!name || !ModelEffectsSettingValue(table, s.value, setting.value))
            continue;
        setting.constId = GrMatConstGetId(name);
        out->push_back(setting);
    }
}

// The constant indices of a replacement's type-4 settings (value + first constant).
void ReplacementIndices(const ModelEffectTable* table, const ModelReplacement& r, const ModelBinaryMtl& m,
                        uint32_t constCount, bool keepOutside, TArray<uint32_t>* indices) {
    // Setting values count from the material's first constant. With firstConst 10 and 20
    // constants, value 3 gives index 13, while value 15 gives 25, which is outside: it becomes 0
    // if keepOutside is set, so later entries keep their positions, and is dropped otherwise.
    for (unsigned i = 0; i < r.settingCount; ++i) {
        ModelReplacementSetting s;
        ModelEffectsGetReplacementSetting(table, r, i, &s);
        if (s.type != MODEL_SETTING_OWN)
            continue;
        // Summed in 64 bits, so a huge value from the data can't wrap round to a small index that
        // passes the bound below.
        const uint64_t index = (uint64_t)s.value + m.firstConst;
        if (index < constCount)
            ArrayAdd(indices, (uint32_t)index);
        else if (keepOutside)
            ArrayAdd(indices, 0u);
    }
}

void LoadDebugTextures(CModelGeometryRecord* g) {
    // Loaded once per geometry and shared by its later mip views; entry i belongs to texture name
    // i.
    if (g->m_debugTexs || !g->m_textureCount)
        return;
    g->m_debugTexs = (HGrTexture*)MemAlloc(sizeof(HGrTexture) * g->m_textureCount, 2, __FILE__, __LINE__);
    memset(g->m_debugTexs, 0, sizeof(HGrTexture) * g->m_textureCount);
    g->m_debugTexCount = g->m_textureCount;
    for (uint32_t i = 0; i < g->m_textureCount; ++i) {
        char16_t path[MAX_PATH];
        ModelResolveTexturePath(g, g->m_textureNames[i], path, MAX_PATH);
        g->m_debugTexs[i] = ModelLoadDebugTexture(path);
    }
}

ModelMtlList* BuildList(CModelGeometryRecord* g, int32_t key, const HGrTexture* blitTextures, unsigned transformBase,
                        uint32_t listFlags) {
    // Materials are stored layered first, then binary, so a binary material i sits at
    // layeredMtlCount + i. The list is returned with one reference for the caller, who must also
    // link it into the geometry's lists.
    ModelMtlList* list = new ModelMtlList;
    ++s_alive;
    list->geometry = g;
    list->key = key;
    // Recorded as part of the cache key: ModelMaterialListGet compares these handles by value. No
    // reference is taken here.
    for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        list->blitTexs[i] = blitTextures ? blitTextures[i] : nullptr;
    list->listFlags = listFlags;
    list->modelFlags = 0;
    const unsigned layered = g->m_layeredMtlCount, binary = g->m_binaryMtls.mtlCount;
    list->count = layered + binary;
    // An empty list still gets one element, and the trailing parentheses start every entry as
    // null.
    list->mtls = new HGrMaterial[list->count ? list->count : 1]();
    list->rangeStart.assign(list->count, 0);
    list->rangeEnd.assign(list->count, 0);
    list->replaced.assign(list->count, 0);
    list->settings.resize(list->count);
    list->indices.m_chunkSize = 64;
    list->refCount = 1;
    list->releaseTime = 0;
    // The debugging views replace the whole look, so no effect table is consulted for them and no
    // replacement or tint can apply.
    const bool debugView = key == MODEL_MTL_KEY_MIP_VIEW || key == MODEL_MTL_KEY_COMPLEXITY;
    const ModelEffectTable* effects = debugView ? nullptr : ModelMaterialsEffectTable(g);
    list->effects = effects;
    if (key == MODEL_MTL_KEY_MIP_VIEW)
        LoadDebugTextures(g);

    // Gathers the model flags this list calls for. They end up in modelFlags, which
    // ModelMaterialListGet sets on the model and clears again when the model changes lists.
    uint32_t bits = 0;
    unsigned firstLayer = 0;
    for (unsigned i = 0; i < layered; ++i) {
        HGrMaterial made = nullptr;
        // The named keys are special views of the geometry; any other key is treated as a packed
        // set of variant ids.
        switch (key) {
            case MODEL_MTL_KEY_TRANSLUCENT:
                made = ModelMaterialBuildTranslucent(g, firstLayer, i, blitTextures, transformBase, listFlags, &bits);
                break;
            case MODEL_MTL_KEY_EXTRA_LAYER:
                made = ModelMaterialBuildExtraLayer(g, firstLayer, blitTextures, i, listFlags);
                break;
            case MODEL_MTL_KEY_MIP_VIEW:
                made = ModelMaterialBuildMipView(g, firstLayer, i);
                break;
            case MODEL_MTL_KEY_COMPLEXITY:
                made = ModelMaterialsSharedRef(MODEL_FALLBACK_COMPLEXITY);
                break;
            default:
                made = ModelMaterialBuildLayered(g, i, firstLayer, key, blitTextures, transformBase, listFlags, &bits);
                break;
        }
        if (!made) {
            // An empty entry would stop the model's creation: the missing-effect material.
            MdlReportBadData("newMtls->mtls[i]");
            made = ModelMaterialsSharedRef(MODEL_FALLBACK_MISSING_EFFECT);
        }
        list->mtls[i] = made;
        // Advances by the stored layer count even when the fallback stood in, otherwise the
        // following materials would read the wrong layers. Counts of 2, 1 and 3 give first layers
        // 0, 2 and 3.
        firstLayer += g->m_layeredMtls[i].layerCount;
    }
    const ModelBinaryMtls& b = g->m_binaryMtls;
    unsigned firstBinaryLayer = 0, firstTransform = 0;
    for (unsigned i = 0; i < binary; ++i) {
        const ModelBinaryMtl& m = b.mtls[i];
        const unsigned at = layered + i;
        HGrMaterial made = nullptr;
        ModelReplacement r{};
        bool found = false;
        // The material's constants are the half-open range from rangeStart to rangeEnd in the
        // shared index array: if the first binary material adds 4 and the second 2, the ranges are
        // 0 to 4 and 4 to 6. Layered materials keep an empty range.
        list->rangeStart[at] = list->indices.Count();
        if (key == MODEL_MTL_KEY_COMPLEXITY) {
            made = ModelMaterialsSharedRef(MODEL_FALLBACK_COMPLEXITY);
        } else if (key == MODEL_MTL_KEY_MIP_VIEW) {
            made = ModelMaterialBuildBinaryMipView(g, i, firstBinaryLayer, firstTransform);
            // The second bound protects against an endConst in the data that runs past the
            // constant table.
            for (uint32_t c = m.firstConst; c < m.endConst && c < b.constCount; ++c)
                ArrayAdd(&list->indices, c);
        } else {
            made = ModelMaterialBuildBinary(g, i, firstBinaryLayer, blitTextures, firstTransform, listFlags, key,
                                            effects, &r, &found);
            // The translucent list takes indices from a replacement alone and drops those outside
            // the table; the extra-layer list takes none.
            if (key == MODEL_MTL_KEY_TRANSLUCENT) {
                if (found)
                    ReplacementIndices(effects, r, m, b.constCount, false, &list->indices);
            } else if (key != MODEL_MTL_KEY_EXTRA_LAYER) {
                ModelEffect effect;
                // One tinting effect marks the whole list, since the bit goes to the model and not
                // to a single material.
                if (ModelEffectsFind(effects, (uint32_t)key, &effect) && (effect.flags & MODEL_EFFECT_FLAG_TINT))
                    bits |= MODEL_MTL_LIST_TINT;
                if (found) {
                    // A replacement names its own constants in place of the material's full range.
                    // Those outside the table stay as 0 to hold their position.
                    ReplacementIndices(effects, r, m, b.constCount, true, &list->indices);
                } else {
                    for (uint32_t c = m.firstConst; c < m.endConst && c < b.constCount; ++c)
                        ArrayAdd(&list->indices, c);
                }
            }
            if (found) {
                // Lets ModelApplyMaterialParams skip materials that have no settings to push.
                list->replaced[at] = 1;
                ReplacementSettings(effects, r, &list->settings[at]);
            }
        }
        if (!made) {
            MdlReportBadData("newMtls->mtls[m_layeredMtls.mtlCount + i]");
            made = ModelMaterialsSharedRef(MODEL_FALLBACK_MISSING_EFFECT);
        }
        list->mtls[at] = made;
        list->rangeEnd[at] = list->indices.Count();
        // Both running starts must advance for every material, whatever was built for it, because
        // layers and transforms of all binary materials lie in common arrays.
        firstBinaryLayer += m.layerCount;
        firstTransform += m.xformCount;
    }
    if (key == MODEL_MTL_KEY_TRANSLUCENT)
        bits |= MODEL_MTL_LIST_COLORS;
    list->modelFlags = bits;
    return list;
}

void ApplyParams(CModel* model) {
    // ModelApplyMaterialParams asserts on a null list, so a model without one is filtered out
    // here.
    if (model->m_mtls)
        ModelApplyMaterialParams(model, model->m_mtls);
}

// Tints a block's colour endpoints, keeping their order (a three-colour DXT1 block stays
// three-colour).
void TintColorBlock(uint8_t* block, uint16_t high, uint16_t low) {
    // The endpoints are little-endian 5-6-5 colours, and in DXT1 a first endpoint above the second
    // selects four-colour mode. A block with 0xFFFF and 0x0000 therefore gets high then low, and
    // any other gets low then high. This relies on high being the larger value. The selector bytes
    // after the endpoints are untouched, so the picture's pattern remains visible.
    const uint16_t c0 = (uint16_t)(block[0] | block[1] << 8), c1 = (uint16_t)(block[2] | block[3] << 8);
    const uint16_t first = c0 > c1 ? high : low, second = c0 > c1 ? low : high;
    block[0] = (uint8_t)first;
    block[1] = (uint8_t)(first >> 8);
    block[2] = (uint8_t)second;
    block[3] = (uint8_t)(second >> 8);
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero
// needs its own test.
bool IsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

} // namespace

// ---- shared state ----------------------------------------------------------------------------

void ModelMaterialsInitialize() {
    ASSERTMSG(!s_texInitialized, "!s_texInitialized");
    if (s_texInitialized)
        return;
    // The solids must exist before the fallbacks, which take them as their textures.
    for (unsigned i = 0; i < MODEL_SOLIDS; ++i)
        s_solids[i] = GrBuildSolidTexture(kSolidColors[i]);
    for (unsigned i = 0; i < MODEL_FALLBACKS; ++i) {
        const FallbackRow& row = kFallbacks[i];
        uint32_t layerFlags = row.layerFlags, materialFlags = row.materialFlags;
        // Both bits 0x20 and 0x2 must be set. Of the table's rows just 0x400062 qualifies and
        // becomes 0x400064; 0x1A lacks 0x20 and stays. The change is made on local copies, so the
        // table keeps its values for a later initialization.
        if (s_textureLevel == 1 && (layerFlags & 0x22) == 0x22) {
            layerFlags = (layerFlags & ~0x2u) | 0x4u;
            materialFlags |= 0x2000;
        }
        s_fallbacks[i] = GrMaterialCreate(1, &s_solids[row.solid], &row.op, &layerFlags, nullptr, nullptr,
                                          materialFlags, GR_SORT_DEFAULT);
    }
    s_program =
        GrMaterialProgramCreate(0, g_modelTwoLayerProgramBytes, g_modelTwoLayerProgram, 12, g_modelTwoLayerConstants);
    s_texInitialized = true;
}

void ModelMaterialsShutdown() {
    ++ModelSeams()->materialShutdowns;
    if (s_texInitialized) {
        // Handles are nulled and the initialized mark cleared, so a later request for a solid or
        // fallback builds them afresh.
        for (HGrTexture& t : s_solids) {
            HandleCloseSafe(t);
            t = nullptr;
        }
        for (HGrMaterial& m : s_fallbacks) {
            HandleCloseSafe(m);
            m = nullptr;
        }
        HandleCloseSafe(s_program);
        s_program = nullptr;
        s_texInitialized = false;
    }
    ModelEffectsClear(ModelEffectsGetTable(0));
    ModelEffectsClear(ModelEffectsGetTable(1));
    // Frees the lists nobody holds; those still referenced stay until their holders release them.
    ModelMaterialsPurgeUnused();
}

HGrTexture ModelMaterialsSolid(unsigned which) {
    // Built on first demand, so callers need no set-up order. The handle returned is borrowed; an
    // index out of range gives null.
    if (!s_texInitialized)
        ModelMaterialsInitialize();
    return which < MODEL_SOLIDS ? s_solids[which] : nullptr;
}

HGrMaterial ModelMaterialsShared(unsigned which) {
    if (!s_texInitialized)
        ModelMaterialsInitialize();
    return which < MODEL_FALLBACKS ? s_fallbacks[which] : nullptr;
}

// For callers that will close what they get. Material lists close every entry they hold, so a
// borrowed handle there would take away the shared fallback from everyone else.
HGrMaterial ModelMaterialsSharedRef(unsigned which) {
    HGrMaterial material = ModelMaterialsShared(which);
    return material ? (HGrMaterial)HandleDuplicate(material) : nullptr;
}

HGrMaterialProgram ModelMaterialsProgram() {
    if (!s_texInitialized)
        ModelMaterialsInitialize();
    return s_program;
}

HGrMaterial ModelMaterialsFallback() {
    return ModelMaterialsShared(MODEL_FALLBACK_WHITE);
}

const ModelEffectTable* ModelMaterialsEffectTable(const CModelGeometryRecord* geometry) {
    return ModelEffectsGetTable((geometry->m_geometryFlags & 0x40) ? 1 : 0);
}

uint32_t ModelMaterialListFlags(uint32_t modelFlags) {
    // These flags are part of a list's cache key, so models that differ in them don't share a
    // list. A model with CREATE40 and CREATE100 that still waits for textures gets 0x1802.
    uint32_t flags = (modelFlags & MODEL_FLAG_MATERIALS_AT_ONCE) || s_noWait ? 0 : 2;
    if (modelFlags & MODEL_FLAG_CREATE40)
        flags |= 0x1000;
    if (modelFlags & MODEL_FLAG_CREATE80)
        flags |= 0x100;
    if (modelFlags & MODEL_FLAG_CREATE100)
        flags |= 0x800;
    return flags;
}

unsigned ModelMaterialListsAlive() {
    return s_alive;
}

unsigned ModelMaterialListsUnused() {
    unsigned n = 0;
    for (ModelMtlList* l = Unused().Head(); l; l = Unused().Next(l))
        ++n;
    return n;
}

uint32_t ModelMaterialsClock() {
    return s_clock;
}

// ---- material lists --------------------------------------------------------------------------

void ModelMaterialListGet(CModelGeometryRecord* geometry, uint32_t key, const HGrTexture* blitTextures,
                          unsigned transformBase, ModelMtlList** list, uint32_t* modelFlags) {
    // Swaps the caller's list for one matching the key, the list flags and every blit texture,
    // reusing a cached one where possible. The caller owns one reference to the result; modelFlags
    // is both read and updated.
    ASSERTMSG(geometry && list && modelFlags, "geometry && list && modelFlags");
    if (!geometry || !list || !modelFlags)
        return;
    if (!s_texInitialized)
        ModelMaterialsInitialize();
    // Worked out before modelFlags is changed below, so the choice rests on the flags the caller
    // came with.
    const uint32_t listFlags = ModelMaterialListFlags(*modelFlags);
    TListBase& lists = GeometryLists(geometry);
    ModelMtlList* found = nullptr;
    for (ModelMtlList* l = (ModelMtlList*)lists.Head(); l && !found; l = (ModelMtlList*)lists.Next(l)) {
        if (l->key != (int32_t)key || l->listFlags != listFlags)
            continue;
        bool same = true;
        for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS && same; ++i)
            same = l->blitTexs[i] == (blitTextures ? blitTextures[i] : nullptr);
        if (same)
            found = l;
    }
    if (found) {
        // An idle list has to leave the unused queue before it is held again, or the next purge
        // would destroy it while in use.
        if (!found->refCount)
            found->m_linkUnused.Unlink();
        ++found->refCount;
    } else {
        found = BuildList(geometry, (int32_t)key, blitTextures, transformBase, listFlags);
        ListLink(&lists, found, LIST_LINK_BEFORE, nullptr); // at the tail
    }
    // The old list is released after the new one is referenced: when both are the same, the count
    // goes 1, 2, 1 and the list doesn't pass through the unused queue. Its flags are cleared
    // before the new ones are set, so bits common to both survive.
    if (ModelMtlList* old = *list) {
        *modelFlags &= ~old->modelFlags;
        ModelMaterialListRelease(old);
    }
    *list = found;
    *modelFlags |= found->modelFlags;
}

void ModelMaterialListRelease(ModelMtlList* list) {
    if (!list)
        return;
    ASSERTMSG(list->refCount, "mtl->refCount");
    ASSERTMSG(list->m_linkGeometry.IsLinked(), "m_lMtls.IsLinked(mtl)");
    if (!list->refCount)
        return;
    // Moves the list to the front even if others still hold it, so the search in
    // ModelMaterialListGet meets recently released lists first. A list that has lost its geometry
    // has no chain to move in.
    if (list->geometry)
        ListLink(&GeometryLists(list->geometry), list, LIST_LINK_AFTER, nullptr); // at the head
    if (--list->refCount)
        return;
    // The stamp and the append at the tail together keep the unused queue sorted by release time.
    list->releaseTime = s_clock;
    Unused().LinkBefore(list); // at the tail
}

void ModelMaterialsUpdate(uint32_t ticks) {
    s_clock += ticks;
    // The clock has passed 0x7FFFFFFF. Restarting at 0 would make the stored release times
    // meaningless, so all idle lists go with it.
    if ((int32_t)s_clock < 0) {
        s_clock = 0;
        ModelMaterialsPurgeUnused();
        return;
    }
    while (ModelMtlList* oldest = Unused().Head()) {
        // The queue is sorted by release time, so the first list that is too young ends the work:
        // everything behind it was released at the same time or later.
        if ((int32_t)(s_clock - oldest->releaseTime) < (int32_t)MODEL_MTL_EXPIRY_TICKS)
            break;
        DestroyList(oldest);
    }
}

void ModelMaterialsPurgeUnused() {
    while (ModelMtlList* list = Unused().Head())
        DestroyList(list);
}

void ModelMaterialsDestroyGeometryLists(CModelGeometryRecord* geometry) {
    if (geometry->m_lMtls.LinkOffset() == LINK_OFFSET_UNINIT)
        return;
    TListBase& lists = GeometryLists(geometry);
    while (ModelMtlList* list = (ModelMtlList*)lists.Head()) {
        if (list->refCount) {
            // Held by someone the geometry outlived: it stays whole, without its geometry.
            list->m_linkGeometry.Unlink();
            // ModelMaterialListRelease tests this pointer before relinking, so a late release
            // doesn't reach into the destroyed geometry.
            list->geometry = nullptr;
            continue;
        }
        DestroyList(list);
    }
}

bool ModelMtlListHasIndex(const ModelMtlList* list, uint32_t mtlIndex) {
    return list && mtlIndex < list->count;
}

HGrMaterial ModelMtlListGetMaterial(const ModelMtlList* list, uint32_t mtlIndex) {
    return ModelMtlListHasIndex(list, mtlIndex) ? list->mtls[mtlIndex] : nullptr;
}

// ---- textures --------------------------------------------------------------------------------

void ModelResolveTexturePath(const CModelGeometryRecord* geometry, const char16_t* relative, char16_t* out,
                             unsigned outChars) {
    ModelResolvePath(geometry->GetName(), relative ? relative : u"", out, outChars);
}

// Fills gaps and leaves what is already loaded alone, so it may be called again after a slot was
// emptied, as ModelMaterialSetTextureBlit does. Base textures belong to the geometry; blit
// textures are also handed to the model by reference.
void ModelLoadTextures(CModelGeometryRecord* g, uint32_t flag80, HGrTexture* blitTextures, uint32_t modelFlags) {
    if (!g->m_baseTexs)
        return;
    auto load = [&](uint32_t texIndex, uint32_t blitSlot, uint32_t flag20) {
        // The low 7 bits are the texture number and 0x80 marks a cube map: 0x83 is cube texture 3.
        const uint32_t index = texIndex & 0x7F;
        if (index >= g->m_textureCount)
            return;
        const bool cube = (texIndex & 0x80) != 0;
        // The low 5 bits are the slot and 0x20 asks for a companion texture: 0x25 is slot 5 with a
        // companion.
        const uint32_t slot = blitSlot & 0x1F;
        char16_t path[MAX_PATH];
        ModelResolveTexturePath(g, g->m_textureNames[index], path, MAX_PATH);
        // A slot number beyond the blit ids means an ordinary texture, loaded once for the
        // geometry and shared by its models.
        if (slot >= MODEL_NUM_TEX_BLITIDS) {
            if (!g->m_baseTexs[index])
                g->m_baseTexs[index] = cube ? (HGrTexture)GrTextureCubeCreateFromFile(path, flag20)
                                            : GrTextureCreateFromFile(path, flag20);
            return;
        }
        // A texture the model already has in this slot, such as one set by
        // ModelMaterialSetTextureBlit, wins over the file.
        if (blitTextures[slot] || (modelFlags & MODEL_FLAG_CREATE1))
            return;
        if (!g->m_blitTexs[slot]) {
            const uint32_t flags =
                (cube ? 0u : (uint32_t)GR_TEXTURE_ENABLE_MODIFICATION) | flag20 | (flag80 ? 0x80u : 0u);
            g->m_blitTexs[slot] =
                cube ? (HGrTexture)GrTextureCubeCreateFromFile(path, flags) : GrTextureCreateFromFile(path, flags);
        }
        // The companion is the next name in the geometry's texture table, so the last texture
        // can't have one.
        if ((blitSlot & 0x20) && !g->m_blitCompanions[slot] && index + 1 < g->m_textureCount) {
            char16_t companion[MAX_PATH];
            ModelResolveTexturePath(g, g->m_textureNames[index + 1], companion, MAX_PATH);
            g->m_blitCompanions[slot] = GrTextureCreateFromFile(companion, 0);
        }
        // The model gets a reference of its own, which it can close without affecting the
        // geometry's copy.
        if (g->m_blitTexs[slot])
            blitTextures[slot] = GrTextureRefCreate(g->m_blitTexs[slot]);
    };
    unsigned first = 0;
    for (uint32_t m = 0; m < g->m_layeredMtlCount; ++m) {
        // The flag belongs to the material but acts on the texture: if several materials share
        // one, the first to load it decides.
        const uint32_t flag20 = (g->m_layeredMtls[m].flags2 & 0x8) ? (uint32_t)GR_TEXTURE_NO_MIPS : 0u;
        const unsigned count = g->m_layeredMtls[m].layerCount;
        // The second bound stops layer counts in the data from running past the layer arrays.
        for (unsigned l = first; l < first + count && l < g->m_layeredLayerCount; ++l)
            load(g->m_layers[MODEL_LAYER_TEXINDEX][l], g->m_layers[MODEL_LAYER_BLIT_SLOT][l], flag20);
        first += count;
    }
    const ModelBinaryMtls& b = g->m_binaryMtls;
    for (uint32_t l = 0; l < b.layerCount; ++l)
        load(b.layers[l].texIndex, b.layers[l].blitSlot, 0);
}

HGrTexture ModelLoadDebugTexture(const char16_t* path) {
    // Colours each mip level so that the one in use can be seen on screen: level 0 stays as it is,
    // 1 turns red, 2 green and the rest blue. Failures return a new reference to the solid white
    // texture, so the caller can close the result in either case.
    void** bits = nullptr;
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims{};
    FileDisplayName shown;
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels) || !bits) {
        FileDisplayNameInit(&shown, path);
        LogMsg(LOG_ERROR, u"MdlTex: can't load texture '%S'", shown.text);
        return GrTextureRefCreate(ModelMaterialsSolid(MODEL_SOLID_WHITE));
    }
    if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y)) {
        FileDisplayNameInit(&shown, path);
        LogMsg(LOG_ERROR, u"MdlTex: Invalid texture dimensions for '%S'", shown.text);
        GrImageFree(bits);
        return GrTextureRefCreate(ModelMaterialsSolid(MODEL_SOLID_WHITE));
    }
    // The tint rewrites the endpoints of compressed blocks, so other formats can't be shown this
    // way.
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
        GrImageFree(bits);
        return GrTextureRefCreate(ModelMaterialsSolid(MODEL_SOLID_WHITE));
    }
    // Levels down to the first with a side of 1, as far as the image holds them.
    unsigned chain = 1;
    // Follows the shorter side: 256 by 64 halves 64 six times, giving 7 levels.
    for (uint32_t side = dims.x < dims.y ? dims.x : dims.y; side > 1; side >>= 1)
        ++chain;
    const unsigned used = levels < chain ? levels : chain;
    static const uint16_t kTints[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    // DXT3 and DXT5 blocks hold 8 bytes of alpha ahead of the colour part, which has the same
    // layout as a DXT1 block.
    const unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, colorAt = format == GR_FORMAT_DXT1 ? 0 : 8;
    for (unsigned level = 1; level < used; ++level) {
        const uint32_t w = dims.x >> level, h = dims.y >> level;
        // Levels under 16 pixels are left untinted: 8 by 2 is still coloured, 4 by 2 is not.
        if ((uint64_t)w * h <= 15)
            continue;
        const uint16_t* tint = kTints[level < 3 ? level - 1 : 2];
        // Sides are rounded up to whole 4-pixel blocks: 16 by 2 takes 4 blocks in 1 row.
        const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        uint8_t* data = (uint8_t*)bits[level];
        for (uint32_t k = 0; data && k < blocks; ++k)
            TintColorBlock(data + (size_t)k * blockBytes + colorAt, tint[0], tint[1]);
    }
    // The texture takes over the image memory, so it is not freed here as it is on the early
    // returns.
    return GrTextureCreate(bits, format, dims, used, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
}

HGrTexture ModelCreateSolidDxtTexture(uint32_t flags) {
    // Both endpoints white and every index 2: white whichever way the block is read.
    static const uint8_t kBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    uint8_t block[8];
    memcpy(block, kBlock, sizeof(block));
    // Levels of 4 by 4, 2 by 2 and 1 by 1 each fit in a single block, so the same 8 bytes serve
    // all three. They live on the stack, so the flags must not transfer ownership.
    void* levels[3] = {block, block, block};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, ImgDims{4, 4}, 3, flags);
}

void ModelSetTextureLevel(unsigned level) {
    // The level is not part of a list's cache key, so idle lists made under the old level are
    // dropped instead of being found again. Lists in use stay.
    if (level != s_textureLevel)
        ModelMaterialsPurgeUnused();
    s_textureLevel = level;
}

unsigned ModelGetTextureLevel() {
    return s_textureLevel;
}

void ModelSetNoTextureWait(int push) {
    // Every push needs its own pop, since any non-zero count switches the waiting off.
    s_noWait += push ? 1 : -1;
}

int ModelMaterialsReady(CModel* model) {
    if (s_noWait)
        return 1;
    if (ModelSeams()->materialsLate)
        return 0;
    // Geoset materials alone are checked, so clouds, cloths, lightnings and streaks don't hold a
    // model back. A missing material is reported and passed over, as waiting for it would have no
    // end.
    const CModelGeometryRecord* g = model->m_geom;
    for (uint32_t i = 0; g && i < g->m_geoCount; ++i) {
        HGrMaterial material = ModelMtlListGetMaterial(model->m_mtls, g->m_geosets[i].header.material);
        if (!material) {
            MdlReportBadData("mtls[mtlIndex]");
            continue;
        }
        if (!GrMaterialIsReady(material))
            return 0;
    }
    return 1;
}

// ---- what a model changes ----------------------------------------------------------------------

void ModelVariantAdd(CModel* model, uint32_t id) {
    if (id > 255) {
        // Variant ids come from game data: one that does not fit the set is dropped.
        LogMsgAnsi(LOG_ERROR, "Model: material variant %u ignored (id<=255)", id);
        return;
    }
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    uint8_t ids[4];
    for (unsigned i = 0; i < 4; ++i)
        ids[i] = (uint8_t)(model->m_variants >> (8 * i));
    // Slots run from the highest id to the lowest, with 0 for an empty one. The search stops at
    // the first id not above the new one, which is either the id itself or its place.
    unsigned at = 0;
    while (at < 4 && ids[at] > id)
        ++at;
    // Nothing changes if the id is present or if all four slots hold higher ids. Id 0 also ends
    // here, as it equals an empty slot.
    if (at == 4 || ids[at] == id)
        return;
    // Shifts the lower ids down and loses the last: adding 5 to {9, 4, 2, 1} gives {9, 5, 4, 2}.
    for (unsigned i = 3; i > at; --i)
        ids[i] = ids[i - 1];
    ids[at] = (uint8_t)id;
    model->m_variants = Pack(ids);
    RebuildMain(model, (int32_t)model->m_variants);
    // Must follow the rebuild, because the settings are read from the model's new list.
    ApplyParams(model);
    if (model->m_flags & MODEL_FLAG_TINTED)
        ApplyTint(model);
    const uint32_t geometryFlags = model->m_geom->m_geometryFlags;
    if ((model->m_flags & MODEL_FLAG_TEX_PROJECTION) && model->m_grModel &&
        !(geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
        static const float kHalf[3] = {0.5f, 0.5f, 0};
        static const float kFlip[3] = {0.5f, -0.5f, 1};
        GrTransformIdentity(3);
        GrTransformTranslate(3, kHalf);
        GrTransformScale3(3, kFlip);
        // The projection uses the first transform after the texture animations, or the one after
        // that when an identity transform is reserved: with 3 animations that is index 3 or 4.
        const unsigned base = TransformBase(model);
        GrModelSetTextureTransform(
            model->m_grModel, (geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? base + 1 : base);
    }
    Notify(model);
}

void ModelVariantRemove(CModel* model, uint32_t id) {
    if (id > 255) {
        LogMsgAnsi(LOG_ERROR, "Model: material variant %u ignored (id<=255)", id);
        return;
    }
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    uint8_t ids[4];
    for (unsigned i = 0; i < 4; ++i)
        ids[i] = (uint8_t)(model->m_variants >> (8 * i));
    unsigned at = 0;
    while (at < 4 && ids[at] > id)
        ++at;
    // Id 0 marks an empty slot, so it can match the search without being a variant that could be
    // removed.
    if (at == 4 || ids[at] != id || !id)
        return;
    // Closes the gap so that the order holds: {9, 5, 4, 2} without 5 becomes {9, 4, 2, 0}. An id
    // pushed out earlier by ModelVariantAdd doesn't return.
    for (unsigned i = at; i < 3; ++i)
        ids[i] = ids[i + 1];
    ids[3] = 0;
    model->m_variants = Pack(ids);
    RebuildMain(model, (int32_t)model->m_variants);
    ApplyParams(model);
    Notify(model);
}

uint32_t ModelComplexityColor(unsigned n) {
    // Runs from white at 0 through green at 5 and yellow at 10 to red at 15 and above, in steps of
    // 51, a fifth of 255. 3 gives 0xFF66FF66, 7 gives 0xFF66FF00 and 12 gives 0xFFFF9900.
    n = n > 15 ? 15 : n;
    uint32_t red, green, blue;
    if (n <= 5) {
        red = blue = 255 - 51 * n;
        green = 255;
    } else if (n <= 10) {
        red = 51 * (n - 5);
        green = 255;
        blue = 0;
    } else {
        red = 255;
        green = 255 - 51 * (n - 10);
        blue = 0;
    }
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

int ModelSetDebugMaterialMode(CModel* model, uint32_t mode) {
    static const int32_t kKeys[3] = {0, MODEL_MTL_KEY_MIP_VIEW, MODEL_MTL_KEY_COMPLEXITY};
    if (mode > 2)
        return 0;
    // Mode 0 goes back to the model's variant set, which the debugging views leave unchanged.
    RebuildMain(model, mode ? kKeys[mode] : (int32_t)model->m_variants);
    model->m_debugMode = mode;
    if (mode == 2) {
        const CModelGeometryRecord* g = model->m_geom;
        // Counts every kind of submodel in the geometry, so 2 geosets and 1 cloud are coloured as
        // 3.
        const unsigned n =
            g->m_geoCount + g->m_cloudCount + g->m_clothCount + g->m_lightningCount + g->m_streakObjCount;
        ColorMeshSubmodels(model, ModelComplexityColor(n));
        model->m_flags |= MODEL_FLAG_TINTED;
    }
    Notify(model);
    return 1;
}

void ModelMaterialSetTextureBlit(CModel* model, unsigned blitTexId, HGrTexture texture) {
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    if (blitTexId >= MODEL_NUM_TEX_BLITIDS)
        return;
    // The list pointer is nulled below, so ModelMaterialListGet will see no old list whose flags
    // it could clear; that has to happen here.
    if (model->m_mtls)
        model->m_flags &= ~model->m_mtls->modelFlags;
    ModelMaterialListRelease(model->m_mtls);
    ModelMaterialListRelease(model->m_mtls2);
    model->m_mtls = model->m_mtls2 = nullptr;
    HGrTexture& slot = model->m_blitTexs[blitTexId];
    HandleCloseSafe(slot);
    // The model holds its own duplicate, and the caller keeps its handle. With a null texture the
    // slot stays empty, so ModelLoadTextures can fill it from the geometry's file.
    slot = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    ModelLoadTextures(model->m_geom, model->m_flags & MODEL_FLAG_CREATE80, model->m_blitTexs, model->m_flags);
    RebuildMain(model, (int32_t)model->m_variants);
    // The second list's flags go into this throwaway variable, so they don't mix with those the
    // main list sets on the model.
    uint32_t secondFlags = 0;
    ModelMaterialListGet(model->m_geom, (uint32_t)MODEL_MTL_KEY_TRANSLUCENT, model->m_blitTexs, TransformBase(model),
                         &model->m_mtls2, &secondFlags);
    Notify(model);
}

void ModelMaterialSetColorParam(CModel* model, unsigned index, const float value[4]) {
    if (index > 3) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'param'");
        return;
    }
    // Stored even for a model that is not loaded yet; the steps that need a graphics model come
    // after the check below.
    memcpy(model->m_colors[index], value, sizeof(model->m_colors[index]));
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    // Colour 0 is sent at once if the model is tinted and colour 3 is marked as changed; 1 and 2
    // are just stored.
    if (index == 0 && (model->m_flags & MODEL_FLAG_TINTED))
        ApplyTint(model);
    else if (index == 3)
        model->m_flags |= MODEL_FLAG_COLORS_CHANGED;
}

void ModelApplyMaterialParams(CModel* model, const ModelMtlList* list) {
    ASSERTMSG(list && model->m_mtls, "iMtls&&m_iOpaqueMtls");
    if (!list || !model->m_mtls || !model->m_grModel)
        return;
    TArray<uint32_t> materials;
    SubmodelMaterials(model, &materials);
    for (unsigned i = 0; i < materials.Count(); ++i) {
        // The loop counter is the submodel and this is its material; submodels sharing a material
        // each receive its settings.
        const uint32_t index = materials.Data()[i];
        if (index >= list->count || !list->replaced[index])
            continue;
        for (const ModelMtlSetting& s : list->settings[index])
            GrModelSetSubmodelValue(model->m_grModel, i, s.constId, s.value);
    }
}
