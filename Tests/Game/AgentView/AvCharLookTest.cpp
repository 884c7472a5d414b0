// The weapon state of a character's hand items, as a table over every main-hand type,
// with the shield's off-hand rule; and equipping an item the item client does not
// report.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Game/AgentView/AvSoundLocal.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Base/Rtl/File.h"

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

TEST(AvCharLookTest, ArmourClassMapsItemClassFlagsToSoundBits) {
    struct Case {
        uint32_t flags, bits;
    };
    for (const Case& c : {Case{0x1, 0x1}, Case{0x80, 0x80}, Case{0x100, 0x100}, Case{0x10, 0x20}, Case{0x8, 0x40},
                          Case{0x400, 0x4}, Case{0x800, 0x2}, Case{0x2000, 0x10}, Case{0x4000, 0x200},
                          Case{0x18, 0x60}, Case{0, 8}, Case{0x2, 8}, Case{0x10000, 8}, Case{0x10010, 0x20}})
        EXPECT_EQ(AvCharArmourBits(c.flags), c.bits) << std::hex << c.flags;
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
        ModelPurgeUnused();     // the models of files the archive lacks stay cached till then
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

// The links of a view as {kind, file id} pairs, in order.
std::vector<std::pair<uint32_t, std::u16string>> Links(IAgentView::CCharView* view) {
    std::vector<std::pair<uint32_t, std::u16string>> links;
    for (IAgentView::LinkObject* link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link)) {
        char16_t name[64] = {};
        if (link->model[0])
            ModelGetFileName(link->model[0], 64, name);
        links.push_back({link->kind, name});
    }
    return links;
}

std::u16string FileName(uint32_t fileId) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    return path;
}

// The replacement kinds (status bits 16..23, with the second field in bits 24..30) and
// the holstered state link the listed files at the listed kinds and set the style.
TEST_F(AvCharLookViewTest, WeaponLooksLinkTheirFiles) {
    IAgentView::CCharView* view = Char(5);
    ASSERT_TRUE(view);
    Item(7, 2);  // a sword
    Item(9, 27); // another type of kind 3
    Item(10, 5);
    struct Case {
        uint32_t item, status;
        uint8_t style;
        std::vector<std::pair<uint32_t, std::u16string>> links;
    };
    const Case cases[] = {
        {7, 1u << 16, 11, {{9, FileName(369360)}}},
        {7, 2u << 16, 1, {{9, FileName(369359)}, {10, FileName(369356)}}},
        {7, 3u << 16, 1, {{9, FileName(14392)}}},
        {10, 3u << 16, 4, {}}, // kind 3 for other types: nothing more
        {7, 4u << 16, 9, {{9, FileName(14392)}, {8, FileName(158394)}}},
        {7, 5u << 16, 2, {{9, FileName(14392)}}},
        {7, (5u << 16) | (1u << 24), 2, {{9, FileName(14392)}, {8, FileName(175885)}}},
        {7, (5u << 16) | (2u << 24), 9, {{9, FileName(14392)}, {8, FileName(230701)}}},
        {9, (5u << 16) | (2u << 24), 2, {{9, FileName(14392)}}}, // the second field's 2 only for type 2
        {7, 0x8000, 2, {{9, FileName(153621)}}},
        {10, 0x8000, 4, {{8, FileName(153624)}}},
    };
    for (const Case& c : cases) {
        view->m_dataVisible.status = 0;
        AvCharRemoveAllLinks(view, true, AV_LINK_EXCEPT_NONE);
        AvCharSetWeaponState(view, c.item, 0);
        view->m_dataVisible.status = c.status;
        if (c.status & 0x7FFF0000)
            AvCharApplyWeaponLookNow(view);
        else
            AvCharApplyHolsteredLook(view);
        EXPECT_EQ(Links(view), c.links) << c.item << " " << std::hex << c.status;
        EXPECT_EQ(view->m_weaponStyle, c.style) << c.item << " " << std::hex << c.status;
    }
}

// A dead character takes no new links; a death keeps its auras and lets the rest go.
TEST_F(AvCharLookViewTest, ADeadCharacterKeepsOnlyItsAuras) {
    IAgentView::CCharView* view = Char(5);
    ASSERT_TRUE(view);
    ASSERT_TRUE(AvCharAttachLink(view, 1, 3, 272500, 1.0f, 0));
    ASSERT_TRUE(AvCharAttachLink(view, 2, 0, 14930, 1.0f, 0));
    ASSERT_TRUE(AvCharAttachLink(view, 9, 0, 14392, 1.0f, 0));
    EXPECT_EQ(AvCharAttachLink(view, 1, 3, 272500, 1.0f, AV_LINK_FLAG_EXISTING), view->m_linkList.Head())
        << "an existing link answers";
    AvCharSetStatus(5, CHAR_STATUS_DEAD);
    Frame(0.1f);
    ASSERT_TRUE(view->IsDead());
    EXPECT_EQ(Links(view), (std::vector<std::pair<uint32_t, std::u16string>>{{1, FileName(272500)}}));
    EXPECT_FALSE(AvCharAttachLink(view, 2, 0, 14930, 1.0f, 0));
    EXPECT_EQ(view->m_linkList.Head() ? view->m_linkList.Next(view->m_linkList.Head()) : nullptr, nullptr);
}

} // namespace AvCharLookTestLocal
