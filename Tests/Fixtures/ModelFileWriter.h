// ModelFileWriter: writes model files for tests from a description, in both forms.
//
// A description holds the quantised values a delivered file carries (angle codes,
// packed normals, texture coordinates as integer parts and 16-bit fractions, key
// times). The compressed form (stream 0) is written from them with the format's codes
// (delta-delta time codes, delta angle codes, texture-coordinate runs); the expanded
// form (stream 2, collision data in stream 11) from the values the expansion computes
// from those codes (decoded normals and texture coordinates, quaternions, bound sound
// events), computed here independently of the model module. Records whose layout the
// module fixes (MdlFileLocal.h) are written through its field lists. Containers and
// chunks are framed by ChunkFileWriter.
//
// Reduced levels of detail and the reduced cloth level are not computed here: the
// description gives the expanded form's lists directly.
#pragma once

#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A chunk header of the version files that load, everything else zero.
template <class T>
T Versioned() {
    T header{};
    header.version = MDL_FORMAT_VERSION;
    return header;
}

struct MdlDescVertex {
    float pos[3];
    uint16_t normal[2];    // packed: x code; y code with the sign of z in bit 15
    uint16_t tangent[2];   // used when the geoset has tangents
    uint16_t bitangent[2]; // used when the geoset has bitangents
};
struct MdlDescTexCoord {
    int16_t u, v;          // integer parts
    uint16_t uFrac, vFrac; // fractions in 1/65535
};
struct MdlDescGeoset {
    uint32_t flags = 0; // MDL_GEOSET_*
    uint16_t material = 0;
    std::vector<MdlDescVertex> vertices;
    std::vector<std::vector<MdlDescTexCoord>> texSets; // [set][vertex]
    std::vector<uint16_t> levels[3];                   // levels 1 and 2: empty = the previous level's list
    std::vector<uint16_t> groupRuns;                   // vertices per bone group
    std::vector<uint8_t> groupBones;                   // bones per group (sum = boneTable's size)
    std::vector<uint8_t> boneTable;
    std::vector<std::array<uint8_t, 12>> locked;
};
struct MdlDescLightAnim {
    uint32_t light = 1, copied4 = 0;
    std::vector<float> colorTimes, intensityTimes, startTimes, endTimes; // seconds
    std::vector<std::array<uint8_t, 3>> colors;
    std::vector<float> intensities, starts, ends;
};
struct MdlDescLayer {
    uint16_t flags = 0;
    int8_t texSet = 0;
    uint32_t xformHash = 0;
    uint8_t op = 0, texture = 0, blit = 0;
};
struct MdlDescLayeredMtl {
    MdlLayeredMtl record{}; // layerCount is set from layers
    std::vector<MdlDescLayer> layers;
};
struct MdlDescBinaryLayer {
    uint16_t flags = 0;
    uint8_t texture = 0, blit = 0;
};
struct MdlDescConstant {
    uint32_t flags = 0, hash = 0;
    std::string name;
};
struct MdlDescBinaryMtl {
    MdlBinaryMtl record{}; // the three counts are set from the vectors
    std::vector<MdlDescBinaryLayer> layers;
    std::vector<MdlDescConstant> constants;
    std::vector<std::array<uint32_t, 2>> xforms; // {flags, hash}
};
struct MdlDescCloth {
    MdlPackedCloth record{}; // counts are set from the vectors
    std::vector<uint32_t> a, b, lockedValues;
    std::string vertices; // V × (12 + 8T) bytes
    std::vector<uint16_t> indices;
    std::string records36;                             // E × 36 bytes
    std::vector<std::array<uint8_t, 3>> weightRecords; // {u16 vertex; byte weight}
    // Expanded form only.
    std::vector<float> weights;
    std::vector<std::array<uint16_t, 2>> edges0, edges1;
    std::vector<float> lengths0, lengths1;
    std::vector<uint16_t> indices1;
    uint16_t vertices1 = 0;
    std::string transitions; // D × 18 bytes
    bool noLevel1 = true;
};
struct MdlDescLightning {
    MdlLightning record{}; // sources and targets are set from the vectors
    std::vector<MdlLightningSource> sources;
    std::vector<MdlLightningTarget> targets;
};
struct MdlDescMesh {
    uint32_t leading = 0; // section 9 only
    std::vector<uint16_t> indices;
    std::vector<std::array<float, 3>> positions;
};
struct MdlDescCloud {
    MdlCloud record{}; // emitters and items are set from the vectors
    std::vector<MdlCloudEmitter> emitters;
    std::vector<MdlParticleItem> items;
    std::vector<uint32_t> itemValues; // one per item
};
struct MdlDescGeometry {
    bool present = true;
    MdlGeomHeader header = Versioned<MdlGeomHeader>(); // counts and section flags are set by the writer
    bool forceGroup = false;                           // header bit 0x1
    bool section[MDL_GEOM_SECTIONS] = {};              // switch a section on even when empty (flag-gated ones)
    std::vector<MdlLight> lights;
    std::vector<MdlDescLightAnim> lightAnims;
    std::vector<MdlDescLayeredMtl> layered;
    std::vector<MdlDescBinaryMtl> binary;
    std::vector<MdlDescCloth> cloths;
    std::vector<MdlDescLightning> lightnings;
    std::vector<MdlDescGeoset> geosets;
    std::vector<MdlDescMesh> collisionMeshes;
    std::vector<MdlDescMesh> section9;
    std::vector<MdlStreak> streaks;
    std::vector<MdlStreakEmitter> streakEmitters;
    std::vector<std::vector<std::array<uint32_t, 2>>> visLists; // {type, index}
    std::vector<MdlDescCloud> clouds;
};

