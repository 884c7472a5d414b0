// The account's features and promotions on a clock the tests set: the remaining-time
// rule, the warning thresholds, the order in which promotions are shown, and what a
// reset forgets.
#include "Tests/Game/Account/AccountCliTestSupport.h"

namespace AccountCliPromotionTestLocal {

namespace {

using AccountCliPromotionTest = AccountCliTest;

TEST_F(AccountCliPromotionTest, FeatureGettersAnswerZeroForUsedUpAndUnknownFeatures) {
    struct Case {
        uint32_t feature, total, used, remaining;
    } const cases[] = {
        {1, 5, 5, 0},  // used = total
        {2, 5, 7, 0},  // used > total
        {3, 10, 4, 6}, // some left
        {131, 0, 0, 0},
    };
    for (const Case& c : cases)
        AccountCliFeatureUpdate(c.feature, c.total, c.used);
    for (const Case& c : cases) {
        EXPECT_EQ(c.remaining, AccountCliFeatureGetRemaining(c.feature)) << c.feature;
        EXPECT_EQ(c.total, AccountCliFeatureGetTotal(c.feature)) << c.feature;
    }
    EXPECT_EQ(0u, AccountCliFeatureGetRemaining(77)); // never reported
    EXPECT_EQ(0u, AccountCliFeatureGetTotal(77));
    EXPECT_EQ(Msg(UI_MSG_ACCOUNT_FEATURE, 2, 5, 7), Messages()[1]);
}

TEST_F(AccountCliPromotionTest, ASecondReportOfAFeatureReplacesTheFirst) {
    AccountCliFeatureUpdate(40, 3, 1);
    AccountCliFeatureUpdate(9, 1, 0);
    AccountCliFeatureUpdate(40, 9, 2);
    ASSERT_EQ(2u, Ctx()->features.Count());
    EXPECT_EQ(9u, Ctx()->features[0].id); // kept sorted
    EXPECT_EQ(40u, Ctx()->features[1].id);
    EXPECT_EQ(7u, AccountCliFeatureGetRemaining(40));
    EXPECT_EQ(9u, AccountCliFeatureGetTotal(40));
}

TEST_F(AccountCliPromotionTest, ASecondPromotionIsSilentUntilTheFirstGoesThenShownAfresh) {
    AccountCliPromotionAdd(1, 100, 5000);
    AccountCliPromotionAdd(2, 600, 9000);
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_PROMOTION_FIRST, 1, 100, 5000, kStart + 5000)}), Take());
    EXPECT_EQ(1u, AccountCliPromotionGetFirst());

    SetNow(kStart + 50);
    AccountCliPromotionRemove(1);
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_PROMOTION_REMOVED, 1),
                                        Msg(UI_MSG_ACCOUNT_PROMOTION_FIRST, 2, 600, 8950, kStart + 9000)}),
              Take());
    EXPECT_EQ(2u, AccountCliPromotionGetFirst());
    EXPECT_EQ(kStart + 50 + 600, Ctx()->promotions[0].showEnd); // restarted at removal

    AccountCliPromotionRemove(7); // unknown: nothing
    AccountCliPromotionUpdate(7, 1);
    EXPECT_TRUE(Take().empty());
}

// Thresholds the remaining time is already below are marked without a warning; an
// update warns once for each threshold passed since. With 100 seconds the 60-second
// threshold is still ahead, so at 20 seconds left both 60 and 30 are announced; with 50
// seconds only the 30-second one is.
TEST_F(AccountCliPromotionTest, PassedThresholdsAreMarkedAndALaterUpdateWarnsForTheRest) {
    struct Case {
        uint32_t left, warnedAtAdd;
        unsigned warnings; // at 20 seconds left
    } const cases[] = {{100, 0x0F, 2}, {50, 0x1F, 1}, {3000, 0x00, 6}};
    for (const Case& c : cases) {
        AccountCliReset();
        SetNow(kStart);
        AccountCliPromotionAdd(3, c.left, c.left);
        EXPECT_EQ(c.warnedAtAdd, Ctx()->promotions[0].warned) << c.left;
        Take();
        SetNow(kStart + c.left - 20);
        AccountCliPromotionUpdate(3, c.left);
        EXPECT_EQ(std::vector<UiMsgRecord>(c.warnings, Msg(UI_MSG_ACCOUNT_PROMOTION_WARNING, 3, 20, 0)), Take())
            << c.left;
        EXPECT_EQ(0x3Fu, Ctx()->promotions[0].warned);
        AccountCliPromotionUpdate(3, c.left);
        EXPECT_TRUE(Take().empty());
    }
}

