// MdlFileLocal: the model file's bytes, for the model module's own readers and writers
// (loader, expansion, collision readers, combine) and their tests and tools.
//
// A model file is a chunk container (Base/Services/Riff.h) of type 2 or 5. Its
// delivered form (stream 0) holds compact chunks 3000-3009; the expanded form
// (stream 2, collision data in stream 11) holds chunks 4000-4014 laid out so the
// loader can map them nearly as they are. This header fixes every record of both
// forms as a field list: each record type lists its fields once (Fields), and the
// same list reads, writes, sizes and locates them, so the sizes below are checked at
// compile time and no structure is ever laid over file bytes (records of 5, 21, 22
// and 23 bytes follow each other unaligned). Guarantees:
// - every read of outside bytes goes through CMdlReader, which checks the bytes left
//   before reading and fails (sticky) without reading;
// - size formulas are computed in 64 bits and refuse any size a chunk cannot hold;
// - the walkers never touch a byte outside the chunk; they either locate every
//   section or name the first one that does not fit.
#pragma once

#include "Base/Rtl/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// ---- containers, streams and chunks ----------------------------------------------------------
constexpr uint32_t MDL_RIFF_TYPE = 2;          // plain model file
constexpr uint32_t MDL_RIFF_TYPE_PICTURES = 5; // also carries the user-interface pictures
constexpr uint32_t MDL_FORMAT_VERSION = 38;    // first word of 4000 and 4001 in files that load

enum : uint8_t {
    MDL_STREAM_PACKED = 0,   // the delivered file
    MDL_STREAM_PICTURE = 1,  // raw bytes of chunk 4003
    MDL_STREAM_EXPANDED = 2, // the expanded file
    MDL_STREAM_COLLISION = 11,
    MDL_STREAM_PICTURE2 = 12, // raw bytes of chunk 4010
};

enum : uint32_t {
    // Delivered (compressed) chunks.
    MDL_CHUNK_PACKED_GEOMETRY = 3000,
    MDL_CHUNK_PACKED_SKELETON = 3001,
    MDL_CHUNK_PACKED_COLLISION = 3002,
    MDL_CHUNK_PACKED_TEXTURES = 3003,
    MDL_CHUNK_PACKED_SOUNDS = 3004,
    MDL_CHUNK_PACKED_ANIM_FILES = 3005,
    MDL_CHUNK_PACKED_OPAQUE = 3006,
    MDL_CHUNK_PACKED_PLANES = 3007,
    MDL_CHUNK_PACKED_MATERIALS = 3008,
    MDL_CHUNK_PACKED_SPAWNS = 3009,
    // Expanded chunks (streams 2 and 11) and the pictures of type 5 files.
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_SKELETON = 4001,
    MDL_CHUNK_PICTURE = 4003,
    MDL_CHUNK_COLLISION = 4004,
    MDL_CHUNK_TEXTURES = 4005,
    MDL_CHUNK_SOUNDS = 4006,
    MDL_CHUNK_CYLINDERS = 4007,
    MDL_CHUNK_ANIM_FILES = 4008,
    MDL_CHUNK_OPAQUE = 4009,
    MDL_CHUNK_PICTURE2 = 4010,
    MDL_CHUNK_PLANES = 4011,
    MDL_CHUNK_COLLISION_HEADER = 4012,
    MDL_CHUNK_MATERIALS = 4013,
    MDL_CHUNK_SPAWNS = 4014,
};

constexpr uint32_t MDL_NAME_LIST_VERSION = 1;        // 3003, 3004, 3005, 3006, 3007, 3008, 3009
constexpr uint32_t MDL_COLLISION_VERSION = 2;        // 3002 and 4004
constexpr uint32_t MDL_ANY_SEQUENCE_ID = 0xD3BDF2C9; // a sound event bound to no sequence
constexpr uint32_t MDL_SOUND_ANY_SEQUENCE_INDEX = 0x10000;
constexpr uint32_t MDL_SPAWN_AT_BUILD = 0x7FFFFFFF;
constexpr uint32_t MDL_TICKS_PER_SECOND = 100000;

