// The network status indicator and the status clock on live frames with the fake clock:
// the latency icon and tooltip texts, the download picture and the one tracking period
// that indicators share, StoreSetOpen, and the clock's preference.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Gr/GrLocal.h"
#include "Engine/Text/Text.h"
#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace StoreNetStatusTestLocal {

struct Fake {
    bool busy = false;
    uint32_t bytes = 0;
    uint32_t latest = 0, average = 0;
    uint8_t address[24] = {};
    unsigned starts = 0, stops = 0;
};
Fake s_fake;

const StoreNetSources kFakeSources = {
    [] { return s_fake.busy; },
    [](uint32_t* bytes) { *bytes = s_fake.bytes; },
    [](bool wait, bool loading) { s_fake.starts += !wait && !loading; },
    [] { ++s_fake.stops; },
    [](uint32_t* latest, uint32_t* average) {
        *latest = s_fake.latest;
        *average = s_fake.average;
    },
    [](uint8_t out[24]) { memcpy(out, s_fake.address, 24); },
    [] { return 60u; },
};

class StoreNetStatusTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        s_fake = Fake();
        StoreNetSetSourcesForTests(&kFakeSources);
        if (!PrefIsInitialized())
            PrefInitialize();
        m_parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    }
    void TearDown() override {
        StoreNetSetSourcesForTests(nullptr);
        CtlEndToEndTest::TearDown();
    }
    uint32_t Indicator(int32_t code = 3) { return FrameCreate(m_parent, 0, code, NetStatusProc, nullptr, u"DnStat"); }
    StoreNetStatusView View(uint32_t frame) {
        StoreNetStatusView view = {};
        EXPECT_TRUE(StoreNetStatusGetView(frame, &view));
        return view;
    }
    bool ImageShown(uint32_t frame) { return FrameIsShown(FrameGetChild(frame, 0)); }
    void Seconds(float seconds) {
        for (float t = 0; t < seconds; t += 0.1f)
            Step(100);
    }
    uint32_t m_parent = 0;
};

std::u16string Expected(std::initializer_list<std::pair<uint32_t, std::vector<TextParam>>> segments) {
    TArray<char16_t> text;
    bool first = true;
    for (const auto& [id, params] : segments) {
        std::vector<TextParam> list = params;
        list.push_back(TEXT_PARAM_END);
        if (first)
            TextMakeCodedIntoParams(&text, id, list.data());
        else
            TextAppendCodedIntoParams(&text, id, list.data());
        first = false;
    }
    return std::u16string(text.Data());
}

TEST_F(StoreNetStatusTest, IconAndTooltipFollowLatencyAddressAndAmount) {
    const TextParam fps = TextParamNumber(1, 60);
    const std::pair<uint32_t, std::vector<TextParam>> sep = {2, {}};
    const struct {
        uint32_t latest, average, bytes;
        bool address;
        uint32_t icon;
        std::u16string tooltip;
    } cases[] = {
        {249, 100, 0, false, 0,
         Expected({{47357, {fps}}, sep, sep, {47339, {TextParamNumber(1, 249), TextParamNumber(2, 100)}}})},
        {250, 0, 0, false, 1,
         Expected({{47357, {fps}}, sep, sep, {47339, {TextParamNumber(1, 250), TextParamNumber(2, 0)}}})},
        {749, 5, 0, false, 1,
         Expected({{47357, {fps}}, sep, sep, {47339, {TextParamNumber(1, 749), TextParamNumber(2, 5)}}})},
        {750, 800, 0, false, 2,
         Expected({{47357, {fps}}, sep, sep, {47339, {TextParamNumber(1, 750), TextParamNumber(2, 800)}}})},
        {0, 0, 0, false, 3, Expected({{47357, {fps}}})},
        {0, 0, 1023999, false, 3, Expected({{47357, {fps}}, sep, sep, {47336, {TextParamNumber(1, 999)}}})},
        {0, 0, 1024000, false, 3,
         Expected({{47357, {fps}}, sep, sep, {47337, {TextParamNumber(1, 1), TextParamNumber(2, 0)}}})},
        {0, 0, 1536000, false, 3,
         Expected({{47357, {fps}}, sep, sep, {47337, {TextParamNumber(1, 1), TextParamNumber(2, 5)}}})},
        {0, 0, 0, true, 3, Expected({{47357, {fps}}, sep, sep, {47338, {TextParamText(7, u"10.1.2.3")}}})},
        {0, 300, 2048, true, 0,
         Expected({{47357, {fps}},
                   sep,
                   sep,
                   {47339, {TextParamNumber(1, 0), TextParamNumber(2, 300)}},
                   sep,
                   sep,
                   {47338, {TextParamText(7, u"10.1.2.3")}},
                   sep,
                   sep,
                   {47336, {TextParamNumber(1, 2)}}})},
    };
    for (const auto& c : cases) {
        s_fake = Fake();
        s_fake.latest = c.latest;
        s_fake.average = c.average;
        s_fake.bytes = c.bytes;
        if (c.address) {
            s_fake.address[0] = 2; // the address family, then port 0 and 10.1.2.3
            s_fake.address[4] = 10, s_fake.address[5] = 1, s_fake.address[6] = 2, s_fake.address[7] = 3;
        }
        const uint32_t frame = Indicator();
        ASSERT_TRUE(frame);
        Seconds(1.2f); // the first timer reads the latency
        const StoreNetStatusView view = View(frame);
        EXPECT_EQ(c.icon, view.iconIndex) << c.latest << " " << c.average << " " << c.bytes;
        ASSERT_TRUE(view.tooltip);
        EXPECT_EQ(c.tooltip, std::u16string(view.tooltip)) << c.latest << " " << c.average << " " << c.bytes;
        EXPECT_TRUE(FrameHasTooltip(frame));
        FrameDestroy(frame);
        Step();
    }
}

