// End to end: a login-like dialog with a name edit (letters, digits, single spaces), a
// password edit and an edit with the input method, under a frame system started in the
// game's interactive context on the recording device. Characters, Tab, Ctrl+V and Enter
// go in through the headless game window and the process clipboard; a Japanese
// composition comes from the stand-in input method through the input-method layer. The
// dialog hears the expected notifications, and the rendered frame (the edits' state,
// what each drew in which layer, and the decoded command stream with the input-method
// commands as device command 11) equals a golden text (QV_UPDATE_GOLDEN=1 writes it
// anew on a developer's machine). A candidate list from the stand-in input method opens
// the candidate window, and a click on its second slot puts "choose 1, close" into the
// device's command stream. A chat-like window then takes typing, Page Down and a thumb
// drag in a sixty-line multi-line edit, a completion in a name edit, and a candidate
// list and a reading from the input method, each stage compared with a golden text.
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Base/Os/Posix/Ime/Ime.h"
#include "Platform/Ime/PlatImm.h"

#include <algorithm>
#include <sstream>

namespace CtlEditEndToEndTestLocal {

namespace {

constexpr uint32_t LAYOUT_JPN = 0xE0010411, LAYOUT_CHT = 0xE0030404;
constexpr uint32_t SCAN_CTRL = 0x1D, SCAN_V = 0x2F, SCAN_ENTER = 0x1C, SCAN_A = 0x1E;

struct Heard {
    std::string frame;
    uint32_t notifyId;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;

class CtlEditEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_heard.clear();
        CtlEditSpy::s_drawn.clear();
        PlatClipboardClear();
        PlatImmReset();
        ImeStartup();
        PlatImeSetKeyboardLayout(LAYOUT_JPN);
        ImeInit();
        ImeAttachWindow(m_window);
        ImeEnable(m_window);
        PlatImmSend(m_window, PLAT_WM_IME_SETCONTEXT, 1, 0);
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                s_heard.push_back({FrTestState::Name(n->childId), n->notifyId});
            return FrameDefProc(hdr, msg, result);
        };
        // The edits sit under a class that writes down each piece they draw.
        Class(2).base = CtlEditSpyProc;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CONTENT) {
                const FrameMsgContent* c = (const FrameMsgContent*)msg;
                CtlEditSpy::s_drawn.push_back(
                    {c->kind, c->layer, c->rect[0], c->rect[1], c->rect[2], c->rect[3], hdr->frameId});
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        ImeExit();
        PlatImmReset();
        PlatClipboardClear();
        CtlEndToEndTest::TearDown();
    }
    void TypeChars(const std::u16string& text) {
        for (char16_t c : text) {
            Press(SCAN_A, true); // the character goes to the frame that has a key down
            PlatWindowInjectChar(m_window, c, false);
            Press(SCAN_A, false);
            Step();
        }
    }
    void Chord(uint32_t modifierScan, uint32_t scan) {
        Press(modifierScan, true);
        Press(scan, true);
        Press(scan, false);
        Press(modifierScan, false);
        Step();
    }
    void Key(uint32_t scan) {
        Press(scan, true);
        Press(scan, false);
        Step();
    }
    // The input method opened, a two-character composition, then a list of three
    // candidates opened on it.
    void ComposeAndListCandidates() {
        PlatImmSetOpen(true, PLAT_IME_CMODE_NATIVE);
        PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_SETOPENSTATUS, 0);
        Step();
        PlatImmSend(m_window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
        const uint8_t attributes[] = {1, 1};
        const uint32_t clauses[] = {0, 2};
        PlatImmSetComposition(u"\u304B\u3093", 2, attributes, 2, clauses, 2);
        PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0,
                    PLAT_GCS_COMPSTR | PLAT_GCS_COMPATTR | PLAT_GCS_COMPCLAUSE | PLAT_GCS_CURSORPOS);
        Step();
        const char16_t* const strings[] = {u"\u6F22", u"\u611F", u"\u9593"};
        PlatImmSetCandidates(0, 0, 3, strings, 3);
        PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_OPENCANDIDATE, 1);
    }
    static std::string Describe(uint32_t frameId) {
        const CCtlEdit* e = CtlEditSpy::s_edits[frameId];
        std::ostringstream out;
        TArray<char16_t> scratch;
        auto narrow = [](const char16_t* s) {
            std::string n;
            for (; *s; ++s)
                n += *s < 0x80 ? (char)*s : '?';
            return n;
        };
        out << FrTestState::Name(frameId) << " text=\"" << narrow(e->m_text.Data()) << "\" shown=\""
            << narrow(e->DisplayText(&scratch)) << "\" caret=" << e->m_cursorIndex << " anchor=" << e->m_selectionIndex
            << " composing=" << e->m_composing << " clauses=" << e->m_clauses.Count() << "\n";
        return out.str();
    }
    static std::string Drawn(const std::map<uint32_t, std::string>& names) {
        std::ostringstream out;
        for (const CtlEditDrawn& d : CtlEditSpy::s_drawn)
            out << names.at(d.frameId) << " kind=" << d.kind << " layer=" << d.layer << "\n";
        return out.str();
    }
};