struct MdlDescPosKey {
    uint32_t time;
    float xyz[3];
};
struct MdlDescRotKey {
    uint32_t time;
    uint16_t code[3]; // angle codes
};
struct MdlDescBone {
    float pivot[3] = {};
    uint32_t flags = 0;
    std::vector<MdlDescPosKey> positions, scales;
    std::vector<MdlDescRotKey> rotations;
};
struct MdlDescVisTrack {
    uint32_t maskBit = 0, initial = 0;
    std::vector<uint32_t> times;
};
struct MdlDescDeformer {
    uint32_t copied0 = 0, sequenceId = 0, setIndex = 0;
    std::vector<uint32_t> bones;
};
struct MdlDescTexAnim {
    float translation[3] = {};
    uint32_t flags = 0, hash = 0;
    std::vector<MdlDescPosKey> translations, scales;
};
struct MdlDescTrack {
    uint32_t hash = 0;
    std::vector<uint32_t> times;
    std::string values; // times.size() × the kind's value bytes
};
struct MdlDescSpawn {
    uint32_t time;
    uint8_t kind, spawnFile;
};
struct MdlDescSkeleton {
    bool present = true;
    MdlSkelHeader header = Versioned<MdlSkelHeader>(); // counts and section flags are set by the writer
    bool section[MDL_SKEL_SECTIONS] = {};              // switch a section on even when empty
    std::vector<MdlCylinder> cylinders;
    std::vector<MdlActionPoint> actionPoints;
    int32_t rootDepth = 0;
    std::vector<MdlDescBone> bones;
    std::vector<MdlDescVisTrack> visTracks;
    std::vector<std::pair<uint32_t, uint8_t>> seqEvents; // {time, kind}
    std::vector<MdlPackedSequence> sequences;            // sorted by id
    std::vector<MdlDescDeformer> deformers;
    bool wideSounds = false; // 21-byte records
    std::vector<MdlPackedSoundWide> sounds;
    std::vector<MdlTriple> triples;
    std::vector<MdlDescTexAnim> texAnims;
    uint32_t texAnimWord2 = 0;
    std::vector<MdlDescTrack> colorTracks, floatTracks, alphaTracks, vectorTracks, cloudScaleTracks;
    std::vector<MdlDescSpawn> spawns;
};

