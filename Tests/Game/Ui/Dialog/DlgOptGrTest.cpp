// The graphics page over a device on the recording entry: the resolution list built
// from the adapter's modes, the window kinds, a full-screen change confirmed or
// reverted by the countdown, a mode the device refuses, a revert that still fails, the
// quality presets and the slider that shows them, the multisample levels by capability,
// the UI scale; and the advanced panel: gamma, auto-detect, the frame-rate limit, the
// settings written only when changed, and the post-processing condition.
#include "Tests/Game/Ui/Dialog/DlgOptionsTestSupport.h"

#include "Base/Os/Posix/OsWindow.h"
#include "Base/Services/Url.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Alert/Alert.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

namespace DlgOptGrTestLocal {

using namespace DlgOptionsTestSupportLocal;

// ---- the mode list ----------------------------------------------------------------------------
struct ListedMode {
    // The field order is the order of the initialisers in the cases below and of the values
    // QueryListed hands back.
    uint32_t width, height, bits, rate;
};
// The enumerator that DlgOptGrBuildModes calls with rising indices. user is the case's vector; a
// return of 0 past its end stops the listing, so an empty vector stops it at index 0.
int QueryListed(void* user, unsigned index, uint32_t* w, uint32_t* h, uint32_t* bits, uint32_t* rate) {
    const std::vector<ListedMode>& modes = *(const std::vector<ListedMode>*)user;
    if (index >= modes.size())
        return 0;
    *w = modes[index].width;
    *h = modes[index].height;
    *bits = modes[index].bits;
    *rate = modes[index].rate;
    return 1;
}
struct Entry {
    uint32_t width, height;
    // Rate 0 stands for the default rate and comes first; the real rates follow in rising order.
    std::vector<uint32_t> rates;
    bool operator==(const Entry&) const = default;
};
std::vector<Entry> FullScreenEntries(const DlgOptGrModeList& list) {
    std::vector<Entry> out;
    // The window kinds fill the front of the list and are skipped here. A mode does not own its
    // rates: refreshFirst and refreshCount mark its slice of the one array shared by the whole
    // list.
    for (size_t i = DLG_OPT_GR_WINDOWED_ENTRIES; i < list.modes.size(); ++i) {
        const DlgOptGrMode& m = list.modes[i];
        EXPECT_EQ(m.mode, 0u);
        out.push_back({m.width, m.height,
                       std::vector<uint32_t>(list.rates.begin() + m.refreshFirst,
                                             list.rates.begin() + m.refreshFirst + m.refreshCount)});
    }
    return out;
}

TEST(DlgOptGrModeListTest, TheAdaptersModesGroupedBySizeWithDefaultRateFirst) {
    struct Case {
        const char* what;
        std::vector<ListedMode> modes;
        std::vector<Entry> entries;
    };
    // In the first case 1024 x 768 keeps 60 and 75 from its 32-bit modes and loses 85, which
    // exists at 16 bits alone. 800 x 600 has just a 16-bit mode and disappears, while 799 x 600
    // and 800 x 599 are each one pixel too small. The second case shows that 24-bit modes and
    // exactly 800 x 600 are kept.
    const Case cases[] = {
        {"16-bit modes and small sizes dropped",
         {{1024, 768, 32, 75}, {640, 480, 32, 60}, {1024, 768, 16, 85}, {1024, 768, 32, 60}, {1024, 768, 16, 60},
          {800, 600, 16, 60}, {799, 600, 32, 60}, {800, 599, 32, 60}},
         {{1024, 768, {0, 60, 75}}}},
        {"sorted by width, then height", {{1280, 1024, 32, 60}, {1280, 960, 32, 60}, {800, 600, 24, 56}},
         {{800, 600, {0, 56}}, {1280, 960, {0, 60}}, {1280, 1024, {0, 60}}}},
        {"a rate listed for two depths and the default rate listed once", {{1600, 1200, 24, 60},
                                                                           {1600, 1200, 32, 60},
                                                                           {1600, 1200, 32, 0}},
         {{1600, 1200, {0, 60}}}},
        {"no modes", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlgOptGrModeList list;
        DlgOptGrBuildModes(QueryListed, (void*)&c.modes, &list);
        // A fatal check, because the loop below indexes the first three entries. They must be
        // there even when the adapter lists no modes.
        ASSERT_GE(list.modes.size(), 3u);
        for (uint32_t kind = 0; kind < 3; ++kind) {
            EXPECT_EQ(list.modes[kind].mode, 2u);
            EXPECT_EQ(list.modes[kind].windowKind, kind);
            EXPECT_EQ(list.modes[kind].refreshCount, 1u);
            EXPECT_EQ(list.rates[list.modes[kind].refreshFirst], 0u);
        }
        EXPECT_EQ(FullScreenEntries(list), c.entries);
    }
}

// ---- the page ------------------------------------------------------------------------------
std::vector<uint32_t> s_validations; // the answers to the device's validations, then OK
// Counts the validations since Script and is also the index of the next answer in s_validations.
size_t s_validated;
std::vector<std::u16string> s_countdownTexts;

void AnswerValidations(uint32_t, const uint8_t* record) {
    if (DdiGetU32(record, 4) != DDI_CMD_APPLY_CHANGES)
        return;
    ++s_validated;
    // The current validation has its answer already, so this sets the one for the next. With a
    // script of one failure, the first validation fails, the count becomes 1, the script has run
    // out, and 0 lets the following ones pass.
    GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, s_validated < s_validations.size() ? s_validations[s_validated] : 0);
}

// Above the countdown dialog: the texts it is given.
int32_t CountdownTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 72 && msg)
        s_countdownTexts.emplace_back((const char16_t*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Both bits matter to the post-processing box: the last test passes 0x80000 alone and expects the
// box disabled.
constexpr uint32_t CAPS_POST = 0x84000;
constexpr uint32_t MB = 1024 * 1024;

class DlgOptGrTest : public DlgOptionsTest {
protected:
    void SetUp() override {
        DlgOptionsTest::SetUp();
        // A fatal failure in the base SetUp returns to here and does not stop this function, so it
        // has to be checked before going on.
        if (HasFatalFailure())
            return;
        s_validations.clear();
        s_validated = 0;
        s_countdownTexts.clear();
        // The post-processing switch and the command-line parameters are global and outlive a
        // test, so they are cleared both here and in TearDown.
        PostProcDisable();
        ParamResetForTests();
        // The presets and the advanced panel set the map's and the agent view's own
        // settings, which the graphics tab shows: they are put back as they were.
        m_reflections = MapGetPref(MAP_PREF_REFLECTIONS);
        m_terrain = MapGetPref(MAP_PREF_TEXTURE_QUALITY);
        m_shadows = AvGetPref(0); // the shadows
    }
    void TearDown() override {
        // The scripted answers are removed first, so that nothing the rest of the teardown sends
        // to the device is answered from a test's script.
        GrRecordingSetAction(nullptr);
        PostProcDisable();
        ParamResetForTests();
        MapSetPref(MAP_PREF_REFLECTIONS, m_reflections);
        MapSetPref(MAP_PREF_TEXTURE_QUALITY, m_terrain);
        AvSetPref(0, m_shadows); // the shadows
        DlgOptionsTest::TearDown();
    }
    uint32_t m_reflections = 0, m_terrain = 0, m_shadows = 0;
    // A default device in mode, with the back end's facts in both modes.
    HGrDevice Device(unsigned mode, uint32_t caps, uint32_t memory, std::vector<ListedMode> modes = {}) {
        std::vector<GrRecordingMode> listed;
        for (const ListedMode& m : modes)
            listed.push_back({m.width, m.height, m.bits, m.rate});
        const GrTestMetric metrics[] = {{GR_METRIC_CAPS, caps}, {GR_METRIC_VIDEO_MEMORY, memory}};
        m_gr = GrTestCreateDevice(mode, metrics, 2);
        // The recorded modes must be in place before Make, since the page builds its resolution
        // list from them.
        GrRecordingSetModes(listed);
        // Metrics are kept per mode, 0 for full screen and 2 for windowed. Both get the same
        // facts, so that a test switching between them finds the same capabilities and memory.
        for (unsigned m : {0u, 2u}) {
            GrDeviceSetMetricById(GrDeviceDeref(m_gr)->m_id, m, GR_METRIC_CAPS, caps, 0);
            GrDeviceSetMetricById(GrDeviceDeref(m_gr)->m_id, m, GR_METRIC_VIDEO_MEMORY, memory, 0);
        }
        return m_gr;
    }
    static void Script(std::vector<uint32_t> validations) {
        s_validations = std::move(validations);
        s_validated = 0;
        // The first answer is set here, and AnswerValidations supplies the later ones. The tests
        // call Script after Make, so the count covers the change under test and not the building
        // of the page.
        GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, s_validations.empty() ? 0 : s_validations[0]);
        GrRecordingSetAction(AnswerValidations);
    }
    uint32_t Make() {
        // The page reads the device, the preferences and the parameters as it is created. A test
        // that changes one of them behind the page's back has to destroy the page and make it
        // again.
        m_page = FrameCreate(m_host, 0, 0, DlgOptGrProc, nullptr, nullptr);
        return m_page;
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // The panel is a child of the page with child codes of its own, so its controls are found in
    // two steps.
    uint32_t Advanced(int32_t code) const { return FrameGetChild(Child(DLG_OPT_GR_ADVANCED), code); }
    uint32_t Metric(unsigned mode, unsigned metric) const { return GrDeviceGetModeMetric(m_gr, mode, metric); }
    HGrDevice m_gr = nullptr;
    uint32_t m_page = 0;
};

// On the page this gives five resolution entries: the window kinds at 0 to 2, 1024 x 768 at 3 and
// 1280 x 1024 at 4. The tests choose by these positions, so changing the list shifts their
// indices.
const std::vector<ListedMode> kTwoSizes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {1280, 1024, 32, 60}};

TEST_F(DlgOptGrTest, AWindowKindDisablesTheRefreshListAndNeedsNoConfirmation) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    const uint32_t resolution = Child(DLG_OPT_GR_RESOLUTION);
    ASSERT_EQ(CtlDropListGetCount(resolution), 5u);
    EXPECT_EQ(Selection(resolution), 0u) << "the framed window the device is in";
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_REFRESH)));
    Choose(resolution, 3); // 1024 x 768
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_REFRESH)));
    EXPECT_EQ(Values(Child(DLG_OPT_GR_REFRESH)), (std::vector<uint32_t>{0, 60, 75}));
    // Choosing the full-screen entry opened a countdown. It is removed without an answer so that
    // the check below can tell whether the window kind opens one of its own.
    FrameDestroy(Child(DLG_OPT_GR_TIMEOUT));
    Choose(resolution, 2);
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_REFRESH)));
    EXPECT_EQ(Metric(2, GR_METRIC_WINDOW_STYLE), 2u);
    EXPECT_EQ(PrefGetValue(38), 2u);
    EXPECT_EQ(GrDeviceGetMode(m_gr), 2u);
    EXPECT_EQ(PrefGetFlag(46), 1u);
    EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT)) << "a window kind is kept at once";
    // The list's user value holds the entry that was last kept, which is where a revert goes. A
    // window kind becomes that entry without a question.
    EXPECT_EQ(FrameGetUserValue(resolution), 2u);
}

