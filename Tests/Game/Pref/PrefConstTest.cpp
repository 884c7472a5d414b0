// Preference definitions: the clamp rules, finding and walking the rows by id and
// location, where windows are kept, and the recommended graphics settings.
#include "Game/Pref/Pref.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Lang/LangApi.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace PrefConstTestLocal {

namespace {

// Compares the key with the row names in order and returns the row's index. With no match it
// records a failure but doesn't stop the test: the caller goes on with row 0.
unsigned ValueByKey(const char16_t* key) {
    for (unsigned pref = 0; pref < PREF_VALUES; ++pref) {
        const char16_t* name = PrefGetValueInfo(pref).keyName;
        unsigned i = 0;
        while (name[i] && name[i] == key[i])
            ++i;
        // Both strings must end together. The loop also stops at the end of the shorter one, so
        // "VolMusic" is not taken for a longer name that begins with it.
        if (!name[i] && !key[i])
            return pref;
    }
    ADD_FAILURE() << "no such value pref";
    return 0;
}

class PrefClampTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable has to be in place before LangReset, so that the language looked up
        // afterwards is French. The rows below that expect 2 rest on it.
        setenv("LC_ALL", "fr_FR.UTF-8", 1); // French, language 2
        LangReset();
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        LangReset();
    }
};

// A value outside the range falls to the minimum even when the maximum is nearer: CameraFov takes
// 50 to 100, and 101 gives 50, not 100. ScreenSizeX shows a lower bound alone, since 4294967295 is
// kept.
TEST_F(PrefClampTest, OutOfRangeBecomesTheMinimumNotTheNearerBound) {
    struct Case {
        const char16_t* key;
        uint32_t value;
        uint32_t kept;
    } cases[] = {
        {u"VolMusic", 150, 0},
        {u"VolMusic", 4294967295u, 0},
        {u"VolMusic", 100, 100},
        {u"CameraRotationSpeed", 300, 25},
        {u"CameraRotationSpeed", 24, 25},
        {u"CameraRotationSpeed", 175, 175},
        {u"ScreenSizeX", 639, 640},
        {u"ScreenSizeX", 640, 640},
        {u"ScreenSizeX", 4294967295u, 4294967295u},
        {u"CameraFov", 49, 50},
        {u"CameraFov", 101, 50},
        {u"CameraFov", 100, 100},
        {u"WindowPosX", 4294967295u, 0},
        {u"FullscreenGamma", 229377, 0},
    };
    for (const Case& c : cases) {
        const unsigned pref = ValueByKey(c.key);
        const PrefValueInfo& info = PrefGetValueInfo(pref);
        // Stops the test here when a row has no clamp function, because the next line calls
        // through the pointer.
        ASSERT_TRUE(info.clampProc);
        EXPECT_EQ(info.clampProc(pref, c.value), c.kept) << pref << " " << c.value;
    }
}

// The text language has three outcomes: kept (10, 17), replaced by the user's (11 gives 2), or set
// to 0 (7). The audio rule differs, as 7 is kept there.
TEST_F(PrefClampTest, LanguageRules) {
    struct Case {
        const char* what;
        uint32_t value;
        uint32_t kept;
    } cases[] = {
        {"17 may have an alternate: kept", 17, 17},
        {"11 is not a language: the user's", 11, 2},
        {"4294967295: the user's", 4294967295u, 2},
        {"a plain language is kept", 10, 10},
        {"7 has no alternate: 0", 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, c.value), c.kept) << c.what;

    // Audio: languages with text of their own are kept, any other gives the text
    // language of the user's.
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 7), 7u);
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 9), 2u);
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 4294967295u), 2u);
}

TEST(PrefGadgetSlotTest, ANewContextHoldsItsOwnGadgetClient) {
    // The start-up table registered the gadget client's slot: a new context makes its
    // state, and a type stored there is not seen from another context.
    PropContext* context = PropContextCreate(0);
    ASSERT_TRUE(context);
    ASSERT_NE(context->slots[PROP_SLOT_GADGET], nullptr);
    // The current context is remembered because PropContextSet replaces it. It must be current
    // again before the new one is destroyed, or the current context would be one that is gone.
    PropContext* previous = PropContextGet();
    PropContextSet(context);
    EXPECT_TRUE(GadgetCliSetType(5, 0x600, 2, 100, u"x"));
    // 2 is the third argument of the set call above. The same lookup under the previous context
    // gives 0, so each lookup reads the table of the context that is current.
    EXPECT_EQ(GadgetCliGetType(5)->typeFlags, 2u);
    PropContextSet(previous);
    EXPECT_EQ(GadgetCliGetType(5)->typeFlags, 0u) << "the other context's table";
    PropContextDestroy(context);
}

