// Framework side: the text store's lock protocol and text methods, candidate
// repagination, display attribute runs, open state from compartments, and the
// switch between IMM32 and the framework on a layout change. A fake thread manager
// stands in for the framework.
#include "Tests/Base/Os/Posix/Ime/CtfFake.h"
#include "Tests/Base/Os/Posix/Ime/ImeTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace CtfTestLocal {

namespace {

// Drives the framework half of the input-method code from both ends. The fixture installs a
// factory that hands out one fake, and Start brings the code up, picks the text store off the
// fake's document and attaches a sink to it. A test then acts as the text service, calling the
// store under a lock or calling the sinks the fake holds, or acts as the system by sending window
// messages. The outcome is read from the record queue, which ImeTakeRecords empties, so records
// left from an earlier step would spoil the next count.
FakeThreadMgr* s_fake;
// The factory takes no argument, so the instance has to travel through s_fake. Every call returns
// the same object, and the fixture keeps ownership of it.
PlatTsfThreadMgr* MakeFake() {
    return s_fake;
}

// Notes the grant before it runs the callback, so a request nested inside onGrant already finds
// its outer grant in the list.
struct LockSink final : ITextStoreACPSink {
    std::vector<uint32_t> grants;
    // Stands for the work a service does while it holds the lock. When empty, the lock is simply
    // accepted with S_OK.
    std::function<HRESULT(uint32_t)> onGrant;
    int layoutChanges = 0;
    HRESULT OnLockGranted(uint32_t flags) override {
        grants.push_back(flags);
        return onGrant ? onGrant(flags) : S_OK;
    }
    HRESULT OnLayoutChange(uint32_t, uint32_t) override {
        ++layoutChanges;
        return S_OK;
    }
};

// Hands out a pointer into its own vector, so the record must outlive the OnEndEdit call it is
// passed to, and ranges must not grow meanwhile.
struct EditRecord final : ITfEditRecord {
    std::vector<PlatTsfRange> ranges;
    unsigned GetAttributeChanges(const PlatTsfRange** out) override {
        *out = ranges.data();
        return (unsigned)ranges.size();
    }
};

class CtfTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        PlatImmReset();
        // The fake exists before the factory that returns it is installed, and both come before
        // ImeStartup, so no start-up step can ask for a thread manager too early.
        s_fake = new FakeThreadMgr();
        PlatTsfSetFactory(MakeFake);
        ImeStartup();
        m_window = ImeMakeTestWindow();
    }
    void TearDown() override {
        // Shutdown runs while the fake is still alive, because the code under test may still use
        // it. The factory is cleared before the delete so that nobody can be handed the dead
        // pointer.
        ImeShutdown(m_window);
        OsInputResetForTests();
        PlatTsfSetFactory(nullptr);
        delete s_fake;
        s_fake = nullptr;
        PlatImmReset();
        PlatWindowResetModel();
    }
    // Starts with a text-service layout (framework mode) unless told otherwise.
    void Start(uint32_t layout = 0x04110411) {
        // Set before ImeInit so that start-up already sees this layout. The default 0x04110411
        // leads to framework mode, 0xE0010411 to IMM32 mode.
        PlatImeSetKeyboardLayout(layout);
        ImeInit();
        ImeAttachWindow(m_window);
        ImeEnable(m_window);
        // Drops whatever attaching and enabling queued, so that a test counts only its own
        // records.
        ImeTakeRecords();
        // The store belongs to the code under test; the fake only keeps the pointer. It is
        // expected in IMM32 mode as well, since the layout switch test also comes through here.
        m_store = s_fake->Doc().store;
        ASSERT_NE(m_store, nullptr);
        ASSERT_EQ(m_store->AdviseSink(PLAT_IID_ITEXTSTOREACPSINK, &m_sink, 0), S_OK);
    }
    // Runs fn under a lock of the given kind.
    HRESULT Locked(uint32_t flags, std::function<void()> fn) {
        // fn is copied into the callback, but what fn itself captured by reference stays a
        // reference. That works because the grant happens inside RequestLock, while the caller's
        // locals are alive.
        m_sink.onGrant = [fn](uint32_t) {
            fn();
            return S_OK;
        };
        // Preset to a failure, so a request that returns S_OK without filling in the result
        // doesn't pass for a success.
        HRESULT result = E_FAIL;
        HRESULT hr = m_store->RequestLock(flags, &result);
        // Removed at once, since a later grant would otherwise run fn again on locals that may be
        // gone.
        m_sink.onGrant = nullptr;
        // Two results are folded into one: hr tells whether the request was accepted, result how
        // the locked work ended. A refused request reports hr.
        return hr == S_OK ? result : hr;
    }
    uint32_t m_window = 0;
    ITextStoreACP* m_store = nullptr;
    // Lives in the fixture rather than in a test body, so the pointer held by the store stays
    // valid through the shutdown in TearDown.
    LockSink m_sink;
};

