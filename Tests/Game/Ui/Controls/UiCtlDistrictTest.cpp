// The district selector over a mission client and district-count context of the test's
// own: the lists it builds from counts, current and selected districts and the account's
// territories; opening with counts missing, stale or fresh; what a choice hands over, in
// travel mode through the confirmation box to the travel broadcast and back; the advanced
// dialog's lists, answers and size; and server counts and languages the entry value cannot
// hold.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDistrict.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiLocal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace UiCtlDistrictTestLocal {

using namespace MissionCliTestSupportLocal;

// These records outlive the fixture, so SetUp empties them; otherwise the size checks would count
// entries of earlier tests.
std::vector<std::string> s_requests;
std::vector<std::vector<uint32_t>> s_handed; // notification 6 records
std::vector<std::vector<uint32_t>> s_travel; // UI_MSG_TRAVEL_DISTRICT payloads

bool HasSession() {
    return true;
}
void Login() {}
// Notes the request as "mission/territory" and sends nothing. An answer arrives when a test calls
// Answer, which lets a test look at the selector while it is still waiting.
void Request(uint32_t, uint32_t missionId, int32_t territory) {
    s_requests.push_back(std::to_string(missionId) + "/" + std::to_string(territory));
}
uint32_t GameTypeOf(uint32_t) {
    return 1;
}