struct MdlDescPlaneSet {
    uint32_t kind = 0;
    std::vector<std::array<float, 4>> planes;
};

struct MdlDesc {
    uint8_t riffType = MDL_RIFF_TYPE;
    MdlDescGeometry geometry;
    MdlDescSkeleton skeleton;
    std::vector<std::u16string> textures, sounds, materials, spawnFiles, animFiles, mergedAnimFiles;
    bool hasOpaque = false;
    std::string opaque; // the data after the version word
    bool hasCollision = false;
    std::vector<MdlCollisionRecord> collision;
    std::vector<MdlDescPlaneSet> planeSets;
    std::string picture, picture2; // images (type 5 files)
};

// Where the writer put the sections of an expanded chunk (offset, count and bytes as
// the walkers report them).
struct MdlWrittenGeometry {
    std::string bytes;
    MdlSection sections[MDL_GEOM_SECTIONS];
};
struct MdlWrittenSkeleton {
    std::string bytes;
    MdlSection sections[MDL_SKEL_SECTIONS];
};

// Chunk contents.
MdlWrittenGeometry MdlWriteGeometryExpanded(const MdlDesc& desc);
std::string MdlWriteGeometryPacked(const MdlDesc& desc);
MdlWrittenSkeleton MdlWriteSkeletonExpanded(const MdlDesc& desc);
std::string MdlWriteSkeletonPacked(const MdlDesc& desc);
std::string MdlWriteNameList(const std::vector<std::u16string>& names, bool compressed);
std::string MdlWritePictureChunk(const std::string& image);

// Whole files: the delivered file (stream 0), the expanded file (stream 2), the
// collision data (stream 11), and a loose file holding the expanded and collision chunks.
std::string MdlWritePackedFile(const MdlDesc& desc);
std::string MdlWriteExpandedFile(const MdlDesc& desc);
std::string MdlWriteCollisionFile(const MdlDesc& desc);
std::string MdlWriteLooseFile(const MdlDesc& desc);
// The expanded file with one chunk's bytes replaced (added when the description has
// no such chunk; empty bytes leave it out), for files damaged on purpose.
std::string MdlWriteExpandedFileWith(const MdlDesc& desc, uint32_t chunkId, const std::string& chunk);
// Adds the file id's streams (0, 2, 11, and 1 and 12 for pictures) to an archive.
void MdlAddToArchive(CArchiveBuilder* builder, uint32_t fileId, const MdlDesc& desc);

// The format's codes, for tests that pin them.
std::string MdlEncodeTimes(const std::vector<uint32_t>& times);
std::string MdlEncodeAngles(const std::vector<uint16_t>& codes); // one angle of consecutive keys
// The code of an angle in radians (code x 9.5875264e-5 - pi is the angle).
uint16_t MdlAngleCode(double angle);
// The triangles of a side x side grid of quads over (side + 1) rows of side + 1 vertices.
std::vector<uint16_t> MdlGridIndices(unsigned side);
// A normal as a delivered file packs it: x, y, and whether z is negative.
void MdlEncodeNormal(float nx, float ny, bool negativeZ, uint16_t out[2]);
// A texture coordinate pair as whole parts and 1/65535 fractions.
MdlDescTexCoord MdlEncodeTexCoord(float u, float v);
// Decoded values as the expansion computes them.
void MdlDecodeNormal(const uint16_t packed[2], float out[3]);
float MdlDecodeTexCoord(int16_t integer, uint16_t fraction);
void MdlDecodeRotation(const uint16_t code[3], float quat[4]);

// A description with every section of both chunks, every name list, collision data
// and a picture: small counts, distinct values, so a misplaced byte shows.
MdlDesc MdlDescSample();
// Switches one section of the sample off (clears its contents).
void MdlDescClearGeomSection(MdlDescGeometry* geometry, unsigned section);
void MdlDescClearSkelSection(MdlDescSkeleton* skeleton, unsigned section);
