// Keyboard focus, modal frames and key routing: which frame receives a key press,
// its auto-repeats, its release and character input, and how the focus moves when
// frames open, close, hide and become disabled.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <cstring>

namespace FrKeyTestLocal {

namespace {

// Key messages as "<frame>:<msg> <key> <word>", focus messages as "<frame>:31 <0|1>".
std::vector<std::string> s_log;

// Logs each key message with its raw message number, so a press shows as 30, a release as 32 and a
// character as 3. It then hands the message to FrameDefProc, so logging does not replace the
// default handling.
int32_t LogKeys(const FrameMsgHdr* hdr, void* msg, void* result) {
    const std::string name = FrTestState::Name(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY:
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_KEY_RELEASE: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            s_log.push_back(name + ":" + std::to_string(hdr->msgId) + " " + std::to_string(key->key) + " " +
                            std::to_string(key->flags));
            break;
        }
        case FRAME_MSG_FOCUS:
            // The focus state is the pointer value itself, 1 for gained and 0 for lost, so it is
            // converted to a number and must not be dereferenced.
            s_log.push_back(name + ":31 " + std::to_string((uintptr_t)msg));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

using Log = std::vector<std::string>;

} // namespace

// Wraps the frame fixture with short helpers that feed key events in and a log that comes out. The
// members are public because the case tables hold lambdas that call them through a FrKeyTest
// pointer, which protected access would not allow from the test classes.
class FrKeyTest : public FrameTest {
public:
    // The log is cleared after the base set-up, so a case starts with an empty one. The remap
    // table is reset here and in TearDown because a table set by one case would otherwise still
    // steer the keys of the next.
    void SetUp() override {
        FrameTest::SetUp();
        s_log.clear();
        FrameKeyResetRemapTable();
        Class(0).on = LogKeys;
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameKeyResetRemapTable();
    }
    // Class 0 is the one SetUp gives to LogKeys, so frames made here write to s_log. Tests that
    // need another handler use Make<1> or Make<2> instead.
    uint32_t Frame(const char* name, uint32_t parent = 0, uint32_t styles = 0) { return Make<0>(name, parent, styles); }
    // Sends only the key-down event; the key counts as held until Release is called. A repeat of 1
    // marks an auto-repeat, which the log shows as the last number of the line.
    void Press(uint32_t key, uint32_t repeat = 0, uint32_t modifiers = 0) {
        const EventKey event = {key, repeat, modifiers};
        Dispatch(EVENT_KEY_DOWN, &event, sizeof(event));
    }
    void Release(uint32_t key, uint32_t flags = 0) {
        const EventKey event = {key, flags, 0};
        Dispatch(EVENT_KEY_UP, &event, sizeof(event));
    }
    // Sends a character without any key press, so a test can choose whether a press stands behind
    // it. The flag 0x4000 marks a repeated character.
    void Char(uint32_t character, uint32_t flags = 0) {
        const EventChar event = {character, flags, 0};
        Dispatch(EVENT_CHAR, &event, sizeof(event));
    }
    // The setter takes a whole table only, so the current one is read, one entry changed and all
    // of it written back. Remaps therefore add up: after Remap(10, 90) and Remap(11, 90) both keys
    // give 90.
    void Remap(uint32_t physical, uint32_t key) {
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[physical] = key;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    // The log since the last call.
    static Log Take() {
        // Swapping with an empty log returns the lines and clears s_log in one step, so each check
        // sees only what happened since the one before.
        Log out;
        out.swap(s_log);
        return out;
    }
};

// ---- the edge cases of routing --------------------------------------------------------------------

struct RoutingCase {
    // One scenario: run drives the frames, and expected is the complete log in order, so an extra
    // message fails the case just as a missing one does.
    const char* what;
    std::function<void(FrKeyTest*)> run;
    Log expected;
};

TEST_F(FrKeyTest, RoutingEdgeCases) {
    const RoutingCase cases[] = {
        {"a modal frame takes the focus and gives back the exact previous one, closed out of order",
         [](FrKeyTest* t) {
             // The focus goes from edit to nobody when A opens, then to inA, and to nobody again
             // when B opens. Destroying A changes nothing, which gives "focus -".
             const uint32_t edit = t->Frame("edit");
             FrameSetFocus(edit);
             const uint32_t a = t->Frame("A", 0, FRAME_STYLE_MODAL);
             const uint32_t inA = t->Frame("inA", a);
             FrameSetFocus(inA);
             const uint32_t b = t->Frame("B", 0, FRAME_STYLE_MODAL);
             FrameDestroy(a); // the lower one first: the focus stays with the open dialog
             s_log.push_back("focus " + FrTestState::Name(FrameGetFocus()));
             // Closing B has to skip inA, which held the focus when B opened but was destroyed
             // along with A, and go back to edit.
             FrameDestroy(b);
             s_log.push_back("focus " + FrTestState::Name(FrameGetFocus()));
         },
         {"edit:31 1", "edit:31 0", "inA:31 1", "inA:31 0", "focus -", "edit:31 1", "focus edit"}},
        {"auto-repeats reach the focus with the repeat flag; one release follows",
         [](FrKeyTest* t) {
             FrameSetFocus(t->Frame("edit"));
             t->Press(60);
             t->Press(60, 1);
             t->Press(60, 1);
             t->Release(60);
             // The first release already settled the press, so this one has no receiver and adds
             // no line to the log.
             t->Release(60);
         },
         {"edit:31 1", "edit:30 60 0", "edit:30 60 1", "edit:30 60 1", "edit:32 60 0"}},
        {"a registration of the remapped key wins over the focus and gets the remapped code",
         [](FrKeyTest* t) {
             FrameSetFocus(t->Frame("edit"));
             FrameRegisterKey(t->Frame("game"), 80, FRAME_KEY_PREFERRED);
             // The registration is for 80, the code after remapping. Physical key 61 now gives 80,
             // so both its press and its release reach game as 80.
             t->Remap(61, 80);
             t->Press(61);
             t->Release(61);
             // Key 62 is neither remapped nor registered, so it falls through to the focus and
             // shows that the registration takes its own key only.
             t->Press(62);
         },
         {"edit:31 1", "game:30 80 0", "game:32 80 0", "edit:30 62 0"}},
        {"keys 32 to 43: a single-key registration beats an all-keys one whatever the focus",
         [](FrKeyTest* t) {
             const uint32_t all = t->Frame("all");
             FrameRegisterAllKeys(all, 0x1);
             FrameSetFocus(all);
             FrameRegisterKey(t->Frame("one"), 35, 0);
             t->Press(35);
             // Nobody registered key 50 alone, so the all-keys registration of the focused frame
             // receives it.
             t->Press(50);
         },
         {"all:31 1", "one:30 35 0", "all:30 50 0"}},
        {"disabling a frame while its key is held releases the key at once",
         [](FrKeyTest* t) {
             const uint32_t edit = t->Frame("edit");
             FrameSetFocus(edit);
             t->Press(70);
             // The release and then the loss of the focus are sent before this call returns, which
             // is why both stand before "disabled" in the log. The real release that follows finds
             // nothing left to settle.
             FrameEnable(edit, 0);
             s_log.push_back("disabled");
             t->Release(70);
         },
         {"edit:31 1", "edit:30 70 0", "edit:32 70 0", "edit:31 0", "disabled"}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The test framework has already run SetUp once and will run TearDown after the body, so
        // each round tears down first and sets up again. That keeps the calls paired and gives
        // every case fresh frames, an empty log and an unchanged remap table.
        TearDown();
        SetUp();
        c.run(this);
        EXPECT_EQ(Take(), c.expected);
    }
}

// ---- choosing between two registrations ----------------------------------------------------------

TEST_F(FrKeyTest, ChoiceRulesOverPairs) {
    // first: the earlier-drawn frame's flags; second: the later-drawn frame's.
    struct Pair {
        const char* what;
        uint32_t key;
        uint32_t first, second;
        bool firstAll; // the first registers all keys instead
        int focus;     // 0 none, 1 the first, 2 the second
        bool disabled; // the second one is disabled
        const char* winner;
    };
    // Rows are built to set one rule against another. With key 40 the first frame has the focus
    // and a preferred all-keys registration, yet the second frame's single-key one wins; with key
    // 44 the focused all-keys frame wins.
    const Pair pairs[] = {
        {"draw order: the later one", 60, 0, 0, false, 0, false, "second"},
        {"not eligible: disabled", 60, 0, 0, false, 0, true, "first"},
        {"not eligible: disabled loses even when preferred", 60, 0, 0x1, false, 0, true, "first"},
        {"0x40 for keys 32 to 43", 40, 0x1, 0, true, 1, false, "second"},
        {"0x40 only for 32 to 43", 44, 0, 0, true, 1, false, "first"},
        {"preferred beats the focus", 60, 0x1, 0, false, 2, false, "first"},
        {"the focus beats draw order", 60, 0, 0, false, 1, false, "first"},
        {"any modifiers loses", 60, 0, 0x4, false, 0, false, "first"},
        {"any modifiers loses to the earlier one", 60, 0x4, 0, false, 0, false, "second"},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        TearDown();
        SetUp();
        const uint32_t first = Frame("first");
        const uint32_t second = Frame("second");
        FrameSetDepthLayer(second, 1); // siblings of one depth share a draw-order number
        if (p.firstAll)
            FrameRegisterAllKeys(first, p.first);
        else
            FrameRegisterKey(first, p.key, p.first);
        FrameRegisterKey(second, p.key, p.second);
        if (p.focus)
            FrameSetFocus(p.focus == 1 ? first : second);
        // Disabling comes after registering and focusing, so the row tests a registration that
        // exists but may not be chosen.
        if (p.disabled)
            FrameEnable(second, 0);
        // Throws away the focus lines written while the frames were prepared, so that the log
        // holds nothing but the outcome of the press.
        Take();
        Press(p.key);
        const Log log = Take();
        // A press goes to one registration and is not shared, so exactly one line is expected. The
        // assertion also stops the test before log[0] is read from an empty log.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], std::string(p.winner) + ":30 " + std::to_string(p.key) + " 0");
    }
}

// The last rule compares draw-order numbers: a popup over the main tree, the popup
// activated last over the others, an overlay over every popup.
TEST_F(FrKeyTest, DrawOrderDecidesBetweenEqualRegistrations) {
    struct Case {
        const char* what;
        std::function<void(FrKeyTest*)> build; // frames that each register key 60
        const char* winner;
    };
    const Case cases[] = {
        {"a popup beats a deeper frame of the main tree",
         [](FrKeyTest* t) {
             t->Frame("popup", 0, FRAME_STYLE_POPUP);
             FrameSetDepthLayer(t->Frame("main"), 5);
         },
         "popup"},
        {"the popup activated last wins",
         [](FrKeyTest* t) {
             const uint32_t lower = t->Frame("lower", 0, FRAME_STYLE_POPUP);
             t->Frame("upper", 0, FRAME_STYLE_POPUP);
             FrameActivate(lower);
         },
         "lower"},
        {"an overlay beats a popup",
         [](FrKeyTest* t) {
             // The overlay is made before the popup, so it cannot win merely by being the newest
             // frame.
             t->Frame("overlay", 0, FRAME_STYLE_OVERLAY);
             t->Frame("popup", 0, FRAME_STYLE_POPUP);
         },
         "overlay"},
        {"a changed depth changes the winner",
         [](FrKeyTest* t) {
             // After the first call second is on top with depth 1 against 0; raising first to 2
             // must turn that round, so the order has to follow later depth changes.
             const uint32_t first = t->Frame("first");
             FrameSetDepthLayer(t->Frame("second"), 1);
             FrameSetDepthLayer(first, 2);
         },
         "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.build(this);
        // All frames register the same key with no flags and none has the focus, which leaves draw
        // order as the only rule that can separate them.
        for (const auto& named : FrTestState::s_names)
            FrameRegisterKey(named.first, 60, 0);
        Press(60);
        // The log is not emptied before the press, so this also checks that building and
        // activating the frames sends no focus or key message.
        EXPECT_EQ(Take(), Log{std::string(c.winner) + ":30 60 0"});
    }
}

TEST_F(FrKeyTest, ModifierMatch) {
    struct Case {
        uint32_t key, flags, modifiers;
        bool match;
    };
    // The flags 0x2, 0x8 and 0x20 ask for modifiers 1, 2 and 4, and the held set must match
    // exactly: 0x2a needs 7, and 0x2 fails with 3. The flag 0x4 accepts any set. Keys 0, 1 and 2
    // also expect their own bit, 1, 2 and 4, so key 2 with 0x2 needs 4 + 1 = 5.
    const Case cases[] = {
        {60, 0, 0, true},   {60, 0, 1, false},   {60, 0x2, 1, true},   {60, 0x2, 3, false},
        {60, 0x8, 2, true}, {60, 0x20, 4, true}, {60, 0x2a, 7, true},  {60, 0x4, 7, true},
        {0, 0, 1, true},    {0, 0, 0, false},    {1, 0, 2, true},      {2, 0, 4, true},
        {2, 0x2, 5, true},  {2, 0x2, 4, false},  {60, 0x20, 0, false}, {1, 0x4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flags " << c.flags << " modifiers " << c.modifiers);
        TearDown();
        SetUp();
        FrameRegisterKey(Frame("reg"), c.key, c.flags);
        Press(c.key, 0, c.modifiers);
        // No frame has the focus, so a press that fails the match has nowhere else to go and the
        // log stays empty.
        EXPECT_EQ(Take(), c.match ? Log{"reg:30 " + std::to_string(c.key) + " 0"} : Log{});
    }
}

TEST_F(FrKeyTest, RegisteringTwiceAndAnyModifiersReplacing) {
    const uint32_t reg = Frame("reg");
    FrameRegisterKey(reg, 60, 0x2);
    FrameRegisterKey(reg, 60, 0x2); // the same: no second one
    FrameUnregisterKey(reg, 60, 0x2);
    // Modifier 1 is what flag 0x2 asks for, so a second copy of the registration would show up
    // here.
    Press(60, 0, 1);
    EXPECT_EQ(Take(), Log{}); // one removal took it all

    FrameRegisterKey(reg, 61, 0x2);
    FrameRegisterKey(reg, 61, 0x8);
    FrameRegisterKey(reg, 61, 0x4); // replaces both
    FrameRegisterKey(reg, 61, 0x2); // ignored while the any-modifiers one is there
    FrameUnregisterKey(reg, 61, 0x4);
    // These two presses would match the 0x2 and 0x8 registrations. Silence shows that 0x4 removed
    // both and that the later 0x2 was not added.
    Press(61, 0, 1);
    Press(61, 0, 2);
    EXPECT_EQ(Take(), Log{});

    FrameRegisterAllKeys(reg, 0);
    FrameRegisterAllKeys(reg, 0x10); // replaces the first
    // A repeated character reaches an all-keys registration only if that one has 0x10, so its
    // arrival proves the second call took effect. The log shows 'a' as 97 and 0x4000 as 16384.
    Char('a', 0x4000);
    EXPECT_EQ(Take(), Log{"reg:3 97 16384"});
    FrameUnregisterAllKeys(reg);
    Char('a');
    EXPECT_EQ(Take(), Log{});
}

// A registration that beats the focus gets a key's auto-repeats only with 0x10; without
// it they are dropped, not handed to the focus, and one release follows either way.
TEST_F(FrKeyTest, RepeatsReachARegistrationOnlyWithTheUnfocusedFlag) {
    FrameSetFocus(Frame("edit"));
    FrameRegisterKey(Frame("plain"), 60, FRAME_KEY_PREFERRED);
    FrameRegisterKey(Frame("repeats"), 61, FRAME_KEY_PREFERRED | FRAME_KEY_UNFOCUSED);
    Take();
    // Both keys go through the same press, repeat and release, so the one extra line, "repeats:30
    // 61 1", comes from the flag alone. The edit has the focus throughout and gets nothing.
    for (uint32_t key : {60u, 61u}) {
        Press(key);
        Press(key, 1);
        Release(key);
    }
    EXPECT_EQ(Take(), (Log{"plain:30 60 0", "plain:32 60 0", "repeats:30 61 0", "repeats:30 61 1", "repeats:32 61 0"}));
}

TEST_F(FrKeyTest, RemapTable) {
    Remap(10, 90);
    Remap(11, 90);
    std::vector<uint32_t> found;
    unsigned index = 0;
    uint32_t osKey;
    // The index is a cursor that each call moves on, so the loop collects the physical keys in
    // ascending order. Key 90 is among them because an untouched entry maps to itself.
    while (FrameEnumKeyMapping(90, &index, &osKey))
        found.push_back(osKey);
    EXPECT_EQ(found, (std::vector<uint32_t>{10, 11, 90}));
    // The cursor stays at the end, so asking again after the last match still fails instead of
    // starting over.
    EXPECT_FALSE(FrameEnumKeyMapping(90, &index, &osKey));

    // The table is announced to subscribers.
    Class(1).on = [](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_KEY_REMAP)
            s_log.push_back("remap");
        return 0;
    };
    // The frame subscribes after the remaps of 10 and 11, so only the remap of 12 is heard and the
    // log holds a single line.
    FrameSubscribe(Make<1>("listener"), FRAME_MSG_KEY_REMAP);
    Remap(12, 3);
    EXPECT_EQ(Take(), Log{"remap"});

    // One entry longer than a real table, so the call with the larger count still points at enough
    // memory and the count alone is what the assertion rejects.
    uint32_t table[FRAME_KEYS + 1] = {};
    EXPECT_ASSERT_DEATH(FrameSetKeyRemapTable(FRAME_KEYS - 1, table), "count == arrsize(s_remapTable)");
    EXPECT_ASSERT_DEATH(FrameSetKeyRemapTable(FRAME_KEYS + 1, table), "count == arrsize(s_remapTable)");
}

// The preferences hand their table over before the frame system starts.
class FrKeyBeforeStartTest : public FrKeyTest {
public:
    // The flag has to be cleared before the base set-up runs, since that is where the fixture acts
    // on it.
    void SetUp() override {
        m_startFrames = false;
        FrKeyTest::SetUp();
    }
};

TEST_F(FrKeyBeforeStartTest, RemapTableIsKept) {
    uint32_t table[FRAME_KEYS];
    // The reversed table differs from the default, in which a key maps to itself, so getting the
    // default back would fail the comparison.
    for (uint32_t i = 0; i < FRAME_KEYS; ++i)
        table[i] = FRAME_KEYS - 1 - i;
    EXPECT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    uint32_t back[FRAME_KEYS];
    ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, back));
    EXPECT_EQ(memcmp(table, back, sizeof(table)), 0);
}

// ---- character input, input-method records, focus order ---------------------------------------------

TEST_F(FrKeyTest, CharactersGoToAllKeysElseToAFocusWithAPress) {
    const uint32_t edit = Frame("edit");
    FrameSetFocus(edit);
    Take();
    Char('x'); // no press owed to the focus: nobody
    EXPECT_EQ(Take(), Log{});
    // While this press is owed a release, characters may go to the focus. Thus 'x' arrives between
    // press and release, and 'y', sent after the release, reaches nobody.
    Press(60);
    Char('x');
    Release(60);
    Char('y');
    EXPECT_EQ(Take(), (Log{"edit:30 60 0", "edit:3 120 0", "edit:32 60 0"}));

    const uint32_t all = Frame("all");
    FrameRegisterAllKeys(all, 0);
    // The press still goes to edit, because the focus beats an all-keys registration without the
    // preferred flag. Characters follow another order and go to that registration first.
    Press(60);
    Char('z');
    Char('z', 0x4000); // a repeat the registration did not ask for: to the focus
    EXPECT_EQ(Take(), (Log{"edit:30 60 0", "all:3 122 0", "edit:3 122 16384"}));
    Release(60);
}

namespace {

std::vector<std::string> s_ime;

// Writes the message number and one or two fields of each input-method record. It returns 0
// without calling FrameDefProc, and focus messages fall into the default case, so they never
// appear in s_ime.
int32_t LogIme(const FrameMsgHdr* hdr, void* msg, void*) {
    switch (hdr->msgId) {
        case FRAME_MSG_IME_CANDIDATE_OPEN: {
            const FrameMsgImeCandidates* c = (const FrameMsgImeCandidates*)msg;
            // Word 7 is the length of the data in bytes. The string is built with that length
            // because UTF-16 text holds zero bytes that would otherwise end it after the first
            // letter.
            s_ime.push_back("24 " + std::to_string(c->words[7]) + " " + std::string((const char*)c->data, c->words[7]));
            break;
        }
        case FRAME_MSG_IME_COMPOSITION: {
            const FrameMsgImeComposition* c = (const FrameMsgImeComposition*)msg;
            std::string text;
            for (uint32_t i = 0; i < c->chars; ++i)
                text += (char)c->text[i];
            s_ime.push_back("29 " + std::to_string(c->words[2]) + " " + text + " runs " + std::to_string(c->runCount));
            break;
        }
        case FRAME_MSG_IME_READING_CLOSE:
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
            s_ime.push_back(std::to_string(hdr->msgId));
            break;
        case FRAME_MSG_IME_CURSOR:
            s_ime.push_back("28 " + std::to_string(((const FrameMsgImeSelection*)msg)->words[1]));
            break;
        case FRAME_MSG_IME_MODE:
            s_ime.push_back("25 " + std::to_string(((const FrameMsgImeMode*)msg)->mode));
            break;
        default:
            break;
    }
    return 0;
}

// Builds a composition record: nine head words, the text with its terminator, then 12 bytes for
// each run. For "ab" with one run the sizes are 6 and 12, their sum 18 goes in the last word, and
// the record has 36 + 6 + 12 = 54 bytes. The claimed text size is written unchecked, so a test can
// make it disagree with the real text.
std::vector<uint8_t> Composition(uint32_t textBytesClaimed, const std::u16string& text, uint32_t runs, bool shortHead) {
    uint32_t head[9] = {0, 2, 1, 1, 0, runs, textBytesClaimed, runs * 12, 0};
    head[8] = head[6] + head[7];
    std::vector<uint8_t> out((uint8_t*)head, (uint8_t*)head + (shortHead ? 32 : 36));
    if (shortHead)
        return out; // eight words and nothing behind them
    const uint8_t* t = (const uint8_t*)text.c_str();
    out.insert(out.end(), t, t + (text.size() + 1) * 2);
    out.resize(out.size() + runs * 12);
    return out;
}

} // namespace

TEST_F(FrKeyTest, InputMethodRecordsReachOnlyAnEligibleFocus) {
    FrLogCapture log;
    s_ime.clear();
    Class(2).on = LogIme;
    const uint32_t edit = Make<2>("edit");
    FrameSetFocus(edit);

    // The head is 32 bytes and its last word announces 4 bytes of data, which are the two UTF-16
    // letters appended below.
    uint32_t words[8] = {0, 2, 0, 0, 0, 0, 2, 4};
    std::vector<uint8_t> cand((uint8_t*)words, (uint8_t*)words + 32);
    cand.insert(cand.end(), {'a', 0, 'b', 0});
    Dispatch(EVENT_IME_CAND_OPEN, cand.data(), (uint32_t)cand.size());
    Dispatch(EVENT_IME_CAND_CLOSE, nullptr, 0);
    const EventImeValue selection = {1, 2, 3};
    Dispatch(EVENT_IME_SELECTION, &selection, sizeof(selection));
    std::vector<uint8_t> good = Composition(6, u"ab", 1, false);
    Dispatch(EVENT_IME_COMPOSITION, good.data(), (uint32_t)good.size());
    const uint32_t reading[4] = {0, 0, 0, 0}; // second word 0: the reading closes
    Dispatch(EVENT_IME_READING, reading, sizeof(reading));
    // The expected text is also built with an explicit length of 4, to keep its zero bytes. The
    // composition's 6 bytes of text include the terminator, so two characters are reported.
    EXPECT_EQ(s_ime, (Log{"24 4 " + std::string("a\0b\0", 4), "23", "28 2", "29 1 ab runs 1", "26"}));

    // Records no producer makes: a head of eight words, a text running past the bytes.
    s_ime.clear();
    std::vector<uint8_t> shortHead = Composition(6, u"ab", 0, true);
    Dispatch(EVENT_IME_COMPOSITION, shortHead.data(), (uint32_t)shortHead.size());
    // Claims 4000 bytes of text where only 6 follow the head, so trusting the claim would read
    // past the record.
    std::vector<uint8_t> overlong = Composition(4000, u"ab", 0, false);
    Dispatch(EVENT_IME_COMPOSITION, overlong.data(), (uint32_t)overlong.size());
    // Passes 20 bytes of a record whose head alone needs 32, so it must be dropped before its
    // length word is read.
    Dispatch(EVENT_IME_CAND_OPEN, cand.data(), 20);
    EXPECT_EQ(s_ime, Log{});
    // Dropping a record is not silent: the captured log must name both kinds of mismatch, a record
    // that is too short and a text that goes beyond the end.
    EXPECT_TRUE(log.Saw("shorter than its"));
    EXPECT_TRUE(log.Saw("runs past"));

    // Disabled: nothing reaches the focus.
    FrameEnable(edit, 0);
    Dispatch(EVENT_IME_CAND_CLOSE, nullptr, 0);
    EXPECT_EQ(s_ime, Log{});
}

TEST_F(FrKeyTest, FocusOrder) {
    const uint32_t a = Frame("a");
    const uint32_t b = Frame("b");
    const uint32_t c = Frame("c");
    // a's handler of losing the focus moves it to c: the change to b stops there.
    FrameSetFocus(a);
    // The handler moves the focus first and logs afterwards. That is why "c:31 1" comes before
    // "a:31 0" in the expected log, although a was told of its loss first.
    Class(0).on = [c](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_FOCUS && FrTestState::Name(hdr->frameId) == "a" && !msg)
            FrameSetFocus(c);
        return LogKeys(hdr, msg, result);
    };
    Take();
    FrameSetFocus(b);
    EXPECT_EQ(FrameGetFocus(), c);
    // There is no line for b at all: the outer change notices that the focus has moved on and does
    // not send b a gain followed by a loss.
    EXPECT_EQ(Take(), (Log{"c:31 1", "a:31 0"}));
    EXPECT_TRUE(FrameHasFocus(c));
    EXPECT_FALSE(FrameHasFocus(a));

