// The screen keys (the exit dialog by UI state, the options dialog's toggle and styles,
// the exit dialog's answers, the map load closing both) and the screenshots in the test's
// own QV_ROOT: the numbering over the folder's names, the pending state, the hidden UI and
// the raised graphics settings given back on every path, the BMP option, a JPEG that
// libjpeg-turbo decodes, and write faults.
#include "Tests/Game/Ui/Root/UiRootTestSupport.h"

#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Param/Param.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace UiScreenTestLocal {

using namespace UiRootTestSupportLocal;

// Shared by StateProc and the tests of this fixture; SetUp puts it back to the in-game state, so a
// value left by one test doesn't reach the next.
uint32_t s_uiState = UI_STATE_IN_GAME;

// Answers the UI state the test sets (subscribed after the Game frame, so it has the last word).
int32_t StateProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A query that gives no place for the result goes on to the default handling, since the answer
    // is written through that pointer.
    if (hdr->frameId && hdr->msgId == UI_MSG_UI_GET_STATE && result) {
        *(uint32_t*)result = s_uiState;
        // 1 reports the message as answered, as ListenProc does for the messages it records.
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Adds to the root fixture a frame that answers the UI state query from s_uiState. A test picks
// the state by assigning the variable just before it sends a key, a broadcast or a dialog's
// answer.
class UiScreenKeysTest : public UiRootTest {
protected:
    void SetUp() override {
        UiRootTest::SetUp();
        // A fatal assertion leaves only the function it is in, so a failed base SetUp still
        // returns here. Without this check the frame below would be made in a half-built system.
        if (HasFatalFailure())
            return;
        s_uiState = UI_STATE_IN_GAME;
        m_state = FrameCreate(0, 0, 0, StateProc, nullptr, nullptr);
        FrameSubscribe(m_state, UI_MSG_UI_GET_STATE);
    }
    // Looked up afresh on each call; the tests read 0 as "no such dialog is open".
    uint32_t Child(int32_t code) const { return FrameGetChild(m_root, code); }
    uint32_t m_state = 0;
};

// States 0, 1, 7 and 9 open no dialog. States 8, 2 and 6 open one, and of these only 8 counts as
// in the world, where the question has no Cancel button.
TEST_F(UiScreenKeysTest, TheExitKeyAsksByState) {
    struct Case {
        uint32_t state;
        bool dialog, inWorld;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{7, false, false}, Case{9, false, false},
                          Case{8, true, true}, Case{2, true, false}, Case{6, true, false}}) {
        SCOPED_TRACE(c.state);
        s_uiState = c.state;
        Key(UI_SCREEN_KEY_EXIT, 0);
        const uint32_t dialog = Child(UI_ROOT_CHILD_EXIT_DIALOG);
        EXPECT_EQ(dialog != 0, c.dialog);
        if (!dialog)
            continue;
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
        // The two expected values differ only in bit 0x1000, which is clear in state 8 and set in
        // states 2 and 6. Style bits outside the mask are not compared.
        EXPECT_EQ(FrameTestStyles(dialog, 0xFFFFFFFF) & 0x355000, c.inWorld ? 0x354000u : 0x355000u);
        EXPECT_TRUE(FrameGetChild(dialog, DLG_MSG_CHILD_NO));
        EXPECT_TRUE(FrameGetChild(dialog, DLG_MSG_CHILD_YES));
        EXPECT_EQ(FrameGetChild(dialog, DLG_MSG_CHILD_CANCEL) != 0, !c.inWorld);
        // The next round must start without a dialog. Left open, the one from state 8 would be
        // found again in the round for state 2, with the wrong styles and no Cancel.
        FrameDestroy(dialog);
    }
    s_uiState = 8;
    Broadcast(UI_MSG_SCREEN_EXIT);
    EXPECT_TRUE(Child(UI_ROOT_CHILD_EXIT_DIALOG)) << "the exit message works as the key";
}

