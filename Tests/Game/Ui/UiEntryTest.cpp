// The entry points windows call, over a mission client of the test's own and the
// frames: the UI state with nobody answering, UI sounds' flags, URL requests (the ids
// only our code passes are asserted; wide texts arrive as their exact UTF-8), territory
// labels, the placement anchor, the preferred district with a mission id from the
// servers that lies outside the table, skill icons with and without alternate assets,
// the UI context's account and the value tables of the mapped prefs.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Sound/Sound.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiLocal.h"

#include <string>
#include <vector>

namespace UiEntryTestLocal {

using namespace MissionCliTestSupportLocal;

namespace {

// Every URL request seen since SetUp last emptied it, in order of arrival. It sits at file scope
// because UrlProc is a plain function with no object to reach.
std::vector<std::string> s_urls;

// Copies the text of each request into a string of the test's own, so the record does not depend
// on the sender's buffer. The request still goes on to FrameDefProc like any other message; a
// message that carries frame id 0 gets 0 instead.
int32_t UrlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL && msg)
        s_urls.push_back((const char*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiEntryTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before a frame is created on a half-made fixture.
        if (HasFatalFailure())
            return;
        m_urlFrame = FrameCreate(0, 0, 0, UrlProc, nullptr, nullptr);
        // The UiOpenUrl calls name no frame, so it is this subscription that brings their requests
        // to UrlProc.
        FrameSubscribe(m_urlFrame, UI_MSG_OPEN_URL);
        s_urls.clear();
        UrlSetLanguage(0);
    }
    uint32_t m_urlFrame = 0;
};

TEST_F(UiEntryTest, TheStateIsTenWhenNoFrameAnswers) {
    // The fixture's own frame is there, but it leaves the question to FrameDefProc, so 10 is what
    // the caller gets when nobody supplies a state.
    EXPECT_EQ(UiGetState(), 10u);
}

TEST_F(UiEntryTest, UrlRequestsAreBroadcastAsNarrowText) {
    UiOpenUrlId(14);
    char url[URL_OPEN_CHARS];
    // The expected text is built from the same id, so the test checks that the request carries the
    // formatted URL and stays indifferent to what URL 14 says.
    UrlFormat(14, sizeof(url), url);
    UiOpenUrl("https://wiki.example/Page");
    // "Zoë's Straße" with the Greek omega: two- and three-byte sequences.
    UiOpenUrlWide(u"https://example.invalid/Zo\u00eb_Stra\u00dfe_\u03c9");
    // Fatal, because the lines below index the record.
    ASSERT_EQ(s_urls.size(), 3u);
    EXPECT_EQ(s_urls[0], url);
    EXPECT_EQ(s_urls[1], "https://wiki.example/Page");
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // \x9f and e in one piece would be read as a single escape.
    EXPECT_EQ(s_urls[2], "https://example.invalid/Zo\xc3\xab_Stra\xc3\x9f"
                         "e_\xcf\x89");
}

TEST(UiEntry, OnlyOurOwnCodePassesUrlIds) {
    // Both ends of the range: 0 is the id for no URL, and 52 already fails the upper bound.
    EXPECT_ASSERT_DEATH(UiOpenUrlId(0), "urlId != URL_ID_NONE");
    EXPECT_ASSERT_DEATH(UiOpenUrlId(52), "urlId < URL_IDS");
}

TEST(UiEntry, WikiUrls) {
    // What parts the rows is "wiki" straight after a slash and followed by a dot, be it in the
    // host or in the path. "/wiki/" and "wikiveldrun" lack the dot, and an empty URL is no wiki
    // page.
    const struct {
        const char* url;
        bool wiki;
    } cases[] = {{"https://wiki.veldrun.example/Skills", true}, {"http://a.example/wiki.html", true},
                 {"https://veldrun.example/wiki/", false},     {"https://wikiveldrun.example/", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(UiUrlIsWiki(c.url), c.wiki) << c.url;
}

TEST(UiEntry, TerritoryLabels) {
    // Territories -2 and 0 to 6 have labels, with 5 and 6 sharing 2577. The gap at -1 and anything
    // above 6 fall back to 100298 rather than fail. The ids do not follow the territory order, so
    // they cannot be computed from it.
    const struct {
        int32_t territory;
        uint32_t id;
    } cases[] = {{-2, 2575}, {-1, 100298}, {0, 2576}, {1, 2580}, {2, 2578}, {3, 2581},
                 {4, 2579},  {5, 2577},    {6, 2577}, {7, 100298}, {100, 100298}};
    for (const auto& c : cases)
        EXPECT_EQ(UiTerritoryGetLabelId(c.territory), c.id) << c.territory;
}

// The anchor is a set of bits: 2 left, 4 top, 8 right, 16 bottom, and no bit for an axis that is
// centred. Take the box at 340, 100: its middle is 390, 125, which is 10 from the container's
// centre across but 175 down, while the top is only 100 away, so the result is 4 alone. Force
// rules out centring, and a box exactly in the middle then goes left and top.
TEST(UiEntry, ThePlacementAnchor) {
    struct Case {
        const char* what;
        float x, y, w, h;
        int force;
        uint32_t anchor;
    };
    // A 100 x 50 box in an 800 x 600 container.
    const Case cases[] = {
        {"top left corner", 10, 10, 100, 50, 0, 2 | 4},
        {"bottom right corner", 690, 540, 100, 50, 0, 8 | 16},
        {"right edge, vertically centred", 700, 275, 100, 50, 0, 8},
        {"centred both ways", 350, 275, 100, 50, 0, 0},
        {"centred, forced", 350, 275, 100, 50, 1, 2 | 4},
        {"nearer the top than the centre", 340, 100, 100, 50, 0, 4},
        {"forced near the bottom", 360, 400, 100, 50, 1, 8 | 16},
    };
    const float container[2] = {800, 600};
    for (const Case& c : cases) {
        const float position[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        EXPECT_EQ(UiPlacementGetAnchor(position, size, container, c.force), c.anchor) << c.what;
    }
}

TEST_F(UiEntryTest, SoundsPlayWithTheirFlags) {
    SndObserverStart();
    // The second argument decides one bit: 1 gives 0x2062 and 0 gives 0x2042, a difference of
    // 0x20.
    HSound a = UiPlaySound(u"ui1.wav", 1);
    HSound b = UiPlaySound(u"ui2.wav", 0);
    // At least two, since the observer may note other kinds of event as well; the loop keeps only
    // the plays.
    ASSERT_GE(SndObserverCount(), 2u);
    std::vector<uint32_t> flags;
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        if (SndObserverGet(i)->kind == SND_OBSERVED_PLAY)
            flags.push_back(SndObserverGet(i)->flags);
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x2062, 0x2042}));
    HandleCloseSafe(a);
    HandleCloseSafe(b);
    SndObserverStop();
}

// A mission of each map type the rule distinguishes.
uint32_t FindMission(bool sharedRegion) {
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const ConstMissionClientData* row = ConstMissionGetClientData(m);
        // Type 19 marks the shared-region maps. Ids without a row are passed over for either kind.
        if (row && (row->type == 19) == sharedRegion)
            return m;
    }
    // One past the last valid id means not found, which the caller's ASSERT_LT turns into a
    // failure.
    return MISSIONS;
}

