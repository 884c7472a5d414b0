// The party search's rows: a category's counts, filter, sort, reset and relation states,
// its collapse pref and the selection it passes up; the party entry's texts and colours
// (as a row and as its own tooltip); the hero and henchman rows.
#include "Game/Ui/Game/Party/PtSearch.h"

#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/Party/PtUtil.h"
#include "Tests/Game/Ui/Game/GmAgentStatusTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <set>

namespace PtSearchTestLocal {

using namespace GmAgentStatusTestSupport;

// State behind the table s_fakeSearch. A test changes a member and the next source call sees it,
// so a frame that is open already picks up the change when it next asks. SetUp replaces the whole
// struct with these defaults, which keeps prefs, relations and ads from leaking between tests.
struct FakeSearch {
    std::map<uint32_t, PartySearchEntry> ads;
    uint32_t ownId = 0;
    std::set<uint32_t> invites, requests;
    int32_t district = 3;
    uint32_t language = 1;
    std::map<unsigned, uint32_t> prefs;
    bool altMode = false;
    std::map<uint32_t, CharCliHeroData> heroes;
    int territory = 0;
    uint32_t ownSize = 2, limit = 8;
    std::vector<std::string> filtered; // the texts the chat filter saw
};
// The source lambdas below capture nothing, so they can reach the state only through this one
// object.
FakeSearch s_search;

// Cuts each UTF-16 unit to a char, which is enough for the ASCII texts used here. Null gives an
// empty string, and reading stops at the first zero unit, so the text must be terminated.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += (char)*text;
    return out;
}

// The initializers are positional: their order must match the fields of PtSearchSources. Prefs are
// read with operator[], so a pref that no test has set answers 0.
const PtSearchSources s_fakeSearch = {
    [](uint32_t id) -> const PartySearchEntry* {
        // An id without an advertisement answers null, which is how the tests present an entry the
        // party client does not have. Map nodes do not move, so adding other ads leaves a returned
        // pointer valid.
        const auto it = s_search.ads.find(id);
        return it == s_search.ads.end() ? nullptr : &it->second;
    },
    [] { return s_search.ownId; },
    [](uint32_t id) { return s_search.invites.count(id) != 0; },
    [](uint32_t id) { return s_search.requests.count(id) != 0; },
    [] { return s_search.district; },
    [] { return s_search.language; },
    [](unsigned pref) { return s_search.prefs[pref]; },
    [](unsigned pref, uint32_t value) { s_search.prefs[pref] = value; },
    [] { return 2u; },
    [](char16_t* text, unsigned level) {
        // Recorded before the masking below, so the tests see the raw text and the level: "Bring
        // xp" is kept as "Bring xp at 2" while the frame gets "Bring *p".
        s_search.filtered.push_back(Narrow(text) + " at " + std::to_string(level));
        // Masks in place and keeps the length. Any text with an x shows whether the frame displays
        // the filtered copy or the raw one.
        for (char16_t* c = text; *c; ++c)
            if (*c == u'x')
                *c = u'*';
    },
    [] { return s_search.altMode; },
    [](uint32_t language, bool full) { return (full ? 7000u : 7100u) + language; },
    [](uint32_t hero) -> const CharCliHeroData* {
        // Null for a hero outside the map; the last part of the hero row test depends on it.
        const auto it = s_search.heroes.find(hero);
        return it == s_search.heroes.end() ? nullptr : &it->second;
    },
    [](uint32_t hero) { return hero < 38 ? 8000 + hero : 0u; },
    [](uint32_t agent) { return TextMakeCodedParams(8, {TextParamText(7, agent == 60 ? u"Hench" : u"Other")}); },
};

// Working copies of the two tables, edited in SetUp. They live at namespace scope because their
// addresses are handed to the setters and must still be valid after SetUp returns.
PtUtilSources s_util;
GmPosseRosterSources s_roster;

// An advertisement: {id, type, language, district, size, heroes, flags, sequence}.
struct Ad {
    // The defaults for language and district equal those of FakeSearch (1 and 3), so a bare
    // Advertise({1}) is an ad in the own language and the own district. The cases rely on the
    // member order, since they fill it positionally.
    uint32_t id, type = 0, language = 1, district = 3, size = 2, heroes = 0, flags = 0, sequence = 0;
    const char16_t* name = u"Ayla";
    const char16_t* text = u"Come along";
};
// Turns an Ad into the entry the sources hand out. An id that exists already is overwritten, which
// lets a loop reuse one id for case after case.
void Advertise(const Ad& a) {
    // Zeroed first, because the copy loops below write no terminator: a shorter text ends at the
    // zeros left behind it.
    PartySearchEntry e = {};
    e.id = a.id;
    e.valueA = a.type;
    e.valueB = a.flags;
    e.valueC = a.district;
    e.valueD = a.language;
    e.valueE = a.size;
    e.valueF = a.heroes;
    // Profession 2 and level 20 surface in the name text as 902 (900 + 2, from professionAbbrev)
    // and 1=20. With valueH at 0 the tests expect text 825, which carries one profession.
    e.valueG = 2; // primary
    e.valueH = 0;
    e.valueI = 20;
    e.valueJ = a.sequence;
    // Stops at the text's end or after 32 units, whichever comes first. A text of 32 units or more
    // would leave the field without a terminator.
    for (unsigned i = 0; a.text[i] && i < 32; ++i)
        e.text[i] = a.text[i];
    for (unsigned i = 0; a.name[i] && i < 20; ++i)
        e.name[i] = a.name[i];
    s_search.ads[a.id] = e;
}

