// The weapon state of a character's hand items, as a table over every main-hand type,
// with the shield's off-hand rule; and equipping an item the item client does not
// report.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Game/AgentView/AvSoundLocal.h"
#include "Game/Item/Cli/ItemCliLocal.h"

#include <gtest/gtest.h>

namespace AvCharLookTestLocal {

TEST(AvCharLookTest, WeaponStateFollowsTheMainHandTable) {
    struct Case {
        uint32_t main, off, variant;
        uint8_t style, soundClass;
    };
    const uint8_t byDamage = (uint8_t)AvSoundKindFromDamage(3);
    const Case cases[] = {
        {2, 46, 0, 2, 2},   {5, 46, 0, 4, 1},   {6, 46, 0, 6, 0},   {6, 46, 1, 3, 0},   {15, 46, 0, 3, 3},
        {22, 46, 0, 7, byDamage}, {26, 46, 0, 8, byDamage}, {27, 46, 0, 2, 7}, {28, 46, 0, 5, 0},
        {42, 46, 0, 5, 0},  {32, 46, 0, 9, 4},  {35, 46, 0, 10, 5}, {36, 46, 0, 11, 6}, {46, 46, 0, 0, 0},
        {12, 46, 0, 0, 0},
        // A shield in the off hand: style 1, except under types 22 and 36.
        {2, 24, 0, 1, 2},   {22, 24, 0, 7, byDamage}, {36, 24, 0, 11, 6}, {46, 24, 0, 1, 0}, {5, 24, 0, 1, 1},
    };
    for (const Case& c : cases) {
        uint8_t style = 0xFF, soundClass = 0xFF;
        AvCharWeaponState(c.main, c.off, c.variant, 3, &style, &soundClass);
        EXPECT_EQ(style, c.style) << c.main << " " << c.off << " " << c.variant;
        EXPECT_EQ(soundClass, c.soundClass) << c.main << " " << c.off << " " << c.variant;
    }
}

class AvCharLookViewTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
    }
    void TearDown() override {
        if (m_agents)
            AvShutdown();
        m_agents.reset();
        ModelPreloadShutdown(); // a preload holds its archive file open
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        AvCharActTest::TearDown();
    }
    static void Item(uint32_t itemId, uint32_t type) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), itemId, 1000, type, 0, 0, 0, 0, 0, 0, &existed));
    }
};

// A sword and a shield set the style through the equip action; an unreported item is
// logged with the agent and changes nothing; unequipping the shield gives the sword's
// style back.
TEST_F(AvCharLookViewTest, EquippingHandItemsSetsTheWeaponState) {
    IAgentView::CCharView* view = Char(5);
    ASSERT_TRUE(view);
    Item(7, 2);
    Item(8, 24);
    AvCharEquip(view, 0, 7);
    EXPECT_EQ(view->m_weaponStyle, 2);
    EXPECT_EQ(view->m_weaponType, 2);
    AvCharEquip(view, 1, 8);
    EXPECT_EQ(view->m_weaponStyle, 1);
    AvCharEquip(view, 1, 99);
    EXPECT_EQ(LogCount("(AgentId=5) equipped unreported item #99"), 1u);
    EXPECT_EQ(view->m_offhandType, 24);
    AvCharUnequip(view, 1);
    EXPECT_EQ(view->m_offhandType, 46);
    EXPECT_EQ(view->m_weaponStyle, 2);
}

} // namespace AvCharLookTestLocal