TEST_F(UiScreenKeysTest, TheOptionsKeysToggleTheDialog) {
    struct Case {
        uint32_t state, key;
        uint32_t styles; // 0: no dialog
    };
    // Every dialog has style 0x20. Key 193 adds 0x2000, so in state 8 it gives 0x2020, and key 141
    // outside state 8 adds 0x1000, giving 0x1020. Key 193 opens the dialog in state 8 but not in 0
    // or 7; key 141 also works in 0 and 6.
    for (const Case& c : {Case{8, 141, 0x20}, Case{8, 193, 0x2020}, Case{0, 141, 0x1020}, Case{6, 141, 0x1020},
                          Case{0, 193, 0}, Case{7, 141, 0}, Case{10, 141, 0}, Case{7, 193, 0}}) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " key " << c.key);
        s_uiState = c.state;
        Key(c.key, 0);
        const uint32_t dialog = Child(UI_ROOT_CHILD_OPTIONS);
        EXPECT_EQ(dialog != 0, c.styles != 0);
        if (!dialog)
            continue;
        EXPECT_EQ(UiScreenGetState()->optionsStyles, c.styles);
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
        // The flags are the same for both keys and in each state that opens the dialog; only the
        // styles vary.
        EXPECT_EQ(UiScreenGetState()->optionsFlags, 89u);
        Key(c.key, 0);
        EXPECT_FALSE(FrameIsValid(dialog)) << "the key closes it again";
    }
    s_uiState = 0;
    Broadcast(UI_MSG_SCREEN_OPTIONS);
    EXPECT_TRUE(Child(UI_ROOT_CHILD_OPTIONS)) << "the options message works as key 141";
}

// In state 8, No leaves with the words 1, 1 and Yes with 1, 0. In state 2, No and Cancel just
// close the dialog, and Yes leaves with 1, 0. An answer that arrives after the state has moved on
// to 9, 7 or 1 is ignored, and the dialog stays open.
TEST_F(UiScreenKeysTest, TheExitDialogsAnswers) {
    struct Case {
        uint32_t openState, answerState, notify;
        bool closed;
        std::vector<uint32_t> leave; // UI_MSG_LEAVE_GAME's words, empty: none
    };
    for (const Case& c : {Case{8, 8, DLG_MSG_NOTIFY_NO, true, {1, 1}}, Case{8, 8, DLG_MSG_NOTIFY_YES, true, {1, 0}},
                          Case{2, 2, DLG_MSG_NOTIFY_NO, true, {}}, Case{2, 2, DLG_MSG_NOTIFY_CANCEL, true, {}},
                          Case{2, 2, DLG_MSG_NOTIFY_YES, true, {1, 0}}, Case{8, 9, DLG_MSG_NOTIFY_NO, false, {}},
                          Case{8, 7, DLG_MSG_NOTIFY_YES, false, {}}, Case{8, 1, DLG_MSG_NOTIFY_CANCEL, false, {}}}) {
        SCOPED_TRACE(testing::Message() << "open in " << c.openState << ", answer " << c.notify << " in "
                                        << c.answerState);
        s_uiState = c.openState;
        // The options first: the modal exit dialog holds the keys while it is open.
        Key(UI_SCREEN_KEY_OPTIONS, 0);
        Key(UI_SCREEN_KEY_EXIT, 0);
        const uint32_t dialog = Child(UI_ROOT_CHILD_EXIT_DIALOG);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
        // The state may change between the question and its answer, so it is set again here.
        // Clearing the list leaves only what the answer itself makes the root send.
        s_uiState = c.answerState;
        s_heard.clear();
        // Sends the button's notification straight from the dialog to its parent, so the answer is
        // tested without clicking a button.
        FrameNotifyParent(dialog, c.notify, nullptr, nullptr);
        EXPECT_EQ(!FrameIsValid(dialog), c.closed);
        const std::vector<Heard> leave = HeardOf(UI_MSG_LEAVE_GAME);
        if (c.leave.empty()) {
            EXPECT_TRUE(leave.empty());
            EXPECT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
        } else {
            // Stops the test here if the count is wrong, because the next line indexes the first
            // entry.
            ASSERT_EQ(leave.size(), 1u);
            EXPECT_EQ(leave[0].words, c.leave);
            EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS)) << "leaving closes the options too";
        }
        // A refused answer leaves both dialogs open and a plain close leaves the options. The
        // options key is a toggle, so a leftover options dialog would be closed by the next
        // round's key press, and the check that it is open would fail.
        for (int32_t code : {UI_ROOT_CHILD_EXIT_DIALOG, UI_ROOT_CHILD_OPTIONS})
            if (const uint32_t open = Child(code))
                FrameDestroy(open);
    }
}