// A literal's words as the outline prints them.
std::string Lit(const char16_t* text) {
    // Encodes the literal the same way as the expected texts, prints it, and keeps the part from
    // the first quote to the last, quotes included. The outline must contain a quote; without one
    // substr would throw.
    const std::string outline = CodedOutline(TextMakeCodedParams(8, {TextParamText(7, text)}));
    const size_t first = outline.find('\''), last = outline.rfind('\'');
    return outline.substr(first, last - first + 1);
}

// A count of 0 or 1 leaves no room for more than a terminator, so it is reported as an empty
// string and not passed to CodedOutline.
std::string TextOf(uint32_t frame) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(frame, &coded);
    return coded.Count() > 1 ? CodedOutline(coded.Data()) : "";
}
// Same as TextOf, for the multi-line text control, which has its own getter. The description child
// needs this one.
std::string MlTextOf(uint32_t frame) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(frame, &coded);
    return coded.Count() > 1 ? CodedOutline(coded.Data()) : "";
}
// Asks the text frame for its colour with message 71. A frame that does not answer leaves the
// result at 0.
uint32_t ColorOf(uint32_t text) {
    uint32_t color = 0;
    FrameSendMessage(text, 71, nullptr, &color);
    return color;
}

// Installs the fake tables around each test and offers short ways to drive a category and read it
// back. Frames are created under m_host, and the tests destroy them themselves before TearDown
// withdraws the sources.
class PtSearchTest : public GmAgentStatusTestBase {
protected:
    void SetUp() override {
        GmAgentStatusTestBase::SetUp();
        // Must come before any frame is created, since frames read prefs, ads and relations
        // through the sources. The static s_headers is not reset here; a test that records headers
        // clears it first.
        s_search = FakeSearch{};
        PtSearchSetSources(&s_fakeSearch);
        // Starts from the table in force, so the functions not replaced below keep their
        // behaviour.
        s_util = *PtUtilGetSources();
        s_util.territory = [] { return s_search.territory; };
        // With hero and extra counts at 0, the own party's size is ownSize alone. The size cases
        // add it to the ad's size and compare with the limit: 6 + 2 just reaches 8.
        s_util.memberCount = [](uint32_t) { return s_search.ownSize; };
        s_util.heroCount = [](uint32_t) { return 0u; };
        s_util.extraCount = [](uint32_t) { return 0u; };
        s_util.missionId = [] { return 1u; };
        s_util.maxPartySize = [](uint32_t) { return s_search.limit; };
        PtUtilSetSources(&s_util);
        s_roster = *GmPosseRosterGetSources();
        // Makes professions readable in the outlines: 905 is profession 5, 903 the henchman's
        // profession 3.
        s_roster.professionAbbrev = [](uint32_t profession) { return 900 + profession; };
        // Gives any agent primary 3, no secondary and, below, level 15, which is why the henchman
        // row expects 825(10=[903] 1=15).
        s_roster.professions = [](uint32_t, uint32_t* primary, uint32_t* secondary) {
            *primary = 3;
            *secondary = 0;
        };
        s_roster.level = [](uint32_t) { return 15u; };
        GmPosseRosterSetSources(&s_roster);
    }
    // Undoes SetUp in reverse: the tables are withdrawn first and the base class is torn down
    // last.
    void TearDown() override {
        GmPosseRosterSetSources(nullptr);
        PtUtilSetSources(nullptr);
        PtSearchSetSources(nullptr);
        GmAgentStatusTestBase::TearDown();
    }
    // The child code is 20 + type, so categories of different types can share the host. The type
    // travels as the pointer's value, not as an address, so nothing has to outlive the call. The
    // caller destroys the frame.
    uint32_t Category(uint32_t type = 0) {
        const uint32_t category =
            FrameCreate(m_host, 0, 20 + (int32_t)type, PtSearchPartyCategoryProc, (void*)(uintptr_t)type, nullptr);
        FrameMove(category, FrameVec2{0, 0}, FrameVec2{400, 300});
        return category;
    }
    // Passes the address of the word and returns the answer. The answer starts as 0xDEAD, so a
    // message nobody handled cannot pass for a result of 0 or for a real count.
    static uint32_t Send(uint32_t frame, uint32_t msgId, uint32_t word) {
        uint32_t answer = 0xDEAD;
        FrameSendMessage(frame, msgId, &word, &answer);
        return answer;
    }
    // The counts are preset to 0xDEAD for the same reason as in Send: a field left unwritten fails
    // the comparison.
    static PtSearchCategoryCounts Counts(uint32_t category) {
        PtSearchCategoryCounts counts = {0xDEAD, 0xDEAD};
        EXPECT_TRUE(PtSearchCategoryGetCounts(category, &counts));
        return counts;
    }
    static uint32_t List(uint32_t category) { return FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_LIST); }
    // An entry's child code is its advertisement id, cast to a signed value. That is why
    // 0x80000001, which turns negative, cannot be listed.
    static uint32_t Entry(uint32_t category, uint32_t id) { return FrameGetChild(List(category), (int32_t)id); }
    // The list's order, shown entries only: "3 1 2".
    static std::string Order(uint32_t category) {
        // Walks the siblings from first to last, so the string shows the list's actual order.
        // Hidden entries are skipped, which makes filtering and sorting visible in one comparison.
        std::string out;
        const uint32_t list = List(category);
        for (uint32_t c = FrameGetRelative(list, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(list, FRAME_REL_NEXT, c))
            if (FrameIsShown(c))
                out += (out.empty() ? "" : " ") + std::to_string(FrameGetCode(c));
        return out;
    }
    // The header's texts from here on, as outlines.
    static void RecordHeader(uint32_t category) {
        // Subclassing takes effect from this call, so texts the header received while the category
        // was being created are not recorded.
        FrameSubclass(FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_HEADER), HeaderRecorder, 0);
    }
    // Notes message 73 and then passes the message on to FrameDefProc, so the header still behaves
    // as usual. A call without a frame id is answered with 0 and not forwarded.
    static int32_t HeaderRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->frameId && hdr->msgId == 73 && msg)
            s_headers.push_back(CodedOutline((const char16_t*)msg));
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    // Static because HeaderRecorder is a static callback without an object. It therefore survives
    // from test to test and has to be cleared before use.
    static inline std::vector<std::string> s_headers;
};

