// The character select screen in the pre-game scene over the network client's account
// data: the list's order by sort mode and saved order, the button rules, play with its
// statuses and replies and the play record's bytes, and deleting characters down to
// none.
#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Support/LogCapture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace ChSelectTestLocal {

namespace {

// Runs the select screen in the pre-game scene against account data set up by hand. Requests go to
// recorders and the server's answers are posted as notices, so a test plays both the user and the
// network. The usual path is to fill the account, open the scene, choose a character, notify the
// screen as one of its children and then read slots, buttons, errors and play records. The account
// and preferences must be set before the scene opens, because the list is built from them at that
// point. The list order is also tested directly, without a scene.
constexpr uint32_t kPlayStarted = 0x10000050;

// What the screen asked of the network since SetUp: the names, the cancel codes and how often the
// territory request was made.
struct Requests {
    std::vector<std::u16string> plays, deletes;
    std::vector<uint16_t> cancels;
    unsigned territory = 0;
};
Requests& Req() {
    static Requests r;
    return r;
}

class ChSelectTest : public ChSelTest {
protected:
    void SetUp() override {
        ChSelTest::SetUp();
        // The record is static, so it still holds the last test's requests until it is replaced
        // here.
        Req() = Requests{};
        UiChSelectSeams* seams = UiChSelectGetSeams();
        seams->playCharacter = [](const char16_t* name) { Req().plays.emplace_back(name); };
        seams->deleteCharacter = [](const char16_t* name) { Req().deletes.emplace_back(name); };
        seams->territoryRequest = [] { ++Req().territory; };
        seams->cancelRequests = [](uint16_t c) { Req().cancels.push_back(c); };
        s_started.clear();
        FrBehaviour game = Class(3).on;
        // Wraps the handler that the base SetUp has already wrapped, and passes each message on to
        // it. Without that last call the base would no longer collect play records and opened
        // addresses.
        Class(3).on = [game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            // The message's first two words are joined with OR, so a stored 0 means that both were
            // 0.
            if (hdr->msgId == kPlayStarted && msg)
                s_started.push_back(((const uint32_t*)msg)[0] | ((const uint32_t*)msg)[1]);
            return game(hdr, msg, result);
        };
        FrameSubscribe(m_game, kPlayStarted);
    }
    // Aldra (not PvP), Brin (invalid), Cael (PvP), Dorn (PvP); stored out of name order.
    void FourCharacters(uint16_t slotUnlocks = 4, const char16_t* current = nullptr) {
        // Fills the account with four characters that count and one that does not: Gone has 3600
        // in its flag word and gets no slot. Brin's 30 bytes of 0xEE are no valid summary. Four
        // unlocks on top of the two basic slots make six, so two stay empty.
        Account({{u"Dorn", ChSummary(4, 1)},
                 {u"Cael", ChSummary(3, 1)},
                 {u"Brin", std::vector<uint8_t>(30, 0xEE)},
                 {u"Aldra", ChSummary(1, 0)},
                 {u"Gone", ChSummary(5, 0), 0xFFFFFFFF, 3600}},
                slotUnlocks, current);
    }
    // Runs the ordering alone on a list built by hand: the four characters by name and two empty
    // entries. It returns the resulting names, "-" for an empty entry, and passes out the repaired
    // saved order, which is empty when nothing has to be written back.
    std::vector<std::u16string> Order(uint32_t mode, const std::u16string& saved, std::u16string* repaired) {
        TArray<UiChListEntry> entries;
        for (const char16_t* name : {u"Aldra", u"Brin", u"Cael", u"Dorn", u"", u""}) {
            UiChListEntry e;
            // No place yet. The ordering must give each entry one, and the check below fails for
            // an entry left at -1.
            e.position = -1;
            uint8_t rec[132];
            GcGetCharacterSummary(name, rec);
            // An empty entry has no account record to copy, so its bytes are set to zero and not
            // left uninitialised.
            if (!name[0])
                memset(rec, 0, sizeof(rec));
            memcpy(e.record, rec, sizeof(rec));
            ArrayAdd(&entries, e);
        }
        TArray<char16_t> fixed;
        UiChSelectOrder(&entries, mode, saved.c_str(), &fixed);
        *repaired = fixed.Count() ? std::u16string(fixed.Data()) : u"";
        std::vector<std::u16string> names;
        int32_t last = -1;
        for (const UiChListEntry& e : entries) {
            // Strictly greater, so two entries with the same place fail too, and the first must be
            // at least 0.
            EXPECT_GT(e.position, last) << "sorted by position";
            last = e.position;
            std::u16string n;
            // The name starts at byte 24 of the record, two bytes a unit with the low byte first.
            // It ends at a zero unit or after twenty.
            for (unsigned i = 0; i < 20 && (e.record[24 + 2 * i] || e.record[25 + 2 * i]); ++i)
                n += (char16_t)(e.record[24 + 2 * i] | e.record[25 + 2 * i] << 8);
            names.push_back(n.empty() ? u"-" : n);
        }
        return names;
    }
    // A failed ASSERT returns from this helper only. A test that must stop then has to wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    void Open() {
        CreateScene(nullptr);
        ASSERT_TRUE(Select());
    }
    // Selects by name through message 72; null leaves the screen with no character selected.
    void Choose(const char16_t* name) { FrameSendMessage(Select(), 72, (void*)name, nullptr); }
    // Static, because the handler installed in SetUp captures only the earlier handler; SetUp
    // therefore clears it for each test.
    static inline std::vector<uint32_t> s_started;
};