// Geometry section flags (header word at offset 8). Bit 0x1 is no section: it forces
// the bone-group component into every geoset's vertex format.
enum : uint32_t {
    MDL_GEOM_FORCE_GROUP = 0x1,
    MDL_GEOM_LIGHTS = 0x2,
    MDL_GEOM_PARTICLES = 0x4,
    MDL_GEOM_GEOSETS = 0x8,
    MDL_GEOM_COLLISION_MESHES = 0x10,
    MDL_GEOM_CLOTHS = 0x20,
    MDL_GEOM_LIGHT_ANIMS = 0x40,
    MDL_GEOM_LIGHTNINGS = 0x80,
    MDL_GEOM_VIS_LISTS = 0x100,
    MDL_GEOM_STREAKS = 0x200,
    MDL_GEOM_SECTION9 = 0x400,
};
// Skeleton flags (header word at offset 8): bits 0x1, 0x2 and 0x4 are read by the
// loader; the others are the section flags of the compressed form.
enum : uint32_t {
    MDL_SKEL_COMPOSITED = 0x1,
    MDL_SKEL_IMPOSTOR_A = 0x2,
    MDL_SKEL_IMPOSTOR_B = 0x4,
    MDL_SKEL_ACTION_POINTS = 0x8,
    MDL_SKEL_BONES = 0x10,
    MDL_SKEL_TEX_ANIMS = 0x20,
    MDL_SKEL_COLOR_TRACKS = 0x40,
    MDL_SKEL_VIS_TRACKS = 0x80,
    MDL_SKEL_SEQ_EVENTS = 0x100,
    MDL_SKEL_SOUND_EVENTS = 0x200,
    MDL_SKEL_CLOUD_SCALE_TRACKS = 0x400,
    MDL_SKEL_FLOAT_TRACKS = 0x800,
    MDL_SKEL_VECTOR_TRACKS = 0x1000,
    MDL_SKEL_ALPHA_TRACKS = 0x2000,
    MDL_SKEL_DEFORMERS = 0x4000,
    MDL_SKEL_SPAWN_EVENTS = 0x8000,
};
// Compressed geoset flags.
enum : uint32_t {
    MDL_GEOSET_NO_LEVEL1 = 0x2,
    MDL_GEOSET_NO_LEVEL2 = 0x4,
    MDL_GEOSET_TANGENTS = 0x8,
    MDL_GEOSET_BITANGENTS = 0x10,
    MDL_GEOSET_DETAIL_MARK = 0x20,
};
// Cloth flags (byte 12 of both cloth records).
enum : uint8_t {
    MDL_CLOTH_NO_LEVEL1 = 0x2,   // every vertex locked, or the reduced level was rejected
    MDL_CLOTH_ALL_LOCKED = 0x40, // compressed: W is V
};
// Collision record flags word: bits 0-15 flags, bits 16-31 the path kind.
enum : uint32_t { MDL_COLLISION_POINT = 0x1, MDL_COLLISION_END = 0x2 };
constexpr uint32_t MDL_COLLISION_KIND_SHIFT = 16;

// ---- field lists ---------------------------------------------------------------------------------
// A record type T has `template <class V> constexpr void Fields(V& v)` naming its fields
// in file order; a field is uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float
// or an array of one of them, and takes exactly sizeof bytes in the file.

struct MdlSizeVisitor {
    size_t bytes = 0;
    template <class F>
    constexpr void operator()(F& field) {
        if constexpr (std::is_array_v<F>) {
            for (auto& element : field)
                (*this)(element);
        } else {
            static_assert(std::is_arithmetic_v<F>, "field type");
            bytes += sizeof(F);
        }
    }
};

template <class M>
struct MdlOffsetVisitor {
    const M* target;
    size_t bytes = 0;
    size_t found = (size_t)-1;
    template <class F>
    constexpr void operator()(F& field) {
        if constexpr (std::is_same_v<F, M>) {
            if (&field == target)
                found = bytes;
        }
        if constexpr (std::is_array_v<F>) {
            for (auto& element : field)
                (*this)(element);
        } else {
            bytes += sizeof(F);
        }
    }
};

// The record's size in the file.
template <class T>
constexpr size_t MdlRecordSize() {
    T record{};
    MdlSizeVisitor v;
    record.Fields(v);
    return v.bytes;
}
// A field's offset in the file record.
template <class T, class M>
constexpr size_t MdlFieldOffset(M T::*member) {
    T record{};
    MdlOffsetVisitor<M> v{&(record.*member)};
    record.Fields(v);
    return v.found;
}

struct MdlLoadVisitor {
    const uint8_t* p;
    template <class F>
    void operator()(F& field) {
        if constexpr (std::is_array_v<F>) {
            for (auto& element : field)
                (*this)(element);
        } else if constexpr (std::is_same_v<F, float>) {
            uint32_t bits = Load(4);
            __builtin_memcpy(&field, &bits, 4);
        } else {
            field = (F)Load(sizeof(F));
        }
    }
    uint32_t Load(size_t n) {
        uint32_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value |= (uint32_t)p[i] << (8 * i);
        p += n;
        return value;
    }
};

struct MdlStoreVisitor {
    uint8_t* p;
    template <class F>
    void operator()(F& field) {
        if constexpr (std::is_array_v<F>) {
            for (auto& element : field)
                (*this)(element);
        } else if constexpr (std::is_same_v<F, float>) {
            uint32_t bits;
            __builtin_memcpy(&bits, &field, 4);
            Store(bits, 4);
        } else {
            Store((uint32_t)field, sizeof(F));
        }
    }
    void Store(uint32_t value, size_t n) {
        for (size_t i = 0; i < n; ++i)
            *p++ = (uint8_t)(value >> (8 * i));
    }
};

// Reads a record from MdlRecordSize<T>() bytes the caller has checked.
template <class T>
void MdlRecordLoad(const uint8_t* bytes, T* record) {
    MdlLoadVisitor v{bytes};
    record->Fields(v);
}
// Writes a record into MdlRecordSize<T>() bytes.
template <class T>
void MdlRecordStore(const T& record, uint8_t* bytes) {
    MdlStoreVisitor v{bytes};
    const_cast<T&>(record).Fields(v);
}

