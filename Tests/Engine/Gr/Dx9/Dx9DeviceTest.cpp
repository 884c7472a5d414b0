// The device context, its frame cycle and the game window, over the Direct3D 9
// stand-in and the headless window model: device creation and reset with their
// fall-backs, presenting and pacing, loss and restoration, the simple commands, the
// window rectangle and the mode switches the window procedure makes.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Ime/PlatImm.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace Dx9DeviceTestLocal {

namespace {

// ---- the core's side of the callback table ----------------------------------------------
struct FakeCore {
    // Both indexes are needed because the core keeps separate metrics for each display mode. An
    // entry that nobody wrote reads as 0 here, so `set` has to be asked when 0 and "not set" mean
    // different things.
    uint32_t values[GR_MODES][GR_METRICS];
    bool set[GR_MODES][GR_METRICS];
    // Sticky: once a write with notify has been seen, a later quiet write does not clear it. A
    // test that wants to look at new writes alone assigns a fresh FakeCore first.
    bool notified[GR_MODES][GR_METRICS];
    unsigned mode;
    uint32_t resets;
    uint64_t counters[32];
};
FakeCore s_core;

int GetMetric(uint32_t, unsigned metric, uint32_t* value) {
    // A mode outside the table reads the windowed row, which keeps the index inside the array
    // whatever SetMode has stored.
    const unsigned mode = s_core.mode < GR_MODES ? s_core.mode : GR_MODE_WINDOWED;
    // An unset metric answers 0 and leaves the caller's value untouched. This is how the back end
    // can tell "vertical sync unset" from "vertical sync set to 0", two cases that give different
    // present intervals.
    if (metric >= GR_METRICS || !s_core.set[mode][metric])
        return 0;
    *value = s_core.values[mode][metric];
    return 1;
}
void SetMetric(uint32_t, unsigned mode, unsigned metric, uint32_t value, int notify) {
    // ASSERT_LT returns from this void function on failure, so a bad mode or metric fails the test
    // without writing outside the arrays.
    ASSERT_LT(mode, GR_MODES);
    ASSERT_LT(metric, GR_METRICS);
    s_core.values[mode][metric] = value;
    s_core.set[mode][metric] = true;
    // The notify argument is kept apart from the value, because a notifying write raises change
    // bits in the core while a quiet one just stores a fact. Tests check which of the two the back
    // end chose.
    s_core.notified[mode][metric] |= notify != 0;
}
int GetMode(uint32_t, unsigned* mode) {
    *mode = s_core.mode;
    return 1;
}
void SetMode(uint32_t, unsigned mode, int) {
    // The mode is stored unchecked; the callback's last argument is ignored. The change reaches a
    // context's devMode with an update, as the hidden-mode test does with Apply(0x80).
    s_core.mode = mode;
}
const char* Title(uint32_t) {
    return "Veldrun";
}
void NoteReset(uint32_t) {
    ++s_core.resets;
}
void AddCounter(unsigned counter, uint32_t amount) {
    // Counters from 32 up are dropped, so a counter this array has no room for cannot write past
    // its end.
    if (counter < 32)
        s_core.counters[counter] += amount;
}

// Sets a metric as if the core already had it. It bypasses SetMetric and leaves `notified` alone,
// so a notification seen later must have come from the back end. The back end takes the value in
// at the next Apply whose flags cover it.
void Metric(unsigned metric, uint32_t value, unsigned mode = GR_MODE_WINDOWED) {
    s_core.values[mode][metric] = value;
    s_core.set[mode][metric] = true;
}

// ---- what the back end hands to its neighbours ------------------------------------------
std::vector<uint32_t> s_sleeps;
// Each entry is a whole report section as "title: text", so one string comparison covers both
// parts.
std::vector<std::string> s_sections;
std::vector<uint32_t> s_messages; // the back end's own messages (0x8000 and up) to the input layer
uint32_t s_frameEnds;

// Records the wait without waiting and without moving the fake clock. A test that needs the slept
// time to pass adds it to s_fileTime itself.
void RecordSleep(uint32_t ms) {
    s_sleeps.push_back(ms);
}
void RecordSection(const char* title, const char* text) {
    s_sections.push_back(std::string(title) + ": " + text);
}
intptr_t RecordInput(uint32_t, uint32_t message, uintptr_t, intptr_t) {
    // Ordinary window messages also come through this hook. Filtering them out lets the tests
    // compare the whole list with the one or two private messages they expect.
    if (message >= PLAT_WM_PRIVATE)
        s_messages.push_back(message);
    return 0;
}
void CountFrameEnd(DxContext*) {
    ++s_frameEnds;
}

// A reference, not a copy: adding to it moves the clock that the back end reads. The unit is 100
// nanoseconds, so 10000 is one millisecond.
uint64_t& s_fileTime = dx9test::s_fakeFileTime;
const ExeClockSource& kClock = dx9test::kFakeClock;

using dx9test::Calls;
using dx9test::Has;

// Searches the call log for the last successful call of a method. Fall-backs leave refused tries
// in the same log, so the last line overall need not be the one that took effect. The result is
// empty when no call succeeded, which some tests use as the check itself.
std::string LastSuccess(const char* method) {
    std::string found;
    for (const std::string& line : Calls(method))
        if (line.find("-> D3D_OK") != std::string::npos)
            found = line;
    return found;
}

using dx9test::kContext;

class Dx9DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the hooks, the object count and the core are set up, so that what
        // follows describes this test alone. Tests that need further hooks install them after
        // SetUp.
        dx9test::ResetBackEnd("full");
        g_dxDeviceHooks.sleep = RecordSleep;
        g_dxDeviceHooks.addReportSection = RecordSection;
        g_dxDeviceHooks.inputMessage = RecordInput;
        g_dxDeviceHooks.bufferFrameEnd = CountFrameEnd;
        m_aliveBefore = PlatD3d9AliveCount();
        s_core = FakeCore{};
        // FakeCore{} zeroes the mode as well, so it is named here explicitly instead of relying on
        // which mode has the value 0. Tests that replace s_core midway repeat this line.
        s_core.mode = GR_MODE_WINDOWED;
        s_sleeps.clear();
        s_sections.clear();
        s_messages.clear();
        s_frameEnds = 0;
        s_fileTime = 1000000000ull;
        ExeTimeSetClockSource(&kClock);
        // The table gets its full size here, so filling an entry later does not move the storage
        // whose address Create hands over. Entries not filled stay null; a test that needs another
        // callback, such as the texture fill or the parent window, sets it before it creates the
        // context.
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
        // The back end is ended while the fake clock and the hooks are still in place, since
        // ending a context can still call them. The object count taken in SetUp is the mark
        // against which leftovers are measured.
        dx9test::EndBackEnd(m_aliveBefore);
        ExeTimeSetClockSource(nullptr);
        dx9test::ClearBackEnd();
    }

    static std::vector<uint8_t> Record(uint32_t type, uint32_t size, std::vector<uint32_t> words = {}) {
        return dx9test::Record(type, size, std::move(words));
    }
    static uint32_t Run(const std::vector<uint8_t>& bytes) { return dx9test::RunRecords(bytes); }
    uint32_t Create(uint32_t adapter = 0) {
        std::vector<uint8_t> bytes = Record(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE, {adapter});
        // The words of a record are 32 bits wide, so a pointer cannot be passed among them; it is
        // written into the finished record at its own offset. The floats and pointers of other
        // records are added the same way.
        DdiPutPtr(bytes.data(), DdiCreateContext::TABLE_PTR, m_table.data());
        return Run(bytes);
    }
    // The flags choose what the update does. In these tests 0x80 carries a mode change and makes
    // or resets the device, 0x10 takes in the frame limit, 0x400 places the window, 0x80000 added
    // to it puts the window at the top, and 0x10000 sets the title.
    static uint32_t Apply(uint32_t flags) { return Run(Record(DDI_CMD_APPLY_CHANGES, DdiApplyChanges::SIZE, {flags})); }
    static uint32_t Clear(uint32_t flags, uint32_t color = 0xFF102030) {
        return Run(Record(DDI_CMD_CLEAR, DdiClear::SIZE, {flags, color}));
    }
    // A non-zero skip ends the frame without showing it: no Present call reaches the device and no
    // pacing takes place.
    static uint32_t Present(uint32_t skip = 0) { return Run(Record(DDI_CMD_PRESENT, DdiPresent::SIZE, {skip})); }
    // A context with a device: created, then the first update with a mode change.
    DxContext* Ready() {
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one. The pointer may therefore be null, and callers check it
        // before use.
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
        // The message is handled before this returns, so its effects can be checked on the next
        // line. The result is what the window procedure answered.
        return PlatWindowSendMessage(context->devWindow, message, wParam, lParam);
    }
    std::vector<DdiCallback> m_table;
    UINT m_aliveBefore = 0;
};

} // namespace

