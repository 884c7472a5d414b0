// The hero and pet stores: the pool and the activated heroes kept in step, the copies
// the windows read after a record is gone, the refusals of messages that contradict the
// stores (each a log line, nothing changed), the forgetting of an agent, and the look a
// pool hero takes from the controlled player (equipment, costume and headgear sets).
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Item/ItemTestItems.h"

#include "Game/Const/ConstHero.h"
#include "Game/Const/Programmer/ConstCostume.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace CharCliHeroTestLocal {

// Five zeros, passed both as items and as dyes for a hero that is added without a look.
constexpr uint32_t kNoLook[5] = {};

// The UI messages of the stores with the first words of their records.
class CharCliHeroTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        if (HasFatalFailure())
            return;
        // The old recorder is destroyed before the new one is built; a plain assignment would
        // construct the new one while the old still existed. The number beside each message is how
        // many words of its record are kept. For a hero these are hero, agent, inventory and AI
        // mode. Where it is 0 the tests still see one word, the pet's agent.
        m_recorder.reset();
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_HERO_ACTIVATED, 4},
            {UI_MSG_HERO_ADDED, 4},
            {UI_MSG_HERO_AI_MODE, 4},
            {UI_MSG_HERO_DEACTIVATED, 4},
            {UI_MSG_HERO_DISABLED, 4},
            {UI_MSG_HERO_ENABLED, 4},
            {UI_MSG_HERO_POOL_VALUE, 4},
            {UI_MSG_HERO_VALUE, 4},
            {UI_MSG_HERO_COMMAND_POINT, 4},
            {UI_MSG_PET_ADDED, 2},
            {UI_MSG_PET_REMOVED, 0},
            {UI_MSG_PET_AI_MODE, 2},
            {UI_MSG_PET_VALUE, 2},
            {UI_MSG_PET_RENAMED, 0},
        });
        // Lines logged during the set-up are dropped, so a test finds only what its own calls
        // logged.
        g_logged.clear();
    }
    void TearDown() override {
        ItemTestReset();
        CharCliTest::TearDown();
    }
    // A pool hero as message 114 adds it: level, five values, disabled.
    static void Pool(uint32_t hero, uint32_t level = 5, uint32_t disabled = 0) {
        // The array follows the order of the message: level first, the five values next, the
        // disabled mark last. values[3] of a pool hero made here is therefore 4, which later tests
        // rely on.
        const uint32_t values[7] = {level, 1, 2, 3, 4, 5, disabled};
        HeroDataAdd(hero, values, 0, kNoLook, kNoLook, nullptr);
    }
    // Swaps the recorded messages out, so each call returns only what was sent since the previous
    // one. Tests also call it without using the result, to discard the messages of their
    // preparation.
    std::vector<CharUiMessage> Take() {
        std::vector<CharUiMessage> out;
        out.swap(Messages());
        return out;
    }
    // The recorder keeps plain words, so a float is compared by its bit pattern. Copying the bytes
    // avoids reading a float through an integer pointer.
    static uint32_t Bits(float f) {
        uint32_t w;
        memcpy(&w, &f, 4);
        return w;
    }
};

TEST_F(CharCliHeroTest, ActivatingTwiceLogsAndKeepsTheFirstRecord) {
    Pool(3);
    Pool(4);
    Take();
    HeroActivate(3, 10, 100, 1);
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_HERO_ACTIVATED, {3, 10, 100, 1}}}));
    // Activated heroes are keyed by agent: agent 10 is taken, so hero 4 is refused although it is
    // in the pool and free itself. No UI message goes out for a refusal.
    HeroActivate(4, 10, 200, 2);
    EXPECT_TRUE(Logged("HeroActivate (hero 4, agent 10, inventoryId 200, aiMode 2): Hero already activated"));
    EXPECT_TRUE(Take().empty());
    const CharCliHero* active = CharCliHeroGet(10);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->hero, 3u);
    EXPECT_EQ(active->inventory, 100u);
    // Both coordinates are infinite until a point is ordered, so (0, 0) remains a real
    // destination.
    EXPECT_TRUE(std::isinf(active->commandPoint.x) && std::isinf(active->commandPoint.y)) << "no point ordered";
    EXPECT_EQ(CharCliHeroDataGet(3)->agent, 10u);
    EXPECT_EQ(CharCliHeroDataGet(4)->agent, 0u) << "the refused hero's pool record stays free";
    EXPECT_EQ(CharCliHeroGetCount(), 1u);
}

