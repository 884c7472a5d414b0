// The device command stream under a frame's load: 20,000 draw items in 200 batches
// appended to a device's queues (with a free command in queue 0 and a texture update
// in queue 1 per batch) and flushed to an entry that walks and counts the records,
// against the floor of the same bytes memcpy'd onto a std::vector. Prints the ratio
// and how often a queue's storage moved during the timed frames (0 in the steady
// state: the queues keep their storage between flushes).
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Measures what the device queues cost over raw appends. RecordFrame writes one frame into queues
// 0, 1 and 2 and ends it with a flush, which hands the bytes to CountingEntry. BM_DeviceQueues
// runs one frame untimed, then times the rest while watching the queues' addresses.
// BM_VectorMemcpy appends ready-made records to plain vectors in the same pattern.
constexpr unsigned kBatches = 200;
constexpr unsigned kDrawsPerBatch = 100;

uint64_t s_records;

// Steps from record to record by the size in the first dword of each, and reports success whatever
// it finds.
uint32_t CountingEntry(uint32_t, uint32_t byteCount, const void* buffer) {
    const uint8_t* p = (const uint8_t*)buffer;
    uint32_t at = 0;
    // The subtraction can't wrap: the position only advances by a size smaller than what is left,
    // so it stays below byteCount.
    while (byteCount - at >= DDI_HEADER) {
        uint32_t size = DdiGetU32(p + at, 0);
        ++s_records;
        // A size of 0 would keep the walk on the same record forever. A size that reaches the end
        // of the buffer belongs to the last record, which has been counted by now.
        if (size < DDI_HEADER || size >= byteCount - at)
            break;
        at += size;
    }
    return DDI_OK;
}

// Fills a draw item from offset 4 on and leaves the size dword at offset 0 to the caller.
void WriteDraw(uint8_t* cmd, unsigned i) {
    DdiPutU32(cmd, 4, DDI_ITEM_DRAW_GEOSET);
    DdiPutU32(cmd, DdiDraw::MODEL, i);
    DdiPutU32(cmd, DdiDraw::SUBMODEL, 0);
    DdiPutU32(cmd, DdiDraw::OBJECT, i + 1);
    DdiPutU32(cmd, DdiDraw::VIEW, 1);
    DdiPutU32(cmd, DdiDraw::MATERIAL_FLAGS, 0x20);
    DdiPutU32(cmd, DdiDraw::COLOR, 0xFFFFFFFF);
    DdiPutU32(cmd, DdiDraw::SECTION, i);
    DdiPutU32(cmd, DdiDraw::LIGHT_MASK, 1);
    DdiPutPtr(cmd, DdiDraw::KEYED_PTR, nullptr);
    DdiPutU32(cmd, DdiDraw::KEYED_COUNT, 0);
}

void RecordFrame(CIGrDevice* device) {
    for (unsigned b = 0; b < kBatches; ++b) {
        uint8_t* header = GrDeviceQueueCmd(device, 2, DDI_CMD_DRAW_BATCH, DdiDrawBatch::SIZE);
        const unsigned headerAt = (unsigned)(header - device->m_queues[2].Data());
        // This pointer and the key's are written through before the next append to queue 2,
        // because that append may move the storage.
        uint8_t* state = GrDeviceQueueCmd(device, 2, DDI_ITEM_STATE, DdiState::SIZE);
        DdiPutU32(state, DdiState::SHADER, b);
        uint8_t* key = GrDeviceQueueCmd(device, 2, DDI_ITEM_SECOND_KEY, DdiSecondKey::SIZE);
        DdiPutU32(key, DdiSecondKey::KEY, b);
        for (unsigned d = 0; d < kDrawsPerBatch; ++d)
            WriteDraw(GrDeviceQueueAlloc(device, 2, DdiDraw::SIZE), d);
        // The header's address may have moved with the appends: find it again.
        DdiPutU32(device->m_queues[2].Data() + headerAt, DdiDrawBatch::LENGTH, device->m_queues[2].Count() - headerAt);
        // The batch length, from the header through the last draw, is already written. These two
        // commands go to queues 0 and 1, so they don't disturb it.
        uint8_t* freeCmd = GrDeviceQueueCmd(device, 0, DDI_CMD_FREE, DdiFree::SIZE);
        DdiPutU32(freeCmd, DdiFree::KIND, DDI_KIND_GEOSET);
        DdiPutU32(freeCmd, DdiFree::ID, b);
        uint8_t* update = GrDeviceQueueCmd(device, 1, DDI_CMD_TEXTURE_UPDATE, DdiTextureUpdate::SIZE);
        DdiPutU32(update, DdiTextureUpdate::TEXTURE, b);
    }
    GrDeviceQueueFlush(device);
}