// ---- creation and reset ----------------------------------------------------------------------

TEST_F(Dx9DeviceTest, TheContextHasAWindowedGameWindowAndNoDeviceUntilTheFirstUpdate) {
    // Creating the context makes the window but no Direct3D device. The device comes with the
    // first update, because its parameters depend on metrics that the core may still change in
    // between.
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    DxContext* context = Dx9GetContext(kContext);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->device, nullptr);
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_WINDOWED);
    EXPECT_EQ(context->frameNumber, 1u);
    EXPECT_EQ(IDxDeviceGetShownCount(), 1u);
    // The callback is a plain function pointer and cannot capture, so the window to look for and
    // the answers travel together through its data pointer.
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
    // The order is left, top, right, bottom; the two sides share one width.
    const int32_t frame[4] = {PLAT_FRAME_SIDE, PLAT_FRAME_TOP, PLAT_FRAME_SIDE, PLAT_FRAME_BOTTOM};
    EXPECT_EQ(std::vector<int32_t>(context->frameWidths, context->frameWidths + 4),
              std::vector<int32_t>(frame, frame + 4))
        << "the frame is measured at creation";
    int32_t outer[4];
    ASSERT_TRUE(PlatWindowGetWindowRect(context->devWindow, outer));
    EXPECT_EQ(std::vector<int32_t>(outer, outer + 4), (std::vector<int32_t>{0, 0, 1024, 768}))
        << "the window covers the work area";

    // The first update makes the device. The frame number stays 1 afterwards, because presents
    // advance it and updates do not.
    EXPECT_EQ(Apply(0x80), (uint32_t)DDI_OK);
    EXPECT_NE(context->device, nullptr);
    EXPECT_EQ(context->frameNumber, 1u);
}

// Each failure comes at a different depth of the creation, so together they check that every step
// taken before it is undone: the context entry, the binding's reference, the library's reference
// and the count of shown windows.
TEST_F(Dx9DeviceTest, CreatingAContextFailsWithoutTheLibraryTheAdapterOrTheWindow) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint32_t adapter;
        uint32_t expected;
    };
    const Case cases[] = {
        {"no library", [] { PlatD3d9HideLibrary("d3d9.dll", true); }, 0, DDI_NO_LIBRARY},
        {"an adapter beyond the list", [] {}, 3, DDI_NO_DEVICE},
        {"no window", [] { PlatWindowFailCreations(1); }, 0, DDI_NO_DEVICE},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(Create(c.adapter), c.expected) << c.what;
        EXPECT_EQ(Dx9GetContext(kContext), nullptr) << c.what;
        EXPECT_EQ(DxBindGetRefCount(), 0u) << c.what;
        EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 0u) << c.what;
        EXPECT_EQ(IDxDeviceGetShownCount(), 0u) << c.what;
        // Both faults are lifted after every case, whichever one was arranged, so that the next
        // case and the final creation meet none but their own.
        PlatD3d9HideLibrary("d3d9.dll", false);
        PlatWindowFailCreations(0);
    }
    EXPECT_EQ(Create(), (uint32_t)DDI_OK) << "nothing of the failures stays behind";
}

// Two fall-backs are crossed here. Vertex processing goes from pure hardware (0xa) over plain
// hardware (0x2) to software (0x1), and the depth format from D24S8 to D16. Stencil is available
// exactly when D24S8 was granted.
TEST_F(Dx9DeviceTest, DeviceCreationFallsBackOverDepthFormatsAndVertexProcessing) {
    struct Case {
        const char* what;
        const char* profile;
        std::function<void()> arrange;
        const char* behavior; // of the creation that succeeded
        const char* depth;
        uint32_t stencil, software;
    };
    // The comma after 0x2 and 0x1 is part of the searched text. Without it "behavior=0x1" would
    // also match a longer number that begins with the same digit.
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
        // The order matters: the reset drops the refusals of the previous case, the profile sets
        // the driver's abilities, and the arrangement then takes something away from them.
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
        // The stencil bit 0x200000 is added when the capabilities are published and is not part of
        // devCaps. The case that ends up with D16 therefore publishes devCaps unchanged.
        EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_CAPS],
                  context->adapter.devCaps | (c.stencil ? 0x200000u : 0u))
            << c.what;
        // All cases use the same context id, so the context has to go before the next Ready can
        // create it again.
        EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK) << c.what;
    }
}

TEST_F(Dx9DeviceTest, AWindowedDriverWithTheDepthFlagTriesOnlyD16) {
    PlatD3d9GetProfile()->identifier.VendorId = 0x10DE;
    PlatD3d9GetProfile()->identifier.DeviceId = 0x0324;
    // The driver version is four 16-bit parts with the first one on top, so a 5 shifted by 48
    // means 5.0.0.0. Vendor, device and version together give the compatibility flag checked
    // below.
    PlatD3d9GetProfile()->identifier.DriverVersion = (uint64_t)5 << 48;
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->adapter.compatFlags & 0x4000);
    for (const std::string& line : Calls("CreateDevice"))
        EXPECT_FALSE(Has(line, "D24S8")) << line;
    EXPECT_EQ(context->stencilAvailable, 0u);
    // Colour and stencil are requested, but a D16 depth buffer has no stencil bits. The stencil
    // flag has to be taken out before the call and the colour flag must survive, which leaves 0x1.
    Clear(GR_CLEAR_STENCIL | GR_CLEAR_COLOR);
    ASSERT_FALSE(Calls("Clear").empty());
    EXPECT_TRUE(Has(Calls("Clear").back(), "flags=0x1,")) << "the stencil clear is dropped";
}

TEST_F(Dx9DeviceTest, WhenEveryCreationFailsTheContextIsLostAndTheUpdateFails) {
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    // With true as the last argument the failure is lasting: every try from the first on is
    // refused, not just one. This drives the creation through its whole list of fall-backs.
    PlatD3d9FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE, true);
    AssertCapture capture;
    EXPECT_EQ(Apply(0x80), 1u);
    DxContext* context = Dx9GetContext(kContext);
    EXPECT_EQ(context->device, nullptr);
    // The context ends up with a null device and marked as lost at the same time. Code that sees
    // devLost cannot conclude that there is a device to reset.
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
    // A 0 in the interval column is D3DPRESENT_INTERVAL_DEFAULT, the result of leaving vertical
    // sync unset. Quality is 0 wherever multisampling is not used.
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
             // The parts are read off in hexadecimal: 0006 is 6, 000E is 14, 000A is 10 and 1621
             // is 5665. Vendor and version are both set, since the refusal of multisampling
             // depends on the driver.
             PlatD3d9GetProfile()->identifier.DriverVersion = 0x0006000E000A1621ull; // 6.14.10.5665
         },
         0, D3DMULTISAMPLE_NONE, 0, 0},
        {"a lockable back buffer is not asked for on Windows 7", [] { Metric(GR_METRIC_LOCKABLE, 1); }, 0,
         D3DMULTISAMPLE_NONE, 0, 0},
        {"a lockable back buffer on Windows 98",
         [] {
             Metric(GR_METRIC_LOCKABLE, 1);
             // The word is laid out like the result of GetVersion: the lowest byte is the major
             // version 4, the next byte 0x0A is the minor version 10, and the top bit marks the
             // Windows 9x family.
             OsSetVersionForTests(0x80000A04);
         },
         0, D3DMULTISAMPLE_NONE, 0, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
        {"a lockable back buffer on Windows XP",
         [] {
             Metric(GR_METRIC_LOCKABLE, 1);
             // The lowest byte is major version 5, the next is minor version 1, and the upper half
             // 0x0A28 is build 2600. The top bit is clear, as on the NT family.
             OsSetVersionForTests(0x0A280105);
         },
         0, D3DMULTISAMPLE_NONE, 0, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
    };
    for (const Case& c : cases) {
        // The core is replaced for each case because metrics last. Vertical sync set to 0 by one
        // case would otherwise still give an immediate interval in all the later ones.
        s_core = FakeCore{};
        s_core.mode = GR_MODE_WINDOWED;
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("full");
        OsSetVersionForTests(0);
        // The arrangement runs last because some cases edit the current profile or the version,
        // and the lines above would overwrite that.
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
    // The facts are written to the metrics of every mode, not just the current one, so a later
    // mode switch finds them in place. They are written quietly, because they describe the adapter
    // and ask the core for no change.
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
    // The three states are looked for in any order and anywhere in the log. This proves that each
    // was set to the value once, not that it was the last value.
    bool normalize = false, dither = false, viewer = false;
    for (const std::string& line : Calls("SetRenderState")) {
        normalize |= Has(line, "state=NORMALIZENORMALS, value=1)");
        dither |= Has(line, "state=DITHERENABLE, value=0)");
        viewer |= Has(line, "state=LOCALVIEWER, value=0)");
    }
    EXPECT_TRUE(normalize && dither && viewer);
    ASSERT_EQ(s_sections.size(), 1u);
    // The version is printed with its third part padded to four digits, so 6.14.10.7000 becomes
    // 6.14.0010.7000. The memory is shown in megabytes, while the metric above holds bytes (512 <<
    // 20).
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
// The test owns this reference and hands the duty of releasing it to the hook below.
IDirect3DTexture9* s_defaultTexture;
void ReleaseDefaultTexture(DxContext*, int) {
    // The pointer is cleared after the release, so a further call of the hook finds null and does
    // not release the texture twice.
    if (s_defaultTexture)
        s_defaultTexture->Release();
    s_defaultTexture = nullptr;
}
} // namespace

// Direct3D 9 refuses a Reset while resources of the default pool are alive. The texture made here
// stands in the way until the releaseTextures hook lets it go, so the reset succeeds only if the
// hook is called before it.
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
    // Seeing D24S8 here shows that the first try went through. A reset that was refused at first
    // would have gone on to the D16 fall-back.
    EXPECT_TRUE(Has(LastSuccess("Reset"), "depth=D24S8"));
    // 0x8001 is the notice sent after a reset; 0x8000, in the driver error test, asks for a
    // restore. The first creation sends neither of them.
    EXPECT_EQ(s_messages, std::vector<uint32_t>{0x8001});
    EXPECT_EQ(s_core.resets, 1u);
}

