// MdlTexBuild: the construction of one graphics-core material from one material record
// of a geometry, for a list key (see MdlTexLocal.h).
//
// Layered materials try, in order, the device's two-layer program, the built-in
// material records and explicit fixed-function passes; a device that refuses a
// material makes the build go on with the next attempt. Binary materials come from
// their material files, which an effect may replace by another file with other
// textures and constants. Whatever is missing is stood in for by the shared fallbacks
// (the missing-texture placeholder, the missing-effect material), never left empty.
#include "Engine/Model/MdlTexLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstring>

namespace {

constexpr uint32_t kStageExtra = 0x80000; // a stage drawn over the layers before it
// Callers compare with == against the whole mask, so a layer counts only when both bits are set:
// 0x26 matches, 0x20 or 0x02 alone does not.
constexpr uint32_t kAny22 = 0x22;
constexpr uint32_t kFileMaterialFlagsRefused = 0x718418; // flags a material file does not take

// The layers of one material as the graphics core takes them.
struct CLayers {
    // Parallel arrays, one entry per layer, valid below count. The list is passed by value
    // wherever a step rewrites it, so each later attempt starts from the untouched layers.
    unsigned count = 0;
    HGrTexture tex[MODEL_MAX_MTL_LAYERS + 1] = {};
    uint32_t op[MODEL_MAX_MTL_LAYERS + 1] = {};
    uint32_t flags[MODEL_MAX_MTL_LAYERS + 1] = {};
    int32_t set[MODEL_MAX_MTL_LAYERS + 1] = {};
    int32_t xform[MODEL_MAX_MTL_LAYERS + 1] = {};

    // Appends without a bounds check; the callers keep the limit. OwnLayers stops one short of
    // MODEL_MAX_MTL_LAYERS, which leaves room for the one layer the extra-layer build adds, and
    // AddEffectLayers stops at the maximum itself.
    void Add(HGrTexture t, uint32_t o, uint32_t f, int32_t s, int32_t x) {
        tex[count] = t;
        op[count] = o;
        flags[count] = f;
        set[count] = s;
        xform[count] = x;
        ++count;
    }
    bool Any22() const {
        for (unsigned i = 0; i < count; ++i)
            if ((flags[i] & kAny22) == kAny22)
                return true;
        return false;
    }
};

// Passes of the fixed-function attempts.
struct CPasses {
    // bufferOp and stageCount are indexed by pass, the other arrays by stage. Stages of all passes
    // lie one after another, and stageCount tells how many belong to each pass. The largest use
    // here is three passes with five stages, in FixedFunctionPasses.
    unsigned passes = 0, stages = 0;
    uint32_t bufferOp[4] = {}, stageCount[4] = {};
    uint32_t word[8] = {}, colorOp[8] = {}, alphaOp[8] = {}, flags[8] = {};
    HGrTexture tex[8] = {};
    int32_t set[8] = {}, xform[8] = {};