TEST_F(UiEntryTest, ThePreferredDistrict) {
    const uint32_t plain = FindMission(false), shared = FindMission(true);
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(shared, MISSIONS) << "the table has a shared-region map";
    struct Case {
        const char* what;
        uint32_t mission;
        uint32_t savedTerritory, savedLanguage;
        int current, login;
        uint32_t district;
        int32_t territory;
        uint32_t language;
        bool logged;
    };
    // The saved territory is used up to 6, then the current one, then the login's: with 9 saved
    // and 8 current, login 2 wins. The language goes from the saved one to the district's to the
    // territory's own, moving on when it is not offered. A shared-region map gives -2 and language
    // 0 unless the login territory is 5. Mission 900 is treated like a plain one but leaves a log
    // line.
    const Case cases[] = {
        {"the last visited district", plain, 2, 3, 0, 0, 0, 2, 3, false},
        {"territory above 6: the account's current one", plain, 9, 0, 3, 0, 0, 3, 0, false},
        {"both above 6: the login's", plain, 9, 11, 8, 2, 9, 2, 9, false},
        {"a language the territory lacks: the district's", plain, 2, 1, 0, 0, 4, 2, 4, false},
        {"neither offered: the territory's own", plain, 0, 3, 0, 0, 4, 0, 0, false},
        {"shared region with the wildcard", shared, 2, 3, 0, 0, 0, -2, 0, false},
        {"shared region, territory 5 outside the wildcard", shared, 2, 3, 0, 5, 0, 2, 3, false},
        {"a mission the servers made up", 900, 2, 3, 0, 0, 0, 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so a line logged by one case cannot satisfy or spoil the next.
        g_logged.clear();
        PrefSetValue(UI_PREF_VALUE_DISTRICT_TERRITORY, c.savedTerritory);
        PrefSetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE, c.savedLanguage);
        GcAccountLoginForTests(c.login);
        // Set after the login, so the row's value stands whatever the login leaves as the current
        // territory.
        GcSetTerritory(c.current);
        Ctx().districtLanguage = c.district;
        // No row expects 77, so a result that was never written shows up as a mismatch.
        int32_t territory = 77;
        uint32_t language = 77;
        UiGetPreferredDistrict(c.mission, &territory, &language);
        EXPECT_EQ(territory, c.territory);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(Logged("Ui: preferred district of mission 900"), c.logged);
    }
}

