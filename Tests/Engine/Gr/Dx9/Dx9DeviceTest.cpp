// The device context, its frame cycle and the game window, over the Direct3D 9
// stand-in and the headless window model: device creation and reset with their
// fall-backs, presenting and pacing, loss and restoration, the simple commands, the
// window rectangle and the mode switches the window procedure makes.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// ---- the core's side of the callback table ----------------------------------------------
struct FakeCore {
    uint32_t values[GR_MODES][GR_METRICS];
    bool set[GR_MODES][GR_METRICS];
    bool notified[GR_MODES][GR_METRICS];
    unsigned mode;
    uint32_t resets;
    uint64_t counters[32];
};
FakeCore s_core;

int GetMetric(uint32_t, unsigned metric, uint32_t* value) {
    const unsigned mode = s_core.mode < GR_MODES ? s_core.mode : GR_MODE_WINDOWED;
    if (metric >= GR_METRICS || !s_core.set[mode][metric])
        return 0;
    *value = s_core.values[mode][metric];
    return 1;
}
void SetMetric(uint32_t, unsigned mode, unsigned metric, uint32_t value, int notify) {
    ASSERT_LT(mode, GR_MODES);
    ASSERT_LT(metric, GR_METRICS);
    s_core.values[mode][metric] = value;
    s_core.set[mode][metric] = true;
    s_core.notified[mode][metric] |= notify != 0;
}
int GetMode(uint32_t, unsigned* mode) {
    *mode = s_core.mode;
    return 1;
}
void SetMode(uint32_t, unsigned mode, int) {
    s_core.mode = mode;
}
const char* Title(uint32_t) {
    return "Veldrun";
}
void NoteReset(uint32_t) {
    ++s_core.resets;
}
void AddCounter(unsigned counter, uint32_t amount) {
    if (counter < 32)
        s_core.counters[counter] += amount;
}

void Metric(unsigned metric, uint32_t value, unsigned mode = GR_MODE_WINDOWED) {
    s_core.values[mode][metric] = value;
    s_core.set[mode][metric] = true;
}

// ---- what the back end hands to its neighbours ------------------------------------------
std::vector<uint32_t> s_sleeps;
std::vector<std::string> s_sections;
std::vector<uint32_t> s_messages; // the back end's own messages (0x8000 and up) to the input layer
uint32_t s_frameEnds;

void RecordSleep(uint32_t ms) {
    s_sleeps.push_back(ms);
}
void RecordSection(const char* title, const char* text) {
    s_sections.push_back(std::string(title) + ": " + text);
}
intptr_t RecordInput(uint32_t, uint32_t message, uintptr_t, intptr_t) {
    if (message >= PLAT_WM_PRIVATE)
        s_messages.push_back(message);
    return 0;
}
void CountFrameEnd(DxContext*) {
    ++s_frameEnds;
}

uint64_t s_fileTime;
uint32_t Tick() {
    return (uint32_t)(s_fileTime / 10000);
}
uint64_t FileTime() {
    return s_fileTime;
}
bool Counter(uint64_t* counter) {
    *counter = s_fileTime / 10000;
    return true;
}
bool Frequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
const ExeClockSource kClock = {Tick, FileTime, Counter, Frequency};

