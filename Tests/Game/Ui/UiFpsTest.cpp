// The UI shell's services as the application core sees them: the frame-rate rule of
// UiApplyFpsLimit (the "fps" option, the "FpsLimit" preference, the clamp and the
// unpaced case on the default device), the rate reaching the event loop's pacing, the
// mapping tables of the UI's value prefs, and sound stepped once a frame with or
// without a map by the per-frame update.
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiRoot.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <unistd.h>

namespace UiFpsTestLocal {

namespace {

// The display and the player's limit: the default device's figures and "FpsLimit".
struct UiFpsDisplay {
    bool deviceExists;
    uint32_t refreshRate; // 0: the device cannot tell
    bool presentsInStep;  // vertical sync
    int32_t frameRatePref;
};

void UiFpsSetDisplay(const UiFpsDisplay* display) {
    GrTestReset();
    if (display->deviceExists) {
        const GrTestMetric metrics[] = {{GR_METRIC_DISPLAY_REFRESH, display->refreshRate},
                                        {GR_METRIC_VSYNC, display->presentsInStep ? 1u : 0u}};
        ASSERT_TRUE(GrTestCreateDevice(GR_MODE_WINDOWED, metrics, 2));
    }
    PrefStoreEnum(PREF_ENUM_FPS_LIMIT, display->frameRatePref, false);
}

class UiFpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiTestReset();
        ParamResetForTests();
        GrTestReset();
        PrefResetForTests();
        PrefInitialize();
    }
    void TearDown() override {
        UiTestReset();
        ParamResetForTests();
        GrTestReset();
        PrefResetForTests();
        EventSetFrameRate(0);
    }
};

TEST_F(UiFpsTest, TheRuleTable) {
    const UiFpsDisplay none = {};
    struct Case {
        const char* what;
        const char16_t* line; // the command line ("fps" option)
        UiFpsDisplay display;
        uint32_t cap;
        uint32_t rate;
    } cases[] = {
        {"cap 0 counts as 400", u"", none, 0, 400},
        {"cap 60", u"", none, 60, 60},
        {"cap above 400 is clamped", u"", none, 1000, 400},
        {"cap below 15 is raised", u"", none, 5, 15},
        {"fps option lowers the cap", u"-fps 45", none, 0, 45},
        {"fps option never raises it", u"-fps 45", none, 30, 30},
        {"fps option above 400", u"-fps 500", none, 0, 400},
        {"fps option below 15", u"-fps 10", none, 0, 15},
        {"fps option wins over the preference", u"-fps 45", {false, 0, false, 1}, 0, 45},
        {"preference 1", u"", {false, 0, false, 1}, 0, 30},
        {"preference 2", u"", {false, 0, false, 2}, 0, 60},
        {"preference 2 above the cap", u"", {false, 0, false, 2}, 40, 40},
        {"preference 3, refresh known", u"", {true, 75, false, 3}, 0, 75},
        {"preference 3, refresh unknown", u"", {false, 0, false, 3}, 0, 60},
        {"preference 3 above the cap", u"", {true, 144, false, 3}, 100, 100},
        {"preference 3 without a device: 60", u"", {false, 75, false, 3}, 0, 60},
        {"no preference", u"", {false, 75, false, 0}, 0, 400},
        {"unknown preference", u"", {false, 75, false, 4}, 0, 400},
        // Unpaced: a device, presenting in step, and a rate that reaches the refresh rate.
        {"unpaced", u"", {true, 60, true, 2}, 0, 0},
        {"unpaced at the cap", u"", {true, 144, true, 0}, 0, 0},
        {"no device stays paced", u"", {false, 60, true, 2}, 0, 60},
        {"below the refresh rate stays paced", u"", {true, 75, true, 2}, 0, 60},
        {"not in step stays paced", u"", {true, 60, false, 2}, 0, 60},
        // No display rate (a headless device): no blank to wait for, so presents pace nothing.
        {"refresh unknown stays paced", u"", {true, 0, true, 2}, 0, 60},
        {"refresh unknown at the cap stays paced", u"", {true, 0, true, 0}, 60, 60},
    };
    for (const Case& c : cases) {
        ParamResetForTests();
        ParamParseCommandLine(c.line);
        UiFpsSetDisplay(&c.display);
        EXPECT_EQ(c.rate, UiApplyFpsLimit(c.cap)) << c.what;
    }
}

// ---- the rate reaches the event loop ------------------------------------------------------------

