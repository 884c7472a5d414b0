// TrnTexMaterial: the material of a textured chunk, by display mode, device capability,
// texture quality and the shiny settings, and the shader constants of the terrain.
//
// A chunk's ground colour c (its colour texture, or the three atlas layers blended) is
// lit between colour 0 (lit) and colour 1 (shaded) by its light map's alpha. Devices
// without pixel programs draw built-in material records; devices with them draw one to
// three programs; the last variants (layers) always give a material on a working
// device. Each validated variant is validated once for the terrain's life: a refusal
// disables it for good, so a device is never asked twice. Game thread only; the
// per-texture word arrays and the device constants are process-wide.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/GrStage.h"

#include <algorithm>
#include <cmath>

#include "Engine/Map/Terrain/TrnTexMaterialData.inc"

namespace {

// One bit, so a plain & is enough to test it. The single-pass and shiny masks below hold two bits
// each and share 0x8000, so they go through TrnHas, which demands every bit.
constexpr uint32_t kTrnCapsPixelPrograms = 0x200;
constexpr uint32_t kTrnCapsSinglePass = 0x8000 | 0x400000;
constexpr uint32_t kTrnCapsShiny = 0x808000;
// The lit bits are ORed onto TrnTexLayerFlags(), while the black and overlay words are passed
// alone as the word of the topmost layer.
constexpr uint32_t kTrnLayerLit = 0x62;
constexpr uint32_t kTrnLayerBlack = 0x400180;
constexpr uint32_t kTrnLayerOverlay = 0x980;
constexpr uint32_t kTrnLightMapWord = 384;
constexpr unsigned kTrnSort = 1;

// TrnProgram passes the length of this table as a literal 15, so a name added or removed here
// needs that number changed too.
const char* const kTrnConstantNames[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};

// Without a device the result is 0, which sends the material builders down the path for devices
// without pixel programs.
uint32_t TrnCaps() {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// True only when all of the bits are present: caps of 0x8000 fail kTrnCapsShiny, because 0x800000
// is absent.
bool TrnHas(uint32_t caps, uint32_t bits) {
    return (caps & bits) == bits;
}

// The count is in 32-bit tokens and the device layer takes bytes, hence the factor of 4. Kind 0 is
// used for pixel programs and kind 1 for vertex programs.
HGrMaterialProgram TrnProgram(unsigned kind, const uint32_t* tokens, unsigned count) {
    return GrMaterialProgramCreate(kind, count * 4, tokens, 15, kTrnConstantNames);
}

// Validates a fresh material of a variant once: a refusal closes it and turns the
// variant off for the terrain's life; an accepted one is never asked about again.
HGrMaterial TrnValidated(uint32_t* state, HGrMaterial material) {
    // Bit 0 of the state means "not asked yet". A material that could not be created returns here
    // as null with the state untouched, so a later chunk tries the variant again.
    if (!material || !(*state & 1))
        return material;
    *state &= ~1u;
    // Acceptance turns a state of 1 into 2. It stays nonzero, so the callers' programState test
    // still passes, but bit 0 is clear and the device is not asked again.
    if (GrDeviceValidateMaterial(nullptr, material)) {
        *state |= 2;
        return material;
    }
    // The refused material is owned here and must be closed before null is returned; the caller
    // takes null as the signal to go on to its next variant.
    HandleClose(material);
    *state = 0;
    return nullptr;
}

// The per-texture words of the program materials, filled at their first use.
struct TrnProgramWords {
    bool filled = false;
    // The order must match the texture arrays handed to GrMaterialCreateProgram: entries 0 to 3
    // serve the first pass and 4 to 7 the second, which uses all four when bumped and only entry 4
    // otherwise.
    uint32_t cells[8];  // atlas x 3, light map, second pass
    uint32_t chunk[6];  // colour, light map, second pass
    uint32_t single[4]; // atlas x 3, none
};
TrnProgramWords s_trnWords;

// TrnTexLayerFlags() is read once, at the first call, and kept for the life of the process. The
// layer materials call it afresh each time, so only the program and pass materials depend on this
// stored copy.
const TrnProgramWords& TrnWords() {
    if (!s_trnWords.filled) {
        const uint32_t word = TrnTexLayerFlags();
        const uint32_t cells[8] = {word, word, word, kTrnLightMapWord, 0, 0, 0, 0};
        const uint32_t chunk[6] = {word, kTrnLightMapWord, 0, 0, 0, 0};
        const uint32_t single[4] = {word, word, word, 0};
        std::copy(cells, cells + 8, s_trnWords.cells);
        std::copy(chunk, chunk + 6, s_trnWords.chunk);
        std::copy(single, single + 4, s_trnWords.single);
        s_trnWords.filled = true;
    }
    return s_trnWords;
}

// The callers pass a record's bytes member as the data and its count member as the size in bytes;
// the count parameter here is the number of textures.
HGrMaterial TrnRecord(const uint8_t* data, unsigned bytes, unsigned count, const HGrTexture* textures) {
    return GrMaterialCreateFromData(bytes, data, count, textures, 0, nullptr, 0);
}

// Layers from the ground up: the first loads, each further one blends by its own alpha.
HGrMaterial TrnLayers(unsigned count, const HGrTexture* textures, const uint32_t* words, const int32_t* sets) {
    // The table has four operations, so count must not exceed 4. Shorter stacks use its leading
    // entries, and textures beyond count are ignored.
    const uint32_t ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_BLEND_TEXTURE_ALPHA,
                             GR_TEXOP_BLEND_TEXTURE_ALPHA};
    return GrMaterialCreate(count, textures, ops, words, sets, nullptr, 0, kTrnSort);
}

// Whether a chunk is shiny: shiny values set and its top not below the shiny height.
bool TrnShinyTest(const TrnTex* tex, const TrnChunk* chunk) {
    // The stored height is negated before the comparison. With shinyHeight 100, a heightRange[0]
    // of -50 gives 50 and passes, -150 gives 150 and fails, and exactly -100 still passes.
    return tex->shinyStrength != 0 && !(tex->shinyHeight < -chunk->heightRange[0]);
}

// The colour matters only while no shiny texture exists. The texture made here is kept in tex and
// stays owned by it, so callers must not close the result; TrnTexSetShiny is what releases it.
HGrTexture TrnShinyTextureOr(TrnTex* tex, uint32_t colour) {
    if (!tex->shinyTexture)
        tex->shinyTexture = GrBuildSolidTexture(colour);
    return tex->shinyTexture;
}

// The two-pass program material: first pass the plain program, second the reflection.
HGrMaterial TrnShinyProgram(const uint32_t* plain, unsigned plainCount, unsigned firstTextures, bool bumped,
                            const HGrTexture* textures, const uint32_t* words) {
    HGrMaterialProgram pixel[2] = {TrnProgram(0, plain, plainCount),
                                   bumped ? TrnProgram(0, g_trnPsBumped, g_trnPsBumpedCount)
                                          : TrnProgram(0, g_trnPsReflect, g_trnPsReflectCount)};
    // The first pass has no vertex program; only the reflection pass brings its own, paired with
    // the pixel program chosen by the same bumped flag.
    HGrMaterialProgram vertex[2] = {nullptr, bumped ? TrnProgram(1, g_trnVsBumped, g_trnVsBumpedCount)
                                                    : TrnProgram(1, g_trnVsReflect, g_trnVsReflectCount)};
    // The textures are consumed in one run across both passes. A bumped cell chunk uses 4 + 4 = 8
    // entries (three shiny, then the cube map, in the second pass), a plain reflection on a colour
    // chunk 2 + 1 = 3.
    const uint32_t counts[2] = {firstTextures, bumped ? 4u : 1u};
    const uint32_t blends[2] = {0, 3};
    HGrMaterial material = GrMaterialCreateProgram(2, pixel, vertex, counts, textures, words, nullptr, nullptr,
                                                   blends, 0, kTrnSort);
    // The program handles belong to this function and are closed whether or not the material was
    // made; only the material passes to the caller.
    for (unsigned i = 0; i < 2; ++i) {
        HandleCloseSafe(pixel[i]);
        HandleCloseSafe(vertex[i]);
    }
    // This material does not go through TrnValidated, so a null from creation is the only failure
    // that makes the callers fall back.
    return material;
}

// Stage i takes set i: the three atlas layers use 0 to 2 and the fourth texture uses 3. Chunks
// with a single colour texture pass null instead.
int32_t s_trnCellSets[8] = {0, 1, 2, 3, 0, 0, 0, 0};

} // namespace

