// PropsCollision: the collision data a props bloat builds for the path builder: each
// prop's own outline from the chunk, and the collision vertices of its model file turned
// into world space (collinear runs thinned, x and y rounded to whole units), with the
// models' walkable layers and portals numbered map-wide in the order of the props.
//
// Every record is checked against the bytes it lies in, and its name index against the
// names, before any of it is used; a model file's collision data is read once per build
// and shared by all props of the file. A portal is paired only with a point that exists:
// a portal mark on the last ground point pairs with nothing.
#include "Engine/Map/Props/PropsLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned kGrowth = 65536;
constexpr double kThinTolerance = 2.0;
constexpr uint32_t kFlagMark = 0x01;     // a point of its own (not part of a line)
constexpr uint32_t kFlagLineEnd = 0x02;  // last point of a line
constexpr uint32_t kFlagPortal = 0x04;   // the segment to the next point is a portal
constexpr unsigned kRadiusOffset = 42;   // of the Bloated record

// One model file's collision vertices in the shared array.
struct CacheRecord {
    char16_t* name = nullptr; // owned
    uint32_t count = 0;
    uint32_t first = 0;
    float radius = 0;
    THashLink link;
    const char16_t* GetName() const { return name; }
};

class CBuilder {
public:
    CBuilder()
        : m_cache(HASH_OFFSET(CacheRecord, link)), m_vertices(kGrowth), m_layerRecords(3), m_tmpPointArray(kGrowth),
          m_layered(kGrowth), m_ground(kGrowth) {}
    ~CBuilder() {
        while (CacheRecord* record = m_cache.Head()) {
            m_cache.Remove(record);
            MemFree(record->name);
            delete record;
        }
        HashDestroy(&m_cache);
    }
    CBuilder(const CBuilder&) = delete;
    CBuilder& operator=(const CBuilder&) = delete;

    int Build(uint32_t count, uint32_t byteCount, uint8_t* records, const char16_t* names, MsProgress* progress,
              PropCollisionOutput* out);

private:
    const CacheRecord* Lookup(const char16_t* name);
    void AddModel(uint32_t propIndex, const ModelCollisionVertex* vertices, uint32_t count, const float position[3],
                  float fx, float fy, float scale);

    uint32_t m_layerBase = 0;
    uint32_t m_portalBase = 0;
    TArray<uint16_t> m_layerProps{kGrowth};
    THash<CacheRecord> m_cache;
    TArray<ModelCollisionVertex> m_vertices;
    TArray<ModelCollisionLayer> m_layerRecords;
    TArray<ModelCollisionVertex> m_tmpPointArray;
    TArray<PropCollisionPoint> m_layered;
    TArray<PropCollisionPoint> m_ground;
};

const CacheRecord* CBuilder::Lookup(const char16_t* name) {
    if (const CacheRecord* found = HashFindString(&m_cache, name))
        return found;
    // A model the archive lacks (or a file id where no archive is open) has no collision
    // data: its props give their outlines only.
    uint8_t stream = 0;
    bool present = true;
    if (uint32_t fileId = ExtractArchiveFileId(name, &stream)) {
        present = ArchiveHasDefault() && FileArchiveExists(nullptr, fileId, stream);
        if (!present)
            LogMsg(LOG_ERROR, u"Prop FileExists: %08x", fileId);
    }
    CacheRecord* record = new CacheRecord();
    record->name = StrDup(name);
    record->first = m_vertices.Count();
    m_cache.Add(record, StrHashI(record->name));
    if (HFile file = present ? ModelOpenCollisionData(name, nullptr) : nullptr) {
        ArraySetCount(&m_layerRecords, 0);
        ModelReadCollisionData(file, nullptr, nullptr, &m_vertices, &m_layerRecords);
        HandleClose(file);
        record->count = m_vertices.Count() - record->first;
        const ModelCollisionLayer* chosen = nullptr;
        for (const ModelCollisionLayer& layer : m_layerRecords)
            if (layer.key == 0) {
                chosen = &layer;
                break;
            }
        if (!chosen && m_layerRecords.Count())
            chosen = &m_layerRecords[m_layerRecords.Count() - 1];
        record->radius = chosen ? chosen->value : 0.0f;
    }
    return record;
}

// Distance of m from the line through a and n (from a itself when a and n coincide).
double LineDistance(const ModelCollisionVertex& a, const ModelCollisionVertex& m, const ModelCollisionVertex& n) {
    const double dx = (double)n.x - a.x, dy = (double)n.y - a.y, dz = (double)n.z - a.z;
    const double mx = (double)m.x - a.x, my = (double)m.y - a.y, mz = (double)m.z - a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0))
        return std::sqrt(mx * mx + my * my + mz * mz);
    const double cx = my * dz - mz * dy, cy = mz * dx - mx * dz, cz = mx * dy - my * dx;
    return std::sqrt(cx * cx + cy * cy + cz * cz) / length;
}

bool Joinable(const ModelCollisionVertex& a, const ModelCollisionVertex& m) {
    return m.flags == a.flags && !(m.flags & kFlagLineEnd) && m.layer == a.layer && m.portal == a.portal;
}

