// The pre-game scene's character slots over writer-made composite data: a slot added
// from a record whose summary does not parse (or whose length word overruns the
// record), removal and renaming by name, showing a slot, the starter outfit while
// equipment files are missing and the once-a-second pass that finishes it, and the
// creation slot with its appearance.
#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/CpsLocal.h"

namespace ChSlotsTestLocal {

namespace {

// Drives the slots by sending the select screen's numbered notifications through FrameNotifyParent
// (7 adds, 8 opens the chooser, 10 removes, 13 renames, 15 shows by name) and reads the outcome
// back through the UiPregame accessors.
class ChSlotsTest : public ChSelTest {
protected:
    void SetUp() override {
        ChSelTest::SetUp();
        UiPregameSeamsReset(); // the select screen's stand-in: the slots are driven by hand
        CreateScene(nullptr);
        // Cleared last, so that anything recorded while the scene was created is dropped.
        s_notices.clear();
    }
    // Adds a slot for the character through the select screen's notification.
    int32_t Add(const ChChar& c) {
        // The record's bytes live in the fixture, so the pointer handed over stays good after this
        // call. Growth of the outer vector moves the inner ones without relocating their bytes.
        m_records.push_back(ChRecord(c));
        UiChModel* m = UiChModelCreate();
        // The test's own reference keeps the model alive across the notification, and the release
        // below pairs with it.
        HandleObjectAddRef(m);
        UiPregameSlotAddMsg add = {m_records.back().data(), m};
        FrameNotifyParent(Select(), 7, &add, nullptr);
        HandleObjectRelease(m); // the slot holds its own
        // The new slot is taken to be the last one, which relies on additions being appended.
        return (int32_t)UiPregameSlotCount() - 1;
    }
    // With neither a record nor a model the slot is added without a character; SlotNames gives
    // such a slot as "-".
    void AddEmpty() {
        UiPregameSlotAddMsg add = {nullptr, nullptr};
        FrameNotifyParent(Select(), 7, &add, nullptr);
    }
    // The non-zero item ids, sorted so that comparisons don't depend on the order in the
    // composite. A null model or a failed view also gives an empty list, so a test that expects no
    // items has to check the model first.
    static std::vector<uint32_t> Items(UiChModel* m) {
        CpsPlayerTestView view;
        std::vector<uint32_t> items;
        if (m && CpsPlayerGetTestView(m->m_composite, &view))
            for (uint32_t id : view.itemId)
                if (id)
                    items.push_back(id);
        std::sort(items.begin(), items.end());
        return items;
    }
    std::vector<std::vector<uint8_t>> m_records;
};

const char16_t kInvalidText[] = u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.";

// The logged line for one character: for "Bad" the text reads "Character summary invalid for
// 'Bad'." and so on. The two spaces after the full stop are part of the match.
std::u16string InvalidLine(const std::u16string& name) {
    std::u16string line(kInvalidText);
    line.replace(line.find(u"%s"), 2, name);
    return line;
}

// Looks for the text anywhere within a logged line, so a prefix or suffix added by the log does no
// harm.
bool Logged(const std::u16string& line) {
    for (const std::u16string& l : ChLogLines())
        if (l.find(line) != std::u16string::npos)
            return true;
    return false;
}

TEST_F(ChSlotsTest, ASummaryThatDoesNotParseShowsTheDefaultsAndIsLogged) {
    const uint32_t shown = CharCliAppearanceEncode(4, 2) | UcAppearance();
    const uint32_t hidden = CharCliAppearanceEncode(4, 3) | UcAppearance();
    // Four appearance bytes, lowest first, then four filler bytes: 0x11223344 becomes 44 33 22 11
    // 09 09 09 09.
    auto eight = [](uint32_t a) {
        return std::vector<uint8_t>{(uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16), (uint8_t)(a >> 24), 9, 9, 9, 9};
    };
    std::vector<uint8_t> unknown(30, 0xEE); // no codec knows it
    struct Case {
        ChChar c;
        bool logged;
        uint32_t appearance;
    } cases[] = {
        {{u"Bad", unknown}, true, 0},
        {{u"Long", ChSummary(1, 0, {UC_CHEST}), 200}, true, 0}, // the length overruns the record
        {{u"Kind", eight(shown)}, false, shown},                // appearance only, kind 2: drawn as it is
        {{u"Other", eight(hidden)}, false, 0},                  // kind 3: appearance 0
    };
    for (const Case& c : cases) {
        // Slots pile up over the rounds but the log starts empty in each, so a line found below
        // comes from this case's Add.
        ChLogLines().clear();
        const int32_t slot = Add(c.c);
        UiChModel* m = UiPregameSlotCharModel((unsigned)slot);
        ASSERT_TRUE(m);
        EXPECT_EQ(c.appearance, m->m_appearance) << std::string(c.c.name.begin(), c.c.name.end());
        EXPECT_EQ(c.logged, Logged(InvalidLine(c.c.name))) << std::string(c.c.name.begin(), c.c.name.end());
        EXPECT_EQ(std::vector<uint32_t>{}, Items(m)) << "no items";
        EXPECT_EQ(0u, UiPregameDeferredCount());
        EXPECT_EQ(c.c.name, SlotNames()[(unsigned)slot]);
        // The entry is read only when the list holds exactly one; any other count compares as 0
        // instead of indexing a list that may be empty.
        EXPECT_EQ(UI_CH_SEQ_LIST1, m->m_sequence[1].Count() == 1 ? m->m_sequence[1][0] : 0u);
    }
}

TEST_F(ChSlotsTest, RemovingByNameLeavesAnEmptySlotAndRenamingAnUnknownNameChangesNothing) {
    Add({u"Ann", ChSummary(1, 0)});
    Add({u"Bob", ChSummary(2, 0)});
    Add({u"Cid", ChSummary(3, 0)});
    UiChModel* cid = UiPregameSlotCharModel(2);
    // Bob's slot is shown first, so that the removal has a shown slot to clear.
    PgSlotsShow(1);
    FrameNotifyParent(Select(), 10, (void*)u"Bob", nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-", u"Cid"}), SlotNames());
    EXPECT_EQ(cid, UiPregameSlotCharModel(2)) << "later slots keep their index";
    EXPECT_EQ(-1, UiPregameGetShownSlot()) << "the shown slot was removed";
    FrameNotifyParent(Select(), 10, (void*)u"Nobody", nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-", u"Cid"}), SlotNames());

    UiPregameSlotRenameMsg rename = {};
    // copy_n writes no terminator; the zeroed message supplies it.
    std::copy_n(u"Nobody", 6, rename.oldName);
    std::copy_n(u"Zed", 3, rename.newName);
    FrameNotifyParent(Select(), 13, &rename, nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-", u"Cid"}), SlotNames());
    // The old name is wiped before the shorter one goes in: "Cid" written over "Nobody" would
    // otherwise read "Cidody".
    std::fill(std::begin(rename.oldName), std::end(rename.oldName), u'\0');
    std::copy_n(u"Cid", 3, rename.oldName);
    FrameNotifyParent(Select(), 13, &rename, nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-", u"Zed"}), SlotNames());
}

TEST_F(ChSlotsTest, ShowingASlotPlacesTheFloorMarkAndAnIndexPastTheSlotsIsReported) {
    Add({u"Ann", ChSummary(1, 0)});
    AddEmpty();
    FrameNotifyParent(Select(), 15, (void*)u"Ann", nullptr);
    EXPECT_EQ(0, UiPregameGetShownSlot());
    FrameNotifyParent(Select(), 15, (void*)u"Nobody", nullptr);
    EXPECT_EQ(-1, UiPregameGetShownSlot());
    FrameNotifyParent(Select(), 15, (void*)u"", nullptr);
    EXPECT_EQ(-1, UiPregameGetShownSlot()) << "an empty name never finds an empty slot";
    // An empty slot can't be found by name, yet it can be shown by its index.
    PgSlotsShow(1);
    EXPECT_EQ(1, UiPregameGetShownSlot());
    // With two slots, 0, 1 and -1 are accepted and 2 is the first index refused. The death test
    // runs the call in a child process, so the failed assertion doesn't end this one.
    EXPECT_DEATH(PgSlotsShow(2), "index == \\(unsigned\\)-1 \\|\\| index < m_charSlots.Count\\(\\)");
}

// Two characters whose chest files are not in the archive wear the starter outfit and
// are finished in list order as the files arrive; the timer stops after the last.
TEST_F(ChSlotsTest, MissingFilesWearTheStarterOutfitUntilTheDeferredPassFinishesThem) {
    const std::vector<uint32_t> chestFiles = {UcGeometry(UC_CHEST), kUcChest};
    for (uint32_t id : chestFiles)
        FileArchiveDelete(nullptr, id);
    // The cache is emptied after the files are deleted, so that chest data loaded earlier can't
    // stand in for them.
    CpsCacheClear();
    PgDownloads().clear();
    // Chapter word 0: the profession's chapter (1 for profession 1).
    Add({u"Ann", ChSummary(1, 0, {UC_CHEST, UC_LEGS}, 0, UcAppearance(), 0)});
    // Ann lacks only her chest files although her legs are available, yet the checks below expect
    // the whole starter outfit on her, not a mix.
    Add({u"Bob", ChSummary(2, 0, {UC_CHEST}, 1)});
    Add({u"Cid", ChSummary(3, 0, {UC_LEGS})}); // all files there: dressed at once
    ASSERT_EQ(2u, UiPregameDeferredCount());
    EXPECT_EQ(0, UiPregameDeferredSlot(0));
    EXPECT_EQ(1, UiPregameDeferredSlot(1));
    // In ascending order, because Items sorts what it returns.
    const std::vector<uint32_t> starter = {1001, 1101, 1201, 1301};
    EXPECT_EQ(starter, Items(UiPregameSlotCharModel(0)));
    EXPECT_EQ(starter, Items(UiPregameSlotCharModel(1)));
    EXPECT_EQ((std::vector<uint32_t>{UC_LEGS}), Items(UiPregameSlotCharModel(2)));
    bool asked = false;
    for (const PgDownloadCall& call : PgDownloads())
        asked |= std::find(call.ids.begin(), call.ids.end(), kUcChest) != call.ids.end();
    EXPECT_TRUE(asked) << "the chest's files were asked of the downloader";

    // A pass without the files changes nothing and keeps the timer.
    const unsigned timers = UiPregameGetSeamCalls()->slotTimers;
    // 1100 ms is just over the one-second period, so each such step lets the timer fire once.
    Step(1100);
    EXPECT_EQ(timers + 1, UiPregameGetSeamCalls()->slotTimers);
    EXPECT_EQ(2u, UiPregameDeferredCount());

    StoreCharacterFiles();
    Step(1100);
    EXPECT_EQ(0u, UiPregameDeferredCount());
    EXPECT_EQ((std::vector<uint32_t>{UC_CHEST, UC_LEGS}), Items(UiPregameSlotCharModel(0)))
        << "no type filter, the starter items dropped first";
    EXPECT_EQ((std::vector<uint32_t>{UC_CHEST}), Items(UiPregameSlotCharModel(1)));
    // Two more periods pass without a tick: the count stays at timers + 2, one for the pass
    // without files and one for the pass that finished both slots.
    Step(1100);
    Step(1100);
    EXPECT_EQ(timers + 2, UiPregameGetSeamCalls()->slotTimers) << "the timer stopped after the last";
}

TEST_F(ChSlotsTest, RemovingOneWaitingSlotKeepsTheTimerForTheOthers) {
    for (uint32_t id : {UcGeometry(UC_CHEST), kUcChest})
        FileArchiveDelete(nullptr, id);
    CpsCacheClear();
    Add({u"Ann", ChSummary(1, 0, {UC_CHEST})});
    Add({u"Bob", ChSummary(2, 0, {UC_CHEST})});
    FrameNotifyParent(Select(), 10, (void*)u"Ann", nullptr);
    ASSERT_EQ(1u, UiPregameDeferredCount());
    // The waiting list closes up while slot indices don't: Bob moves to list position 0 but is
    // still slot 1.
    EXPECT_EQ(1, UiPregameDeferredSlot(0));
    const unsigned timers = UiPregameGetSeamCalls()->slotTimers;
    Step(1100);
    EXPECT_EQ(timers + 1, UiPregameGetSeamCalls()->slotTimers) << "the timer still runs";
    FrameNotifyParent(Select(), 10, (void*)u"Bob", nullptr);
    EXPECT_EQ(0u, UiPregameDeferredCount());
    // Two further periods would raise the count if the timer had outlived the last waiting entry.
    Step(1100);
    Step(1100);
    EXPECT_EQ(timers + 1, UiPregameGetSeamCalls()->slotTimers) << "the last entry's removal stops it";
}

TEST_F(ChSlotsTest, CreationTakesTheFirstEmptySlotWhenTheCreateSlotHoldsACharacter) {
    Add({u"Ann", ChSummary(1, 0)});
    AddEmpty();
    AddEmpty();
    // The slot index itself travels in the pointer argument, so this null means slot 0.
    FrameNotifyParent(Select(), 8, (void*)0, nullptr); // the chooser for slot 0
    ASSERT_EQ(0, UiPregameGetCreateSlot());
    UiChModel* ann = UiPregameSlotCharModel(0);
    // Slot 0 is the create slot but holds Ann, so creation goes to slot 1, the first empty one,
    // and slot 2 stays empty.
    Send(71);
    EXPECT_EQ(1, UiPregameGetCreationSlot());
    UiChModel* made = UiPregameSlotCharModel(1);
    ASSERT_TRUE(made);
    EXPECT_EQ(ann, UiPregameSlotCharModel(0));
    EXPECT_EQ(made, UiChModelGetPlayer()) << "its composite is the player's own";
    EXPECT_EQ(std::u16string(u"-"), SlotNames()[2]);
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_CHOOSER)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_PREGAME_CHILD_CHOOSER)));
    EXPECT_EQ(-1, UiPregameGetShownSlot());

    // The appearance re-frames the camera except in the creation modes, and the spot
    // takes the body's scale.
    struct Case {
        uint32_t mode;
        bool reframed;
    } cases[] = {{UI_PREGAME_CAM_CREATE, false}, {UI_PREGAME_CAM_CREATE_CLOSE, false}, {UI_PREGAME_CAM_SELECT, true}};
    for (const Case& c : cases) {
        Scene()->cam.mode = c.mode;
        // A marker value: if it is still there after the message, the camera was not re-framed.
        Scene()->cam.lookOffset.targetY = 12345;
        // The appearance is derived from the mode, so the cases don't all send the same argument.
        const uint32_t appearance = UcAppearance(c.mode + 3);
        Send(74, (void*)(uintptr_t)appearance);
        EXPECT_EQ(appearance, made->m_appearance);
        EXPECT_EQ(c.reframed, Scene()->cam.lookOffset.targetY != 12345) << c.mode;
        EXPECT_EQ(UiChModelGetScale(made), ModelGetScale(Scene()->models[5])) << c.mode;
    }
}

} // namespace

} // namespace ChSlotsTestLocal