// Builds a saved order. Unit i holds the place of list entry i, counted from 1, so no unit is zero
// and the order can be kept as an ordinary terminated string.
std::u16string Units(std::initializer_list<unsigned> units) {
    std::u16string s;
    for (unsigned u : units)
        s += (char16_t)u;
    return s;
}

// Mode 0 follows the saved order, mode 1 keeps the list as given and mode 2 sorts by the
// summaries. In mode 2 the empty entries come before Brin, because both kinds are sorted by name
// and an empty name is lowest.
TEST_F(ChSelectTest, TheListIsOrderedBySortModeSavedOrderAndSummaries) {
    FourCharacters();
    const std::vector<std::u16string> byName = {u"Aldra", u"Brin", u"Cael", u"Dorn", u"-", u"-"};
    // For {3, 1}, Aldra takes place 3 and Brin place 1; Cael, Dorn and the empty entries fill 2,
    // 4, 5 and 6, which gives the repaired {3, 1, 2, 4, 5, 6}. With {2, 2, ...} the first entry
    // keeps 2 and the second falls to 1. A 9 in a list of six counts as missing, and its entry
    // gets 6, the one place the others leave free.
    struct Case {
        const char* what;
        uint32_t mode;
        std::u16string saved;
        std::vector<std::u16string> order;
        std::u16string repaired;
    } cases[] = {
        {"server order", 1, Units({6, 5, 4, 3, 2, 1}), byName, u""},
        {"by data: PvP, others, then invalid and empty by name", 2, u"",
         {u"Cael", u"Dorn", u"Aldra", u"-", u"-", u"Brin"}, u""},
        {"saved order that fits", 0, Units({6, 5, 4, 3, 2, 1}), {u"-", u"-", u"Dorn", u"Cael", u"Brin", u"Aldra"}, u""},
        {"saved order too short: the rest in the lowest free places", 0, Units({3, 1}),
         {u"Brin", u"Cael", u"Aldra", u"Dorn", u"-", u"-"}, Units({3, 1, 2, 4, 5, 6})},
        {"a duplicated unit is taken", 0, Units({2, 2, 3, 4, 5, 6}), {u"Brin", u"Aldra", u"Cael", u"Dorn", u"-", u"-"},
         Units({2, 1, 3, 4, 5, 6})},
        {"a unit past the list is missing", 0, Units({9, 1, 2, 3, 4, 5}),
         {u"Brin", u"Cael", u"Dorn", u"-", u"-", u"Aldra"}, Units({6, 1, 2, 3, 4, 5})},
        {"too long a saved order is written back", 0, Units({1, 2, 3, 4, 5, 6, 7}), byName, Units({1, 2, 3, 4, 5, 6})},
        {"no saved order", 0, u"", byName, Units({1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        std::u16string repaired;
        // The first row passes a reversed saved order in mode 1, and the names still come out as
        // given: outside mode 0 the saved order is neither used nor repaired.
        EXPECT_EQ(c.order, Order(c.mode, c.saved, &repaired)) << c.what;
        EXPECT_EQ(c.repaired, repaired) << c.what;
    }
}

TEST_F(ChSelectTest, TheSortLabelStandsBesideItsList) {
    FourCharacters();
    // Opened this way the test ends here if the screen is missing, before its children are looked
    // up.
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint32_t sort = SelChild(UI_CHSEL_SORT);
    ASSERT_TRUE(sort);
    // A label text the test's string files hold.
    CtlTextSetCodedText(FrameGetChild(sort, 1), TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, u"by")}));
    EXPECT_TRUE(PumpIdle());
    // A fixed size gives the label and list a known box to share; the layout pass must run before
    // the rectangles are read.
    FrameMove(sort, FrameVec2{20, 20}, FrameVec2{240, 30});
    FrameLayoutPass();
    const FrameRect box = FrameGetFrameRect(sort);
    const FrameRect list = FrameGetFrameRect(FrameGetChild(sort, 0));
    const FrameRect label = FrameGetFrameRect(FrameGetChild(sort, 1));
    EXPECT_EQ(box.left, label.left) << "the label on the left";
    EXPECT_GT(label.right, label.left) << "as wide as its text";
    // Strictly less, so there has to be a gap between the label and the list.
    EXPECT_LT(label.right, list.left) << "the list beside it, apart";
    EXPECT_EQ(box.right, list.right) << "the list in the rest";
    for (const FrameRect& r : {list, label}) {
        EXPECT_EQ(box.bottom, r.bottom);
        EXPECT_EQ(box.top, r.top);
    }
}