TEST_F(CtlEditEndToEndTest, TypingTabPasteEnterAndACompositionGiveTheGoldenFrame) {
    const uint32_t dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
    const uint32_t name = Place<2>(
        "name", dialog, CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_MULTIWORD, 20, 300, 300, 40);
    const uint32_t password = Place<2>("password", dialog, CTL_EDIT_STYLE_PASSWORD, 20, 240, 300, 40);
    const uint32_t ime = Place<2>("ime", dialog, CTL_EDIT_STYLE_ENABLE_IME, 20, 180, 300, 40);
    const std::map<uint32_t, std::string> names = {{name, "name"}, {password, "password"}, {ime, "ime"}};
    Step();

    ClickOn(name);
    TypeChars(u" Mira  Vale-7");
    Key(SCAN_TAB);
    EXPECT_EQ("password", Focus());
    PlatClipboardSetText(u"hunter2", 7);
    Chord(SCAN_CTRL, SCAN_V);
    Key(SCAN_ENTER);
    char16_t typed[32] = {};
    CtlEditGetText(name, typed, 32);
    EXPECT_EQ(u"Mira Vale7", std::u16string(typed));

    s_heard.clear();
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers(); // from here the input-method commands are collected
    ClickOn(ime);
    EXPECT_EQ("ime", Focus());
    PlatImmSetOpen(true, PLAT_IME_CMODE_NATIVE);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_SETOPENSTATUS, 0);
    Step();
    PlatImmSend(m_window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
    const uint8_t attributes[] = {1, 1, 2};
    const uint32_t clauses[] = {0, 2, 3};
    PlatImmSetComposition(u"\u304B\u3093\u5B57", 3, attributes, 3, clauses, 3);
    PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0,
                PLAT_GCS_COMPSTR | PLAT_GCS_COMPATTR | PLAT_GCS_COMPCLAUSE | PLAT_GCS_CURSORPOS);
    Step();
    EXPECT_EQ((std::vector<Heard>{{"password", CTL_EDIT_NOTIFY_FOCUS_LOST},
                                  {"ime", CTL_EDIT_NOTIFY_FOCUS_GAINED},
                                  {"ime", CTL_EDIT_NOTIFY_CHANGE}}),
              s_heard);

    GrDeviceFlush(m_device);
    std::string commands = "-- input-method commands\n";
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
        std::istringstream lines(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
        for (std::string line; std::getline(lines, line);)
            if (line.find("window-op") != std::string::npos)
                commands += line + "\n";
    }

    CtlEditSpy::s_drawn.clear();
    for (uint32_t edit : {name, password, ime})
        FrameInvalidateContent(edit);
    const std::string stream = Canonical(RecordFrame(), {});
    const std::string golden =
        Describe(name) + Describe(password) + Describe(ime) + commands + "-- drawn\n" + Drawn(names) + stream;
    GrExpectGolden("Tests/Engine/Controls/Golden", "EditEndToEnd", golden);
}

