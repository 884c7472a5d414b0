// The account's unlocks: PvP unlocks set, staged, committed and removed with their
// modifier lists, the hero and skill bits, and ids the table has no row for.
#include "Tests/Game/Account/AccountCliTestSupport.h"

#include "Game/Const/ConstItem.h"

namespace AccountCliUnlockTestLocal {

namespace {

using AccountCliUnlockTest = AccountCliTest;
using Words = std::vector<uint32_t>;

// Copies an unlock's committed modifiers into a vector, so a test compares values and holds no
// pointer into an array that a later Set may rearrange. An unlock without a record gives a count
// of 0 and so an empty list.
Words Committed(uint32_t unlock) {
    const uint32_t* words = nullptr;
    const uint32_t n = AccountCliPvpUnlockGetModifiers(unlock, &words);
    return Words(words, words + n);
}

// The name composer's calls so far, with their modifier lists.
struct NameCall {
    uint32_t unlock, displayFlags;
    Words modifiers;
};
// Copies each recorded call with its modifier words, so the result stays valid whatever is called
// next. SetUp resets the recorder, so entry 0 is the first call of the running test.
std::vector<NameCall> NameCalls() {
    const ItemCliStandInNameCall* calls = nullptr;
    const unsigned n = ItemCliStandInGetNameCalls(&calls);
    std::vector<NameCall> out;
    for (unsigned i = 0; i < n; ++i)
        out.push_back(
            {calls[i].unlock, calls[i].displayFlags, Words(calls[i].modifiers, calls[i].modifiers + calls[i].count)});
    return out;
}

// Silent unless the test passes 0; only a loud call is expected to send a UI message and have a
// name composed.
void Set(uint32_t unlock, const Words& modifiers, uint32_t silent = 1) {
    AccountCliPvpUnlockSet(unlock, silent, (uint32_t)modifiers.size(), modifiers.data());
}

// Staging takes no silent argument: the list stays out of the committed set until
// AccountCliPvpUnlockCommit.
void Stage(uint32_t unlock, const Words& modifiers) {
    AccountCliPvpUnlockStage(unlock, (uint32_t)modifiers.size(), modifiers.data());
}

TEST_F(AccountCliUnlockTest, SettingAnUnlockAgainKeepsOneRecordWithTheNewModifiers) {
    Set(7, {1, 2});
    Set(7, {3, 4}); // same count: in place
    ASSERT_EQ(1u, Ctx()->unlocks.pvpIndex.Count());
    EXPECT_EQ((Words{3, 4}), Committed(7));
    // Two words and not four: a list of equal length overwrites the old words, so repeating an
    // unlock does not grow the array.
    EXPECT_EQ(2u, Ctx()->unlocks.pvpModifiers.Count());
    Set(7, {5, 6, 7}); // another count: appended, the record points at them
    ASSERT_EQ(1u, Ctx()->unlocks.pvpIndex.Count());
    EXPECT_EQ((Words{5, 6, 7}), Committed(7));
    EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 7));
    EXPECT_TRUE(Messages().empty()); // silent
}

TEST_F(AccountCliUnlockTest, ANewUnlockIsAnnouncedWithItsNameFromItsModifiers) {
    Set(12, {0x100, 0x200}, 0);
    ASSERT_EQ(1u, Messages().size());
    // The recorder keeps one word of this message, the unlock id, because the others are text
    // pointers. The name is therefore checked through the composer's recorded call below.
    EXPECT_EQ(Msg(UI_MSG_ACCOUNT_PVP_UNLOCKED, 12), Messages()[0]);
    const std::vector<NameCall> calls = NameCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(12u, calls[0].unlock);
    EXPECT_EQ(1u, calls[0].displayFlags);
    EXPECT_EQ((Words{0x100, 0x200}), calls[0].modifiers);
}

TEST_F(AccountCliUnlockTest, RemovingAnUncommittedUnlockSaysNothing) {
    // Unlock 30 has no record yet, so there is nothing to remove and nothing to announce.
    AccountCliPvpUnlockRemove(30);
    EXPECT_TRUE(Messages().empty());
    Set(30, {9});
    Set(31, {8});
    AccountCliPvpUnlockRemove(30);
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, 30)}), Messages());
    EXPECT_FALSE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 30));
    EXPECT_TRUE(Committed(30).empty());
    // Unlock 30's list was set first, so its removal must leave the record of 31 still leading to
    // its own word, 8.
    EXPECT_EQ((Words{8}), Committed(31));
}