// The call-log lines of a method, in order.
std::vector<std::string> Calls(const char* method) {
    std::vector<std::string> lines;
    const std::string prefix = std::string(method) + "(";
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        std::string line = PlatD3d9LogLine(i);
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::string LastSuccess(const char* method) {
    std::string found;
    for (const std::string& line : Calls(method))
        if (line.find("-> D3D_OK") != std::string::npos)
            found = line;
    return found;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

constexpr uint32_t kContext = 1;

class Dx9DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9DropContexts();
        Dx9ClearHandlers();
        DxEnumRegister();
        DxDeviceRegister();
        DxDeviceHooksReset();
        g_dxDeviceHooks.sleep = RecordSleep;
        g_dxDeviceHooks.addReportSection = RecordSection;
        g_dxDeviceHooks.inputMessage = RecordInput;
        g_dxDeviceHooks.bufferFrameEnd = CountFrameEnd;
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("full");
        PlatWindowResetModel();
        IDxDeviceResetWindowState();
        IDxDeviceResetReportSection();
        OsSetVersionForTests(0);
        m_aliveBefore = PlatD3d9AliveCount();
        s_core = FakeCore{};
        s_core.mode = GR_MODE_WINDOWED;
        s_sleeps.clear();
        s_sections.clear();
        s_messages.clear();
        s_frameEnds = 0;
        s_fileTime = 1000000000ull;
        ExeTimeSetClockSource(&kClock);
        m_table.assign(DDI_CALLBACKS, nullptr);
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)GetMetric;
        m_table[DDI_CB_DEVICE_SET_METRIC] = (DdiCallback)SetMetric;
        m_table[DDI_CB_DEVICE_GET_MODE] = (DdiCallback)GetMode;
        m_table[DDI_CB_DEVICE_SET_MODE] = (DdiCallback)SetMode;
        m_table[DDI_CB_DEVICE_TITLE] = (DdiCallback)Title;
        m_table[DDI_CB_DEVICE_NOTE_RESET] = (DdiCallback)NoteReset;
        m_table[DDI_CB_PERF_ADD_COUNTER] = (DdiCallback)AddCounter;
    }
    void TearDown() override {
        if (Dx9GetContext(kContext)) {
            EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK);
        }
        Dx9DropContexts();
        DxBindResetForTests();
        // Objects another suite forgot on purpose may be listed already.
        EXPECT_EQ(PlatD3d9AliveCount(), m_aliveBefore) << "Direct3D objects left behind";
        ExeTimeSetClockSource(nullptr);
        DxDeviceHooksReset();
        PlatD3d9ResetForTests();
        PlatWindowResetModel();
        IDxDeviceResetWindowState();
        OsSetVersionForTests(0);
    }

    static std::vector<uint8_t> Record(uint32_t type, uint32_t size, std::vector<uint32_t> words = {}) {
        std::vector<uint8_t> bytes(size, 0);
        DdiPutU32(bytes.data(), 0, size);
        DdiPutU32(bytes.data(), 4, type);
        for (size_t i = 0; i < words.size(); ++i)
            DdiPutU32(bytes.data(), DDI_HEADER + 4 * (unsigned)i, words[i]);
        return bytes;
    }
    static uint32_t Run(const std::vector<uint8_t>& bytes) {
        return Dx9DdiExecute(kContext, (uint32_t)bytes.size(), bytes.data());
    }
    uint32_t Create(uint32_t adapter = 0) {
        std::vector<uint8_t> bytes = Record(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE, {adapter});
        DdiPutPtr(bytes.data(), DdiCreateContext::TABLE_PTR, m_table.data());
        return Run(bytes);
    }
    static uint32_t Apply(uint32_t flags) { return Run(Record(DDI_CMD_APPLY_CHANGES, DdiApplyChanges::SIZE, {flags})); }
    static uint32_t Clear(uint32_t flags, uint32_t color = 0xFF102030) {
        return Run(Record(DDI_CMD_CLEAR, DdiClear::SIZE, {flags, color}));
    }
    static uint32_t Present(uint32_t skip = 0) { return Run(Record(DDI_CMD_PRESENT, DdiPresent::SIZE, {skip})); }
    // A context with a device: created, then the first update with a mode change.
    DxContext* Ready() {
        EXPECT_EQ(Create(), (uint32_t)DDI_OK);
        EXPECT_EQ(Apply(0x80), (uint32_t)DDI_OK);
        DxContext* context = Dx9GetContext(kContext);
        EXPECT_NE(context, nullptr);
        if (context) {
            EXPECT_NE(context->device, nullptr);
        }
        return context;
    }
    static intptr_t Send(DxContext* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return PlatWindowSendMessage(context->devWindow, message, wParam, lParam);
    }
    std::vector<DdiCallback> m_table;
    UINT m_aliveBefore = 0;
};

} // namespace