// ---- per-cell chunks ----------------------------------------------------------------------------------
HGrMaterial TrnTexMaterialPlain0(TrnTex* tex, HGrTexture lightMap) {
    // Variants are tried from best to simplest: the one-pass program, the fixed pass with diffuse
    // light, then bare layers. Each failure falls through to the next, and a variant whose
    // programState is 0 is skipped without building anything.
    const uint32_t caps = TrnCaps();
    HGrTexture atlas = tex->atlas.atlas;
    // The same atlas is bound three times, once per blended ground layer. The light map must stay
    // fourth, where the words and sets expect it.
    const HGrTexture textures[4] = {atlas, atlas, atlas, lightMap};
    // On this path the record is the only choice: its result is returned as it is, even when null.
    if (!(caps & kTrnCapsPixelPrograms)) {
        const TrnRecordData& record = g_trnRecords[tex->materialVariant ? TRN_RECORD_CELLS_ALT : TRN_RECORD_CELLS];
        return TrnRecord(record.bytes, record.count, 4, textures);
    }
    if (TrnHas(caps, kTrnCapsSinglePass) && tex->programState[0]) {
        HGrMaterialProgram program = TrnProgram(0, g_trnPsPlainCells, g_trnPsPlainCellsCount);
        const uint32_t count = 4, blend = 0;
        HGrMaterial material = TrnValidated(
            &tex->programState[0], GrMaterialCreateProgram(1, &program, nullptr, &count, textures, TrnWords().cells,
                                                           s_trnCellSets, nullptr, &blend, 0, kTrnSort));
        // The program handle is ours and is closed on both outcomes, before the result is
        // examined.
        HandleCloseSafe(program);
        if (material)
            return material;
    }
    // This variant does not sample the light map. Its fourth stage has no texture and modulates
    // the blended layers with the diffuse argument, so the shade comes from the vertices.
    if (tex->programState[1]) {
        const uint32_t bufferOp = GR_TEXOP_LOAD, stages = 4;
        const uint32_t args[4] = {GR_ARG1_TEXTURE, GR_ARG1_TEXTURE, GR_ARG1_TEXTURE, GR_ARG1_DIFFUSE};
        const HGrTexture single[4] = {atlas, atlas, atlas, nullptr};
        const uint32_t colorOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_BLEND_TEXTURE_ALPHA,
                                      GR_TEXOP_MODULATE};
        const uint32_t alphaOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_CURRENT, GR_TEXOP_CURRENT, GR_TEXOP_CURRENT};
        HGrMaterial material = TrnValidated(
            &tex->programState[1], GrMaterialCreatePasses(1, &bufferOp, &stages, 4, args, single, colorOps, alphaOps,
                                                          TrnWords().single, s_trnCellSets, nullptr, 0, kTrnSort));
        if (material)
            return material;
    }
    // The last resort uses only the first three textures, so the light map is left out here as
    // well; the lit bits in each layer's word stand in for it.
    const uint32_t word = TrnTexLayerFlags() | kTrnLayerLit;
    const uint32_t words[3] = {word, word, word};
    return TrnLayers(3, textures, words, s_trnCellSets);
}