// ---- the text store -------------------------------------------------------------------------------

TEST_F(CtfTest, WriteLockAskedDuringAReadLockIsGrantedRightAfterIt) {
    Start();
    HRESULT inner = E_FAIL, innerSync = E_FAIL, innerHr = E_FAIL;
    m_sink.onGrant = [&](uint32_t flags) {
        // Only the read grant asks for more. The write grant comes through this same callback, and
        // asking there again would add further grants.
        if (flags == TS_LF_READ) {
            innerHr = m_store->RequestLock(TS_LF_READWRITE, &inner);
            // A synchronous request cannot be put off until the read lock ends, so it is refused
            // outright and leaves no grant behind.
            m_store->RequestLock(TS_LF_READWRITE | TS_LF_SYNC, &innerSync);
            EXPECT_EQ(m_sink.grants.size(), 1u); // not granted while the read lock is held
        }
        return S_OK;
    };
    HRESULT result = E_FAIL;
    EXPECT_EQ(m_store->RequestLock(TS_LF_READ, &result), S_OK);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(innerHr, S_OK);
    EXPECT_EQ(inner, TS_S_ASYNC);
    EXPECT_EQ(innerSync, TS_E_SYNCHRONOUS);
    // The postponed write lock is granted before the outer RequestLock returns, which is why the
    // list is already complete here.
    EXPECT_EQ(m_sink.grants, (std::vector<uint32_t>{TS_LF_READ, TS_LF_READWRITE}));
}

TEST_F(CtfTest, LockRequestsWithoutASinkOrResultAreRefused) {
    Start();
    HRESULT result;
    EXPECT_EQ(m_store->RequestLock(TS_LF_READ, nullptr), E_INVALIDARG);
    LockSink other;
    // The store takes one sink at a time, and Start has already attached m_sink.
    EXPECT_EQ(m_store->AdviseSink(PLAT_IID_ITEXTSTOREACPSINK, &other, 0), CONNECT_E_ADVISELIMIT);
    // The sink is the one already attached, so it is the interface id that gets this call refused.
    EXPECT_EQ(m_store->AdviseSink(PLAT_IID_OTHER, &m_sink, 0), E_INVALIDARG);
    EXPECT_EQ(m_store->UnadviseSink(&other), CONNECT_E_NOCONNECTION);
    // Takes away the sink attached by Start, which sets up the refusal on the next line: without a
    // sink there is nobody to grant a lock to.
    EXPECT_EQ(m_store->UnadviseSink(&m_sink), S_OK);
    EXPECT_EQ(m_store->RequestLock(TS_LF_READ, &result), E_UNEXPECTED);
}