TEST_F(CtlEditEndToEndTest, TheDialogHearsTypingTabPasteAndEnter) {
    const uint32_t dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
    const uint32_t name = Place<2>("name", dialog, CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD, 20, 300, 300, 40);
    Place<2>("password", dialog, CTL_EDIT_STYLE_PASSWORD, 20, 240, 300, 40);
    Step();
    ClickOn(name);
    TypeChars(u"ab");
    Key(SCAN_TAB);
    PlatClipboardSetText(u"pw", 2);
    Chord(SCAN_CTRL, SCAN_V);
    Key(SCAN_ENTER);
    const std::vector<Heard> expected = {
        {"name", CTL_EDIT_NOTIFY_FOCUS_GAINED}, {"name", CTL_EDIT_NOTIFY_CHANGE},
        {"name", CTL_EDIT_NOTIFY_CHANGE},       {"name", CTL_EDIT_NOTIFY_TAB},
        {"name", CTL_EDIT_NOTIFY_FOCUS_LOST},   {"password", CTL_EDIT_NOTIFY_FOCUS_GAINED},
        {"password", CTL_EDIT_NOTIFY_CHANGE},   {"password", CTL_EDIT_NOTIFY_ENTER},
    };
    EXPECT_EQ(expected, s_heard);
}

TEST_F(CtlEditEndToEndTest, AClickOnTheSecondCandidateChoosesItAndClosesTheList) {
    const uint32_t dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
    const uint32_t ime = Place<2>("ime", dialog, CTL_EDIT_STYLE_ENABLE_IME, 20, 300, 300, 40);
    Step();
    ClickOn(ime);
    ComposeAndListCandidates();
    Step();

    const uint32_t candidates = FrameGetChild(ime, CTL_EDIT_CHILD_IME_CAND);
    ASSERT_NE(candidates, 0u);
    const uint32_t second = FrameGetChild(candidates, CHILD_CANDIDATE_FIRST + 1);
    ASSERT_NE(second, 0u);
    TArray<char16_t> text;
    CtlTextSelectableGetText(second, &text);
    EXPECT_EQ(std::u16string(u"\u611F"), std::u16string(text.Count() ? text.Data() : u""));
    EXPECT_TRUE(FrameIsShown(second));
    // The window is a popup hanging below the edit: the click must reach it there.
    const FrameRect slot = FrameGetFrameRect(second);
    EXPECT_LT((slot.bottom + slot.top) / 2, FrameGetFrameRect(ime).bottom);

    GrDeviceFlush(m_device);
    GrRecordingClearBuffers(); // from here the input-method commands are collected
    ClickOn(second);
    GrDeviceFlush(m_device);
    std::vector<std::string> commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
        std::istringstream lines(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
        for (std::string line; std::getline(lines, line);)
            if (line.find("window-op") != std::string::npos)
                commands.push_back(line);
    }
    // The second candidate is chosen, then the list is closed.
    const std::vector<std::string> expected = {"window-op op=3 first=1 second=0", "window-op op=2 first=0 second=0"};
    EXPECT_EQ(expected, commands);
}