// The tooltip's frame rate is the number of frames drawn over the graphics core's last
// second or so (its frame counter over the history period), not a per-frame average or
// the last frame's share: at 10, 20 and 40 frames a second the tooltip says so. The real
// sources serve here: an idle downloader and no game server add no other line.
TEST_F(StoreNetStatusTest, TheFrameRateIsTheFrameCountOfTheLastSecond) {
    StoreNetSetSourcesForTests(nullptr);
    GrPerfShutdown(); // a history of this test's frames alone
    const uint32_t frame = Indicator();
    ASSERT_TRUE(frame);
    uint32_t previous = 0;
    for (const uint32_t ms : {100u, 50u, 25u}) {
        SCOPED_TRACE(std::to_string(ms) + " ms a frame");
        // Three seconds at the rate: the history holds only its frames and the last
        // timer built the tooltip from them.
        for (uint32_t t = 0; t < 3000; t += ms)
            Step(ms);
        const uint32_t counted = GrPerfGetCounter(GR_COUNTER_FRAMES, 3);
        EXPECT_NEAR(1000.0 / ms, (double)counted, 1.5);
        EXPECT_NE(previous, counted);
        previous = counted;
        const StoreNetStatusView view = View(frame);
        ASSERT_TRUE(view.tooltip);
        EXPECT_EQ(Expected({{47357, {TextParamNumber(1, counted)}}}), std::u16string(view.tooltip));
    }
    GrPerfShutdown();
}

TEST_F(StoreNetStatusTest, TwoIndicatorsShareOneTrackingPeriodWhichClosesWhenThePictureGoes) {
    StoreSetOpen(1);
    const uint32_t a = Indicator(3), b = Indicator(4);
    Step();
    EXPECT_FALSE(ImageShown(a) || ImageShown(b)) << "an idle downloader shows nothing";
    EXPECT_EQ(0u, s_fake.starts);
    s_fake.busy = true;
    s_fake.bytes = 5000;
    Step();
    EXPECT_EQ(1u, s_fake.starts) << "one period for both";
    EXPECT_TRUE(ImageShown(a) && ImageShown(b));
    EXPECT_EQ(5000u, View(a).downloadedBytes);
    // The batch ends; the amount stays: the picture stays 3 s after the last change.
    s_fake.busy = false;
    Seconds(2.5f);
    EXPECT_TRUE(ImageShown(a) && ImageShown(b));
    EXPECT_EQ(0u, s_fake.stops);
    Seconds(1.0f);
    EXPECT_FALSE(ImageShown(a) || ImageShown(b));
    EXPECT_FALSE(View(a).tracking);
    EXPECT_EQ(1u, s_fake.stops);
    // While a batch is in progress it stays however long the amount holds still.
    s_fake.busy = true;
    Seconds(6);
    EXPECT_TRUE(ImageShown(a));
    EXPECT_EQ(2u, s_fake.starts);
    // Switched off: the period closes at once, the next tick hides the picture, and
    // nothing shows while the flag is 0.
    StoreSetOpen(0);
    EXPECT_EQ(2u, s_fake.stops);
    EXPECT_FALSE(View(a).tracking);
    Step();
    EXPECT_FALSE(ImageShown(a) || ImageShown(b));
    s_fake.bytes = 9000;
    Seconds(1);
    EXPECT_FALSE(ImageShown(a) || ImageShown(b));
    EXPECT_EQ(2u, s_fake.starts);
}