TEST_F(UiScreenKeysTest, AMapLoadClosesBothDialogs) {
    Key(UI_SCREEN_KEY_OPTIONS, 0);
    Key(UI_SCREEN_KEY_EXIT, 0);
    ASSERT_TRUE(Child(UI_ROOT_CHILD_EXIT_DIALOG));
    ASSERT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
    // The load message is sent with three zero words as its data, so that a receiver reading them
    // has real memory behind the pointer.
    const uint32_t words[3] = {};
    Broadcast(UI_MSG_MAP_LOADING, words);
    EXPECT_FALSE(Child(UI_ROOT_CHILD_EXIT_DIALOG));
    EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS));
}

// ---- screenshots -----------------------------------------------------------------------------------

TEST(UiScreenshotNumberTest, TheNextNumberFromTheNames) {
    struct Case {
        std::vector<std::u16string> names;
        uint32_t next;
    };
    std::vector<std::u16string> all;
    for (int n = 1; n <= 999; ++n) {
        char16_t name[16];
        StrPrintf(name, 16, u"qv%03u.jpg", n);
        all.push_back(name);
    }
    std::vector<std::u16string> gap = all;
    // The names start at qv001, so number n sits at index n - 1.
    gap.erase(gap.begin() + 499); // qv500
    // The number is read from the three characters before the last dot, or from the last three
    // when there is no dot. All three must be digits: a lenient parser could take "0x5" as 5 or "
    // 12" as 12.
    const Case cases[] = {
        {{}, 1},
        {{u"qv001.jpg", u"qv007.bmp"}, 8},
        {{u"qv999.jpg", u"qv001.jpg", u"qv002.jpg", u"qv003.jpg"}, 4},
        {{u"qv12.jpg"}, 1},                 // "v12" is no number
        {{u"QV005.JPG"}, 6},                // any case
        {{u"qvabc.jpg", u"qv000.jpg"}, 1},  // neither counts
        {{u"qv0x5.jpg", u"qv 12.jpg"}, 1},  // not three digits
        {{u"qv042"}, 43},                   // no extension: the name's end
        {{u"x.qv010.jpg"}, 11},             // the last dot
        {all, 0},
        {gap, 500},
    };
    for (const Case& c : cases) {
        // The pointers borrow from the case's strings, which outlive the call.
        std::vector<const char16_t*> names;
        for (const std::u16string& n : c.names)
            names.push_back(n.c_str());
        // For the empty list the count is 0 and data() may be null, so the count alone has to
        // decide that nothing is read.
        EXPECT_EQ(UiScreenshotPickNumber((unsigned)names.size(), names.data()), c.next)
            << (c.names.empty() ? std::string("(empty)") : std::string(c.names[0].begin(), c.names[0].end()));
    }
}