// Records what the selector hands over. Notification 6 counts when it comes from child code 0, the
// code MakeSelector gives the selector, and carries data. Notifications still go on to the default
// procedure, whereas the travel broadcast ends here with 0.
int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->notifyId == 6 && n->notifyData && n->childCode == 0) {
            const uint32_t* w = (const uint32_t*)n->notifyData;
            // The four words are a district in the order mission, territory, language, instance.
            // They are copied because the test compares them after the sender's call has returned.
            s_handed.push_back({w[0], w[1], w[2], w[3]});
        }
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_TRAVEL_DISTRICT && msg) {
        const uint32_t* w = (const uint32_t*)msg;
        s_travel.push_back({w[0], w[1], w[2], w[3]});
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// A stand-in for the dialog child: the selector hears its answers by child code.
int32_t FakeDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// "t/l any", "t/l #n" or "advanced" per entry.
std::string EntryName(uint32_t value) {
    // Compared first because the advanced value also decodes as an entry, with territory 7,
    // language 18 and kind 2, and would otherwise read "7/18 kind2".
    if (value == UI_DISTRICT_ADVANCED_VALUE)
        return "advanced";
    const UiDistrictEntry e = UiDistrictEntryDecode(value);
    std::string s = std::to_string(e.territory) + "/" + std::to_string(e.language);
    if (e.kind == UI_DISTRICT_KIND_ANY)
        return s + " any";
    if (e.kind == UI_DISTRICT_KIND_INSTANCE)
        return s + " #" + std::to_string(e.instance);
    // An unexpected kind stays visible in the text, so a comparison fails with the kind shown.
    return s + " kind" + std::to_string(e.kind);
}

class UiCtlDistrictTest : public MissionCliTest {
protected:
    // Prepares a account in territory 0, UI language 0 and a parent that listens for travel. The
    // network functions are set before the count context is created, so no request can pass them
    // by. An early return leaves m_parent at 0, which TearDown allows for.
    void SetUp() override {
        MissionCliTest::SetUp();
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0; // the lists' fonts are made in the game's own context
        s_requests.clear();
        s_handed.clear();
        s_travel.clear();
        const UiDistrictCountsNetProcs procs = {HasSession, Login, Request, GameTypeOf};
        UiDistrictCountsSetNetProcs(&procs);
        UiDistrictCountsCreate();
        UiLanguageResetForTests(0, 0);
        GcAccountLoginForTests(0);
        m_mission = MissionOfMapType(1);
        ASSERT_NE(MISSIONS, m_mission);
        m_parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        FrameSubscribe(m_parent, UI_MSG_TRAVEL_DISTRICT);
    }
    // Undoes SetUp from the end: the parent frame goes before the counts that the selector below
    // it reads, and the network functions are cleared last. A test that destroys the count context
    // itself has to create one again before it ends.
    void TearDown() override {
        if (m_parent && FrameIsValid(m_parent))
            FrameDestroy(m_parent);
        UiDistrictCountsDestroy();
        UiDistrictCountsSetNetProcs(nullptr);
        MissionCliTest::TearDown();
    }
    // The selector always gets child code 0, which ParentProc checks. A test that makes several
    // destroys each one before making the next, because m_selector keeps the latest alone.
    uint32_t MakeSelector(uint32_t styles = 0) {
        m_selector = FrameCreate(m_parent, styles, 0, UiCtlDistrictProc, nullptr, nullptr);
        return m_selector;
    }
    // Message 70 gives the selector its current district, always in the fixture's mission.
    void SetCurrent(int32_t territory, uint32_t language, uint32_t instance) {
        UiDistrict d = {m_mission, territory, language, instance};
        FrameSendMessage(m_selector, 70, &d, nullptr);
    }
    uint32_t List() const { return FrameGetChild(m_selector, UI_DISTRICT_CHILD_LIST); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(List()); ++i)
            out.push_back(EntryName(CtlDropListGetItemValue(List(), i)));
        return out;
    }
    // An empty selection reads as "none", so the null index is not used to fetch an item.
    std::string SelectedEntry() const {
        const uint32_t i = CtlDropListGetSelection(List());
        return i == CTL_DROPLIST_INDEX_NULL ? "none" : EntryName(CtlDropListGetItemValue(List(), i));
    }
    int32_t IndexOf(const std::string& name) const {
        const std::vector<std::string> e = Entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == name)
                return (int32_t)i;
        return -1;
    }
    // Acts as the list would on a user's choice: it sends the parent the index of the named entry.
    // It neither moves the list's own selection nor opens the popup. A missing name fails here and
    // ends this helper, but the calling test runs on.
    void Choose(const std::string& name) {
        const int32_t index = IndexOf(name);
        ASSERT_GE(index, 0) << name;
        FrameNotifyParent(List(), CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
    }
    // Message 79 goes to the list, then the opened notification goes to the selector. The selector
    // may shut the list again while it waits for counts, so callers check CtlDropListIsOpen
    // afterwards.
    void OpenList() {
        FrameSendMessage(List(), 79, nullptr, nullptr);
        FrameNotifyParent(List(), CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    }
    // The authentication server's answer for (mission, territory) with counts per language.
    void Answer(int32_t territory, std::vector<uint32_t> counts, uint32_t mission = 0) {
        // Builds the posted result by hand in little-endian words: 1 at byte 4, the mission at 8,
        // the territory at 12 and the counts from byte 20. Bytes not written stay 0, so languages
        // missing from the vector report no instances. A mission of 0 means the fixture's own.
        std::vector<uint8_t> r(UI_DISTRICT_COUNTS_RESULT_BYTES, 0);
        StoreLe32(r.data() + 4, 1);
        StoreLe32(r.data() + 8, mission ? mission : m_mission);
        StoreLe32(r.data() + 12, (uint32_t)territory);
        // The position is the language number: {1, 0, 4} puts 4 at byte 28, the count of language
        // 2. The vector must fit in the fixed result size.
        for (size_t i = 0; i < counts.size(); ++i)
            StoreLe32(r.data() + 20 + 4 * i, counts[i]);
        UiDistrictCountsOnPosted(UI_DISTRICT_COUNTS_RESULT, r.data(), (uint32_t)r.size());
    }
    void Counts(int32_t territory, std::vector<uint32_t> counts) {
        // Requested first, so that the answer meets a request for the same mission and territory.
        // Tests that open a list without counts use Answer alone, since the opening has made the
        // request.
        UiDistrictCountsRequest(m_mission, territory);
        Answer(territory, counts);
    }
    uint32_t Wait() const { return UiDistrictGetWaitBits(m_selector); }

    uint32_t m_mission = 0;
    uint32_t m_parent = 0;
    uint32_t m_selector = 0;
};

TEST(UiCtlDistrictRules, TheEntryValueKeepsEveryField) {
    struct Case {
        int32_t territory, language;
        uint32_t kind, instance, value;
    };
    // The value packs territory, language, kind and instance into 8, 8, 4 and 12 bits from the
    // top. 0x06073001 is territory 6, language 7, kind 3, instance 1. Territory is signed: -2 is
    // stored as 0xFE and has to come back as -2. Instance 4095, or 0xFFF, fills its bits
    // completely.
    for (const Case& c : {Case{-2, 10, 3, 4095, 0xFE0A3FFF}, Case{7, 18, 2, 0, UI_DISTRICT_ADVANCED_VALUE},
                          Case{0, 0, 0, 0, 0}, Case{6, 7, 3, 1, 0x06073001}}) {
        EXPECT_EQ(c.value, UiDistrictEntryValue(c.territory, c.language, c.kind, c.instance));
        const UiDistrictEntry e = UiDistrictEntryDecode(c.value);
        EXPECT_EQ(c.territory, e.territory);
        EXPECT_EQ(c.language, e.language);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.instance, e.instance);
    }
    // Regions and their territories both ways; region 3 by the shown language.
    struct Region {
        int32_t territory;
        uint32_t region, language;
    };
    // Region 3 stands for three territories, 1, 3 and 4, so the way back needs the shown language:
    // 1, 6 or 8. In the other rows the region has one territory.
    for (const Region& r : {Region{0, 0, 0}, Region{6, 1, 7}, Region{5, 2, 7}, Region{1, 3, 1}, Region{3, 3, 6},
                            Region{4, 3, 8}, Region{2, 4, 3}, Region{-2, 5, 0}}) {
        EXPECT_EQ(r.region, UiDistrictRegionOf(r.territory)) << r.territory;
        EXPECT_EQ(r.territory, UiDistrictTerritoryOf(r.region, UiDistrictShownLanguage(r.territory, r.language)));
    }
    // 7 means no territory here; the rows above use -2 and 0 to 6.
    EXPECT_EQ(7, UiDistrictTerritoryOf(3, 2)) << "region 3 has no territory of language 2";
}

