// WaterBuild: choosing the water's technique and building what it draws with: the
// procedural textures (fresnel ramp, du/dv perturbation, sun spot), the reflection
// target sized from the screen, the materials of the five techniques, the four
// shader programs and the disc.
//
// The choice goes from the best technique the settings ask for downwards; each try
// builds the material and asks the device to validate it, and a refusal (or a missing
// capability) rules that technique out for good, so a device is never asked twice.
// Technique 0 needs nothing but the pattern texture and is always drawable.
#include "Engine/Map/Water/WaterLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Base/Rtl/Str.h"

#include <cmath>

const WaterTechniqueInfo g_waterTechniques[WATER_TECHNIQUES] = {
    // reflect colour noise perturb fresnel specular constants slots
    {0, 0, 0, 0, 0, 0, 0, 0x1}, // 0: the pattern only
    {1, 1, 1, 0, 0, 0, 0, 0x7}, // 1: reflection and colour, then pattern and noise layer
    {1, 1, 0, 1, 0, 0, 0, 0x7}, // 2: perturbed reflection and colour, then perturbed pattern
    {1, 0, 0, 1, 1, 0, 1, 0x7}, // 3: program pass A
    {1, 0, 0, 1, 1, 1, 1, 0xF}, // 4: program passes A and B
};

// ---- programs -------------------------------------------------------------------------------------
// The vertex programs' constant registers, c0 .. c24 in this order.
const char* const g_waterVertexConstants[25] = {
    "grWorldViewProjT0",  "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "grWorldViewT0",      "grWorldViewT1",     "grWorldViewT2",     "grZhot",
    "grTexTrans0T0",      "grTexTrans0T1",     "grTexTrans1T0",     "grTexTrans1T1",
    "grTexTrans1T2",      "grTexTrans3T0",     "grTexTrans3T1",     "grWorldT0",
    "grWorldT1",          "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",       "waterAbsorption",   "grFogColor",        "grOne",
    "waterSpecularColor",
};
// Pixel programs of shader model 1.1 reach only c0 .. c7: they name the constants
// they read on their own, c0 .. c4.
const char* const g_waterPixelConstants[5] = {"waterPattern", "waterAbsorption", "grFogColor", "grOne",
                                              "waterSpecularColor"};