TEST_F(DlgOptGrTest, AnAcceptedFullScreenChangeCountsDownAndRevertsAtZero) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    const uint32_t resolution = Child(DLG_OPT_GR_RESOLUTION);
    Choose(resolution, 4); // 1280 x 1024
    EXPECT_EQ(GrDeviceGetMode(m_gr), 0u);
    EXPECT_EQ(Metric(0, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(PrefGetValue(14), 1280u);
    const uint32_t countdown = Child(DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(countdown);
    EXPECT_TRUE(FrameTestStyles(countdown, DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_YES));
    // Added before time advances, so that the spy sees the first countdown text as well.
    FrameSubclass(countdown, CountdownTextProc, 0);
    Advance(0.01f); // the frame after the change
    for (int i = 0; i < 15; ++i)
        Advance(1.0f);
    // The short first step brings the text for 15 seconds, and the 15 steps of one second bring 14
    // down to 0, which makes 16 texts. At 0 the dialog goes away and the change is undone.
    ASSERT_EQ(s_countdownTexts.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        const std::u16string expected = TextMakeCodedParams(
            DLG_TIMEOUT_TEXT, {TextParamCoded(10, TextMakeCoded(1373)), TextParamNumber(1, 15 - i)});
        EXPECT_EQ(s_countdownTexts[i], expected) << i;
    }
    EXPECT_FALSE(FrameIsValid(countdown));
    EXPECT_EQ(Selection(resolution), 0u) << "the list is back on the kept window";
    EXPECT_EQ(GrDeviceGetMode(m_gr), 2u) << "and so is the device";
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_REFRESH)));
}