TEST_F(CharCliHeroTest, DeactivationBroadcastsACopyThatStillNamesTheHero) {
    Pool(3);
    Pool(4);
    HeroActivate(3, 10, 100, 1);
    HeroActivate(4, 11, 101, 2);
    Take();
    // The record of agent 11 moves into the gap before the broadcast: only a copy
    // still names hero 3.
    HeroDeactivate(10);
    // With the record of agent 11 moved into the freed place, a pointer to the old record would
    // now read {4, 11, 101, 2}.
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_HERO_DEACTIVATED, {3, 10, 100, 1}}}));
    EXPECT_EQ(CharCliHeroGet(10), nullptr);
    EXPECT_EQ(CharCliHeroDataGet(3)->agent, 0u);
    // The move must not disturb the link from the pool: hero 4 still names agent 11.
    EXPECT_EQ(CharCliHeroDataGet(4)->agent, 11u);
    HeroDeactivate(10);
    EXPECT_TRUE(Logged("HeroDeactivate (agent 10): Hero not activated"));
    EXPECT_TRUE(Take().empty());
}

// Left open: a hero activated (or deactivated) without its pool record goes on, and no
// pool record is touched; the gap is a log line.
TEST_F(CharCliHeroTest, AHeroOutsideThePoolIsActivatedAndLogged) {
    // Only hero 4 is in the pool, so the lookup for hero 3 finds nothing. Hero 4 is there to show
    // that no other record is linked in its place.
    Pool(4);
    HeroActivate(3, 10, 0, 0);
    EXPECT_TRUE(Logged("HeroActivate (hero 3, agent 10): charHeroData"));
    ASSERT_TRUE(CharCliHeroGet(10));
    EXPECT_EQ(CharCliHeroDataGet(4)->agent, 0u);
    g_logged.clear();
    HeroDeactivate(10);
    EXPECT_TRUE(Logged("HeroDeactivate (agent 10, hero 3): charHeroData"));
    EXPECT_EQ(CharCliHeroGet(10), nullptr);
}

TEST_F(CharCliHeroTest, PoolRecordsFromMessages114And115) {
    const uint32_t values[7] = {20, 1, 2, 3, 4, 5, 1};
    const uint32_t items[5] = {0x20001, 2, 3, 4, 5}, dyes[5] = {6, 7, 8, 9, 10};
    // Both messages go through the same function; 114 passes a zero name flag, an empty look and a
    // null name.
    HeroDataAdd(7, values, 0, kNoLook, kNoLook, nullptr);                                  // 114
    HeroDataAdd(8, values, 1, items, dyes, u"A name of more than nineteen characters"); // 115
    const CharCliHeroData* plain = CharCliHeroDataGet(7);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->level, 20u);
    EXPECT_EQ(std::vector<uint32_t>(plain->values, plain->values + 5), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(CharCliHeroIsDisabled(7));
    EXPECT_EQ(plain->nameFlag, 0u);
    EXPECT_EQ(plain->name[0], 0) << "114 carries no name";
    // The OR is zero only if the item and the dye are both zero.
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(plain->items[k] | plain->dyes[k], 0u) << "114 carries no look";
    const CharCliHeroData* named = CharCliHeroDataGet(8);
    ASSERT_TRUE(named);
    // The text is cut, not refused: "A name of more than" is exactly 19 characters long.
    EXPECT_EQ(Narrow(named->name), "A name of more than") << "19 characters";
    EXPECT_EQ(named->items[0], 0x20001u);
    EXPECT_EQ(named->dyes[4], 10u);
    // A second add keeps the first record.
    const uint32_t other[7] = {30};
    // The refused record has level 30 and zeros elsewhere; the level of 20 checked below shows
    // that nothing of it was merged into the first.
    HeroDataAdd(7, other, 0, kNoLook, kNoLook, nullptr);
    EXPECT_TRUE(Logged("HeroDataAdd (hero 7, level 30): Hero already added"));
    EXPECT_EQ(CharCliHeroDataGet(7)->level, 20u);
    // Pool records come in hero order, whatever the arrival order.
    Pool(2);
    // The heroes arrived as 7, 8, 2 and must be listed as 2, 7, 8.
    std::vector<uint32_t> order;
    uint32_t it = 0;
    while (const CharCliHeroData* data = CharCliHeroDataEnum(&it))
        order.push_back(data->hero);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 7, 8}));
    // A missing hero reads as not disabled, so a caller that needs to know whether the hero exists
    // must ask CharCliHeroDataGet.
    EXPECT_FALSE(CharCliHeroIsDisabled(99)) << "not in the pool";
}