TEST_F(UiCtlDistrictTest, TheListByCountsDistrictsAndAccount) {
    // The wanted lists show the order of building: the current district's "any" entry, its
    // instances, other languages as "any" entries, the shared region and the advanced entry. With
    // count 3 and current instance 5, #5 is added after #3 and #4 is left out. An account with one
    // territory and one language gets neither the shared region nor the advanced entry.
    struct Case {
        const char* name;
        int accountTerritory;
        int32_t uiLanguage;
        int32_t territory;
        uint32_t language, instance;
        std::vector<uint32_t> counts; // empty: none reported
        std::vector<std::string> want;
    } cases[] = {
        {"counts absent give one instance", 0, 0, 0, 0, 1, {}, {"0/0 any", "0/0 #1", "-2/0 any", "advanced"}},
        {"count 3 and instance 5",
         0,
         0,
         0,
         0,
         5,
         {3},
         {"0/0 any", "0/0 #1", "0/0 #2", "0/0 #3", "0/0 #5", "-2/0 any", "advanced"}},
        {"territory 2 offers language 0 and the chosen one",
         0,
         3,
         2,
         5,
         1,
         {},
         {"2/5 any", "2/5 #1", "2/0 any", "2/3 any", "-2/0 any", "advanced"}},
        {"one territory with one language", 5, 0, 5, 0, 1, {}, {"5/0 any", "5/0 #1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcAccountLoginForTests(c.accountTerritory);
        UiLanguageResetForTests(c.uiLanguage, 0);
        // Counts from the previous case would otherwise still apply to a case that reports none.
        UiDistrictCountsReset();
        if (!c.counts.empty())
            Counts(c.territory, c.counts);
        MakeSelector();
        SetCurrent(c.territory, c.language, c.instance);
        EXPECT_EQ(c.want, Entries());
        // The selection is the current district's own instance entry, not its "any" entry.
        EXPECT_EQ(EntryName(UiDistrictEntryValue(c.territory, (int32_t)c.language, 3, c.instance)), SelectedEntry());
        FrameDestroy(m_selector);
    }
}

TEST_F(UiCtlDistrictTest, TheSelectedDistrictOfAnotherLanguageIsListed) {
    UiLanguageResetForTests(0, 0);
    MakeSelector();
    SetCurrent(2, 0, 1);
    const uint32_t fake = FrameCreate(m_selector, 0, UI_DISTRICT_CHILD_SELECTION_DIALOG, FakeDialogProc, nullptr, nullptr);
    UiDistrict other = {m_mission, 2, 9, 3};
    // Notification 72 carries a whole district and makes it the selected one, while the current
    // district stays 2/0 #1. No count exists for language 9, yet "2/9 #3" is listed so that the
    // selection has an entry to stand on. It gets no "any" entry of its own.
    FrameNotifyParent(fake, 72, &other, nullptr);
    EXPECT_EQ((std::vector<std::string>{"2/0 any", "2/0 #1", "2/9 #3", "-2/0 any", "advanced"}), Entries());
    EXPECT_EQ("2/9 #3", SelectedEntry());
}

TEST_F(UiCtlDistrictTest, TheSharedRegionOffersThePreferredDistrictWithItsFallbacks) {
    struct Case {
        // The first row is a usable preference and is offered as it stands. In the others one part
        // cannot be used, and the whole pair is dropped for the account's territory 0 and the UI
        // language 0, not just the failing part.
        uint32_t prefTerritory, prefLanguage;
        int32_t uiLanguage;
        std::string want;
    } cases[] = {
        {2, 3, 0, "2/3 any"},
        {9, 3, 0, "0/0 any"},  // no such territory: the account's
        {2, 11, 0, "0/0 any"}, // no such language
        {5, 0, 0, "0/0 any"},  // a territory the account may not use
        {0, 3, 0, "0/0 any"},  // territory 0 offers only language 0
    };
    GcAccountLoginForTests(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want + " from " + std::to_string(c.prefTerritory) + "/" + std::to_string(c.prefLanguage));
        // Preference value 6 is the territory and 5 the language. Both are written before the
        // selector is made and given its district, so the list is built from them.
        PrefSetValue(6, c.prefTerritory);
        PrefSetValue(5, c.prefLanguage);
        UiLanguageResetForTests(c.uiLanguage, 0);
        MakeSelector();
        // Territory -2 is the shared region, the case in which the list offers the preferred
        // district as a way out.
        SetCurrent(-2, 0, 1);
        EXPECT_EQ((std::vector<std::string>{"-2/0 any", "-2/0 #1", c.want, "advanced"}), Entries());
        FrameDestroy(m_selector);
    }
}

TEST_F(UiCtlDistrictTest, OpeningWaitsForMissingOrStaleCountsAndFreshCountsReopenAtOnce) {
    MakeSelector();
    SetCurrent(0, 0, 1);
    OpenList();
    EXPECT_FALSE(CtlDropListIsOpen(List()));
    // Opening the list made the request, so no call to Counts comes before it.
    EXPECT_EQ((std::vector<std::string>{std::to_string(m_mission) + "/0"}), s_requests);
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_COUNTS, Wait());
    EXPECT_FALSE(FrameIsEnabled(List()));

    // The answer alone ends the wait: it clears the bit, enables the list and opens it without
    // another OpenList.
    Answer(0, {3});
    EXPECT_EQ(0u, Wait());
    EXPECT_TRUE(FrameIsEnabled(List()));
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_EQ((std::vector<std::string>{"0/0 any", "0/0 #1", "0/0 #2", "0/0 #3", "-2/0 any", "advanced"}), Entries());

    // Message 73 closes the popup, so the next check cannot pass on a list that was still open.
    FrameSendMessage(List(), 73, nullptr, nullptr);
    OpenList();
    EXPECT_TRUE(CtlDropListIsOpen(List())) << "fresh counts: open at once";
    EXPECT_EQ(1u, s_requests.size()) << "and nothing asked";

    // Counts older than 31 s are asked for again.
    FrameSendMessage(List(), 73, nullptr, nullptr);
    // Moving the clock by the whole limit is enough to make the counts stale; the selector then
    // asks again and shuts the list as it did the first time.
    TimeAdvance(UI_DISTRICT_COUNTS_FRESH_MS);
    OpenList();
    EXPECT_FALSE(CtlDropListIsOpen(List()));
    EXPECT_EQ(2u, s_requests.size());
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_COUNTS, Wait());
    Answer(0, {3});
    EXPECT_TRUE(CtlDropListIsOpen(List()));

    // Counts of another district do not end the wait.
    SetCurrent(2, 0, 1);
    OpenList();
    // This answer has the right mission but territory 0, while the selector waits for territory 2.
    Answer(0, {5});
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_COUNTS, Wait());
}