// ---- geometry chunk headers ------------------------------------------------------------------
struct MdlGeomHeader { // compressed form, 48 bytes
    uint32_t version;
    uint32_t copied4;
    uint32_t sections; // MDL_GEOM_* flags
    uint32_t modelSignature;
    uint32_t visSignature;
    uint32_t copied20;
    uint8_t layeredMtls;   // <= 254
    uint8_t binaryMtls;    // <= 254
    uint16_t binaryConsts; // <= 255
    uint8_t layeredLayers; // <= 127
    uint8_t binaryLayers;
    uint16_t binaryXforms; // <= 255
    uint32_t blitSlotFlag; // 0..7; non-zero adds a blit-slot byte per layer
    uint32_t classFlags;
    float lodError1;
    float lodError2;
    template <class V>
    constexpr void Fields(V& v) {
        v(version), v(copied4), v(sections), v(modelSignature), v(visSignature), v(copied20);
        v(layeredMtls), v(binaryMtls), v(binaryConsts), v(layeredLayers), v(binaryLayers), v(binaryXforms);
        v(blitSlotFlag), v(classFlags), v(lodError1), v(lodError2);
    }
};
struct MdlGeomHeaderEx : MdlGeomHeader { // expanded form, 84 bytes
    uint8_t lights;
    uint8_t streaks;
    uint8_t streakEmitters;
    uint8_t zero51;
    uint32_t particleBytes;
    uint32_t clouds;
    uint32_t cloudEmitters;
    uint32_t particleItems;
    uint32_t geosets;
    uint32_t visLists;
    uint16_t collisionMeshes;
    uint16_t section9;
    uint16_t lightAnims;
    uint16_t lightnings;
    template <class V>
    constexpr void Fields(V& v) {
        MdlGeomHeader::Fields(v);
        v(lights), v(streaks), v(streakEmitters), v(zero51), v(particleBytes), v(clouds), v(cloudEmitters);
        v(particleItems), v(geosets), v(visLists), v(collisionMeshes), v(section9), v(lightAnims), v(lightnings);
    }
};
static_assert(MdlRecordSize<MdlGeomHeader>() == 48);
static_assert(MdlRecordSize<MdlGeomHeaderEx>() == 84);
static_assert(MdlFieldOffset(&MdlGeomHeader::layeredMtls) == 24 && MdlFieldOffset(&MdlGeomHeader::binaryXforms) == 30);
static_assert(MdlFieldOffset(&MdlGeomHeader::classFlags) == 36 && MdlFieldOffset(&MdlGeomHeader::lodError2) == 44);
static_assert(MdlFieldOffset(&MdlGeomHeaderEx::particleBytes) == 52 && MdlFieldOffset(&MdlGeomHeaderEx::geosets) == 68);
static_assert(MdlFieldOffset(&MdlGeomHeaderEx::section9) == 78 && MdlFieldOffset(&MdlGeomHeaderEx::lightnings) == 82);

// ---- skeleton chunk headers ------------------------------------------------------------------
struct MdlSkelHeader { // compressed form, 44 bytes
    uint32_t version;
    uint32_t copied4;
    uint32_t flags; // MDL_SKEL_*
    uint32_t modelSignature;
    uint32_t visSignature;
    uint32_t cylinders;
    uint32_t sequences;
    uint32_t classFlags;
    float impostorDistance;
    uint32_t parentAttachKey;
    float scale;
    template <class V>
    constexpr void Fields(V& v) {
        v(version), v(copied4), v(flags), v(modelSignature), v(visSignature), v(cylinders), v(sequences);
        v(classFlags), v(impostorDistance), v(parentAttachKey), v(scale);
    }
};
struct MdlSkelHeaderEx : MdlSkelHeader { // expanded form, 88 bytes
    uint32_t bones;
    int32_t rootDepth;
    uint32_t actionPoints;
    uint32_t visTracks;
    uint16_t seqEvents;
    uint16_t spawnEvents;
    uint32_t soundEvents;
    uint32_t triples;
    uint32_t texAnims;
    uint32_t texAnimWord2;
    uint16_t colorTracks;
    uint16_t deformerSets;
    uint8_t cloudScaleTracks;
    uint8_t floatTracks;
    uint8_t alphaTracks;
    uint8_t vectorTracks;
    template <class V>
    constexpr void Fields(V& v) {
        MdlSkelHeader::Fields(v);
        v(bones), v(rootDepth), v(actionPoints), v(visTracks), v(seqEvents), v(spawnEvents), v(soundEvents);
        v(triples), v(texAnims), v(texAnimWord2), v(colorTracks), v(deformerSets), v(cloudScaleTracks);
        v(floatTracks), v(alphaTracks), v(vectorTracks);
    }
};
static_assert(MdlRecordSize<MdlSkelHeader>() == 44);
static_assert(MdlRecordSize<MdlSkelHeaderEx>() == 88);
static_assert(MdlFieldOffset(&MdlSkelHeader::sequences) == 24 && MdlFieldOffset(&MdlSkelHeader::scale) == 40);
static_assert(MdlFieldOffset(&MdlSkelHeaderEx::seqEvents) == 60 &&
              MdlFieldOffset(&MdlSkelHeaderEx::texAnimWord2) == 76);
static_assert(MdlFieldOffset(&MdlSkelHeaderEx::deformerSets) == 82 &&
              MdlFieldOffset(&MdlSkelHeaderEx::vectorTracks) == 87);

