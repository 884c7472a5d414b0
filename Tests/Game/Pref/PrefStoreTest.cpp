// Preference store: setters and what they announce, strict values, the chat filter,
// window records and positions, key bindings and the mapped value prefs.
#include "Tests/Game/Pref/PrefTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <string>

namespace PrefStoreTestLocal {

namespace {

// Points at a vector local to the running test, which owns it. While it is null the sink drops
// what it receives.
std::vector<std::u16string>* s_logLines;
void LogSink(int, const char16_t* text) {
    if (s_logLines)
        s_logLines->push_back(text);
}

// Flags are compared as true or false, not by number. Setting 2 over 1 changes nothing: the 1
// stays, no message is sent and the account is not dirty. Setting 2 over 0 is a change, and the 2
// is stored and announced as given.
TEST_F(PrefTest, FlagKeepsItsValueWhileItsTruthStays) {
    const unsigned set = 18, clear = 22; // account flags with defaults 1 and 0
    ASSERT_EQ(PrefGetFlag(set), 1u);
    PrefSetFlag(set, 2);
    EXPECT_EQ(PrefGetFlag(set), 1u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));

    PrefSetFlag(clear, 2);
    EXPECT_EQ(PrefGetFlag(clear), 2u);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].messageId, (uint32_t)UI_MSG_PREF_FLAG);
    EXPECT_EQ(Messages()[0].words[0], clear);
    EXPECT_EQ(Messages()[0].words[1], 2u);
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));
}

// A value is looked up in the pref's table and kept as an index: 2 is at index 3. 7 is not in the
// table, so index 0 is taken, whose value is -1. The message carries the index, 0, and not the
// value.
TEST_F(PrefTest, EnumValueOutsideTheTableSelectsTheFirst) {
    const unsigned uiScale = 6; // values -1, 0, 1, 2
    PrefSetEnum(uiScale, 2);
    EXPECT_EQ(PrefGetEnumIndex(uiScale), 3u);
    PrefSetEnum(uiScale, 7);
    EXPECT_EQ(PrefGetEnumIndex(uiScale), 0u);
    EXPECT_EQ(PrefGetEnum(uiScale), -1);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].messageId, (uint32_t)UI_MSG_PREF_ENUM);
    EXPECT_EQ(messages[1].words[0], uiScale);
    EXPECT_EQ(messages[1].words[1], 0u);
    // The same index again sends nothing.
    PrefSetEnum(uiScale, 9);
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(PrefTest, StrictValueOutOfRangeIsLoggedAndFatal) {
    // The death: the assertion after the log line.
    EXPECT_ASSERT_DEATH(PrefSetValue(PREF_VALUE_VOL_MUSIC, 150), "clampedValue == clientValue");

    // The line, seen with the assertion captured.
    std::vector<std::u16string> lines;
    s_logLines = &lines;
    ASSERT_TRUE(LogAddSink(LogSink));
    {
        // The capture lasts to the end of this block, so that PrefSetValue returns after its
        // assertion and the log line can be examined.
        AssertCapture capture;
        PrefSetValue(PREF_VALUE_VOL_MUSIC, 150);
        EXPECT_TRUE(capture.Saw("clampedValue == clientValue"));
    }
    // The sink is removed and the pointer cleared before the test ends, because the vector is
    // destroyed with it and a later log line would write to it.
    LogRemoveSink(LogSink);
    s_logLines = nullptr;
    bool found = false;
    // Looks for the text anywhere in any line, since other messages may be logged in between. 150
    // is above the maximum of 100, so the clamped figure is the minimum, 0.
    for (const auto& line : lines)
        found |=
            line.find(u"Pref: Client value out of range (pref: 27, value: 150, clamped: 0)") != std::u16string::npos;
    EXPECT_TRUE(found);

    // The store itself clamps silently.
    PrefResetForTests();
    PrefInitialize();
    PrefStoreValue(PREF_VALUE_VOL_MUSIC, 150, true);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 0u);
}