// The messages a list was sent, seen ahead of its own procedure.
std::vector<uint32_t> s_listMessages;
int32_t WatchListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // These messages are left out of the record; the others are noted and then passed on, so the
    // list goes on working while it is watched.
    if (hdr->msgId == FRAME_MSG_GET_CLASS || !hdr->frameId)
        return 0;
    s_listMessages.push_back(hdr->msgId);
    return FrameDefProc(hdr, msg, result);
}

bool Saw(uint32_t message) {
    return std::find(s_listMessages.begin(), s_listMessages.end(), message) != s_listMessages.end();
}

TEST_F(UiCtlDistrictTest, AReopenWithTheSameEntriesKeepsTheItems) {
    // These numbers belong to the list's own messages. The same 70 sent to the selector sets the
    // current district.
    constexpr uint32_t ADD = 70, CLEAR = 72, CLOSE = 73;
    MakeSelector();
    SetCurrent(0, 0, 1);
    Counts(0, {3});
    OpenList();
    ASSERT_TRUE(CtlDropListIsOpen(List()));
    // Put in after the first opening, so the first filling of the list is not in the record.
    FrameSubclass(List(), WatchListProc, 0);

    // Fresh counts reopen at once; the list holds what it held, so it keeps its items
    // (with their texts) instead of being emptied and filled, every text made and
    // decoded again. Its popup closes and opens as before.
    s_listMessages.clear();
    FrameSendMessage(List(), CLOSE, nullptr, nullptr);
    OpenList();
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_FALSE(Saw(CLEAR));
    EXPECT_FALSE(Saw(ADD));
    EXPECT_EQ((std::vector<std::string>{"0/0 any", "0/0 #1", "0/0 #2", "0/0 #3", "-2/0 any", "advanced"}), Entries());
    EXPECT_EQ("0/0 #1", SelectedEntry());

    // Other counts change the entries: the list is emptied and filled anew.
    FrameSendMessage(List(), CLOSE, nullptr, nullptr);
    // The new counts arrive before the record is cleared, so what is checked below comes from the
    // reopening.
    Counts(0, {2});
    s_listMessages.clear();
    OpenList();
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_TRUE(Saw(CLEAR));
    EXPECT_EQ((std::vector<std::string>{"0/0 any", "0/0 #1", "0/0 #2", "-2/0 any", "advanced"}), Entries());
    EXPECT_EQ("0/0 #1", SelectedEntry());
}