// A fake clock: counter reads move it a microsecond (so the loop's final spin ends),
// sleeps move it by their length.
struct FakeClock {
    static inline std::atomic<uint64_t> s_us;
    static inline std::atomic<bool> s_exited;
    static inline std::vector<uint64_t> s_frames; // clock at every frame event
    static uint32_t Tick() { return (uint32_t)(s_us / 1000); }
    static uint64_t FileTime() { return 132000000000000000ull + s_us * 10; }
    static bool Counter(uint64_t* c) {
        *c = ++s_us;
        return true;
    }
    static bool Frequency(uint64_t* f) {
        *f = 1000000;
        return true;
    }
    static void Sleep(uint32_t ms) { s_us += ms ? (uint64_t)ms * 1000 : 100; }
    static void SignalExit() { s_exited = true; }
};

void OnFrame(EventDispatch*, const void*) {
    FakeClock::s_frames.push_back(FakeClock::s_us);
}
void OnStart(EventDispatch*, const void*) {
    EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
}

// Creating a context adds the loop to the platform's idle procedures, which the I/O
// workers (ids 1 and 2) run whenever they wake. This test is the loop's only driver:
// a gate placed before the loop in the idle list holds any worker that wakes, the
// loop leaves the list at once, and the test claims the context (as worker 3) before
// the gate opens, so a worker that still calls the loop finds it owned by another.
constexpr unsigned TEST_WORKER = 3;
std::atomic<bool> s_gateOpen;

uint32_t IdleGate(uint32_t, unsigned) {
    while (!s_gateOpen)
        usleep(100);
    return 0xFFFFFFFF;
}

// Puts the fake clock in place and makes the interactive context this test's alone.
void StartOwnedContext(EventHandler start) {
    static const ExeClockSource source = {FakeClock::Tick, FakeClock::FileTime, FakeClock::Counter,
                                          FakeClock::Frequency};
    static const EventHooks hooks = {FakeClock::Sleep, FakeClock::SignalExit, nullptr}; // registered for real
    FakeClock::s_us = 5000000000ull;
    FakeClock::s_exited = false;
    ExeTimeSetClockSource(&source);
    ExeTimeResetOffset();
    EventSetHooks(&hooks);
    EventResetForTests();
    s_gateOpen = false;
    ExeTimerAddIdleProc(IdleGate);
    ASSERT_NE(nullptr, EventContextCreate(start, 0, nullptr, nullptr));
    ExeTimerRemoveIdleProc(EventPump);
    EventPump(ExeTimeGetMs(), TEST_WORKER); // the start event; the context is ours now
    s_gateOpen = true;
    ExeTimerRemoveIdleProc(IdleGate);
}

// Ends the context and puts the real clock back.
void EndOwnedContext() {
    EventQuit();
    for (int guard = 0; guard < 100000 && !FakeClock::s_exited; ++guard) {
        EventPump(ExeTimeGetMs(), TEST_WORKER);
        FakeClock::s_us += 1000;
    }
    EXPECT_TRUE(FakeClock::s_exited);
    EventSetHooks(nullptr);
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
    EventResetForTests();
}

TEST_F(UiFpsTest, TheRatePacesTheInteractiveContext) {
    StartOwnedContext(OnStart);
    if (HasFatalFailure())
        return;

    struct Case {
        UiFpsDisplay display;
        uint32_t cap;
        uint32_t rate;
    } cases[] = {
        {{false, 0, false, 1}, 0, 30},
        {{false, 0, false, 0}, 25, 25},
        {{true, 60, true, 2}, 0, 0},
    };
    for (const Case& c : cases) {
        UiFpsSetDisplay(&c.display);
        ASSERT_EQ(c.rate, UiApplyFpsLimit(c.cap));
        FakeClock::s_frames.clear();
        // Time also passes between pumps: the due time set at the previous rate runs out.
        for (int guard = 0; guard < 200000 && FakeClock::s_frames.size() < 6; ++guard) {
            EventPump(ExeTimeGetMs(), TEST_WORKER);
            FakeClock::s_us += 10;
        }
        ASSERT_GE(FakeClock::s_frames.size(), 6u);
        // The spacing of the later frames is the frame period (the first may be early).
        for (size_t k = 2; k < FakeClock::s_frames.size(); ++k) {
            uint64_t spacingUs = FakeClock::s_frames[k] - FakeClock::s_frames[k - 1];
            if (c.rate) {
                uint64_t periodUs = 1000000 / c.rate;
                EXPECT_GE(spacingUs, periodUs) << c.rate;
                EXPECT_LT(spacingUs, periodUs + 1000) << c.rate;
            } else {
                EXPECT_LT(spacingUs, 1000u) << "unpaced: no waits between frames";
            }
        }
    }

    EndOwnedContext();
}

// ---- mapping tables of the UI's value prefs ------------------------------------------------------