// ---- the frame cycle -------------------------------------------------------------------------

TEST_F(Dx9DeviceTest, ASkippedPresentStillEndsTheFrame) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // A limit of 10 frames a second gives an interval of 100 ms. The clock stands still, so a
    // present that was paced would have to sleep; the empty sleep list below shows that skipping
    // goes past the pacing.
    Metric(GR_METRIC_FPS_LIMIT, 10);
    Apply(0x10);
    EXPECT_EQ(Present(1), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("Present").empty());
    EXPECT_TRUE(s_sleeps.empty());
    EXPECT_EQ(s_frameEnds, 1u);
    EXPECT_EQ(context->frameNumber, 2u);

    // Adding 1 to this value overflows to 0, and the counter then moves on to 1.
    context->frameNumber = 0xFFFFFFFF;
    Present(1);
    EXPECT_EQ(context->frameNumber, 1u) << "frame numbers skip 0";
}

TEST_F(Dx9DeviceTest, ThePresentCountsTheFramesVideoMemory) {
    // The size is set before Ready, so that the device is created with it and the byte counts
    // below can be worked out.
    Metric(GR_METRIC_WIDTH, 800);
    Metric(GR_METRIC_HEIGHT, 600);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->backBufferWidth, 800u);
    ASSERT_EQ(context->backBufferHeight, 600u);
    ASSERT_EQ(IDxDeviceGetBackBufferFormat(context), (uint32_t)D3DFMT_X8R8G8B8);
    // This frame held the back-buffer surface (32 bits a pixel) and the main depth
    // surface (D24S8, which the estimate's format table leaves at 0).
    ASSERT_NE(IDxDeviceGetBackBufferSurface(context), nullptr);
    ASSERT_NE(IDxDeviceGetMainDepthSurface(context), nullptr);
    context->textureBytesThisFrame = 1000;
    Present();
    const uint64_t backBuffer = 800 * 600 * 4;
    EXPECT_EQ(s_core.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    // The colour buffer counts twice: 800 * 600 * 4 = 1920000 bytes for the back buffer itself,
    // and the same again for its surface held during the frame. With 1000 bytes of textures the
    // total is 3841000.
    EXPECT_EQ(s_core.counters[GR_COUNTER_VIDMEM_TOTAL], backBuffer + 800 * 600 * 32 / 8 + 1000);
    EXPECT_EQ(context->textureBytesThisFrame, 0u);
    EXPECT_EQ(context->backBufferSurface, nullptr) << "the present lets the frame's surfaces go";
    EXPECT_EQ(context->mainDepthSurface, nullptr);

    // A frame that held no surface counts the back buffer alone.
    s_core.counters[GR_COUNTER_VIDMEM_TOTAL] = 0;
    Present();
    EXPECT_EQ(s_core.counters[GR_COUNTER_VIDMEM_TOTAL], backBuffer);
}

TEST_F(Dx9DeviceTest, CachedSurfacesAreKeptUntilTheirReleaseAndNeverStopAReset) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The context keeps the reference and the test does not release it. The second request must
    // give the same pointer, otherwise each request in a frame would cost another fetch and
    // another reference.
    IDirect3DSurface9* backBuffer = IDxDeviceGetBackBufferSurface(context);
    ASSERT_NE(backBuffer, nullptr);
    EXPECT_EQ(IDxDeviceGetBackBufferSurface(context), backBuffer) << "fetched once a frame";
    ASSERT_NE(IDxDeviceGetMainDepthSurface(context), nullptr);
    IDirect3DSurface9* capture = IDxDeviceGetCaptureSurface(context, 64, 32, D3DFMT_A8R8G8B8);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(IDxDeviceGetCaptureSurface(context, 64, 32, D3DFMT_A8R8G8B8), capture) << "the same size is kept";
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(capture->GetDesc(&desc), D3D_OK);
    // The capture surface lives in system memory, which Direct3D 9 requires of the target when it
    // copies a render target back for reading.
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // The context holds one capture surface. A request for another size replaces it, so the
    // pointer from the earlier request is overwritten here and no longer used.
    capture = IDxDeviceGetCaptureSurface(context, 128, 32, D3DFMT_A8R8G8B8);
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(capture->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 128u) << "another size is made anew";

    // The stand-in refuses a reset while outside references to the device's own
    // surfaces live: the reset's release of the targets makes it possible.
    IDirect3DDevice9* device = context->device;
    EXPECT_EQ(Apply(0x80), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device, device);
    // The reset must succeed at the first try, with the device and D24S8 kept, and all three
    // cached pointers must be null afterwards. A pointer left behind would refer to a surface that
    // the reset has ended.
    EXPECT_FALSE(context->devLost);
    EXPECT_TRUE(Has(LastSuccess("Reset"), "depth=D24S8"));
    EXPECT_EQ(context->backBufferSurface, nullptr);
    EXPECT_EQ(context->mainDepthSurface, nullptr);
    EXPECT_EQ(context->captureSurface, nullptr);
    // What is held at the context's end goes with it (the fixture checks that no
    // Direct3D object is left behind).
    EXPECT_NE(IDxDeviceGetBackBufferSurface(context), nullptr);
    EXPECT_NE(IDxDeviceGetCaptureSurface(context, 16, 16, D3DFMT_X8R8G8B8), nullptr);
}

TEST_F(Dx9DeviceTest, PacingSleepsWhatIsLeftOfTheFrameInterval) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // 1000 / 62 is 16.1, cut down to whole milliseconds. Apply(0x10) turns the metric into the
    // interval; setting the metric alone changes nothing.
    Metric(GR_METRIC_FPS_LIMIT, 62); // 16 ms
    Apply(0x10);
    EXPECT_EQ(context->frameInterval, 16u);
    // This present gives the next one a time to measure from. Whatever it slept itself is of no
    // interest and is cleared.
    Present();
    s_sleeps.clear();
    s_fileTime += 5 * 10000; // 5 ms
    Present();
    // 5 ms of the 16 have passed, so 11 remain to be slept.
    EXPECT_EQ(s_sleeps, std::vector<uint32_t>{11});
    s_fileTime += 11 * 10000; // the sleep's time (this clock moves only when the test moves it)
    s_sleeps.clear();
    // With the slept 11 ms already added, at least 20 ms have passed since the last frame. That is
    // more than the interval of 16, so nothing is left to wait for.
    s_fileTime += 20 * 10000;
    Present();
    EXPECT_TRUE(s_sleeps.empty()) << "a late frame does not sleep";
}

