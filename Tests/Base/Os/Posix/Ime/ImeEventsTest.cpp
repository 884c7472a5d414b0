// The input method's records reach the program as input events 15 to 23, each
// payload copied into its event and freed once (the sanitizer build catches a
// second free or a leak).
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Base/Os/Posix/Ime/ImeTestSupport.h"
#include "Tests/Support/TestSupport.h"

namespace ImeEventsTestLocal {

namespace {

struct Ev {
    unsigned id;
    std::vector<uint32_t> words;
};

class ImeEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        EvtOsResetForTests();
        PlatImmReset();
        PlatTsfSetFactory(nullptr);
        ImeStartup();
        m_window = ImeMakeTestWindow();
        m_context = new EventContext();
        EvtQueueInit(&m_context->input, true);
    }
    void TearDown() override {
        ImeShutdown(m_window);
        EvtQueueDestroy(&m_context->input);
        delete m_context;
        EvtOsResetForTests();
        OsInputResetForTests();
        PlatImmReset();
        PlatWindowResetModel();
    }
    std::vector<Ev> Step() {
        EvtOsPump(m_context);
        std::vector<Ev> out;
        EvtQueueIter iter;
        EvtQueueTakeAll(&m_context->input, &iter);
        unsigned id;
        uint32_t bytes;
        bool live;
        while (const void* data = EvtQueueNext(&iter, &id, &bytes, &live)) {
            Ev e{id, std::vector<uint32_t>(bytes / 4)};
            MemCopy(e.words.data(), data, bytes / 4 * 4);
            out.push_back(e);
        }
        EvtQueueEnd(&iter);
        return out;
    }
    void Layout(uint32_t layout) {
        PlatImeSetKeyboardLayout(layout);
        PlatImmSend(m_window, PLAT_WM_INPUTLANGCHANGE, 0, (intptr_t)layout);
    }
    uint32_t m_window = 0;
    EventContext* m_context = nullptr;
};

std::vector<unsigned> Ids(const std::vector<Ev>& events) {
    std::vector<unsigned> ids;
    for (const Ev& e : events)
        ids.push_back(e.id);
    return ids;
}

TEST_F(ImeEventsTest, EveryInputMethodRecordBecomesItsEvent) {
    PlatImeSetKeyboardLayout(0xE0030404);
    ImeInit();
    ImeAttachWindow(m_window);
    ImeEnable(m_window);
    PlatImmSetOpen(true, PLAT_IME_CMODE_NATIVE);
    Layout(0xE0030404);              // traditional Chinese, IME unknown: compositions become readings
    std::vector<Ev> events = Step(); // the language is taken when the change is translated
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_IME_STATE}));
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{0, 3 << 16 | 1, IME_LANG_CHT}));
    ImeSetText(u"ab", 3);
    PlatImmSetComposition(u"\u3105", 1, nullptr, 0, nullptr, 0);
    PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_COMPSTR);
    events = Step();
    ASSERT_EQ(Ids(events), (std::vector<unsigned>{EVENT_IME_READING, EVENT_IME_COMPOSITION}));
    EXPECT_EQ(events[0].words, (std::vector<uint32_t>{1, 1, 0xFFFFFFFF, 4, 0x3105}));
    ASSERT_EQ(events[1].words.size(), 9u + 6 / 4);
    EXPECT_EQ(events[1].words[6], 6u); // "ab" and its terminator
    EXPECT_EQ(events[1].words[8], 6u);
    EXPECT_EQ(events[1].words[9], (uint32_t)(u'a' | u'b' << 16));

    Layout(0xE00E0804); // simplified Chinese: characters it types come as input-method characters too
    EXPECT_EQ(Ids(Step()), (std::vector<unsigned>{EVENT_IME_STATE}));
    const char16_t* strings[] = {u"\u4E00", u"\u4E8C"};
    PlatImmSetCandidates(1, 0, 9, strings, 2);
    PlatImmSend(m_window, PLAT_WM_CHAR, u'a', 1);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_OPENCANDIDATE, 1);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_CHANGECANDIDATE, 1);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_CLOSECANDIDATE, 1);
    // What the framework side posts: a selection record and the reading's end.
    OsInputRecord* selection = (OsInputRecord*)MEM_ALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO);
    *selection = OsInputRecord{OS_INPUT_IME_SELECTION, 2, 0, 1, 3, 0};
    OsInputMsg posted[] = {{m_window, IME_MSG_RECORD, 0, 0, (uintptr_t)selection},
                           {m_window, IME_MSG_READING_CLOSE, 0, 0, 0}};
    for (const OsInputMsg& m : posted)
        OsInputPostMessage(&m);
    events = Step();
    ASSERT_EQ(Ids(events),
              (std::vector<unsigned>{EVENT_IME_CHAR, EVENT_CHAR, EVENT_IME_CAND_OPEN, EVENT_IME_CAND_CHANGE,
                                     EVENT_IME_CAND_CLOSE, EVENT_IME_SELECTION, EVENT_IME_READING_CLOSE}));
    EXPECT_EQ(events[0].words[0], (uint32_t)u'a');
    const Ev& open = events[2];
    ASSERT_GE(open.words.size(), 8u + 2);
    EXPECT_EQ(open.words[1], 2u);         // count
    EXPECT_EQ(open.words[3], 0xFFFFFFFF); // unknown Chinese IME: no selection shown
    EXPECT_EQ(open.words[6], 2u);         // strings copied
    EXPECT_EQ(open.words[7], 8u);         // bytes of string data
    EXPECT_EQ(open.words[8], 0x4E00u);    // first string and its terminator
    EXPECT_EQ(events[5].words, (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_TRUE(events[6].words.empty());
}

TEST_F(ImeEventsTest, PayloadsOfMessagesNobodyReadAreFreedByTheTrim) {
    PlatImeSetKeyboardLayout(0xE0010411);
    ImeInit();
    ImeAttachWindow(m_window);
    ImeEnable(m_window);
    for (int i = 0; i < 3; ++i) {
        OsInputMsg m = {m_window, IME_MSG_COMPOSITION, 0, 0, (uintptr_t)ImeMakeCompositionRecord()};
        OsInputPostMessage(&m);
    }
    OsInputTrimQueue(m_window);
    OsInputTrimQueue(m_window);
    OsInputTrimQueue(m_window); // unread through two trims: dropped, payloads freed
    EXPECT_TRUE(Step().empty());
}

} // namespace

} // namespace ImeEventsTestLocal