// Follows the two counts through adds, failed removals, a real removal and ids that are refused.
// Nothing is filtered here, so total and unfiltered stay equal.
TEST_F(PtSearchTest, TheCountsFollowAddsAndRemovalsAndAMissingEntryIsNotRemoved) {
    for (uint32_t id : {1u, 2u, 3u})
        Advertise({id});
    const uint32_t category = Category();
    s_headers.clear();
    RecordHeader(category);
    for (uint32_t id : {1u, 2u, 3u})
        Send(category, PT_SEARCH_CATEGORY_MSG_ADD, id);
    // Adds neither a header text nor a second entry: the list below still holds three texts, one
    // for each loud add, and the total stays at 3.
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD_SILENT, 3); // silent, and listed already
    EXPECT_EQ((std::vector<std::string>{"57884(10=[57782] 1=1)", "57884(10=[57782] 1=2)", "57884(10=[57782] 1=3)"}),
              s_headers);
    EXPECT_EQ(3u, Counts(category).total);
    EXPECT_EQ(3u, Send(category, PT_SEARCH_CATEGORY_MSG_COUNT_SHOWN, 0));

    // Not in the category: nothing removed, the counts stay.
    Advertise({9});
    // Entry 9 has an advertisement but was never added to this category, so the answer is 0; id 0
    // gets the same answer. The counts must not drop on a failed removal.
    EXPECT_EQ(0u, Send(category, PT_SEARCH_CATEGORY_MSG_REMOVE, 9));
    EXPECT_EQ(0u, Send(category, PT_SEARCH_CATEGORY_MSG_REMOVE, 0));
    EXPECT_EQ(3u, Counts(category).total);
    EXPECT_EQ(3u, Counts(category).unfiltered);
    EXPECT_EQ(1u, Send(category, PT_SEARCH_CATEGORY_MSG_REMOVE, 2));
    EXPECT_EQ(0u, Send(category, PT_SEARCH_CATEGORY_MSG_REMOVE, 2)) << "gone already";
    EXPECT_EQ(2u, Counts(category).total);
    EXPECT_EQ(2u, Counts(category).unfiltered);
    EXPECT_EQ("1 3", Order(category));

    // The server's ids that cannot be listed: logged, nothing changes.
    LogCapture log;
    // Each of these three sends must log one line. The capture starts after the silent duplicate
    // above, so that one is not part of the count of 3.
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 1);          // twice
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 44);         // the party client has none
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 0x80000001); // no child code
    EXPECT_EQ(3u, g_logged.size());
    EXPECT_EQ(2u, Counts(category).total);
    EXPECT_EQ("1 3", Order(category));
    FrameDestroy(category);
}

