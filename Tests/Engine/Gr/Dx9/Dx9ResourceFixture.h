// Dx9ResourceFixture: a device context on the Direct3D 9 stand-in with a small core
// behind its callback table, for the suites of buffers, declarations and textures.
//
// The core side holds geosets, dynasets and textures by id as plain records the
// tests fill; the vertex conversion and the plane values are the core's own
// routines, so uploads are checked against what the real converter writes.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dx9test {

struct Geoset {
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t verticesInUse = 0;
};

struct Dynaset {
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
    uint8_t fill = 0x11; // every vertex byte the output writes
};

struct Texture {
    uint32_t type = DDI_TEXTURE_2D;
    uint32_t width = 64, height = 64, levels = 1, flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> candidates = {{GR_FORMAT_ARGB8888, 32}}; // format, bits
};

struct Core {
    std::map<uint32_t, Geoset> geosets;
    std::map<uint32_t, Dynaset> dynasets;
    std::map<uint32_t, Texture> textures;
    std::vector<std::pair<uint32_t, uint32_t>> marks; // kind, id
    uint64_t counters[32] = {};
    std::vector<float> planes;   // 4 per group: the depth planes of slot 39
    std::vector<float> matrices; // 12 per group: slot 40
    uint32_t matrixFetches = 0;
    std::vector<std::string> fills; // "blt id format level pitch", "cube id face ..."
    std::vector<uint32_t> released; // slot 30
    std::vector<std::string> rectFills;
};
inline Core s_core;

inline void GeosetIndices(uint32_t id, uint32_t* count, const uint16_t** indices, uint32_t* inUse) {
    const Geoset& g = s_core.geosets[id];
    *count = (uint32_t)g.indices.size();
    *indices = g.indices.empty() ? nullptr : g.indices.data();
    *inUse = g.verticesInUse;
}
inline void GeosetVertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
    const Geoset& g = s_core.geosets[id];
    *count = g.vertexCount;
    *vertices = g.vertices.empty() ? nullptr : g.vertices.data();
    *fvf = g.fvf;
}
inline uint32_t DynFvf(uint32_t id) {
    return s_core.dynasets[id].fvf;
}
inline uint32_t DynIndexCount(uint32_t id) {
    return (uint32_t)s_core.dynasets[id].indices.size();
}
inline uint32_t DynVertexCount(uint32_t id) {
    return s_core.dynasets[id].vertexCount;
}
inline void DynOutput(unsigned vertexCount, void* vertices, uint32_t fvf, unsigned indexCount, uint16_t* indices,
                      uint32_t id, uint32_t, const GrMatrix*, uint32_t* transformed, uint32_t) {
    const Dynaset& d = s_core.dynasets[id];
    memset(vertices, d.fill, (size_t)vertexCount * GrFvfGetVertexSize(fvf));
    if (indexCount)
        memcpy(indices, d.indices.data(), (size_t)indexCount * 2);
    *transformed = 1;
}
inline void Mark(uint32_t, uint32_t kind, uint32_t id) {
    s_core.marks.push_back({kind, id});
}
inline void AddCounter(unsigned counter, uint32_t amount) {
    if (counter < 32)
        s_core.counters[counter] += amount;
}
inline const float* DepthPlanes(uint32_t, uint32_t, uint32_t, uint32_t* count) {
    *count = (uint32_t)s_core.planes.size() / 4;
    return s_core.planes.empty() ? nullptr : s_core.planes.data();
}
inline const float* WorldMatrices(uint32_t, uint32_t, uint32_t* count) {
    ++s_core.matrixFetches;
    *count = (uint32_t)s_core.matrices.size() / 12;
    return s_core.matrices.empty() ? nullptr : s_core.matrices.data();
}