// The constant table's content has no alternate icons yet: with alternate assets on
// (accounts of territories 5 and 6) and off, a row without one gives its icon.
TEST_F(UiEntryTest, SkillIconsWithAndWithoutAlternateAssets) {
    for (uint32_t skill : {0u, 1u, 57u, 3432u}) {
        const ConstSkillData* row = ConstSkillGet(skill);
        ASSERT_TRUE(row);
        for (int territory : {1, 5, 6}) {
            GcAccountLoginForTests(territory);
            // The expectation reads image2 from the row itself, so it keeps holding once a row
            // gains an alternate icon. Territory 1 must get the plain icon even then.
            EXPECT_EQ(UiSkillGetIconFile(skill), row->image2 && territory != 1 ? row->image2 : row->icon)
                << skill << " " << territory;
        }
    }
}

// These four take the place of the network side of the district counts. The login and the request
// do nothing, so no results ever come back, and GameTypeOf answers 1 whatever it is asked.
bool NoSession() {
    return true;
}
void NoLogin() {}
void NoRequest(uint32_t, uint32_t, int32_t) {}
uint32_t GameTypeOf(uint32_t) {
    return 1;
}

// In an event context, as the UI starts: the district counts listen to its posted results.
TEST_F(UiEntryTest, AnotherAccountResetsTheCountsAndContextsAndTheClock) {
    GmOwnerSeamCallsReset();
    const uint32_t start = TimeGetMinutes();
    const UiDistrictCountsNetProcs net = {NoSession, NoLogin, NoRequest, GameTypeOf};
    // In place before the context is created, because the counts come into being with it.
    UiDistrictCountsSetNetProcs(&net);
    UiContextCreate();
    UiContext* context = UiContextGet();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->sessionStart, start);
    const uint8_t zero[16] = {}, key[16] = {1, 2, 3};
    EXPECT_EQ(memcmp(context->accountKey, zero, 16), 0);
    std::vector<std::string> created;
    for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
        created.push_back(GmOwnerSeamCallGet(i));
    EXPECT_EQ(created, (std::vector<std::string>{"AtnContextCreate", "GuildContextCreate", "ObContextCreate"}));
    ASSERT_TRUE(GmContextGet());
    // A mark to be wiped: 4 differs from the 11 that a cleared context holds.
    GmContextGet()->partyBattleType = 4;
    ASSERT_TRUE(UiDistrictCountsExists());
    // The entry for 5, 2 serves as the second mark; it can be found for as long as the counts have
    // not been reset.
    UiDistrictCountsRequest(5, 2);

    TimeAdvance(90 * 60000); // 90 minutes on
    UiContextSetAccount(zero);
    EXPECT_TRUE(UiDistrictCountsFind(5, 2)) << "the same key changes nothing";
    EXPECT_EQ(context->sessionStart, start);
    UiContextSetAccount(key);
    EXPECT_FALSE(UiDistrictCountsFind(5, 2));
    EXPECT_STREQ(GmOwnerSeamCallGet(GmOwnerSeamCallCount() - 1), "SkillIconReset");
    EXPECT_EQ(GmContextGet()->partyBattleType, 11u) << "the game-view context is cleared";
    EXPECT_EQ(memcmp(context->accountKey, key, 16), 0);
    // The session clock restarts at the moment of the account change. The call with the unchanged
    // key, made at the same minute, left it at start.
    EXPECT_EQ(context->sessionStart, start + 90);
    EXPECT_EQ(context->lastReminder, start + 90);
    // The reset removed the entry, so it is requested anew to show that repeating the present key
    // keeps it.
    UiDistrictCountsRequest(5, 2);
    UiContextSetAccount(key);
    EXPECT_TRUE(UiDistrictCountsFind(5, 2));

    UiContextDestroy();
    EXPECT_FALSE(UiDistrictCountsExists());
    EXPECT_STREQ(GmOwnerSeamCallGet(GmOwnerSeamCallCount() - 1), "ObContextDestroy");
    UiContextDestroy(); // nothing left: nothing happens
    // The table of procedures is a local of this test, so it must not stay installed after the
    // test returns.
    UiDistrictCountsSetNetProcs(nullptr);
}

TEST(UiPrefTables, TheFourMappedPrefsAskTheGameViewAndOthersGetNothing) {
    for (unsigned pref : {0u, 16u, 17u, 18u}) {
        const void* table = nullptr;
        unsigned count = 0;
        UiPrefGetValueTable(pref, &table, &count);
        EXPECT_TRUE(table) << pref;
        EXPECT_GT(count, 1u) << pref;
    }
    // Deliberately not null, and the count not 0: an unmapped pref has to overwrite both, not
    // merely leave them alone.
    const void* table = &table;
    unsigned count = 7;
    UiPrefGetValueTable(5, &table, &count);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);
}

} // namespace

} // namespace UiEntryTestLocal