// Values differ from flags and enums here: setting the value already held still sends a message.
// It does not mark the location dirty, though, so no flush is due.
TEST_F(PrefTest, UnchangedValueIsStillAnnouncedButNotDirty) {
    const uint32_t volume = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, volume);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].messageId, (uint32_t)UI_MSG_PREF_VALUE);
    EXPECT_EQ(Messages()[0].words[0], (uint32_t)PREF_VALUE_VOL_MUSIC);
    EXPECT_EQ(Messages()[0].words[1], volume);
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_LOCAL));
    // Sixty seconds is well past both flush delays, 3 seconds for values and 30 for windows, so a
    // write wrongly scheduled would have happened by now.
    Advance(60000);
    EXPECT_TRUE(Writes().empty());
}

// String 0 is compared without case, so the second spelling counts as no change and the first
// stays. String 1 is case-sensitive, so "ABC" replaces "abc". String 0 belongs to the local
// location and string 1 to the account, hence the two dirty checks.
TEST_F(PrefTest, StringsSendNothingAndEmailIgnoresCase) {
    PrefSetString(0, u"Player@Example.org");
    PrefSetString(0, u"player@example.ORG");
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"Player@Example.org");
    PrefSetString(1, u"abc");
    PrefSetString(1, u"ABC");
    EXPECT_EQ(std::u16string(PrefGetString(1)), u"ABC");
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_LOCAL));
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));
    // At most 255 characters are kept.
    std::u16string longText(400, u'x');
    PrefSetString(2, longText.c_str());
    EXPECT_EQ(std::u16string(PrefGetString(2)).size(), 255u);
}

// The level is kept in two flags: level 0 sets flag 3, level 2 sets flag 2, level 1 sets neither.
// Territories 5 and 6 make the level read 3 whatever the flags hold, and leave the flags alone:
// level 0 with territory 6 keeps flag 3 set but reads 3.
TEST_F(PrefTest, ChatFilterMatrix) {
    struct Case {
        unsigned level;
        int territory;
        uint32_t flag2, flag3;
        unsigned reads;
    } cases[] = {
        {0, -1, 0, 1, 0}, {1, -1, 0, 0, 1}, {2, -1, 1, 0, 2}, {1, 5, 0, 0, 3},
        {1, 6, 0, 0, 3},  {0, 6, 0, 1, 3},  {2, 1, 1, 0, 2},
    };
    for (const Case& c : cases) {
        // Starting from level 2 shows that a lower level clears flag 2 again, rather than finding
        // it clear already.
        PrefSetChatFilterLevel(2); // start from a set flag 2
        PrefSetChatFilterLevel(c.level);
        GcAccountLoginForTests(c.territory);
        EXPECT_EQ(PrefGetFlag(2) != 0, c.flag2 != 0) << c.level << " " << c.territory;
        EXPECT_EQ(PrefGetFlag(3) != 0, c.flag3 != 0) << c.level << " " << c.territory;
        EXPECT_EQ(PrefGetChatFilterLevel(), c.reads) << c.level << " " << c.territory;
        // Undoes the login, so that this row's territory does not decide what the next one reads.
        GcAccountResetForTests();
    }
}

// Five setter calls must give exactly five messages, in call order. Window messages carry a
// pointer to the record, the others the pref and its new index or value.
TEST_F(PrefTest, EverySetterAnnouncesItsKind) {
    PrefWindow window = {1, 10, 20, 30, 40};
    PrefSetWindow(3, &window);
    PrefSetWindowVisible(3, 0);
    PrefSetFlag(22, 1);
    PrefSetEnum(0, 2);
    PrefSetValue(2, 4);
    const auto m = Messages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].messageId, (uint32_t)UI_MSG_PREF_WINDOW);
    EXPECT_EQ(m[0].words[0], 3u);
    PrefWindow stored;
    PrefGetWindow(3, &stored);
    // Both messages point to the same live record, so a receiver reading late sees the newest
    // state. The first was sent with flags 1, yet reading through its pointer now gives 0.
    EXPECT_EQ(m[0].pointerWord, m[1].pointerWord); // the stored record itself
    EXPECT_EQ(((const PrefWindow*)m[1].pointerWord)->flags, 0u);
    EXPECT_EQ(stored.flags, 0u);
    EXPECT_EQ(m[1].messageId, (uint32_t)UI_MSG_PREF_WINDOW);
    EXPECT_EQ(m[2].messageId, (uint32_t)UI_MSG_PREF_FLAG);
    EXPECT_EQ(m[3].messageId, (uint32_t)UI_MSG_PREF_ENUM);
    EXPECT_EQ(m[3].words[1], 2u);
    EXPECT_EQ(m[4].messageId, (uint32_t)UI_MSG_PREF_VALUE);
    EXPECT_EQ(m[4].words[0], 2u);
    EXPECT_EQ(m[4].words[1], 4u);
}