HGrMaterial TrnTexMaterialShiny0(TrnTex* tex, HGrTexture lightMap, HGrTexture cubeMap) {
    const uint32_t caps = TrnCaps();
    HGrTexture atlas = tex->atlas.atlas;
    const bool shinyCaps = TrnHas(caps, kTrnCapsShiny);
    // Quality above 2 asks for the bumped reflection. If the device has the caps but the material
    // cannot be made, control drops to the simpler reflection below, and from there to the plain
    // material.
    if (tex->texQuality > 2) {
        if (!shinyCaps)
            return TrnTexMaterialPlain0(tex, lightMap);
        HGrTexture shiny = TrnShinyTextureOr(tex, 0xFF0000FF);
        HGrMaterial material;
        if (caps & kTrnCapsPixelPrograms) {
            // Eight entries in pass order: four for the plain first pass, then the shiny texture
            // three times and the cube map for the bumped second pass.
            const HGrTexture textures[8] = {atlas, atlas, atlas, lightMap, shiny, shiny, shiny, cubeMap};
            material = TrnShinyProgram(g_trnPsPlainCells, g_trnPsPlainCellsCount, 4, true, textures,
                                       TrnWords().cells);
        } else {
            // The built-in record takes the shiny texture once instead of three times, so it has
            // six textures where the program has eight.
            const HGrTexture textures[6] = {atlas, atlas, atlas, lightMap, shiny, cubeMap};
            material = TrnRecord(g_trnRecords[TRN_RECORD_CELLS_SHINY].bytes,
                                 g_trnRecords[TRN_RECORD_CELLS_SHINY].count, 6, textures);
        }
        if (material)
            return material;
    }
    // Reached at quality 2 or lower, or after the bumped material failed. The shiny texture is not
    // needed here, only the cube map.
    if (shinyCaps) {
        HGrMaterial material;
        if (caps & kTrnCapsPixelPrograms) {
            const HGrTexture textures[5] = {atlas, atlas, atlas, lightMap, cubeMap};
            material = TrnShinyProgram(g_trnPsPlainCells, g_trnPsPlainCellsCount, 4, false, textures,
                                       TrnWords().cells);
        } else {
            const HGrTexture textures[5] = {atlas, atlas, atlas, lightMap, cubeMap};
            material = TrnRecord(g_trnRecords[TRN_RECORD_CELLS_REFLECT].bytes,
                                 g_trnRecords[TRN_RECORD_CELLS_REFLECT].count, 5, textures);
        }
        if (material)
            return material;
    }
    return TrnTexMaterialPlain0(tex, lightMap);
}