TEST_F(UiCtlDistrictTest, AChoiceOfALanguageTheCountsReportEmptyHandsOverInstanceZero) {
    // Reports 0 for language 3 explicitly, which differs from having no counts at all, where one
    // instance is assumed.
    Counts(2, {4, 0, 0, 0});
    MakeSelector();
    SetCurrent(2, 0, 1);
    const uint32_t fake = FrameCreate(m_selector, 0, UI_DISTRICT_CHILD_SELECTION_DIALOG, FakeDialogProc, nullptr, nullptr);
    UiDistrict german = {m_mission, 2, 3, 2};
    // Puts "2/3 #2" into the list, which the counts alone would not do. The fake dialog is
    // destroyed before the choice is made.
    FrameNotifyParent(fake, 72, &german, nullptr);
    FrameDestroy(fake);
    Choose("2/3 #2");
    Choose("2/0 #3");
    ASSERT_EQ(2u, s_handed.size());
    // Instance 2 of language 3 becomes 0, any instance, because that language reports none.
    // Language 0 reports 4, so its instance 3 is handed over unchanged.
    EXPECT_EQ((std::vector<uint32_t>{m_mission, 2, 3, 0}), s_handed[0]);
    EXPECT_EQ((std::vector<uint32_t>{m_mission, 2, 0, 3}), s_handed[1]);
}