// Entry 3 is accepted and becomes the kept choice; entry 4 is declined. The revert must then lead
// to entry 3, width 1024 and still full screen, and not to the window the device started in.
TEST_F(DlgOptGrTest, KeepingTheChangeMakesItTheChoiceARevertReturnsTo) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    const uint32_t resolution = Child(DLG_OPT_GR_RESOLUTION);
    Choose(resolution, 3);
    Click(FrameGetChild(Child(DLG_OPT_GR_TIMEOUT), DLG_MSG_CHILD_YES));
    EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT));
    EXPECT_EQ(FrameGetUserValue(resolution), 3u);
    Choose(resolution, 4);
    EXPECT_EQ(Metric(0, GR_METRIC_WIDTH), 1280u);
    Click(FrameGetChild(Child(DLG_OPT_GR_TIMEOUT), DLG_MSG_CHILD_NO));
    EXPECT_EQ(Selection(resolution), 3u);
    EXPECT_EQ(Metric(0, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetMode(m_gr), 0u);
}

TEST_F(DlgOptGrTest, AModeTheDeviceRefusesIsRevertedAtOnceAndExplained) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    Script({DDI_FAILED}); // then every validation passes
    Choose(Child(DLG_OPT_GR_RESOLUTION), 4);
    // The refused change takes the scripted failure, and the revert is validated in turn and
    // passes. That success is why the box explains the refusal and no quit is pending at the end.
    EXPECT_GE(s_validated, 2u) << "the change, then the revert";
    EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT));
    const uint32_t box = Child(DLG_OPT_GR_MESSAGE);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameTestStyles(box, DLG_MSG_STYLE_BTN_OK));
    // The message text sits two levels below the dialog's text child. A missing level gives 0,
    // which is handed down the chain to the single check below.
    const uint32_t view = FrameGetChild(box, DLG_MSG_CHILD_TEXT);
    const uint32_t clip = view ? FrameGetChild(view, 0) : 0;
    const uint32_t text = clip ? FrameGetChild(clip, 0) : 0;
    ASSERT_TRUE(text);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextMakeCoded(1356)));
    EXPECT_EQ(Selection(Child(DLG_OPT_GR_RESOLUTION)), 0u);
    EXPECT_EQ(GrDeviceGetMode(m_gr), 2u);
    EXPECT_FALSE(EventQuitPending());
}