TEST_F(AccountCliUnlockTest, CommittingNothingEmptiesTheSetAndStillCompletesIt) {
    Set(4, {1});
    // Setting an unlock directly does not complete the set; only a commit does.
    EXPECT_FALSE(AccountCliPvpUnlocksComplete());
    // A commit replaces the committed set by the staged one instead of merging them. Nothing is
    // staged here, so unlock 4 goes too.
    AccountCliPvpUnlockCommit();
    EXPECT_EQ(0u, AccountCliPvpUnlockGetBits()->Count());
    EXPECT_EQ(0u, Ctx()->unlocks.pvpIndex.Count());
    EXPECT_TRUE(AccountCliPvpUnlocksComplete());
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_PVP_UNLOCKS_COMMITTED)}), Messages());
}

TEST_F(AccountCliUnlockTest, StagedRecordsCommitSortedWithTheLaterRecordOfAnIdStanding) {
    // Staged out of order and with id 7 twice, so the commit has both to sort and to drop a
    // duplicate.
    Stage(7, {70});
    Stage(3, {30, 31});
    Stage(7, {71, 72, 73});
    EXPECT_FALSE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 3)); // staged only
    AccountCliPvpUnlockCommit();
    // Three staged records become two: the first record of 7, with its single word 70, gives way
    // to the later one with three words.
    ASSERT_EQ(2u, Ctx()->unlocks.pvpIndex.Count());
    EXPECT_EQ(3u, Ctx()->unlocks.pvpIndex[0].id);
    EXPECT_EQ(7u, Ctx()->unlocks.pvpIndex[1].id);
    EXPECT_EQ((Words{30, 31}), Committed(3));
    EXPECT_EQ((Words{71, 72, 73}), Committed(7));
    EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 3));
    EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 7));
    // The commit uses up the staged records, so a later commit does not bring them back.
    EXPECT_EQ(0u, Ctx()->unlocks.stagedIndex.Count());
    // The committed index is searchable: a removal finds its record.
    AccountCliPvpUnlockRemove(3);
    EXPECT_TRUE(Committed(3).empty());
    EXPECT_EQ((Words{71, 72, 73}), Committed(7));
}

TEST_F(AccountCliUnlockTest, TheNameOfAnUncommittedUnlockUsesTheRowsDefaults) {
    Set(20, {0x55, 0x66});
    // Both pointers start out non-null, so the null description below can only come from the call.
    const char16_t* name = u"x";
    const char16_t* description = u"y";
    AccountCliPvpUnlockGetName(20, 3, &name, &description);
    // Unlock 21 was never set, so this call has to take its modifiers from the table row.
    AccountCliPvpUnlockGetName(21, 3, &name, &description);
    EXPECT_NE(nullptr, name) << "the item client composes the name";
    EXPECT_EQ(nullptr, description);
    const std::vector<NameCall> calls = NameCalls();
    // The silent Set composed no name, so the two calls are those of AccountCliPvpUnlockGetName
    // alone.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((Words{0x55, 0x66}), calls[0].modifiers);
    EXPECT_EQ(3u, calls[0].displayFlags);
    // The row's defaults: the list of the table row, up to its terminator.
    Words defaults;
    // A row with a null list leaves the defaults empty, and the composer must then get an empty
    // list as well.
    for (const uint32_t* w = ConstItemPvpGetUnlock(21)->list; w && *w != 0xC0000000u; ++w)
        defaults.push_back(*w);
    EXPECT_EQ(21u, calls[1].unlock);
    EXPECT_EQ(defaults, calls[1].modifiers);
}

// Each change of count appends a new list and leaves the old words unused, so the array has to be
// compacted now and then. Without that it would hold 3, 5, 6, 8 and then 9 words, and at i = 3
// only 4 are in use, which breaks the bound of 8.
TEST_F(AccountCliUnlockTest, AlternatingCountsKeepTheModifierArrayWithinTwiceItsUse) {
    Set(2, {1, 2, 3});
    for (uint32_t i = 0; i < 1000; ++i) {
        const Words words = i % 2 ? Words{i} : Words{i, i + 1};
        Set(9, words);
        uint32_t used = 0;
        for (const AccountCliUnlockIndex& record : Ctx()->unlocks.pvpIndex)
            used += record.count;
        ASSERT_LE(Ctx()->unlocks.pvpModifiers.Count(), 2 * used) << i;
        ASSERT_EQ(words, Committed(9)) << i;
        // Unlock 2 is not touched in the loop, so this catches a compaction that moves its words
        // without moving its record's start along.
        ASSERT_EQ((Words{1, 2, 3}), Committed(2)) << i;
    }
}