void CBuilder::AddModel(uint32_t propIndex, const ModelCollisionVertex* vertices, uint32_t count,
                        const float position[3], float fx, float fy, float scale) {
    ASSERTMSG(!m_tmpPointArray.Count(), "!m_tmpPointArray.Count()");
    ArraySetCount(&m_tmpPointArray, 0);
    // Thinning: from each anchor, drop the vertices of a run that stay within the
    // tolerance of the line from the anchor to the vertex after them.
    for (uint32_t a = 0; a < count;) {
        ArrayAdd(&m_tmpPointArray, vertices[a]);
        if ((vertices[a].flags & (kFlagMark | kFlagLineEnd)) || count - a - 1 < 2) {
            ++a;
            continue;
        }
        uint32_t m = a + 1, n = a + 2;
        while (n < count && Joinable(vertices[a], vertices[m]) &&
               LineDistance(vertices[a], vertices[m], vertices[n]) < kThinTolerance) {
            m = n;
            n = m + 1;
        }
        a = m;
    }

    constexpr float inf = std::numeric_limits<float>::infinity();
    float lastX = inf, lastY = inf, lastZ = inf;
    uint32_t lastLayer = 255;
    bool lastEnded = false;
    uint32_t highestPortal = 0, highestLayer = 0;
    for (const ModelCollisionVertex& v : m_tmpPointArray) {
        const float X = MathRound(scale * (fy * v.x + fx * v.y) + position[0]);
        const float Y = MathRound(scale * (fy * v.y - fx * v.x) + position[1]);
        const float Z = position[2] + scale * v.z;
        if (X == lastX && Y == lastY && Z == lastZ && v.layer == lastLayer && !lastEnded)
            continue;
        lastX = X;
        lastY = Y;
        lastZ = Z;
        lastLayer = v.layer;
        lastEnded = (v.flags & kFlagLineEnd) != 0;
        PropCollisionPoint point{X, Y, Z, v.layer ? v.layer + m_layerBase : 0, v.flags, 0, 0};
        if (v.portal) {
            point.portalId = (uint16_t)(v.portal + m_portalBase);
            point.portalTarget = (uint16_t)(v.portalTarget ? v.portalTarget + m_layerBase : 0);
            point.flags |= kFlagPortal;
        }
        ArrayAdd(v.layer ? &m_layered : &m_ground, point);
        highestPortal = v.portal > highestPortal ? v.portal : highestPortal;
        highestLayer = v.layer > highestLayer ? v.layer : highestLayer;
    }
    ArraySetCount(&m_tmpPointArray, 0);
    m_portalBase += highestPortal;
    if (highestLayer) {
        const unsigned from = m_layerProps.Count();
        const unsigned size = m_layerBase + 1 + highestLayer;
        ArraySetCount(&m_layerProps, size);
        for (unsigned i = from; i < size; ++i)
            m_layerProps[i] = 0;
        for (unsigned i = m_layerBase + 1; i < size; ++i)
            m_layerProps[i] = (uint16_t)propIndex;
        m_layerBase += highestLayer;
    }
}

float LoadF32(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4); // little-endian host: the record's bytes are the float's
    return f;
}

int CBuilder::Build(uint32_t count, uint32_t byteCount, uint8_t* records, const char16_t* names,
                    MsProgress* progress, PropCollisionOutput* out) {
    TArray<uint32_t> nameIndex(64);
    PropsIndexNames(names, &nameIndex);
    if (count && !nameIndex.Count()) {
        LogMsg(LOG_ERROR, u"Props: %u props but no model names", count);
        return 0;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PropRecord record;
        uint32_t used = 0;
        if (at > byteCount || !PropsReadRecord(records + at, byteCount - at, &record, &used)) {
            LogMsg(LOG_ERROR, u"Props: prop %u runs past its chunk", i);
            return 0;
        }
        if (record.nameIndex >= nameIndex.Count()) {
            LogMsg(LOG_ERROR, u"Props: prop %u names model %u of %u", i, record.nameIndex, nameIndex.Count());
            return 0;
        }
        const CacheRecord* model = Lookup(names + nameIndex[record.nameIndex]);

        for (unsigned v = 0; v < record.outlineCount; ++v) {
            const uint8_t* vertex = record.outline + v * PROP_OUTLINE_VERTEX_BYTES;
            const uint32_t flags = v + 1 == record.outlineCount ? kFlagLineEnd : 0;
            ArrayAdd(&m_ground, PropCollisionPoint{LoadF32(vertex), LoadF32(vertex + 4), 0, 0, flags, 0, 0});
        }
        const float radius = record.scale * model->radius;
        memcpy(records + at + kRadiusOffset, &radius, 4);

        if (model->count && !(record.flags & PROP_FLAG_NO_COLLISION))
            AddModel(i, m_vertices.Data() + model->first, model->count, record.position, record.forward[0],
                     record.forward[1], record.scale);
        if (progress)
            MsProgressSet(progress, (float)(i + 1) / (float)count);
        at += used;
    }

    ArrayAppend(&out->points, m_ground.Data(), m_ground.Count());
    ArrayAppend(&out->points, m_layered.Data(), m_layered.Count());
    ArrayAppend(&out->layerProps, m_layerProps.Data(), m_layerProps.Count());
    for (unsigned i = 0; i < m_ground.Count(); ++i) {
        if (!(m_ground[i].flags & kFlagPortal) || i + 1 >= m_ground.Count())
            continue;
        ArrayAdd(&out->portals, PropPortalPoint{m_ground[i].x, m_ground[i].y});
        ArrayAdd(&out->portals, PropPortalPoint{m_ground[i + 1].x, m_ground[i + 1].y});
    }
    return 1;
}

} // namespace

void PropsIndexNames(const char16_t* names, TArray<uint32_t>* index) {
    ASSERTMSG(!index->Count(), "!m_charIndex.Count()");
    ArraySetCount(index, 0);
    for (const char16_t* p = names; p && *p; p += StrLen(p) + 1)
        ArrayAdd(index, (uint32_t)(p - names));
}

int PropsBuildCollision(uint32_t count, uint32_t byteCount, uint8_t* records, const char16_t* names,
                        MsProgress* progress, PropCollisionOutput* out) {
    ASSERTMSG(out, "out");
    if (!out || (byteCount && !records))
        return 0;
    CBuilder builder;
    return builder.Build(count, byteCount, records, names, progress, out);
}