TEST_F(CtfTest, InsertTextAtSelectionIntoEmptyTextSelectsTheInsertion) {
    Start();
    int32_t start = -1, end = -1;
    TsTextChange change = {};
    TsSelection sel = {};
    uint32_t fetched = 0;
    HRESULT hr = Locked(TS_LF_READWRITE, [&] {
        EXPECT_EQ(m_store->InsertTextAtSelection(0, u"xyz", 3, &start, &end, &change), S_OK);
        // Read within the same lock, which shows that the selection has moved by the time the
        // insertion returns.
        EXPECT_EQ(m_store->GetSelection(TS_DEFAULT_SELECTION, 1, &sel, &fetched), S_OK);
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    // Nothing was replaced and three characters came in, so the old range is 0..0 and the new one
    // 0..3.
    EXPECT_EQ(change.start, 0);
    EXPECT_EQ(change.oldEnd, 0);
    EXPECT_EQ(change.newEnd, 3);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(sel.start, 0);
    EXPECT_EQ(sel.end, 3);
    EXPECT_EQ(m_sink.layoutChanges, 1); // reported once the lock ended
    // Asking for no query and for a query only contradict each other. No lock is held here, yet
    // the answer is about the flags and not about the lock.
    EXPECT_EQ(m_store->InsertTextAtSelection(TS_IAS_NOQUERY | TS_IAS_QUERYONLY, u"a", 1, &start, &end, nullptr),
              E_INVALIDARG);
}

TEST_F(CtfTest, GetTextBounds) {
    Start();
    // The length passed counts the terminator: three characters and one.
    ImeSetText(u"abc", 4);
    // An end of -1 means the end of the text, so 1..-1 gives "bc". Position 3, just behind the
    // last character, is valid and yields nothing, while 4 is refused. An end before the start
    // also reads to the end of the text: 2..1 gives "c".
    struct Case {
        int32_t start, end;
        HRESULT hr;
        std::u16string text;
    } cases[] = {
        {3, -1, S_OK, u""}, {4, -1, TS_E_INVALIDPOS, u""}, {-1, 2, TS_E_INVALIDPOS, u""}, {1, -1, S_OK, u"bc"},
        {2, 1, S_OK, u"c"}, {0, 2, S_OK, u"ab"},
    };
    for (const Case& c : cases) {
        Locked(TS_LF_READ, [&] {
            char16_t buf[8] = {};
            // Preset to 99 so that a refused call has to write 0 itself: the string compared below
            // is built from count.
            uint32_t count = 99, runCount = 99;
            TsRunInfo run;
            int32_t next = -5;
            EXPECT_EQ(m_store->GetText(c.start, c.end, buf, 8, &count, &run, 1, &runCount, &next), c.hr)
                << c.start << ".." << c.end;
            EXPECT_EQ(std::u16string(buf, count), c.text) << c.start << ".." << c.end;
        });
    }
    char16_t buf[4];
    uint32_t count, runCount;
    int32_t next;
    // The range is valid, so the missing lock is the only reason for the refusal.
    EXPECT_EQ(m_store->GetText(0, -1, buf, 4, &count, nullptr, 0, &runCount, &next), TS_E_NOLOCK);
}

TEST_F(CtfTest, SelectionFromTheServicePostsASelectionRecord) {
    Start();
    ImeSetText(u"hello", 6);
    // Selects "ell" with the caret at its left edge.
    TsSelection sel = {1, 4, TS_AE_START, false};
    Locked(TS_LF_READWRITE, [&] { EXPECT_EQ(m_store->SetSelection(1, &sel), S_OK); });
    std::vector<ImeRec> recs = ImeTakeRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, OS_INPUT_IME_SELECTION);
    EXPECT_EQ(recs[0].x, 1); // the active end is the start
    EXPECT_EQ(recs[0].value, 1);
    // The end of the selection travels in flags and its start in value, so the range 1..4 arrives
    // as 1 and 4 beside the caret in x.
    EXPECT_EQ(recs[0].flags, 4u);
}

TEST_F(CtfTest, FormattedTextTravelsInADataObject) {
    Start();
    ImeSetText(u"abcd", 5);
    IDataObject* data = nullptr;
    EXPECT_EQ(m_store->GetFormattedText(1, 3, &data), TS_E_NOLOCK);
    Locked(TS_LF_READ, [&] { EXPECT_EQ(m_store->GetFormattedText(1, 3, &data), S_OK); });
    ASSERT_NE(data, nullptr);
    const PlatFormatEtc text = {PLAT_CF_UNICODETEXT, nullptr, PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL};
    PlatStgMedium medium = {};
    ASSERT_EQ(data->GetData(text, &medium), S_OK);
    // The string is built without a length, so this also relies on GetData writing a terminator
    // behind "bc".
    EXPECT_EQ(std::u16string((const char16_t*)PlatGlobalLock(medium.global)), u"bc");
    PlatGlobalUnlock(medium.global);
    // The memory GetData returns belongs to the caller, who has to free it.
    PlatGlobalFree(medium.global);

    struct Case {
        const char* name;
        PlatFormatEtc format;
        // "bc" and its terminator need 3 * 2 = 6 bytes. With 4 bytes the characters would fit but
        // the terminator would not, so the copy is refused.
        size_t mediumBytes;
        uint32_t mediumTymed;
        bool failLocks;
        // QueryGetData is given the format alone. A medium that is too small, of another kind or
        // impossible to lock therefore fails GetDataHere while the query still answers S_OK.
        HRESULT here, query;
    } cases[] = {
        {"fits", text, 6, PLAT_TYMED_HGLOBAL, false, S_OK, S_OK},
        {"too small", text, 4, PLAT_TYMED_HGLOBAL, false, STG_E_MEDIUMFULL, S_OK},
        {"other medium", text, 6, 4, false, DV_E_TYMED, S_OK},
        {"lock fails", text, 6, PLAT_TYMED_HGLOBAL, true, E_FAIL, S_OK},
        {"other format",
         {1, nullptr, PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL},
         6,
         PLAT_TYMED_HGLOBAL,
         false,
         DV_E_FORMATETC,
         DV_E_TYMED},
        {"other aspect",
         {PLAT_CF_UNICODETEXT, nullptr, 4, -1, PLAT_TYMED_HGLOBAL},
         6,
         PLAT_TYMED_HGLOBAL,
         false,
         S_OK,
         DV_E_DVASPECT},
    };
    for (const Case& c : cases) {
        // For GetDataHere the caller supplies the memory, so each case allocates a block of its
        // own and frees it at the end of the round.
        PlatStgMedium here = {c.mediumTymed, PlatGlobalAlloc(PLAT_GMEM_ZEROINIT, c.mediumBytes)};
        PlatGlobalFailLocks(c.failLocks);
        EXPECT_EQ(data->GetDataHere(c.format, &here), c.here) << c.name;
        // Switched off right after the one call it is meant for, so that no later lock fails
        // because of it.
        PlatGlobalFailLocks(false);
        EXPECT_EQ(data->QueryGetData(c.format), c.query) << c.name;
        PlatGlobalFree(here.global);
    }
    PlatFormatEtc canonical;
    EXPECT_EQ(data->GetCanonicalFormatEtc(text, &canonical), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data->GetData({1, nullptr, PLAT_DVASPECT_CONTENT, -1, PLAT_TYMED_HGLOBAL}, &medium), E_INVALIDARG);
    // Gives back the reference obtained from GetFormattedText.
    data->Release();
}

// ---- candidates -----------------------------------------------------------------------------------------

TEST_F(CtfTest, CandidatesAreRepaginatedIntoPagesOfNineOrTen) {
    // Pages of 5 grow to 9 and pages of 12 shrink to 10. For 25 candidates that makes starts of 0,
    // 9, 18 with 7 on the last page, or 0, 10, 20 with 5 on it.
    struct Case {
        uint32_t servicePage;
        std::vector<uint32_t> pages;
        uint32_t firstPageCount;
    } cases[] = {{5, {0, 9, 18}, 9}, {12, {0, 10, 20}, 10}};
    Start();
    uint32_t id = 1;
    for (const Case& c : cases) {
        FakeElement el;
        for (int i = 0; i < 25; ++i)
            el.strings.push_back(u"w" + std::u16string(1, (char16_t)(u'a' + i)));
        for (uint32_t p = 0; p < 25; p += c.servicePage)
            el.pages.push_back(p);
        // The fake keeps the address of a local of this loop, so the entry must be erased before
        // the round ends.
        s_fake->elements[id] = &el;
        // Starts as true, so the false checked below must have been written by BeginUIElement.
        bool show = true;
        s_fake->uiSink->BeginUIElement(id, &show);
        EXPECT_FALSE(show); // the program draws the candidates itself
        s_fake->uiSink->UpdateUIElement(id);
        // The new page starts are written back into the service's element, so both sides agree on
        // where a page begins.
        EXPECT_EQ(el.pages, c.pages) << c.servicePage;
        std::vector<ImeRec> recs = ImeTakeRecords();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].kind, OS_INPUT_IME_CAND_OPEN);
        EXPECT_EQ(recs[0].Candidates()->count, 25u);
        EXPECT_EQ(recs[0].Candidates()->pageStart, 0u);
        EXPECT_EQ(recs[0].Candidates()->copied, c.firstPageCount);
        EXPECT_EQ(recs[0].Candidates()->vertical, 1u); // Japanese
        ImeCandidateSelect(m_window, 0, 4);
        EXPECT_EQ(el.selected, (std::vector<uint32_t>{4}));
        s_fake->uiSink->EndUIElement(id);
        recs = ImeTakeRecords();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].kind, OS_INPUT_IME_CAND_CLOSE);
        // Erases the old entry and moves on, so the second case runs under a fresh id.
        // EndUIElement came first, while the id could still be looked up.
        s_fake->elements.erase(id++);
    }
}