// ---- creation and reset ----------------------------------------------------------------------

TEST_F(Dx9DeviceTest, TheContextHasAWindowedGameWindowAndNoDeviceUntilTheFirstUpdate) {
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    DxContext* context = Dx9GetContext(kContext);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->device, nullptr);
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_WINDOWED);
    EXPECT_EQ(context->frameNumber, 1u);
    EXPECT_EQ(IDxDeviceGetShownCount(), 1u);
    struct Found {
        uint32_t window;
        bool listed;
        std::u16string className, title;
    } found = {context->devWindow, false, u"", u""};
    PlatWindowEnum(
        [](void* data, const PlatWindowInfo& info) {
            Found* f = (Found*)data;
            if (info.id != f->window)
                return true;
            f->listed = true;
            f->className = info.className;
            f->title = info.title;
            return false;
        },
        &found);
    EXPECT_TRUE(found.listed) << "a second start's single-instance check finds the game window";
    EXPECT_EQ(found.className, u"Tolhaven_Dx_Window_Class");
    EXPECT_EQ(found.title, u"Veldrun");
    EXPECT_TRUE(Calls("CreateDevice").empty());

    EXPECT_EQ(Apply(0x80), (uint32_t)DDI_OK);
    EXPECT_NE(context->device, nullptr);
    EXPECT_EQ(context->frameNumber, 1u);
}

TEST_F(Dx9DeviceTest, CreatingAContextFailsWithoutTheLibraryOrTheAdapter) {
    PlatD3d9HideLibrary("d3d9.dll", true);
    EXPECT_EQ(Create(), (uint32_t)DDI_NO_LIBRARY);
    EXPECT_EQ(Dx9GetContext(kContext), nullptr);
    EXPECT_EQ(DxBindGetRefCount(), 0u);
    PlatD3d9HideLibrary("d3d9.dll", false);
    EXPECT_EQ(Create(3), (uint32_t)DDI_NO_DEVICE);
    EXPECT_EQ(Dx9GetContext(kContext), nullptr);
    EXPECT_EQ(DxBindGetRefCount(), 0u);
    EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 0u);
}

TEST_F(Dx9DeviceTest, DeviceCreationFallsBackOverDepthFormatsAndVertexProcessing) {
    struct Case {
        const char* what;
        const char* profile;
        std::function<void()> arrange;
        const char* behavior; // of the creation that succeeded
        const char* depth;
        uint32_t stencil, software;
    };
    const Case cases[] = {
        {"a pure hardware device", "full", [] {}, "behavior=0xa", "depth=D24S8", 1, 0},
        {"no pure device", "full", [] { PlatD3d9FailBehavior(D3DCREATE_PUREDEVICE, D3DERR_NOTAVAILABLE); },
         "behavior=0x2,", "depth=D24S8", 1, 0},
        {"no hardware processing", "full",
         [] { PlatD3d9FailBehavior(D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_NOTAVAILABLE); }, "behavior=0x1,",
         "depth=D24S8", 1, 1},
        {"no stencil", "full", [] { PlatD3d9FailDepthFormat(D3DFMT_D24S8, D3DERR_NOTAVAILABLE); }, "behavior=0xa",
         "depth=D16", 0, 0},
        {"no vertex shaders: software processing", "minimal", [] {}, "behavior=0x1,", "depth=D24S8", 1, 1},
    };
    for (const Case& c : cases) {
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile(c.profile);
        c.arrange();
        DxContext* context = Ready();
        ASSERT_NE(context, nullptr) << c.what;
        const std::string line = LastSuccess("CreateDevice");
        EXPECT_TRUE(Has(line, c.behavior)) << c.what << ": " << line;
        EXPECT_TRUE(Has(line, c.depth)) << c.what << ": " << line;
        EXPECT_EQ(context->stencilAvailable, c.stencil) << c.what;
        EXPECT_EQ(context->softwareVertexProcessing, c.software) << c.what;
        EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_CAPS],
                  context->adapter.devCaps | (c.stencil ? 0x200000u : 0u))
            << c.what;
        EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK) << c.what;
    }
}

