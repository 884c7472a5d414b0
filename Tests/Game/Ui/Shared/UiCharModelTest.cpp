// The character preview: the shared lights (made by the first user, freed by the last, at
// half intensity on the reduced texture level), the misuse reports, the stance letters
// and their sequence ids, the stance played on a writer-made model, and the equipment
// steps (hidden slots, invalid items, a two-handed weapon, absent colours).
#include "Game/Ui/UiCharModel.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiCharModelTestLocal {

// The fixture registers these ids as items in SetUp. The equipment table uses 999 as its invalid
// item, so 999 has to stay out of this list.
constexpr uint32_t kSword = 11, kBow = 12, kGreatAxe = 13, kShield = 14, kHelm = 15, kStaff = 16;

// One recorded slot change. The defaulted comparison covers all three fields, so comparing two
// vectors of these checks the number and the order of the changes as well as their values.
struct SlotSet {
    unsigned slot;
    uint32_t item;
    uint16_t dye;
    bool operator==(const SlotSet&) const = default;
};
std::vector<SlotSet> s_sets;
// Installed through UiCharModelSetSlotProcForTests. It writes to file-level state because a plain
// function has no fixture object to reach.
void RecordSlot(const void*, unsigned slot, uint32_t item, uint16_t dye) {
    s_sets.push_back({slot, item, dye});
}

class UiCharModelTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_NO_CREATE);
        m_context->flags = 0; // the interactive context, where graphics objects are made
        PropContextSet(m_context);
        // The slot call names no context and works on the current one, so it has to follow
        // PropContextSet. The items registered below need the item context it installs.
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        // Types: 2 sword, 5 bow, 26 a two-handed axe, 24 shield, 6 helm, 36 staff.
        Item(kSword, 2, 0);
        Item(kBow, 5, 0);
        Item(kGreatAxe, 26, ITEM_FLAG_TWO_HANDED);
        Item(kShield, 24, 0);
        Item(kHelm, 6, 0);
        Item(kStaff, 36, 0);
        s_sets.clear();
        UiCharModelSetSlotProcForTests(RecordSlot);
        UiCharModelResetForTests();
    }
    // The order matters: the item context is found through the current property context, so it
    // goes while m_context is still current, and m_saved is put back before m_context is
    // destroyed. The texture level is reset because the light test ends at level 1.
    void TearDown() override {
        UiCharModelSetSlotProcForTests(nullptr);
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
        ModelSetTextureLevel(0);
        MdlApiFixture::TearDown();
    }
    // ASSERT_TRUE returns from this helper alone; a refused item marks the test as failed, but
    // SetUp carries on with the next one.
    static void Item(uint32_t id, uint32_t type, uint32_t flags) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), id, 1000, type, 0, 0, 0, 0, flags, 0, &existed));
    }
    // A model with sequences of the given ids (sorted), each one second long.
    HModel Figure(std::vector<uint32_t> ids) {
        // Sorting makes the order of a case's ids irrelevant and fixes which one is sequence 0:
        // the smallest.
        std::sort(ids.begin(), ids.end());
        MdlDesc d = MdlTestDesc();
        d.skeleton.sequences.clear();
        uint32_t t = 0;
        for (uint32_t id : ids) {
            // Each sequence spans 100000 time units and the next starts 200000 after it, so the
            // first runs 0 to 100000 and the second 200000 to 300000, with a gap between them.
            d.skeleton.sequences.push_back(MdlPackedSequence{id, t, t + 100000, 0, 0, 1.0f, 0});
            t += 200000;
        }
        // The counter gives each model of a test its own file name, figure0.mdl, figure1.mdl and
        // so on, so table rows do not share one.
        return Create("figure" + std::to_string(m_figures++) + ".mdl", d);
    }
    // Gives 0 when the primary track has no sequence, so a model that plays nothing fails any
    // comparison with a real stance id.
    static uint32_t Playing(HModel model) {
        const ModelSequence* seq = Rec(model)->m_primary.sequence;
        return seq ? seq->id : 0;
    }
    static uint32_t PlayFlags(HModel model) { return Rec(model)->m_primary.playFlags; }

    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
    int m_figures = 0;
};