// A frame system on the Direct3D 9 stand-in, whose back buffer holds real pixels, with the
// screenshot folder emptied and a listener of the chat lines.
class UiScreenshotTest : public FrameTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, so that the flag is already in place when the frame
        // system is built.
        m_realDevice = true;
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0; // the interactive context's
        // Kept for TearDown, since the capture tests change this preference and it would otherwise
        // carry over to later tests.
        m_shadows = AvGetPref(0);
        if (!PrefIsInitialized())
            PrefInitialize();
        ParamResetForTests();
        UiScreenResetForTests();
        // Files left by an earlier run would shift the numbering, and the tests expect a first
        // shot to be qv001.
        std::filesystem::remove_all(Folder());
        s_heard.clear();
        m_listen = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
        FrameSubscribe(m_listen, UI_MSG_CHAT_LINE);
        // The image tests compare the sizes they read back with these 64 by 48 pixels.
        SetMode(64, 48);
    }
    void TearDown() override {
        // Done first, so that a test that stopped at a failed assertion doesn't leave its write
        // fault active for the rest of the teardown or for the next test.
        W9xFileInjectFault(nullptr);
        ParamResetForTests();
        UiScreenResetForTests();
        // The player's own settings a test gave the map and the shadows.
        MapResetPrefsForTests();
        AvSetPref(0, m_shadows);
        std::filesystem::remove_all(Folder());
        FrameTest::TearDown();
    }
    // The size is stored in the windowed mode's metrics before that mode is set, so the mode is
    // applied with the new size.
    void SetMode(uint32_t width, uint32_t height) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceValidate(m_device);
    }
    // Takes the user data path, converts it to a POSIX path for std::filesystem and adds the
    // screenshot folder's name. The checks are EXPECT because a fatal assertion can't be used in a
    // function that returns a value.
    static std::string Folder() {
        char16_t data[MAX_PATH] = {};
        EXPECT_TRUE(InstallGetUserDataPath(data, MAX_PATH));
        char posix[4096] = {};
        EXPECT_TRUE(OsPathToPosix(data, posix, sizeof(posix)));
        return std::string(posix) + "/Screens";
    }
    // Makes the folder if needed and a one-byte file in it. The numbering goes by names, so the
    // content needn't be an image.
    static void Touch(const std::string& name) {
        std::filesystem::create_directories(Folder());
        std::ofstream(Folder() + "/" + name) << "x";
    }
    static bool Exists(const std::string& name) { return std::filesystem::exists(Folder() + "/" + name); }
    // A file that can't be read gives an empty string, so callers check that it exists or has a
    // size before using the bytes.
    static std::string Read(const std::string& name) {
        std::string bytes;
        return TestReadFile(Folder() + "/" + name, &bytes) ? bytes : std::string();
    }
    // The back buffer cleared to a colour, then a screenshot around it.
    void Shot(int keepUi, uint32_t color = 0xFF336699) {
        UiScreenshotPrepare(keepUi);
        // The clear stands for the drawn frame and must fall between the two calls: the capture
        // reads the back buffer, so this one colour becomes the whole picture.
        GrDeviceClear(m_device, GR_CLEAR_COLOR, color);
        UiScreenshotCapture();
    }
    // The device's back buffer as the capture reads it.
    std::vector<uint32_t> BackBuffer(uint32_t width, uint32_t height) {
        std::vector<uint32_t> pixels((size_t)width * height);
        const uint32_t dims[2] = {width, height};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        return pixels;
    }
    // Does for chat lines what HeardOf does in UiRootTest, which this fixture doesn't derive from.
    std::vector<Heard> Lines() const {
        std::vector<Heard> out;
        for (const Heard& h : s_heard)
            if (h.id == UI_MSG_CHAT_LINE)
                out.push_back(h);
        return out;
    }
    uint32_t m_listen = 0;
    uint32_t m_shadows = 0;
};

TEST_F(UiScreenshotTest, TheNumberFollowsTheFolder) {
    char16_t path[260];
    ASSERT_EQ(UiScreenshotMakePath(260, path), 1);
    EXPECT_EQ(std::u16string(PathGetFileName(path)), u"qv001.jpg");
    EXPECT_TRUE(std::filesystem::is_directory(Folder())) << "made when missing";
    Touch("qv001.jpg");
    Touch("qv007.bmp");
    Touch("QV003.JPG");
    // The highest number wins whatever the extension or letter case: 1, 7 and 3 are there, so the
    // next is 8 although 2 is free.
    ASSERT_EQ(UiScreenshotMakePath(260, path), 1);
    EXPECT_EQ(std::u16string(PathGetFileName(path)), u"qv008.jpg");
    // Eight characters can't hold even the bare name qv008.jpg, which has nine.
    EXPECT_EQ(UiScreenshotMakePath(8, path), 0) << "a buffer too small for the path";
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        snprintf(name, sizeof name, "qv%03d.jpg", n);
        Touch(name);
    }
    EXPECT_EQ(UiScreenshotMakePath(260, path), 0) << "every number taken";
    s_heard.clear();
    // With no number free, the shot ends in one notice built from string 1863, where a written
    // file is announced with 1862. The BMP fallback isn't tried either.
    Shot(1);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].words, (std::vector<uint32_t>{COMM_TYPE_NOTICE}));
    EXPECT_TRUE(StartsWith(Lines()[0].coded, 1863));
    EXPECT_FALSE(Exists("qv001.bmp"));
}