// Entry 2 is the only one the filter may hide: its language differs and it has no relation.
// Entries 3 and 4 have the same foreign language but are kept by an invitation and a request.
TEST_F(PtSearchTest, TheLanguageFilterHidesOnlyInTerritoryTwoWithoutRelationOrPref) {
    // Language 1 is the district's; 2 is another.
    Advertise({1, 0, 1});
    Advertise({2, 0, 2});
    Advertise({3, 0, 2});
    Advertise({4, 0, 2});
    s_search.invites = {3};
    s_search.requests = {4};
    const struct {
        const char* what;
        int territory;
        uint32_t pref43;
        const char* shown;
    } cases[] = {
        // Shown in the sort's order: a request (4), an invitation (3), then neither.
        {"territory 2", 2, 0, "4 3 1"},
        {"pref 43 set: no language filter", 2, 1, "4 3 1 2"},
        {"another territory", 1, 0, "4 3 1 2"},
    };
    for (const auto& c : cases) {
        s_search.territory = c.territory;
        s_search.prefs[PT_SEARCH_PREF_NO_LANGUAGE_FILTER] = c.pref43;
        // A fresh category for each case, created after the territory and the pref are set, so no
        // earlier filter result carries over.
        const uint32_t category = Category();
        for (uint32_t id : {1u, 2u, 3u, 4u})
            Send(category, PT_SEARCH_CATEGORY_MSG_ADD_SILENT, id);
        EXPECT_EQ(c.shown, Order(category)) << c.what;
        // Derives the expected count from the expected order: "4 3 1" has two spaces, hence 3
        // shown. The total stays 4 because hidden entries remain listed.
        const uint32_t shown = (uint32_t)(std::count(c.shown, c.shown + strlen(c.shown), ' ') + 1);
        EXPECT_EQ(4u, Counts(category).total) << c.what;
        EXPECT_EQ(shown, Counts(category).unfiltered) << c.what;
        FrameDestroy(category);
    }

    // The pref changes under an open category: a re-filter recounts.
    s_search.territory = 2;
    // Starts with the filter off, so all four entries count as shown and the re-filter below has
    // something to hide.
    s_search.prefs[PT_SEARCH_PREF_NO_LANGUAGE_FILTER] = 1;
    const uint32_t category = Category();
    for (uint32_t id : {1u, 2u, 3u, 4u})
        Send(category, PT_SEARCH_CATEGORY_MSG_ADD, id);
    EXPECT_EQ(4u, Counts(category).unfiltered);
    s_headers.clear();
    RecordHeader(category);
    // Changing the stored pref does not notify the category; the REFILTER message is what makes it
    // look again. It leads to a single new header text, with 3 shown of 4.
    s_search.prefs[PT_SEARCH_PREF_NO_LANGUAGE_FILTER] = 0;
    Send(category, PT_SEARCH_CATEGORY_MSG_REFILTER, 0);
    EXPECT_EQ("4 3 1", Order(category));
    EXPECT_EQ(std::vector<std::string>{"57885(10=[57782] 1=3 2=4)"}, s_headers) << "fewer shown than listed";
    EXPECT_EQ(3u, Counts(category).unfiltered);
    // Removing a hidden entry takes it from the total only.
    EXPECT_EQ(1u, Send(category, PT_SEARCH_CATEGORY_MSG_REMOVE, 2));
    // Entry 2 was hidden already, so the total falls from 4 to 3 while the unfiltered count was 3
    // and stays there.
    EXPECT_EQ(3u, Counts(category).total);
    EXPECT_EQ(3u, Counts(category).unfiltered);
    // The relation ends: entry 3 is filtered now.
    s_search.invites.clear();
    // The members are the id, the bits to set and the mask to clear. The source's invitation is
    // removed as well, so source and entry agree that 3 has no relation; it then vanishes like
    // entry 2 did.
    const PtSearchState change = {3, 0, PT_SEARCH_STATE_ALL};
    FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_STATE, (void*)&change, nullptr);
    EXPECT_EQ("4 1", Order(category));
    EXPECT_EQ(2u, Counts(category).unfiltered);
    FrameDestroy(category);
}

// The relation decides first, then the ascending sequence. The pairs 4 and 7 (both relations,
// sequence 8) and 1 and 6 (none, sequence 5) have equal keys, so only a sort that keeps the order
// of adding passes.
TEST_F(PtSearchTest, EntriesSortByRelationThenSequenceAndEqualKeysKeepTheirOrder) {
    // id: relation, sequence
    const struct {
        uint32_t id;
        bool invite, request;
        uint32_t sequence;
    } ads[] = {
        {1, false, false, 5}, {2, true, false, 9},  {3, false, true, 7}, {4, true, true, 8},
        {5, false, false, 1}, {6, false, false, 5}, {7, true, true, 8},  {8, false, true, 2},
    };
    for (const auto& a : ads) {
        // The sequence is the eighth member of Ad, so the fields before it are spelled out with
        // their usual values.
        Advertise({a.id, 0, 1, 3, 2, 0, 0, a.sequence});
        if (a.invite)
            s_search.invites.insert(a.id);
        if (a.request)
            s_search.requests.insert(a.id);
    }
    const uint32_t category = Category();
    for (const auto& a : ads)
        Send(category, PT_SEARCH_CATEGORY_MSG_ADD_SILENT, a.id);
    // The language test reads a sorted order after silent adds alone; the explicit sort here must
    // not swap the equal pairs either.
    Send(category, PT_SEARCH_CATEGORY_MSG_SORT, 0);
    // Both (4 and 7 equal: as added), request only (8 before 3), invitation only, neither
    // (5, then 1 and 6 equal: as added).
    EXPECT_EQ("4 7 8 3 2 5 1 6", Order(category));
    FrameDestroy(category);
}