// The alert's texts, then Enter (key 20) closes it.
std::vector<std::string> s_alertTexts;
void ReadAndClose(Alert* alert) {
    static int s_step;
    PlatMsg pending;
    // Acts when no window message is pending, and then on the second of every four such calls,
    // which leaves the alert idle steps between key presses. A pending message returns before the
    // counter moves. The counter is static and keeps its value between alerts.
    if (PlatWindowPeekMessage(&pending) || s_step++ % 4 != 1)
        return;
    // The texts are read once, on the first step that acts; later steps just press the key again
    // if the alert is still open.
    if (s_alertTexts.empty())
        for (unsigned i = 0; i < alert->CtlCount(); ++i) {
            const AlertItem* item = (const AlertItem*)alert->Ctls()[i];
            if (item->kind == ALERT_KIND_TEXT && item->text)
                s_alertTexts.push_back(item->text);
        }
    const uint32_t window = OsWindowGetHandle(alert);
    PlatWindowInjectKey(window, 0x1C, false, true, false);
    PlatWindowInjectKey(window, 0x1C, false, false, false);
}

TEST_F(DlgOptGrTest, ARevertThatStillFailsShowsAlert60AndEndsTheProgram) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    UrlSetLanguage(0); // the alert's link
    PlatWindowSetUserPresent(true);
    s_alertTexts.clear();
    AlertSetStepHook(ReadAndClose);
    // Enough failures to outlast the change and its revert. With one failure, as in the test
    // above, the revert would pass and no alert would appear.
    Script(std::vector<uint32_t>(64, DDI_FAILED)); // the device is gone for good
    // The alert opens and is closed within this call, so the step hook has to be installed before
    // it and can be taken out right after.
    Choose(Child(DLG_OPT_GR_RESOLUTION), 4);
    AlertSetStepHook(nullptr);
    PlatWindowSetUserPresent(false);
    ASSERT_FALSE(s_alertTexts.empty()) << "the alert was shown and closed by Enter";
    EXPECT_EQ(s_alertTexts[0], ConstTxtEmbGet(60));
    EXPECT_TRUE(EventQuitPending());
}

TEST_F(DlgOptGrTest, AnUnselectedListDuringAnApplyIsOurError) {
    struct Case {
        const char* expression;
        int32_t cleared;  // the list left without a selection
        int32_t notifier; // the list whose change applies
        bool fullScreen;  // a full-screen entry chosen first
    };
    const Case cases[] = {
        {"resIndex != CTL_DROPLIST_INDEX_NULL", DLG_OPT_GR_RESOLUTION, DLG_OPT_GR_MULTISAMPLE, false},
        {"refreshIndex != CTL_DROPLIST_INDEX_NULL", DLG_OPT_GR_REFRESH, DLG_OPT_GR_MULTISAMPLE, true},
        {"multiSampleIndex != CTL_DROPLIST_INDEX_NULL", DLG_OPT_GR_MULTISAMPLE, DLG_OPT_GR_REFRESH, false},
    };
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Make();
        // A window kind disables the refresh list, so that case first accepts a full-screen entry.
        // The device is shared by the cases and stays full screen, so the third case can use the
        // refresh list as its notifier without choosing an entry again.
        if (c.fullScreen) {
            Choose(Child(DLG_OPT_GR_RESOLUTION), 3);
            Click(FrameGetChild(Child(DLG_OPT_GR_TIMEOUT), DLG_MSG_CHILD_YES));
        }
        // Taken after the setup and before the list is emptied, so these are the values that the
        // failed apply must leave alone.
        const uint32_t mode = GrDeviceGetMode(m_gr), refresh = Metric(0, GR_METRIC_REFRESH),
                       multi = Metric(2, GR_METRIC_MULTISAMPLE);
        CtlSendMsgPlain(Child(c.cleared), 72); // emptied: nothing selected
        const uint32_t notifier = Child(c.notifier);
        // The death check runs in a child process and leaves this one as it was. The same
        // notification is then repeated here with the assertion captured, to see what the page
        // does after reporting it.
        EXPECT_ASSERT_DEATH(FrameNotifyParent(notifier, 6, nullptr, nullptr), c.expression);
        {
            AssertCapture reports;
            FrameNotifyParent(notifier, 6, nullptr, nullptr);
            EXPECT_TRUE(reports.Saw(c.expression));
        }
        // The safe value: what the list would have set stays as it was.
        EXPECT_EQ(GrDeviceGetMode(m_gr), mode);
        EXPECT_EQ(Metric(0, GR_METRIC_REFRESH), refresh);
        EXPECT_EQ(Metric(2, GR_METRIC_MULTISAMPLE), multi);
        FrameDestroy(m_page);
    }
}