// Coordinates are rounded before they are compared: 0.4 and -0.4 round to 0, so the window still
// counts as default and nothing is sent. 0.6 rounds to 1 and is a real move.
TEST_F(PrefTest, WindowsCompareByRoundedCoordinates) {
    EXPECT_TRUE(PrefIsWindowDefault(0));
    PrefWindow nearly = {3, 0.4f, -0.4f, 0.2f, 0.0f};
    PrefSetWindow(0, &nearly);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(PrefIsWindowDefault(0));
    PrefWindow moved = {3, 0.6f, 0, 0, 0};
    PrefSetWindow(0, &moved);
    EXPECT_FALSE(PrefIsWindowDefault(0));
    PrefResetWindow(0);
    EXPECT_TRUE(PrefIsWindowDefault(0));
    PrefWindow def;
    PrefGetWindow(60, &def);
    EXPECT_EQ(def.flags, 2u); // hidden by default
}

TEST_F(PrefTest, WindowAnchorsMapBothWays) {
    struct Case {
        uint32_t anchor;
        uint32_t bits; // window flag bits 1 to 5
    } cases[] = {
        {FRAME_ANCHOR_FORM, 0x2},
        {FRAME_ANCHOR_LEFT, 0x4},
        {FRAME_ANCHOR_TOP, 0x8},
        {FRAME_ANCHOR_RIGHT, 0x10},
        {FRAME_ANCHOR_BOTTOM, 0x20},
        {FRAME_ANCHOR_FORM | FRAME_ANCHOR_RIGHT, 0x12},
        {0x1F, 0x3E},
        {0, 0},
    };
    // Window 60 starts hidden; give it visibility and a high bit that merging keeps.
    PrefWindow start = {0x41 | 0x3E, 1, 2, 3, 4};
    PrefSetWindow(60, &start);
    for (const Case& c : cases) {
        // The position's fields run left, bottom, right, top, unlike the window record's. Four
        // different numbers make a swapped pair visible.
        FramePosition position = {c.anchor, 10.f, 40.f, 30.f, 20.f}; // left, bottom, right, top
        PrefWindow merged;
        PrefGetWindowMerged(60, &position, &merged);
        EXPECT_EQ(merged.flags, 0x41u | c.bits) << c.anchor;
        EXPECT_EQ(merged.left, 10.f);
        EXPECT_EQ(merged.top, 20.f);
        EXPECT_EQ(merged.right, 30.f);
        EXPECT_EQ(merged.bottom, 40.f);
        FramePosition back;
        // The way back takes the anchor bits alone. Visibility and the high bit, 0x41, must not
        // appear in the anchor flags.
        PrefWindowToPosition(&merged, &back);
        EXPECT_EQ(back.anchorFlags, c.anchor) << c.anchor;
        EXPECT_EQ(back.left, 10.f);
        EXPECT_EQ(back.top, 20.f);
        EXPECT_EQ(back.right, 30.f);
        EXPECT_EQ(back.bottom, 40.f);
    }
}