// ---- fixed records shared by both forms --------------------------------------------------------
struct MdlLight { // 28
    uint8_t type; // 0 omni, 1 directional
    uint8_t red, green, blue;
    float intensity, rangeStart, rangeEnd;
    float xyz[3]; // position, or direction for a directional light
    template <class V>
    constexpr void Fields(V& v) {
        v(type), v(red), v(green), v(blue), v(intensity), v(rangeStart), v(rangeEnd), v(xyz);
    }
};
struct MdlLightAnimHeader { // 24, then the key groups (MdlSizeLightAnim)
    uint32_t light;         // 1-based
    uint32_t copied4;
    uint32_t colorKeys, intensityKeys, rangeStartKeys, rangeEndKeys;
    template <class V>
    constexpr void Fields(V& v) {
        v(light), v(copied4), v(colorKeys), v(intensityKeys), v(rangeStartKeys), v(rangeEndKeys);
    }
};
struct MdlLayeredMtl { // 8
    uint8_t flags;
    uint8_t sortSelector;
    uint32_t colorTrackHash;
    uint8_t pixelShader;
    uint8_t layerCount;
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(sortSelector), v(colorTrackHash), v(pixelShader), v(layerCount);
    }
};
struct MdlBinaryMtl { // 9
    uint8_t flags;
    uint8_t materialFile; // into 4013
    uint32_t colorTrackHash;
    uint8_t layerCount, constCount, xformCount;
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(materialFile), v(colorTrackHash), v(layerCount), v(constCount), v(xformCount);
    }
};
struct MdlCylinder { // 16
    uint32_t slot;   // 0, 1 or 2
    float radius, top, bottom;
    template <class V>
    constexpr void Fields(V& v) {
        v(slot), v(radius), v(top), v(bottom);
    }
};
struct MdlActionPoint { // 24
    uint32_t key;
    float xyz[3];
    uint32_t word16, word20;
    template <class V>
    constexpr void Fields(V& v) {
        v(key), v(xyz), v(word16), v(word20);
    }
};
struct MdlVisTrackHeader { // 12, then keys × u32 times
    uint32_t maskBit;
    uint32_t keys;
    uint32_t initial; // 0 or 1
    template <class V>
    constexpr void Fields(V& v) {
        v(maskBit), v(keys), v(initial);
    }
};
struct MdlDeformerHeader { // 16, then bones × u32 bone numbers (1-based)
    uint32_t copied0;
    uint32_t sequenceId;
    uint32_t setIndex;
    uint32_t bones;
    template <class V>
    constexpr void Fields(V& v) {
        v(copied0), v(sequenceId), v(setIndex), v(bones);
    }
};
struct MdlTrackHeader { // 8, then keys × u32 times and keys values
    uint32_t hash;
    uint32_t keys;
    template <class V>
    constexpr void Fields(V& v) {
        v(hash), v(keys);
    }
};
struct MdlTriple {      // 12: a sequence-file triple
    uint32_t soundFile; // into 4006
    uint32_t copied4;
    uint32_t sequenceId;
    template <class V>
    constexpr void Fields(V& v) {
        v(soundFile), v(copied4), v(sequenceId);
    }
};

// ---- skeleton records of the compressed form ---------------------------------------------------
struct MdlPackedBone { // 22, then the coded keys
    float pivot[3];
    uint32_t flags;
    uint16_t positionKeys, rotationKeys, scaleKeys;
    template <class V>
    constexpr void Fields(V& v) {
        v(pivot), v(flags), v(positionKeys), v(rotationKeys), v(scaleKeys);
    }
};
struct MdlPackedSequence { // 22
    uint32_t id, start, end;
    uint8_t firstEvent, endEvent;
    float value;
    uint32_t loopOffset;
    template <class V>
    constexpr void Fields(V& v) {
        v(id), v(start), v(end), v(firstEvent), v(endEvent), v(value), v(loopOffset);
    }
};
struct MdlPackedSound { // 20
    uint32_t time, sequenceId;
    uint8_t subIndex, soundFile;
    float value;
    int16_t xyz[3];
    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(sequenceId), v(subIndex), v(soundFile), v(value), v(xyz);
    }
};
struct MdlPackedSoundWide { // 21: the sub-index widened (bit 16 of the section's first word)
    uint32_t time, sequenceId;
    uint16_t subIndex;
    uint8_t soundFile;
    float value;
    int16_t xyz[3];
    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(sequenceId), v(subIndex), v(soundFile), v(value), v(xyz);
    }
};
struct MdlPackedTexAnim { // 24, then the coded keys
    float translation[3];
    uint32_t flags, hash;
    uint16_t translationKeys, scaleKeys;
    template <class V>
    constexpr void Fields(V& v) {
        v(translation), v(flags), v(hash), v(translationKeys), v(scaleKeys);
    }
};

// ---- skeleton records of the expanded form ------------------------------------------------------
struct MdlBone { // 16; the key blocks follow all bone headers
    float pivot[3];
    uint32_t flags;
    template <class V>
    constexpr void Fields(V& v) {
        v(pivot), v(flags);
    }
};
struct MdlSequence {  // 23
    uint8_t skeleton; // 0 this file, i the i-th merged animation file
    uint32_t id, start, end;
    uint8_t firstEvent, endEvent;
    uint32_t loopOffset;
    float value;
    template <class V>
    constexpr void Fields(V& v) {
        v(skeleton), v(id), v(start), v(end), v(firstEvent), v(endEvent), v(loopOffset), v(value);
    }
};
struct MdlSound { // 18; the sequence indexes precede all records
    uint32_t time, soundFile;
    float value;
    int16_t xyz[3];
    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(soundFile), v(value), v(xyz);
    }
};
struct MdlTexAnim { // 20; the key blocks follow all headers
    float translation[3];
    uint32_t flags, hash;
    template <class V>
    constexpr void Fields(V& v) {
        v(translation), v(flags), v(hash);
    }
};
struct MdlSpawn { // 8; the times precede all records
    uint32_t kind, spawnFile;
    template <class V>
    constexpr void Fields(V& v) {
        v(kind), v(spawnFile);
    }
};