// Drives entry 1 through the relation states, then resets the category twice to show that the own
// mark moves from one entry to another and that old states go.
TEST_F(PtSearchTest, AResetMarksTheOwnEntryAndClearsTheStatesThatTheRelationsSet) {
    Advertise({1});
    Advertise({2});
    const uint32_t category = Category();
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 1);
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 2);
    const struct {
        // The steps build on each other: the mask's bits are cleared and the given bits set. From
        // 0 the state goes to 1, then 1 | 2 = 3, then 0, then 2, and the last step drops 2 and
        // sets 1. The image is the state minus 1, so -1 means no icon.
        uint32_t bits, mask;
        uint32_t state;
        int32_t image;
    } steps[] = {
        {PT_SEARCH_STATE_INVITE, 0, 1, 0},                       // it asked to join
        {PT_SEARCH_STATE_REQUEST, 0, 3, 2},                      // and the own party asked it
        {0, PT_SEARCH_STATE_ALL, 0, -1},                         // the requests ended
        {PT_SEARCH_STATE_REQUEST, 0, 2, 1},                      //
        {PT_SEARCH_STATE_INVITE, PT_SEARCH_STATE_REQUEST, 1, 0}, //
    };
    PtSearchPartyInfo info = {};
    for (const auto& s : steps) {
        const PtSearchState change = {1, s.bits, s.mask};
        FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_STATE, (void*)&change, nullptr);
        ASSERT_TRUE(PtSearchPartyGetInfo(Entry(category, 1), &info));
        EXPECT_EQ(s.state, info.state) << s.bits << " " << s.mask;
        EXPECT_EQ(s.image, info.iconImage);
        EXPECT_EQ(s.image >= 0, FrameIsShown(FrameGetChild(Entry(category, 1), PT_SEARCH_PARTY_CHILD_ICON)));
    }

    // The word is the id of the own advertisement. Entry 1 still has state 1 from the last step,
    // but the sources hold no invitation or request, so the reset brings it back to 0.
    Send(category, PT_SEARCH_CATEGORY_MSG_RESET, 2);
    ASSERT_TRUE(PtSearchPartyGetInfo(Entry(category, 1), &info));
    EXPECT_EQ(0u, info.state);
    EXPECT_EQ(0u, info.flags & PT_SEARCH_PARTY_FLAG_OWN);
    ASSERT_TRUE(PtSearchPartyGetInfo(Entry(category, 2), &info));
    EXPECT_EQ(PT_SEARCH_PARTY_FLAG_OWN, info.flags & PT_SEARCH_PARTY_FLAG_OWN);
    EXPECT_EQ(PT_SEARCH_COLOR_OWN, ColorOf(FrameGetChild(Entry(category, 2), PT_SEARCH_PARTY_CHILD_NAME)));
    // A second reset with another id must take the mark from entry 2 as well as give it to entry
    // 1; otherwise two rows would appear as the own one.
    Send(category, PT_SEARCH_CATEGORY_MSG_RESET, 1);
    ASSERT_TRUE(PtSearchPartyGetInfo(Entry(category, 2), &info));
    EXPECT_EQ(0u, info.flags & PT_SEARCH_PARTY_FLAG_OWN) << "the previous own entry is another's now";
    ASSERT_TRUE(PtSearchPartyGetInfo(Entry(category, 1), &info));
    EXPECT_EQ(PT_SEARCH_PARTY_FLAG_OWN, info.flags & PT_SEARCH_PARTY_FLAG_OWN);
    FrameDestroy(category);
}

// Covers the path from header and rows to the outside: the header's notices change the pref and
// the list, and presses on entries reach the host as notices.
TEST_F(PtSearchTest, TheHeaderStoresTheCollapsedPrefAndTheListPassesTheSelectionUp) {
    // The pref numbers do not simply count up from the type: type 0 has 39 and type 1 has 40, but
    // type 4 has 38. Type 5 has none.
    EXPECT_EQ(39u, PtSearchCategoryPref(0));
    EXPECT_EQ(38u, PtSearchCategoryPref(4));
    EXPECT_EQ(PT_SEARCH_CATEGORY_PREF_NONE, PtSearchCategoryPref(5));
    Advertise({1, 1});
    Advertise({2, 1});
    // Set before the category exists, because the stored value decides whether the list starts
    // hidden. Adding entries to the hidden list still works.
    s_search.prefs[40] = 1; // type 1 collapsed
    const uint32_t category = Category(1);
    EXPECT_FALSE(FrameIsShown(List(category)));
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 1);
    Send(category, PT_SEARCH_CATEGORY_MSG_ADD, 2);
    // Notice 6 from the header with a non-null word opens the list and stores 0; with null it
    // closes the list and stores 1. So the pref holds the collapsed state, the opposite of the
    // word.
    FrameNotifyParent(FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_HEADER), 6, (void*)1, nullptr);
    EXPECT_TRUE(FrameIsShown(List(category)));
    EXPECT_EQ(0u, s_search.prefs[40]);
    FrameNotifyParent(FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_HEADER), 6, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(List(category)));
    EXPECT_EQ(1u, s_search.prefs[40]);
    FrameNotifyParent(FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_HEADER), 6, (void*)1, nullptr);
    FrameLayoutPass();

    // A press selects its entry; a double press activates it; message 79 with 0 clears.
    s_heard.clear();
    // Drops the calls logged so far, so that only the selection changes made from here on are
    // compared.
    GmOwnerSeamCallsReset();
    Press(Entry(category, 2), false);
    EXPECT_EQ(1u, Send(category, PT_SEARCH_CATEGORY_MSG_SELECT_FIRST, 0));
    Send(category, PT_SEARCH_CATEGORY_MSG_SELECT, 0);
    Send(category, PT_SEARCH_CATEGORY_MSG_SELECT, 1);
    Press(Entry(category, 1), true);
    // Five selection notices (7, with 0 meaning none selected), then the activation (6). The
    // double press ends on entry 1, and its activation comes after the selection notices.
    EXPECT_EQ(
        (std::vector<std::string>{"notify 7 2", "notify 7 0", "notify 7 1", "notify 7 0", "notify 7 1", "notify 6 1"}),
        s_heard);
    // The highlight was told of each change; the colours follow.
    std::vector<std::string> seams;
    // Reads the log until it returns null and keeps the lines that begin with the selection
    // message. The 1 0 1 0 1 mirrors the notices 2, 0, 1, 0, 1: highlight on for an id, off for
    // none.
    for (unsigned i = 0; GmOwnerSeamCallGet(i); ++i)
        if (std::string(GmOwnerSeamCallGet(i)).rfind("GmCtlSelection.71", 0) == 0)
            seams.push_back(GmOwnerSeamCallGet(i));
    EXPECT_EQ((std::vector<std::string>{"GmCtlSelection.71 1", "GmCtlSelection.71 0", "GmCtlSelection.71 1",
                                        "GmCtlSelection.71 0", "GmCtlSelection.71 1"}),
              seams);
    EXPECT_EQ(PT_SEARCH_COLOR_SELECTED, ColorOf(FrameGetChild(Entry(category, 1), PT_SEARCH_PARTY_CHILD_NAME)));
    EXPECT_EQ(PT_SEARCH_COLOR, ColorOf(FrameGetChild(Entry(category, 2), PT_SEARCH_PARTY_CHILD_NAME)));
    FrameDestroy(category);
}