TEST_F(UiCharModelTest, LightsAreMadeByTheFirstUserAndFreedByTheLast) {
    struct Case {
        unsigned textureLevel;
        float factor;
    };
    // Both users release at the end of each pass, so the second pass makes new lights. Without
    // that, level 1 would be checked against lights made at level 0.
    for (const Case& c : {Case{0, 1.0f}, Case{1, 0.5f}}) {
        SCOPED_TRACE(c.textureLevel);
        ModelSetTextureLevel(c.textureLevel);
        UiCharModelLightsAcquire();
        const UiCharModelLightState first = UiCharModelGetLightsForTests();
        // Fatal on purpose: the handles are dereferenced further down.
        ASSERT_TRUE(first.zone && first.lights[0] && first.lights[1]);
        UiCharModelLightsAcquire();
        const UiCharModelLightState second = UiCharModelGetLightsForTests();
        EXPECT_EQ(second.zone, first.zone) << "a second user shares the lights";
        EXPECT_EQ(second.lights[0], first.lights[0]);

        // Light 0: bytes 0x86, 0xA4, 0xD1 (blue, green, red) at 0.347; secondary 0x70, 0x62, 0x62.
        const GrLightRecord& key = IGrLightDeref(first.lights[0])->m_record;
        EXPECT_EQ(key.type, (uint32_t)GR_LIGHT_DIRECTIONAL);
        EXPECT_FLOAT_EQ(key.color[0], 0.347f * c.factor * 0x86 / 255.0f);
        EXPECT_FLOAT_EQ(key.color[1], 0.347f * c.factor * 0xA4 / 255.0f);
        EXPECT_FLOAT_EQ(key.color[2], 0.347f * c.factor * 0xD1 / 255.0f);
        // The secondary colour takes the texture factor but not the 0.347 scale: 0x70 / 255 is
        // about 0.439 at level 0 and 0.220 at level 1, while color[0] goes from about 0.182 to
        // 0.091.
        EXPECT_FLOAT_EQ(key.secondary[0], c.factor * 0x70 / 255.0f);
        EXPECT_FLOAT_EQ(key.secondary[2], c.factor * 0x62 / 255.0f);
        // Light 1: bytes 0xFF, 0xCD, 0x7D at 0.323232, from straight above.
        const GrLightRecord& fill = IGrLightDeref(first.lights[1])->m_record;
        // 0xFF / 255 is 1, so this channel shows the bare scale: 0.323232 at level 0, 0.161616 at
        // level 1.
        EXPECT_FLOAT_EQ(fill.color[0], 0.3232320f * c.factor);
        EXPECT_FLOAT_EQ(fill.color[2], 0.3232320f * c.factor * 0x7D / 255.0f);
        EXPECT_FLOAT_EQ(fill.secondary[0], 0);
        EXPECT_NEAR(fill.position[1], -1, 1e-6);
        EXPECT_EQ(IGrLightDeref(first.lights[0])->m_zone, IGrLightZoneDeref(first.zone));

        UiCharModelLightsRelease();
        EXPECT_TRUE(UiCharModelGetLightsForTests().zone) << "one user left";
        UiCharModelLightsRelease();
        EXPECT_EQ(UiCharModelLightsRefCountForTests(), 0u);
        EXPECT_FALSE(UiCharModelGetLightsForTests().zone);
        EXPECT_FALSE(UiCharModelGetLightsForTests().lights[0]);
    }
}

TEST_F(UiCharModelTest, MisuseOfTheLightsIsReported) {
    EXPECT_ASSERT_DEATH(UiCharModelLightsRelease(), "s_charLightRefCount");
    HGrModel models[1] = {};
    EXPECT_ASSERT_DEATH(UiCharModelApplyLights(1, models), "s_charLightRefCount");
    // With a user present the reference count check passes, so the next call gets as far as the
    // check of its arguments. The array is valid there, which leaves the zero count as the cause.
    UiCharModelLightsAcquire();
    EXPECT_ASSERT_DEATH(UiCharModelApplyLights(0, models), "count && models");
    EXPECT_ASSERT_DEATH(UiCharModelPlayStance(nullptr, kSword, 0), "model");
    UiCharModelLightsRelease();
}

TEST_F(UiCharModelTest, StanceLettersMapToTheirSequenceIds) {
    // The ids rise with the letters but not by a fixed offset: 'h' is 7 letters and 7 ids after
    // 'a', 'p' is 15 letters but 14 ids, and 'y' is 24 letters but 22 ids. Computing an id from
    // the letter would go wrong past 'h'.
    const std::pair<char, uint32_t> ids[] = {{'a', 0x8985FC25}, {'b', 0x8985FC26}, {'c', 0x8985FC27},
                                             {'d', 0x8985FC28}, {'h', 0x8985FC2C}, {'p', 0x8985FC33},
                                             {'r', 0x8985FC35}, {'s', 0x8985FC36}, {'t', 0x8985FC37},
                                             {'u', 0x8985FC38}, {'w', 0x8985FC39}, {'y', 0x8985FC3B}};
    for (const auto& [letter, id] : ids)
        EXPECT_EQ(UiCharModelStanceSequenceId((uint8_t)letter), id) << letter;
    // Bytes that name no stance give the padding id. 0x41 is 'A', so upper case is not folded to
    // lower case.
    for (int padding : {0, 0x41, 0x31, 0xFF})
        EXPECT_EQ(UiCharModelStanceSequenceId((uint8_t)padding), UI_CHAR_MODEL_STANCE_PADDING) << padding;
    EXPECT_STREQ(UiCharModelStanceLetters(27), "wstuhcr");
    EXPECT_STREQ(UiCharModelStanceLetters(36), "atrswch");
    EXPECT_STREQ(UiCharModelStanceLetters(3), "usthbcr") << "a type without a row";
}