// ---- geosets and cloths ------------------------------------------------------------------------
struct MdlPackedGeoset { // 32
    uint32_t flags;      // MDL_GEOSET_*
    uint16_t material, copied6;
    uint32_t indices, vertices, texSets, groups, boneTable, locked;
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(material), v(copied6), v(indices), v(vertices), v(texSets), v(groups), v(boneTable), v(locked);
    }
};
struct MdlGeoset { // 36
    uint16_t material, detailMark;
    uint32_t indices[3]; // levels 0, 1, 2
    uint32_t vertices, fvf, groups, boneTable, locked;
    template <class V>
    constexpr void Fields(V& v) {
        v(material), v(detailMark), v(indices), v(vertices), v(fvf), v(groups), v(boneTable), v(locked);
    }
};
struct MdlPackedCloth { // 31
    uint32_t a, b, material;
    uint8_t flags;
    float scale;
    uint8_t rigidness, bend, texSets;
    uint16_t vertices;
    uint32_t indices;
    uint16_t locked;
    uint8_t records36;
    uint16_t weights;
    template <class V>
    constexpr void Fields(V& v) {
        v(a), v(b), v(material), v(flags), v(scale), v(rigidness), v(bend), v(texSets), v(vertices), v(indices);
        v(locked), v(records36), v(weights);
    }
};
struct MdlCloth { // 46
    uint32_t a, b, material;
    uint8_t flags;
    float scale;
    uint8_t rigidness, bend, texSets;
    uint16_t vertices;
    uint32_t indices0;
    uint32_t locked;
    uint32_t records36;
    uint16_t weights;
    uint16_t edges0, edges1;
    uint16_t vertices1;
    uint32_t indices1;
    template <class V>
    constexpr void Fields(V& v) {
        v(a), v(b), v(material), v(flags), v(scale), v(rigidness), v(bend), v(texSets), v(vertices), v(indices0);
        v(locked), v(records36), v(weights), v(edges0), v(edges1), v(vertices1), v(indices1);
    }
};
static_assert(MdlRecordSize<MdlLight>() == 28 && MdlRecordSize<MdlLightAnimHeader>() == 24);
static_assert(MdlRecordSize<MdlLayeredMtl>() == 8 && MdlRecordSize<MdlBinaryMtl>() == 9);
static_assert(MdlRecordSize<MdlCylinder>() == 16 && MdlRecordSize<MdlActionPoint>() == 24);
static_assert(MdlRecordSize<MdlVisTrackHeader>() == 12 && MdlRecordSize<MdlDeformerHeader>() == 16);
static_assert(MdlRecordSize<MdlTrackHeader>() == 8 && MdlRecordSize<MdlTriple>() == 12);
static_assert(MdlRecordSize<MdlPackedBone>() == 22 && MdlRecordSize<MdlPackedSequence>() == 22);
static_assert(MdlRecordSize<MdlPackedSound>() == 20 && MdlRecordSize<MdlPackedSoundWide>() == 21);
static_assert(MdlRecordSize<MdlPackedTexAnim>() == 24 && MdlRecordSize<MdlTexAnim>() == 20);
static_assert(MdlRecordSize<MdlBone>() == 16 && MdlRecordSize<MdlSequence>() == 23);
static_assert(MdlRecordSize<MdlSound>() == 18 && MdlRecordSize<MdlSpawn>() == 8);
static_assert(MdlRecordSize<MdlPackedGeoset>() == 32 && MdlRecordSize<MdlGeoset>() == 36);
static_assert(MdlRecordSize<MdlPackedCloth>() == 31 && MdlRecordSize<MdlCloth>() == 46);
static_assert(MdlFieldOffset(&MdlPackedCloth::rigidness) == 17 && MdlFieldOffset(&MdlPackedCloth::weights) == 29);
static_assert(MdlFieldOffset(&MdlCloth::weights) == 34 && MdlFieldOffset(&MdlCloth::indices1) == 42);

// ---- records whose inside this program defines -------------------------------------------------
// The format only carries these; the build, the animation step, the effect models and
// the combine give them meaning. This is the one place that fixes where each field lies.