// The preferences' change announcements, in order: {message, pref}.
std::vector<std::pair<uint32_t, uint32_t>> s_prefWrites;
// Subscribed to the three kinds of preference announcement by the preset test. It records the kind
// as well as the number, because enums, flags and values are numbered separately.
int32_t PrefListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && msg &&
        (hdr->msgId == UI_MSG_PREF_ENUM || hdr->msgId == UI_MSG_PREF_FLAG || hdr->msgId == UI_MSG_PREF_VALUE)) {
        s_prefWrites.emplace_back(hdr->msgId, ((const PrefUiMsg*)msg)->pref);
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

TEST_F(DlgOptGrTest, TheQualityPresetsWriteTheirRows) {
    struct Row {
        uint32_t terrain, reflections, shader, filter, shadows, lod, post, player;
    };
    // The index is the slider position. The highest row, for example, reads terrain 3, reflections
    // 3, shader 3, filter 1, shadows 4, lod 0, post-processing on and the player flag on.
    const Row rows[] = {{1, 0, 1, 0, 1, 1, 0, 0}, {2, 1, 2, 0, 2, 0, 0, 0}, {3, 2, 3, 0, 3, 0, 1, 0},
                        {3, 3, 3, 1, 4, 0, 1, 1}};
    Device(GR_MODE_WINDOWED, CAPS_POST, 64 * MB, kTwoSizes);
    Make();
    // The order jumps about on purpose: from the second position on, terrain, reflections, shader,
    // shadows and post-processing all differ from the step before, so a setting that was not
    // written would show.
    for (uint32_t position : {3u, 0u, 2u, 1u}) {
        SCOPED_TRACE(position);
        const Row& r = rows[position];
        Slide(Child(DLG_OPT_GR_QUALITY), (int32_t)position, 7);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEXTURE_QUALITY), r.terrain);
        EXPECT_EQ(PrefGetEnum(5), (int32_t)r.terrain);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), r.reflections);
        EXPECT_EQ(PrefGetEnum(2), (int32_t)r.reflections);
        // Device settings must reach the full-screen and the windowed metrics alike, or a preset
        // would be lost on switching between the two.
        for (unsigned mode : {0u, 2u}) {
            EXPECT_EQ(Metric(mode, GR_METRIC_SHADER_DETAIL), r.shader);
            EXPECT_EQ(Metric(mode, GR_METRIC_ANISOTROPY), r.filter);
            EXPECT_EQ(Metric(mode, GR_METRIC_MIN_LOD), r.lod);
        }
        EXPECT_EQ(PrefGetEnum(3), (int32_t)r.shader);
        EXPECT_EQ(PrefGetValue(23), r.filter);
        EXPECT_EQ(AvGetPref(0), r.shadows);
        EXPECT_EQ(PrefGetEnum(4), (int32_t)r.shadows);
        EXPECT_EQ(PrefGetValue(22), r.lod);
        EXPECT_EQ(PostProcIsEnabled(), r.post != 0);
        EXPECT_EQ(PrefGetFlag(44), r.post);
        EXPECT_EQ(PrefGetFlag(82), r.player);
        EXPECT_EQ(Checked(Advanced(DLG_OPT_GR_ADV_POST_PROCESS)), r.post != 0) << "the panel shows them";
        EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_SHADOW)), r.shadows);
    }
    // From the highest preset to the lowest every setting changes: the row's order.
    Slide(Child(DLG_OPT_GR_QUALITY), 3, 7);
    const uint32_t listener = FrameCreate(0, 0, 0, PrefListenProc, nullptr, nullptr);
    for (uint32_t id : {(uint32_t)UI_MSG_PREF_ENUM, (uint32_t)UI_MSG_PREF_FLAG, (uint32_t)UI_MSG_PREF_VALUE})
        FrameSubscribe(listener, id);
    // Cleared after the listener has subscribed and just before the slide, so the list holds the
    // writes of a single preset change.
    s_prefWrites.clear();
    Slide(Child(DLG_OPT_GR_QUALITY), 0, 7);
    FrameDestroy(listener);
    // The highest and the lowest row differ in all eight columns, so each setting is announced
    // once and the whole order can be seen in one move.
    const std::vector<std::pair<uint32_t, uint32_t>> order = {
        {UI_MSG_PREF_ENUM, 5},  {UI_MSG_PREF_ENUM, 2}, {UI_MSG_PREF_ENUM, 3},  {UI_MSG_PREF_VALUE, 23},
        {UI_MSG_PREF_ENUM, 4},  {UI_MSG_PREF_VALUE, 22}, {UI_MSG_PREF_FLAG, 44}, {UI_MSG_PREF_FLAG, 82}};
    EXPECT_EQ(s_prefWrites, order);

    EXPECT_ASSERT_DEATH(DlgOptGrSetQuality(m_page, 4), "No valid case for switch variable 'quality'");
    AssertCapture reports;
    DlgOptGrSetQuality(m_page, 4);
    EXPECT_TRUE(reports.Saw("No valid case for switch variable 'quality'"));
    // Position 4 lies past the last row. Enum 5 still holds 1, the terrain value of the lowest
    // preset set just before.
    EXPECT_EQ(PrefGetEnum(5), 1) << "nothing written";
}

