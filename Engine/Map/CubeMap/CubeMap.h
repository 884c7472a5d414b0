// CubeMap: a map's cube-map samples, environment cube textures captured at points of
// the world. Props flagged for it reflect the sample nearest to them; the agents' models
// take the first one.
//
// Guarantees: a sample whose image does not decode is kept as a solid white cube (logged),
// so the sample order, and with it every nearest answer, is that of the chunk; a chunk
// that does not import leaves nothing behind. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HGrTexture);
HANDLE_TYPE(HGrTextureCube);

constexpr uint32_t MAP_CUBEMAP_SIGNATURE = 0x45425543;
constexpr uint32_t MAP_CUBEMAP_VERSION = 2;
constexpr unsigned MAP_CUBEMAP_SAMPLE_HEAD_BYTES = 20;
constexpr uint32_t MAP_CUBEMAP_DEFAULT_COLOR = 0xFF808080; // what a map without samples reflects
constexpr uint32_t MAP_CUBEMAP_FLAG_FIRST = 0x01;          // the sample the agents may take

struct MapCubeMapSample {
    float x, y, z;
    HGrTextureCube texture; // owned
    uint32_t flags;
};

struct MapCubeMap {
    TArray<MapCubeMapSample> samples{12};
    HGrTextureCube defaultTexture = nullptr; // built at the first query without samples
};

MapCubeMap* MapCubeMapCreate();
// The CubeMap chunk body: {u32 signature; u32 version}, tag 0 {u16 count; count x {u32
// image bytes; f32 x, y, z; u32 flags; a DDS cube-map image}}, tag 0xFF (one-byte field
// heads). Null (logged) for a bad header, a cut sample or a missing end tag. The
// dependency names are not used.
MapCubeMap* MapCubeMapCreateFromData(uint32_t bytes, const void* data, const char16_t* names);
void MapCubeMapDestroy(MapCubeMap* cubeMap); // null allowed
// The texture of the sample nearest (squared 3-D distance) to the point, the first of
// equal ones, without a new reference; with no samples the grey default. Null cube map:
// null.
HGrTexture MapCubeMapGetNearest(MapCubeMap* cubeMap, const float position[3]);
// Kind 1: a new reference to the first sample's texture when that sample has flag 0x01;
// null otherwise, and for any other kind.
HGrTexture MapCubeMapGetFirst(MapCubeMap* cubeMap, uint32_t kind);
