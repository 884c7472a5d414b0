// GrMaterialFileLocal: the reader of material data (KMAT, version 4) for the material
// modules, the fuzz targets and their tests.
//
// Material data is outside bytes: every read below stays inside the data it is given.
// A chunk whose header or payload would run past the end ends the chunk walk; a
// header chunk shorter than its 24 bytes reads as missing; a layer chunk with any
// offset, array or index out of range gives no layers at all.
#pragma once

#include "Engine/Gr/GrStage.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t GrFourCc(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}
constexpr uint32_t KMAT_DATA_MAGIC = GrFourCc('K', 'M', 'A', 'T');
constexpr uint32_t KMAT_DATA_VERSION = 4;
constexpr uint32_t KMAT_DATA_CHUNK_HEADER = GrFourCc('G', 'R', 'M', 'T');
constexpr uint32_t KMAT_DATA_CHUNK_LAYERS = GrFourCc('G', 'R', 'S', 'N');
constexpr uint32_t KMAT_DATA_CHUNK_DX9 = GrFourCc('D', 'X', '9', 'S');
constexpr uint32_t KMAT_DATA_CHUNK_TECHNIQUE = GrFourCc('T', 'E', 'C', 'H');
constexpr uint32_t KMAT_DATA_CHUNK_PASS = GrFourCc('P', 'A', 'S', 'S');
constexpr unsigned KMAT_HEADER_PAYLOAD = 24;
// The stage compiler's layer masks are 32 bits wide.
constexpr unsigned KMAT_MAX_LAYERS = 32;

// Null when the bytes start a loadable material (magic and version), else the reason:
// "No or insufficient data", "Incorrect signature" or "Incorrect version".
const char* GrMaterialDataCheck(const uint8_t* data, size_t bytes);

// The payload of the first chunk with the id, walking from offset 8; false when there
// is none. A chunk that does not fit inside the data ends the walk (logged).
bool GrMaterialDataFindChunkIn(const uint8_t* data, size_t bytes, uint32_t id, const uint8_t** payload, uint32_t* size);

// The material header as the resolve step applies it.
struct GrMaterialHeader {
    unsigned texArrayRange;
    unsigned textureCount;      // textures the material expects
    unsigned texTransformRange; // texture-transform indices expected
    unsigned sortOrder;
    uint32_t shaderFlags; // the header flags as shader flags
    uint32_t cubeMask;
    uint32_t levelMasks[4];
};
// The sort order of a file sort code.
unsigned GrMaterialSortOrderFromCode(unsigned code);
// The shader flags of the header flag bits.
uint32_t GrMaterialShaderFlagsFromHeader(uint32_t headerFlags);
// Reads the GRMT chunk of material data; false (with the range messages) when it is
// missing, short or out of range.
bool GrMaterialDataReadHeader(const uint8_t* data, size_t bytes, GrMaterialHeader* header);

// One fixed-function layer of a GRSN chunk, converted.
struct GrFileLayer {
    uint32_t op;          // texture op
    int32_t texArray;     // coordinate set, or -1, -2, -3
    int32_t texTransform; // -1, or the file's value (low byte: the transform list index)
    uint32_t flags;       // GR_TEXFLAG_* bits
    int32_t texture;      // -1, or the index in the material's textures
};
uint32_t GrMaterialLayerOpFromFile(uint32_t fileOp);
int32_t GrMaterialTexArrayFromFile(int32_t fileTexArray);
uint32_t GrMaterialLayerFlagsFromFile(uint32_t fileFlags);
// Converts the GRSN chunk of material data into layers[KMAT_MAX_LAYERS]; the layer
// count, or 0 when there is no chunk or it breaks a rule (count 1..32, arrays inside
// the payload, texture index -1 or below textureCount, transform -1 or its low byte
// below transformCount, the texture-identity flag only with an op argument).
unsigned GrMaterialDataReadLayers(const uint8_t* data, size_t bytes, unsigned textureCount, unsigned transformCount,
                                  GrFileLayer layers[KMAT_MAX_LAYERS]);