TEST_F(DlgOptGrTest, TheSliderShowsWhatTheSettingsAmountTo) {
    struct Case {
        uint32_t terrain;
        bool post;
        uint32_t reflections, shadows;
        uint32_t position;
        bool logged;
    };
    // Without post-processing, terrain 1, 2 and 3 give positions 0, 1 and 2; with it, terrain 1
    // and 2 both give 2. Reflections 3 together with shadows 4 give 3 whatever the terrain.
    // Terrain 0 and 4 are reported as having no case, and the slider falls back to 2, or to 3 when
    // reflections and shadows call for it.
    const Case cases[] = {
        {1, false, 0, 1, 0, false}, {1, true, 0, 1, 2, false}, {2, false, 1, 2, 1, false}, {2, true, 1, 2, 2, false},
        {3, false, 2, 3, 2, false}, {1, false, 3, 4, 3, false}, {0, false, 0, 1, 2, true},  {4, false, 2, 2, 2, true},
        {4, false, 3, 4, 3, true},
    };
    Device(GR_MODE_WINDOWED, CAPS_POST, 64 * MB, kTwoSizes);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "terrain " << c.terrain << (c.post ? " with post-processing" : ""));
        MapSetPref(MAP_PREF_TEXTURE_QUALITY, c.terrain);
        MapSetPref(MAP_PREF_REFLECTIONS, c.reflections);
        AvSetPref(0, c.shadows);
        if (c.post)
            PostProcEnable();
        else
            PostProcDisable();
        // Emptied right before the page is made, so a report found below comes from this case and
        // not from an earlier one.
        g_logged.clear();
        Make();
        // Starts outside the slider's range, so a query that goes unanswered cannot pass for
        // position 0.
        int32_t position = -1;
        CtlSendMsgOut(Child(DLG_OPT_GR_QUALITY), 72, &position);
        EXPECT_EQ(position, (int32_t)c.position);
        bool logged = false;
        for (const std::string& line : g_logged)
            logged |= line.find("No valid case for switch variable 'texPref'") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptGrTest, TheMultisampleListHoldsTheLevelsTheDeviceCanDo) {
    Device(GR_MODE_WINDOWED, 0x400 | 0x1000, 64 * MB, kTwoSizes);
    // Set before Make so that the list opens on it. Level 3 is the third row because level 2 is
    // missing from the list: rows and values differ here, which is why the value is checked and
    // not the row.
    GrDeviceSetModeMetric(m_gr, 2, GR_METRIC_MULTISAMPLE, 3);
    Make();
    const uint32_t list = Child(DLG_OPT_GR_MULTISAMPLE);
    EXPECT_EQ(Values(list), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(SelectedValue(list), 3u);
    Choose(list, 1);
    EXPECT_EQ(Metric(2, GR_METRIC_MULTISAMPLE), 1u);
    EXPECT_EQ(PrefGetEnum(1), 1);
}

TEST_F(DlgOptGrTest, TheUiScaleIsOffAt800By600AndSetThroughTheList) {
    Device(GR_MODE_FULLSCREEN, 0, 64 * MB, {{800, 600, 32, 60}, {1024, 768, 32, 60}});
    // The page judges the size by the full-screen metrics, so they are changed directly and the
    // page is made anew for the second size.
    GrDeviceSetModeMetric(m_gr, 0, GR_METRIC_WIDTH, 800);
    GrDeviceSetModeMetric(m_gr, 0, GR_METRIC_HEIGHT, 600);
    Make();
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_UI_SCALE)));
    EXPECT_EQ(Selection(Child(DLG_OPT_GR_UI_SCALE)), 0u);
    FrameDestroy(m_page);
    GrDeviceSetModeMetric(m_gr, 0, GR_METRIC_WIDTH, 1024);
    GrDeviceSetModeMetric(m_gr, 0, GR_METRIC_HEIGHT, 768);
    Make();
    const uint32_t list = Child(DLG_OPT_GR_UI_SCALE);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Values(list), (std::vector<uint32_t>{(uint32_t)-1, 0, 1, 2}));
    // The values start at -1, so row 3 holds scale 2.
    Choose(list, 3);
    EXPECT_EQ(FrameGetTextScale(), 2);
    EXPECT_EQ(PrefGetEnum(6), 2);
}