// The same repair as in the list test, now through the screen: slots, stored preference and
// selection must agree after opening and again after a change of sort mode.
TEST_F(ChSelectTest, TheRebuildFeedsTheSlotsInOrderAndWritesTheRepairedOrderBack) {
    FourCharacters(4, u"Cael");
    // Preference enum 0 is the sort mode and preference string 1 the saved order. Both are set
    // before Open, which builds the list from them.
    PrefSetEnum(0, 0);
    PrefSetString(1, Units({3, 1}).c_str());
    Open();
    EXPECT_EQ((std::vector<std::u16string>{u"Brin", u"Cael", u"Aldra", u"Dorn", u"-", u"-"}), SlotNames());
    EXPECT_EQ(Units({3, 1, 2, 4, 5, 6}), std::u16string(PrefGetString(1)));
    // Cael stands second in the repaired order, so the index is 1.
    EXPECT_EQ(1, UiPregameGetShownSlot()) << "the login's character is selected and shown";
    EXPECT_EQ(1u, Req().territory) << "territory 0 asks for the purchase offer";
    // The sort control's choice is stored and rebuilds the list.
    FrameNotifyParent(FrameGetChild(SelChild(UI_CHSEL_SORT), 0), 6, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ(2, PrefGetEnum(0));
    EXPECT_EQ((std::vector<std::u16string>{u"Cael", u"Dorn", u"Aldra", u"-", u"-", u"Brin"}), SlotNames());
    // Sorting by data moves Cael to the front. The shown slot goes from 1 to 0 because the
    // selection follows the character and not the place.
    EXPECT_EQ(0, UiPregameGetShownSlot()) << "the selection stays with Cael";
}

// Shown and enabled state of every button by the screen's state; "Se" shown and
// enabled, "S-" shown only, "-e" enabled only, "--" neither (the shown state of buttons
// the rule leaves alone is not compared).
TEST_F(ChSelectTest, TheButtonsFollowEnabledSelectionCountAndSlotTotal) {
    // The total is two slots plus the unlocks. Two characters with no unlocks fill it, so create
    // is shown but disabled; with one unlock there is a third slot and create is enabled. With no
    // selection the two "no character" buttons take the place of play and create.
    struct Case {
        bool enabled;
        const char16_t* selected;
        unsigned count;
        uint16_t slotUnlocks;
        const char* play;     // Play, PlayNoChar, CharCreate, CharCreateNoChar
        const char* actions;  // CharDelete, CharRename, EditAcct, Logout, StatusOverride
    } cases[] = {
        {true, u"Ann", 2, 0, "Se -e S- --", "eeeee"},
        {true, nullptr, 2, 1, "-- S- -e Se", "--ee-"},
        {false, u"Ann", 1, 1, "S- -- S- --", "-----"},
        {true, u"Bob", 3, 2, "Se -e Se -e", "eeeee"},
    };
    // The order of the codes must match the order of the letters in the table's two strings.
    const int32_t playCodes[4] = {UI_CHSEL_PLAY, UI_CHSEL_PLAY_NO_CHAR, UI_CHSEL_CREATE, UI_CHSEL_CREATE_NO_CHAR};
    const int32_t actionCodes[5] = {UI_CHSEL_DELETE, UI_CHSEL_RENAME, UI_CHSEL_EDIT_ACCT, UI_CHSEL_LOGOUT,
                                    UI_CHSEL_STATUS};
    for (const Case& c : cases) {
        // Characters are added to the account and not replaced, so without this reset the third
        // row would still find the two characters of the second.
        GcAccountResetForTests();
        std::vector<ChChar> chars;
        for (const char16_t* n : {u"Ann", u"Bob", u"Cid"})
            if (chars.size() < c.count)
                chars.push_back({n, ChSummary((uint8_t)chars.size(), 0)});
        // Each row has one paid rename bought and none used, so the rename button is not held back
        // by the count.
        Account(chars, c.slotUnlocks, nullptr, 1, 0);
        Open();
        Choose(c.selected);
        // Done after the choice, so that the buttons are compared in the state that enabling or
        // disabling the screen leaves.
        FrameEnable(Select(), c.enabled);
        std::string play;
        for (int32_t code : playCodes) {
            const uint32_t b = SelChild(code);
            play += std::string(FrameIsShown(b) ? "S" : "-") + (FrameIsEnabled(b) ? "e" : "-") + " ";
        }
        play.pop_back();
        std::string actions;
        for (int32_t code : actionCodes)
            actions += FrameIsEnabled(SelChild(code)) ? "e" : "-";
        // Shown and enabled are read separately for each button, as a hidden button may still be
        // enabled: "-e" in the first row.
        EXPECT_EQ(c.play, play) << c.count << " " << c.slotUnlocks;
        EXPECT_EQ(c.actions, actions) << c.count << " " << c.slotUnlocks;
        // The next row needs a screen built from its own account, so this one is taken down and
        // the step lets the scene finish.
        FrameDestroy(m_scene);
        Step();
    }
}

TEST_F(ChSelectTest, PaidRenamesAreOfferedWhileABoughtOneIsUnused) {
    struct Case {
        uint16_t bought;
        uint32_t used;
        bool offered;
    } cases[] = {{1, 0, true}, {2, 2, false}, {0, 0, false}, {0, 1, true}};
    for (const Case& c : cases) {
        GcAccountResetForTests();
        Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann", c.bought, c.used);
        Open();
        const uint32_t rename = SelChild(UI_CHSEL_RENAME);
        // Whether a rename is on offer shows in the opacity, 1 or 0, and not in the shown state.
        EXPECT_EQ(c.offered ? 1.0f : 0.0f, FrameGetOpacity(rename)) << c.bought << "/" << c.used;
        // A later button update sets the enabled state by the selection rule; the
        // opacity stays until the next refresh.
        Choose(u"Ann");
        EXPECT_TRUE(FrameIsEnabled(rename));
        EXPECT_EQ(c.offered ? 1.0f : 0.0f, FrameGetOpacity(rename));
        // This message makes the screen refresh. With 2 bought and 2 used, the button that
        // choosing Ann had just enabled goes off again.
        FrameBroadcastMessage(0x10000006, nullptr, nullptr);
        EXPECT_EQ(c.offered, FrameIsEnabled(rename)) << "the refresh sets it apart again";
        FrameDestroy(m_scene);
        Step();
    }
}

// Builds the 128 bytes a play record should have: the id at 0, the name at 16, the summary's
// length at 56, the summary at 60 and the status at 124. The name may have at most 20 units and
// the summary at most 64 bytes, or they would run into the next field.
std::vector<uint8_t> ExpectedPlayRecord(const ChChar& c, uint8_t idByte, uint32_t status, bool withSummary) {
    std::vector<uint8_t> r(128, 0);
    for (unsigned i = 0; i < 16; ++i)
        r[i] = (uint8_t)(idByte + i);
    for (size_t i = 0; i < c.name.size(); ++i) {
        r[16 + 2 * i] = (uint8_t)c.name[i];
        r[17 + 2 * i] = (uint8_t)(c.name[i] >> 8);
    }
    // Without a summary both the length and the bytes stay zero; the record keeps its size.
    if (withSummary) {
        ChPut32(&r[56], (uint32_t)c.summary.size());
        std::copy(c.summary.begin(), c.summary.end(), r.begin() + 60);
    }
    ChPut32(&r[124], status);
    return r;
}

// One scene goes through all the ways play can end, so the counts of records and errors are
// running totals and the order of the steps matters.
TEST_F(ChSelectTest, PlayByStatusAndReply) {
    const ChChar ann = {u"Ann", ChSummary(1, 0)};
    const ChChar bob = {u"Bob", ChSummary(2, 0)};
    const ChChar renamed = {u"Cid", ChSummary(3, 0), 0xFFFFFFFF, 0, 107};
    const ChChar refused = {u"Dex", ChSummary(4, 0), 0xFFFFFFFF, 0, 5};
    // 200 is more than the 64 bytes a record has for the summary, so the length word cannot be
    // true.
    const ChChar longOne = {u"Eve", ChSummary(5, 0), 200};
    // Three unlocks give five slots, one for each character. Eve is the login's current character,
    // which lets her enter without a request.
    Account({ann, bob, renamed, refused, longOne}, 3, u"Eve");
    Open();
    const uint32_t select = Select();

    // Status 107: the required rename, nothing sent.
    Choose(u"Cid");
    SelNotify(UI_CHSEL_PLAY, 6);
    EXPECT_NE(std::string::npos, SeamLog().find("required rename dialog created Cid"));
    EXPECT_TRUE(SelChild(UI_CHSEL_RENAME_REQUIRED_DLG));
    // Another status: its error text, nothing sent.
    Choose(u"Dex");
    SelNotify(UI_CHSEL_PLAY, 6);
    ASSERT_EQ(1u, UiErrorShownCount());
    EXPECT_EQ(UI_CHSEL_ERROR, UiErrorShownGet(0)->childCode);
    EXPECT_EQ(0u, UiErrorShownGet(0)->kind);
    EXPECT_EQ(5u, UiErrorShownGet(0)->error);
    EXPECT_TRUE(Req().plays.empty());

    // The login's current character enters at once; its length word of 200 travels as
    // an empty summary.
    Choose(u"Eve");
    SelNotify(UI_CHSEL_PLAY, 6);
    ASSERT_EQ(1u, ChPlayRecords().size());
    // The fixture gives character i an id that starts at 0x40 + 16 * i. Eve is the fifth, so hers
    // starts at 0x40 + 64 = 0x80. The status is 1 as long as nothing has been picked in the status
    // control.
    EXPECT_EQ(ExpectedPlayRecord(longOne, 0x80, 1, false), ChPlayRecords()[0]);
    EXPECT_TRUE(Req().plays.empty());

    // Any other: the screen waits for the reply.
    FrameSendMessage(SelChild(UI_CHSEL_STATUS), 81, (void*)(uintptr_t)2, nullptr); // the third entry: status 2
    Choose(u"Bob");
    SelNotify(UI_CHSEL_PLAY, 6);
    // Bob alone is listed: Cid and Dex were stopped by their status, and Eve needed no request.
    EXPECT_EQ(std::vector<std::u16string>{u"Bob"}, Req().plays);
    EXPECT_FALSE(FrameIsEnabled(select));
    EXPECT_TRUE(SelChild(UI_CHSEL_PLAY_WAIT));
    EXPECT_EQ(std::vector<uint32_t>{0}, s_started);
    // Cancelling sends cancel code 17 and does not end the wait by itself; the first reply below
    // does that.
    SelNotify(UI_CHSEL_PLAY_WAIT, 7);
    EXPECT_EQ(std::vector<uint16_t>{17}, Req().cancels);

    // One record (Eve) and one error (Dex) exist already. Result 1 is a cancelled request and adds
    // neither, 9 adds an error and 0 adds a record.
    struct Reply {
        uint32_t result;
        size_t records;
        unsigned errors;
    } replies[] = {{1, 1, 1}, {9, 1, 2}, {0, 2, 2}};
    for (const Reply& r : replies) {
        // Each reply ends the wait, so the later rows must ask again first; a reply nobody waits
        // for would be ignored.
        if (&r != replies) { // the first answers the request above
            SelNotify(UI_CHSEL_PLAY, 6);
            ASSERT_FALSE(FrameIsEnabled(select)) << r.result;
        }
        Notice(35, Result(r.result, u"Bob"));
        Step();
        EXPECT_TRUE(FrameIsEnabled(select)) << r.result;
        EXPECT_FALSE(SelChild(UI_CHSEL_PLAY_WAIT)) << r.result;
        EXPECT_EQ(r.records, ChPlayRecords().size()) << r.result;
        EXPECT_EQ(r.errors, UiErrorShownCount()) << r.result;
    }
    // Entry 0 is still the error for Dex, so the failed reply is entry 1.
    EXPECT_EQ(35u, UiErrorShownGet(1)->kind);
    EXPECT_EQ(9u, UiErrorShownGet(1)->error);
    // Bob is the second character, so his id starts at 0x50. The status 2 is the one picked before
    // play, and his valid summary travels along.
    EXPECT_EQ(ExpectedPlayRecord(bob, 0x50, 2, true), ChPlayRecords()[1]);
    // A reply too short for its result word is a failure, shown.
    SelNotify(UI_CHSEL_PLAY, 6);
    // Two bytes cannot hold the four-byte result, yet a request is pending, so the screen must not
    // be left waiting.
    Notice(35, {1, 0});
    EXPECT_EQ(3u, UiErrorShownCount());
    EXPECT_TRUE(FrameIsEnabled(select));
}

// A play reply the screen did not ask for (none asked, or one naming another
// character) enters no world, shows nothing and leaves the waiting screen waiting.
TEST_F(ChSelectTest, AnUnrequestedPlayReplyIsLoggedAndIgnored) {
    // Ann is the login's character, so playing Bob needs a request and the screen has something to
    // wait for.
    Account({{u"Ann", ChSummary(1, 0)}, {u"Bob", ChSummary(2, 0)}}, 3, u"Ann");
    Open();
    const uint32_t select = Select();
    Choose(u"Bob");
    // The rows without a request come first. Ignored replies leave the wait in place, so once a
    // row has asked, the screen is no longer idle.
    struct Case {
        const char* what;
        bool requested;
        std::vector<uint8_t> reply;
    } cases[] = {
        {"success, nothing asked", false, Result(0, u"Bob")},
        {"failure, nothing asked", false, Result(9, u"Bob")},
        {"short, nothing asked", false, {1, 0}},
        {"success for another character", true, Result(0, u"Ann")},
        {"failure for another character", true, Result(9, u"Ann")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asks once only: the second row that needs a request finds the wait box of the first
        // still open.
        if (c.requested && !SelChild(UI_CHSEL_PLAY_WAIT))
            SelNotify(UI_CHSEL_PLAY, 6);
        // Counted after the request, so that the check below catches one sent again because of the
        // reply.
        const size_t plays = Req().plays.size();
        LogCapture log;
        Notice(35, c.reply);
        Step();
        EXPECT_TRUE(ChPlayRecords().empty());
        EXPECT_EQ(0u, UiErrorShownCount());
        EXPECT_EQ(!c.requested, FrameIsEnabled(select));
        EXPECT_EQ(c.requested, SelChild(UI_CHSEL_PLAY_WAIT) != 0);
        EXPECT_EQ(plays, Req().plays.size());
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find("not asked for") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    // The screen's own request is still answered.
    Notice(35, Result(0, u"Bob"));
    Step();
    EXPECT_TRUE(FrameIsEnabled(select));
    // One record after all the rows, so the ignored replies have not used up the pending request.
    EXPECT_EQ(1u, ChPlayRecords().size());
}

// The selector reports its picks by notification 7. A pick with a name selects that character's
// slot, and one with no name on an empty slot starts creation there.
TEST_F(ChSelectTest, TheSelectorsPickSelectsShowsAndActivates) {
    Account({{u"Ann", ChSummary(1, 0)}, {u"Bob", ChSummary(2, 0)}}, 1, u"Ann");
    Open();
    // Slot 1 is Bob's. One unlock makes three slots, so slot 2, used further down, is the empty
    // one.
    UiChSelectorPick pick = {u"Bob", 0, 1};
    SelNotify(UI_CHSEL_SELECTOR, 7, &pick);
    EXPECT_EQ(1, UiPregameGetShownSlot());
    // Starts at -1, so the check fails if message 70 is not answered.
    int32_t index = -1;
    FrameSendMessage(Select(), 70, nullptr, &index);
    EXPECT_EQ(1, index);
    // Activating an empty slot starts creation there.
    UiChSelectorPick empty = {nullptr, 1, 2};
    SelNotify(UI_CHSEL_SELECTOR, 7, &empty);
    EXPECT_EQ(2, UiPregameGetCreateSlot());
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_CHOOSER));
}

// Deletes both characters in turn. The first deletion leaves a character and the screen stays; the
// second leaves none and the scene goes on to creation.
TEST_F(ChSelectTest, DeletingCharactersSavesTheOrderAndTheLastEndsInCreation) {
    Account({{u"Ann", ChSummary(1, 0)}, {u"Bob", ChSummary(2, 0)}}, 0, u"Ann");
    PrefSetEnum(0, 1);
    Open();
    // Takes one character through the whole deletion. The ASSERT inside ends only the lambda, so
    // the checks after the call still run.
    auto remove = [&](const char16_t* name) {
        Choose(name);
        SelNotify(UI_CHSEL_DELETE, 6);
        ASSERT_TRUE(SelChild(UI_CHSEL_DELETE_DLG));
        // The dialog's own answer is sent in its name, with the character's name as data, so no
        // typing is needed here.
        SelNotify(UI_CHSEL_DELETE_DLG, 6, (void*)name);
        EXPECT_FALSE(FrameIsEnabled(Select()));
        EXPECT_TRUE(SelChild(UI_CHSEL_DELETE_WAIT));
        // Must come before the notice: the list built on the reply leaves out a record with this
        // flag word, and would otherwise still show the character.
        ChPut32(GcAccountSummary(name, false), 3600); // the client drops a deleted character
        Notice(33, Result(0, name));
        Step();
    };
    remove(u"Ann");
    EXPECT_EQ(std::vector<std::u16string>{u"Ann"}, Req().deletes);
    // No unlocks means two slots, so the place Ann held comes back as an empty one at the end.
    EXPECT_EQ((std::vector<std::u16string>{u"Bob", u"-"}), SlotNames());
    EXPECT_EQ(1, PrefGetEnum(0)) << "the sort mode stays";
    // Only characters are saved, not empty slots: Bob alone gives one unit, place 1.
    EXPECT_EQ(Units({1}), std::u16string(PrefGetString(1))) << "saved without Ann";
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_CHOOSER));
    s_notices.clear();
    remove(u"Bob");
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_CHOOSER)) << "the last character's deletion starts creation";
    EXPECT_EQ(0, UiPregameGetCreateSlot());
    // A failed deletion shows the error with the notice's kind.
    Notice(33, Result(7, u"Bob"));
    // The two successful deletions showed no error, so the failed one is entry 0.
    ASSERT_EQ(1u, UiErrorShownCount());
    EXPECT_EQ(33u, UiErrorShownGet(0)->kind);
    EXPECT_EQ(7u, UiErrorShownGet(0)->error);
}