TEST_F(Dx9DeviceTest, AWindowedDriverWithTheDepthFlagTriesOnlyD16) {
    PlatD3d9GetProfile()->identifier.VendorId = 0x10DE;
    PlatD3d9GetProfile()->identifier.DeviceId = 0x0324;
    PlatD3d9GetProfile()->identifier.DriverVersion = (uint64_t)5 << 48;
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->adapter.compatFlags & 0x4000);
    for (const std::string& line : Calls("CreateDevice"))
        EXPECT_FALSE(Has(line, "D24S8")) << line;
    EXPECT_EQ(context->stencilAvailable, 0u);
    Clear(GR_CLEAR_STENCIL | GR_CLEAR_COLOR);
    ASSERT_FALSE(Calls("Clear").empty());
    EXPECT_TRUE(Has(Calls("Clear").back(), "flags=0x1,")) << "the stencil clear is dropped";
}

TEST_F(Dx9DeviceTest, WhenEveryCreationFailsTheContextIsLostAndTheUpdateFails) {
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    PlatD3d9FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE, true);
    AssertCapture capture;
    EXPECT_EQ(Apply(0x80), 1u);
    DxContext* context = Dx9GetContext(kContext);
    EXPECT_EQ(context->device, nullptr);
    EXPECT_EQ(context->devLost, 1u);
    EXPECT_EQ(Calls("CreateDevice").size(), 6u) << "pure, plain and software for both depth formats";
}

TEST_F(Dx9DeviceTest, ThePresentParametersFollowTheMetrics) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        UINT interval;
        D3DMULTISAMPLE_TYPE multiSample;
        DWORD quality;
        DWORD flags;
    };
    const Case cases[] = {
        {"vertical sync unset", [] {}, D3DPRESENT_INTERVAL_DEFAULT, D3DMULTISAMPLE_NONE, 0, 0},
        {"vertical sync on", [] { Metric(GR_METRIC_VSYNC, 1); }, D3DPRESENT_INTERVAL_ONE, D3DMULTISAMPLE_NONE, 0, 0},
        {"vertical sync off", [] { Metric(GR_METRIC_VSYNC, 0); }, D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0,
         0},
        {"multisampling through quality levels", [] { Metric(GR_METRIC_MULTISAMPLE, 3); }, 0,
         D3DMULTISAMPLE_NONMASKABLE, 1, 0},
        {"no multisampling for this driver",
         [] {
             Metric(GR_METRIC_MULTISAMPLE, 3);
             PlatD3d9GetProfile()->identifier.VendorId = 0x10DE;
             PlatD3d9GetProfile()->identifier.DriverVersion = 0x0006000E000A1621ull; // 6.14.10.5665
         },
         0, D3DMULTISAMPLE_NONE, 0, 0},
        {"a lockable back buffer is not asked for on Windows 7", [] { Metric(GR_METRIC_LOCKABLE, 1); }, 0,
         D3DMULTISAMPLE_NONE, 0, 0},
        {"a lockable back buffer on Windows 98",
         [] {
             Metric(GR_METRIC_LOCKABLE, 1);
             OsSetVersionForTests(0x80000A04);
         },
         0, D3DMULTISAMPLE_NONE, 0, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
        {"a lockable back buffer on Windows XP",
         [] {
             Metric(GR_METRIC_LOCKABLE, 1);
             OsSetVersionForTests(0x0A280105);
         },
         0, D3DMULTISAMPLE_NONE, 0, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
    };
    for (const Case& c : cases) {
        s_core = FakeCore{};
        s_core.mode = GR_MODE_WINDOWED;
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("full");
        OsSetVersionForTests(0);
        c.arrange();
        DxContext* context = Ready();
        ASSERT_TRUE(context && context->device) << c.what;
        EXPECT_EQ(context->device->m_params.PresentationInterval, c.interval) << c.what;
        EXPECT_EQ(context->device->m_params.MultiSampleType, c.multiSample) << c.what;
        EXPECT_EQ(context->device->m_params.MultiSampleQuality, c.quality) << c.what;
        EXPECT_EQ(context->device->m_params.Flags, c.flags) << c.what;
        EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK) << c.what;
    }
}