// Ids are not row numbers: id 1 is at row 44 and id 102 at row 93. A miss still writes the index
// (94 for flags, 41 for values, 102 for windows), so callers must test the result before using it.
TEST(PrefDefinitionTest, FindFlagByIdFollowsTheTable) {
    // The table gives "PostProcess" id 1 and "Windowed" id 2: they are found.
    struct Case {
        uint32_t id;
        bool found;
        unsigned index;
    } cases[] = {{0, false, 94}, {23, false, 94}, {32, false, 94}, {1, true, 44}, {2, true, 46}, {102, true, 93}};
    for (const Case& c : cases) {
        // A start value no row expects, so a search that left the index alone on a miss would show
        // up.
        unsigned index = 12345;
        PrefFlagInfo info = {};
        EXPECT_EQ(PrefFindFlagInfo(c.id, &index, &info), c.found) << c.id;
        EXPECT_EQ(index, c.index) << c.id;
        if (c.found) {
            EXPECT_EQ(info.id, c.id);
        }
    }
    unsigned index = 0;
    EXPECT_FALSE(PrefFindValueInfo(41, &index, nullptr));
    EXPECT_EQ(index, 41u);
    EXPECT_FALSE(PrefFindWindowInfo(2, &index, nullptr));
    EXPECT_EQ(index, 102u);
}

// The index is both input and output: the search begins at the row given and stops on the first
// match. From 0 it finds row 1; from 2 it finds nothing and leaves 3.
TEST(PrefDefinitionTest, NextStringOfTheAccountYieldsOnlySlotOrder) {
    unsigned index = 0;
    PrefStringInfo info = {};
    ASSERT_TRUE(PrefNextStringInfo(PREF_LOCATION_ACCT, &index, &info));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(info.flags & PREF_STRING_CASE_SENSITIVE, PREF_STRING_CASE_SENSITIVE);
    // The caller has to step past the row found. The search includes its starting row, so without
    // this it would return row 1 again.
    ++index;
    EXPECT_FALSE(PrefNextStringInfo(PREF_LOCATION_ACCT, &index, &info));
    EXPECT_EQ(index, 3u);
}

TEST(PrefDefinitionTest, WindowsOfEachLocation) {
    // Walking every location visits each window once; 70 is local without a key
    // name (so never stored), 93 travels with the character.
    unsigned seen[PREF_WINDOWS] = {};
    std::vector<unsigned> byLocation[PREF_LOCATION_COUNT];
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location) {
        PrefWindowInfo info;
        // The index names a window only while the call returns true, so the body may use it as a
        // subscript. The increment moves past the window just found.
        for (unsigned index = 0; PrefNextWindowInfo(location, &index, &info); ++index) {
            ++seen[index];
            byLocation[location].push_back(index);
        }
    }
    // A count of 0 would be a window that no location's walk reaches, and 2 or more one that was
    // returned again.
    for (unsigned w = 0; w < PREF_WINDOWS; ++w)
        EXPECT_EQ(seen[w], 1u) << w;
    // The braces make a list holding the single number 70, not a vector of 70 elements.
    EXPECT_EQ(byLocation[PREF_LOCATION_LOCAL], std::vector<unsigned>{70});
    EXPECT_EQ(byLocation[PREF_LOCATION_CHAR], std::vector<unsigned>{93});
}

// The counts themselves are the first indices out of range. The expected text is the asserted
// expression, so renaming the parameter or the table in the accessors means changing it here too.
TEST(PrefDefinitionTest, AccessorsAssertTheirBounds) {
    EXPECT_ASSERT_DEATH(PrefGetFlagInfo(PREF_FLAGS), "pref < arrsize(s_flagInfo)");
    EXPECT_ASSERT_DEATH(PrefGetWindowInfo(PREF_WINDOWS), "pref < arrsize(s_windowInfo)");
}