// Rows of a level as the device lays it out (blocks of four rows for DXT).
inline uint32_t LevelRows(uint32_t format, uint32_t height, uint32_t level) {
    const uint32_t h = height >> level ? height >> level : 1;
    return format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN ? (h + 3) / 4 : h;
}
// The byte every fill writes: which texture, format and level it was.
inline uint8_t FillByte(uint32_t id, uint32_t format, uint32_t level, uint32_t face = 0) {
    return (uint8_t)(id * 29 + format * 7 + level * 3 + face * 11 + 1);
}
inline void TextureBlt(uint32_t id, void* bits, uint32_t format, uint32_t pitch, unsigned level) {
    s_core.fills.push_back("blt " + std::to_string(id) + " " + std::to_string(format) + " " + std::to_string(level));
    memset(bits, FillByte(id, format, level), (size_t)pitch * LevelRows(format, s_core.textures[id].height, level));
}
inline void TextureCubeBlt(uint32_t id, unsigned face, void* bits, uint32_t format, uint32_t pitch, unsigned level) {
    s_core.fills.push_back("cube " + std::to_string(id) + " " + std::to_string(face) + " " + std::to_string(level));
    memset(bits, FillByte(id, format, level, face),
           (size_t)pitch * LevelRows(format, s_core.textures[id].height, level));
}
inline void TextureBltRect(uint32_t id, void* const* levels, uint32_t format, const uint32_t pos[2],
                           const uint32_t dims[2], const size_t* pitches, const uint32_t rect[4], unsigned count) {
    s_core.rectFills.push_back(std::to_string(id) + " " + std::to_string(rect[0]) + "," + std::to_string(rect[1]) +
                               "," + std::to_string(rect[2]) + "," + std::to_string(rect[3]) + " levels " +
                               std::to_string(count));
    // Writes 0xAB over the rectangle of level 0 (4 bytes a texel in the tests that look).
    auto* row = (uint8_t*)levels[0];
    for (uint32_t y = rect[1]; y < rect[3]; ++y)
        memset(row + y * pitches[0] + rect[0] * 4, 0xAB, (rect[2] - rect[0]) * 4);
}
inline void TextureReleaseBits(uint32_t id) {
    s_core.released.push_back(id);
}
inline void TextureInfo(uint32_t id, uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    const Texture& t = s_core.textures[id];
    dims[0] = t.width;
    dims[1] = t.height;
    *levels = t.levels;
    *flags = t.flags;
}
inline int TextureFallback(uint32_t id, unsigned attempt, uint32_t* format, uint32_t* bits) {
    const Texture& t = s_core.textures[id];
    if (attempt >= t.candidates.size()) {
        *format = GR_FORMATS;
        *bits = 0;
        return 0;
    }
    *format = t.candidates[attempt].first;
    *bits = t.candidates[attempt].second;
    return 1;
}
inline uint32_t TextureType(uint32_t id) {
    return s_core.textures[id].type;
}
inline int NoMetric(uint32_t, unsigned, uint32_t*) {
    return 0;
}
inline void SetMetric(uint32_t, unsigned, unsigned, uint32_t, int) {}
inline int GetMode(uint32_t, unsigned* mode) {
    *mode = GR_MODE_WINDOWED;
    return 1;
}
inline void SetMode(uint32_t, unsigned, int) {}
inline const char* Title(uint32_t) {
    return "Veldrun";
}
inline void NoSleep(uint32_t) {}
inline void NoSection(const char*, const char*) {}
inline intptr_t NoInput(uint32_t, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// The call-log lines of a method since the last clear, in order.
inline std::vector<std::string> Calls(const char* method) {
    std::vector<std::string> lines;
    const std::string prefix = std::string(method) + "(";
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        std::string line = PlatD3d9LogLine(i);
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}
inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The report of a failed Direct3D call.
inline std::string FailureText(HRESULT result) {
    char text[64];
    snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", (unsigned)result);
    return text;
}

constexpr uint32_t kContext = 1;

// A record of the given size with its payload words, zero past them.
inline std::vector<uint8_t> Record(uint32_t type, uint32_t size, std::vector<uint32_t> words = {}) {
    std::vector<uint8_t> bytes(size, 0);
    DdiPutU32(bytes.data(), 0, size);
    DdiPutU32(bytes.data(), 4, type);
    for (size_t i = 0; i < words.size() && DDI_HEADER + 4 * i + 4 <= size; ++i)
        DdiPutU32(bytes.data(), DDI_HEADER + 4 * (unsigned)i, words[i]);
    return bytes;
}
// Runs a buffer for the tests' context.
inline uint32_t RunRecords(const std::vector<uint8_t>& bytes) {
    return Dx9DdiExecute(kContext, (uint32_t)bytes.size(), bytes.data());
}

// The back end with only its device commands, on fresh stand-ins (Direct3D with the
// profile, the window model) and the default device hooks.
inline void ResetBackEnd(const char* profile) {
    Dx9DropContexts();
    Dx9ClearHandlers();
    DxEnumRegister();
    DxDeviceRegister();
    DxDeviceHooksReset();
    DxBindResetForTests();
    PlatD3d9ResetForTests();
    PlatD3d9UseProfile(profile);
    PlatWindowResetModel();
    IDxDeviceResetWindowState();
    IDxDeviceResetReportSection();
    OsSetVersionForTests(0);
}
// Destroys the tests' context through its command and checks that every Direct3D
// object made since aliveBefore went with it.
inline void EndBackEnd(UINT aliveBefore) {
    if (Dx9GetContext(kContext)) {
        EXPECT_EQ(RunRecords(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK);
    }
    Dx9DropContexts();
    DxBindResetForTests();
    // Objects another suite forgot on purpose may be listed already.
    EXPECT_EQ(PlatD3d9AliveCount(), aliveBefore) << "Direct3D objects left behind";
}
// Leaves the back end as the program's start-up made it: every handler and device hook
// registered and its entry installed. Without that, a later suite of the same program
// that draws through the game's own device would find the default hooks, whose device
// destruction keeps the context's buffers.
inline void ClearBackEnd() {
    DxDeviceHooksReset();
    PlatD3d9ResetForTests();
    PlatWindowResetModel();
    IDxDeviceResetWindowState();
    OsSetVersionForTests(0);
    Dx9ClearHandlers();
    Dx9Startup();
}
// The whole back end behind the graphics core (every handler, the entry installed)
// with a fresh id table, so a frame and its command stream do not depend on the tests
// before it.
inline void StartCoreBackEnd(const char* profile) {
    ResetBackEnd(profile);
    Dx9Startup();
    GrIdResetTable();
    g_dxDeviceHooks.sleep = NoSleep;
    g_dxDeviceHooks.addReportSection = NoSection;
    g_dxDeviceHooks.inputMessage = NoInput;
}
// After the test's objects and device are closed: the core's view snapshots,
// transform stacks and lights start afresh, as they do for the core's own suites.
inline void EndCoreBackEnd() {
    GrViewShutdown();
    GrTransformStartup();
    GrLightStartup();
    Dx9DropContexts();
    DxBindResetForTests();
    ClearBackEnd();
}

// A clock (100-ns units) that moves only when a test moves it, or when a sleep the
// test installs moves it.
inline uint64_t s_fakeFileTime;
inline uint32_t FakeTick() {
    return (uint32_t)(s_fakeFileTime / 10000);
}
inline uint64_t FakeFileTime() {
    return s_fakeFileTime;
}
inline bool FakeCounter(uint64_t* counter) {
    *counter = s_fakeFileTime / 10000;
    return true;
}
inline bool FakeFrequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
inline const ExeClockSource kFakeClock = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBackEnd(Profile());
        g_dxDeviceHooks.sleep = NoSleep;
        g_dxDeviceHooks.addReportSection = NoSection;
        g_dxDeviceHooks.inputMessage = NoInput;
        DxBufferRegister();
        IDxTexRegister();
        m_aliveBefore = PlatD3d9AliveCount();
        s_core = Core{};
        m_table.assign(DDI_CALLBACKS, nullptr);
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)NoMetric;
        m_table[DDI_CB_DEVICE_SET_METRIC] = (DdiCallback)SetMetric;
        m_table[DDI_CB_DEVICE_GET_MODE] = (DdiCallback)GetMode;
        m_table[DDI_CB_DEVICE_SET_MODE] = (DdiCallback)SetMode;
        m_table[DDI_CB_DEVICE_TITLE] = (DdiCallback)Title;
        m_table[DDI_CB_PERF_ADD_COUNTER] = (DdiCallback)AddCounter;
        m_table[DDI_CB_ID_MARK] = (DdiCallback)Mark;
        m_table[DDI_CB_GEOSET_INDICES] = (DdiCallback)GeosetIndices;
        m_table[DDI_CB_GEOSET_VERTICES] = (DdiCallback)GeosetVertices;
        m_table[DDI_CB_FVF_CONVERT] = (DdiCallback)ConvertFvfSimple;
        m_table[DDI_CB_FVF_PLANE_VALUES] = (DdiCallback)GrFvfComputePlaneValues;
        m_table[DDI_CB_DYN_VERTEX_FVF] = (DdiCallback)DynFvf;
        m_table[DDI_CB_DYN_INDEX_COUNT] = (DdiCallback)DynIndexCount;
        m_table[DDI_CB_DYN_VERTEX_COUNT] = (DdiCallback)DynVertexCount;
        m_table[DDI_CB_DYN_OUTPUT] = (DdiCallback)DynOutput;
        m_table[DDI_CB_MODEL_DEPTH_PLANES] = (DdiCallback)DepthPlanes;
        m_table[DDI_CB_MODEL_WORLD_MATRICES] = (DdiCallback)WorldMatrices;
        m_table[DDI_CB_TEXTURE_BLT] = (DdiCallback)TextureBlt;
        m_table[DDI_CB_TEXTURE_CUBE_BLT] = (DdiCallback)TextureCubeBlt;
        m_table[DDI_CB_TEXTURE_BLT_RECT] = (DdiCallback)TextureBltRect;
        m_table[DDI_CB_TEXTURE_RELEASE_BITS] = (DdiCallback)TextureReleaseBits;
        m_table[DDI_CB_TEXTURE_GET_INFO] = (DdiCallback)TextureInfo;
        m_table[DDI_CB_TEXTURE_FALLBACK_FORMAT] = (DdiCallback)TextureFallback;
        m_table[DDI_CB_TEXTURE_GET_TYPE] = (DdiCallback)TextureType;
    }
    void TearDown() override {
        EndBackEnd(m_aliveBefore);
        ClearBackEnd();
    }
    virtual const char* Profile() const { return "full"; }
    static uint32_t Run(const std::vector<uint8_t>& bytes) { return RunRecords(bytes); }

    // A context with a device, its formats probed; the call log starts empty.
    DxContext* Ready() {
        std::vector<uint8_t> create = Record(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE, {0});
        DdiPutPtr(create.data(), DdiCreateContext::TABLE_PTR, m_table.data());
        EXPECT_EQ(Run(create), (uint32_t)DDI_OK);
        EXPECT_EQ(Run(Record(DDI_CMD_APPLY_CHANGES, DdiApplyChanges::SIZE, {0x80})), (uint32_t)DDI_OK);
        DxContext* context = Dx9GetContext(kContext);
        EXPECT_NE(context, nullptr);
        if (context) {
            EXPECT_NE(context->device, nullptr);
        }
        PlatD3d9LogClear();
        return context;
    }
    static uint32_t Present() { return Run(Record(DDI_CMD_PRESENT, DdiPresent::SIZE, {0})); }
    static uint32_t Free(uint32_t kind, uint32_t id) { return Run(Record(DDI_CMD_FREE, DdiFree::SIZE, {kind, id})); }

    std::vector<DdiCallback> m_table;
    UINT m_aliveBefore = 0;
};

} // namespace dx9test