TEST_F(UiCtlDistrictTest, TravelAsksOnceConfirmedBroadcastsAndWaitsForTheParty) {
    // The mission, district and language in the context and the territory below say where the
    // player is: 0/0 #2. They must agree with the first choice, which is recognised as no travel.
    Ctx().missionId = m_mission;
    Ctx().district = 2;
    Ctx().districtLanguage = 0;
    GcSetTerritory(0);
    Counts(0, {3});
    MakeSelector(UI_DISTRICT_STYLE_TRAVEL);
    SetCurrent(0, 0, 2);
    Choose("0/0 #2");
    EXPECT_FALSE(FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM)) << "the district the player is in";
    EXPECT_TRUE(s_travel.empty());
    EXPECT_EQ(0u, Wait());

    Choose("0/0 #3");
    const uint32_t box = FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, UiCtlDlgProc));
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_CONFIRM, Wait());
    EXPECT_FALSE(FrameIsEnabled(List()));
    // Yes closes the box, sends the broadcast and replaces the confirm wait by the travel wait;
    // the exact comparison of the bits shows that no confirm bit is left over.
    DlgMsgClose(box, DLG_MSG_NOTIFY_YES, nullptr);
    EXPECT_FALSE(FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM));
    ASSERT_EQ(1u, s_travel.size());
    EXPECT_EQ((std::vector<uint32_t>{m_mission, 0, 0, 3}), s_travel[0]);
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_TRAVEL, Wait());

    // Either message ends the travel wait. The first round begins with the wait for #3 still set,
    // because the choice is sent straight to the selector. Both rounds return the selection to #2,
    // the current district, and not to the entry just chosen.
    for (uint32_t id : {(uint32_t)UI_MSG_TRAVEL_CANCELLED, (uint32_t)UI_MSG_PARTY_STATUS}) {
        SCOPED_TRACE(id);
        Choose("0/0 #1");
        DlgMsgClose(FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM), DLG_MSG_NOTIFY_YES, nullptr);
        EXPECT_EQ(1u << UI_DISTRICT_WAIT_TRAVEL, Wait());
        const uint32_t refusal[2] = {5, 0};
        FrameBroadcastMessage(id, refusal, nullptr);
        EXPECT_EQ(0u, Wait());
        EXPECT_TRUE(FrameIsEnabled(List()));
        EXPECT_EQ("0/0 #2", SelectedEntry()) << "back to the current district";
    }
    // The party's ready state going back to 0 ends the wait; 1 does not.
    Choose("0/0 #1");
    DlgMsgClose(FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM), DLG_MSG_NOTIFY_YES, nullptr);
    const uint32_t one = 1, zero = 0;
    // The payload is passed by address, so the selector has to read the value: the message
    // arriving is not enough to end the wait.
    FrameBroadcastMessage(UI_MSG_PARTY_READY, &one, nullptr);
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_TRAVEL, Wait());
    FrameBroadcastMessage(UI_MSG_PARTY_READY, &zero, nullptr);
    EXPECT_EQ(0u, Wait());

    // Declining keeps the player where they are.
    s_travel.clear();
    Choose("0/0 #3");
    DlgMsgClose(FrameGetChild(m_selector, UI_DISTRICT_CHILD_CONFIRM), DLG_MSG_NOTIFY_NO, nullptr);
    // The record was emptied just before, since the accepted choices above had filled it.
    EXPECT_TRUE(s_travel.empty());
    EXPECT_EQ(0u, Wait());
    EXPECT_EQ("0/0 #2", SelectedEntry());
}

TEST_F(UiCtlDistrictTest, TheDialogListsAnswersAndKeepsItsWidths) {
    GcAccountLoginForTests(0);
    UiLanguageResetForTests(0, 0);
    MakeSelector();
    SetCurrent(2, 3, 0);
    Choose("advanced");
    const uint32_t dialog = FrameGetChild(m_selector, UI_DISTRICT_CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_DIALOG, Wait());
    const uint32_t regions = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_REGIONS);
    const uint32_t languages = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t instances = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_INSTANCES);
    // The two helpers read item values, while message 81 and the select notification take indexes.
    // In the region list {0, 4, 3, 5}, index 2 is region 3.
    auto values = [](uint32_t list) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemValue(list, i));
        return out;
    };
    auto selected = [](uint32_t list) { return CtlDropListGetItemValue(list, CtlDropListGetSelection(list)); };
    // Territory 0 is region 0, territory 2 is region 4, and territories 1, 3 and 4 share region 3.
    // Region 5 is the shared one. Regions 1 and 2 belong to territories 6 and 5, which this
    // account does not reach.
    EXPECT_EQ((std::vector<uint32_t>{0, 4, 3, 5}), values(regions)) << "account 0 reaches territories 0 to 4";
    EXPECT_EQ(4u, selected(regions));
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}), values(languages));
    EXPECT_EQ(3u, selected(languages));
    // Without counts there is one instance; the leading 0 stands for any.
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), values(instances));
    EXPECT_TRUE(FrameIsEnabled(instances));

    // A region change refills the languages and instances and tells the selector.
    FrameSendMessage(regions, 81, (void*)(uintptr_t)2, nullptr); // region 3
    FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
    // The three languages of region 3 also choose the territory: 1, 6 and 8 belong to territories
    // 1, 3 and 4.
    EXPECT_EQ((std::vector<uint32_t>{1, 6, 8}), values(languages));
    EXPECT_EQ(1u, selected(languages)) << "language 3 is gone: the first";
    // The list shows language 1, but the district for territory 1 carries language 0: the shown
    // language and the stored one differ here. The instance falls back to 0, any.
    EXPECT_EQ((UiDistrict{m_mission, 1, 0, 0}), UiDistrictGetSelected(m_selector));
    FrameSendMessage(regions, 81, (void*)(uintptr_t)3, nullptr); // the shared region
    FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)3, nullptr);
    EXPECT_FALSE(FrameIsShown(languages));
    EXPECT_FALSE(FrameIsEnabled(languages)) << "fewer than two choices";
    FrameSendMessage(regions, 81, (void*)(uintptr_t)1, nullptr); // region 4: territory 2
    FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)1, nullptr);
    EXPECT_TRUE(FrameIsShown(languages));

    // The instance list waits for counts as the selector does.
    FrameNotifyParent(instances, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(regions));
    Answer(2, {1, 0, 4});
    EXPECT_TRUE(FrameIsEnabled(regions));
    FrameSendMessage(languages, 81, (void*)(uintptr_t)1, nullptr); // language 2
    FrameNotifyParent(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)1, nullptr);
    // Index 1 of the language list is language 2, whose count in the answer is 4, hence any and 1
    // to 4.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), values(instances));

    // The size keeps the widest widths the lists have had.
    const FrameVec2 room = {2000, 2000};
    const FrameVec2 wide = FrameCalcFitDims(dialog, room);
    // Back to language 0 with its single instance. The lists now need less room, but the dialog
    // must not shrink below the size measured before.
    FrameSendMessage(languages, 81, (void*)(uintptr_t)0, nullptr);
    FrameNotifyParent(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)0, nullptr);
    const FrameVec2 after = FrameCalcFitDims(dialog, room);
    EXPECT_GE(after.x, wide.x);

    // Chooses language 2 again, since the size check left language 0 selected. Index 4 is then
    // instance 4.
    FrameSendMessage(languages, 81, (void*)(uintptr_t)1, nullptr);
    FrameNotifyParent(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)1, nullptr);
    FrameSendMessage(instances, 81, (void*)(uintptr_t)4, nullptr);
    FrameNotifyParent(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK), 6, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(m_selector, UI_DISTRICT_CHILD_SELECTION_DIALOG));
    EXPECT_EQ(0u, Wait());
    // One record: the region and language changes above altered the selected district without
    // handing anything to the parent.
    ASSERT_EQ(1u, s_handed.size());
    EXPECT_EQ((std::vector<uint32_t>{m_mission, 2, 2, 4}), s_handed[0]);
}