TEST_F(Dx9DeviceTest, ALostDeviceIsRestoredByTheNextClear) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // With false as the last argument the failure happens once. The device then works again, so
    // the restoration by the next Clear can succeed.
    PlatD3d9FailCall("Present", 1, D3DERR_DEVICELOST, false);
    EXPECT_EQ(Present(), (uint32_t)DDI_OK) << "lost counts as done";
    EXPECT_EQ(context->devLost, 1u);
    // The log is emptied so that the Reset and the single Clear found below must both come from
    // the next command. That command first restores the device and then still carries out its own
    // clear.
    PlatD3d9LogClear();
    EXPECT_EQ(Clear(GR_CLEAR_COLOR), (uint32_t)DDI_OK);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_FALSE(LastSuccess("Reset").empty());
    EXPECT_EQ(Calls("Clear").size(), 1u);

    // A device that cannot be reset: the clear answers lost and clears nothing.
    PlatD3d9FailCall("Present", 1, D3DERR_DEVICELOST, false);
    Present();
    // This failure lasts, because a single one would be made good by the reset's second try with
    // the other depth format.
    PlatD3d9FailCall("Reset", 1, D3DERR_DEVICELOST, true);
    PlatD3d9LogClear();
    std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR, 0});
    uint32_t consumed = 0;
    // The command is dispatched directly to see its own result code. A lost device answers
    // DDI_DEVICE_LOST, whereas a context that never had a device answers DDI_NO_DEVICE.
    EXPECT_EQ(Dx9DdiDispatch(kContext, context, clear.data(), (uint32_t)clear.size(), &consumed),
              (uint32_t)DDI_DEVICE_LOST);
    EXPECT_TRUE(Calls("Clear").empty());
    EXPECT_EQ(context->devLost, 1u);
}

TEST_F(Dx9DeviceTest, ADriverErrorAsksTheApplicationToRestoreAtTheNextPresent) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The request just sets a flag. The message goes out with the next present, which also clears
    // the flag, so one request leads to one message.
    IDxDeviceRequestRestore(context);
    Present();
    EXPECT_EQ(context->needsRestore, 0u);
    EXPECT_EQ(s_messages, std::vector<uint32_t>{0x8000});
}

// ---- the simple commands ---------------------------------------------------------------------

TEST_F(Dx9DeviceTest, ClearFlagsFollowTheRequestTheStencilBufferAndTheDriver) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* what;
        uint32_t bits;
        uint32_t stencil, compat;
        const char* flags;
    };
    const Case cases[] = {
        {"colour", GR_CLEAR_COLOR, 1, 0, "flags=0x1,"},
        {"depth", GR_CLEAR_DEPTH, 1, 0, "flags=0x2,"},
        {"all three", GR_CLEAR_COLOR | GR_CLEAR_DEPTH | GR_CLEAR_STENCIL, 1, 0, "flags=0x7,"},
        {"stencil without a stencil buffer", GR_CLEAR_DEPTH | GR_CLEAR_STENCIL, 0, 0, "flags=0x2,"},
        {"a driver that always clears the colour", GR_CLEAR_DEPTH, 1, 0x80000, "flags=0x3,"},
    };
    // The flags found at creation are kept and each case adds its own bit to them. Otherwise the
    // 0x80000 of one case would stay on for the next.
    const uint32_t compat = context->adapter.compatFlags;
    for (const Case& c : cases) {
        context->stencilAvailable = c.stencil;
        // The fields are set directly instead of creating a device for each combination. In
        // Direct3D the clear flags are 1 for the colour target, 2 for depth and 4 for stencil, so
        // a depth clear on the driver with 0x80000 becomes 0x3.
        context->adapter.compatFlags = compat | c.compat;
        PlatD3d9LogClear();
        EXPECT_EQ(Clear(c.bits, 0xFF336699), (uint32_t)DDI_OK) << c.what;
        ASSERT_EQ(Calls("Clear").size(), 1u) << c.what;
        EXPECT_TRUE(Has(Calls("Clear")[0], c.flags)) << c.what << ": " << Calls("Clear")[0];
        EXPECT_TRUE(Has(Calls("Clear")[0], "color=0xff336699")) << c.what;
    }
}

TEST_F(Dx9DeviceTest, ClearWithoutADeviceIsReported) {
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    // The capture has to exist before the command runs, since it is what collects the failed
    // assertion that is looked for afterwards.
    AssertCapture capture;
    DxContext* context = Dx9GetContext(kContext);
    std::vector<uint8_t> clear = Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR, 0});
    uint32_t consumed = 0;
    EXPECT_EQ(Dx9DdiDispatch(kContext, context, clear.data(), (uint32_t)clear.size(), &consumed),
              (uint32_t)DDI_NO_DEVICE);
    EXPECT_TRUE(capture.Saw("context->device"));
}

TEST_F(Dx9DeviceTest, HazeIsOffWithoutARangeAndHeightHazeObeysTheDriver) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    auto haze = [](uint32_t color, float nearZ, float farZ) {
        // The colour goes in as a word; the two distances are floats and are written at their
        // offsets once the record has been built.
        std::vector<uint8_t> record = Record(DDI_CMD_HAZE, DdiHaze::SIZE, {color});
        DdiPutF32(record.data(), DdiHaze::NEAR, nearZ);
        DdiPutF32(record.data(), DdiHaze::FAR, farZ);
        return Run(record);
    };
    struct Case {
        float nearZ, farZ;
        uint32_t enabled;
    };
    // Haze needs a far distance greater than the near one. With 10 and 5 the range is negative and
    // haze goes off, while a near distance of 0 is valid as long as far lies beyond it.
    const Case cases[] = {{10, 0, 0}, {10, 5, 0}, {10, 110, 1}, {0, 50, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(haze(0x80FF8000, c.nearZ, c.farZ), (uint32_t)DDI_OK);
        EXPECT_EQ(context->hazeEnabled, c.enabled) << c.nearZ << " " << c.farZ;
    }
    haze(0x80FF8000, 10, 110);
    EXPECT_EQ(context->hazeRange[0], 10.0f);
    EXPECT_EQ(context->hazeRange[1], 110.0f);
    // The last two entries hold 1 / (far - near) and far / (far - near), here 0.01 and 1.1. With
    // them 1.1 - 0.01 * z is 1 at the near distance 10 and 0 at the far distance 110.
    EXPECT_EQ(context->hazeRange[2], 1.0f / 100.0f);
    EXPECT_EQ(context->hazeRange[3], 110.0f / 100.0f);
    // The word is alpha, red, green, blue. Red 0xFF becomes 1, green 0x80 becomes 128 / 255 and
    // blue 0. The alpha 0x80 is replaced by 1 in the float colour but kept in hazeColorWord.
    EXPECT_EQ(context->hazeColor[0], 1.0f);
    EXPECT_EQ(context->hazeColor[1], 128.0f / 255.0f);
    EXPECT_EQ(context->hazeColor[2], 0.0f);
    EXPECT_EQ(context->hazeColor[3], 1.0f);
    EXPECT_EQ(context->hazeColorWord, 0x80FF8000u);

    auto height = [](float low, float high) {
        std::vector<uint8_t> record = Record(DDI_CMD_HAZE_HEIGHT, DdiHazeHeight::SIZE);
        DdiPutF32(record.data(), DdiHazeHeight::LOW, low);
        DdiPutF32(record.data(), DdiHazeHeight::HIGH, high);
        return Run(record);
    };
    height(100, 300);
    EXPECT_EQ(context->heightHazeEnabled, 1u);
    EXPECT_EQ(context->heightHaze[1], 1.0f / 400.0f);
    EXPECT_EQ(context->heightHaze[3], 300.0f / 200.0f);
    // Equal heights leave a range of zero, which would be a division by zero in the scale, so the
    // height haze is switched off instead.
    height(300, 300);
    EXPECT_EQ(context->heightHazeEnabled, 0u);
    context->adapter.compatFlags |= 0x8;
    height(100, 300);
    EXPECT_EQ(context->heightHazeEnabled, 0u) << "this driver ignores height haze";
}

TEST_F(Dx9DeviceTest, DisablingCapabilitiesAndTheDriverInformation) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->adapter.devCaps & 0x400000);
    EXPECT_EQ(Run(Record(DDI_CMD_DISABLE_CAPS, DdiDisableCaps::SIZE, {0x800000})), (uint32_t)DDI_OK);
    // One bit was named in the command and two are gone: taking away 0x800000 also removes
    // 0x400000. The published value is refreshed at the same time, with the stencil bit added as
    // at creation.
    EXPECT_EQ(context->adapter.devCaps & (0x800000 | 0x400000), 0u) << "vertex shaders go with their use";
    EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_CAPS], context->adapter.devCaps | 0x200000);
    {
        AssertCapture capture;
        // Not every capability may be switched off. A bit outside the permitted set is reported by
        // an assertion.
        Run(Record(DDI_CMD_DISABLE_CAPS, DdiDisableCaps::SIZE, {0x1}));
        EXPECT_TRUE(capture.Saw("cmd.disabledDevCaps & allowDisable"));
    }

    struct Case {
        uint32_t compat;
        uint32_t capacity;
        uint32_t current;
        std::u16string name;
    };
    StrCopy(context->adapter.vendorName, u"NVIDIA", DX_VENDOR_NAME_CHARS);
    const uint32_t compat = context->adapter.compatFlags;
    // A capacity of 4 holds three characters and the terminator, so "NVIDIA" is cut to "NVI". The
    // compatibility bit 0x400000 makes the driver count as not current and leaves the name alone.
    const Case cases[] = {{0, 32, 1, u"NVIDIA"}, {0x400000, 32, 0, u"NVIDIA"}, {0, 4, 1, u"NVI"}};
    for (const Case& c : cases) {
        context->adapter.compatFlags = compat | c.compat;
        // The command answers 0 or 1, so starting from 7 shows that the result was really written.
        uint32_t current = 7;
        char16_t name[40];
        // The buffer is longer than the largest capacity used, 40 against 32, so the character
        // right after the capacity can be read and must still be the filler.
        for (char16_t& ch : name)
            ch = u'#';
        std::vector<uint8_t> record = Record(DDI_CMD_DRIVER_INFO, DdiDriverInfo::SIZE);
        DdiPutPtr(record.data(), DdiDriverInfo::RESULT_PTR, &current);
        DdiPutU32(record.data(), DdiDriverInfo::CAPACITY, c.capacity);
        DdiPutPtr(record.data(), DdiDriverInfo::BUFFER_PTR, name);
        EXPECT_EQ(Run(record), (uint32_t)DDI_OK);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(name[c.capacity], u'#') << "nothing past the capacity";
    }
}