    // Opens a pass; the stages added after it belong to it. GR_TEXOP_ADD is passed on as 4, the
    // same substitution AllOp3 makes for its layers.
    void Pass(uint32_t op) { bufferOp[passes++] = op == GR_TEXOP_ADD ? 4 : op; }
    // Needs an open pass, because it counts the stage in stageCount[passes - 1]. Texture,
    // coordinate set and transform come from the layer, while the ops and flags come from the
    // caller, so one layer can be staged several times with different ops.
    void Stage(const CLayers& l, unsigned layer, uint32_t w, uint32_t colour, uint32_t alpha, uint32_t flagBits) {
        tex[stages] = l.tex[layer];
        word[stages] = w;
        colorOp[stages] = colour;
        alphaOp[stages] = alpha;
        flags[stages] = flagBits;
        set[stages] = l.set[layer];
        xform[stages] = l.xform[layer];
        ++stages;
        ++stageCount[passes - 1];
    }
};

unsigned TextureLevel() {
    return ModelGetTextureLevel();
}

// The device keeps or refuses a material; a refused one is released.
HGrMaterial Validated(HGrMaterial material) {
    // Null goes straight through, and without a default device the material is kept unchecked. A
    // null result is what tells the callers to go on with their next attempt.
    HGrDevice device = GrDeviceGetDefault();
    if (material && device && !GrDeviceValidateMaterial(device, material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}

// Only materials made of explicit passes go through the device check; the layered, program and
// built-in ones are returned just as the graphics core made them.
HGrMaterial CreatePasses(const CPasses& p, uint32_t materialFlags, unsigned sortOrder) {
    HGrMaterial material =
        GrMaterialCreatePasses(p.passes, p.bufferOp, p.stageCount, p.stages, p.word, p.tex, p.colorOp, p.alphaOp,
                               p.flags, p.set, p.xform, materialFlags, sortOrder);
    return Validated(material);
}

// 15 for sort order 11 or a first op of 1, 2, 7 or 8; else 11.
unsigned SortRule(unsigned sortOrder, uint32_t firstOp) {
    const bool translucentOp = firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    // The condition of ?: is the whole || expression. Sort order 2 with first op 0 gives 11; sort
    // order 11 with first op 0, or sort order 2 with first op 7, gives 15.
    return sortOrder == 11 || translucentOp ? 15 : 11;
}

// At texture level 1 a layer asking for both 0x22 gets 0x4 instead of 0x2, and the
// material 0x2000.
void AdjustLayers(CLayers* l, uint32_t* materialFlags) {
    // The bits are rewritten only at exactly level 1; level 0 and levels above 1 leave layers and
    // material flags alone.
    if (TextureLevel() != 1)
        return;
    for (unsigned i = 0; i < l->count; ++i) {
        if ((l->flags[i] & kAny22) == kAny22) {
            // For example 0x22 becomes 0x24, so the layer no longer matches kAny22 afterwards.
            l->flags[i] = (l->flags[i] & ~0x2u) | 0x4u;
            *materialFlags |= 0x2000;
        }
    }
}

// Layer flags come from model and effect files: combinations the graphics core refuses
// (it would stop the program) are cut down to what it accepts, and logged.
void SanitizeFlags(CLayers* l) {
    // Works in two rounds: first each layer is made consistent by itself, then the layers are
    // checked against each other, since one conflict only shows across the whole material.
    bool anyDxtl = false, anyConstant = false, changed = false;
    for (unsigned i = 0; i < l->count; ++i) {
        uint32_t f = l->flags[i];
        const uint32_t colour = f & GR_TEXFLAG_ARG_COLOR_MASK, alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
        f &= ~(GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK);
        // x & (0 - x) keeps the lowest set bit and gives 0 for 0. If a layer asks for two colour
        // arguments, say bits 0b0110 of the mask, only 0b0010 stays; the alpha arguments are
        // reduced separately in the same way.
        f |= (colour & (0u - colour)) | (alpha & (0u - alpha)); // one argument of each kind
        const bool args = (f & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) != 0;
        // An argument op without any argument has nothing to work on and is dropped. This has to
        // come before the next test, which then also clears the flags that depend on the op.
        if ((f & GR_TEXFLAG_OP_ARG_MASK) && !args)
            f &= ~GR_TEXFLAG_OP_ARG_MASK;
        // The reverse case: arguments and the identity flag mean nothing without an argument op,
        // so they go when there is none, including when the step above has just removed it.
        if (!(f & GR_TEXFLAG_OP_ARG_MASK))
            f &= ~(GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK | GR_TEXFLAG_TEXTURE_IDENTITY);
        // An argument op and DXTL exclude each other within a layer, and the op wins.
        if (f & GR_TEXFLAG_OP_ARG_MASK)
            f &= ~GR_TEXFLAG_DXTL;
        changed |= f != l->flags[i];
        l->flags[i] = f;
        // Both are gathered from the reduced flags, so a bit already removed above cannot cause a
        // conflict below.
        anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (f & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_CONSTANT_ALPHA)) != 0;
    }
    // DXTL on one layer and a constant on another do not go together either. The constants stay
    // and DXTL is cleared on all layers, because the clash concerns the material and not a single
    // layer.
    if (anyDxtl && anyConstant) {
        for (unsigned i = 0; i < l->count; ++i)
            l->flags[i] &= ~GR_TEXFLAG_DXTL;
        changed = true;
    }
    // One report for the material, however many layers were changed.
    if (changed)
        MdlReportBadData("layer flags the graphics core does not combine; reduced");
}

// The layers are a private copy, so the reduction does not reach the caller. An empty list gives
// null, which the caller treats as a failed attempt.
HGrMaterial CreateLayers(CLayers l, uint32_t materialFlags, unsigned sortOrder) {
    SanitizeFlags(&l);
    if (!l.count)
        return nullptr;

    return GrMaterialCreate(l.count, l.tex, l.op, l.flags, l.set, l.xform, materialFlags, sortOrder);
}

// The level adjustment runs before the flags are sanitized, so the bits it sets are checked too.
// Both arguments are copies, and the caller's material flags do not gain the 0x2000.
HGrMaterial CreateAdjusted(CLayers l, uint32_t materialFlags, unsigned sortOrder) {
    AdjustLayers(&l, &materialFlags);
    return CreateLayers(l, materialFlags, sortOrder);
}

// Builds the material from layer 1 upwards; layer 0 is never staged, hence the minimum of two
// layers. Two layers make one pass, three make two and four or more make three. Layers past index
// 3 take no part.
HGrMaterial FixedFunctionPasses(const CLayers& l, uint32_t bufferOp, bool effectBit, uint32_t materialFlags,
                                unsigned sortOrder) {
    if (l.count < 2)
        return nullptr;
    CPasses p;
    const uint32_t levelOp = ModelMaterialLevelOp();
    p.Pass(bufferOp);
    if (l.count == 2) {
        // With just two layers nothing else follows, so fixed ops serve here and the texture level
        // has no influence, unlike the longer variants below.
        p.Stage(l, 1, 0x0603, 14, 14, l.flags[1]);
        return CreatePasses(p, materialFlags, sortOrder);
    }
    p.Stage(l, 1, 0x0C03, levelOp, 14, l.flags[1]);
    const auto blendAlpha = [&](unsigned layer) { return l.op[layer] == GR_TEXOP_BLEND_TEXTURE_ALPHA ? 21u : 16u; };
    if (l.count == 3) {
        // Each further layer gets its own pass with its op as the buffer op, and layer 1 is staged
        // again after it so that the pass is shaded by it as well. kStageExtra marks the stages of
        // these later passes.
        p.Pass(l.op[2]);
        p.Stage(l, 2, effectBit ? 0x0303 : 3, effectBit ? 13 : 0, blendAlpha(2), l.flags[2] | kStageExtra);
        p.Stage(l, 1, 2, 16, 14, l.flags[1] | kStageExtra);
        return CreatePasses(p, materialFlags, sortOrder);
    }
    // Same scheme with one pass more. effectBit changes the word and colour op of the last layer's
    // stage only, here layer 3, so the middle pass is always built the plain way.
    p.Pass(l.op[2]);
    p.Stage(l, 2, 3, 0, blendAlpha(2), l.flags[2] | kStageExtra);
    p.Stage(l, 1, 2, 16, 14, l.flags[1] | kStageExtra);
    p.Pass(l.op[3]);
    p.Stage(l, 3, effectBit ? 0x0303 : 3, effectBit ? 13 : 0, blendAlpha(3), l.flags[3] | kStageExtra);
    p.Stage(l, 1, 2, 16, 14, l.flags[1] | kStageExtra);
    return CreatePasses(p, materialFlags, sortOrder);
}

// The two-layer shading of pixel-shader ids 1 and 2.
HGrMaterial TwoLayer(const CLayers& l, uint32_t materialFlags, unsigned sortOrder, bool effectBit, bool translucent) {
    // Buffer op 0 only for an opaque material of sort order 2. The translucent build passes
    // translucent as true, so it blends whatever the sort order.
    const uint32_t bufferOp = sortOrder == 2 && !translucent ? 0 : GR_TEXOP_BLEND_TEXTURE_ALPHA;
    HGrDevice device = GrDeviceGetDefault();
    // Without a device the capabilities count as 0, which rules out both program paths and leaves
    // the fixed-function passes.
    const uint32_t caps = device ? GrDeviceGetMetric(device, GR_METRIC_CAPS) : 0;
    const unsigned level = TextureLevel();
    // The program takes exactly two layers. A device that has it but gets three layers skips the
    // built-in records as well, since those are for devices without the program, and ends in the
    // fixed-function passes.
    if ((caps & MODEL_CAPS_PIXEL_PROGRAMS) && (caps & MODEL_CAPS_TWO_LAYER_PROGRAM) && l.count == 2) {
        HGrMaterialProgram program = ModelMaterialsProgram();
        const uint32_t textures = 2;
        return GrMaterialCreateProgram(1, &program, nullptr, &textures, l.tex, l.flags, l.set, l.xform, &bufferOp,
                                       materialFlags | 0x1800000, sortOrder);
    }
    if ((caps & MODEL_CAPS_PIXEL_PROGRAMS) && !(caps & MODEL_CAPS_TWO_LAYER_PROGRAM)) {
        // Stays -1 when no record fits. Two layers always find one, with any level above 0 using
        // the LEVEL1 variant; three layers need a third op of GR_TEXOP_MODULATE_2X and a level of
        // exactly 1.
        int record = -1;
        if (l.count == 2 && sortOrder == 2 && !translucent)
            record = level ? MODEL_BUILTIN_BLEND_SORT2_LEVEL1 : MODEL_BUILTIN_BLEND_SORT2_LEVEL0;
        else if (l.count == 2)
            record = level ? MODEL_BUILTIN_BLEND_LEVEL1 : MODEL_BUILTIN_BLEND_LEVEL0;
        else if (l.count == 3 && l.op[2] == GR_TEXOP_MODULATE_2X && level == 1)
            record = MODEL_BUILTIN_THREE_LEVEL1;
        if (record >= 0) {
            const ModelBuiltinRecord& r = g_modelBuiltinRecords[record];
            // Only textures and material flags are handed over; the ops, flags, coordinate sets
            // and transforms of the layers, and the sort order, are not used on this path.
            return GrMaterialCreateFromData(r.bytes, r.data, l.count, l.tex, 0, nullptr, materialFlags);
        }
    }
    return FixedFunctionPasses(l, bufferOp, effectBit, materialFlags, sortOrder);
}

// ---- the layers of a material ----------------------------------------------------------

// The texture of a layer: the placeholder beyond the texture list, the blit texture of
// its slot when set, else the texture-list entry.
HGrTexture LayerTexture(const CModelGeometryRecord* g, uint32_t texIndex, uint32_t blitSlot,
                        const HGrTexture* blitTextures) {
    // Only the low seven bits are the index, so 0x85 means entry 5. The range check comes before
    // the blit slot: a layer with a bad index shows the placeholder even if its slot has a blit
    // texture.
    const uint32_t index = texIndex & 0x7F;
    if (index >= g->m_textureCount)
        return ModelMaterialsSolid(MODEL_SOLID_MISSING);
    // The low five bits name the slot. A value outside the blit ids, a missing array or an empty
    // slot all fall through to the model's own texture.
    const uint32_t slot = blitSlot & 0x1F;
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTextures && blitTextures[slot])
        return blitTextures[slot];
    HGrTexture texture = g->m_baseTexs ? g->m_baseTexs[index] : nullptr;
    if (!texture) {
        MdlReportBadData("baseTexs[texPathIndex]");
        return ModelMaterialsSolid(MODEL_SOLID_MISSING);
    }
    return texture;
}

// A layered material's own layers, at most 15 (file data may claim more: logged).
CLayers OwnLayers(const CModelGeometryRecord* g, unsigned material, unsigned firstLayer, const HGrTexture* blitTextures,
                  const char* check) {
    // Starts empty and is returned empty when the layer range is bad. That differs from a material
    // that claims no layers, which gets the placeholder at the end.
    CLayers l;
    unsigned count = g->m_layeredMtls[material].layerCount;
    if (count >= MODEL_MAX_MTL_LAYERS) {
        MdlReportBadData(check);
        count = MODEL_MAX_MTL_LAYERS - 1;
    }
    // Compares by subtraction so that large file values cannot wrap around. With 8 layers in the
    // table, firstLayer 5 and count 4, it tests 4 > 3 and rejects the range.
    if (firstLayer > g->m_layeredLayerCount || count > g->m_layeredLayerCount - firstLayer) {
        MdlReportBadData("firstLayer + shaderCount <= layerCount");
        return l;
    }
    // The layer table is stored by column: one array per property, each indexed by the layer's
    // number within the whole geometry, not within the material.
    uint32_t* const* t = g->m_layers;
    for (unsigned i = firstLayer; i < firstLayer + count; ++i)
        l.Add(LayerTexture(g, t[MODEL_LAYER_TEXINDEX][i], t[MODEL_LAYER_BLIT_SLOT][i], blitTextures),
              t[MODEL_LAYER_TEXOP][i], t[MODEL_LAYER_FLAGS][i], (int32_t)t[MODEL_LAYER_TEXSET][i],
              (int32_t)t[MODEL_LAYER_XFORM_SLOT][i]);
    // A material without layers still draws: the missing-texture placeholder.
    if (!l.count)
        l.Add(ModelMaterialsSolid(MODEL_SOLID_MISSING), GR_TEXOP_LOAD, 0, 0, 0);
    return l;
}

// Appends an effect's layers while the material has fewer than 16; an index or type
// the table cannot serve ends the list there.
void AddEffectLayers(const ModelEffectTable* table, const ModelEffect& effect, unsigned transformBase, CLayers* l) {
    // The limit is tested against the material's total. A material with 14 own layers takes two
    // effect layers, and the rest are left out without a report.
    for (unsigned i = 0; i < effect.layerCount && l->count < MODEL_MAX_MTL_LAYERS; ++i) {
        ModelEffectLayer layer;
        ModelEffectsGetLayer(table, effect, i, &layer);
        HGrTexture texture = nullptr;
        // Layers added before this one stay, so the effect is shown in part rather than refused.
        if (!ModelEffectsLayerTexture(table, layer, &texture))
            break;
        // All layers of a projecting effect share the one transform slot given by the caller;
        // other effects use slot 0.
        const int32_t slot = (effect.flags & MODEL_EFFECT_FLAG_PROJECTION) ? (int32_t)transformBase : 0;
        // Every layer samples a texture: one without (type 2, or a texture the table
        // could not make) samples white.
        l->Add(texture ? texture : ModelMaterialsSolid(MODEL_SOLID_WHITE), layer.op, layer.flags, layer.texSet, slot);
    }
}

bool HandledAsTwoLayer(uint32_t pixelShader) {
    if (pixelShader == 0)
        return false;
    // An unknown id is reported but still handled like 1 and 2. The translucent build tests for 1
    // and 2 itself, so there an unknown id reaches this function only through its final fallback.
    if (pixelShader != 1 && pixelShader != 2)
        MdlReportBadData("No valid case for switch variable 'mtlData->pixelShaderId'");
    return true;
}

// ---- key-1 attempts --------------------------------------------------------------------

HGrMaterial SinglePass(const CLayers& l, uint32_t materialFlags, unsigned sortOrder) {
    // Folds one to four layers into a single pass: the first op must be one of the five listed and
    // every later layer must modulate. Anything else returns null and leaves the material to the
    // next attempt.
    if (l.count > 4 || !l.count)
        return nullptr;
    const uint32_t first = l.op[0];
    if (first != 0 && first != 1 && first != 2 && first != 7 && first != 8)
        return nullptr;
    for (unsigned i = 1; i < l.count; ++i)
        if (l.op[i] != GR_TEXOP_MODULATE && l.op[i] != GR_TEXOP_MODULATE_2X)
            return nullptr;
    const bool any22 = l.Any22();
    CPasses p;
    p.Pass(GR_TEXOP_BLEND_TEXTURE_ALPHA);
    // The word depends on the first op and on whether any layer has both 0x22 bits. First op 0
    // with such a layer gives 0x0601 + 0x20 = 0x0621; first op 1 without one gives 0x0201 + 2 =
    // 0x0203.
    const uint32_t word = (any22 ? 0x0601u : 0x0201u) + (first ? 2u : 0x20u);
    p.Stage(l, 0, word, any22 ? ModelMaterialLevelOp() : 0, 13, l.flags[0] & ~0x4007Bu);
    for (unsigned i = 1; i < l.count; ++i) {
        // A layer with all three bits gets no stage of its own, yet it has already counted in
        // any22 and so still selects the word and colour op of the first stage.
        if ((l.flags[i] & 0x200022) == 0x200022)
            continue;
        p.Stage(l, i, 1, l.op[i], 16, l.flags[i] & ~0x4007Bu);
    }
    return CreatePasses(p, materialFlags, SortRule(sortOrder, first));
}

HGrMaterial SwappedPair(const CLayers& l, uint32_t materialFlags, unsigned sortOrder) {
    // Accepts one exact pattern: op 0 followed by op 5, the second layer with both 0x22 bits.
    if (l.count != 2 || l.op[0] != 0 || l.op[1] != 5 || (l.flags[1] & kAny22) != kAny22)
        return nullptr;
    CPasses p;
    p.Pass(GR_TEXOP_BLEND_TEXTURE_ALPHA);
    // Layer 1 is staged before layer 0, the reverse of the list order. The mask clears the low
    // flag bits except 0x4, and unlike SinglePass it leaves 0x40000 in place.
    p.Stage(l, 1, 0x0C03, ModelMaterialLevelOp(), 0, l.flags[1] & ~0x7Bu);
    p.Stage(l, 0, 9, 19, 0, l.flags[0] & ~0x7Bu);
    return CreatePasses(p, materialFlags, SortRule(sortOrder, 0));
}

// Takes the layers by value because it rewrites ops and flags. All layers must add and have none
// of the low three flag bits, otherwise the material is left to the last fallback.
HGrMaterial AllOp3(CLayers l, uint32_t materialFlags, unsigned sortOrder) {
    if (!l.count)
        return nullptr;
    for (unsigned i = 0; i < l.count; ++i)
        if (l.op[i] != GR_TEXOP_ADD || (l.flags[i] & 0x7))
            return nullptr;
    // Read before the loop overwrites op[0] with 4, so the sort rule sees the op the model asked
    // for.
    const uint32_t first = l.op[0];
    for (unsigned i = 0; i < l.count; ++i) {
        l.op[i] = 4;
        l.flags[i] |= 0x12;
    }
    // Goes past AdjustLayers on purpose of the flags just set: a layer that had 0x20 now has 0x32,
    // which the adjustment would turn into 0x34 at level 1.
    return CreateLayers(l, materialFlags, SortRule(sortOrder, first));
}

// ---- binary materials ------------------------------------------------------------------

HGrMaterial MissingEffect() {
    return ModelMaterialsSharedRef(MODEL_FALLBACK_MISSING_EFFECT);
}

const char16_t* ModelFileName(const CModelGeometryRecord* g) {
    return g->GetName() ? g->GetName() : u"";
}

// The replacement's textures; false (logged by the caller) for a type or index the
// material or the table cannot serve.
bool ReplacementTextures(const CModelGeometryRecord* g, const ModelEffectTable* table, const ModelReplacement& r,
                         unsigned firstLayer, unsigned layerCount, const HGrTexture* blitTextures,
                         std::vector<HGrTexture>* out) {
    // Textures are appended in the replacement's order, and their number may differ from the
    // material's layer count. On failure the list can be partly filled; the caller then returns
    // the missing-effect material and drops it.
    for (unsigned i = 0; i < r.textureCount; ++i) {
        ModelReplacementTexture t;
        ModelEffectsGetReplacementTexture(table, r, i, &t);
        if (t.type == MODEL_REPLACE_TEX_EFFECT) {
            HGrTexture texture = ModelEffectsTexture(table, t.index);
            if (!texture)
                return false;
            out->push_back(texture);
        } else if (t.type == MODEL_REPLACE_TEX_OWN && t.index < layerCount) {
            const ModelBinaryLayer& layer = g->m_binaryMtls.layers[firstLayer + t.index];
            out->push_back(LayerTexture(g, layer.texIndex, layer.blitSlot, blitTextures));
        } else {
            MdlReportBadData("No valid case for switch variable '(*effect)->texType[i]'");
            return false;
        }
    }
    return true;
}

// Must pass before the binary tables are indexed. Layers and transforms are compared by
// subtraction, so nothing wraps; a material without transforms is fine even when firstTransform
// equals the table size.
bool BinaryInRange(const CModelGeometryRecord* g, unsigned material, unsigned firstLayer, unsigned firstTransform) {
    const ModelBinaryMtls& b = g->m_binaryMtls;
    if (material >= b.mtlCount || !b.mtls)
        return false;
    const ModelBinaryMtl& m = b.mtls[material];
    return firstLayer <= b.layerCount && m.layerCount <= b.layerCount - firstLayer && firstTransform <= b.xformCount &&
           m.xformCount <= b.xformCount - firstTransform && m.fileIndex < g->m_materialFileCount;
}

} // namespace