// A chat-like window: a multi-line edit of sixty lines, a name edit that completes from
// a list, and an edit with the input method. Each is driven as a player would drive it,
// and the frame after each stage equals its golden text.
class CtlChatEndToEndTest : public CtlEditEndToEndTest {
protected:
    static constexpr uint32_t SCAN_PAGE_DOWN = 0x51, SCAN_DOWN = 0x50;
    void NavKey(uint32_t scan) {
        PlatWindowInjectKey(m_window, scan, true, true, false);
        PlatWindowInjectKey(m_window, scan, true, false, false);
        Step();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Step();
    }
    int32_t BarPosition(uint32_t bar) const {
        int32_t value = -1;
        FrameSendMessage(bar, 73, nullptr, &value);
        return value;
    }
    // The chat edit's caret by line and column, and the bar's position.
    std::string ChatState(uint32_t chat, uint32_t bar) const {
        const CCtlEdit* e = CtlEditSpy::s_edits[chat];
        const std::u16string text(e->m_text.Data());
        const uint32_t caret = e->m_cursorIndex;
        const size_t lineStart = caret ? text.rfind(u'\n', caret - 1) : std::u16string::npos;
        const auto line = std::count(text.begin(), text.begin() + caret, u'\n');
        const size_t column = lineStart == std::u16string::npos ? caret : caret - lineStart - 1;
        std::ostringstream out;
        out << "chat length=" << text.size() << " caret line=" << line << " column=" << column
            << " anchor=" << e->m_selectionIndex << " bar=" << BarPosition(bar) << "\n";
        return out.str();
    }
    std::string Golden(const std::string& state) {
        CtlEditSpy::s_drawn.clear();
        return state + Canonical(RecordFrame(), {});
    }
    std::vector<std::string> WindowOps() {
        GrDeviceFlush(m_device);
        std::vector<std::string> ops;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
            std::istringstream lines(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
            for (std::string line; std::getline(lines, line);)
                if (line.find("window-op") != std::string::npos)
                    ops.push_back(line);
        }
        return ops;
    }
};