TEST(UiFps, MappedValuePrefsHaveNonEmptyTablesThatStartAtTheirDefault) {
    UiRegisterPrefMappings();
    // The first pair's internal value is the account default.
    const std::pair<unsigned, uint32_t> prefs[] = {{PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1},
                                                   {PREF_VALUE_SKILL_LIST_FILTER_RARITY, 2},
                                                   {PREF_VALUE_SKILL_LIST_SORT_METHOD, 0},
                                                   {PREF_VALUE_SKILL_LIST_VIEW_MODE, 2}};
    for (const auto& [pref, defaultValue] : prefs) {
        const PrefValueInfo& info = PrefGetValueInfo(pref);
        ASSERT_TRUE(info.getMappingProc) << pref;
        unsigned count = 0;
        const PrefMapping* table = info.getMappingProc(pref, &count);
        ASSERT_TRUE(table) << pref;
        ASSERT_GT(count, 1u) << pref;
        EXPECT_EQ(table[0].internalValue, defaultValue) << pref;
        // Internal and stored values are each unique, so the mapping goes both ways.
        for (unsigned i = 0; i < count; ++i)
            for (unsigned j = i + 1; j < count; ++j) {
                EXPECT_NE(table[i].internalValue, table[j].internalValue) << pref;
                EXPECT_NE(table[i].storedValue, table[j].storedValue) << pref;
            }
    }
}

// ---- sound steps once a frame -------------------------------------------------------------------

// The sound steps of each frame: the per-frame update steps sound while no map is
// loaded; once one is, the map's update does (here the test's own frame handler), and the
// per-frame update leaves it alone.
struct SoundFrames {
    static inline bool s_wantMap;
    static inline bool s_mapUpdates;
    static inline std::vector<unsigned> s_steps; // sound steps seen by the end of each frame
    static unsigned Steps() {
        unsigned steps = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            steps += SndObserverGet(i)->kind == SND_OBSERVED_UPDATE ? 1 : 0;
        return steps;
    }
    static void OnFrame(EventDispatch*, const void*) {
        // The map lives in the context's own slot: made and ended here.
        if (s_wantMap && !MapIsCreated()) {
            EXPECT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
        }
        if (!s_wantMap && MapIsCreated())
            MapDestroy();
        if (s_mapUpdates && MapIsCreated()) {
            const float eye[3] = {0, -100, 100}, target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
            MapUpdate(0.016f, eye, target, up, nullptr);
        }
        UiRootFrameUpdate(0.016f); // the root frame's per-frame update
        s_steps.push_back(Steps());
    }
    static void OnStart(EventDispatch*, const void*) {
        EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
    }
};

TEST_F(UiFpsTest, SoundStepsOnceAFrameWithOrWithoutAMap) {
    UiTestReset();
    const UiFpsDisplay display = {true, 60, false, 0};
    UiFpsSetDisplay(&display); // the map's first update asks this device for its reset
    SndObserverStart();
    SndObserverWatchControls(true);
    StartOwnedContext(SoundFrames::OnStart);
    if (HasFatalFailure())
        return;

    // Runs frames until `count` more have ended; the sound steps each of them took.
    auto frames = [](unsigned count) {
        SoundFrames::s_steps.clear();
        unsigned before = SoundFrames::Steps();
        for (int guard = 0; guard < 200000 && SoundFrames::s_steps.size() < count; ++guard) {
            EventPump(ExeTimeGetMs(), TEST_WORKER);
            FakeClock::s_us += 100;
        }
        std::vector<unsigned> perFrame;
        for (unsigned steps : SoundFrames::s_steps) {
            perFrame.push_back(steps - before);
            before = steps;
        }
        return perFrame;
    };
    struct Case {
        const char* what;
        bool map, mapUpdates;
        unsigned stepsPerFrame;
    } cases[] = {
        {"no map: the per-frame update steps sound", false, false, 1},
        {"a map that updates steps it, the update does not", true, true, 1},
        {"a map alone: the update leaves sound to it", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFrames::s_wantMap = c.map;
        SoundFrames::s_mapUpdates = c.mapUpdates;
        std::vector<unsigned> perFrame = frames(4);
        ASSERT_EQ(perFrame.size(), 4u);
        // The first frame of a case may straddle the switch; the later ones may not.
        for (size_t k = 1; k < perFrame.size(); ++k)
            EXPECT_EQ(perFrame[k], c.stepsPerFrame) << "frame " << k;
    }
    SoundFrames::s_wantMap = false;
    frames(1); // the map ends in its own context

    EndOwnedContext();
    SndObserverStop();
    UiTestReset();
}

} // namespace

} // namespace UiFpsTestLocal