TEST_F(Dx9DeviceTest, ANewDevicePublishesTheAdapterFactsAndItsStates) {
    PlatD3d9GetProfile()->identifier.VendorId = 0x10DE;
    PlatD3d9GetProfile()->identifier.DeviceId = 0x0324;
    PlatD3d9GetProfile()->identifier.DriverVersion = 0x0006000E000A1B58ull; // 6.14.10.7000
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        EXPECT_EQ(s_core.values[mode][GR_METRIC_DEVICE_ID], 0x0324u) << mode;
        EXPECT_EQ(s_core.values[mode][GR_METRIC_VENDOR_ID], 0x10DEu) << mode;
        EXPECT_EQ(s_core.values[mode][GR_METRIC_SHADER_P], 0u) << mode;
        EXPECT_EQ(s_core.values[mode][GR_METRIC_SHADER_V], 1u) << mode;
        EXPECT_EQ(s_core.values[mode][GR_METRIC_VIDEO_MEMORY], 512u << 20) << mode;
        for (unsigned metric : {17u, 18u, 20u, 21u, 25u})
            EXPECT_FALSE(s_core.notified[mode][metric]) << mode << " " << metric;
    }
    EXPECT_EQ(context->maxSkinMatrices, 67u);
    EXPECT_FALSE(LastSuccess("SetMaterial").empty());
    bool normalize = false, dither = false, viewer = false;
    for (const std::string& line : Calls("SetRenderState")) {
        normalize |= Has(line, "state=NORMALIZENORMALS, value=1)");
        dither |= Has(line, "state=DITHERENABLE, value=0)");
        viewer |= Has(line, "state=LOCALVIEWER, value=0)");
    }
    EXPECT_TRUE(normalize && dither && viewer);
    ASSERT_EQ(s_sections.size(), 1u);
    EXPECT_EQ(s_sections[0], "DirectX Device Info: VendorId    = 0x10de\r\nDeviceId    = 0x0324\r\nVersion     = "
                             "6.14.0010.7000\r\nDescription = Veldrun Direct3D 9 stand-in (full)\r\nCompat      = "
                             "0x01000001\r\nVidMem      = 512 MB\r\n");
    // Once per process: a second device adds nothing.
    EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK);
    Ready();
    EXPECT_EQ(s_sections.size(), 1u);
}

TEST_F(Dx9DeviceTest, WithoutVertexShadersThereAreNoSkinMatrices) {
    PlatD3d9UseProfile("minimal");
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->maxSkinMatrices, 0u);
}

namespace {
IDirect3DTexture9* s_defaultTexture;
void ReleaseDefaultTexture(DxContext*, int) {
    if (s_defaultTexture)
        s_defaultTexture->Release();
    s_defaultTexture = nullptr;
}
} // namespace

TEST_F(Dx9DeviceTest, AResetReleasesDefaultResourcesFirstAndTellsTheApplicationAndTheCore) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(s_core.resets, 0u) << "the first creation is no reset";
    EXPECT_TRUE(s_messages.empty());
    ASSERT_EQ(context->device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                             &s_defaultTexture, nullptr),
              D3D_OK);
    g_dxDeviceHooks.releaseTextures = ReleaseDefaultTexture;
    IDirect3DDevice9* device = context->device;
    EXPECT_EQ(Apply(0x80), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device, device) << "the device was reset, not made anew";
    EXPECT_EQ(s_defaultTexture, nullptr);
    EXPECT_TRUE(Has(LastSuccess("Reset"), "depth=D24S8"));
    EXPECT_EQ(s_messages, std::vector<uint32_t>{0x8001});
    EXPECT_EQ(s_core.resets, 1u);
}