// ---- the advanced panel -----------------------------------------------------------------------
TEST_F(DlgOptGrTest, GammaOneIsPosition167AndAutoDetectRestoresIt) {
    Device(GR_MODE_WINDOWED, CAPS_POST, 64 * MB, kTwoSizes);
    Make();
    int32_t position = -1;
    CtlSendMsgOut(Advanced(DLG_OPT_GR_ADV_GAMMA), 72, &position);
    EXPECT_EQ(position, 167) << "metric 0 is gamma 1.0";
    // The pairs in this test fit gamma = 0.5 + 3 x position / 1000. Position 500 gives 2.0, 333
    // gives 1.499, and gamma 1.0 falls at 166.67, which rounds to 167.
    EXPECT_EQ(DlgOptGrGammaToSlider(65536), 167);
    // On the Direct3D 9 interface the panel names it in the small text style.
    ASSERT_EQ(GrDeviceGetInterface(m_gr), 1u);
    const uint32_t note = Advanced(DLG_OPT_GR_ADV_INTERFACE);
    ASSERT_TRUE(note);
    EXPECT_EQ(FrameGetTextStyle(note), 3);
    EXPECT_TRUE(FrameHasClass(note, CtlTextProc));
    EXPECT_EQ(DlgOptGrGammaToSlider(2 * 65536), 500);

    Slide(Advanced(DLG_OPT_GR_ADV_GAMMA), 500, 7);
    for (unsigned mode : {0u, 2u})
        EXPECT_EQ(Metric(mode, GR_METRIC_GAMMA), 131072u) << "round(2.0 x 65536)";
    Slide(Advanced(DLG_OPT_GR_ADV_GAMMA), 333, 7);
    EXPECT_EQ(Metric(0, GR_METRIC_GAMMA), 98238u) << "round(1.499 x 65536)";
    EXPECT_EQ(PrefGetValue(8), 98238u);

    // Turned off in both modes so that auto-detect has something to turn on; otherwise the check
    // below could pass without it.
    GrDeviceSetModeMetric(m_gr, 0, GR_METRIC_VSYNC, 0);
    GrDeviceSetModeMetric(m_gr, 2, GR_METRIC_VSYNC, 0);
    Click(Advanced(DLG_OPT_GR_ADV_AUTO_DETECT));
    CtlSendMsgOut(Advanced(DLG_OPT_GR_ADV_GAMMA), 72, &position);
    EXPECT_EQ(position, 167);
    for (unsigned mode : {0u, 2u}) {
        // Position 167 read back through the slider would be gamma 1.001, about 65602. The exact
        // value shows that auto-detect does not take gamma from the rounded position.
        EXPECT_EQ(Metric(mode, GR_METRIC_GAMMA), 65536u) << "exactly 1.0";
        EXPECT_EQ(Metric(mode, GR_METRIC_VSYNC), 1u);
    }
    EXPECT_TRUE(Checked(Advanced(DLG_OPT_GR_ADV_VSYNC)));
    EXPECT_FALSE(Checked(Advanced(DLG_OPT_GR_ADV_PLAYER_RESOLUTION)));
    EXPECT_EQ(PrefGetFlag(65), 1u);
}