// ---- display attributes ---------------------------------------------------------------------------------

TEST_F(CtfTest, AttributeRunsCoverTheCompositionAndStopAtPosition255) {
    // The values 101, 102 and 103 come out as attributes 1, 2 and 3, while 109 and an empty value
    // both become 6. Neighbours with the same attribute merge, so 3..4 and 4..5 form one run 3..5.
    // In the second case 253..262 is cut to 253..256, whose last position is 255.
    struct Case {
        const char* name;
        int32_t textLength, compStart, compEnd;
        std::vector<PlatTsfPropRange> props;
        std::vector<ImeRun> runs;
    } cases[] = {
        {"inside the array",
         6,
         1,
         5,
         {{1, 3, {PLAT_VT_I4, 101}}, {3, 4, {PLAT_VT_I4, 109}}, {4, 5, {PLAT_VT_EMPTY, 0}}},
         {{1, 3, 1}, {3, 5, 6}}},
        {"reaching past 255",
         262,
         250,
         262,
         {{250, 253, {PLAT_VT_I4, 102}}, {253, 262, {PLAT_VT_I4, 103}}},
         {{250, 253, 2}, {253, 256, 3}}},
    };
    Start();
    for (const Case& c : cases) {
        std::u16string text(c.textLength, u'x');
        ImeSetText(text.c_str(), (unsigned)text.size() + 1);
        ITfContextOwnerCompositionSink* comp = s_fake->Doc().composition;
        bool ok = false;
        // A composition starts out empty at its first position and gets its extent from the update
        // that follows.
        PlatTsfRange empty = {c.compStart, c.compStart}, range = {c.compStart, c.compEnd};
        comp->OnStartComposition(&empty, &ok);
        EXPECT_TRUE(ok);
        comp->OnUpdateComposition(&empty, &range);
        // Must be in place before OnEndEdit, the call during which the attributes are read.
        s_fake->Doc().context.props = c.props;
        EditRecord record;
        record.ranges = {range};
        s_fake->Doc().context.editSink->OnEndEdit(&record);
        std::vector<ImeRec> recs = ImeTakeRecords();
        ASSERT_EQ(recs.size(), 1u) << c.name;
        ASSERT_EQ(recs[0].kind, OS_INPUT_IME_COMPOSITION) << c.name;
        EXPECT_EQ(recs[0].Head().composing, 1u) << c.name;
        EXPECT_EQ(recs[0].Text(), text) << c.name;
        EXPECT_EQ(recs[0].Runs(), c.runs) << c.name;
        // Ends the composition so that the next case doesn't start inside it.
        comp->OnEndComposition(&range);
    }
}