TEST_F(UiScreenshotTest, APrepareHidesAndACaptureGivesEverythingBack) {
    // Settings of the player's own.
    MapSetPref(MAP_PREF_REFLECTIONS, 1);
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, 0);
    AvSetPref(0, 1);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MIN_LOD, 2);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MIN_LOD, 1);
    auto settings = [this] {
        return std::vector<uint32_t>{MapGetPref(MAP_PREF_REFLECTIONS), MapGetPref(MAP_PREF_TEXTURE_QUALITY),
                                     AvGetPref(0),
                                     GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MIN_LOD),
                                     GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MIN_LOD)};
    };
    const std::vector<uint32_t> own = settings();
    // Each value differs from the raised one checked below (3, 3, 3, 0, 0), so a setting that
    // wasn't raised or wasn't given back shows up. The two minimum LODs also differ from each
    // other, so swapping the modes on restore would be noticed.
    ASSERT_EQ(own, (std::vector<uint32_t>{1, 0, 1, 2, 1}));
    // Every way a capture can end.
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"written", [] {}},
        {"no folder", [] {
             // Opening a file doesn't create missing directories, so the parent is made first. The
             // plain file then stops the screenshot folder from being created.
             std::filesystem::create_directories(std::filesystem::path(Folder()).parent_path());
             std::ofstream(Folder()) << "a file in the folder's place";
         }},
        {"zero-sized mode", [this] { SetMode(0, 48); }},
        {"both writes fail", [] {
             // The fault repeats, so it hits the JPEG and then the BMP tried after it.
             const W9xFileFault fault = {W9X_FAULT_WRITE, 0, EIO, 0, true, "qv00"};
             W9xFileInjectFault(&fault);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        // The zero-sized case leaves the width at 0, so each round sets a usable size before its
        // own arrangement.
        SetMode(64, 48);
        c.arrange();
        UiScreenshotPrepare(0);
        EXPECT_TRUE(UiScreenshotIsPending());
        EXPECT_FALSE(FrameIsDrawAll());
        EXPECT_FALSE(ManagerSelectIsEnabled());
        EXPECT_EQ(settings(), (std::vector<uint32_t>{3, 3, 3, 0, 0}));
        // If it were acted on, the raised values would be saved as the player's own, and the
        // capture would then restore 3, 3, 3, 0, 0.
        UiScreenshotPrepare(1); // a second request while one is pending is ignored
        UiScreenshotCapture();
        EXPECT_FALSE(UiScreenshotIsPending());
        EXPECT_TRUE(FrameIsDrawAll());
        EXPECT_TRUE(ManagerSelectIsEnabled());
        EXPECT_EQ(settings(), own);
        W9xFileInjectFault(nullptr);
        std::filesystem::remove_all(Folder());
    }
    // A setting above the raised one stays where it is.
    AvSetPref(0, 4);
    UiScreenshotPrepare(1);
    // Raising works as a maximum: 1 became 3 in the rounds above, while 4 is already higher and is
    // kept.
    EXPECT_EQ(AvGetPref(0), 4u);
    EXPECT_TRUE(FrameIsDrawAll()) << "the UI kept";
    UiScreenshotCapture();
    AvSetPref(0, 1);
}