TEST_F(AccountCliUnlockTest, UnlockIdsWithoutATableRowAreLoggedAndIgnored) {
    // Loud on purpose: if the id got through, a message or a name call would show up in the last
    // two checks.
    Set(ITEM_PVP_UNLOCK_COUNT, {1}, 0);
    Stage(ITEM_PVP_UNLOCK_COUNT + 5, {1});
    // The count is 390, as the logged ids show, so the highest valid id is 389. An empty modifier
    // list still sets the unlock's bit.
    Set(ITEM_PVP_UNLOCK_COUNT - 1, {}, 1); // the last row is fine
    EXPECT_TRUE(Logged("AccountCli: PvpUnlockSet (unlock 390)"));
    EXPECT_TRUE(Logged("AccountCli: PvpUnlockStage (unlock 395)"));
    EXPECT_FALSE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), ITEM_PVP_UNLOCK_COUNT));
    EXPECT_EQ(0u, Ctx()->unlocks.stagedIndex.Count());
    EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), ITEM_PVP_UNLOCK_COUNT - 1));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(NameCalls().empty());
}

TEST_F(AccountCliUnlockTest, HeroAndSkillBitsWithSilentAndLoudMessages) {
    AccountCliHeroUnlock(5, 2, 0xAA, 0xBB, 1);
    AccountCliSkillUnlock(100, 1);
    EXPECT_TRUE(Take().empty()); // silent: the bits only
    EXPECT_TRUE(BitArrayTestBit(AccountCliHeroUnlockGetBits(), 5));
    EXPECT_TRUE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 100));

    AccountCliHeroUnlock(6, 2, 0xAA, 0xBB, 0);
    AccountCliSkillUnlock(101, 0);
    AccountCliHeroLock(40); // never set: still announced
    AccountCliSkillLock(100);
    // The messages come in call order. The hero message carries all four values of its call, and
    // Take has already removed whatever came before.
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_HERO_UNLOCKED, 6, 2, 0xAA, 0xBB),
                                        Msg(UI_MSG_ACCOUNT_SKILL_UNLOCKED, 101, 0), Msg(UI_MSG_ACCOUNT_HERO_LOCKED, 40),
                                        Msg(UI_MSG_ACCOUNT_SKILL_LOCKED, 100)}),
              Take());
    EXPECT_FALSE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 100));
}

TEST_F(AccountCliUnlockTest, ReplacedBitArraysHoldExactlyTheGivenWords) {
    // Bit 3000 lies far beyond the two words given next, so it survives if the new words are
    // merged into the old array instead of replacing it.
    AccountCliSkillUnlock(3000, 1);
    const uint32_t skills[] = {0x1, 0x80000000};
    AccountCliSkillSetBits(2, skills);
    EXPECT_TRUE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 0));
    // The top bit of the second word is bit 32 + 31 = 63.
    EXPECT_TRUE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 63));
    EXPECT_FALSE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 3000));
    AccountCliSkillSetBits(0, nullptr); // every skill locked
    // With no words left, each of these ids lies past the end of the array and must read as
    // locked.
    for (unsigned skill = 0; skill < 3433; ++skill)
        ASSERT_FALSE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), skill)) << skill;
    const uint32_t heroes[] = {0x6};
    AccountCliHeroSetBits(1, heroes);
    EXPECT_TRUE(BitArrayTestBit(AccountCliHeroUnlockGetBits(), 1));
    EXPECT_TRUE(BitArrayTestBit(AccountCliHeroUnlockGetBits(), 2));
    // Each replacement sends one message without values, the empty one included. The first skill
    // unlock was silent and adds none.
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_SKILL_BITS), Msg(UI_MSG_ACCOUNT_SKILL_BITS),
                                        Msg(UI_MSG_ACCOUNT_HERO_BITS)}),
              Take());
}

} // namespace

} // namespace AccountCliUnlockTestLocal