TEST_F(CharCliHeroTest, PoolOperationsOnAMissingHeroLogAndChangeNothing) {
    struct Case {
        const char* name;
        void (*op)(uint32_t hero);
        uint32_t ui;
        uint32_t flags, value3; // of hero 3 afterwards
        const char* log;        // for hero 9, not in the pool
    };
    // The rows share hero 3 and build on each other: 117 sets the flag, 118 clears it again, and
    // 120 then changes values[3] from 4 to 77 with the flag still clear. Reordering them changes
    // the expected flags.
    const Case cases[] = {
        {"117", [](uint32_t h) { HeroDisable(h); }, UI_MSG_HERO_DISABLED, CHAR_HERO_FLAG_DISABLED, 4,
         "HeroDisable (hero 9): Hero not in hero pool"},
        {"118", [](uint32_t h) { HeroEnable(h); }, UI_MSG_HERO_ENABLED, 0, 4, "HeroEnable (hero 9): Hero not in hero pool"},
        {"120", [](uint32_t h) { HeroSetPoolValue(h, 77); }, UI_MSG_HERO_POOL_VALUE, 0, 77,
         "HeroSetPoolValue (hero 9): Hero not in hero pool"},
    };
    Pool(3);
    for (const Case& c : cases) {
        Take();
        c.op(3);
        const std::vector<CharUiMessage> ui = Take();
        ASSERT_EQ(ui.size(), 1u) << c.name;
        EXPECT_EQ(ui[0].id, c.ui) << c.name;
        EXPECT_EQ(ui[0].words[0], 3u) << c.name << ": the pool record";
        EXPECT_EQ(CharCliHeroDataGet(3)->flags, c.flags) << c.name;
        EXPECT_EQ(CharCliHeroDataGet(3)->values[3], c.value3) << c.name;
        c.op(9);
        EXPECT_TRUE(Logged(c.log)) << c.name;
        EXPECT_TRUE(Take().empty()) << c.name;
        // An operation on a missing hero must not create its record.
        EXPECT_EQ(CharCliHeroDataGet(9), nullptr) << c.name;
    }
}