    // A hidden focus loses it, and a hidden frame cannot take it.
    FrameShow(c, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_EQ(Take(), Log{"c:31 0"});
    // The hidden frame still exists, so the call is made on a valid frame and is refused only
    // because of its visibility.
    FrameSetFocus(c);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // A parent hidden takes it from the child.
    const uint32_t child = Frame("child", b);
    FrameSetFocus(child);
    FrameShow(b, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);

    // Disabled frames are treated alike: an ancestor disabled takes the focus from the
    // child, and a disabled frame cannot take it.
    const uint32_t box = Frame("box");
    const uint32_t field = Frame("field", box);
    FrameSetFocus(field);
    EXPECT_EQ(FrameGetFocus(), field);
    // Only the parent is disabled; field itself is not touched, so the check has to look at the
    // ancestors too, both here and when field asks for the focus again.
    FrameEnable(box, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameSetFocus(field);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrKeyTest, DestroyedFrameLeavesNothingBehind) {
    const uint32_t edit = Frame("edit");
    const uint32_t other = Frame("other");
    FrameRegisterKey(edit, 60, 0);
    FrameRegisterAllKeys(edit, 0);
    FrameSetFocus(edit);
    // No frame registered 61 alone, so edit receives it and is owed the release when it is
    // destroyed.
    Press(61);
    // A live registration made before the destruction serves as the control: if key 62 still
    // arrives at the end, the silence of the other keys is not caused by routing having stopped.
    FrameRegisterKey(other, 62, 0);
    Take();
    FrameDestroy(edit);
    EXPECT_EQ(FrameGetFocus(), 0u);
    Release(61); // owed to a dead frame: nothing
    Press(60);   // its registration went with it
    Char('q');
    Press(62);
    // The log was emptied just before the destruction, so this also shows that edit gets neither a
    // release for 61 nor a focus message while it is being destroyed.
    EXPECT_EQ(Take(), Log{"other:30 62 0"});
}

} // namespace FrKeyTestLocal