TEST_F(CtlChatEndToEndTest, TypingPagingDraggingCompletingAndComposingGiveTheGoldenFrames) {
    Class(3).base = CtlEditAutoCompleteOverSpyProc;
    const uint32_t dialog = Place<0>("chat window", 0, 0, 100, 100, 600, 400);
    const uint32_t name = Place<3>("name", dialog, 0, 20, 340, 300, 40);
    const uint32_t chat = Place<2>("chat", dialog, CTL_EDIT_STYLE_MULTILINE, 20, 100, 400, 1);
    const uint32_t ime = Place<2>("ime", dialog, CTL_EDIT_STYLE_ENABLE_IME, 20, 20, 300, 40);
    const float font = FrameGetFontHeight(chat);
    const FrameRect border = FrameGetBorder(chat);
    FrameMove(chat, FrameVec2{20, 100}, FrameVec2{400, 6 * font + border.bottom + border.top});
    std::u16string lines;
    for (int i = 0; i < 60; ++i) {
        const std::string line = "line " + std::to_string(i);
        lines += std::u16string(line.begin(), line.end()) + (i < 59 ? u"\n" : u"");
    }
    CtlEditSetText(chat, lines.c_str());
    const std::u16string packed = std::u16string(u"Alpha") + u'\0' + u"alpine" + u'\0' + u"Beta" + u'\0';
    CtlEditAutoCompleteCandidates candidates = {packed.data(), 0, (uint32_t)packed.size()};
    FrameSendMessage(name, 82, &candidates, nullptr);
    Step();
    const uint32_t bar = FrameGetChild(chat, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(0u, bar);

    // Typing at the start of the chat, then Page Down: the caret goes to the next page's
    // first line and the shown lines follow.
    ClickOn(chat);
    ASSERT_EQ("chat", Focus());
    CtlEditSetSelection(chat, 0, 0);
    TypeChars(u"hi ");
    NavKey(SCAN_PAGE_DOWN);
    const int32_t paged = BarPosition(bar);
    EXPECT_GT(paged, 0);
    GrExpectGolden("Tests/Engine/Controls/Golden", "ChatTypedAndPaged", Golden(ChatState(chat, bar)));

    // The thumb dragged to the far end of the track shows the last page.
    const FrameRect b = FrameGetFrameRect(bar);
    const float across = b.right - b.left, along = b.top - b.bottom;
    const float track = along - 2 * across, thumb = track * 6 / 60;
    const float step = (track - thumb) / (60 - 6);
    const float barX = (b.left + b.right) / 2;
    int x = 0, y = 0, tx = 0, ty = 0;
    Pixel(barX, b.top - across - step * (float)paged - thumb / 2, &x, &y);
    PlatWindowInjectButton(m_window, 0, true, false, x, y);
    Step();
    Pixel(barX, b.bottom + across / 2, &tx, &ty);
    PlatWindowInjectMouseMove(m_window, tx, ty);
    Step();
    PlatWindowInjectButton(m_window, 0, false, false, tx, ty);
    Frames(3);
    EXPECT_EQ(54, BarPosition(bar));
    GrExpectGolden("Tests/Engine/Controls/Golden", "ChatDragged", Golden(ChatState(chat, bar)));

    // "AL" in the name edit completes to the first match; Down walks to it.
    ClickOn(name);
    ASSERT_EQ("name", Focus());
    TypeChars(u"A");
    Frames(3); // the candidates' texts are decoded
    TypeChars(u"L");
    const CCtlEdit* typed = CtlEditSpy::s_edits[name];
    EXPECT_EQ(typed->m_text.Data(), std::u16string(u"Alpha"));
    EXPECT_EQ((std::pair{typed->SelMin(), typed->SelMax()}), (std::pair{2u, 5u})) << "\"pha\" selected";
    NavKey(SCAN_DOWN);
    const uint32_t popup = FrameGetChild(name, CHILD_CANDIDATE_LIST);
    ASSERT_NE(0u, popup);
    EXPECT_TRUE(FrameIsShown(popup));
    GrExpectGolden("Tests/Engine/Controls/Golden", "ChatNameCompleted", Golden(Describe(name)));

    // A Japanese composition opens the candidate window under the caret.
    ClickOn(ime);
    ASSERT_EQ("ime", Focus());
    EXPECT_EQ(0u, FrameGetChild(name, CHILD_CANDIDATE_LIST)) << "focus loss closes the popup";
    ComposeAndListCandidates();
    Frames(2);
    const uint32_t window = FrameGetChild(ime, CTL_EDIT_CHILD_IME_CAND);
    ASSERT_NE(0u, window);
    GrExpectGolden("Tests/Engine/Controls/Golden", "ChatCandidates", Golden(Describe(ime)));

    // A real click on the second slot chooses it and closes the list.
    const uint32_t second = FrameGetChild(window, CHILD_CANDIDATE_FIRST + 1);
    ASSERT_NE(0u, second);
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    ClickOn(second);
    const std::vector<std::string> expected = {"window-op op=3 first=1 second=0", "window-op op=2 first=0 second=0"};
    EXPECT_EQ(expected, WindowOps());
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_CLOSECANDIDATE, 1); // the input method's answer
    Step();
    EXPECT_EQ(0u, FrameGetChild(ime, CTL_EDIT_CHILD_IME_CAND));

    // A reading from an input method that shows its reading: the reading window opens.
    PlatImeSetFile(LAYOUT_CHT, "CUSTOM.IME", 6, 0, true);
    PlatImeSetKeyboardLayout(LAYOUT_CHT);
    PlatImmSend(m_window, PLAT_WM_INPUTLANGCHANGE, 0, (intptr_t)LAYOUT_CHT);
    Step();
    PlatImeSetReading(u"\u3105\u3106", 1, false);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_PRIVATE, 0);
    Frames(2);
    ASSERT_NE(0u, FrameGetChild(ime, CTL_EDIT_CHILD_IME_READING));
    GrExpectGolden("Tests/Engine/Controls/Golden", "ChatReading", Golden(Describe(ime)));
}

} // namespace

} // namespace CtlEditEndToEndTestLocal