TEST_F(CharCliHeroTest, AiModeAndValueReachAnAgentThatIsBothHeroAndPet) {
    Pool(3);
    HeroActivate(3, 10, 0, 0);
    // Agent 10 is now both hero and pet, agent 12 is a pet only, and agent 13, used at the end, is
    // in neither store.
    PetAdd(10, 1, u"Wolf", 0, 0, 0);
    PetAdd(12, 1, u"Cat", 0, 0, 0);
    Take();
    HeroPetSetAiMode(10, 2); // 97
    // One call updates both stores and announces the hero first. The mode is the fourth word of
    // the hero record but the second of the pet record.
    EXPECT_EQ(Take(),
              (std::vector<CharUiMessage>{{UI_MSG_HERO_AI_MODE, {3, 10, 0, 2}}, {UI_MSG_PET_AI_MODE, {10, 2}}}));
    HeroPetSetValue(10, 9); // 98
    const std::vector<CharUiMessage> ui = Take();
    ASSERT_EQ(ui.size(), 2u);
    EXPECT_EQ(ui[0].id, UI_MSG_HERO_VALUE);
    EXPECT_EQ(ui[1], (CharUiMessage{UI_MSG_PET_VALUE, {10, 9}}));
    EXPECT_EQ(CharCliHeroGet(10)->value, 9u);
    CharCliPet pet;
    ASSERT_TRUE(CharCliPetGet(10, &pet));
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(pet.value, 9u);
    HeroPetSetAiMode(12, 1);
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_PET_AI_MODE, {12, 1}}})) << "a pet only";
    HeroPetSetAiMode(13, 1);
    // An agent in neither store gets no message at all.
    EXPECT_TRUE(Take().empty()) << "neither";
}

TEST_F(CharCliHeroTest, ACommandPointNeedsAnActivatedHero) {
    Pool(3);
    HeroActivate(3, 10, 0, 0);
    Take();
    CommandMoveToPoint(10, CharCliPoint{100.5f, -20, 2, 0});
    // The words are the agent, x and y as float bits, and the plane.
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_HERO_COMMAND_POINT, {10, Bits(100.5f), Bits(-20), 2}}}));
    EXPECT_EQ(CharCliHeroGet(10)->commandPoint.x, 100.5f);
    CommandMoveToPoint(11, CharCliPoint{1, 2, 0, 0});
    // The log line is checked in two pieces, so the formatting of the numbers between them is left
    // free.
    EXPECT_TRUE(Logged("CommandMoveToPoint (agent 11, point 1.0"));
    EXPECT_TRUE(Logged("Hero not activated"));
    EXPECT_TRUE(Take().empty());
}

TEST_F(CharCliHeroTest, PetsAddRenameAndRemove) {
    // The arguments are agent, owner, name, two values and AI mode; the UI record carries the
    // agent and the mode.
    PetAdd(20, 5, u"Wolf", 1, 2, 0);
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_PET_ADDED, {20, 0}}}));
    PetAdd(20, 6, u"Bear", 3, 4, 1);
    EXPECT_TRUE(Logged("PetAdd (agent 20, aiMode 1): Pet already added"));
    EXPECT_EQ(CharCliPetGetOwner(20), 5u) << "the first record stays";
    PetRename(21, u"Grey");
    EXPECT_TRUE(Logged("PetRename (agent 21): Pet data not reported"));
    PetRename(20, u"Grey");
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_PET_RENAMED, {20}}}));
    CharCliPet pet;
    ASSERT_TRUE(CharCliPetGet(20, &pet));
    EXPECT_EQ(Narrow(pet.name), "Grey");
    EXPECT_EQ(pet.owner, 5u);
    // The sum is 1 + 2 from the first add; the refused one would have given 7. The rename has left
    // owner and values alone.
    EXPECT_EQ(pet.values[0] + pet.values[1], 3u);
    EXPECT_TRUE(CharCliPetIsOf(20, 5));
    EXPECT_FALSE(CharCliPetIsOf(20, 6));
    PetRemove(21);
    EXPECT_TRUE(Logged("PetRemove (agent 21): Pet not added"));
    PetRemove(20);
    EXPECT_EQ(Take(), (std::vector<CharUiMessage>{{UI_MSG_PET_REMOVED, {20}}}));
    // pet still holds the renamed record from the successful call above, so the null name that
    // follows shows that a failed lookup clears the output rather than leaving old data in it.
    EXPECT_FALSE(CharCliPetGet(20, &pet));
    EXPECT_EQ(pet.name, nullptr) << "a zeroed record";
    // Owner 0 is the answer for an agent without a pet.
    EXPECT_EQ(CharCliPetGetOwner(20), 0u);
}