// The rows sit on both sides of each memory limit. Texture detail goes 2, 1, 0 at 8, 16 and 17
// MiB; shadows rise to 2 above 32 MiB; post-processing needs 64 MiB and both shader bits, so 63
// MiB gives 0. Reflections and better terrain also need the hardware bit.
TEST(PrefGraphicsTest, AdapterDefaultsByMemoryAndCaps) {
    constexpr uint32_t HW = 0x100, PS = 0x8000, VS = 0x800000;
    struct Case {
        const char* what;
        uint32_t caps;
        uint64_t mib;
        PrefGraphicsDefaults expect; // capable, reflections, terrain, shadow, post, texture
    } cases[] = {
        {"8 MiB, nothing", 0, 8, {0, 0, 1, 1, 0, 2}},
        {"16 MiB", HW, 16, {0, 0, 2, 1, 0, 1}},
        {"17 MiB", HW, 17, {0, 0, 2, 1, 0, 0}},
        {"32 MiB with hardware", HW, 32, {0, 2, 2, 1, 0, 0}},
        {"33 MiB, pixel shaders", HW | PS, 33, {0, 2, 3, 2, 0, 0}},
        {"64 MiB, both shaders", HW | PS | VS, 64, {0, 2, 3, 2, 1, 0}},
        {"64 MiB, shaders without hardware", PS | VS, 64, {0, 0, 1, 2, 1, 0}},
        {"63 MiB, both shaders", HW | PS | VS, 63, {0, 2, 3, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        // Memory is passed in bytes as 32 bits: 64 MiB is 64 << 20 = 67108864. A row of 4096 MiB
        // or more would lose its upper bits in the cast.
        GrTestSetAdapter(true, c.caps, (uint32_t)(c.mib << 20));
        PrefGraphicsDefaults out;
        // With false the settings come from the adapter query, so no device is created in this
        // test.
        PrefGetGraphicsDefaults(false, &out);
        EXPECT_EQ(out.postProcessCapable, c.expect.postProcessCapable) << c.what;
        EXPECT_EQ(out.reflections, c.expect.reflections) << c.what;
        EXPECT_EQ(out.terrainQuality, c.expect.terrainQuality) << c.what;
        EXPECT_EQ(out.shadowQuality, c.expect.shadowQuality) << c.what;
        EXPECT_EQ(out.postProcess, c.expect.postProcess) << c.what;
        EXPECT_EQ(out.textureDetail, c.expect.textureDetail) << c.what;
    }
    // A failed adapter query reads as nothing and no memory.
    GrTestSetAdapter(false, 0, 0);
    PrefGraphicsDefaults out;
    PrefGetGraphicsDefaults(false, &out);
    EXPECT_EQ(out.textureDetail, 2u);
    EXPECT_EQ(out.terrainQuality, 1u);
    GrTestReset();
}

// With a device the shader metrics count beside the caps bits. At 128 MiB with the same caps,
// reflections go 1, 2, 3 as both metrics go 0, 1, 2. Only the row with both metrics at 2 and the
// vertex shader bit set is post-process capable.
TEST(PrefGraphicsTest, DeviceDefaultsUseTheShaderMetrics) {
    constexpr uint32_t HW = 0x100, PS = 0x8000, VS = 0x800000;
    struct Case {
        const char* what;
        uint32_t caps, p, v;
        uint64_t mib;
        PrefGraphicsDefaults expect;
    } cases[] = {
        {"no shaders", HW | PS | VS, 0, 0, 128, {0, 1, 1, 1, 0, 0}},
        {"V 1", HW | PS | VS, 1, 1, 128, {0, 2, 3, 2, 1, 0}},
        {"V 2, P 2", HW | PS | VS, 2, 2, 128, {1, 3, 3, 2, 1, 0}},
        {"P 2 without vertex shaders", HW | PS, 2, 2, 128, {0, 3, 3, 2, 0, 0}},
        {"P 0, V 1 at 16 MiB", HW, 0, 1, 16, {0, 0, 2, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        const GrTestMetric metrics[] = {{GR_METRIC_CAPS, c.caps},
                                        {GR_METRIC_SHADER_P, c.p},
                                        {GR_METRIC_SHADER_V, c.v},
                                        {GR_METRIC_VIDEO_MEMORY, (uint32_t)(c.mib << 20)}};
        GrTestReset();
        ASSERT_TRUE(GrTestCreateDevice(GR_MODE_WINDOWED, metrics, 4)) << c.what;
        PrefGraphicsDefaults out;
        PrefGetGraphicsDefaults(true, &out);
        EXPECT_EQ(out.postProcessCapable, c.expect.postProcessCapable) << c.what;
        EXPECT_EQ(out.reflections, c.expect.reflections) << c.what;
        EXPECT_EQ(out.terrainQuality, c.expect.terrainQuality) << c.what;
        EXPECT_EQ(out.shadowQuality, c.expect.shadowQuality) << c.what;
        EXPECT_EQ(out.postProcess, c.expect.postProcess) << c.what;
        EXPECT_EQ(out.textureDetail, c.expect.textureDetail) << c.what;
    }
    GrTestReset();
}

} // namespace

} // namespace PrefConstTestLocal