namespace {

// Pass A: the reflection moved by the du/dv map, darkened by the absorption colour
// and weighted by the fresnel ramp, under the pattern, hazed.
const uint32_t kWaterPixelA[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0 (perturbation du, dv)
    0x00000043, 0xB00F0001, 0xB0E40000,                         // texbem t1, t0 (reflection, perturbed)
    0x00000042, 0xB00F0002,                                     // tex t2 (fresnel)
    0x00000042, 0xB00F0003,                                     // tex t3 (pattern)
    0x00000005, 0x800F0000, 0xB0E40003, 0xA0E40000,             // mul r0, t3, c0 (pattern x waterPattern)
    0x00000005, 0x80080001, 0xB0FF0002, 0xA0FF0001,             // mul r1.a, t2.a, c1.a (refl.a)
    0x00000005, 0x80070001, 0xB0E40001, 0xA0E40001,             // mul r1.rgb, t1, c1 (refl x waterAbsorption)
    0x00000005, 0x80070001, 0x80E40001, 0x80FF0001,             // mul r1.rgb, r1, r1.a
    0x00000005, 0x80080001, 0x86FF0000, 0x86FF0001,             // mul r1.a, 1-r0.a, 1-r1.a (a)
    0x00000012, 0x80070000, 0x80FF0000, 0x80E40000, 0x80E40001, // lrp r0.rgb, r0.a, r0, r1 (colour)
    0x00000012, 0x80070000, 0x90FF0000, 0x80E40000, 0xA0E40002, // lrp r0.rgb, v0.a, r0, c2 (haze)
    0x00000004, 0x80080000, 0x81FF0001, 0x90FF0000, 0xA0FF0003, // mad r0.a, -r1.a, v0.a, c3.a (1 - a x haze)
    0x0000FFFF,                                                 // end
};
// Pass B: the sun spot moved by the du/dv map, coloured by the sun, hazed.
const uint32_t kWaterPixelB[] = {
    0xFFFF0101,                                     // ps.1.1
    0x00000042, 0xB00F0000,                         // tex t0 (perturbation du, dv)
    0x00000043, 0xB00F0001, 0xB0E40000,             // texbem t1, t0 (specular, perturbed)
    0x00000005, 0x800F0000, 0xB0E40001, 0xA0E40004, // mul r0, t1, c4 (x waterSpecularColor)
    0x00000005, 0x800F0000, 0x80E40000, 0x90E40000, // mul r0, r0, v0 (x haze)
    0x0000FFFF,                                     // end
};
// The vertex programs, one instruction a line: the lines of pass A (bit 0) and of
// pass B (bit 1). Both place the vertex, map the camera-space position (with grZhot.z
// as w) through the texture transforms of their stages, and give the fresnel
// coordinate from the view direction's z; pass A also maps its pattern (coordinates 3)
// and keeps the haze term in the diffuse alpha, pass B fills the whole diffuse colour
// with it.
struct WaterVertexLine {
    uint8_t passes;
    uint8_t count;
    uint32_t tokens[4];
};
constexpr WaterVertexLine kWaterVertexLines[] = {
    {3, 1, {0xFFFE0101}},                                     // vs.1.1
    {3, 3, {0x0000001F, 0x80000000, 0x900F0000}},             // dcl_position v0
    {3, 4, {0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000}}, // dp4 oPos.x, v0, c0
    {3, 4, {0x00000009, 0xC0020000, 0x90E40000, 0xA0E40001}}, // dp4 oPos.y, v0, c1
    {3, 4, {0x00000009, 0xC0040000, 0x90E40000, 0xA0E40002}}, // dp4 oPos.z, v0, c2
    {3, 4, {0x00000009, 0xC0080000, 0x90E40000, 0xA0E40003}}, // dp4 oPos.w, v0, c3
    {3, 4, {0x00000009, 0x80010000, 0x90E40000, 0xA0E40004}}, // dp4 r0.x, v0, c4 (camera space)
    {3, 4, {0x00000009, 0x80020000, 0x90E40000, 0xA0E40005}}, // dp4 r0.y, v0, c5
    {3, 4, {0x00000009, 0x80040000, 0x90E40000, 0xA0E40006}}, // dp4 r0.z, v0, c6
    {3, 3, {0x00000001, 0x80080000, 0xA0AA0007}},             // mov r0.w, c7.z
    {3, 3, {0x0000F000, 0x00000002, 0x80010001}},             // haze term macro into r1.x
    {1, 3, {0x00000001, 0xD0080000, 0x80000001}},             // mov oD0.a, r1.x (pass A)
    {2, 3, {0x00000001, 0xD00F0000, 0x80000001}},             // mov oD0, r1.x (pass B)
    {3, 3, {0x00000001, 0xC0010001, 0xA0AA0007}},             // mov oFog, c7.z
    {3, 4, {0x00000009, 0xE0010000, 0x80E40000, 0xA0E40008}}, // dp4 oT0.x, r0, c8 (stage 0: du/dv map)
    {3, 4, {0x00000009, 0xE0020000, 0x80E40000, 0xA0E40009}}, // dp4 oT0.y, r0, c9
    {3, 4, {0x00000009, 0xE0010001, 0x80E40000, 0xA0E4000A}}, // dp4 oT1.x, r0, c10 (stage 1: reflection or sun)
    {3, 4, {0x00000009, 0xE0020001, 0x80E40000, 0xA0E4000B}}, // dp4 oT1.y, r0, c11
    {3, 4, {0x00000009, 0xE0040001, 0x80E40000, 0xA0E4000C}}, // dp4 oT1.z, r0, c12 (projective w)
    {1, 4, {0x00000009, 0xE0010003, 0x80E40000, 0xA0E4000D}}, // dp4 oT3.x, r0, c13 (pass A's pattern)
    {1, 4, {0x00000009, 0xE0020003, 0x80E40000, 0xA0E4000E}}, // dp4 oT3.y, r0, c14
    {3, 4, {0x00000009, 0x80010002, 0x90E40000, 0xA0E4000F}}, // dp4 r2.x, v0, c15 (world)
    {3, 4, {0x00000009, 0x80020002, 0x90E40000, 0xA0E40010}}, // dp4 r2.y, v0, c16
    {3, 4, {0x00000009, 0x80040002, 0x90E40000, 0xA0E40011}}, // dp4 r2.z, v0, c17
    {3, 4, {0x00000002, 0x80070002, 0x80E40002, 0xA1E40012}}, // add r2.xyz, r2, -c18 (from the camera)
    {3, 4, {0x00000008, 0x80080002, 0x80E40002, 0x80E40002}}, // dp3 r2.w, r2, r2
    {3, 3, {0x00000007, 0x80080002, 0x80FF0002}},             // rsq r2.w, r2.w
    {3, 4, {0x00000005, 0x80040002, 0x80AA0002, 0x80FF0002}}, // mul r2.z, r2.z, r2.w (d.z)
    {3, 4, {0x00000005, 0xE0030002, 0x80AA0002, 0xA0000013}}, // mul oT2.xy, r2.z, c19.x (fresnel)
    {3, 1, {0x0000FFFF}},                                     // end
};

struct WaterVertexTokens {
    uint32_t tokens[128];
    unsigned count = 0;
};

WaterVertexTokens WaterVertexProgram(uint8_t pass) {
    WaterVertexTokens out;
    for (const WaterVertexLine& line : kWaterVertexLines)
        if (line.passes & pass)
            for (unsigned i = 0; i < line.count; ++i)
                out.tokens[out.count++] = line.tokens[i];
    return out;
}

constexpr unsigned kWaterSort = 5;

HGrTexture WaterTextureFromImage(void** bits, unsigned format, unsigned size, unsigned rows) {
    const ImgDims dims = {size, rows};
    HGrTexture texture =
        GrTextureCreate(bits, format, dims, GrImageCalcLevelCount(dims), GR_TEXTURE_TRANSFER_OWNERSHIP);
    if (!texture)
        GrImageFree(bits);
    return texture;
}

HGrTexture WaterTextureFromName(const TArray<char16_t>& name) {
    return name.Count() && name[0] ? GrTextureCreateFromFile(name.Data(), 0) : nullptr;
}

void WaterBuildPerturbTexture(MapWater* water) {
    HandleCloseSafe(water->m_texturePerturbation);
    water->m_texturePerturbation = WaterTextureFromName(water->perturbName);
    if (!water->m_texturePerturbation)
        water->m_texturePerturbation = WaterTextureFromImage(MapWaterPerturbImage(), GR_FORMAT_VU88, 256, 256);
}

void WaterBuildSpecularTexture(MapWater* water) {
    HandleCloseSafe(water->m_textureSpecular);
    water->m_textureSpecular = WaterTextureFromImage(MapWaterSpecularImage(), GR_FORMAT_L8, 256, 256);
}

void WaterBuildPrograms(MapWater* water) {
    HGrMaterialProgram* slots[4] = {&water->pixelPrograms[0], &water->vertexPrograms[0], &water->pixelPrograms[1],
                                    &water->vertexPrograms[1]};
    for (unsigned i = 0; i < 4; ++i) {
        if (*slots[i])
            continue;
        const WaterProgramText text = MapWaterProgram(i);
        const bool pixel = (i & 1) == 0;
        *slots[i] = GrMaterialProgramCreate(pixel ? 0 : 1, text.bytes, text.tokens, pixel ? 5 : 25,
                                            pixel ? g_waterPixelConstants : g_waterVertexConstants);
    }
}

HGrMaterial WaterShaderMaterial(MapWater* water, uint32_t technique) {
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & WATER_CAPS_PROGRAMS)) {
        // Pass A from the material record, its own programs included; no sun pass.
        const HGrTexture textures[4] = {water->m_texturePerturbation, water->m_textureReflect, water->m_textureFresnel,
                                        water->m_texturePattern};
        const int32_t slots[3] = {2, 1, 0};
        return GrMaterialCreateFromData(g_waterMaterialBytes, g_waterMaterial, 4, textures, 3, slots, 1);
    }
    const unsigned passes = technique == 4 ? 2 : 1;
    const HGrTexture textures[7] = {
        water->m_texturePerturbation, water->m_textureReflect,  water->m_textureFresnel, water->m_texturePattern,
        water->m_texturePerturbation, water->m_textureSpecular, water->m_textureFresnel};
    const uint32_t flags[7] = {0x0e00, 0x801980, 0x0180, 0x800e00, 0x0e00, 0x801980, 0x0180};
    const int32_t sources[7] = {-1, -1, -1, -1, -1, -1, -1};
    const int32_t slots[7] = {2, 1, -1, 0, 2, 3, -1};
    const uint32_t counts[2] = {4, 3};
    const uint32_t blends[2] = {0x0b, 3};
    return GrMaterialCreateProgram(passes, water->pixelPrograms, water->vertexPrograms, counts, textures, flags,
                                   sources, slots, blends, 1, kWaterSort);
}

