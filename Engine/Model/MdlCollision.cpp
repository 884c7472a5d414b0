// MdlCollision: the collision data of a model file (stream 11 of an archive file id, or
// the chunks of a loose file): its header, collision records, bounding cylinders and
// plane sets, for the map and the path code.
//
// These bytes come from outside. Every chunk is checked against the bytes it holds
// before anything is copied: a chunk shorter than its counts claim, or of another
// version, is logged and ignored as a whole, so a caller gets either all of a chunk's
// records or none of them; an unknown plane-set kind ends the read of the plane sets
// with the sets before it kept. Nothing here asserts on file data.
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"

namespace {

constexpr uint32_t kHeaderVersion = 1;
constexpr uint32_t kCylinderVersion = 1;
constexpr uint32_t kPlaneVersion = 1;
constexpr uint32_t kRecordBytes = 16;

// The kinds of a plane set as the path code names them.
constexpr uint32_t kPlaneKindFlags[] = {12, 13, 14, 4, 8};

// The chunk container over a locked collision file; closes and unlocks on leaving.
class CCollisionChunks {
public:
    explicit CCollisionChunks(HFile file) : m_file(file) {
        uint32_t bytes = 0;
        m_data = file ? FileLock(file, &bytes) : nullptr;
        if (!m_data)
            return;
        if (RiffGetType(bytes, m_data) != MDL_RIFF_TYPE) {
            MdlReportBadData("collision data is no model container");
            return;
        }
        m_riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, m_data);
    }
    ~CCollisionChunks() {
        if (m_riff)
            HandleClose(m_riff);
        if (m_data)
            FileUnlock(m_file, m_data);
    }
    CCollisionChunks(const CCollisionChunks&) = delete;
    CCollisionChunks& operator=(const CCollisionChunks&) = delete;

    // A reader over one chunk (empty when the chunk is absent).
    CMdlReader Chunk(uint32_t id) {
        uint32_t bytes = 0;
        const void* data = m_riff ? RiffChunkLock(m_riff, id, &bytes) : nullptr;
        if (data)
            RiffChunkUnlock(m_riff, id); // the image is ours for as long as the container is open
        return CMdlReader(data, data ? bytes : 0);
    }

private:
    HFile m_file;
    const void* m_data = nullptr;
    HRiff m_riff = nullptr;
};

// {version; count; count records of 16 bytes}: the records, or null when the chunk is
// absent, of another version or shorter than its count claims.
const uint8_t* CountedRecords(CMdlReader& r, uint32_t version, bool zeroAllowed, uint32_t* count, const char* what) {
    if (!r.Left())
        return nullptr;
    uint32_t v = 0, n = 0;
    if (!r.U32(&v) || !r.U32(&n) || v != version || (!n && !zeroAllowed)) {
        MdlReportBadData(what);
        return nullptr;
    }
    const uint8_t* records = r.Take((uint64_t)n * kRecordBytes);
    if (!records) {
        MdlReportBadData(what);
        return nullptr;
    }
    *count = n;
    return records;
}

template <class T, class R>
void AppendRecords(const uint8_t* bytes, uint32_t count, TArray<T>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        R record;
        MdlRecordLoad(bytes + (size_t)i * kRecordBytes, &record);
        static_assert(MdlRecordSize<R>() == kRecordBytes && sizeof(T) == kRecordBytes);
        T entry;
        __builtin_memcpy(&entry, &record, sizeof(T)); // both are four 32-bit fields in file order
        ArrayAdd(out, entry);
    }
}

} // namespace

HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* outError) {
    ASSERTMSG(fileName, "fileName");
    uint32_t error = 1;
    HFile file = nullptr;
    if (fileName) {
        if (uint32_t fileId = ExtractArchiveFileId(fileName, nullptr)) {
            char16_t path[8];
            FileIdToPathStream(path, fileId, MDL_STREAM_COLLISION);
            file = FileOpen(path, FILE_OPEN_READ, &error);
            if (!file) {
                // Collision data is written when the delivered file is expanded.
                char16_t packedPath[8];
                FileIdToPathStream(packedPath, fileId, MDL_STREAM_PACKED);
                if (HFile packed = FileOpen(packedPath, FILE_OPEN_READ, &error)) {
                    uint32_t bytes = 0;
                    if (const void* data = FileLock(packed, &bytes)) {
                        ModelBloatFile(fileId, bytes, data, nullptr);
                        FileUnlock(packed, data);
                    }
                    HandleClose(packed);
                    file = FileOpen(path, FILE_OPEN_READ, &error);
                }
            }
        } else {
            file = FileOpen(fileName, FILE_OPEN_READ, &error);
        }
        if (!file) {
            FileDisplayName shown;
            FileDisplayNameInit(&shown, fileName);
            LogMsgAnsi(LOG_ERROR, "Model: collision data for model file '%s' could not be opened (%u)", shown.text,
                       error);
        }
    }
    if (outError)
        *outError = file ? 0 : error;
    return file;
}