// Message 247 forgets an agent: its activated hero and its pet go as 116 and 178 would
// take them, and an agent that is neither is no error.
TEST_F(CharCliHeroTest, AForgottenAgentLeavesBothStoresWithoutLogLines) {
    Pool(3);
    HeroActivate(3, 10, 0, 0);
    PetAdd(10, 1, u"Wolf", 0, 0, 0);
    Take();
    // Cleared so that the final check covers only the four calls that follow.
    g_logged.clear();
    HeroForget(10);
    PetForget(10);
    // Agent 11 is in neither store. HeroDeactivate and PetRemove would log this; the forgetting
    // calls stay silent, because an agent may vanish without ever having been a hero or a pet.
    HeroForget(11);
    PetForget(11);
    const std::vector<CharUiMessage> ui = Take();
    ASSERT_EQ(ui.size(), 2u);
    EXPECT_EQ(ui[0], (CharUiMessage{UI_MSG_HERO_DEACTIVATED, {3, 10, 0, 0}}));
    EXPECT_EQ(ui[1], (CharUiMessage{UI_MSG_PET_REMOVED, {10}}));
    EXPECT_EQ(CharCliHeroDataGet(3)->agent, 0u);
    EXPECT_TRUE(g_logged.empty());
}

TEST_F(CharCliHeroTest, TheResetEmptiesBothStores) {
    Pool(3);
    HeroActivate(3, 10, 0, 0);
    PetAdd(10, 1, u"Wolf", 0, 0, 0);
    // One reset has to empty the pool, the activated heroes and the pets. Every read after it must
    // cope with empty stores: counts of 0, a null enumeration and name id 0.
    CharCliReset();
    EXPECT_EQ(CharCliHeroGetCount(), 0u);
    EXPECT_EQ(CharCliHeroDataGetCount(), 0u);
    uint32_t it = 0;
    EXPECT_EQ(CharCliPetEnum(&it), nullptr);
    EXPECT_EQ(CharCliHeroGetNameId(10), 0u);
}

TEST_F(CharCliHeroTest, AnActivatedHeroNamesItsAgent) {
    Pool(30);
    Pool(HEROES + 5); // past the hero table: no name of its own
    // An id past the table can still be pooled and activated. The name lookup has to check the
    // range itself and answer 0, the same answer as for agent 12, which has no hero.
    HeroActivate(30, 10, 0, 0);
    HeroActivate(HEROES + 5, 11, 0, 0);
    EXPECT_EQ(CharCliHeroGetNameId(10), ConstHeroGetClientData(30)->text[0]);
    EXPECT_EQ(CharCliHeroGetNameId(11), 0u);
    EXPECT_EQ(CharCliHeroGetNameId(12), 0u);
}

// ---- the look a pool hero takes from the controlled player ----------------------------------------

constexpr uint32_t kPlayer = 2, kSelf = 40, kHero = 3;
// These continue the numbering of the other equipment: 900 plus the slot, here 7 and 8.
constexpr uint32_t kCostumeItem = 907, kHatItem = 908;