uint32_t ModelMaterialLevelOp() {
    return TextureLevel() == 1 ? GR_TEXOP_MODULATE_2X : GR_TEXOP_MODULATE;
}

// The general build, and the last resort of the translucent one. It may return null, after a
// report, if the final attempt fails too.
HGrMaterial ModelMaterialBuildLayered(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                      int32_t key, const HGrTexture* blitTextures, unsigned transformBase,
                                      uint32_t listFlags, uint32_t* listBits) {
    const ModelLayeredMtl& m = geometry->m_layeredMtls[material];
    CLayers l = OwnLayers(geometry, material, firstLayer, blitTextures, "layerCount < MDLEXP_MAX_MTL_SHADERS");
    bool effectBit = false;
    // Effects are left off for key 0, for sort order 11 and for materials whose first layer adds.
    // An empty layer list still takes effect layers and can become drawable through them.
    if (key != 0 && m.sortOrder != 11 && !(l.count && l.op[0] == GR_TEXOP_ADD)) {
        const ModelEffectTable* table = ModelMaterialsEffectTable(geometry);
        ModelEffect effect;
        if (!ModelEffectsFind(table, (uint32_t)key, &effect)) {
            LogMsgAnsi(1, "no effect found for 0x%x", (uint32_t)key);
            return MissingEffect();
        }
        AddEffectLayers(table, effect, transformBase, &l);
        effectBit = (effect.flags & MODEL_EFFECT_FLAG_TINT) != 0;
        // The bits are ORed in, so one list can collect them from several materials. Without an
        // applied effect listBits is not touched.
        if (effect.flags & MODEL_EFFECT_FLAG_TINT)
            *listBits |= MODEL_MTL_LIST_TINT;
        if (effect.flags & MODEL_EFFECT_FLAG_PROJECTION)
            *listBits |= MODEL_MTL_LIST_PROJECTION;
    }
    const uint32_t materialFlags = m.flags | listFlags;
    if (HandledAsTwoLayer(m.pixelShader)) {
        if (HGrMaterial made = TwoLayer(l, materialFlags, m.sortOrder, effectBit, false))
            return made;
    }
    HGrMaterial made = CreateAdjusted(l, materialFlags, m.sortOrder);
    if (!made)
        MdlReportBadData("material");
    return made;
}