TEST_F(AccountCliPromotionTest, SeveralThresholdsPassedAtOnceWarnOnceEachWithTheSameTime) {
    AccountCliPromotionAdd(4, 4000, 4000);
    Take();
    SetNow(kStart + 3750); // 250 left: 2700, 1800, 600 and 300 are passed
    AccountCliPromotionUpdate(4, 4000);
    const std::vector<UiMsgRecord> expected(4, Msg(UI_MSG_ACCOUNT_PROMOTION_WARNING, 4, 250, 0));
    EXPECT_EQ(expected, Take());
}

TEST_F(AccountCliPromotionTest, AnUpdateOnlyEverShortensTheShowing) {
    AccountCliPromotionAdd(5, 100, 5000);
    AccountCliPromotionUpdate(5, 500);
    EXPECT_EQ(100u, Ctx()->promotions[0].showSeconds);
    EXPECT_EQ(kStart + 100, Ctx()->promotions[0].showEnd);
    SetNow(kStart + 10);
    AccountCliPromotionUpdate(5, 50);
    EXPECT_EQ(50u, Ctx()->promotions[0].showSeconds);
    EXPECT_EQ(kStart + 60, Ctx()->promotions[0].showEnd);
}

TEST_F(AccountCliPromotionTest, AnotherRecordsRemainingTimeIsBoundByItsShowSeconds) {
    AccountCliPromotionAdd(1, 100, 5000);
    AccountCliPromotionAdd(6, 45, 5000); // second: min(5000, 45) is below 60
    EXPECT_EQ(0x1Fu, Ctx()->promotions[1].warned);
}

// Removing the first promotion while the next one has already ended announces 0
// seconds left, not the unsigned difference (about 4 billion).
TEST_F(AccountCliPromotionTest, AnEndedPromotionIsAnnouncedWithNoTimeLeft) {
    AccountCliPromotionAdd(1, 100, 5000);
    AccountCliPromotionAdd(2, 100, 30);
    Take();
    SetNow(kStart + 100);
    AccountCliPromotionRemove(1);
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_PROMOTION_REMOVED, 1),
                                        Msg(UI_MSG_ACCOUNT_PROMOTION_FIRST, 2, 100, 0, kStart + 30)}),
              Take());
}

TEST_F(AccountCliPromotionTest, ResetForgetsTheConnectionAndKeepsTheAccount) {
    AccountCliFeatureUpdate(3, 10, 4);
    AccountCliPromotionAdd(1, 100, 5000);
    const uint32_t modifiers[] = {11, 12};
    AccountCliPvpUnlockStage(5, 2, modifiers);
    AccountCliPvpUnlockCommit();
    AccountCliPvpUnlockStage(6, 2, modifiers);
    AccountCliSkillUnlock(40, 1);
    AccountCliHeroUnlock(2, 0, 0, 0, 1);
    Take();

    AccountCliReset();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(ACCOUNT_CLI_PROMOTION_NONE, AccountCliPromotionGetFirst());
    EXPECT_EQ(0u, AccountCliFeatureGetRemaining(3));
    EXPECT_EQ(0u, AccountCliFeatureGetTotal(3));
    EXPECT_EQ(0u, Ctx()->unlocks.stagedIndex.Count());
    EXPECT_EQ(0u, Ctx()->unlocks.stagedModifiers.Count());
    EXPECT_FALSE(BitArrayTestBit(&Ctx()->unlocks.stagedBits, 6));
    EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 5));
    EXPECT_TRUE(AccountCliPvpUnlocksComplete());
    EXPECT_TRUE(BitArrayTestBit(AccountCliSkillUnlockGetBits(), 40));
    EXPECT_TRUE(BitArrayTestBit(AccountCliHeroUnlockGetBits(), 2));
}

} // namespace

} // namespace AccountCliPromotionTestLocal