// ---- the game window -------------------------------------------------------------------------

TEST_F(Dx9DeviceTest, TheWindowRectangleCoversOrStaysInsideTheWorkArea) {
    PlatWindowSetScreenSize(1280, 1024);
    // The numbers are left, top, right and bottom, so the work area is 960 high. The top frame is
    // 31, which explains the limits below: the top stops at 40 + 31 = 71, a window dragged left at
    // 31 - 640 = -609, one dragged right at 1280 - 31 = 1249, and the greatest height is 960 - 31
    // = 929.
    PlatWindowSetWorkArea(0, 40, 1280, 1000);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* what;
        uint32_t style;
        int32_t x, y, width, height;
        uint32_t flags;
        int32_t expected[4];
    };
    const Case cases[] = {
        {"style 1 covers the work area", 1, 100, 100, 640, 480, 0x400, {0, 40, 1280, 1000}},
        {"style 2 covers the whole monitor", 2, 100, 100, 640, 480, 0x400, {0, 0, 1280, 1024}},
        {"a window inside stays", 0, 100, 100, 640, 480, 0x400, {100, 100, 740, 580}},
        {"dragged left: a top frame's width stays inside", 0, -2000, 100, 640, 480, 0x400, {-609, 100, 31, 580}},
        {"dragged right", 0, 5000, 100, 640, 480, 0x400, {1249, 100, 1889, 580}},
        {"dragged up: the top stays below the work area's top and the frame",
         0,
         100,
         -300,
         640,
         480,
         0x400,
         {100, 71, 740, 551}},
        {"dragged down", 0, 100, 3000, 640, 480, 0x400, {100, 1000, 740, 1480}},
        {"put at the top", 0, 100, 500, 640, 480, 0x400 | 0x80000, {100, 71, 740, 551}},
        {"taller than the work area", 0, 100, 100, 640, 2000, 0x400, {100, 100, 740, 1029}},
        {"wider than the work area", 0, 0, 100, 3000, 480, 0x400, {0, 100, 1280, 580}},
    };
    for (const Case& c : cases) {
        Metric(GR_METRIC_WINDOW_STYLE, c.style);
        // Positions can be negative but metrics are unsigned 32-bit words. The cast keeps the
        // bits, and casting back to a signed number gives the same position again.
        Metric(GR_METRIC_WINDOW_X, (uint32_t)c.x);
        Metric(GR_METRIC_WINDOW_Y, (uint32_t)c.y);
        Metric(GR_METRIC_WIDTH, (uint32_t)c.width);
        Metric(GR_METRIC_HEIGHT, (uint32_t)c.height);
        EXPECT_EQ(Apply(c.flags), (uint32_t)DDI_OK) << c.what;
        const int32_t* rect = context->clientRect;
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(c.expected, c.expected + 4)) << c.what;
        // The corrected rectangle is written back, so the core does not keep a position or size
        // that the window never had. Each case sets all five metrics again for that reason.
        EXPECT_EQ((int32_t)s_core.values[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], c.expected[0]) << c.what;
        EXPECT_EQ((int32_t)s_core.values[GR_MODE_WINDOWED][GR_METRIC_HEIGHT], c.expected[3] - c.expected[1]) << c.what;
    }
}

namespace {
// The first counts the updates that tried a reset; the second says which of them may succeed.
unsigned s_resets, s_succeedingReset;
// Each reset starts by releasing textures: from the chosen one on, resets work again.
void CountResets(DxContext*, int) {
    // The hook runs once for each update, before its tries with the two depth formats. Lifting the
    // faults here therefore lets this same update succeed, not the one after it.
    if (++s_resets == s_succeedingReset)
        PlatD3d9ClearFaults();
}
} // namespace

TEST_F(Dx9DeviceTest, AltEnterSwitchesModesAndFallsBackWhenFullScreenFails) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    auto altEnter = [&] { return Send(context, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, PLAT_VK_RETURN); };
    altEnter();
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_FULLSCREEN);
    EXPECT_EQ(s_core.mode, (unsigned)GR_MODE_FULLSCREEN);
    EXPECT_EQ(context->device->m_params.Windowed, 0);
    EXPECT_TRUE(PlatWindowIsTopmost(context->devWindow));
    // The visible bit is masked out, because the check is about the frame being gone in full
    // screen and not about whether the window is shown.
    EXPECT_EQ(PlatWindowGetStyle(context->devWindow) & ~PLAT_WS_VISIBLE, PLAT_WS_POPUP | PLAT_WS_SYSMENU);
    altEnter();
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_WINDOWED);
    EXPECT_EQ(context->device->m_params.Windowed, 1);
    EXPECT_FALSE(PlatWindowIsTopmost(context->devWindow));
    EXPECT_EQ(PlatWindowGetStyle(context->devWindow), PLAT_WS_OVERLAPPEDWINDOW | PLAT_WS_VISIBLE);

    // Resets fail (for both depth formats) until the given update's reset.
    struct Case {
        const char* what;
        unsigned succeedingUpdate;
        uint32_t mode, refresh;
    };
    // With 2, the update at 75 Hz fails and the next one, at rate 0, succeeds in full screen. With
    // 3, that one fails too; the third update returns to windowed mode and the rate of 75 is put
    // back.
    const Case cases[] = {
        {"the refresh rate is refused: full screen at the default rate", 2, GR_MODE_FULLSCREEN, 0},
        {"neither works: the rate is put back and the game stays windowed", 3, GR_MODE_WINDOWED, 75},
    };
    for (const Case& c : cases) {
        // The key combination toggles, so a case that began in full screen would test the switch
        // in the wrong direction. The end of the loop switches back for this reason.
        ASSERT_EQ(context->devMode, (uint32_t)GR_MODE_WINDOWED) << c.what;
        Metric(GR_METRIC_REFRESH, 75, GR_MODE_FULLSCREEN);
        s_resets = 0;
        s_succeedingReset = c.succeedingUpdate;
        g_dxDeviceHooks.releaseTextures = CountResets;
        PlatD3d9FailCall("Reset", 1, D3DERR_NOTAVAILABLE, true);
        {
            // Failing resets may raise assertions. The capture is limited to the switch itself, so
            // that one raised later still counts against the test.
            AssertCapture capture;
            altEnter();
        }
        PlatD3d9ClearFaults();
        EXPECT_EQ(context->devMode, c.mode) << c.what;
        EXPECT_EQ(s_core.values[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH], c.refresh) << c.what;
        EXPECT_EQ(context->devLost, 0u) << c.what;
        if (context->devMode == GR_MODE_FULLSCREEN)
            altEnter();
    }
}

TEST_F(Dx9DeviceTest, AltEnterInHiddenModeIsSwallowedAndChangesNothing) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_core.mode = GR_MODE_HIDDEN;
    // Setting the core's mode is not enough: the update carries it into the context, whose devMode
    // is checked before the key is sent.
    ASSERT_EQ(Apply(0x80), (uint32_t)DDI_OK);
    ASSERT_EQ(context->devMode, (uint32_t)GR_MODE_HIDDEN);
    const uint32_t before = PlatWindowGetSystemMenuOpens(context->devWindow);
    // The procedure must answer the message itself. Passed on to the default procedure, a key menu
    // command could open the system menu, which the count of openings would show.
    EXPECT_EQ(Send(context, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, PLAT_VK_RETURN), 0);
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_HIDDEN);
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(context->devWindow), before) << "the system menu never opens";
}