// ---- the frame cycle -------------------------------------------------------------------------

TEST_F(Dx9DeviceTest, ASkippedPresentStillEndsTheFrame) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    Metric(GR_METRIC_FPS_LIMIT, 10);
    Apply(0x10);
    EXPECT_EQ(Present(1), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("Present").empty());
    EXPECT_TRUE(s_sleeps.empty());
    EXPECT_EQ(s_frameEnds, 1u);
    EXPECT_EQ(context->frameNumber, 2u);

    context->frameNumber = 0xFFFFFFFF;
    Present(1);
    EXPECT_EQ(context->frameNumber, 1u) << "frame numbers skip 0";
}

TEST_F(Dx9DeviceTest, ThePresentCountsTheFramesVideoMemory) {
    Metric(GR_METRIC_WIDTH, 800);
    Metric(GR_METRIC_HEIGHT, 600);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->backBufferWidth, 800u);
    ASSERT_EQ(context->backBufferHeight, 600u);
    ASSERT_EQ(IDxDeviceGetBackBufferFormat(context), (uint32_t)D3DFMT_X8R8G8B8);
    context->textureBytesThisFrame = 1000;
    Present();
    // The back buffer at 4 bytes a pixel, its surface at 32 bits, and the D24S8 depth
    // surface, which the estimate's format table leaves at 0.
    const uint64_t surfaces = 800 * 600 * 4 + 800 * 600 * 32 / 8;
    EXPECT_EQ(s_core.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    EXPECT_EQ(s_core.counters[GR_COUNTER_VIDMEM_TOTAL], surfaces + 1000);
    EXPECT_EQ(context->textureBytesThisFrame, 0u);
}

TEST_F(Dx9DeviceTest, PacingSleepsWhatIsLeftOfTheFrameInterval) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    Metric(GR_METRIC_FPS_LIMIT, 62); // 16 ms
    Apply(0x10);
    EXPECT_EQ(context->frameInterval, 16u);
    Present();
    s_sleeps.clear();
    s_fileTime += 5 * 10000; // 5 ms
    Present();
    EXPECT_EQ(s_sleeps, std::vector<uint32_t>{11});
    s_sleeps.clear();
    s_fileTime += 20 * 10000;
    Present();
    EXPECT_TRUE(s_sleeps.empty()) << "a late frame does not sleep";
}

TEST_F(Dx9DeviceTest, ALostDeviceIsRestoredByTheNextClear) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    PlatD3d9FailCall("Present", 1, D3DERR_DEVICELOST, false);
    EXPECT_EQ(Present(), (uint32_t)DDI_OK) << "lost counts as done";
    EXPECT_EQ(context->devLost, 1u);
    PlatD3d9LogClear();
    EXPECT_EQ(Clear(GR_CLEAR_COLOR), (uint32_t)DDI_OK);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_FALSE(LastSuccess("Reset").empty());
    EXPECT_EQ(Calls("Clear").size(), 1u);

    // A device that cannot be reset: the clear answers lost and clears nothing.
    PlatD3d9FailCall("Present", 1, D3DERR_DEVICELOST, false);
    Present();
    PlatD3d9FailCall("Reset", 1, D3DERR_DEVICELOST, true);
    PlatD3d9LogClear();
    std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR, 0});
    uint32_t consumed = 0;
    EXPECT_EQ(Dx9DdiDispatch(kContext, context, clear.data(), (uint32_t)clear.size(), &consumed),
              (uint32_t)DDI_DEVICE_LOST);
    EXPECT_TRUE(Calls("Clear").empty());
    EXPECT_EQ(context->devLost, 1u);
}

TEST_F(Dx9DeviceTest, ADriverErrorAsksTheApplicationToRestoreAtTheNextPresent) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    IDxDeviceRequestRestore(context);
    Present();
    EXPECT_EQ(context->needsRestore, 0u);
    EXPECT_EQ(s_messages, std::vector<uint32_t>{0x8000});
}
