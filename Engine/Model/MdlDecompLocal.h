// MdlDecompLocal: the pieces of the model file expansion that the module's own files
// and their tests reach: the variable-length codes, the decoders of packed normals and
// rotation keys, the vertex assembly, the picture copy and the failure checksum.
//
// Every decoder here reads outside bytes through an explicit end pointer and never
// reads past it; a code that does not fit fails with a log line and writes nothing
// further.
#pragma once

#include "Base/Services/Riff.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/MdlFvfLocal.h"

#include <cstdint>
#include <string>
#include <vector>

// A growing byte array that expanded chunks are built in (little-endian).
struct MdlOut {
    std::vector<uint8_t> bytes;
    size_t Size() const { return bytes.size(); }
    void Bytes(const void* data, size_t n) {
        if (n)
            bytes.insert(bytes.end(), (const uint8_t*)data, (const uint8_t*)data + n);
    }
    void Zeros(size_t n) { bytes.resize(bytes.size() + n, 0); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8((uint8_t)v);
        U8((uint8_t)(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8((uint8_t)(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t v;
        __builtin_memcpy(&v, &f, 4);
        U32(v);
    }
    void U32At(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = (uint8_t)(v >> (8 * i));
    }
    // Copies the reader's next `n` bytes; false (nothing copied) when they are not there.
    bool CopyFrom(CMdlReader& r, uint64_t n) {
        const uint8_t* p = r.Take(n);
        if (p)
            Bytes(p, (size_t)n);
        return p != nullptr;
    }
    // Reads a chunk's compressed header into *expanded and writes it followed by the
    // zeros of the expanded header's further fields, which the caller fills at the end.
    template <class T, class TEx>
    bool Header(CMdlReader& r, TEx* expanded) {
        const uint8_t* raw = r.Take(MdlRecordSize<T>());
        if (!raw)
            return false;
        *expanded = TEx{};
        MdlRecordLoad(raw, static_cast<T*>(expanded));
        Bytes(raw, MdlRecordSize<T>());
        Zeros(MdlRecordSize<TEx>() - MdlRecordSize<T>());
        return true;
    }
    template <class T>
    void Record(const T& record) {
        const size_t at = bytes.size();
        bytes.resize(at + MdlRecordSize<T>());
        MdlRecordStore(record, bytes.data() + at);
    }
};

inline uint32_t MdlLoadU32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Delta-delta time codes: `count` non-decreasing u32 values written at *out; both
// cursors advance. 0 on a code that does not fit or decodes to a decreasing value.
int ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, const uint8_t** in, const uint8_t* end, uint32_t count);
// One angle code, predicted from `previous`: the u16 result in *value. 0 on a bad code.
int ExpandSignedDeltaVLEToWord(const uint8_t** in, const uint8_t* end, uint16_t* value, uint16_t previous);

// A packed normal {u16 x code; u16 y code, sign of z in bit 15} as three floats;
// false when its squared length is not within 0.14 of 1 (the vector is still given).
bool ModelDecodePackedNormal(uint16_t xCode, uint16_t yCode, float out[3]);
// Three angle codes as the unit quaternion (x, y, z, w) of M = X · Y · Z, in f32.
void ModelAnglesToQuat(const uint16_t code[3], float quat[4]);

// The checksum the failure report prints for a compressed chunk's bytes.
uint32_t ModelBloatChecksum(const void* data, uint32_t bytes);

// Copies chunks 4003 and 4010 of an open model container into streams 1 and 12 of the
// file id; 0 when there is no chunk 4003.
int ModelBloatUnpackUiPictures(HRiff source, uint32_t fileId);
// The same from the file id's stream 0; 0 when it is empty or has no picture.
int IMdlDecompUnpackUiImpostor(uint32_t fileId);

// What the skeleton expansion gives the chunk conversion besides the chunk.
struct MdlSkelBloat {
    uint32_t classFlags = 0;
    std::vector<MdlCylinder> cylinders;
    std::vector<std::u16string> mergedNames; // as 4008 stores them
};
// Expands compressed skeleton bytes into `out` (nothing for a chunk of at most 4
// bytes), merging the animation files that chunk 3005 of `source` lists. `modelName`
// is the model file's pseudo-path. False when the chunk does not decode.
bool ModelBloatSkeleton(const char16_t* modelName, HRiff source, const uint8_t* chunk, uint32_t bytes, MdlOut* out,
                        MdlSkelBloat* result);
// Expands compressed geometry bytes into `out`; *classFlags receives header word 9.
bool ModelBloatGeometry(const uint8_t* chunk, uint32_t bytes, MdlOut* out, uint32_t* classFlags);