// The black texture takes the light map's place as the fourth layer, so neither the light map nor
// the device caps play a part.
HGrMaterial TrnTexMaterialUnlit0(TrnTex* tex) {
    HGrTexture atlas = tex->atlas.atlas;
    const HGrTexture textures[4] = {atlas, atlas, atlas, tex->blackTexture};
    const uint32_t word = TrnTexLayerFlags();
    const uint32_t words[4] = {word, word, word, kTrnLayerBlack};
    return TrnLayers(4, textures, words, s_trnCellSets);
}

// ---- other chunks ----------------------------------------------------------------------------------------
HGrMaterial TrnTexMaterialPlain(TrnTex* tex, HGrTexture colour, HGrTexture lightMap) {
    // The counterpart of TrnTexMaterialPlain0 for chunks whose ground is already one colour
    // texture. It has its own validation slot, programState[2], so a refusal here does not disable
    // the cell variants.
    const uint32_t caps = TrnCaps();
    const HGrTexture textures[2] = {colour, lightMap};
    if (!(caps & kTrnCapsPixelPrograms)) {
        const TrnRecordData& record = g_trnRecords[tex->materialVariant ? TRN_RECORD_CHUNK_ALT : TRN_RECORD_CHUNK];
        return TrnRecord(record.bytes, record.count, 2, textures);
    }
    if (TrnHas(caps, kTrnCapsSinglePass) && tex->programState[2]) {
        HGrMaterialProgram program = TrnProgram(0, g_trnPsPlainChunk, g_trnPsPlainChunkCount);
        const uint32_t count = 2, blend = 0;
        HGrMaterial material = TrnValidated(
            &tex->programState[2], GrMaterialCreateProgram(1, &program, nullptr, &count, textures, TrnWords().chunk,
                                                           nullptr, nullptr, &blend, 0, kTrnSort));
        HandleCloseSafe(program);
        if (material)
            return material;
    }
    // With a count of 1 only the colour texture is drawn and the light map in textures[1] is
    // ignored.
    const uint32_t word = TrnTexLayerFlags() | kTrnLayerLit;
    return TrnLayers(1, textures, &word, nullptr);
}