TEST_F(UiScreenshotTest, TheBmpOptionWrites24BitPixelsOfTheFrame) {
    ParamParseCommandLine(u"-bmp");
    s_heard.clear();
    Shot(1, 0xFF204060);
    ASSERT_TRUE(Exists("qv001.bmp"));
    EXPECT_FALSE(Exists("qv001.jpg"));
    const std::string bytes = Read("qv001.bmp");
    // A BMP's file header takes 14 bytes and the usual info header 40, so anything beyond 54 is
    // pixel data. This also covers the fixed offsets read below.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // The bit count is a little-endian 16-bit field 14 bytes into the info header, hence offset 14
    // + 14 = 28.
    EXPECT_EQ((uint8_t)bytes[28] | (uint8_t)bytes[29] << 8, 24) << "24 bits a pixel";
    void** bits = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {};
    ASSERT_TRUE(GrImageLoadFromMemory(bytes.size(), bytes.data(), &bits, nullptr, &format, &dims, &levels));
    ASSERT_EQ(dims.x, 64u);
    ASSERT_EQ(dims.y, 48u);
    // The loaded pixels are converted to the back buffer's format, so both images can be compared
    // word by word.
    void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, dims, 1, 0);
    const std::vector<uint32_t> frame = BackBuffer(64, 48);
    // Makes sure the reference itself holds the drawn colour; otherwise two equally blank images
    // would pass the comparison.
    ASSERT_EQ(frame[0] & 0xFFFFFF, 0x204060u) << "the cleared frame";
    unsigned differ = 0;
    // The mask drops alpha, which a 24-bit file doesn't store. BMP pixels are stored without loss,
    // so not one may differ.
    for (unsigned i = 0; i < 64 * 48; ++i)
        differ += (((const uint32_t*)argb[0])[i] & 0xFFFFFF) != (frame[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);
    GrImageFree(argb);
    GrImageFree(bits);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(StartsWith(Lines()[0].coded, 1862));
}

TEST_F(UiScreenshotTest, AJpegThatLibjpegTurboDecodes) {
    Shot(1, 0xFF336699);
    // A second colour shows that the new file holds the new frame, and that the numbering moved on
    // instead of overwriting the first shot.
    Shot(1, 0xFF993366);
    ASSERT_TRUE(Exists("qv001.jpg"));
    ASSERT_TRUE(Exists("qv002.jpg"));
    const std::string file = Read("qv002.jpg");
    // Nothing is drawn after the second shot, so the back buffer still holds its colour to compare
    // with.
    const std::vector<uint32_t> frame = BackBuffer(64, 48);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, (const unsigned char*)file.data(), (unsigned long)file.size(), &w, &h, &subsamp,
                                  &colorspace),
              0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    std::vector<uint8_t> bgrx((size_t)w * h * 4);
    ASSERT_EQ(tjDecompress2(tj, (const unsigned char*)file.data(), (unsigned long)file.size(), bgrx.data(), w, 0, h,
                            TJPF_BGRX, TJFLAG_ACCURATEDCT),
              0);
    tjDestroy(tj);
    double sum = 0;
    for (size_t i = 0; i < (size_t)w * h; ++i)
        for (unsigned c = 0; c < 3; ++c) {
            // The BGRX bytes follow the little-endian order of an ARGB word, so byte c matches
            // bits 8 * c and up. For 0xFF993366 these are 0x66, 0x33 and 0x99 for c = 0, 1 and 2.
            const double d = (double)bgrx[4 * i + c] - (double)((frame[i] >> (8 * c)) & 0xFF);
            sum += d * d;
        }
    const double mse = sum / ((double)w * h * 3);
    // Identical images have an error of 0, which would divide by zero, so they get a fixed high
    // score.
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    // JPEG is lossy, so closeness is asked for and not equality. 32 dB allows a mean squared error
    // of about 41, or roughly 6.4 steps of 255 per channel.
    EXPECT_GT(psnr, 32);
}

// A single fault hits the JPEG and lets the BMP through under the same number, announced like any
// written shot. A repeating fault stops both, and then neither a file nor a chat line remains.
TEST_F(UiScreenshotTest, AFailedJpegFallsBackToBmpAndTwoFailuresToNothing) {
    struct Case {
        bool repeat;
        bool bmp;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.repeat ? "both fail" : "the JPEG fails");
        std::filesystem::remove_all(Folder());
        const W9xFileFault fault = {W9X_FAULT_WRITE, 0, EIO, 16, c.repeat, "qv00"};
        W9xFileInjectFault(&fault);
        s_heard.clear();
        Shot(1);
        // Lifted once the shot is over, so the next round's folder cleanup and the checks run
        // without it.
        W9xFileInjectFault(nullptr);
        EXPECT_FALSE(Exists("qv001.jpg")) << "no half-written file is left";
        EXPECT_EQ(Exists("qv001.bmp"), c.bmp);
        if (c.bmp) {
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_TRUE(StartsWith(Lines()[0].coded, 1862));
        } else {
            EXPECT_TRUE(Lines().empty()) << "nothing is announced";
        }
    }
}

} // namespace UiScreenTestLocal