void ModelReadCollisionInfo(HFile file, uint32_t* outSkeletonClassFlags, uint32_t* outGeometryClassFlags,
                            TArray<ModelCollisionRecord>* outCollisionRecords, TArray<ModelCylinder>* outCylinders) {
    if (outSkeletonClassFlags)
        *outSkeletonClassFlags = 0;
    if (outGeometryClassFlags)
        *outGeometryClassFlags = 0;
    ASSERTMSG(file, "file");
    CCollisionChunks chunks(file);

    CMdlReader header = chunks.Chunk(MDL_CHUNK_COLLISION_HEADER);
    uint32_t version = 0, geometryFlags = 0, skeletonFlags = 0;
    if (header.U32(&version) && header.U32(&geometryFlags) && header.U32(&skeletonFlags) && version == kHeaderVersion) {
        if (outSkeletonClassFlags)
            *outSkeletonClassFlags = skeletonFlags;
        if (outGeometryClassFlags)
            *outGeometryClassFlags = geometryFlags;
    }

    CMdlReader records = chunks.Chunk(MDL_CHUNK_COLLISION);
    uint32_t count = 0;
    if (const uint8_t* bytes =
            CountedRecords(records, MDL_COLLISION_VERSION, true, &count, "collision records do not fit their chunk");
        bytes && outCollisionRecords)
        AppendRecords<ModelCollisionRecord, MdlCollisionRecord>(bytes, count, outCollisionRecords);

    CMdlReader cylinders = chunks.Chunk(MDL_CHUNK_CYLINDERS);
    if (const uint8_t* bytes =
            CountedRecords(cylinders, kCylinderVersion, false, &count, "bounding cylinders do not fit their chunk");
        bytes && outCylinders)
        AppendRecords<ModelCylinder, MdlCylinder>(bytes, count, outCylinders);
}

void ModelReadCollisionPlanes(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes) {
    ASSERTMSG(file, "file");
    ASSERTMSG(flags, "flags");
    ASSERTMSG(planeCounts, "planeCounts");
    ASSERTMSG(planes, "planes");
    if (!flags || !planeCounts || !planes)
        return;
    CCollisionChunks chunks(file);
    CMdlReader r = chunks.Chunk(MDL_CHUNK_PLANES);
    if (!r.Left())
        return;
    // First make sure every set the chunk claims lies inside it.
    uint32_t version = 0, sets = 0;
    bool fits = r.U32(&version) && r.U32(&sets) && version == kPlaneVersion && sets;
    const size_t first = r.Offset();
    for (uint32_t i = 0; fits && i < sets; ++i) {
        uint32_t kind = 0, count = 0;
        fits = r.U32(&kind) && r.U32(&count) && r.Skip((uint64_t)count * kRecordBytes);
    }
    if (!fits) {
        MdlReportBadData("collision plane sets do not fit their chunk");
        return;
    }
    CMdlReader sets2(r.Data() + first, r.Offset() - first);
    for (uint32_t i = 0; i < sets; ++i) {
        uint32_t kind = 0, count = 0;
        sets2.U32(&kind);
        sets2.U32(&count);
        if (kind >= sizeof(kPlaneKindFlags) / sizeof(kPlaneKindFlags[0])) {
            MdlReportBadData("No valid case for switch variable 'inFlags'");
            return;
        }
        ArrayAdd(flags, kPlaneKindFlags[kind]);
        ArrayAdd(planeCounts, count);
        const uint8_t* bytes = sets2.Take((uint64_t)count * kRecordBytes);
        for (uint32_t p = 0; p < count; ++p) {
            ModelPlane plane{};
            CMdlReader values(bytes + (size_t)p * kRecordBytes, kRecordBytes);
            for (float& v : plane.value)
                values.F32(&v);
            ArrayAdd(planes, plane);
        }
    }
}

void ModelReadCollisionData(HFile file, uint32_t* outWordA, uint32_t* outFlags,
                            TArray<ModelCollisionVertex>* outVertices, TArray<ModelCollisionLayer>* outRecords) {
    if (outWordA)
        *outWordA = 0;
    if (outFlags)
        *outFlags = 0;
    ASSERTMSG(file, "file");
    CCollisionChunks chunks(file);

    CMdlReader header = chunks.Chunk(MDL_CHUNK_COLLISION_HEADER);
    uint32_t version = 0, geometryFlags = 0, skeletonFlags = 0;
    if (header.U32(&version) && header.U32(&geometryFlags) && header.U32(&skeletonFlags) && version == kHeaderVersion) {
        if (outWordA)
            *outWordA = geometryFlags;
        if (outFlags)
            *outFlags = skeletonFlags;
    }

    CMdlReader records = chunks.Chunk(MDL_CHUNK_COLLISION);
    uint32_t count = 0;
    if (const uint8_t* bytes =
            CountedRecords(records, MDL_COLLISION_VERSION, true, &count, "collision records do not fit their chunk");
        bytes && outVertices) {
        for (uint32_t i = 0; i < count; ++i) {
            CMdlReader r(bytes + (size_t)i * kRecordBytes, kRecordBytes);
            ModelCollisionVertex v{};
            r.U8(&v.layer);
            r.U8(&v.flags);
            r.U8(&v.portal);
            r.U8(&v.portalTarget);
            r.F32(&v.x);
            r.F32(&v.y);
            r.F32(&v.z);
            ArrayAdd(outVertices, v);
        }
    }

    CMdlReader cylinders = chunks.Chunk(MDL_CHUNK_CYLINDERS);
    if (const uint8_t* bytes =
            CountedRecords(cylinders, kCylinderVersion, false, &count, "bounding cylinders do not fit their chunk");
        bytes && outRecords) {
        for (uint32_t i = 0; i < count; ++i) {
            CMdlReader r(bytes + (size_t)i * kRecordBytes, kRecordBytes);
            ModelCollisionLayer layer{};
            r.U32(&layer.key);
            r.F32(&layer.value);
            r.F32(&layer.more[0]);
            r.F32(&layer.more[1]);
            ArrayAdd(outRecords, layer);
        }
    }
}