HGrMaterial TrnTexMaterialShiny(TrnTex* tex, HGrTexture colour, HGrTexture lightMap, HGrTexture cubeMap) {
    const uint32_t caps = TrnCaps();
    const bool shinyCaps = TrnHas(caps, kTrnCapsShiny);
    // The same order of fallbacks as TrnTexMaterialShiny0: bumped, reflection, plain.
    if (tex->texQuality > 2) {
        if (!shinyCaps)
            return TrnTexMaterialPlain(tex, colour, lightMap);
        HGrTexture shiny = TrnShinyTextureOr(tex, 0xFF8080FF);
        HGrMaterial material;
        if (caps & kTrnCapsPixelPrograms) {
            // The first pass takes two textures here, so the second pass starts at entry 2, in
            // step with the chunk words.
            const HGrTexture textures[6] = {colour, lightMap, shiny, shiny, shiny, cubeMap};
            material = TrnShinyProgram(g_trnPsPlainChunk, g_trnPsPlainChunkCount, 2, true, textures,
                                       TrnWords().chunk);
        } else {
            const HGrTexture textures[4] = {colour, lightMap, shiny, cubeMap};
            material = TrnRecord(g_trnRecords[TRN_RECORD_CHUNK_SHINY].bytes,
                                 g_trnRecords[TRN_RECORD_CHUNK_SHINY].count, 4, textures);
        }
        if (material)
            return material;
    }
    if (shinyCaps) {
        const HGrTexture textures[3] = {colour, lightMap, cubeMap};
        HGrMaterial material =
            caps & kTrnCapsPixelPrograms
                ? TrnShinyProgram(g_trnPsPlainChunk, g_trnPsPlainChunkCount, 2, false, textures, TrnWords().chunk)
                : TrnRecord(g_trnRecords[TRN_RECORD_CHUNK_REFLECT].bytes, g_trnRecords[TRN_RECORD_CHUNK_REFLECT].count,
                            3, textures);
        if (material)
            return material;
    }
    return TrnTexMaterialPlain(tex, colour, lightMap);
}

HGrMaterial TrnTexMaterialUnlit(TrnTex* tex, HGrTexture colour) {
    const HGrTexture textures[2] = {colour, tex->blackTexture};
    const uint32_t words[2] = {TrnTexLayerFlags(), kTrnLayerBlack};
    return TrnLayers(2, textures, words, nullptr);
}

// ---- by display mode ---------------------------------------------------------------------------------------
HGrMaterial TrnTexChunkMaterial(TrnTerrain* terrain, TrnChunk* chunk, HGrTexture colour, HGrTexture lightMap) {
    // The material returned may be null, and then no other mode is tried. The colour texture is
    // used only for chunks without CHUNK_FLAG_CELLS; the others draw from the atlas.
    TrnTex* tex = &terrain->tex;
    const bool cells = chunk->FlagTest(CHUNK_FLAG_CELLS);
    HGrTexture atlas = tex->atlas.atlas;
    switch (tex->m_displayMode) {
    case 0:
    case 2: {
        const bool shiny = TrnShinyTest(tex, chunk);
        // Modes 0 and 2 treat a chunk that is not shiny alike. They differ only for shiny chunks,
        // which mode 2 draws unlit and mode 0 with a reflection.
        if (!shiny)
            return cells ? TrnTexMaterialPlain0(tex, lightMap) : TrnTexMaterialPlain(tex, colour, lightMap);
        if (tex->m_displayMode == 2)
            return cells ? TrnTexMaterialUnlit0(tex) : TrnTexMaterialUnlit(tex, colour);
        // The cube map is looked up at the chunk's origin, with heightRange[0] as the height.
        const float point[3] = {chunk->origin[0], chunk->origin[1], chunk->heightRange[0]};
        HGrTexture cube = TrnTexCubeMapAt(terrain, point);
        HGrMaterial material =
            cells ? TrnTexMaterialShiny0(tex, lightMap, cube) : TrnTexMaterialShiny(tex, colour, lightMap, cube);
        // The cube map handle was obtained for this call, so it is closed once the material has
        // been built, whichever variant was chosen.
        HandleCloseSafe(cube);
        return material;
    }
    // The overlay goes on as the topmost layer, blended by its own alpha over the atlas layers or
    // the colour texture; the light map is not used.
    case 1: {
        ASSERTMSG(tex->m_overlayTexture, "m_overlayTexture");
        const uint32_t word = TrnTexLayerFlags();
        if (cells) {
            const HGrTexture textures[4] = {atlas, atlas, atlas, tex->m_overlayTexture};
            const uint32_t words[4] = {word, word, word, kTrnLayerOverlay};
            return TrnLayers(4, textures, words, s_trnCellSets);
        }
        const HGrTexture textures[2] = {colour, tex->m_overlayTexture};
        const uint32_t words[2] = {word, kTrnLayerOverlay};
        return TrnLayers(2, textures, words, nullptr);
    }
    case 3:
        return cells ? TrnTexMaterialUnlit0(tex) : TrnTexMaterialUnlit(tex, colour);
    // This mode uses the built-in records whatever the device's caps, so it never reaches the
    // programs or their validation state.
    case 4: {
        const bool alt = tex->materialVariant != 0;
        if (cells) {
            const HGrTexture textures[4] = {atlas, atlas, atlas, lightMap};
            const TrnRecordData& record = g_trnRecords[alt ? TRN_RECORD_CELLS_DIAG_ALT : TRN_RECORD_CELLS_DIAG];
            return TrnRecord(record.bytes, record.count, 4, textures);
        }
        const HGrTexture textures[2] = {colour, lightMap};
        const TrnRecordData& record = g_trnRecords[alt ? TRN_RECORD_CHUNK_DIAG_ALT : TRN_RECORD_CHUNK_DIAG];
        return TrnRecord(record.bytes, record.count, 2, textures);
    }
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'm_displayMode'");
        return nullptr;
    }
}