// firstLayer comes before material here, the other way round from ModelMaterialBuildLayered. Both
// are unsigned, so swapped arguments would still compile.
HGrMaterial ModelMaterialBuildTranslucent(CModelGeometryRecord* geometry, unsigned firstLayer, unsigned material,
                                          const HGrTexture* blitTextures, unsigned transformBase, uint32_t listFlags,
                                          uint32_t* listBits) {
    const ModelLayeredMtl& m = geometry->m_layeredMtls[material];
    const CLayers l =
        OwnLayers(geometry, material, firstLayer, blitTextures, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    const uint32_t materialFlags = m.flags | listFlags;
    if (m.pixelShader == 1 || m.pixelShader == 2) {
        // Sort order 15 is forced here, while the attempts below derive theirs from the material
        // through SortRule.
        if (HGrMaterial made = TwoLayer(l, materialFlags, 15, false, true))
            return made;
    }
    // The narrow patterns are tried one after another, each returning null for layers it does not
    // cover or a material it cannot make.
    if (HGrMaterial made = SinglePass(l, materialFlags, m.sortOrder))
        return made;
    if (HGrMaterial made = SwappedPair(l, materialFlags, m.sortOrder))
        return made;
    if (HGrMaterial made = AllOp3(l, materialFlags, m.sortOrder))
        return made;
    // Key 0 keeps effects out, so transformBase and listBits have no influence on this call. The
    // layers are read again, so bad data may be reported a second time.
    return ModelMaterialBuildLayered(geometry, material, firstLayer, 0, blitTextures, transformBase, listFlags,
                                     listBits);
}

HGrMaterial ModelMaterialBuildExtraLayer(CModelGeometryRecord* geometry, unsigned firstLayer,
                                         const HGrTexture* blitTextures, unsigned material, uint32_t listFlags) {
    const ModelLayeredMtl& m = geometry->m_layeredMtls[material];
    CLayers l =
        OwnLayers(geometry, material, firstLayer, blitTextures, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    // Kept from before the clear layer is added, so the tests below see only what the material
    // itself brought.
    const CLayers own = l;
    l.Add(ModelMaterialsSolid(MODEL_SOLID_CLEAR), 1, 0, -1, 0);
    // The material's own flags are left out; only the list's flags and 0x10 apply.
    const uint32_t materialFlags = listFlags | 0x10;
    if (HandledAsTwoLayer(m.pixelShader)) {
        if (HGrMaterial made = TwoLayer(l, materialFlags, m.sortOrder, false, false))
            return made;
    }
    // Materials whose first op is not 0 keep all their layers under the clear one. The rest, empty
    // ones included, are reduced to one white layer that borrows flags, coordinate set and
    // transform from the first own layer.
    if (own.count && own.op[0] != 0)
        return CreateAdjusted(l, materialFlags, 0);
    CLayers white;
    white.Add(ModelMaterialsSolid(MODEL_SOLID_WHITE), own.count ? own.op[0] : 0, own.count ? own.flags[0] : 0,
              own.count ? own.set[0] : 0, own.count ? own.xform[0] : 0);
    return CreateAdjusted(white, materialFlags, 0);
}

// Keeps the material's layer setup but swaps each texture for its debug counterpart, which is why
// no blit textures are passed. The pixel-shader id is ignored, so two-layer materials are built as
// plain layers too.
HGrMaterial ModelMaterialBuildMipView(CModelGeometryRecord* geometry, unsigned firstLayer, unsigned material) {
    const ModelLayeredMtl& m = geometry->m_layeredMtls[material];
    CLayers l = OwnLayers(geometry, material, firstLayer, nullptr, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    uint32_t* const* t = geometry->m_layers;
    for (unsigned i = 0; i < l.count; ++i) {
        const uint32_t index = t[MODEL_LAYER_TEXINDEX][firstLayer + i] & 0x7F;
        l.tex[i] = index < geometry->m_debugTexCount && geometry->m_debugTexs
                       ? geometry->m_debugTexs[index]
                       : ModelMaterialsSolid(MODEL_SOLID_MISSING);
        l.flags[i] |= 0x10000;
    }
    HGrMaterial made = CreateAdjusted(l, m.flags, m.sortOrder);
    if (!made)
        MdlReportBadData("mtl");
    return made;
}

HGrMaterial ModelMaterialBuildBinaryMipView(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                            unsigned firstTransform) {
    // On failure the shared missing-effect material is returned instead of null, so the caller
    // still gets something to draw.
    if (!BinaryInRange(geometry, material, firstLayer, firstTransform)) {
        MdlReportBadData("binary material inside its tables");
        return MissingEffect();
    }
    const ModelBinaryMtls& b = geometry->m_binaryMtls;
    const ModelBinaryMtl& m = b.mtls[material];
    std::vector<HGrTexture> textures;
    // One texture per layer, in layer order, looked up with the same seven-bit index as in
    // LayerTexture but in the debug list. Effects and list flags play no part in this view.
    for (unsigned i = 0; i < m.layerCount; ++i) {
        const uint32_t index = b.layers[firstLayer + i].texIndex & 0x7F;
        textures.push_back(index < geometry->m_debugTexCount && geometry->m_debugTexs
                               ? geometry->m_debugTexs[index]
                               : ModelMaterialsSolid(MODEL_SOLID_MISSING));
    }
    std::vector<int32_t> slots;
    for (unsigned i = 0; i < m.xformCount; ++i)
        slots.push_back((int32_t)b.xforms[firstTransform + i].slot);
    return ModelMaterialCreateFromFile(ModelFileName(geometry), geometry->m_materialFiles[m.fileIndex],
                                       (unsigned)textures.size(), textures.data(), (unsigned)slots.size(), slots.data(),
                                       m.flags);
}

HGrMaterial ModelMaterialBuildBinary(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                     const HGrTexture* blitTextures, unsigned firstTransform, uint32_t listFlags,
                                     int32_t key, const ModelEffectTable* effects, ModelReplacement* replacement,
                                     bool* found) {
    ASSERTMSG(replacement && found, "effect");
    // Both outputs are reset right after this check, so a later failure leaves found false. It
    // turns true once a replacement has been chosen, even if creating the material then fails.
    if (!replacement || !found)
        return nullptr;
    *found = false;
    *replacement = ModelReplacement{};
    if (!BinaryInRange(geometry, material, firstLayer, firstTransform)) {
        MdlReportBadData("binary material inside its tables");
        return MissingEffect();
    }
    const ModelBinaryMtls& b = geometry->m_binaryMtls;
    const ModelBinaryMtl& m = b.mtls[material];
    const char16_t* ownFile = geometry->m_materialFiles[m.fileIndex];
    char16_t file[MAX_PATH];
    StrCopy(file, ownFile ? ownFile : u"", MAX_PATH);
    std::vector<HGrTexture> textures;
    // With key 0 or no usable table the material keeps its own file and textures. Otherwise a
    // replacement is required: each gap in the lookup ends in the missing-effect material, never
    // in the original look.
    if (key != 0 && ModelEffectsValid(effects)) {
        ModelEffect effect;
        if (!ModelEffectsFind(effects, (uint32_t)key, &effect)) {
            LogMsgAnsi(LOG_ERROR, "no effect found for 0x%x", (uint32_t)key);
            return MissingEffect();
        }
        uint32_t index = 0;
        ModelReplacement r{};
        // Tables identify material files either by archive file id or by path. Both branches must
        // leave the replacement's file in file and its textures in textures.
        if (ModelEffectsByFileId(effects)) {
            const uint32_t fileId = ExtractArchiveFileId(file, nullptr);
            const bool have = fileId && ModelEffectsFindReplacementById(effects, fileId, &index);
            if (have)
                ModelEffectsGetReplacement(effects, effect, index, &r);
            // The order matters: r is filled only when the lookup succeeded, and a file id of 0 in
            // it means this effect has no replacement for the file. Only then are textures
            // collected.
            if (!have || !r.fileId ||
                !ReplacementTextures(geometry, effects, r, firstLayer, m.layerCount, blitTextures, &textures)) {
                LogMsgAnsi(1, "binary material 0x%x lacks effect entry for for 0x%x", fileId, (uint32_t)key);
                return MissingEffect();
            }
            FileIdToPath(file, r.fileId);
        } else {
            char16_t full[MAX_PATH], relative[MAX_PATH];
            ModelResolvePath(ModelFileName(geometry), ownFile ? ownFile : u"", full, MAX_PATH);
            // The lookup name is the path relative to the art root. A file that cannot be
            // resolved, cannot be made relative, or lies outside the root, so that the result
            // starts with "..", has no such name.
            if (!PathFromString(full, full, MAX_PATH) ||
                !PathMakeRelative(relative, PATH_REL_IS_DIR, ModelEffectsArtRoot(), 0, full, MAX_PATH) ||
                (relative[0] == u'.' && relative[1] == u'.')) {
                FileDisplayName shown;
                FileDisplayNameInit(&shown, ModelFileName(geometry));
                LogMsgAnsi(1, "unable to create effect key for model %s", shown.text);
                return MissingEffect();
            }
            // A relative path may start with ".\".
            const char16_t* name =
                relative[0] == u'.' && (relative[1] == u'\\' || relative[1] == u'/') ? relative + 2 : relative;
            // The table is searched with the lower-case name, so differences in case between model
            // and effect files do not matter.
            char16_t lower[MAX_PATH];
            StrCopyLower(lower, name, MAX_PATH);
            char16_t replacementName[MAX_PATH] = {};
            const bool have = ModelEffectsFindReplacementByPath(effects, lower, &index);
            if (have)
                ModelEffectsGetReplacement(effects, effect, index, &r);
            if (!have || !ModelEffectsReadPath(effects, r.path, replacementName, MAX_PATH) ||
                !ReplacementTextures(geometry, effects, r, firstLayer, m.layerCount, blitTextures, &textures)) {
                char narrow[4 * MAX_PATH];
                StrToUtf8(narrow, lower, sizeof(narrow));
                LogMsgAnsi(1, "binary material '%s' lacks effect entry for 0x%x", narrow, (uint32_t)key);
                return MissingEffect();
            }
            // Root and name are joined as they are, with no separator added, and the second copy
            // is limited to what is left of the buffer.
            StrCopy(file, ModelEffectsArtRoot(), MAX_PATH);
            const unsigned used = StrLen(file);
            StrCopy(file + used, replacementName, MAX_PATH - used);
        }
        *replacement = r;
        *found = true;
    } else {
        for (unsigned i = 0; i < m.layerCount; ++i) {
            const ModelBinaryLayer& layer = b.layers[firstLayer + i];
            textures.push_back(LayerTexture(geometry, layer.texIndex, layer.blitSlot, blitTextures));
        }
    }
    // Transform slots always come from the model's material, also when the file and textures were
    // replaced.
    std::vector<int32_t> slots;
    for (unsigned i = 0; i < m.xformCount; ++i)
        slots.push_back((int32_t)b.xforms[firstTransform + i].slot);
    HGrMaterial made =
        ModelMaterialCreateFromFile(ModelFileName(geometry), file, (unsigned)textures.size(), textures.data(),
                                    (unsigned)slots.size(), slots.data(), m.flags | listFlags);
    if (!made)
        MdlReportBadData("material");
    return made;
}

// Writes the path unchanged first, so every early return leaves a usable result in out. Only a
// relative path of a model that has a folder, and no archive file id, is rebuilt against that
// folder.
void ModelResolvePath(const char16_t* modelFileName, const char16_t* path, char16_t* out, unsigned outChars) {
    StrCopy(out, path, outChars);
    if (!modelFileName || ExtractArchiveFileId(modelFileName, nullptr) || !PathIsRelative(path))
        return;
    const char16_t* name = PathGetFileName(modelFileName);
    if (!name || name == modelFileName)
        return;
    char16_t folder[MAX_PATH];
    // The length up to the file name includes the separator: for "a\b.x" the name starts at 2 and
    // the folder is "a\". A folder that leaves no room for the terminator keeps the path as given.
    const unsigned folderChars = (unsigned)(name - modelFileName);
    if (folderChars >= MAX_PATH)
        return;
    memcpy(folder, modelFileName, folderChars * sizeof(char16_t));
    folder[folderChars] = 0;
    char16_t full[MAX_PATH];
    if (!PathFromStringInDir(full, path, MAX_PATH, folder))
        return;
    // Only a path joined with the model's folder is put in lower case; paths returned earlier keep
    // their case.
    StrCopyLower(out, full, outChars);
}

HGrMaterial ModelMaterialCreateFromFile(const char16_t* modelFileName, const char16_t* materialPath,
                                        unsigned textureCount, const HGrTexture* textures, unsigned transformCount,
                                        const int32_t* transformSlots, uint32_t materialFlags) {
    char16_t path[MAX_PATH];
    ModelResolvePath(modelFileName, materialPath ? materialPath : u"", path, MAX_PATH);
    // The 0x4000 for level 0 is not part of the refused mask applied next, so it reaches the
    // material file.
    if (TextureLevel() == 0)
        materialFlags |= 0x4000;
    // Material files take only their own flags; a model's other bits are not theirs.
    materialFlags &= ~kFileMaterialFlagsRefused;
    return GrMaterialCreateFromFile(path, textureCount, textures, transformCount, transformSlots, materialFlags);
}