TEST_F(DlgOptGrTest, OnlyTheChangedDeviceSettingsAreWritten) {
    Device(GR_MODE_WINDOWED, CAPS_POST, 64 * MB, kTwoSizes);
    for (unsigned mode : {0u, 2u}) {
        GrDeviceSetModeMetric(m_gr, mode, GR_METRIC_SHADER_DETAIL, 2);
        GrDeviceSetModeMetric(m_gr, mode, GR_METRIC_MIN_LOD, 1);
        GrDeviceSetModeMetric(m_gr, mode, GR_METRIC_VSYNC, 1);
        // A gamma that no slider position gives. 70000 is about 1.068, which shows as position
        // 189, and writing that position back would store about 69927. An unwanted gamma write is
        // therefore visible even though the slider has not moved.
        GrDeviceSetModeMetric(m_gr, mode, GR_METRIC_GAMMA, 70000);
    }
    Make();
    struct Step {
        const char* what;
        int32_t code;
        uint32_t item; // list index (lists) or ignored (check boxes)
        unsigned metric;
        uint32_t value; // the metric afterwards in both modes
    };
    // The shadow list first: no device setting moves.
    Choose(Advanced(DLG_OPT_GR_ADV_SHADOW), 4);
    // Shadows belong to the agent view and not to the device, so this change must reach the view
    // and its preference and leave the four metrics as they were set above.
    EXPECT_EQ(AvGetPref(0), 4u);
    EXPECT_EQ(PrefGetEnum(4), 4);
    for (unsigned mode : {0u, 2u}) {
        EXPECT_EQ(Metric(mode, GR_METRIC_SHADER_DETAIL), 2u);
        EXPECT_EQ(Metric(mode, GR_METRIC_MIN_LOD), 1u);
        EXPECT_EQ(Metric(mode, GR_METRIC_VSYNC), 1u);
        EXPECT_EQ(Metric(mode, GR_METRIC_GAMMA), 70000u);
    }
    const Step steps[] = {
        {"shader (bit 1)", DLG_OPT_GR_ADV_SHADER, 0, GR_METRIC_SHADER_DETAIL, 1},
        {"texture (bit 2)", DLG_OPT_GR_ADV_TEXTURE, 0, GR_METRIC_MIN_LOD, 2},
        {"vertical sync (bit 3)", DLG_OPT_GR_ADV_VSYNC, 0, GR_METRIC_VSYNC, 0},
    };
    // The steps run on one page and add up. Each value differs from the one set before Make:
    // shader goes from 2 to 1, the texture level from 1 to 2 and vertical sync from 1 to 0.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.code == DLG_OPT_GR_ADV_VSYNC)
            Click(Advanced(s.code));
        else
            Choose(Advanced(s.code), s.item);
        for (unsigned mode : {0u, 2u})
            EXPECT_EQ(Metric(mode, s.metric), s.value);
        EXPECT_EQ(Metric(0, GR_METRIC_GAMMA), 70000u) << "gamma untouched";
    }
    EXPECT_EQ(PrefGetEnum(3), 1);
    EXPECT_EQ(PrefGetValue(22), 2u);
    EXPECT_EQ(PrefGetFlag(65), 0u);
}

TEST_F(DlgOptGrTest, TheFrameRateListReachesTheLimitUnlessTheCommandLineSetsIt) {
    Device(GR_MODE_WINDOWED, 0, 64 * MB, kTwoSizes);
    Make();
    EXPECT_TRUE(FrameIsEnabled(Advanced(DLG_OPT_GR_ADV_FPS)));
    // Reset after the page is made, so the record counts the calls that come from the choice
    // alone.
    UiTestReset();
    Choose(Advanced(DLG_OPT_GR_ADV_FPS), 2);
    EXPECT_EQ(PrefGetEnum(7), 2);
    EXPECT_EQ(UiTestGetRecord()->fpsLimitCalls, 1u);
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 0u);
    FrameDestroy(m_page);
    // The command line has to be parsed before the page is made, which then disables the list
    // because the limit is already given.
    ParamParseCommandLine(u"-fps 30");
    Make();
    EXPECT_FALSE(FrameIsEnabled(Advanced(DLG_OPT_GR_ADV_FPS)));
}

TEST_F(DlgOptGrTest, ThePostProcessingBoxFollowsTheDevicesCondition) {
    struct Case {
        uint32_t caps, memory;
        bool available;
    };
    // The first case meets the condition. Adding 0x200 rules it out, 0x80000 alone is not enough,
    // and 32 MB is too little, while 33 MB with 0x8000 added passes.
    for (const Case& c : {Case{CAPS_POST, 64 * MB, true}, Case{CAPS_POST | 0x200, 64 * MB, false},
                          Case{0x80000, 64 * MB, false}, Case{CAPS_POST, 32 * MB, false},
                          Case{CAPS_POST | 0x8000, 33 * MB, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << std::dec << ", " << c.memory / MB << " MB");
        Device(GR_MODE_WINDOWED, c.caps, c.memory, kTwoSizes);
        // Cleared before Make so that a 1 found afterwards was written by the box in this case.
        PrefSetFlag(44, 0);
        Make();
        const uint32_t box = Advanced(DLG_OPT_GR_ADV_POST_PROCESS);
        EXPECT_EQ(FrameIsEnabled(box), c.available);
        // The box's own change reaches the switch and the flag only while available.
        CtlSendMsgValue(box, 71, 1);
        // Message 71 ticks the box and notification 7 reports the change to the panel. Both go
        // past the disabled state, so the panel's handler has to check the condition itself.
        FrameNotifyParent(box, 7, nullptr, nullptr);
        EXPECT_EQ(PostProcIsEnabled(), c.available);
        EXPECT_EQ(PrefGetFlag(44), c.available ? 1u : 0u);
        // The switch is global, so a case that turned it on would otherwise leave it on for the
        // next one.
        PostProcDisable();
        FrameDestroy(m_page);
    }
}

} // namespace DlgOptGrTestLocal