struct MdlCloud {      // 88
    uint32_t flags;    // handed to the graphics core's cloud unchanged
    int32_t slot;      // transform slot, -1 the model-space slot
    uint32_t material; // layered materials first, then binary
    float scale;       // >= 0
    float rangeA[2];   // first particle range (low, high)
    float rangeB[2];   // second particle range (low, high)
    float particleValue;
    float pairValue[2];
    uint32_t scaleTrackHash;  // a cloud scale track of the skeleton, 0 none
    uint32_t flipbookColumns; // 0: no flipbook
    uint32_t flipbookRows;
    uint32_t flipbookStart;
    uint32_t flipbookCount;
    float flipbookFps;
    uint32_t items; // particle data items of this cloud
    uint32_t copied72[2];
    uint32_t emitters; // emitters of this cloud
    uint32_t copied84;
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(slot), v(material), v(scale), v(rangeA), v(rangeB), v(particleValue), v(pairValue);
        v(scaleTrackHash), v(flipbookColumns), v(flipbookRows), v(flipbookStart), v(flipbookCount), v(flipbookFps);
        v(items), v(copied72), v(emitters), v(copied84);
    }
};
struct MdlCloudEmitter {  // 80
    uint32_t type;        // 0..4, mapped by the build
    uint32_t actionPoint; // the action point it hangs on
    uint32_t flags;       // handed to the cloud's update
    uint32_t copied12;
    uint8_t sortKey; // the loader orders emitters by it
    uint8_t copied17[3];
    float values[15]; // rate, life, speed, spread and the rest of the emitter's values
    template <class V>
    constexpr void Fields(V& v) {
        v(type), v(actionPoint), v(flags), v(copied12), v(sortKey), v(copied17), v(values);
    }
};
struct MdlParticleItem { // 20; each item's value (u32, the obstacle type) follows all items
    float plane[4];      // obstacle plane: normal and offset
    float friction;
    template <class V>
    constexpr void Fields(V& v) {
        v(plane), v(friction);
    }
};
struct MdlLightning { // 48
    uint32_t flags;   // 0x1 targets take only their height, 0x2 end points from colour settings, 0x4 creation
    uint32_t material;
    float values[8];
    uint32_t sources; // source records of this lightning
    uint32_t targets; // target records of this lightning
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(material), v(values), v(sources), v(targets);
    }
};
struct MdlLightningSource { // 24
    uint32_t type;          // mapped by the build
    uint32_t actionPoint;
    float value;
    uint32_t count;
    uint32_t data;
    uint32_t last;
    template <class V>
    constexpr void Fields(V& v) {
        v(type), v(actionPoint), v(value), v(count), v(data), v(last);
    }
};
struct MdlLightningTarget { // 16
    uint32_t type;
    uint32_t actionPoint;
    float value;
    uint32_t data;
    template <class V>
    constexpr void Fields(V& v) {
        v(type), v(actionPoint), v(value), v(data);
    }
};
struct MdlStreak { // 16
    uint32_t flags;
    uint32_t material;
    int32_t slot; // -1 the model-space slot
    uint32_t copied12;
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(material), v(slot), v(copied12);
    }
};
struct MdlStreakEmitter { // 84
    uint32_t flags;       // bits 0-2 to the streak; 0x8 colour on the sequence time
    uint32_t streak;
    uint32_t emitter; // index within the streak
    uint32_t actionPointA;
    uint32_t actionPointB;
    float values[3];
    uint32_t colorHash; // a colour track of the skeleton, 0 none
    float direction1[3];
    float direction2[3];
    uint32_t copied60[6];
    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(streak), v(emitter), v(actionPointA), v(actionPointB), v(values), v(colorHash);
        v(direction1), v(direction2), v(copied60);
    }
};
struct MdlCollisionRecord { // 16
    float xyz[3];
    uint32_t flags; // MDL_COLLISION_* in bits 0-15, the path kind in bits 16-31
    template <class V>
    constexpr void Fields(V& v) {
        v(xyz), v(flags);
    }
};
static_assert(MdlRecordSize<MdlCloud>() == 88 && MdlRecordSize<MdlCloudEmitter>() == 80);
static_assert(MdlRecordSize<MdlParticleItem>() == 20 && MdlRecordSize<MdlLightning>() == 48);
static_assert(MdlRecordSize<MdlLightningSource>() == 24 && MdlRecordSize<MdlLightningTarget>() == 16);
static_assert(MdlRecordSize<MdlStreak>() == 16 && MdlRecordSize<MdlStreakEmitter>() == 84);
static_assert(MdlRecordSize<MdlCollisionRecord>() == 16);
static_assert(MdlFieldOffset(&MdlCloud::slot) == 4 && MdlFieldOffset(&MdlCloud::material) == 8);
static_assert(MdlFieldOffset(&MdlCloud::emitters) == 80 && MdlFieldOffset(&MdlCloudEmitter::sortKey) == 16);
static_assert(MdlFieldOffset(&MdlLightning::sources) == 40 && MdlFieldOffset(&MdlLightning::targets) == 44);
static_assert(MdlFieldOffset(&MdlStreak::material) == 4 && MdlFieldOffset(&MdlStreak::slot) == 8);

// ---- the checked reader ----------------------------------------------------------------------
// The base runtime's checked cursor, with the model records' field lists on top.
class CMdlReader : public CByteReader {
public:
    using CByteReader::CByteReader;

    template <class T>
    bool Record(T* out) {
        const uint8_t* p = Take(MdlRecordSize<T>());
        if (!p)
            return false;
        MdlRecordLoad(p, out);
        return true;
    }
};

