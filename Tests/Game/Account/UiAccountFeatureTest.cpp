// The windows' account-feature kinds over the account client's reported features: the
// remaining counts each kind adds up, the reverse map, and kinds only a fault passes.
#include "Game/Ui/UiAccountFeature.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Tests/Game/Account/AccountCliTestSupport.h"

namespace UiAccountFeatureTestLocal {

using UiAccountFeatureTest = AccountCliTest;

// A feature's remaining count is its total less its used, and a kind adds up its features. Kind 3
// has features 2 and 44: (3 - 1) + (10 - 3) = 9. Feature 7 belongs to no kind, so its 50 must not
// appear in a count.
TEST_F(UiAccountFeatureTest, CountsAddTheKindsFeatures) {
    const struct {
        uint32_t feature, total, used;
    } reported[] = {{5, 4, 1}, {36, 2, 2}, {4, 9, 0}, {2, 3, 1}, {44, 10, 3}, {3, 1, 0}, {45, 6, 6}, {7, 50, 0}};
    for (const auto& r : reported)
        AccountCliFeatureUpdate(r.feature, r.total, r.used);
    const uint32_t expected[UI_ACCOUNT_FEATURE_KINDS] = {3, 0, 9, 7 + 2, 0 + 1};
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        EXPECT_EQ(expected[kind], UiAccountFeatureGetCount(kind)) << "kind " << kind;
}

// Two features can lead to one kind, as 2 and 44 do to kind 3. A feature of no kind gives
// UI_ACCOUNT_FEATURE_KINDS, which callers must check for, since the count and limit functions
// refuse it.
TEST_F(UiAccountFeatureTest, ReverseMap) {
    const struct {
        uint32_t feature, kind;
    } cases[] = {{2, 3}, {3, 4}, {4, 2}, {5, 0}, {36, 1}, {44, 3}, {45, 4}, {7, UI_ACCOUNT_FEATURE_KINDS},
                 {0, UI_ACCOUNT_FEATURE_KINDS}};
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, UiAccountFeatureKindOf(c.feature)) << "feature " << c.feature;
}

TEST_F(UiAccountFeatureTest, LimitIsTheTablesEntryOfTheLimitFeature) {
    // Kinds 3 and 4 take their limit from features 2 and 3 alone; 44 and 45 add to the count only.
    const uint32_t limitFeature[UI_ACCOUNT_FEATURE_KINDS] = {5, 36, 4, 2, 3};
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        EXPECT_EQ(ConstAccountGetFeature(limitFeature[kind]), UiAccountFeatureGetLimit(kind)) << "kind " << kind;
}

TEST(UiAccountFeatureDeathTest, KindsPastTheLastAreFaults) {
    // The valid kinds are 0 to 4, so 5 is the first one refused.
    EXPECT_DEATH(UiAccountFeatureGetCount(5), "kind < UI_ACCOUNT_FEATURE_KINDS");
    EXPECT_DEATH(UiAccountFeatureGetLimit(0xFFFFFFFF), "kind < UI_ACCOUNT_FEATURE_KINDS");
}

} // namespace UiAccountFeatureTestLocal