// Builds the entry frame on its own, without a category, first as a row and then as a tooltip, and
// compares the coded texts for differing districts, languages, sizes, marks and relations.
TEST_F(PtSearchTest, TheEntrysTextsInTheListAndInItsTooltip) {
    // The entry proc gets the address of this id, unlike the category, which gets its type as the
    // pointer's value. It therefore has to outlive the frame's creation.
    const uint32_t id = 5;
    const auto entry = [&](uint32_t styles) {
        const uint32_t frame = FrameCreate(m_host, styles, 30, PtSearchPartyProc, (void*)&id, nullptr);
        return frame;
    };
    // The description is a multi-line control and needs the other getter; the remaining children
    // use the plain one.
    const auto text = [](uint32_t frame, int32_t code) {
        return code == PT_SEARCH_PARTY_CHILD_DESCRIPTION ? MlTextOf(FrameGetChild(frame, code))
                                                         : TextOf(FrameGetChild(frame, code));
    };
    Advertise({id, 0, 1, 3, 2, 0, 0, 0, u"Ayla", u"Bring xp"});
    uint32_t frame = entry(0);
    // Traced from the ad: 902 is 900 + profession 2, 20 is the level, and parameter 8 carries the
    // leader's name as a literal.
    const std::string name = "1222(10=[825(10=[902] 1=20)] 8=" + Lit(u"Ayla") + ")";
    EXPECT_EQ(name, text(frame, PT_SEARCH_PARTY_CHILD_NAME));
    // Same district and language, not the own advertisement, territory 0.
    EXPECT_EQ("52270(10=[7101] 1=3)", text(frame, PT_SEARCH_PARTY_CHILD_DISTRICT));
    // The size, the limit and the heroes: 2 of 8 with 0 heroes.
    EXPECT_EQ("52271(1=2 2=8 3=0)", text(frame, PT_SEARCH_PARTY_CHILD_SIZE));
    EXPECT_EQ("8(10=[57736(7=" + Lit(u"Bring *p") + ")])", text(frame, PT_SEARCH_PARTY_CHILD_DESCRIPTION));
    EXPECT_EQ(std::vector<std::string>{"Bring xp at 2"}, s_search.filtered);
    FrameDestroy(frame);

    const struct {
        // Rows to compare when changing the size text: with one hero, size 1 plus the own 2
        // expects 57788, while 6 + 2 reaches the limit of 8 and expects 57790. The own
        // advertisement with size 6 keeps 52271, the text also used for size 2.
        const char* what;
        Ad ad;
        int territory;
        uint32_t ownSize, ownId;
        bool alt;
        const char* district;
        const char* size;
        std::string description;
    } cases[] = {
        {"another district, territory 2",
         {id, 0, 1, 4, 6, 0},
         2,
         2,
         0,
         false,
         "57761(10=[7101] 1=4)",
         "52272(1=6 2=8 3=0)",
         "8(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"here, territory 2, over the limit",
         {id, 0, 1, 3, 7, 2},
         2,
         2,
         0,
         false,
         "57762(10=[7101] 1=3)",
         "57792(1=7 2=8 3=2)",
         "8(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"another language",
         {id, 0, 2, 3, 1, 1},
         0,
         2,
         0,
         false,
         "52269(10=[7102] 1=3)",
         "57788(1=1 2=8 3=1)",
         "8(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"marked",
         {id, 0, 1, 3, 6, 1, 1},
         0,
         2,
         0,
         false,
         "52270(10=[7101] 1=3)",
         "57790(1=6 2=8 3=1)",
         "64056(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"marked in the alternate mode",
         {id, 0, 1, 3, 2, 0, 1},
         0,
         2,
         0,
         true,
         "52270(10=[7101] 1=3)",
         "52271(1=2 2=8 3=0)",
         "64057(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"the own, marked, full",
         {id, 0, 1, 3, 6, 0, 1},
         0,
         2,
         id,
         false,
         "52269(10=[7101] 1=3)",
         "52271(1=6 2=8 3=0)",
         "64898(10=[57736(7=" + Lit(u"Come along") + ")])"},
        {"no description, unmarked",
         {id, 0, 1, 3, 2, 0, 0, 0, u"Ayla", u""},
         0,
         2,
         0,
         false,
         "52270(10=[7101] 1=3)",
         "52271(1=2 2=8 3=0)",
         ""},
    };
    for (const auto& c : cases) {
        // Replaces the ad under the same id. The frame is created only after the ad and the state
        // are in place, because it makes its texts at creation.
        Advertise(c.ad);
        s_search.territory = c.territory;
        s_search.ownSize = c.ownSize;
        s_search.ownId = c.ownId;
        s_search.altMode = c.alt;
        frame = entry(0);
        EXPECT_EQ(c.district, text(frame, PT_SEARCH_PARTY_CHILD_DISTRICT)) << c.what;
        EXPECT_EQ(c.size, text(frame, PT_SEARCH_PARTY_CHILD_SIZE)) << c.what;
        // An empty description hides its child instead of showing an empty line, so its text is
        // compared only when one is expected.
        EXPECT_EQ(c.description.empty(), !FrameIsShown(FrameGetChild(frame, PT_SEARCH_PARTY_CHILD_DESCRIPTION)))
            << c.what;
        if (!c.description.empty()) {
            EXPECT_EQ(c.description, text(frame, PT_SEARCH_PARTY_CHILD_DESCRIPTION)) << c.what;
        }
        // ownId is either 0 or this entry's id in these cases, so a non-zero value is enough to
        // expect the own colour.
        EXPECT_EQ(c.ownId ? PT_SEARCH_COLOR_OWN : PT_SEARCH_COLOR,
                  ColorOf(FrameGetChild(frame, PT_SEARCH_PARTY_CHILD_NAME)))
            << c.what;
        FrameDestroy(frame);
    }

    // The tooltip: the long language name, the wrappers, the relation line.
    s_search.ownId = 0;
    s_search.territory = 0;
    s_search.ownSize = 2;
    s_search.altMode = false;
    // Three heroes, so the tooltip's size text is expected to be 57787 with 3=3.
    Advertise({id, 0, 1, 3, 2, 3});
    const struct {
        bool invite, request;
        std::string relation;
    } relations[] = {{false, false, ""},
                     {true, false, "57770(7=" + Lit(u"Ayla") + ")"},
                     {false, true, "57771(7=" + Lit(u"Ayla") + ")"},
                     {true, true, "57772(7=" + Lit(u"Ayla") + ")"}};
    for (const auto& r : relations) {
        // The relation is read from the sources when the tooltip is created, so the sets are
        // filled before entry() is called.
        s_search.invites.clear();
        s_search.requests.clear();
        if (r.invite)
            s_search.invites.insert(id);
        if (r.request)
            s_search.requests.insert(id);
        frame = entry(PT_SEARCH_PARTY_STYLE_TOOLTIP);
        // The tooltip has no icon and no highlight child at all; they are absent, not hidden.
        EXPECT_FALSE(FrameGetChild(frame, PT_SEARCH_PARTY_CHILD_ICON));
        EXPECT_FALSE(FrameGetChild(frame, PT_SEARCH_PARTY_CHILD_SELECTION));
        EXPECT_EQ(name, text(frame, PT_SEARCH_PARTY_CHILD_NAME));
        // The same district text as in the row, wrapped in 57776 and with the full language name:
        // 7000 + 1, where the row has 7100 + 1.
        EXPECT_EQ("57776(10=[52270(10=[7001] 1=3)])", text(frame, PT_SEARCH_PARTY_CHILD_DISTRICT));
        EXPECT_EQ("57778(10=[57787(1=2 2=8 3=3)])", text(frame, PT_SEARCH_PARTY_CHILD_SIZE));
        EXPECT_EQ("8(10=[57775(7=" + Lit(u"Come along") + ")])", text(frame, PT_SEARCH_PARTY_CHILD_DESCRIPTION));
        EXPECT_EQ(!r.relation.empty(), FrameIsShown(FrameGetChild(frame, PT_SEARCH_PARTY_CHILD_RELATION)));
        if (!r.relation.empty()) {
            EXPECT_EQ(r.relation, text(frame, PT_SEARCH_PARTY_CHILD_RELATION));
        }
        FrameDestroy(frame);
    }

    // The chat filter's level changes: the description is filtered again.
    frame = entry(0);
    // Creating the frame has already run the filter once. Clearing the record leaves just the call
    // caused by the broadcast.
    s_search.filtered.clear();
    FrameBroadcastMessage(PT_SEARCH_UI_MSG_CHAT_FILTER, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::string>{"Come along at 2"}, s_search.filtered);
    // An advertisement that went: the texts stay, a log line says so.
    s_search.ads.clear();
    // The capture must exist before the refresh is sent. The entry's source now answers null, and
    // the frame must keep its old texts instead of blanking them.
    LogCapture log;
    const uint32_t all = 0;
    FrameSendMessage(frame, PT_SEARCH_PARTY_MSG_REFRESH, (void*)&all, nullptr);
    EXPECT_EQ(name, text(frame, PT_SEARCH_PARTY_CHILD_NAME));
    EXPECT_FALSE(g_logged.empty());
    FrameDestroy(frame);
}

