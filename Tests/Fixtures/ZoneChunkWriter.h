// ZoneChunkWriter: writes Zones chunk bodies (Stripped and Bloated) and their dependency
// name blocks for the zone tests, the map conversion tests and the fuzz corpus. Fields
// are written as given, so a test can state counts, ids and rectangles that do not
// agree with the rest (the faults the reader must refuse).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One layer of a definition. DefArrays spreads its fields over parallel arrays, and the size of
// models decides how many weights and flags are written. Missing entries are filled one by one and
// surplus ones ignored: four models with cumulative {0.5} give 0.5, 0.5, 0.75 and 1.
struct ZoneLayerSpec {
    uint32_t cls = 0;
    float radius = 5.0f;
    float spacing = 0.0f;
    float density = 1.0f;
    float scaleVariance = 0.1f;
    uint8_t pattern = 0;
    std::vector<std::u16string> models; // names, in the dependency list
    std::vector<float> cumulative;      // empty: even steps ending at 1
    std::vector<uint32_t> flags;        // empty: 0 each
};

struct ZoneDefSpec {
    uint32_t id = 1;
    std::u16string name = u"def";
    std::vector<ZoneLayerSpec> layers;
    // Negative means no override, so 0 can be forced as a count. The 64-bit type leaves room for
    // that mark beside the full range of the 32-bit word.
    int64_t modelCountOverride = -1; // the m word, when it should not be the sum
};

// The two altitudes are independent fields with no conversion between them, so a test that
// compares both forms has to set both to matching values.
struct ZoneSpec {
    uint32_t defId = 0;
    uint8_t seed = 0;
    uint16_t altitudeCode = 32768; // stripped form
    float altitude = 0.0f;         // bloated form
    std::vector<std::pair<float, float>> vertices;
    int64_t vertexCountOverride = -1; // the count word, when it should not be the vertices'
    uint32_t coverageOffset = 0; // bloated form
    int32_t coverageRect[4] = {0, 0, 0, 0};
};

class ZoneChunkWriter {
public:
    std::vector<ZoneDefSpec> defs;
    std::vector<uint32_t> clusterIndices; // into all definitions' model names
    // Codes are cut to their low four bits. A model without a code gets 0, and codes beyond the
    // models are dropped, apart from one that shares the last byte of an odd count.
    std::vector<uint8_t> clusterCodes;    // one size code per cluster model
    std::vector<ZoneSpec> zones;
    std::vector<uint8_t> coverage;  // bloated form
    std::vector<uint8_t> endBody;   // the end section's bytes
    bool withEnd = true;
    uint8_t endTag = 255;
    // Stripped keeps the low byte of this, Bloated all four: 266 is stated as 10 in the first form
    // and as 266 in the second.
    uint32_t version = 10;

    // The dependency names: every definition's model names in order, then an empty one.
    std::u16string Names() const {
        std::u16string block;
        for (const ZoneDefSpec& d : defs)
            for (const ZoneLayerSpec& l : d.layers)
                for (const std::u16string& m : l.models) {
                    block += m;
                    block.push_back(0);
                }
        block.push_back(0);
        return block;
    }
    // Same order as Names, repeated names included, but without the closing empty one, so a
    // position here is the index that clusterIndices counts by.
    std::vector<std::u16string> NameList() const {
        std::vector<std::u16string> list;
        for (const ZoneDefSpec& d : defs)
            for (const ZoneLayerSpec& l : d.layers)
                list.insert(list.end(), l.models.begin(), l.models.end());
        return list;
    }

    // Sections 1 and 3 state size 0 in this form, while the cluster section and the end section
    // carry real sizes because their writers are shared with Bloated.
    std::vector<uint8_t> Stripped() const {
        std::vector<uint8_t> b;
        U32(&b, 0x59220320);
        b.push_back((uint8_t)version);
        b.push_back(1);
        U32(&b, 0);
        U32(&b, (uint32_t)defs.size());
        for (const ZoneDefSpec& d : defs) {
            U32(&b, d.id);
            for (char16_t c : d.name) {
                b.push_back((uint8_t)c);
                b.push_back((uint8_t)(c >> 8));
            }
            b.push_back(0);
            b.push_back(0);
            DefArrays(&b, d);
        }
        Clusters(&b);
        b.push_back(3);
        U32(&b, 0);
        U32(&b, (uint32_t)zones.size());
        for (const ZoneSpec& z : zones) {
            U32(&b, z.defId);
            b.push_back(z.seed);
            b.push_back((uint8_t)z.altitudeCode);
            b.push_back((uint8_t)(z.altitudeCode >> 8));
            Vertices(&b, z);
        }
        End(&b);
        return b;
    }