// ---- size formulas -----------------------------------------------------------------------------
// Each gives the bytes of a record from its counts, computed in 64 bits; false when the
// size passes what a 32-bit chunk can hold (the counts are never wrapped).
bool MdlSizeLightAnim(uint32_t nA, uint32_t nB, uint32_t nC, uint32_t nD, uint32_t* bytes);
bool MdlSizeBoneKeys(uint32_t nT, uint32_t nR, uint32_t nS, uint32_t* bytes);
bool MdlSizeTexAnimKeys(uint32_t d, uint32_t e, uint32_t* bytes);
enum EMdlTrack : uint8_t { MDL_TRACK_COLOR, MDL_TRACK_FLOAT, MDL_TRACK_CLOUD_SCALE, MDL_TRACK_ALPHA, MDL_TRACK_VECTOR };
bool MdlSizeTrack(EMdlTrack kind, uint32_t keys, uint32_t* bytes);
bool MdlSizeVisTrack(uint32_t keys, uint32_t* bytes);
bool MdlSizeDeformerSet(uint32_t bones, uint32_t* bytes);
// An expanded geoset from its header (the vertex stride from its format word); false
// also for a format word this program cannot size.
bool MdlSizeGeoset(const MdlGeoset& geoset, uint32_t* bytes);
bool MdlSizePackedCloth(const MdlPackedCloth& cloth, uint32_t* bytes);
// An expanded cloth from its header; false also when the reduced level claims more
// vertices than the cloth has.
bool MdlSizeCloth(const MdlCloth& cloth, uint32_t* bytes);
bool MdlSizeLightnings(uint32_t a, uint32_t b, uint32_t c, uint32_t* bytes);
bool MdlSizeStreaks(uint32_t a, uint32_t b, uint32_t* bytes);
bool MdlSizeParticles(uint32_t clouds, uint32_t emitters, uint32_t items, uint32_t* bytes);
bool MdlSizeCollisionMesh(uint32_t x, uint32_t y, uint32_t* bytes);
bool MdlSizeSection9Record(uint32_t x, uint32_t y, uint32_t* bytes);

// ---- model vertex format -------------------------------------------------------------------------
// Model word: bit 0 position, 1 bone group, 2 normal, 3 colour, 4-11 texture sets, 12
// tangent, 13 bitangent. The graphics-core word keeps bits 0-3, moves 4-11 to 8-15 and
// 12-13 to 4-5.
enum : uint32_t {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_GROUP = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_COLOR = 0x8,
    MDL_FVF_TEXCOORD0 = 0x10,
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BITANGENT = 0x2000,
    MDL_FVF_ALL = 0x3FFF,
};
constexpr unsigned MDL_FVF_TEXCOORD_SETS = 8;
// The word of a geoset with texSets sets (at most 8) and groups bone groups; header
// bit 0x1 (forceGroup) adds the group component even for one group.
uint32_t MdlFvfMake(unsigned texSets, bool tangents, bool bitangents, uint32_t groups, bool forceGroup);
uint32_t MdlFvfToGr(uint32_t mdlFvf);
// Byte offsets of the components in a vertex (-1 when absent), in graphics-core order.
struct MdlFvfLayout {
    uint32_t stride;
    int position, group, normal, color, tangent, bitangent;
    int texCoord[MDL_FVF_TEXCOORD_SETS];
};
// False (logged) for bits this program does not know.
bool MdlFvfGetLayout(uint32_t mdlFvf, MdlFvfLayout* layout);

// ---- walkers of the expanded chunks --------------------------------------------------------------
struct MdlSection {
    uint32_t offset; // from the start of the chunk
    uint32_t count;  // records of the section
    uint32_t bytes;
    bool present;
};

enum EMdlGeomSection : uint8_t {
    MDL_GS_LIGHTS,
    MDL_GS_LIGHT_ANIMS,
    MDL_GS_LAYERED_MTLS,
    MDL_GS_BINARY_MTLS,
    MDL_GS_CLOTHS,
    MDL_GS_LIGHTNINGS,
    MDL_GS_GEOSETS,
    MDL_GS_COLLISION_MESHES,
    MDL_GS_SECTION9,
    MDL_GS_STREAKS,
    MDL_GS_VIS_LISTS,
    MDL_GS_PARTICLES,
    MDL_GEOM_SECTIONS,
    MDL_GS_HEADER = MDL_GEOM_SECTIONS, // failure: the header does not fit
    MDL_GS_END,                        // failure: bytes follow the last section
    MDL_GS_NONE = 0xFF,
};
struct MdlGeomWalk {
    bool empty;     // a chunk of at most 4 bytes
    uint8_t failed; // EMdlGeomSection, MDL_GS_NONE on success
    MdlGeomHeaderEx header;
    MdlSection sections[MDL_GEOM_SECTIONS];
};
// Locates the twelve sections of an expanded geometry chunk in file order; the chunk
// must end exactly after the last one. False with walk->failed naming the first
// section that does not fit.
bool MdlWalkGeometry(const void* chunk, uint32_t bytes, MdlGeomWalk* walk);
const char* MdlGeomSectionName(unsigned section);