// The first letter the model has a sequence for wins; after the seven letters the padding
// id is looked up, and with nothing at all sequence 0 plays.
TEST_F(UiCharModelTest, TheFirstPresentStanceOfTheWeaponPlays) {
    const uint32_t s = 0x8985FC36, t = 0x8985FC37, c = 0x8985FC27, a = 0x8985FC25, u = 0x8985FC38;
    struct Case {
        const char* what;
        std::vector<uint32_t> sequences;
        uint32_t item;
        int restart;
        uint32_t playing, flags;
    };
    // The letters decide, not the order in the model. For the staff's "atrswch" and a model with
    // s, t and c, 'a' finds nothing and 't' wins, although c and s sort before it.
    const Case cases[] = {
        {"staff: a first", {s, t, a}, kStaff, 0, a, 16},
        {"staff without a: t", {s, t, c}, kStaff, 1, t, 18},
        {"sword: s before t", {s, t, c}, kSword, 0, s, 16},
        {"no item: u first", {s, t, u}, 0, 0, u, 16},
        {"only the padding id", {0x1000, UI_CHAR_MODEL_STANCE_PADDING}, kSword, 0, UI_CHAR_MODEL_STANCE_PADDING, 16},
        {"nothing matches: sequence 0", {0x1000, 0x2000}, kSword, 1, 0x1000, 18},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HModel model = Figure(k.sequences);
        UiCharModelPlayStance(model, k.item, k.restart);
        EXPECT_EQ(Playing(model), k.playing);
        // The mask keeps bits 16 and 2. Bit 16 is expected in every row and bit 2 joins it when
        // restart is 1, giving 18; other play flags are ignored.
        EXPECT_EQ(PlayFlags(model) & 18, k.flags);
    }
}

TEST_F(UiCharModelTest, EquipmentStepsByTable) {
    const uint32_t s = 0x8985FC36, c = 0x8985FC27, b = 0x8985FC26;
    // All rows share this model, so a stance stays on from row to row. The rows that check one
    // expect c, s, b, s in turn; since neighbours differ, a call that failed to change the stance
    // would show.
    HModel model = Figure({s, c, b, 0x8985FC38});
    struct Case {
        const char* what;
        uint32_t items[9];
        bool colours;
        unsigned slot;
        uint32_t flags;
        std::vector<SlotSet> sets;
        uint32_t stance; // 0: not checked
    };
    // Rows for slot 0 or 1 expect both hands to be set, the off hand first. A hidden slot or an
    // emptied off hand loses its colour too, while the dropped main hand keeps colour 100 with
    // item 0. That last row expects s although the model also has u, the stance played for no
    // item.
    const Case cases[] = {
        {"a head item", {0, 0, 0, 0, kHelm}, true, 4, 0, {{4, kHelm, 104}}, 0},
        {"the head hidden", {0, 0, 0, 0, kHelm}, true, 4, UI_CHAR_MODEL_HIDE_HEAD, {{4, 0, 0}}, 0},
        {"slot 7 hidden", {0, 0, 0, 0, 0, 0, 0, kHelm}, true, 7, UI_CHAR_MODEL_HIDE_SLOT_7, {{7, 0, 0}}, 0},
        {"slot 8 hidden", {0, 0, 0, 0, 0, 0, 0, 0, kHelm}, true, 8, UI_CHAR_MODEL_HIDE_SLOT_8, {{8, 0, 0}}, 0},
        {"flag 1 hides only the head", {0, 0, 0, 0, 0, 0, 0, kHelm}, true, 7, UI_CHAR_MODEL_HIDE_HEAD,
         {{7, kHelm, 107}}, 0},
        {"an invalid item leaves slot 3 alone", {0, 0, 0, 999}, true, 3, 0, {}, 0},
        {"absent colours give 0", {0, 0, 0, kHelm}, false, 3, 0, {{3, kHelm, 0}}, 0},
        {"two-handed empties the off hand", {kGreatAxe, kShield}, true, 1, 0, {{1, 0, 0}, {0, kGreatAxe, 100}}, c},
        {"sword and shield, slot 0", {kSword, kShield}, true, 0, 0, {{1, kShield, 101}, {0, kSword, 100}}, s},
        {"slot 1 replays the main hand's stance", {kBow, kShield}, true, 1, 0, {{1, kShield, 101}, {0, kBow, 100}}, b},
        {"an invalid main hand is dropped", {999, kShield}, true, 1, 0, {{1, kShield, 101}, {0, 0, 100}}, s},
    };
    // Each colour is 100 plus its slot number, so a recorded dye shows which entry was read: 104
    // can come from slot 4 alone.
    const uint32_t colours[9] = {100, 101, 102, 103, 104, 105, 106, 107, 108};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s_sets.clear();
        UiCharModelSetEquipment(nullptr, model, k.items, k.colours ? colours : nullptr, k.slot, k.flags);
        EXPECT_EQ(s_sets, k.sets);
        if (k.stance) {
            EXPECT_EQ(Playing(model), k.stance);
        }
    }
}

TEST_F(UiCharModelTest, ABadSlotIsReported) {
    const uint32_t items[9] = {};
    // Nine slots make 8 the highest valid index. The items are valid here, so it is the slot that
    // trips the check.
    EXPECT_ASSERT_DEATH(UiCharModelSetEquipment(nullptr, nullptr, items, nullptr, 9, 0), "items && slot");
}

} // namespace UiCharModelTestLocal