TEST_F(UiCtlDistrictTest, ServerCountsAndLanguagesBeyondTheEntryAreBounded) {
    // The instance has 12 bits in the entry value, so 4095 is the highest that can be listed. One
    // count lies just above that limit and the other is the largest 32-bit number, which a loop
    // without a bound would try to list.
    for (uint32_t count : {5000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        UiDistrictCountsReset();
        Counts(0, {count});
        MakeSelector();
        SetCurrent(0, 0, 1);
        const std::vector<std::string> e = Entries();
        // Three entries come on top of the instances: "any" at index 0, the shared region and the
        // advanced entry at the end. Instance n therefore stands at index n.
        ASSERT_EQ(4095u + 3, e.size());
        EXPECT_EQ("0/0 #4095", e[4095]);
        for (uint32_t i = 0; i < CtlDropListGetCount(List()); ++i) {
            const uint32_t kind = UiDistrictEntryDecode(CtlDropListGetItemValue(List(), i)).kind;
            // Instance 4096 would be 0x1000, which falls on the bits of the kind. Checking every
            // entry's kind shows that no instance has run over.
            EXPECT_TRUE(kind == 0 || kind == 2 || kind == 3) << i;
        }
        EXPECT_TRUE(Logged(std::to_string(count).c_str()));
        FrameDestroy(m_selector);
    }
    UiDistrictCountsReset();
    Counts(0, {3});
    MakeSelector();
    // Language 18 has no count, so one instance is assumed and the current instance 2 is added to
    // it. The language is logged, and the list is still built.
    SetCurrent(0, 18, 2);
    EXPECT_EQ("0/18 any", Entries().at(0));
    EXPECT_EQ("0/18 #1", Entries().at(1));
    EXPECT_EQ("0/18 #2", Entries().at(2));
    EXPECT_TRUE(Logged("district language 18"));
    SetCurrent(0, 0, 70000);
    // Cutting 70000 to its low 12 bits would give 368, an instance nobody chose; the selection
    // falls back to "any" instead.
    EXPECT_EQ("0/0 any", SelectedEntry()) << "an instance beyond 4095 is any instance";
}

// Children of the Game frame stand in as plain frames: the travel is what is looked at.
int32_t PlainChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Kept outside the test because the observer captures nothing and can reach it only as a variable
// of the namespace.
std::vector<SentRecord> s_partySent;

// The selector in travel mode beside the Game frame, over a connected game server: the
// advanced choice of German instance 2 ends as game message 176, and the party's refusal
// gives the list back.
TEST_F(UiCtlDistrictTest, ATravelChoiceReachesTheGameServerAsMessage176) {
    UiGameSeamsReset();
    UiGameSeams* seams = UiGameGetSeams();
    // Set before the Game frame is created, so that it makes its children from these procedures.
    for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                         &seams->charCreateProc, &seams->storeProc, &seams->pregameProc, &seams->gameViewProc,
                         &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
        *p = PlainChildProc;
    s_partySent.clear();
    PartyCliSetSendObserver([](uint32_t bytes, const void* record) {
        SentRecord sent;
        // The first four bytes of a record are the message id. The copied bytes still include
        // them, which is why the payload is read from Word(1) on.
        memcpy(&sent.id, record, 4);
        sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
        s_partySent.push_back(sent);
    });
    UiDistrictCountsDestroy(); // the UI context makes its own
    UiContextCreate();
    const uint32_t game = FrameCreate(0, 0, 2, UiGameProc, nullptr, nullptr);
    FrameCreate(game, 0, UI_GAME_CHILD_PREGAME_SCREEN, PlainChildProc, nullptr, nullptr);
    // Connected with status 0, and standing in territory 2, language 0, district 1, the same
    // district the selector is given below. German instance 2 is therefore a real move.
    Ctx().playerFlags = PLAYER_FLAG_CONNECTED;
    Ctx().status = 0;
    Ctx().missionId = m_mission;
    Ctx().district = 1;
    Ctx().districtLanguage = 0;
    GcSetTerritory(2);

    Counts(2, {3, 0, 0, 2}); // three English and two German instances
    MakeSelector(UI_DISTRICT_STYLE_TRAVEL);
    SetCurrent(2, 0, 1);
    Choose("advanced");
    const uint32_t dialog = FrameGetChild(m_selector, UI_DISTRICT_CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    const uint32_t languages = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t instances = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_INSTANCES);
    FrameSendMessage(languages, 81, (void*)(uintptr_t)2, nullptr); // German
    FrameNotifyParent(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
    ASSERT_EQ(3u, CtlDropListGetCount(instances)) << "any, 1 and 2";
    FrameSendMessage(instances, 81, (void*)(uintptr_t)2, nullptr);
    FrameNotifyParent(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK), 6, nullptr, nullptr);

    // The observer runs within the notification, so the record is there at once and no pumping is
    // needed.
    ASSERT_EQ(1u, s_partySent.size());
    const SentRecord& sent = s_partySent[0];
    EXPECT_EQ(176u, sent.id);
    EXPECT_EQ((std::vector<uint32_t>{m_mission, 2, 2, 3, 1}),
              (std::vector<uint32_t>{sent.Word(1), sent.Word(2), sent.Word(3), sent.Word(4), sent.Word(5)}));
    EXPECT_EQ(1u << UI_DISTRICT_WAIT_TRAVEL, Wait());
    const uint32_t refusal[2] = {3, 0};
    FrameBroadcastMessage(UI_MSG_PARTY_STATUS, refusal, nullptr);
    EXPECT_TRUE(FrameIsEnabled(List()));

    // The Game frame goes before the seams and the UI context it was made with. The count context
    // is then created again because UiContextDestroy has taken down the UI context's own and
    // TearDown destroys one.
    FrameDestroy(game);
    PartyCliSetSendObserver(nullptr);
    UiGameSeamsReset();
    UiContextDestroy();
    UiDistrictCountsCreate();
}

using UiCtlDistrictDeathTest = UiCtlDistrictTest;
TEST_F(UiCtlDistrictDeathTest, ASecondDialogIsReported) {
    MakeSelector();
    SetCurrent(0, 0, 1);
    Choose("advanced");
    ASSERT_TRUE(FrameGetChild(m_selector, UI_DISTRICT_CHILD_SELECTION_DIALOG));
    // The first dialog is still open when the advanced entry is chosen again. The statement dies
    // in a child process, so this process keeps its frames and runs TearDown as usual.
    EXPECT_DEATH(Choose("advanced"), "CHILD_SELECTION_DIALOG");
}

} // namespace UiCtlDistrictTestLocal
