// GrCmd: a device's three command queues, the flush that hands them to the back
// end's entry, the interface entries and the callback table.
//
// Guarantees: a flush hands the queues over in the order 0, 1, 2; a record appended
// while its queue is in the back end's hands goes to the next queue, so the buffer
// being executed never moves; records that land in a later queue go out with the
// same flush, those in an earlier one with the next. The flush succeeds when the
// last non-empty queue succeeded (three empty queues succeed without a call).
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrRedraw.h"
#include "Engine/Gr/Img/Img.h"

#include <atomic>

namespace {

DdiEntryProc s_entries[DDI_INTERFACES];

constexpr unsigned QUEUE_CHUNK = 65536;

std::atomic<uint32_t> s_changeStamp;

} // namespace

void GrNoteChange() {
    s_changeStamp.fetch_add(1, std::memory_order_relaxed);
}

uint32_t GrChangeStamp() {
    return s_changeStamp.load(std::memory_order_relaxed);
}

// ---- queues ----------------------------------------------------------------------------------

uint8_t* GrDeviceQueueAlloc(CIGrDevice* device, unsigned queue, unsigned bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    if (!device || queue >= GR_QUEUES || bytes < DDI_HEADER)
        return nullptr;
    if (queue == device->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    TArray<uint8_t>& q = device->m_queues[queue];
    q.m_chunkSize = QUEUE_CHUNK;
    unsigned at = q.Count();
    ArrayResize(&q, at + bytes, at + bytes);
    uint8_t* record = q.Data() + at;
    MemZero(record, bytes);
    DdiPutU32(record, 0, bytes);
    return record;
}

uint8_t* GrDeviceQueueAllocById(uint32_t deviceId, unsigned queue, unsigned bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    if (queue >= GR_QUEUES)
        return nullptr;
    return GrDeviceQueueAlloc(GrDeviceDerefId(deviceId), queue, bytes);
}

// The commands of drawing a frame and of asking the back end, which change nothing a
// later frame's picture depends on; every other command does (textures, lights, haze,
// frees, modes, render targets).
static bool ChangesNothingDrawn(uint32_t type) {
    switch (type) {
        case DDI_CMD_CLEAR:
        case DDI_CMD_CLIP_PLANES:
        case DDI_CMD_CURSOR:
        case DDI_CMD_DRIVER_INFO:
        case DDI_CMD_WINDOW_HANDLE:
        case DDI_CMD_PERF_VALUES:
        case DDI_CMD_PRESENT:
        case DDI_CMD_CAPTURE:
        case DDI_CMD_VIEWPORT:
        case DDI_CMD_DRAW_BATCH:
        case DDI_CMD_ADAPTER_QUERY:
        case DDI_CMD_MODE_QUERY:
        case DDI_CMD_VALIDATE_SHADER:
        case DDI_CMD_RESIDENCY:
            return true;
        default:
            return false;
    }
}

uint8_t* GrDeviceQueueCmd(CIGrDevice* device, unsigned queue, uint32_t type, unsigned bytes) {
    uint8_t* record = GrDeviceQueueAlloc(device, queue, bytes);
    if (record)
        DdiPutU32(record, 4, type);
    if (!ChangesNothingDrawn(type))
        GrNoteChange();
    return record;
}

int GrDeviceQueueFlush(CIGrDevice* device) {
    ASSERTMSG(device->m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    if (device->m_queueFlushing != GR_QUEUES)
        return 0;
    GrIdQueueResidency(device->m_id);
    g_grHooks.textureFlushUpdates();

    int result = 1;
    for (unsigned i = 0; i < GR_QUEUES; ++i) {
        device->m_queueFlushing = i;
        TArray<uint8_t>& q = device->m_queues[i];
        if (!q.Count())
            continue;
        uint32_t answer = GrDdiCall(device->m_interfaceId, device->m_id, q.Count(), q.Data());
        // The queue may have grown in the back end's hands only through other queues.
        ArrayResize(&q, 0, 0);
        result = answer == DDI_OK;
    }
    device->m_queueFlushing = GR_QUEUES;
    GrIdClearResidency(device->m_id);
    return result;
}

// ---- interfaces ------------------------------------------------------------------------------

DdiEntryProc GrDdiSetEntry(uint32_t interfaceId, DdiEntryProc entry) {
    ASSERT(interfaceId && interfaceId < DDI_INTERFACES);
    if (!interfaceId || interfaceId >= DDI_INTERFACES)
        return nullptr;
    DdiEntryProc previous = s_entries[interfaceId];
    s_entries[interfaceId] = entry;
    return previous;
}

DdiEntryProc GrDdiGetEntry(uint32_t interfaceId) {
    return interfaceId && interfaceId < DDI_INTERFACES ? s_entries[interfaceId] : nullptr;
}

uint32_t GrDdiCall(uint32_t interfaceId, uint32_t contextIndex, uint32_t byteCount, const void* buffer) {
    switch (interfaceId) {
        case DDI_INTERFACE_DX9:
        case DDI_INTERFACE_NULL:
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'interfaceId'");
            return DDI_UNKNOWN;
    }
    DdiEntryProc entry = s_entries[interfaceId];
    if (!entry) // a back end that is not there: as if its library were missing
        return DDI_NO_LIBRARY;
    return entry(contextIndex, byteCount, buffer);
}

uint32_t NullDdiExecute(uint32_t, uint32_t, const void*) {
    return DDI_FAILED;
}

// ---- the capture fill routine ---------------------------------------------------------------

namespace {

bool IsPacked(uint32_t format) {
    return (ImgFmtClassify(format) & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) != 0;
}

} // namespace

void GrDdiCaptureFill(void* destBits, uint32_t destFormat, const uint32_t destDims[2], const void* sourceBits,
                      uint32_t sourceFormat, const uint32_t sourceDims[2], uint32_t sourcePitch) {
    const uint32_t width = destDims[0], height = destDims[1];
    if (!sourceBits) {
        MemZero(destBits, (size_t)width * height * 4);
        return;
    }
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return;
    const unsigned destBytes = ImgFmtGetBitsPerPixel(destFormat) / 8;
    const unsigned sourceBytes = ImgFmtGetBitsPerPixel(sourceFormat) / 8;
    const bool same = destFormat == sourceFormat;
    if (!same && (!IsPacked(destFormat) || !IsPacked(sourceFormat) || !destBytes || !sourceBytes)) {
        GrTrace("capture: no conversion from format %u to %u", sourceFormat, destFormat);
        return;
    }
    const uint32_t cx = width < sourceDims[0] ? width : sourceDims[0];
    const uint32_t cy = height < sourceDims[1] ? height : sourceDims[1];
    const size_t destPitch = (size_t)width * ImgFmtGetBitsPerPixel(destFormat) / 8;
    for (uint32_t y = 0; y < cy; ++y) {
        const uint8_t* s = (const uint8_t*)sourceBits + (size_t)y * sourcePitch;
        uint8_t* d = (uint8_t*)destBits + (size_t)y * destPitch;
        if (same) {
            MemCopy(d, s, (size_t)cx * destBytes);
            continue;
        }
        for (uint32_t x = 0; x < cx; ++x, s += sourceBytes, d += destBytes)
            StoreLeN(d, destBytes, ImgFmtConvertPixel(destFormat, sourceFormat, LoadLeN(s, sourceBytes)));
    }
}