// ---- open state and keys ----------------------------------------------------------------------------------

TEST_F(CtfTest, OpenCloseCompartmentGivesAFrameworkStateRecord) {
    // Japanese follows the open/close compartment and Korean its own. The Korean value counts as
    // open only when it is exactly 1, so 2 is recorded as 0.
    struct Case {
        const char* name;
        uint16_t language;
        bool korean; // which compartment changes
        int32_t value;
        std::vector<int32_t> recorded; // values of the kind-8 records
        uint32_t flags;
    } cases[] = {
        {"japanese open", 0x0411, false, 1, {1}, IME_LANG_JPN},
        {"japanese closed", 0x0411, false, 0, {0}, IME_LANG_JPN},
        {"korean ignores open/close", 0x0412, false, 1, {}, IME_LANG_KOR},
        {"korean input mode", 0x0412, true, 1, {1}, IME_LANG_KOR},
        {"korean input mode other than 1", 0x0412, true, 2, {0}, IME_LANG_KOR},
    };
    Start();
    for (const Case& c : cases) {
        // The language goes first, because the record is made when the compartment changes and
        // carries the language found at that time.
        s_fake->language = c.language;
        (c.korean ? s_fake->korean : s_fake->openClose).Set(c.value);
        std::vector<ImeRec> recs = ImeTakeRecords();
        std::vector<int32_t> values;
        for (const ImeRec& r : recs) {
            EXPECT_EQ(r.kind, OS_INPUT_IME_STATE) << c.name;
            // Marks the record as coming from the framework; the IMM32 side puts 0 here.
            EXPECT_EQ(r.x, 1) << c.name;
            EXPECT_EQ(r.flags, c.flags) << c.name;
            values.push_back(r.value);
        }
        // For the case without a record the loop above checks nothing, so this comparison does the
        // work.
        EXPECT_EQ(values, c.recorded) << c.name;
    }
    ImeDisable(m_window); // disabled: nothing is reported
    s_fake->language = 0x0411;
    s_fake->openClose.Set(1);
    EXPECT_TRUE(ImeTakeRecords().empty());
    EXPECT_EQ(s_fake->focus, &s_fake->docs[0]);
}