void BM_DeviceQueues(benchmark::State& state) {
    // The entry is installed before a device is created for the interface, so the flushes reach
    // CountingEntry.
    GrDdiSetEntry(DDI_INTERFACE_DX9, CountingEntry);
    HGrDevice handle = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    CIGrDevice* device = GrDeviceDeref(handle);
    RecordFrame(device); // the first frame grows the queues
    const void* storage[GR_QUEUES];
    for (unsigned q = 0; q < GR_QUEUES; ++q)
        storage[q] = device->m_queues[q].Data();
    unsigned moves = 0;
    for (auto _ : state) {
        RecordFrame(device);
        for (unsigned q = 0; q < GR_QUEUES; ++q)
            if (device->m_queues[q].Data() != storage[q]) {
                ++moves;
                // Remembering the new address makes a move count once rather than again in the
                // frames after it.
                storage[q] = device->m_queues[q].Data();
            }
    }
    // This is the total over the timed frames, not a figure per frame.
    state.counters["storage_moves"] = moves;
    // Only draws count as items, 200 * 100 = 20,000 per iteration; headers, frees and updates are
    // left out.
    state.SetItemsProcessed(state.iterations() * kBatches * kDrawsPerBatch);
    // The device is closed while its entry is still installed, and only then is the entry cleared.
    HandleClose(handle);
    GrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
}

void BM_VectorMemcpy(benchmark::State& state) {
    uint8_t header[DdiDrawBatch::SIZE] = {}, item[DdiState::SIZE] = {}, draw[DdiDraw::SIZE] = {};
    uint8_t freeCmd[DdiFree::SIZE] = {}, update[DdiTextureUpdate::SIZE] = {};
    WriteDraw(draw, 1);
    std::vector<uint8_t> queues[GR_QUEUES];
    auto append = [](std::vector<uint8_t>& q, const uint8_t* bytes, size_t n) {
        size_t at = q.size();
        // Growing the vector zeroes the new bytes before memcpy overwrites them, so the floor pays
        // for both.
        q.resize(at + n);
        memcpy(q.data() + at, bytes, n);
    };
    for (auto _ : state) {
        for (unsigned b = 0; b < kBatches; ++b) {
            append(queues[2], header, sizeof(header));
            append(queues[2], item, sizeof(item));
            // The state-sized record goes in twice, in the places of the state and second-key
            // items.
            append(queues[2], item, sizeof(item));
            for (unsigned d = 0; d < kDrawsPerBatch; ++d)
                append(queues[2], draw, sizeof(draw));
            append(queues[0], freeCmd, sizeof(freeCmd));
            append(queues[1], update, sizeof(update));
        }
        for (std::vector<uint8_t>& q : queues) {
            benchmark::DoNotOptimize(q.data());
            // Clearing keeps the capacity, so the vectors grow in the first iteration only.
            q.clear();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatches * kDrawsPerBatch);
}

BENCHMARK(BM_DeviceQueues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio needs both results, so it comes after the run, and the two names must match the
    // registered ones.
    reporter.PrintRatio("device queues / vector memcpy", "BM_DeviceQueues", "BM_VectorMemcpy");
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}