TEST_F(Dx9DeviceTest, MaximisingAMinimisedWindowedGameRestoresItInFullScreen) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The window has to be restored as well as switched: a change to full screen alone would leave
    // it minimised.
    PlatWindowShowWindow(context->devWindow, PLAT_SW_MINIMIZE);
    Send(context, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0);
    EXPECT_FALSE(PlatWindowIsMinimized(context->devWindow));
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_FULLSCREEN);
    EXPECT_EQ(Send(context, PLAT_WM_NCHITTEST, 0, 0), (intptr_t)PLAT_HTCLIENT) << "full screen is client everywhere";
}

TEST_F(Dx9DeviceTest, MovesAndSizesWriteMetricsExceptDuringAnUpdate) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // Creating the window and the device has already written metrics, so the core is emptied to
    // make sure that the values below come from the messages.
    s_core = FakeCore{};
    s_core.mode = GR_MODE_WINDOWED;
    // The low half carries x and the high half y. As a 16-bit number -20 is 0xFFEC, so the handler
    // has to extend the sign; read as unsigned it would give 65516.
    const intptr_t position = (intptr_t)((uint32_t)(uint16_t)-20 | 300u << 16);
    Send(context, PLAT_WM_MOVE, 0, position);
    EXPECT_EQ((int32_t)s_core.values[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], -20);
    EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_WINDOW_Y], 300u);
    EXPECT_TRUE(s_core.notified[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X]);
    EXPECT_FALSE(s_core.set[GR_MODE_WINDOWED][GR_METRIC_WIDTH]) << "the same monitor";
    Send(context, PLAT_WM_SIZE, 0, (intptr_t)(640 | 480 << 16));
    EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_WIDTH], 640u);
    EXPECT_TRUE(s_core.notified[GR_MODE_WINDOWED][GR_METRIC_HEIGHT]);

    s_core = FakeCore{};
    s_core.mode = GR_MODE_WINDOWED;
    // A maximised size is ignored even outside an update, so the stored windowed size survives to
    // be used again later.
    Send(context, PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED, (intptr_t)(640 | 480 << 16));
    // An update moves and sizes the window itself, and the messages this causes must not be
    // written back as if the player had done it. The mark has to be taken off again, because a
    // further update is refused while it is set.
    IDxDeviceSetUpdating(1);
    Send(context, PLAT_WM_MOVE, 0, position);
    Send(context, PLAT_WM_SIZE, 0, (intptr_t)(640 | 480 << 16));
    Send(context, PLAT_WM_DISPLAYCHANGE, 32, (intptr_t)(1024 | 768 << 16));
    IDxDeviceSetUpdating(0);
    for (unsigned metric = 0; metric < GR_METRICS; ++metric)
        EXPECT_FALSE(s_core.set[GR_MODE_WINDOWED][metric]) << metric;
    EXPECT_EQ(context->pendingFlags, 0x2005u) << "a display change during an update is only recorded";

    // Onto another monitor: the width is written back so the core sends a size change.
    context->monitor = 0;
    Send(context, PLAT_WM_MOVE, 0, position);
    EXPECT_TRUE(s_core.notified[GR_MODE_WINDOWED][GR_METRIC_WIDTH]);
}

TEST_F(Dx9DeviceTest, ADisplayModeQueryDuringDeviceLossAssumesAStandardMode) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The query fails once, and the context falls back to 1024 x 768 in X8R8G8B8 with a refresh
    // rate of 0. Callers thus find a usable mode in place of an old or empty one.
    PlatD3d9FailCall("GetAdapterDisplayMode", 1, D3DERR_DEVICELOST, false);
    IDxDeviceQueryDisplayMode(context);
    EXPECT_EQ(context->displayMode[0], 1024u);
    EXPECT_EQ(context->displayMode[1], 768u);
    EXPECT_EQ(context->displayMode[2], 0u);
    EXPECT_EQ(context->displayMode[3], (uint32_t)D3DFMT_X8R8G8B8);
    EXPECT_EQ(s_core.values[GR_MODE_WINDOWED][GR_METRIC_DISPLAY_REFRESH], 0u);
}

TEST_F(Dx9DeviceTest, DestroyingTheLastShownWindowPostsQuitAndRestoresNormalPriority) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The priority is lowered first; otherwise finding it normal at the end would prove nothing.
    OsWindowSetPriorityClass(OS_WINDOW_PRIORITY_IDLE);
    EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_WINDOW, DDI_HEADER)), (uint32_t)DDI_OK);
    EXPECT_EQ(context->devWindow, 0u);
    EXPECT_EQ(context->devMode, (uint32_t)GR_MODE_HIDDEN);
    EXPECT_EQ(IDxDeviceGetShownCount(), 0u);
    EXPECT_EQ(OsWindowGetPriorityClass(), (int)OS_WINDOW_PRIORITY_NORMAL);
    PlatMsg msg = {};
    bool quit = false;
    // The whole queue is read, since other messages may stand before the quit message.
    while (PlatWindowGetMessage(&msg))
        quit |= msg.message == PLAT_WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(Dx9DeviceTest, AnUnknownInputMethodOperationAndANestedUpdateAreReported) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // Operations 0 and 1 dissociate and re-associate the window's input context.
    EXPECT_EQ(Run(Record(DDI_CMD_WINDOW_OP, DdiWindowOp::SIZE, {0, 0, 0})), (uint32_t)DDI_OK);
    EXPECT_EQ(PlatImmGetAssociated(context->devWindow), (HIMC)0);
    EXPECT_EQ(Run(Record(DDI_CMD_WINDOW_OP, DdiWindowOp::SIZE, {1, 0, 0})), (uint32_t)DDI_OK);
    EXPECT_NE(PlatImmGetAssociated(context->devWindow), (HIMC)0);
    {
        AssertCapture capture;
        // The unknown operation raises an assertion, yet the command still answers DDI_OK.
        EXPECT_EQ(Run(Record(DDI_CMD_WINDOW_OP, DdiWindowOp::SIZE, {7, 0, 0})), (uint32_t)DDI_OK);
        EXPECT_TRUE(capture.Saw("No valid case for switch variable 'command'"));
    }
    {
        AssertCapture capture;
        // Setting the mark by hand imitates an update that is still running. The second one must
        // not start: it is reported and answers 1.
        IDxDeviceSetUpdating(1);
        EXPECT_EQ(Apply(0x80), 1u);
        IDxDeviceSetUpdating(0);
        EXPECT_TRUE(capture.Saw("!s_updating"));
    }
}

namespace {
uint8_t s_cursorAlpha;
// The cursor texture as the core's fill routine hands it out: one alpha everywhere
// except a fully transparent top-left pixel, and one colour.
void FillCursor(uint32_t, void* bits, uint32_t format, uint32_t pitch, unsigned) {
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            // Rows are stepped by the pitch that the caller gives, because a row of the target may
            // be longer than its 32 pixels.
            uint8_t* pixel = (uint8_t*)bits + y * pitch;
            // Format 12 is written with one alpha byte for each pixel, any other with four bytes.
            // The bytes 33 22 11 FF, read as a little-endian word, are the colour 0xFF112233 that
            // the test expects.
            if (format == 12)
                pixel[x] = x == 0 && y == 0 ? 0 : s_cursorAlpha;
            else
                memcpy(pixel + 4 * x, "\x33\x22\x11\xFF", 4);
        }
}
} // namespace