TEST_F(CtfTest, RequestedAttributesAreReturnedOnceInTheirOrder) {
    Start();
    const PlatGuid vertical = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
    const PlatGuid modeBias = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
    const PlatGuid unknown = {1, 2, 3, {4}};
    // The order differs on purpose from the one expected below: results follow the store's own
    // order, not the filter's, and the unknown id is left out, which makes two out of three.
    const PlatGuid filter[] = {vertical, unknown, modeBias};
    EXPECT_EQ(m_store->RequestAttrsAtPosition(5, 3, filter, 0), TS_E_INVALIDPOS); // empty text
    EXPECT_EQ(m_store->RequestSupportedAttrs(TS_ATTR_FIND_WANT_VALUE, 3, filter), S_OK);
    TsAttrVal values[4];
    uint32_t fetched = 0;
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(4, values, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(values[0].attribute == modeBias);
    EXPECT_EQ(values[0].value.vt, PLAT_VT_I4); // the atom of the null GUID
    EXPECT_TRUE(values[1].attribute == vertical);
    EXPECT_EQ(values[1].value.vt, PLAT_VT_BOOL);
    // The first retrieval used up the request. Asking again is no error, it just yields nothing.
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(4, values, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(CtfTest, ActivatedKeyboardProfileReportsItsOpenState) {
    Start();
    const PlatGuid keyboard = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
    const PlatGuid other = {9, 9, 9, {9}};
    // Written to the field directly instead of through Set, so that the activation is what causes
    // the record and not a change of the compartment.
    s_fake->korean.value = {PLAT_VT_I4, 1};
    // This call and the next each miss one condition: here the category is wrong, there the active
    // flag is absent.
    s_fake->profileSink->OnActivated(TF_PROFILETYPE_INPUTPROCESSOR, 0x0412, other, other, TF_IPSINK_FLAG_ACTIVE);
    s_fake->profileSink->OnActivated(TF_PROFILETYPE_INPUTPROCESSOR, 0x0412, keyboard, other, 0);
    EXPECT_TRUE(ImeTakeRecords().empty()); // not a keyboard, or not active
    s_fake->profileSink->OnActivated(TF_PROFILETYPE_INPUTPROCESSOR, 0x0412, keyboard, other, TF_IPSINK_FLAG_ACTIVE);
    s_fake->openClose.value = {PLAT_VT_I4, 1};
    s_fake->profileSink->OnActivated(TF_PROFILETYPE_KEYBOARDLAYOUT, 0x0409, keyboard, other, TF_IPSINK_FLAG_ACTIVE);
    std::vector<ImeRec> recs = ImeTakeRecords();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].value, 1);
    EXPECT_EQ(recs[0].flags, IME_LANG_KOR);
    EXPECT_EQ(recs[1].value, 1);
    EXPECT_EQ(recs[1].flags, IME_LANG_NONE); // a plain layout reports language 0
    EXPECT_NE(s_fake->korean.sink, nullptr); // watched anew
}

TEST_F(CtfTest, KeysTheServiceKeepsAreNotDispatched) {
    Start();
    s_fake->eatKeys = {0x41};
    PlatWindowPostMessage(m_window, PLAT_WM_KEYDOWN, 0x41, 1);
    PlatWindowPostMessage(m_window, PLAT_WM_KEYDOWN, 0x42, 1);
    int quit = 0;
    // The pump returns 1 for the eaten key too: a message was taken from the queue even though it
    // went no further.
    EXPECT_EQ(OsInputPumpMessage(&quit), 1);
    EXPECT_TRUE(ImeDispatched().empty());
    EXPECT_EQ(OsInputPumpMessage(&quit), 1);
    EXPECT_EQ(ImeDispatched(), (std::vector<uint32_t>{PLAT_WM_KEYDOWN}));
    ImeTakeRecords();
}

// ---- switching between IMM32 and the framework ---------------------------------------------------------------

TEST_F(CtfTest, LayoutChangeSwitchesBetweenImm32AndTheFramework) {
    Start(0xE0010411); // an IMM32 input method first
    ASSERT_FALSE(ImeIsTsfMode());
    HIMC own = PlatImmGetAssociated(m_window);
    ASSERT_TRUE(PlatImmIsLoaded());
    ASSERT_NE(own, 0u);

    PlatImmSend(m_window, PLAT_WM_INPUTLANGCHANGE, 0, 0x04120412);
    std::vector<ImeRec> recs = ImeTakeRecords();
    EXPECT_TRUE(ImeIsTsfMode());
    EXPECT_FALSE(PlatImmIsLoaded());
    // The program's context is destroyed on leaving IMM32 mode, not merely detached from the
    // window.
    EXPECT_FALSE(PlatImmIsContextAlive(own));
    HIMC windowOwn = PlatImmGetAssociated(m_window);
    EXPECT_NE(windowOwn, own);
    EXPECT_NE(windowOwn, 0u); // the window's own context is back
    for (const ImeRec& r : recs)
        EXPECT_NE(r.x, 0) << "the change itself gives no IMM32 record";
    EXPECT_EQ(s_fake->focus, &s_fake->Doc()); // enabled: the framework has the focus

    PlatImeSetKeyboardLayout(0xE0010412);
    // Set before the message, as the switch itself reports the state. Korean needs the native mode
    // along with open to give the value 1 expected below.
    PlatImmSetOpen(true, PLAT_IME_CMODE_NATIVE);
    PlatImmSend(m_window, PLAT_WM_INPUTLANGCHANGE, 0, (intptr_t)0xE0010412u);
    recs = ImeTakeRecords();
    EXPECT_FALSE(ImeIsTsfMode());
    EXPECT_TRUE(PlatImmIsLoaded());
    HIMC fresh = PlatImmGetAssociated(m_window);
    EXPECT_TRUE(PlatImmIsContextAlive(fresh));
    EXPECT_NE(fresh, windowOwn); // the program's context again, associated as enabled
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, OS_INPUT_IME_STATE);
    EXPECT_EQ(recs[0].x, 0);
    EXPECT_EQ(recs[0].value, 1);
    EXPECT_EQ(recs[0].flags, IME_LANG_KOR);
}

} // namespace

} // namespace CtfTestLocal