void WaterCloseMaterials(MapWater* water) {
    for (HGrMaterial& material : water->m_material) {
        HandleCloseSafe(material);
        material = nullptr;
    }
}

void WaterBuildLayers(MapWater* water) {
    for (unsigned layer = 1; layer < WATER_NOISE_LAYERS; ++layer) {
        HandleCloseSafe(water->m_material[layer]);
        water->m_material[layer] = MapWaterBuildMaterial(water, 1, layer);
    }
}

uint32_t WaterHighestPowerOfTwo(uint32_t value, uint32_t cap) {
    uint32_t p = 1;
    while (p * 2 <= value && p * 2 <= cap)
        p *= 2;
    return p;
}

} // namespace

// ---- programs and textures ---------------------------------------------------------------------
#include "Engine/Map/Water/WaterMaterialData.inc"

WaterProgramText MapWaterProgram(unsigned index) {
    switch (index) {
        case 0:
            return {kWaterPixelA, sizeof(kWaterPixelA)};
        case 1: {
            static const WaterVertexTokens s_programA = WaterVertexProgram(1);
            return {s_programA.tokens, 4 * s_programA.count};
        }
        case 2:
            return {kWaterPixelB, sizeof(kWaterPixelB)};
        default: {
            static const WaterVertexTokens s_programB = WaterVertexProgram(2);
            return {s_programB.tokens, 4 * s_programB.count};
        }
    }
}

