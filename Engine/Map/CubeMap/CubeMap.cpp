// CubeMap: the object, the chunk's import and the two queries.
//
// Import checks each sample's head and image bytes against the end of the body before
// reading them; a failure destroys what was built, textures included. An image that is
// not a usable DDS cube map (it does not decode, its bytes cannot hold its six top faces,
// or its faces are smaller than 4 x 4 or not a power of two) gives a white cube and one
// log line, never a refused texture.
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Services/MapServices.h"

#include <cstring>

namespace {

constexpr unsigned kHeaderBytes = 8;
constexpr uint32_t kWhite = 0xFFFFFFFF;

MapCubeMap* ImportFail(MapCubeMap* cubeMap, const char* why) {
    LogMsg(LOG_ERROR, u"MapCubeMap: corrupt CubeMap chunk (%S)", why);
    MapCubeMapDestroy(cubeMap);
    return nullptr;
}

float LoadFloat(const uint8_t* p) {
    const uint32_t word = LoadLe32(p);
    float v;
    memcpy(&v, &word, sizeof(v));
    return v;
}

// The sample's cube texture from its image, or a white cube when the image is unusable.
HGrTextureCube SampleTexture(uint32_t bytes, const uint8_t* image) {
    void*** bits = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    // The header alone first: an image whose bytes cannot hold its six top faces does not
    // get the block its header asks for (a few bytes must not claim gigabytes).
    const bool sized = GrImageLoadCubeFromMemory(bytes, image, nullptr, &format, &dims, &levels) &&
                       ImgCalcFormatLevelSize(format, dims, 0) <= bytes / 6;
    if (sized && GrImageLoadCubeFromMemory(bytes, image, &bits, &format, &dims, &levels)) {
        if (dims.x >= 4 && dims.y >= 4 && MathIsPow2(dims.x) && MathIsPow2(dims.y)) {
            // The block passes to the texture, and is freed with a refusal.
            if (HGrTextureCube texture = GrTextureCubeCreate(bits, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP))
                return texture;
        } else {
            GrImageFree((void* const*)bits);
        }
    }
    LogMsg(LOG_ERROR, u"Failed to load cubeMap sample cube texture data.");
    return GrBuildSolidTextureCube(kWhite, 0);
}

} // namespace

MapCubeMap* MapCubeMapCreate() {
    return new MapCubeMap;
}

MapCubeMap* MapCubeMapCreateFromData(uint32_t bytes, const void* data, const char16_t*) {
    MapCubeMap* cubeMap = MapCubeMapCreate();
    const uint8_t* p = (const uint8_t*)data;
    const uint8_t* end = p + (data ? bytes : 0);
    if ((size_t)(end - p) < kHeaderBytes || LoadLe32(p) != MAP_CUBEMAP_SIGNATURE ||
        LoadLe32(p + 4) != MAP_CUBEMAP_VERSION)
        return ImportFail(cubeMap, "header");
    p += kHeaderBytes;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, p, end, 0, nullptr))
        return ImportFail(cubeMap, "no sample field");
    if ((size_t)(end - p) < 2)
        return ImportFail(cubeMap, "count");
    const unsigned count = LoadLe16(p);
    p += 2;
    ArrayReserveMore(&cubeMap->samples, count);
    for (unsigned i = 0; i < count; ++i) {
        if ((size_t)(end - p) < MAP_CUBEMAP_SAMPLE_HEAD_BYTES)
            return ImportFail(cubeMap, "sample cut short");
        const uint32_t imageBytes = LoadLe32(p);
        MapCubeMapSample sample;
        sample.x = LoadFloat(p + 4);
        sample.y = LoadFloat(p + 8);
        sample.z = LoadFloat(p + 12);
        sample.flags = LoadLe32(p + 16);
        p += MAP_CUBEMAP_SAMPLE_HEAD_BYTES;
        if ((size_t)(end - p) < imageBytes)
            return ImportFail(cubeMap, "image cut short");
        sample.texture = SampleTexture(imageBytes, p);
        ArrayAdd(&cubeMap->samples, sample);
        p += imageBytes;
    }
    if (!MsChunkReadTag(MAP_STAGE_STRIP, p, end, 0xFF, nullptr))
        return ImportFail(cubeMap, "no end tag");
    return cubeMap;
}

void MapCubeMapDestroy(MapCubeMap* cubeMap) {
    if (!cubeMap)
        return;
    for (const MapCubeMapSample& sample : cubeMap->samples)
        HandleCloseSafe(sample.texture);
    HandleCloseSafe(cubeMap->defaultTexture);
    delete cubeMap;
}

HGrTexture MapCubeMapGetNearest(MapCubeMap* cubeMap, const float position[3]) {
    if (!cubeMap)
        return nullptr;
    if (!cubeMap->samples.Count()) {
        if (!cubeMap->defaultTexture)
            cubeMap->defaultTexture = GrBuildSolidTextureCube(MAP_CUBEMAP_DEFAULT_COLOR, 0);
        return (HGrTexture)cubeMap->defaultTexture;
    }
    const MapCubeMapSample* nearest = nullptr;
    float best = 0;
    for (const MapCubeMapSample& sample : cubeMap->samples) {
        const float dx = sample.x - position[0], dy = sample.y - position[1], dz = sample.z - position[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!nearest || d2 < best) {
            nearest = &sample;
            best = d2;
        }
    }
    return (HGrTexture)nearest->texture;
}

HGrTexture MapCubeMapGetFirst(MapCubeMap* cubeMap, uint32_t kind) {
    if (!cubeMap || kind != 1 || !cubeMap->samples.Count() || !(cubeMap->samples[0].flags & MAP_CUBEMAP_FLAG_FIRST) ||
        !cubeMap->samples[0].texture)
        return nullptr;
    return (HGrTexture)HandleDuplicate(cubeMap->samples[0].texture);
}