TEST_F(PrefTest, KeyBindingsReachTheFrames) {
    uint32_t table[KEYS];
    uint32_t identity[KEYS];
    for (uint32_t i = 0; i < KEYS; ++i)
        identity[i] = i;
    uint32_t keys[KEYS];
    // A copy, because the test changes an entry below and the setter has to compare it with
    // bindings that are still the old ones.
    MemCopy(keys, PrefGetKeyBindings(), sizeof(keys));
    EXPECT_EQ(MemCmp(keys, ConstKeyGetDefaultBindings(), sizeof(keys)), 0);
    EXPECT_EQ(PrefSetKeyBindings(KEYS, keys), 0); // unchanged: nothing sent
    // The frames still map each key to itself: setting equal bindings returns 0 and publishes no
    // table.
    ASSERT_TRUE(FrameGetKeyRemapTable(KEYS, table));
    EXPECT_EQ(MemCmp(table, identity, sizeof(table)), 0);
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));

    keys[5] = 77;
    // One changed entry is enough: the call returns 1, the frames get the new table with 77 at key
    // 5, and the account becomes dirty.
    EXPECT_EQ(PrefSetKeyBindings(KEYS, keys), 1);
    ASSERT_TRUE(FrameGetKeyRemapTable(KEYS, table));
    EXPECT_EQ(table[5], 77u);
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));

    // A new login puts the defaults back and republishes them.
    PrefResetAccountChar();
    ASSERT_TRUE(FrameGetKeyRemapTable(KEYS, table));
    EXPECT_EQ(MemCmp(table, ConstKeyGetDefaultBindings(), KEYS * 4), 0);
    // The count has to be KEYS exactly; one fewer asserts, so part of a table cannot be set.
    EXPECT_ASSERT_DEATH(PrefSetKeyBindings(KEYS - 1, keys), "count == KEYS");
}

// ---- mapped values (the UI's tables: 17 maps 3 -> 7, 4 -> 3, 1 -> 1; 0 maps 1 -> 0, 0 -> 1) ----

std::vector<std::pair<uint32_t, uint32_t>> Pairs() {
    // Copies the pairs out in the order the store holds them, without sorting, so that comparisons
    // also check that order.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const PrefMapping* pairs = PrefGetMappingPairs();
    for (unsigned i = 0; i < PrefGetMappingCount(); ++i)
        out.push_back({pairs[i].internalValue, pairs[i].storedValue});
    return out;
}

using Pairs_t = std::vector<std::pair<uint32_t, uint32_t>>;

// The pairs in the store's order: ascending by pref id.
Pairs_t ById(Pairs_t pairs) {
    // Pairs sort by their first member, the pref id. Expected lists go through here so that tests
    // need not know which id is smaller.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The getter returns the internal value, while a pair records the stored form only where the two
// differ. Sort method 3 adds a pair with 7, 4 changes it to 3, and 1, which stores as 1, removes
// it.
TEST_F(PrefTest, MappedValueKeepsTheInternalValueAndPairsItsStoredForm) {
    const unsigned sort = PREF_VALUE_SKILL_LIST_SORT_METHOD, tourn = PREF_VALUE_AUTO_TOURN_PARTY_SORT;
    const uint32_t sortId = PrefGetValueInfo(sort).id, tournId = PrefGetValueInfo(tourn).id;
    // The defaults: the sort method's 0 stores as itself, the tournament sort's 1 as 0.
    EXPECT_EQ(PrefGetValue(tourn), 1u);
    EXPECT_EQ(Pairs(), (Pairs_t{{tournId, 0}}));

    PrefStoreValue(sort, 3, true);
    EXPECT_EQ(PrefGetValue(sort), 3u);
    EXPECT_EQ(Pairs(), ById({{tournId, 0}, {sortId, 7}})) << "the array stays sorted by id";
    EXPECT_EQ(PrefGetStoredValue(sort), 7u);
    PrefStoreValue(sort, 4, true); // an existing pair is updated
    EXPECT_EQ(Pairs(), ById({{tournId, 0}, {sortId, 3}}));
    PrefStoreValue(tourn, 0, true);
    EXPECT_EQ(Pairs(), ById({{tournId, 1}, {sortId, 3}}));

    // A value that stores as itself removes the pair.
    PrefStoreValue(sort, 1, true);
    EXPECT_EQ(Pairs(), (Pairs_t{{tournId, 1}}));
    EXPECT_EQ(PrefGetStoredValue(sort), 1u);
    // A pref without a mapping has no pair, so its stored value is simply its value.
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_VOL_MUSIC), PrefGetValue(PREF_VALUE_VOL_MUSIC));
}