class CharCliHeroLookTest : public CharCliHeroTest {
protected:
    void SetUp() override {
        CharCliHeroTest::SetUp();
        if (HasFatalFailure())
            return;
        SetPlayer(kPlayer);
        CharCliPlayerInfo(kPlayer, kSelf, 0, 0, 0, u"Player Name That Is Long");
        // The hero starts with 1 in every item and dye, so a test can tell a look that was cleared
        // (0) from one that was never touched (1).
        const uint32_t values[7] = {};
        const uint32_t items[5] = {1, 1, 1, 1, 1};
        HeroDataAdd(kHero, values, 0, items, items, nullptr);
    }
    // The player's inventory: equipment slots 2 to 6 hold items 902 to 906 (slot 4 empty
    // when asked), slot 7 the costume and slot 8 the headgear.
    static void Equip(bool slot4, bool costume, bool hat) {
        // The item context is created only when none is there, so Equip works both in a fresh test
        // and after ItemTestReset between cases.
        ItemCliContext* c = ItemCliGetContext();
        if (!c) {
            c = (ItemCliContext*)ItemCliContextCreate();
            PropContextSetSlot(PROP_SLOT_ITEM, c);
        }
        ItemCliInventory* inv = ItemCliInvCreate(c, 1, 0);
        ItemCliInvCreateBag(c, 1, 2, 0, 20, ITEM_EQUIP_SLOT_COUNT, 0);
        CBag* bag = ItemCliBagFind(c, 20);
        ASSERT_TRUE(inv && bag);
        // Stores the item's data under its id first, then looks the item up and puts it into the
        // bag; the lookup needs the item to exist.
        auto put = [&](uint32_t item, uint32_t slot, uint32_t fileId, uint8_t material, uint16_t dye) {
            ItemData data = {};
            data.fileId = fileId;
            data.material = material;
            data.dye = dye;
            ItemTestSetData(item, data);
            ASSERT_TRUE(ItemCliInvPutItem(inv, ItemCliFindItem(c, item), bag, slot));
        };
        // Every number follows from the slot: slot 5 holds item 905 with file id 105, material 5
        // and dye 15. A look taken from the wrong slot therefore shows in both items and dyes.
        for (uint32_t slot = 2; slot <= 6; ++slot)
            if (slot != 4 || slot4)
                put(900 + slot, slot, 100 + slot, (uint8_t)slot, (uint16_t)(10 + slot));
        // The costume carries the file id of profession 1, which serves as the key column. The
        // look must find the costume by that id and then take the pieces of the player's own
        // profession.
        if (costume)
            put(kCostumeItem, 7, ConstCostumeGetBodyItem(1, 3, 1), 9, 33);
        if (hat)
            put(kHatItem, 8, ConstCostumeGetHatItem(1, 1), 8, 44);
    }
    // Copies the five items out for comparison. The hero must be in the pool, since the record is
    // read without a check; SetUp adds it.
    static std::vector<uint32_t> Items() {
        const CharCliHeroData* d = CharCliHeroDataGet(kHero);
        return std::vector<uint32_t>(d->items, d->items + 5);
    }
    static std::vector<uint32_t> Dyes() {
        const CharCliHeroData* d = CharCliHeroDataGet(kHero);
        return std::vector<uint32_t>(d->dyes, d->dyes + 5);
    }
    // The expected item word of plain equipment: material in the upper half, file id in the lower.
    // Slot 2 gives 2 << 16 | 102, or 0x20066.
    static uint32_t Look(uint32_t slot) { return slot << 16 | (100 + slot); }
};

TEST_F(CharCliHeroLookTest, SourceZeroDropsTheLook) {
    // Source 0 overwrites the ones from SetUp with zeros and needs no inventory.
    HeroSetAppearanceFromPlayer(kHero, 0);
    EXPECT_EQ(Items(), std::vector<uint32_t>(5, 0));
    EXPECT_EQ(Dyes(), std::vector<uint32_t>(5, 0));
    EXPECT_EQ(CharCliHeroDataGet(kHero)->nameFlag, 0u);
    HeroSetAppearanceFromPlayer(9, 1);
    EXPECT_TRUE(Logged("HeroSetAppearanceFromPlayer (hero 9): Hero not in hero pool"));
}