    std::vector<uint8_t> Bloated() const {
        std::vector<uint8_t> b;
        U32(&b, 0x59220320);
        U32(&b, version);
        size_t at = Open(&b, 1);
        U32(&b, (uint32_t)defs.size());
        for (const ZoneDefSpec& d : defs) {
            U32(&b, d.id);
            DefArrays(&b, d);
        }
        Close(&b, at);
        Clusters(&b);
        at = Open(&b, 3);
        U32(&b, (uint32_t)zones.size());
        for (const ZoneSpec& z : zones) {
            U32(&b, z.defId);
            b.push_back(z.seed);
            F32(&b, z.altitude);
            Vertices(&b, z);
            U32(&b, z.coverageOffset);
            for (int32_t v : z.coverageRect)
                U32(&b, (uint32_t)v);
        }
        Close(&b, at);
        b.push_back(4);
        U32(&b, (uint32_t)coverage.size());
        b.insert(b.end(), coverage.begin(), coverage.end());
        End(&b);
        return b;
    }

    // Shifts put the low byte first whatever the host's byte order: 0x59220320 becomes 20 03 22
    // 59.
    static void U32(std::vector<uint8_t>* b, uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            b->push_back((uint8_t)(v >> (8 * i)));
    }
    static void F32(std::vector<uint8_t>* b, float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        U32(b, v);
    }

private:
    // Returns the offset just past the size word, where the body begins. An offset stays right
    // when the vector reallocates, which a pointer would not.
    static size_t Open(std::vector<uint8_t>* b, uint8_t tag) {
        b->push_back(tag);
        U32(b, 0);
        return b->size();
    }
    // The stated size leaves out the tag and the size word. With Open at the start of an empty
    // buffer, at is 5; after six body bytes the buffer holds 11, and 6 goes into bytes 1 to 4.
    static void Close(std::vector<uint8_t>* b, size_t at) {
        const uint32_t size = (uint32_t)(b->size() - at);
        for (unsigned i = 0; i < 4; ++i)
            (*b)[at - 4 + i] = (uint8_t)(size >> (8 * i));
    }
    // Writes field by field, not layer by layer: two layers give cls, cls, radius, radius and so
    // on, so the loops must stay separate and in this order.
    static void DefArrays(std::vector<uint8_t>* b, const ZoneDefSpec& d) {
        uint32_t m = 0;
        for (const ZoneLayerSpec& l : d.layers)
            m += (uint32_t)l.models.size();
        U32(b, (uint32_t)d.layers.size());
        U32(b, d.modelCountOverride >= 0 ? (uint32_t)d.modelCountOverride : m);
        for (const ZoneLayerSpec& l : d.layers)
            U32(b, l.cls);
        for (const ZoneLayerSpec& l : d.layers)
            F32(b, l.radius);
        for (const ZoneLayerSpec& l : d.layers)
            F32(b, l.spacing);
        for (const ZoneLayerSpec& l : d.layers)
            F32(b, l.density);
        for (const ZoneLayerSpec& l : d.layers)
            F32(b, l.scaleVariance);
        for (const ZoneLayerSpec& l : d.layers)
            b->push_back(l.pattern);
        for (const ZoneLayerSpec& l : d.layers)
            U32(b, (uint32_t)l.models.size());
        for (const ZoneLayerSpec& l : d.layers)
            for (size_t i = 0; i < l.models.size(); ++i)
                F32(b, i < l.cumulative.size() ? l.cumulative[i] : (float)(i + 1) / (float)l.models.size());
        for (const ZoneLayerSpec& l : d.layers)
            for (size_t i = 0; i < l.models.size(); ++i)
                U32(b, i < l.flags.size() ? l.flags[i] : 0);
    }
    void Clusters(std::vector<uint8_t>* b) const {
        const size_t at = Open(b, 2);
        b->push_back((uint8_t)clusterIndices.size());
        for (uint32_t i : clusterIndices)
            U32(b, i);
        // Two codes share a byte, the even one in the low half, and an odd count rounds up: codes
        // 1, 2, 3 for three models give 0x21 and 0x03.
        for (size_t i = 0; i < (clusterIndices.size() + 1) / 2; ++i) {
            const uint8_t lo = 2 * i < clusterCodes.size() ? clusterCodes[2 * i] : 0;
            const uint8_t hi = 2 * i + 1 < clusterCodes.size() ? clusterCodes[2 * i + 1] : 0;
            b->push_back((uint8_t)((lo & 15) | (hi & 15) << 4));
        }
        Close(b, at);
    }
    // The override changes the count word alone; the vertices that follow are the real ones.
    static void Vertices(std::vector<uint8_t>* b, const ZoneSpec& z) {
        U32(b, z.vertexCountOverride >= 0 ? (uint32_t)z.vertexCountOverride : (uint32_t)z.vertices.size());
        for (const auto& v : z.vertices) {
            F32(b, v.first);
            F32(b, v.second);
        }
    }
    void End(std::vector<uint8_t>* b) const {
        if (!withEnd)
            return;
        b->push_back(endTag);
        U32(b, (uint32_t)endBody.size());
        b->insert(b->end(), endBody.begin(), endBody.end());
    }
};