TEST_F(PtSearchTest, AServerTextThatFillsItsFieldIsReadWithinIt) {
    PartySearchEntry e = {};
    e.id = 7;
    // Fills the 32 units of text, and below the 20 of name, without a terminator, as a server text
    // of full length would arrive.
    for (char16_t& c : e.text)
        c = u'd';
    for (char16_t& c : e.name)
        c = u'n';
    // Non-zero on purpose: a read that runs past the field would pick up an extra character here
    // instead of stopping at a lucky zero.
    e.valueG = 0xAAAA; // the next field: never read as text
    PtSearchAd ad;
    PtSearchReadAd(&e, &ad);
    // Narrow stops only at a zero unit, so these exact lengths also show that PtSearchReadAd
    // terminates its copies.
    EXPECT_EQ(std::string(32, 'd'), Narrow(ad.text));
    EXPECT_EQ(std::string(20, 'n'), Narrow(ad.name));
}

// Runs the hero and henchman rows through the same steps, since they share child codes, messages,
// flags and colours and differ just in where the name text comes from.
TEST_F(PtSearchTest, HeroAndHenchmanRows) {
    CharCliHeroData named = {};
    named.hero = 4;
    named.level = 12;
    named.values[0] = 5;
    named.values[1] = 6;
    named.nameFlag = 1;
    // Fills the 20 units without a terminator; the expected text has exactly 20 letters.
    for (unsigned i = 0; i < 20; ++i)
        named.name[i] = u'k'; // unended
    // Keeps the custom name but clears nameFlag, so the row must follow the flag and show the
    // hero's standard name, 8000 + 9 = 8009. Without a second profession the text is 825 instead
    // of 826.
    CharCliHeroData plain = named;
    plain.hero = 9;
    plain.nameFlag = 0;
    plain.values[1] = 0;
    s_search.heroes = {{4, named}, {9, plain}};
    const struct {
        FrameProc proc;
        uint32_t id;
        std::string text;
    } rows[] = {
        {PtSearchHeroProc, 4, "1222(10=[826(10=[905] 11=[906] 1=12)] 8=" + Lit(u"kkkkkkkkkkkkkkkkkkkk") + ")"},
        {PtSearchHeroProc, 9, "1222(10=[825(10=[905] 1=12)] 11=[8009])"},
        {PtSearchHenchmanProc, 60, "1222(10=[825(10=[903] 1=15)] 11=[8(7=" + Lit(u"Hench") + ")])"},
    };
    for (const auto& r : rows) {
        // The id is passed as the pointer's value, as with the category type, not by address as
        // for the party entry.
        const uint32_t row = FrameCreate(m_host, 0, 40, r.proc, (void*)(uintptr_t)r.id, nullptr);
        FrameMove(row, FrameVec2{0, 0}, FrameVec2{200, PT_SEARCH_ROW_HEIGHT});
        EXPECT_EQ(r.text, TextOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_NAME))) << r.id;
        // The mark has its text from the start; being in the party only shows or hides it.
        EXPECT_EQ("57760", TextOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_MARK)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(row, PT_SEARCH_ROW_CHILD_MARK)));
        EXPECT_EQ(PT_SEARCH_ROW_HEIGHT, FrameCalcFitDims(row, FrameVec2{200, 0}).y);
        Send(row, PT_SEARCH_ROW_MSG_IN_PARTY, 1);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(row, PT_SEARCH_ROW_CHILD_MARK)));
        EXPECT_EQ(PT_SEARCH_ROW_FLAG_IN_PARTY, PtSearchRowGetFlags(row));
        EXPECT_EQ(PT_SEARCH_COLOR_OWN, ColorOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_NAME)));
        // Adds the selected flag next to the party flag, and the colour for both together differs
        // from either one's.
        FrameSendMessage(row, PT_SEARCH_ROW_MSG_SELECT, nullptr, nullptr);
        EXPECT_EQ(PT_SEARCH_ROW_FLAG_IN_PARTY | PT_SEARCH_ROW_FLAG_SELECTED, PtSearchRowGetFlags(row));
        EXPECT_EQ(PT_SEARCH_COLOR_OWN_SELECTED, ColorOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_NAME)));
        // Cleared in the order they were set, the party flag first while the row is still
        // selected, so each message must remove its own bit alone to end at 0.
        Send(row, PT_SEARCH_ROW_MSG_IN_PARTY, 0);
        FrameSendMessage(row, PT_SEARCH_ROW_MSG_DESELECT, nullptr, nullptr);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(row, PT_SEARCH_ROW_CHILD_MARK)));
        EXPECT_EQ(0u, PtSearchRowGetFlags(row));
        EXPECT_EQ(PT_SEARCH_COLOR, ColorOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_NAME)));
        FrameDestroy(row);
    }
    // A hero the pool lacks: logged, an empty name.
    LogCapture log;
    // Id 30 has a standard name in the fake table (it is below 38) but no hero data, so it is the
    // missing data that leads to the empty text "1" and the log line. The capture comes first
    // because the text is made at creation.
    const uint32_t row = FrameCreate(m_host, 0, 41, PtSearchHeroProc, (void*)(uintptr_t)30, nullptr);
    EXPECT_EQ("1", TextOf(FrameGetChild(row, PT_SEARCH_ROW_CHILD_NAME)));
    EXPECT_FALSE(g_logged.empty());
    FrameDestroy(row);
}

} // namespace PtSearchTestLocal