// Notices 20 and 26 grow the list by the new slots without rebuilding it; 193 opens the
// purchase box with the offer's value, which UI message 0x1000017F then answers.
TEST_F(ChSelectTest, AccountNoticesAddSlotsAndTheOfferOpensThePurchaseBox) {
    Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann");
    Open();
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-"}), SlotNames());
    // Drops what opening the screen logged, so that the comparison below sees only the slots added
    // later.
    UiChSelectSeamLogClear();
    // One row of the unlock table: key 1, then the count 2, each two bytes with the low byte
    // first.
    const uint8_t table[4] = {1, 0, 2, 0}; // two slots bought
    // The account is updated before the notice, which carries no payload here; the screen has to
    // take the new total from the account.
    GcAccountRightsUpdate(0, 0, table, sizeof(table));
    Notice(26, {});
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"-", u"-", u"-"}), SlotNames());
    // Exactly one line for each new slot. Any line for Ann or the old empty slot would mean that
    // the list had been rebuilt.
    EXPECT_EQ("selector 70 empty\nselector 70 empty\n", SeamLog());
    TArray<char16_t> coded;
    CtlTextGetCodedText(SelChild(UI_CHSEL_SLOT_COUNT), &coded);
    TArray<char16_t> expected;
    TextMakeCodedIntoParams(&expected, 41843, {TextParamNumber(1, 4), TextParamNumber(2, 1)});
    EXPECT_EQ(std::u16string(expected.Data()), std::u16string(coded.Data())) << "slot total 4, one character";
    Notice(20, {0, 0, 0, 0});
    // The total is unchanged since the last notice, so a further one must not add slots again.
    EXPECT_EQ(4u, SlotNames().size()) << "no new slot";

    std::vector<uint8_t> offer(8, 0);
    // The offer's value stands in the second word, at byte 4.
    ChPut32(&offer[4], 1234);
    Notice(193, offer);
    EXPECT_TRUE(SelChild(UI_CHSEL_PURCHASE));
    EXPECT_NE(std::string::npos, SeamLog().find("purchase box 70 1234"));
    // Filled with 9, so that the zeros expected below must have been written by the answer.
    uint32_t words[3] = {9, 9, 9};
    // The three words are passed as the broadcast's result, which the screen fills in.
    FrameBroadcastMessage(0x1000017F, nullptr, words);
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(1234u, words[1]);
    EXPECT_EQ(0u, words[2]);
    // Notification 6 from the purchase box stands for its OK and makes the screen open the link.
    SelNotify(UI_CHSEL_PURCHASE, 6);
    char url[URL_OPEN_CHARS];
    UrlFormat(48, sizeof(url), url);
    EXPECT_EQ(url, ChOpenedUrl());
}

// With an empty account the two basic slots are both free, and creation starts in the first
// without any input.
TEST_F(ChSelectTest, WithoutCharactersTheScreenOpensIntoCreation) {
    Account({}, 0);
    Open();
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_CHOOSER));
    EXPECT_EQ(0, UiPregameGetCreateSlot());
    EXPECT_EQ((std::vector<std::u16string>{u"-", u"-"}), SlotNames());
}

} // namespace

} // namespace ChSelectTestLocal