TEST_F(CharCliHeroLookTest, WithoutAnInventoryOnlyTheNameFlagChanges) {
    // No item context was created in this test. The flag is stored all the same, but the look
    // keeps its ones and the name stays empty.
    HeroSetAppearanceFromPlayer(kHero, 1);
    EXPECT_EQ(CharCliHeroDataGet(kHero)->nameFlag, 1u);
    EXPECT_EQ(Items(), std::vector<uint32_t>(5, 1));
    EXPECT_EQ(CharCliHeroDataGet(kHero)->name[0], 0);
}

TEST_F(CharCliHeroLookTest, EquipmentCostumesAndHeadgear) {
    const uint32_t prof = 4;
    // The shift binds tighter than the OR, so this is the file id with material 9, that of the
    // costume item, in the upper half.
    auto body = [](uint32_t part, uint32_t profession) { return ConstCostumeGetBodyItem(1, part, profession) | 9u << 16; };
    // Place i of the look comes from equipment slot i + 2, so the empty slot 4 leaves a zero in
    // the third place.
    const uint32_t plain[5] = {Look(2), Look(3), 0, Look(5), Look(6)};
    struct Case {
        const char* name;
        uint32_t primary; // CHAR_PROFESSIONS: none reported
        uint32_t flags;
        bool costume, hat;
        std::vector<uint32_t> items, dyes;
    };
    // The costume replaces places 0, 1, 3 and 4 with parts 3, 1, 0 and 2, all in its dye 33; the
    // third place belongs to the headgear, dye 44. A set counts only with its flag, its item and a
    // usable profession: the first row lacks the flags, the fourth the item. The last two have
    // flags 0x50, which is 0x10 and 0x40 together, but no usable profession, and fall back to
    // plain equipment.
    const Case cases[] = {
        {"plain equipment, slot 4 empty", prof, 0, true, true, {plain, plain + 5}, {12, 13, 0, 15, 16}},
        {"costume set (0x10, slot 7)", prof, 0x10, true, false,
         {body(3, prof), body(1, prof), 0, body(0, prof), body(2, prof)}, {33, 33, 0, 33, 33}},
        {"headgear set (0x40, slot 8)", prof, 0x40, false, true,
         {Look(2), Look(3), ConstCostumeGetHatItem(1, prof) | 8u << 16, Look(5), Look(6)}, {12, 13, 44, 15, 16}},
        {"0x10 without a costume", prof, 0x10, false, false, {plain, plain + 5}, {12, 13, 0, 15, 16}},
        {"no profession (0)", 0, 0x50, true, true, {plain, plain + 5}, {12, 13, 0, 15, 16}},
        {"unknown profession", CHAR_PROFESSIONS, 0x50, true, true, {plain, plain + 5}, {12, 13, 0, 15, 16}},
    };
    for (const Case& c : cases) {
        // Each case starts from empty items and no profession. Without the forgetting, the last
        // row would still see the profession of the row before it.
        ItemTestReset();
        Equip(false, c.costume, c.hat);
        CharCliProfessionForget(kSelf);
        if (c.primary != CHAR_PROFESSIONS)
            CharCliProfessionSet(kSelf, c.primary, 0, 0);
        // The full mask replaces all flags, so 0x10 from the costume row does not linger in the
        // headgear row.
        CharCliPlayerFlagsMerge(c.flags, 0xFFFFFFFF);
        HeroSetAppearanceFromPlayer(kHero, 1);
        EXPECT_EQ(Items(), c.items) << c.name;
        EXPECT_EQ(Dyes(), c.dyes) << c.name;
        // The player's name is cut to 19 characters like any hero name, which drops " Long".
        EXPECT_EQ(Narrow(CharCliHeroDataGet(kHero)->name), "Player Name That Is") << c.name;
    }
    // If the columns of professions 1 and 4 were equal, the costume row would pass even when the
    // key id was copied unchanged.
    EXPECT_NE(ConstCostumeGetBodyItem(1, 3, prof), ConstCostumeGetBodyItem(1, 3, 1))
        << "the fixture tells the profession's column from the key column";
}

} // namespace CharCliHeroTestLocal