TEST_F(Dx9DeviceTest, TheHardwareCursorIsBuiltFromTheCursorTexturesAlpha) {
    // Set before the context is created, like every addition to the table.
    m_table[DDI_CB_TEXTURE_BLT] = (DdiCallback)FillCursor;
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // Counted after Ready, because the window class already has a cursor image of its own. The
    // same number at the end shows that the cursors replaced along the way were destroyed too.
    const unsigned imagesBefore = PlatWindowImageCount();
    struct Case {
        uint8_t alpha;
        uint8_t maskByte;   // every mask byte but the first
        uint32_t colorWord; // every colour pixel but the first
    };
    // The two neighbouring values pin the threshold: alpha 127 is transparent and 128 is opaque. A
    // set mask bit lets the screen show through, so transparent pixels have mask 1 and colour 0.
    const Case cases[] = {{127, 0xFF, 0}, {128, 0x00, 0xFF112233}, {255, 0x00, 0xFF112233}};
    for (const Case& c : cases) {
        s_cursorAlpha = c.alpha;
        // The words are the texture and the hot spot's x and y, which are found again in the image
        // below.
        ASSERT_EQ(Run(Record(DDI_CMD_CURSOR, DdiCursor::SIZE, {5, 3, 4})), (uint32_t)DDI_OK);
        ASSERT_NE(context->cursor, 0u);
        EXPECT_EQ(PlatWindowGetCursor(), context->cursor);
        EXPECT_EQ(PlatWindowGetClassCursor(context->devWindow), context->cursor);
        PlatWindowImageInfo info;
        ASSERT_TRUE(PlatWindowGetImageInfo(context->cursor, &info));
        EXPECT_EQ(info.width, 32);
        EXPECT_EQ(info.hotX, 3u);
        EXPECT_EQ(info.hotY, 4u);
        EXPECT_EQ(info.colorBits, 32u);
        // The first byte covers the transparent corner pixel and its seven neighbours. With opaque
        // neighbours it is 0x80, with transparent ones 0xFF.
        EXPECT_EQ(info.mask[0], (uint8_t)(0x80 | (c.maskByte & 0x7F))) << "the leftmost pixel is the top bit";
        // The mask has one bit for each pixel: 32 rows of 4 bytes make 128.
        for (unsigned i = 1; i < 128; ++i)
            ASSERT_EQ(info.mask[i], c.maskByte) << (int)c.alpha << " byte " << i;
        uint32_t first, last;
        memcpy(&first, info.color, 4);
        // A row of colours is 32 * 4 = 128 bytes, so row 31 and pixel 31 lie at 128 * 31 + 124 =
        // 4092, the last word of the image.
        memcpy(&last, info.color + 128 * 31 + 124, 4);
        EXPECT_EQ(first, 0u) << "a transparent pixel has colour 0";
        EXPECT_EQ(last, c.colorWord) << (int)c.alpha;
    }
    // The handle is saved because the next command clears it in the context, and the test must
    // still ask whether the image behind it is gone.
    const uintptr_t cursor = context->cursor;
    EXPECT_EQ(Run(Record(DDI_CMD_CURSOR, DdiCursor::SIZE, {DDI_INVALID_ID, 0, 0})), (uint32_t)DDI_OK);
    EXPECT_EQ(context->cursor, 0u);
    EXPECT_EQ(PlatWindowGetCursor(), 0u);
    PlatWindowImageInfo info;
    EXPECT_FALSE(PlatWindowGetImageInfo(cursor, &info)) << "the old cursor was destroyed";
    EXPECT_EQ(PlatWindowImageCount(), imagesBefore) << "the bitmaps went with it";

    // Without this capability bit the command fails, although the same texture was accepted
    // before.
    context->adapter.devCaps &= ~0x40u;
    EXPECT_EQ(Run(Record(DDI_CMD_CURSOR, DdiCursor::SIZE, {5, 0, 0})), (uint32_t)DDI_FAILED);
}

TEST_F(Dx9DeviceTest, ActivationTurnsTheStickyKeysHotKeyOffAndConfinesTheFullScreenCursor) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* what;
        uint32_t before;
        uint32_t whileActive;
    };
    // Bit 0x4 is the active hot key, so 0x7 becomes 0x3 during activity. Settings that already
    // lack the bit stay as they are.
    const Case cases[] = {{"the hot key on", 0x7, 0x3}, {"the hot key off", 0x3, 0x3}};
    for (const Case& c : cases) {
        // The first field is the size of the structure in bytes: two 32-bit words.
        PlatStickyKeys keys = {8, c.before};
        PlatWindowSetStickyKeys(&keys);
        Send(context, PLAT_WM_ACTIVATEAPP, 1, 0);
        PlatWindowGetStickyKeys(&keys);
        EXPECT_EQ(keys.flags, c.whileActive) << c.what;
        // Someone changes the settings meanwhile: only a hot key we turned off is put back.
        keys.flags = 0x1;
        PlatWindowSetStickyKeys(&keys);
        Send(context, PLAT_WM_ACTIVATEAPP, 0, 0);
        PlatWindowGetStickyKeys(&keys);
        // The first case gets back the whole saved value: adding just the hot key bit to the 0x1
        // set meanwhile would give 0x5, not 0x7. In the second case nothing was changed on
        // activation, so the newer 0x1 is left alone.
        EXPECT_EQ(keys.flags, c.before == 0x7 ? 0x7u : 0x1u) << c.what;
    }
    int32_t clip[4];
    Send(context, PLAT_WM_ACTIVATEAPP, 1, 0);
    EXPECT_FALSE(PlatWindowGetClipCursor(clip)) << "windowed: the cursor is free";
    Send(context, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, PLAT_VK_RETURN);
    ASSERT_EQ(context->devMode, (uint32_t)GR_MODE_FULLSCREEN);
    // The activation is sent once more after the switch, because this message is the one whose
    // handling confines the cursor. The clip rectangle then has the size of the back buffer, and
    // deactivation frees the cursor.
    Send(context, PLAT_WM_ACTIVATEAPP, 1, 0);
    ASSERT_TRUE(PlatWindowGetClipCursor(clip));
    EXPECT_EQ(clip[2] - clip[0], (int32_t)context->backBufferWidth);
    EXPECT_EQ(clip[3] - clip[1], (int32_t)context->backBufferHeight);
    Send(context, PLAT_WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(PlatWindowGetClipCursor(clip));
}

namespace {
std::vector<uint32_t> s_momMessages;
intptr_t MomProc(uint32_t, uint32_t message, uintptr_t, intptr_t) {
    s_momMessages.push_back(message);
    return 0;
}
} // namespace

TEST_F(Dx9DeviceTest, TheWindowClassIsRegisteredByTheVersionWordWithATransparentCursor) {
    struct Case {
        uint32_t versionWord;
        bool wide;
    };
    for (const Case& c : {Case{0, true}, Case{0x80000A04, false}}) {
        // The window model is emptied so that the second pass registers the class again, this time
        // under the other version word.
        PlatWindowResetModel();
        OsSetVersionForTests(c.versionWord);
        ASSERT_EQ(Create(), (uint32_t)DDI_OK);
        PlatWindowClass info;
        // The name is asked for in small letters although it was registered with capitals, since
        // window class names are compared without regard to case.
        ASSERT_TRUE(PlatWindowGetClass(u"tolhaven_dx_window_class", &info));
        EXPECT_EQ(info.wide, c.wide) << std::hex << c.versionWord;
        EXPECT_EQ(info.style, PLAT_CS_VREDRAW | PLAT_CS_HREDRAW | PLAT_CS_DBLCLKS);
        EXPECT_EQ(info.icon, PlatWindowLoadIcon(true, PLAT_IDI_WINLOGO)) << "the program has no icon resource";
        const uint32_t window = Dx9GetContext(kContext)->devWindow;
        PlatWindowSendMessage(window, PLAT_WM_PAINT, 0, 0);
        EXPECT_EQ(PlatWindowGetLastDefProc(window), c.wide ? PLAT_DEFPROC_WIDE : PLAT_DEFPROC_NARROW)
            << "messages the game leaves go to the default procedure of the class's width";
        PlatWindowImageInfo cursor;
        ASSERT_TRUE(PlatWindowGetImageInfo(info.cursor, &cursor));
        EXPECT_EQ(cursor.width, 32);
        EXPECT_EQ(cursor.height, 32);
        for (unsigned i = 0; i < 32 * 4; ++i) {
            // A mask of ones keeps the screen's pixel and a colour of zeros adds nothing to it,
            // which together make the cursor invisible.
            ASSERT_EQ(cursor.mask[i], 0xFF) << "every pixel shows the screen";
            ASSERT_EQ(cursor.color[i], 0);
        }
        EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK);
    }
}

TEST_F(Dx9DeviceTest, AMomClassWindowIsHiddenAndDestroyed) {
    const uint32_t mom = PlatWindowCreate(u"MOM Class", u"", true);
    ASSERT_NE(mom, 0u);
    // The procedure is in place before the context is created, and the messages recorded so far
    // are cleared, so the list holds just what the creation sends.
    PlatWindowSetProc(mom, MomProc);
    s_momMessages.clear();
    ASSERT_EQ(Create(), (uint32_t)DDI_OK);
    EXPECT_EQ(s_momMessages, (std::vector<uint32_t>{PLAT_WM_DESTROY, PLAT_WM_NCDESTROY}));
    // It starts as true, so the final check passes only if the window is still listed and reported
    // as hidden. The creation sends the two destroy messages but leaves the window in existence,
    // and the test destroys it itself.
    bool visible = true;
    PlatWindowEnum(
        [](void* data, const PlatWindowInfo& info) {
            if (info.className == std::u16string(u"MOM Class"))
                *(bool*)data = info.visible;
            return true;
        },
        &visible);
    EXPECT_FALSE(visible);
    PlatWindowDestroy(mom);
}

namespace {
std::string s_overlayCalls;
void CreateOverlay(DxContext* context) {
    // The hook has to leave a non-null pointer, which is how the context knows that it has an
    // overlay. The address of a static object serves and needs no release.
    static int overlay;
    context->perfHud = &overlay;
}
void DestroyOverlay(DxContext* context) {
    context->perfHud = nullptr;
}
void OverlaySelect(DxContext*, int backwards) {
    s_overlayCalls += backwards ? "back " : "next ";
}
void OverlayKey(DxContext*, char16_t character) {
    s_overlayCalls += std::string("key:") + (char)character + " ";
}
} // namespace