// The table is read backwards here: stored 7 gives 3 and stored 3 gives 4. 2 and 0 come back as
// themselves, and 99, which has no entry, gives 0.
TEST_F(PrefTest, StoredValueGoesBackThroughTheTable) {
    const unsigned sort = PREF_VALUE_SKILL_LIST_SORT_METHOD;
    struct Case {
        uint32_t stored;
        uint32_t internal;
    } cases[] = {{7, 3}, {3, 4}, {2, 2}, {0, 0}, {99, 0}, {6, 7}};
    for (const Case& c : cases) {
        // Puts a known value in first, so a row that wrote nothing would leave 2 and fail, except
        // in the row that expects 2.
        PrefStoreValue(sort, 2, false);
        PrefSetStoredValue(sort, c.stored, false);
        EXPECT_EQ(PrefGetValue(sort), c.internal) << c.stored;
    }
    // Unmapped values pass through.
    PrefSetStoredValue(PREF_VALUE_VOL_MUSIC, 33, false);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 33u);
}

// Flags 22 and 49 return to 0. Flag 20 survives because it is local, and flag 17 although it
// belongs to the account. The pair made by sort method 3 must go with its value, leaving just the
// one the defaults bring.
TEST_F(PrefTest, ResetBringsAccountAndCharacterDefaultsBackAndKeepsLocal) {
    PrefSetFlag(22, 1); // account
    PrefSetFlag(49, 1); // character
    PrefSetFlag(20, 1); // local "AutoHideUi"
    PrefSetFlag(17, 1); // account, kept at login
    PrefStoreValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3, true);
    PrefResetAccountChar();
    EXPECT_EQ(PrefGetFlag(22), 0u);
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_EQ(PrefGetFlag(20), 1u);
    EXPECT_EQ(PrefGetFlag(17), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    EXPECT_EQ(Pairs(), (Pairs_t{{PrefGetValueInfo(PREF_VALUE_AUTO_TOURN_PARTY_SORT).id, 0}})) << "the defaults' pairs";
}

TEST_F(PrefTest, LocalDefaultsFollowTheUserAndTheAdapter) {
    // The adapter has to be set before PrefInitialize, which works out the defaults from it.
    // 0x808100 is 0x800000, 0x8000 and 0x100 together, the hardware and both shader bits, so 128
    // MiB gives reflections 2, terrain 3, shadows 2 and post-processing on.
    GrTestSetAdapter(true, 0x808100, 128u << 20);
    Leave();
    PrefResetForTests();
    PrefInitialize();
    Enter();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 2u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 2);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 0u);
    EXPECT_EQ(PrefGetValue(3), 18u);
    EXPECT_EQ(PrefGetValue(4), 7u);
    EXPECT_EQ(PrefGetValue(38), 2u);
    EXPECT_EQ(PrefGetEnum(3), 3);
    // Defaults taken from the machine are not changes by the user, so no location may be due for a
    // flush after start-up.
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        EXPECT_FALSE(PrefIsDirty(location));
}

TEST_F(PrefTest, GettersBeforeInitialisationAreGuarded) {
    Leave();
    PrefResetForTests();
    EXPECT_ASSERT_DEATH(PrefGetFlag(0), "s_initialized");
    EXPECT_ASSERT_DEATH(PrefSetEnum(0, 1), "s_initialized");
    // Initialises and enters again, so the test ends with the store in the state it began with.
    PrefInitialize();
    Enter();
}

} // namespace

} // namespace PrefStoreTestLocal