enum EMdlSkelSection : uint8_t {
    MDL_SS_CYLINDERS,
    MDL_SS_ACTION_POINTS,
    MDL_SS_BONES,
    MDL_SS_VIS_TRACKS,
    MDL_SS_SEQ_EVENTS,
    MDL_SS_SEQUENCES,
    MDL_SS_DEFORMERS,
    MDL_SS_SOUND_EVENTS,
    MDL_SS_TEX_ANIMS,
    MDL_SS_COLOR_TRACKS,
    MDL_SS_CLOUD_SCALE_TRACKS,
    MDL_SS_FLOAT_TRACKS,
    MDL_SS_ALPHA_TRACKS,
    MDL_SS_VECTOR_TRACKS,
    MDL_SS_SPAWN_EVENTS,
    MDL_SKEL_SECTIONS,
    MDL_SS_HEADER = MDL_SKEL_SECTIONS,
    MDL_SS_NONE = 0xFF,
};
// The compressed skeleton keeps its sections in another order: this table lists them
// in file order by the expanded section each becomes. Cylinders and sequences are
// counted in the header; each other section is switched on by its flag and opens with
// its own count.
constexpr EMdlSkelSection MDL_PACKED_SKEL_ORDER[MDL_SKEL_SECTIONS] = {
    MDL_SS_CYLINDERS,    MDL_SS_ACTION_POINTS, MDL_SS_BONES,        MDL_SS_SEQ_EVENTS, MDL_SS_SEQUENCES,
    MDL_SS_DEFORMERS,    MDL_SS_SOUND_EVENTS,  MDL_SS_COLOR_TRACKS, MDL_SS_TEX_ANIMS,  MDL_SS_FLOAT_TRACKS,
    MDL_SS_ALPHA_TRACKS, MDL_SS_VECTOR_TRACKS, MDL_SS_SPAWN_EVENTS, MDL_SS_VIS_TRACKS, MDL_SS_CLOUD_SCALE_TRACKS,
};
// The flag of each section of the compressed skeleton, by expanded section (0: counted
// in the header, always there).
constexpr uint32_t MDL_PACKED_SKEL_FLAG[MDL_SKEL_SECTIONS] = {
    0,
    MDL_SKEL_ACTION_POINTS,
    MDL_SKEL_BONES,
    MDL_SKEL_VIS_TRACKS,
    MDL_SKEL_SEQ_EVENTS,
    0,
    MDL_SKEL_DEFORMERS,
    MDL_SKEL_SOUND_EVENTS,
    MDL_SKEL_TEX_ANIMS,
    MDL_SKEL_COLOR_TRACKS,
    MDL_SKEL_CLOUD_SCALE_TRACKS,
    MDL_SKEL_FLOAT_TRACKS,
    MDL_SKEL_ALPHA_TRACKS,
    MDL_SKEL_VECTOR_TRACKS,
    MDL_SKEL_SPAWN_EVENTS,
};
// The same for the geometry, whose two forms share one order (EMdlGeomSection); the
// material sections are switched on by their counts (0 here).
constexpr uint32_t MDL_GEOM_SECTION_FLAG[MDL_GEOM_SECTIONS] = {
    MDL_GEOM_LIGHTS,
    MDL_GEOM_LIGHT_ANIMS,
    0,
    0,
    MDL_GEOM_CLOTHS,
    MDL_GEOM_LIGHTNINGS,
    MDL_GEOM_GEOSETS,
    MDL_GEOM_COLLISION_MESHES,
    MDL_GEOM_SECTION9,
    MDL_GEOM_STREAKS,
    MDL_GEOM_VIS_LISTS,
    MDL_GEOM_PARTICLES,
};

struct MdlSkelWalk {
    bool empty;
    uint8_t failed;      // EMdlSkelSection, MDL_SS_NONE when every section fits
    bool endsExactly;    // no byte follows the last section
    uint32_t extraBytes; // bytes after the last section
    MdlSkelHeaderEx header;
    MdlSection sections[MDL_SKEL_SECTIONS];
};
// Locates the fifteen sections of an expanded skeleton chunk. True when every section
// fits; whether the chunk ends there is reported apart (endsExactly), since the
// loader accepts extra bytes and the walk of merged files does not.
bool MdlWalkSkeleton(const void* chunk, uint32_t bytes, MdlSkelWalk* walk);
const char* MdlSkelSectionName(unsigned section);

// ---- name lists and pictures ---------------------------------------------------------------------
struct MdlNameList {
    bool present; // false for an absent (0-byte) compressed chunk
    uint32_t count;
    const uint8_t* first; // the first name's bytes (UTF-16, NUL-terminated, unaligned)
    uint32_t bytes;       // bytes of all names
};
// Reads a name list: expanded {count; names}, compressed {version 1; count; names}.
// True only when every name ends inside the chunk.
bool MdlReadNameList(const void* chunk, uint32_t bytes, bool compressed, MdlNameList* list);
// Copies the name at *cursor (start with list.first) into out (at most outChars with
// the terminator, cut when longer) and moves the cursor past it. Only for a list that
// MdlReadNameList accepted.
void MdlNameListNext(const uint8_t** cursor, char16_t* out, unsigned outChars);

// The image of a picture chunk (4003 or 4010): false unless the chunk holds its 16-byte
// header with words 0 and 2 equal to 1 and an offset in [16, bytes). The image is taken
// from byte 16 with the length bytes - offset.
bool MdlPictureGetImage(const void* chunk, uint32_t bytes, const uint8_t** image, uint32_t* imageBytes);

// Logs a check that outside bytes broke ("Model: <text>") where the program's own
// code would assert; the caller then takes the safe path.
void MdlReportBadData(const char* check);

// Prints a model container (any stream of a model file id, or a loose file): its type,
// its chunks, and the sections of the expanded geometry and skeleton (offset, count,
// bytes) or where they are damaged. False when the bytes are no model container.
bool MdlDumpFile(const void* data, uint32_t bytes, FILE* out);