// Tab selects the next page and Shift with Tab the previous one. Other characters reach the
// overlay when they come as WM_SYSCHAR, that is with Alt held, which is why the plain "a" leaves
// no trace and the "w" does.
TEST_F(Dx9DeviceTest, TheOverlaySwitchAndItsKeysInTheGameWindow) {
    g_dxDeviceHooks.createOverlay = CreateOverlay;
    g_dxDeviceHooks.destroyOverlay = DestroyOverlay;
    g_dxDeviceHooks.overlaySelect = OverlaySelect;
    g_dxDeviceHooks.overlayKey = OverlayKey;
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    s_overlayCalls.clear();
    Send(context, PLAT_WM_CHAR, u'\t', 0);
    EXPECT_EQ(s_overlayCalls, "") << "no overlay yet";
    EXPECT_EQ(Run(Record(DDI_CMD_PERF_OVERLAY, DdiPerfOverlay::SIZE, {1})), (uint32_t)DDI_OK);
    ASSERT_NE(context->perfHud, nullptr);
    EXPECT_EQ(context->perfHudVisible, 1u);
    Send(context, PLAT_WM_CHAR, u'\t', 0);
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, true);
    Send(context, PLAT_WM_CHAR, u'\t', 0);
    // The key state stays in the window model until it is changed, so Shift is let go before the
    // remaining keys are sent.
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
    Send(context, PLAT_WM_CHAR, u'a', 0);
    Send(context, PLAT_WM_SYSCHAR, u'w', 0);
    EXPECT_EQ(s_overlayCalls, "next back key:w ");
    EXPECT_EQ(Run(Record(DDI_CMD_PERF_OVERLAY, DdiPerfOverlay::SIZE, {0})), (uint32_t)DDI_OK);
    EXPECT_EQ(context->perfHudVisible, 0u);
    EXPECT_NE(context->perfHud, nullptr) << "hiding keeps the overlay";
}

TEST_F(Dx9DeviceTest, TheTitleFlagSetsTheWindowTitle) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // A different title is set first, because the window already carries the right one from its
    // creation.
    PlatWindowSetTitle(context->devWindow, u"other");
    EXPECT_EQ(Apply(0x10000), (uint32_t)DDI_OK);
    char16_t title[32];
    PlatWindowGetTitle(context->devWindow, title, 32);
    EXPECT_EQ(std::u16string(title), u"Veldrun");
}

TEST_F(Dx9DeviceTest, APresentedFrameIsWhatTheGameWindowShows) {
    Metric(GR_METRIC_WIDTH, 40);
    Metric(GR_METRIC_HEIGHT, 30);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Clear(GR_CLEAR_COLOR, 0xFF336699), (uint32_t)DDI_OK);
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    const uint8_t* pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(PlatWindowGetPresented(context->devWindow, &pixels, &w, &h));
    ASSERT_EQ(w, 40u);
    ASSERT_EQ(h, 30u);
    std::vector<uint8_t> expected;
    // The picture shown has three bytes for each pixel in the order blue, green, red, so
    // 0xFF336699 appears as 99 66 33 and the alpha is not stored.
    for (unsigned i = 0; i < w * h; ++i)
        expected.insert(expected.end(), {0x99, 0x66, 0x33});
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + w * h * 3), expected);
}

// ---- a parent window, and the core's own device -----------------------------------------------

namespace {
uint32_t s_parent;
uintptr_t ParentWindow(uint32_t) {
    return s_parent;
}
} // namespace

TEST_F(Dx9DeviceTest, UnderAParentWindowTheGameWindowIsAFramelessChild) {
    s_parent = PlatWindowCreate(u"Host", u"Host", true);
    ASSERT_NE(s_parent, 0u);
    // The parent is asked for through the callback table, so both the window and this entry must
    // exist before the context is created.
    m_table[DDI_CB_DEVICE_PARENT_WINDOW] = (DdiCallback)ParentWindow;
    PlatWindowSetScreenSize(1280, 1024);
    PlatWindowSetWorkArea(0, 40, 1280, 1000);
    Metric(GR_METRIC_WINDOW_X, 100);
    // The request lies far above the work area. A window of its own would be held at 71, where its
    // top frame still fits; the child has no frame and stops at the work area's top, 40.
    Metric(GR_METRIC_WINDOW_Y, (uint32_t)-300);
    Metric(GR_METRIC_WIDTH, 640);
    Metric(GR_METRIC_HEIGHT, 480);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    const uint32_t window = context->devWindow;
    EXPECT_EQ(PlatWindowGetParent(window), s_parent);
    EXPECT_TRUE(PlatWindowGetStyle(window) & PLAT_WS_CHILD);
    EXPECT_FALSE(PlatWindowIsTopmost(window));
    // No frame to keep on screen: the top may reach the work area's top, and the
    // window is placed exactly where the client area goes.
    const int32_t expected[4] = {100, 40, 740, 520};
    EXPECT_EQ(std::vector<int32_t>(context->clientRect, context->clientRect + 4),
              std::vector<int32_t>(expected, expected + 4));
    int32_t outer[4];
    ASSERT_TRUE(PlatWindowGetWindowRect(window, outer));
    EXPECT_EQ(std::vector<int32_t>(outer, outer + 4), std::vector<int32_t>(expected, expected + 4));
    // The context goes before the parent. In the other order, destroying the parent would take the
    // child window away while the context still held it.
    EXPECT_EQ(Run(Record(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER)), (uint32_t)DDI_OK);
    PlatWindowDestroy(s_parent);
}

TEST_F(Dx9DeviceTest, MovesAndSizesRaiseTheChangeBitsOfTheCoresDevice) {
    // This test uses the core's own device and callback table instead of FakeCore, so it covers
    // the whole way from a window message to the core's pending change bits.
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(device);
    CIGrDevice* core = GrDeviceDeref(device);
    ASSERT_NE(core, nullptr);
    DxContext* context = Dx9GetContext(core->m_id);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(GrDeviceValidate(device)) << "the first update makes the Direct3D device";
    ASSERT_NE(context->device, nullptr);
    ASSERT_EQ(core->m_mode, (uint32_t)GR_MODE_WINDOWED);
    ASSERT_EQ(core->m_pending, 0u);

    struct Case {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool updating;
        unsigned metric;
        uint32_t value;
        uint32_t bits;
    };
    // The cases build on each other, since the metrics are not reset between them. The move leaves
    // y at 90 and the size leaves the height at 480; the later cases must find these values
    // unchanged, with no bit raised.
    const Case cases[] = {
        {"a move", PLAT_WM_MOVE, 0, (intptr_t)(120 | 90 << 16), false, GR_METRIC_WINDOW_Y, 90,
         GrDeviceMetricChangeBit(GR_METRIC_WINDOW_X) | GrDeviceMetricChangeBit(GR_METRIC_WINDOW_Y)},
        {"a size", PLAT_WM_SIZE, 0, (intptr_t)(640 | 480 << 16), false, GR_METRIC_HEIGHT, 480,
         GrDeviceMetricChangeBit(GR_METRIC_WIDTH) | GrDeviceMetricChangeBit(GR_METRIC_HEIGHT)},
        {"a maximised size", PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED, (intptr_t)(800 | 600 << 16), false, GR_METRIC_HEIGHT,
         480, 0},
        {"a move during an update", PLAT_WM_MOVE, 0, (intptr_t)(5 | 6 << 16), true, GR_METRIC_WINDOW_Y, 90, 0},
        {"a size during an update", PLAT_WM_SIZE, 0, (intptr_t)(320 | 200 << 16), true, GR_METRIC_HEIGHT, 480, 0},
    };
    for (const Case& c : cases) {
        // The bits are cleared for each case because they gather until the core's next update.
        core->m_pending = 0;
        IDxDeviceSetUpdating(c.updating ? 1 : 0);
        PlatWindowSendMessage(context->devWindow, c.message, c.wParam, c.lParam);
        IDxDeviceSetUpdating(0);
        EXPECT_EQ(core->m_pending, c.bits) << c.what;
        EXPECT_EQ(core->m_metrics[GR_MODE_WINDOWED][c.metric], c.value) << c.what;
    }
    // If this bit were 0, the comparison in the size case could pass without any change being
    // raised for the width.
    EXPECT_NE(GrDeviceMetricChangeBit(GR_METRIC_WIDTH), 0u) << "the core sends a size change for it";
    // The id is copied out first, because the core's object must not be read once its handle has
    // been closed.
    const uint32_t id = core->m_id;
    HandleClose(device);
    EXPECT_EQ(Dx9GetContext(id), nullptr) << "closing the core's device ended the context";
}

} // namespace Dx9DeviceTestLocal