TEST_F(StoreNetStatusTest, ClockFollowsThePreferenceAtOnce) {
    const uint32_t clock = FrameCreate(m_parent, 0x800, 15, StatusClockProc, nullptr, u"StClock");
    ASSERT_TRUE(clock);
    const uint32_t text = FrameGetChild(clock, 0);
    ASSERT_TRUE(text);
    auto shown = [&]() {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
    };
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
    Seconds(1.2f);
    EXPECT_FALSE(FrameIsShown(text));
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 1); // no wait for the next second
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(std::u16string(ConstTimeFormatClock(TimeGetFileTime(), OsTimeGetClockFormat())), shown());
    // The server's clock runs two and a half hours ahead of this one.
    const uint64_t offset = 90000000000ull;
    const uint64_t server = TimeGetFileTime() + offset;
    uint8_t serverBytes[8];
    for (unsigned k = 0; k < 8; ++k)
        serverBytes[k] = (uint8_t)(server >> (8 * k));
    MissionCliSetServerTime(serverBytes);
    const std::u16string local = shown();
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(std::u16string(ConstTimeFormatClock(TimeGetFileTime() + offset, OsTimeGetClockFormat() | 8)), shown());
    EXPECT_NE(local, shown());
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
    EXPECT_FALSE(FrameIsShown(text));
    // The preference changed while the clock showed nothing: at once again.
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 1);
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(local, shown());
}

// The clock in the user's locale: American English reads the time in twelve hours with
// the half of the day, German in twenty-four. The two locales are compiled from the
// system's locale sources into a folder of the test's own, which LOCPATH names.
TEST_F(StoreNetStatusTest, TheClockReadsTwelveHoursInEnglishAndTwentyFourInGerman) {
    const char* const names[] = {"LC_ALL", "LC_TIME", "LANG", "LOCPATH", "TZ"};
    std::vector<std::pair<std::string, bool>> saved;
    for (const char* name : names) {
        const char* value = getenv(name);
        saved.emplace_back(value ? value : "", value != nullptr);
    }
    char folder[] = "/tmp/qv-locales-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LOCPATH", folder, 1);
    unsetenv("LC_TIME");
    unsetenv("LANG");

    const uint32_t clock = FrameCreate(m_parent, 0x800, 15, StatusClockProc, nullptr, u"StClock");
    ASSERT_TRUE(clock);
    const uint32_t text = FrameGetChild(clock, 0);
    const std::u16string am = TextMakeCoded(1632), pm = TextMakeCoded(1633);
    const struct {
        const char* source;
        const char* locale;
        uint32_t stringId; // the twelve-hour text names the half of the day
        bool twelve;
    } cases[] = {{"en_US", "en_US.UTF-8", 1634, true}, {"de_DE", "de_DE.UTF-8", 100275, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::string compile =
            std::string("localedef -i ") + c.source + " -f UTF-8 " + folder + "/" + c.locale + " >/dev/null 2>&1";
        ASSERT_EQ(0, system(compile.c_str())) << compile;
        setenv("LC_ALL", c.locale, 1);
        PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
        PrefSetValue(PREF_VALUE_CLOCK_MODE, 1); // shown at once
        ASSERT_TRUE(FrameIsShown(text));
        // The fake clock's time of day (UTC), in the locale's two-digit hours.
        const uint64_t minutes = TimeGetFileTime() / 600000000ull;
        const unsigned hour = (unsigned)(minutes / 60 % 24), minute = (unsigned)(minutes % 60);
        const unsigned shownHour = c.twelve ? (hour % 12 ? hour % 12 : 12) : hour;
        char16_t hourText[3] = {(char16_t)(u'0' + shownHour / 10), (char16_t)(u'0' + shownHour % 10), 0};
        char16_t minuteText[3] = {(char16_t)(u'0' + minute / 10), (char16_t)(u'0' + minute % 10), 0};
        const std::u16string half = hour >= 12 ? pm : am;
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        ASSERT_TRUE(coded.Count());
        EXPECT_EQ(Expected({{c.stringId,
                             {TextParamText(PARAM_STR1, hourText), TextParamText(PARAM_STR2, minuteText),
                              TextParamCoded(PARAM_SEG3, half.c_str())}}}),
                  std::u16string(coded.Data()));
    }
    FrameDestroy(clock);
    std::filesystem::remove_all(folder);
    for (size_t k = 0; k < saved.size(); ++k) {
        if (saved[k].second)
            setenv(names[k], saved[k].first.c_str(), 1);
        else
            unsetenv(names[k]);
    }
    tzset();
}

} // namespace StoreNetStatusTestLocal