void** MapWaterFresnelImage() {
    const ImgDims dims = {256, 4};
    const unsigned levels = GrImageCalcLevelCount(dims);
    void** bits = GrImageAlloc(GR_FORMAT_A8, dims, levels, nullptr);
    unsigned w = dims.x, h = dims.y;
    for (unsigned level = 0; level < levels; ++level) {
        uint8_t* texels = (uint8_t*)bits[level];
        for (unsigned x = 0; x < w; ++x) {
            const double base = 1.0 + (double)x / (double)w;
            const uint8_t value = (uint8_t)floor(255.0 / pow(base, 8.0));
            for (unsigned y = 0; y < h; ++y)
                texels[y * w + x] = value;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bits;
}

void** MapWaterPerturbImage() {
    const ImgDims dims = {256, 256};
    const unsigned levels = GrImageCalcLevelCount(dims);
    void** bits = GrImageAlloc(GR_FORMAT_VU88, dims, levels, nullptr);
    unsigned n = 256;
    double e = 1.0;
    for (unsigned level = 0; level < levels; ++level) {
        int8_t* texels = (int8_t*)bits[level];
        for (unsigned j = 0; j < n; ++j)
            for (unsigned k = 0; k < n; ++k) {
                const double u = (double)k / n - 0.5, v = (double)j / n - 0.5;
                const double a1 = (0.85 * v - u) * 80.0, a2 = (v + u) * 55.0;
                const double a3 = (v + u) * 140.0, a4 = (0.85 * u - v) * 150.0;
                const double du = 32.0 * e * (cos(a2) + cos(a1)) + 24.0 * e * (cos(a3) + cos(a4));
                const double dv = 32.0 * e * (sin(a2) + sin(a1)) + 24.0 * e * (sin(a3) + sin(a4));
                texels[2 * (j * n + k)] = (int8_t)lround(du);
                texels[2 * (j * n + k) + 1] = (int8_t)lround(dv);
            }
        n = n > 1 ? n / 2 : 1;
        e *= 0.75;
    }
    return bits;
}

void** MapWaterSpecularImage() {
    const ImgDims dims = {256, 256};
    const unsigned levels = GrImageCalcLevelCount(dims);
    void** bits = GrImageAlloc(GR_FORMAT_L8, dims, levels, nullptr);
    unsigned n = 256;
    for (unsigned level = 0; level < levels; ++level) {
        uint8_t* texels = (uint8_t*)bits[level];
        for (unsigned j = 0; j < n; ++j)
            for (unsigned k = 0; k < n; ++k) {
                const double x = (double)k / n - 0.5, y = (double)j / n - 0.5;
                const double d = sqrt(x * x + y * y);
                const double value = 255.0 * pow(1.0 - d / 0.6, 8.0);
                texels[j * n + k] = (uint8_t)floor(d >= 0.6 ? 0.0 : value > 255.0 ? 255.0 : value);
            }
        n = n > 1 ? n / 2 : 1;
    }
    return bits;
}

void MapWaterDiscBuild(float radius, float* vertices, uint16_t* indices) {
    constexpr float kTwoPi = 6.28318548f;
    float* v = vertices;
    auto put = [&v](float x, float y) {
        const float vertex[6] = {x, y, 0.0f, 0.0f, 0.0f, -1.0f};
        for (float f : vertex)
            *v++ = f;
    };
    put(0.0f, 0.0f);
    for (unsigned k = 0; k < WATER_DISC_RINGS; ++k) {
        const float t = (float)k / 15.0f;
        const float r = t * t * radius;
        for (unsigned j = 0; j < WATER_DISC_RING_VERTICES; ++j) {
            const float a = kTwoPi * (float)j / 23.0f;
            put(r * cosf(a), r * sinf(a));
        }
    }
    uint16_t* i = indices;
    for (unsigned j = 0; j < 23; ++j) {
        *i++ = 0;
        *i++ = (uint16_t)(j + 2);
        *i++ = (uint16_t)(j + 1);
    }
    *i++ = 0;
    *i++ = 1;
    *i++ = 24;
    for (unsigned k = 0; k + 1 < WATER_DISC_RINGS; ++k)
        for (unsigned j = 0; j < 23; ++j) {
            const uint16_t a = (uint16_t)(1 + 24 * k + j), b = (uint16_t)(1 + 24 * k + (j + 1) % 24);
            const uint16_t a2 = (uint16_t)(a + 24), b2 = (uint16_t)(b + 24);
            const uint16_t tri[6] = {a, b, b2, a, b2, a2};
            for (uint16_t index : tri)
                *i++ = index;
        }
}

void MapWaterUpdateColorTexture(MapWater* water) {
    HGrTexture texture = GrBuildSolidTextureEx(water->color, GR_TEXTURE_ENABLE_MODIFICATION);
    if (water->m_textureColor && texture) {
        const ImgDims at = {0, 0};
        GrTextureBltAll(water->m_textureColor, at, texture, 0);
        HandleClose(texture);
    } else if (texture) {
        water->m_textureColor = texture;
    }
}

// ---- the reflection target ------------------------------------------------------------------------
int MapWaterEnsureReflectTarget(MapWater* water) {
    if (water->m_reflectQuality != 0 && GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) < WATER_VIDEO_MEMORY_HIGH)
        water->m_reflectQuality = 0;
    const uint32_t screenW = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const uint32_t screenH = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    uint32_t w = 0, h = 0;
    if (screenW > 1 && screenH > 1) {
        w = WaterHighestPowerOfTwo(screenW, 1024);
        h = WaterHighestPowerOfTwo(screenH, 512);
        if (water->m_reflectQuality == 0) {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        h = h < w ? h : w;
        w = w < 8 * h ? w : 8 * h;
    }
    if (w == water->reflectWidth && h == water->reflectHeight && (water->m_textureReflect || !w))
        return 0;
    HandleCloseSafe(water->m_textureReflect);
    water->m_textureReflect = nullptr;
    water->reflectWidth = water->reflectHeight = 0;
    if (w && h) {
        water->m_textureReflect = GrTextureCreateRenderTarget(ImgDims{w, h}, 0);
        if (water->m_textureReflect) {
            water->reflectWidth = w;
            water->reflectHeight = h;
            GrDevicePreloadTextures(nullptr, 1, &water->m_textureReflect);
        }
    }
    return 1;
}

// ---- materials -------------------------------------------------------------------------------------
HGrMaterial MapWaterBuildMaterial(MapWater* water, uint32_t technique, unsigned layer) {
    switch (technique) {
        case 0: {
            const HGrTexture texture[1] = {water->m_texturePattern};
            const uint32_t op[1] = {8}, flags[1] = {0x0e12};
            const int32_t source[1] = {-1}, slot[1] = {0};
            return GrMaterialCreate(1, texture, op, flags, source, slot, 0, kWaterSort);
        }
        case 1: {
            const uint32_t bufferOps[2] = {7, 7}, stages[2] = {2, 2};
            const uint32_t args[4] = {9, 3, 0x109, 9};
            const HGrTexture textures[4] = {water->m_textureReflect, water->m_textureColor, water->m_texturePattern,
                                            water->m_textureNoise[layer % WATER_NOISE_LAYERS]};
            const uint32_t colorOps[4] = {0, 0x0d, 0x0d, 0x0e}, alphaOps[4] = {0, 0, 0, 0};
            const uint32_t flags[4] = {0x1980, 0x0600, 0x0e00, 0x0e00};
            const int32_t sources[4] = {-1, -2, -1, -1}, slots[4] = {1, -1, 0, 2};
            return GrMaterialCreatePasses(2, bufferOps, stages, 4, args, textures, colorOps, alphaOps, flags, sources,
                                          slots, 0, kWaterSort);
        }
        case 2: {
            const uint32_t bufferOps[2] = {7, 7}, stages[2] = {3, 2};
            const uint32_t args[5] = {9, 9, 3, 1, 0x303};
            const HGrTexture textures[5] = {water->m_texturePerturbation, water->m_textureReflect,
                                            water->m_textureColor, water->m_texturePerturbation,
                                            water->m_texturePattern};
            const uint32_t colorOps[5] = {0x17, 0, 0x0d, 0x17, 0x0d}, alphaOps[5] = {0x10, 0, 0, 0x10, 0x0d};
            const uint32_t flags[5] = {0x0e00, 0x1980, 0x0600, 0x0e00, 0x0e00};
            const int32_t sources[5] = {-1, -1, -2, -1, -1}, slots[5] = {2, 1, -1, 2, 0};
            return GrMaterialCreatePasses(2, bufferOps, stages, 5, args, textures, colorOps, alphaOps, flags, sources,
                                          slots, 0, kWaterSort);
        }
        case 3:
        case 4:
            return WaterShaderMaterial(water, technique);
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'm_technique'");
            return nullptr;
    }
}

void MapWaterBuildModel(MapWater* water) {
    HandleCloseSafe(water->m_model);
    water->m_model = nullptr;
    float* vertices = new float[WATER_DISC_VERTICES * 6];
    uint16_t* indices = new uint16_t[WATER_DISC_INDICES];
    MapWaterDiscBuild(water->radius, vertices, indices);
    HGrGeoset geoset =
        GrGeosetCreate(WATER_DISC_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, WATER_DISC_INDICES, indices, 0);
    delete[] vertices;
    delete[] indices;
    if (!geoset)
        return;
    const void* geometry[1] = {geoset};
    water->m_model = GrModelCreate(1, geometry, &water->m_material[0], nullptr, nullptr);
    HandleClose(geoset);
    if (water->m_model)
        GrModelSetCategory(water->m_model, WATER_MODEL_CATEGORY);
}

// ---- the choice ------------------------------------------------------------------------------------
uint32_t MapWaterDesiredTechnique(const MapWaterParams& params) {
    const float* v = params.values;
    if (v[WATER_FRESNEL] > 0)
        return v[WATER_SPECULAR] != 0 ? 4 : 3;
    return v[WATER_PERTURB_STRENGTH] > 0 ? 2 : 1;
}

void MapWaterPrepare(MapWater* water, const MapWaterParams& params) {
    const uint32_t desired = MapWaterDesiredTechnique(params);
    if ((desired != water->m_technique && water->allowed[desired]) || params.radius != water->radius) {
        MapWaterDropTechnique(water);
        water->radius = params.radius;
    }

    if (water->m_model) {
        const uint32_t technique = water->m_technique < WATER_TECHNIQUES ? water->m_technique : 0;
        if (g_waterTechniques[technique].reflect && MapWaterEnsureReflectTarget(water)) {
            WaterCloseMaterials(water);
            water->m_material[0] = MapWaterBuildMaterial(water, technique, 0);
            if (technique == 1)
                WaterBuildLayers(water);
            MapWaterBuildModel(water);
        }
        return;
    }

    // A build that failed part-way (no model) may have left textures behind: they are
    // released and made again rather than asserted on.
    MapWaterUpdateColorTexture(water);
    HandleCloseSafe(water->m_textureFresnel);
    water->m_textureFresnel = WaterTextureFromImage(MapWaterFresnelImage(), GR_FORMAT_A8, 256, 4);
    const bool named = water->noiseNames.Count() > 0 && water->noiseNames[0] != 0;
    const char16_t* name = water->noiseNames.Data();
    for (unsigned layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
        HandleCloseSafe(water->m_textureNoise[layer]);
        if (named) {
            water->m_textureNoise[layer] = GrTextureCreateFromFile(name, 0);
            name += StrLen(name) + 1;
        } else {
            water->m_textureNoise[layer] = GrBuildSolidTexture(0xff808080);
        }
    }
    HandleCloseSafe(water->m_texturePattern);
    water->m_texturePattern = WaterTextureFromName(water->patternName);
    if (!water->m_texturePattern)
        water->m_texturePattern = GrBuildSolidTextureEx(0xff000000, 0);
    WaterBuildPerturbTexture(water);
    MapWaterEnsureReflectTarget(water);
    WaterBuildSpecularTexture(water);
    WaterBuildPrograms(water);

    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    if (!(caps & WATER_CAPS_RENDER_TARGETS))
        water->allowed[1] = water->allowed[2] = water->allowed[3] = water->allowed[4] = 0;
    if (!(caps & WATER_CAPS_PIXEL_SHADERS) || !(caps & WATER_CAPS_VERTEX_SHADERS))
        water->allowed[3] = water->allowed[4] = 0;

    if (water->m_technique == WATER_TECHNIQUE_NONE) {
        for (uint32_t technique = 4; technique >= 1; --technique) {
            if (!water->allowed[technique] || (technique > 1 && desired < technique))
                continue;
            HGrMaterial material = MapWaterBuildMaterial(water, technique, 0);
            if (material && GrDeviceValidateMaterial(nullptr, material)) {
                water->m_material[0] = material;
                water->m_technique = technique;
                if (technique == 1)
                    WaterBuildLayers(water);
                break;
            }
            HandleCloseSafe(material);
            water->allowed[technique] = 0;
        }
        if (water->m_technique == WATER_TECHNIQUE_NONE) {
            water->m_material[0] = MapWaterBuildMaterial(water, 0, 0);
            water->m_technique = 0;
        }
    }

    const WaterTechniqueInfo& info = g_waterTechniques[water->m_technique];
    auto release = [](HGrTexture* texture) {
        HandleCloseSafe(*texture);
        *texture = nullptr;
    };
    if (!info.color)
        release(&water->m_textureColor);
    if (!info.fresnel)
        release(&water->m_textureFresnel);
    if (!info.noise)
        for (HGrTexture& texture : water->m_textureNoise)
            release(&texture);
    if (!info.perturb)
        release(&water->m_texturePerturbation);
    if (!info.reflect) {
        release(&water->m_textureReflect);
        water->reflectWidth = water->reflectHeight = 0;
    }
    if (!info.specular)
        release(&water->m_textureSpecular);
    MapWaterBuildModel(water);
}