// ---- shader constants -----------------------------------------------------------------------------------------
void TrnTexSetShiny(TrnTex* tex, TrnTerrain*, float strength, float scale, float nScale, float height,
                    const char16_t* texture) {
    // The old texture is released before its handle is overwritten. With no new file the handle
    // becomes null, and TrnShinyTextureOr then makes a solid texture when one is first needed.
    HandleCloseSafe(tex->shinyTexture);
    tex->nScale = nScale;
    tex->shinyHeight = height;
    tex->shinyScale = scale;
    tex->shinyStrength = strength;
    tex->shinyTexture = texture ? GrTextureCreateFromFile(texture, 0) : nullptr;
    // The settings are stored before this test, so TrnShinyTest sees them even when there is no
    // device to receive the constants.
    if (!GrDeviceIsCreated())
        return;
    // The shader gets the reciprocal: a scale of 4 is sent as 0.25 in all four components, and a
    // scale of 0 as 0 to avoid the division.
    const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
    // The height is sent as -1 / (2 * height) in the first component, so a height of 100 becomes
    // -0.005.
    const struct {
        const char* name;
        float value[4];
    } constants[] = {
        {"trnShinyScale", {inverse, inverse, inverse, inverse}},
        {"trnShinyStrength", {strength, strength, strength, strength}},
        {"trnShinyHeight", {-1.0f / (2.0f * height), 0, 0, 0}},
        {"trnNScale", {nScale, 0, 0, 0}},
        {"trnConst0", {1, 0, 0, 0}},
        {"trnShinyStep", {-0.472f, 17.857141f, -2, 3}},
    };
    for (const auto& constant : constants)
        GrDeviceSetShaderConstant(nullptr, GrMatConstGetId(constant.name), constant.value);
}

void TrnTexSetLightConstants(TrnTerrain*, const uint8_t diffuse[3], float diffuseScale, const uint8_t ambient[3],
                             float ambientScale, const float direction[3]) {
    // UINT32_MAX marks the ids as not looked up yet. Both are fetched together on the first call,
    // so testing one is enough.
    static uint32_t s_ambientId = UINT32_MAX, s_sumId = UINT32_MAX;
    if (s_ambientId == UINT32_MAX) {
        s_ambientId = GrMatConstGetId("lightAmbient");
        s_sumId = GrMatConstGetId("lightDiffusePlusAmbient");
    }
    // The colour bytes are read in reverse, index 2 first. With a scale of 1, ambient bytes {0,
    // 51, 255} give {1, 0.2, 0}, and the fourth component is fixed at 1.
    const float a[4] = {ambientScale * ambient[2] / 255.0f, ambientScale * ambient[1] / 255.0f,
                        ambientScale * ambient[0] / 255.0f, 1};
    // Only the third component of the direction scales the diffuse light, so the sum is one value
    // for the whole terrain and not per slope.
    const float k = direction[2] * diffuseScale;
    // Each channel is capped at 1: ambient 0.6 plus a diffuse byte of 255 with k = 0.5 makes 1.1
    // and is sent as 1. The ambient constant itself is sent without a cap.
    const float sum[4] = {std::fmin(1.0f, a[0] + k * diffuse[2] / 255.0f), std::fmin(1.0f, a[1] + k * diffuse[1] / 255.0f),
                          std::fmin(1.0f, a[2] + k * diffuse[0] / 255.0f), 1};
    // A map can be updated without a graphics device; there are no constants to set then.
    if (!GrDeviceIsCreated())
        return;
    GrDeviceSetShaderConstant(nullptr, s_ambientId, a);
    GrDeviceSetShaderConstant(nullptr, s_sumId, sum);
}
