// Composite models: equipment slots, links and costumes of the composite base, the
// player composite's parts, visibility and appearance, and the composite API, over a
// writer-made data file and writer-made model files in the test archive.
#include "Tests/Game/Composite/CpsTestFixture.h"
#include "Tests/Game/Item/ItemTestItems.h"

#include "Game/Const/ConstColorHair.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Mission/Mission.h"

#include <cstdlib>
#include <string>

namespace CpsModelTestLocal {

namespace {

// One key per link, set on the models that CpmBodyDesc builds. Worn items hang from the body at
// these points, so the keys have to stay those the composite looks up.
const uint32_t CpmKActionPoints[4] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
// LoadLinkArchive and LoadPlayerArchive both store CpmKLinkModel. CpmKSkeleton goes in with the
// player archive, and neither of them adds CpmKMissingModel, which is what the missing-model test
// relies on.
constexpr uint32_t CpmKLinkModel = 0x9001, CpmKMissingModel = 0x9002, CpmKSkeleton = 0x9100;
constexpr unsigned CpmKProfession = 1;

// A body with the four action points of the links and a bound cylinder of the height.
MdlDesc CpmBodyDesc(float height) {
    // Starts from the shared test model and clears its action points first, so the links can find
    // no points besides these four.
    MdlDesc d = MdlTestDesc();
    d.skeleton.actionPoints.clear();
    for (uint32_t key : CpmKActionPoints)
        d.skeleton.actionPoints.push_back(MdlActionPoint{key, {0, 0, 0}, 0, 0});
    // The assignment replaces the cylinders of the test model, so the bound height is exactly the
    // argument. The link scaling test varies that height alone.
    d.skeleton.cylinders = {MdlCylinder{0, 10, height, 0}};
    return d;
}

// A skeleton for composite models.
MdlDesc CpmSkeletonDesc() {
    MdlDesc d = CpmBodyDesc(72);
    // Or-ed in, so the flags that MdlTestDesc sets survive beside the composited one.
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    return d;
}

// The base composite as monsters use it, with a profession so that costumes apply,
// recording the slot operations it is asked for.
class CRecordingComposite : public CCpsBase {
public:
    // The kind is the monster one, which the player operations refuse;
    // AMonsterCompositeHandedToAPlayerOperationIsLoggedAsNull depends on that. The profession is
    // fixed for the object's life.
    explicit CRecordingComposite(uint32_t profession) : CCpsBase(CPS_KIND_MONSTER), m_profession(profession) {}
    void AddItem(unsigned slot) override {
        // Noted before the base class acts, here and in the other two overrides. The recorded file
        // id is therefore the one the slot holds on entry: the new item's for an add, the outgoing
        // item's for a remove.
        Note("add", slot);
        CCpsBase::AddItem(slot);
    }
    void RemoveItem(unsigned slot) override {
        Note("remove", slot);
        CCpsBase::RemoveItem(slot);
    }
    void RecolorItem(unsigned slot) override {
        Note("recolor", slot);
        CCpsBase::RecolorItem(slot);
    }
    uint32_t GetProfession() override { return m_profession; }
    void Note(const char* what, unsigned slot) {
        // Gives text such as "add 5 30000": the operation, the slot and the file id in decimal.
        // Ids written in hex elsewhere must be converted for comparison, so 0x8005 appears as
        // 32773.
        calls.push_back(std::string(what) + " " + std::to_string(slot) + " " +
                        std::to_string(m_slotItemData[slot].fileId));
    }
    std::vector<std::string> calls;
    const uint32_t m_profession;
};

class CpsModelTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        ItemTestReset();
        MissionStandInReset();
    }
    void TearDown() override {
        // The player slot holds its own reference, so closing the handles below would not be
        // enough to end a composite set there. It is emptied first, and the item data stays in
        // place until the composites have let go.
        CpsSetPlayerComposite(nullptr);
        for (void* handle : m_composites)
            HandleCloseSafe(handle);
        m_composites.clear();
        ItemTestReset();
        MissionStandInReset();
        CpsTest::TearDown();
    }
    template <class H>
    H KeepComposite(H handle) {
        // A null handle fails the test but does not stop it, so a caller that would go on to use
        // the handle needs its own assertion.
        EXPECT_TRUE(handle);
        m_composites.push_back(handle);
        return handle;
    }
    // A recording composite whose model is a body of the height.
    CRecordingComposite* Recording(uint32_t profession, float height = 72, HComposite* handle = nullptr) {
        // The returned pointer is borrowed. The handle kept by KeepComposite owns the composite,
        // so the pointer is good until TearDown and must not be deleted.
        CRecordingComposite* c = new CRecordingComposite(profession);
        // The height is part of the file name, so bodies of different heights get separate files,
        // such as body40.mdl and body200.mdl. It is cut to an integer: two heights that differ
        // only in the fraction would share a name.
        c->m_model = ModelCreate(Loose("body" + std::to_string((int)height) + ".mdl", CpmBodyDesc(height)).c_str(),
                                 {0, 0, 0}, 0, nullptr);
        EXPECT_TRUE(c->m_model);
        HComposite h = KeepComposite((HComposite)HandleCreate(c, "HComposite", CPS_HANDLE_KEY, nullptr, nullptr));
        if (handle)
            *handle = h;
        return c;
    }
    static void Item(uint32_t itemId, uint32_t fileId, uint8_t linkKind, uint16_t dye = 0, uint32_t flags = 0) {
        // Fields that are not passed stay zero. Calling this again with the same item id gives the
        // item new data, but a composite wearing it keeps what it has read until CpsRefreshItem or
        // another slot call.
        ItemData data = {};
        data.fileId = fileId;
        data.type = linkKind;
        data.dye = dye;
        data.flags = flags;
        ItemTestSetData(itemId, data);
    }
    // The archive with the link item's model and a data file of the records.
    void LoadLinkArchive(const CpsWriterFile& file = CpsWriterFile{{CpsEmptyTable()}, {CpsWriterRecord{}}}) {
        // The default data file has one empty table and one blank record, enough for composites
        // that wear linked models and need no parts from the records.
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, CpmKLinkModel, CpmBodyDesc(72));
        LoadData(file.Bytes(), builder);
    }
    // Handles to close in TearDown. A test that closes a composite itself must not put it here, or
    // it would be closed twice.
    std::vector<void*> m_composites;
};

// ---- items and links -----------------------------------------------------------------------

TEST_F(CpsModelTest, EachLinkKindFillsItsLinksWithModelsShowingTheSlot) {
    // In the cases, bit l of links says whether link l gets a model. Kind 32 has 0x3, so links 0
    // and 1 are filled; kind 24 has 0x8, link 3 alone; kind 7 fills none.
    LoadLinkArchive();
    const struct {
        uint8_t kind;
        unsigned links;
    } cases[] = {{32, 0x3}, {5, 0x1}, {35, 0x1}, {1, 0x2}, {42, 0x2}, {16, 0x4}, {24, 0x8}, {7, 0x0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        HComposite handle = nullptr;
        CRecordingComposite* c = Recording(11, 72, &handle);
        // The kind is part of the item id, so kind 32 is item 132. The check on CpsGetSlotItem
        // then tells the cases apart, and it holds for kind 7 too, where no model is made.
        Item(100 + k.kind, CpmKLinkModel, k.kind);
        CpsSetSlotItem(handle, 0, 100 + k.kind, 0);
        CompositePollPending();
        for (unsigned l = 0; l < 4; ++l) {
            // The shift binds tighter than the mask, so this reads bit l of links. For kind 16,
            // 0x4 >> 2 & 1 is 1 at link 2 and 0 at the other links.
            EXPECT_EQ(c->m_linkModel[l] != nullptr, (k.links >> l & 1) != 0) << "link " << l;
            if (k.links >> l & 1) {
                EXPECT_EQ(c->m_linkSlot[l], 0u);
            }
        }
        // The slot's model comes back as a handle the caller has to close, unlike the raw pointers
        // in m_linkModel.
        HModel slotModel = CpsGetSlotModel(handle, 0);
        EXPECT_EQ(slotModel != nullptr, k.links != 0);
        HandleCloseSafe(slotModel);
        EXPECT_EQ(CpsGetSlotItem(handle, 0), 100u + k.kind);
        EXPECT_FALSE(CpsIsPendingForTests(c)) << "done in one poll";
    }
}

// The link still records slot 1 as its owner when the model cannot be found; just the model
// pointer stays null. Code that walks the links has to test the model and not rely on the slot
// alone.
TEST_F(CpsModelTest, AnItemWhoseModelIsNotInTheArchiveLeavesItsLinkEmpty) {
    LoadLinkArchive();
    HComposite handle = nullptr;
    CRecordingComposite* c = Recording(11, 72, &handle);
    Item(7, CpmKMissingModel, 5);
    CpsSetSlotItem(handle, 1, 7, 0);
    CompositePollPending();
    EXPECT_EQ(c->m_linkSlot[0], 1u);
    EXPECT_EQ(c->m_linkModel[0], nullptr);
    EXPECT_EQ(CpsGetSlotModel(handle, 1), nullptr);
}

// The dye is compared along with the item id. An equal pair makes no slot call and leaves nothing
// pending, while a new dye gives one recolor in place of a remove and an add, then a rebuild at
// the next poll.
TEST_F(CpsModelTest, TheSameItemAndDyeDoNothingAndAnotherDyeOnlyRecolours) {
    LoadLinkArchive();
    HComposite handle = nullptr;
    CRecordingComposite* c = Recording(11, 72, &handle);
    Item(7, CpmKLinkModel, 5);
    CpsSetSlotItem(handle, 0, 7, 0x1234);
    CompositePollPending();
    ASSERT_TRUE(c->m_linkModel[0]);
    // Drops the calls made while equipping, so the list shows what the repeated call does.
    c->calls.clear();
    CpsSetSlotItem(handle, 0, 7, 0x1234);
    EXPECT_TRUE(c->calls.empty());
    EXPECT_FALSE(CpsIsPendingForTests(c));
    CpsSetSlotItem(handle, 0, 7, 0x4321);
    EXPECT_EQ(c->calls, (std::vector<std::string>{"recolor 0 " + std::to_string(CpmKLinkModel)}));
    EXPECT_EQ(c->m_slotItemData[0].dye, 0x4321);
    // The item's own data has no flags, so this one comes from the dye passed with the slot. A dye
    // given there counts as a custom colour.
    EXPECT_TRUE(c->m_slotItemData[0].flags & ITEM_FLAG_CUSTOM_COLOR);
    EXPECT_TRUE(CpsIsPendingForTests(c));
    CompositePollPending();
    EXPECT_TRUE(c->m_linkModel[0]) << "rebuilt in its colour";
}

// The scale moves in steps and is not interpolated: bodies of 47 and below give 0.8, 50 to 96 give
// 1.0, and 100 and above give 1.2. The pairs 47 and 50, and 96 and 100, bracket the two switches,
// and 40 and 200 show that the scale goes no further.
TEST_F(CpsModelTest, LinkModelsOfVeryShortOrTallBodiesAreScaledWithinLimits) {
    LoadLinkArchive();
    const struct {
        float height;
        float scale;
    } cases[] = {{40, 0.8f}, {47, 0.8f}, {50, 1.0f}, {72, 1.0f}, {96, 1.0f}, {100, 1.2f}, {200, 1.2f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.height);
        HComposite handle = nullptr;
        CRecordingComposite* c = Recording(11, k.height, &handle);
        Item(9, CpmKLinkModel, 5);
        CpsSetSlotItem(handle, 0, 9, 0);
        CompositePollPending();
        ASSERT_TRUE(c->m_linkModel[0]);
        EXPECT_FLOAT_EQ(ModelGetScale(c->m_linkModel[0]), k.scale);
    }
}

// Profession 1's costume body set 1: its slot-3 item is the costume itself; the parts
// it puts in slots 5, 3, 6 and 2 are the set's items 0 to 3. Hat set 1 likewise.
constexpr uint32_t CpmKCostumeBody = 30003, CpmKCostumeHat = 40000;

// A costume body goes into slot 7 and redresses slots 5, 3, 6 and 2 in that order, each by a
// remove of the old item and an add of the part. Taking it off must bring back the items that the
// slots still remember underneath.
TEST_F(CpsModelTest, ACostumeBodyReappliesTheArmourSlotsWithItsPartsAndColoursAndLeavesThemAgain) {
    // Checks the constant tables first. If the two ids were not set 1 of this profession, the call
    // lists below would fail for a reason that has nothing to do with the composite.
    ASSERT_EQ(ConstCostumeFindBodySet(CpmKCostumeBody, CpmKProfession), 1u);
    ASSERT_EQ(ConstCostumeFindHatSet(CpmKCostumeHat, CpmKProfession), 1u);
    LoadLinkArchive();
    for (uint32_t fix : {1u, 0u}) {
        SCOPED_TRACE(fix);
        // The named value decides whether slot 4 is reapplied too. Each round makes a new
        // composite, so nothing put on under one setting is carried into the other.
        MissionStandInSetNamedValue("CostumeRefreshFix", fix);
        HComposite handle = nullptr;
        CRecordingComposite* c = Recording(CpmKProfession, 72, &handle);
        for (unsigned slot = 2; slot <= 6; ++slot) {
            // Slot 5 gets item 15 with file 0x8005, which is 32773 in the call list. Having its
            // own file id in each slot shows which item a remove or an add was for.
            Item(10 + slot, 0x8000 + slot, 5);
            CpsSetSlotItem(handle, slot, 10 + slot, 0);
        }
        // The hat set goes on before the costume body and takes over slot 4. That is why the list
        // has "remove 4 40000" and not 32772, the file of slot 4's own item.
        Item(20, CpmKCostumeHat, 0);
        CpsSetSlotItem(handle, 8, 20, 0);
        // The colour is in the item's data while the slot call passes dye 0, so the dye checked on
        // the parts must have come from the costume item.
        Item(21, CpmKCostumeBody, 0, 0x0ABC);
        c->calls.clear();
        CpsSetSlotItem(handle, 7, 21, 0);
        // Slot 7 was empty, so it gets an add without a remove. Slot 5 then shows the pattern of
        // the rest: the remove names its own item, 0x8005 or 32773, and the add names the set's
        // item 0, which is 30000.
        std::vector<std::string> expected = {"add 7 30003",     "remove 5 32773", "add 5 30000", "remove 3 32771",
                                             "add 3 30001",     "remove 6 32774", "add 6 30002", "remove 2 32770",
                                             "add 2 30003"};
        if (fix)
            expected.insert(expected.end(), {"remove 4 40000", "add 4 40000"});
        EXPECT_EQ(c->calls, expected);
        for (unsigned slot : {5u, 3u, 6u, 2u}) {
            EXPECT_EQ(c->m_slotItemData[slot].dye, 0x0ABC) << "the costume's colour, slot " << slot;
            // Comparing with the whole mask requires all three bits together; a nonzero result
            // alone would pass with one of them. Other flags may be set as well.
            EXPECT_EQ(c->m_slotItemData[slot].flags & 0x20000006u, 0x20000006u);
        }

        c->calls.clear();
        CpsSetSlotItem(handle, 7, 0, 0);
        for (unsigned slot : {5u, 3u, 6u, 2u}) {
            // The file id is that of the slot's own item and the flags are back to 0, so nothing
            // of the costume's colour or marking may stay behind in the slot data.
            EXPECT_EQ(c->m_slotItemData[slot].fileId, 0x8000 + slot) << "the own item again, slot " << slot;
            EXPECT_EQ(c->m_slotItemData[slot].flags, 0u);
        }
        // The costume leaves slot 7 before the parts are undone, and the call still carries its
        // file id because the note is taken before the base class clears the slot.
        EXPECT_EQ(c->calls.front(), "remove 7 30003");
        EXPECT_EQ(CpsGetSlotItem(handle, 7), 0u);
    }
}

// The costume still goes into slot 7 as an item, but without a profession there is no set to look
// up. Slot 5 keeps its own file 0x8005 and gets no remove or add.
TEST_F(CpsModelTest, CostumesNeverApplyWithoutAProfession) {
    LoadLinkArchive();
    HComposite handle = nullptr;
    CRecordingComposite* c = Recording(CPS_NO_PROFESSION, 72, &handle);
    Item(15, 0x8005, 5);
    CpsSetSlotItem(handle, 5, 15, 0);
    Item(21, CpmKCostumeBody, 0);
    c->calls.clear();
    CpsSetSlotItem(handle, 7, 21, 0);
    EXPECT_EQ(c->calls, (std::vector<std::string>{"add 7 30003"}));
    EXPECT_EQ(c->m_slotItemData[5].fileId, 0x8005u);
}

// Slots run from 0 to 8, so 9 is the first bad one. The slot model call and the slot item calls
// check the range with different conditions, which is why two log texts are counted.
TEST_F(CpsModelTest, BadSlotsAndNullHandlesAreLoggedAndAnsweredWithNothing) {
    LoadLinkArchive();
    HComposite handle = nullptr;
    Recording(11, 72, &handle);
    s_log.clear();
    EXPECT_EQ(CpsGetSlotModel(handle, 9), nullptr);
    EXPECT_EQ(LogCount("check failed: equipSlot < ITEM_EQUIP_SLOTS"), 1u);
    EXPECT_EQ(CpsGetItemClassFlags(handle, 9), 0u);
    EXPECT_EQ(CpsGetSlotItem(handle, 9), 0u);
    EXPECT_EQ(LogCount("check failed: slot < arrsize(m_slotItemId)"), 1u);
    CpsSetSlotItem(handle, 12, 5, 0);
    EXPECT_EQ(LogCount("check failed: slot < arrsize(m_slotItemId)"), 2u);
    EXPECT_EQ(CpsGetModel(nullptr), nullptr);
    EXPECT_EQ(CpsGetSlotItem(nullptr, 0), 0u);
    // One line from each of the two calls with a null handle. The bad slots before them log other
    // conditions and do not add to this count.
    EXPECT_EQ(LogCount("check failed: composite"), 2u);
}

// ---- the player composite ------------------------------------------------------------------

// Ids of the player's data file.
enum : uint16_t {
    // The ids count up from 1, because 0 stands for no part in the test view. Log lines expected
    // further down quote them as numbers: 6 is P_BODY3, 11 P_CHEST, and 16 to 18 are P_OTHER_PROF,
    // P_DEV_ONLY and P_NO_COMPONENT. A new name belongs just before P_RECORDS_END, or those texts
    // have to change.
    P_SKELETON = 1,
    P_FACE_M = 2,
    P_FACE_F,
    P_HAIR_M,
    P_HAIR_F,
    P_BODY3,
    P_BODY5,
    P_BODY6,
    P_BODY4,
    P_EMBLEM,
    P_CHEST,          // type 16, component 4
    P_OVERLAY3,       // type 15, component 3, overlay
    P_SOLID3,         // type 15, component 3
    P_PIECE1,         // type 19, component 1
    P_PIECE2,         // type 17, component 2
    P_OTHER_PROF,     // type 16 of profession 2
    P_DEV_ONLY,       // type 16, development
    P_NO_COMPONENT,   // type 2
    P_FACE_M2,        // a second face
    P_RECORDS_END,
};
// Comes to 41200. Hat sets are 100 ids apart, so set 13 is 12 steps after set 1. The value also
// fixes the size of the record array in CpmPlayerFile.
constexpr uint32_t CpmKHelm13 = 40000 + 12 * 100; // hat set 13, profession 1
constexpr uint32_t CpmGeometry(uint32_t id, unsigned sex) {
    // Gives each id and sex a file of its own, so a geometry list shows which part and which sex
    // was chosen. P_BODY3, id 6, has 0x600C for sex 0 and 0x600D for sex 1.
    return 0x6000 + id * 2 + sex;
}

CpsWriterRecord CpmPlayerPart(uint32_t type, uint32_t id, uint32_t profession = CpmKProfession) {
    // File index 0 holds the geometry of sex 0 and index 5 that of sex 1. The substitution test
    // removes index 0 from the records to take away the male assets.
    return CpsWriterPart(type, profession, {{0, CpmGeometry(id, 0)}, {5, CpmGeometry(id, 1)}});
}

// Race table 0 of profession 1 with every base part, both sexes, and the items.
CpsWriterFile CpmPlayerFile() {
    // The index of a list is the type of the records it names. Faces and hair have a list for each
    // sex, 11 and 13 for male, 10 and 12 for female, while the body parts share one list and
    // differ by file index.
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    auto& lists = f.tables[0][CpmKProfession];
    lists[1] = {P_SKELETON};
    // Two male faces, so that face 0 and face 1 of an appearance choose different parts and a face
    // change can be seen.
    lists[11] = {P_FACE_M, P_FACE_M2};
    lists[10] = {P_FACE_F};
    lists[13] = {P_HAIR_M};
    lists[12] = {P_HAIR_F};
    lists[3] = {P_BODY3};
    lists[5] = {P_BODY5};
    lists[6] = {P_BODY6};
    lists[4] = {P_BODY4};
    lists[9] = {P_EMBLEM};
    // A composite id is the index of its record, so the array has to reach the helm at 41200. Ids
    // between the named ones, such as the costumes 2801 and 2804, are blank records, and 60000
    // lies beyond the end.
    f.records.resize(CpmKHelm13 + 1);
    const struct {
        uint16_t id;
        uint32_t type;
    } parts[] = {{P_SKELETON, 1}, {P_FACE_M, 11}, {P_FACE_F, 10}, {P_HAIR_M, 13}, {P_HAIR_F, 12}, {P_BODY3, 3},
                 {P_BODY5, 5},    {P_BODY6, 6},   {P_BODY4, 4},   {P_EMBLEM, 9},  {P_CHEST, 16},  {P_OVERLAY3, 15},
                 {P_SOLID3, 15},  {P_PIECE1, 19}, {P_PIECE2, 17}, {P_DEV_ONLY, 16}, {P_NO_COMPONENT, 2}, {P_FACE_M2, 11}};
    // Has to run before the lines below, which overwrite the skeleton or set flags on single
    // records. P_OTHER_PROF is not in this list because its record needs profession 2.
    for (const auto& p : parts)
        f.records[p.id] = CpmPlayerPart(p.type, p.id);
    // Both sexes use the one skeleton model that LoadPlayerArchive stores. The geometry ids of the
    // loop would name a file that archive does not hold.
    f.records[P_SKELETON] = CpsWriterPart(1, CpmKProfession, {{0, CpmKSkeleton}, {5, CpmKSkeleton}});
    f.records[P_OVERLAY3].overlay = true;
    f.records[P_DEV_ONLY].development = true;
    f.records[P_OTHER_PROF] = CpmPlayerPart(16, P_OTHER_PROF, 2);
    f.records[CpmKHelm13] = CpmPlayerPart(17, CpmKHelm13 & 0xFFFF);
    // Uses 99 in place of the helm's id, giving 0x60C6 and 0x60C7. The formula applied to 41200
    // would lead far out of the range of the other parts.
    f.records[CpmKHelm13].files = {{0, CpmGeometry(99, 0)}, {5, CpmGeometry(99, 1)}};
    return f;
}

// An appearance word: fields 0 face, 1 hair colour, 2 hair style, 3 profession,
// 4 race, 5 height, 6 sex, 7 skin colour.
uint32_t CpmAppearance(unsigned face, unsigned hairColor, unsigned hairStyle, unsigned profession, unsigned race,
                    unsigned height, unsigned sex, unsigned skinColor) {
    // From the lowest bit: sex at 0, height at 1, skin colour at 5, hair colour at 10, face at 15,
    // profession at 20, hair style at 24 and race at 30. Height alone is masked, so the other
    // arguments must fit their fields or they run into the next. Face 1, hair colour 1 and
    // profession 1 give 0x108400.
    return face << 15 | hairColor << 10 | hairStyle << 24 | profession << 20 | race << 30 | (height & 0xF) << 1 | sex |
           skinColor << 5;
}
// Everything is 0 except profession 1, so the word is 0x100000: race 0, sex 0, and the first entry
// of each list.
const uint32_t CpmKMale = CpmAppearance(0, 0, 0, CpmKProfession, 0, 0, 0, 0);

// Adds the player's data file to the fixture. Most tests here make a player, wear or change
// something, and compare a view taken before CompositePollPending with one taken after it: slot
// changes show at once, the geometry list after the poll.
class CpsPlayerTest : public CpsModelTest {
protected:
    void LoadPlayerArchive(const CpsWriterFile& file = CpmPlayerFile()) {
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, CpmKSkeleton, CpmSkeletonDesc());
        // Stored as well, so that a player can also wear an item that is a linked model and no
        // composite.
        MdlAddToArchive(&builder, CpmKLinkModel, CpmBodyDesc(72));
        LoadData(file.Bytes(), builder);
    }
    HCompositePlayer Player(uint32_t appearance = CpmKMale) {
        const float at[3] = {0, 0, 0};
        return KeepComposite(CpsCreatePlayerComposite(0, 1, appearance, at, nullptr, nullptr));
    }
    static CpsPlayerTestView View(HCompositePlayer player) {
        // A view is a snapshot returned by value. It does not follow the player, so it has to be
        // taken again after each change or poll that a test wants to see.
        CpsPlayerTestView view;
        EXPECT_TRUE(CpsPlayerGetTestView(player, &view));
        return view;
    }
    // Puts a composite item into the slot.
    static void Wear(HCompositePlayer player, unsigned slot, uint32_t itemId, uint32_t compositeId) {
        // With the composite flag the file id of the item is read as a record id of the data file
        // and not as a model file. Type 0 is passed since no link is involved.
        Item(itemId, compositeId, 0, 0, ITEM_FLAG_COMPOSITE);
        CpsSetSlotItem(player, slot, itemId, 0);
    }
};

// The base parts are chosen when the player is created, and their geometry is listed by the poll.
TEST_F(CpsPlayerTest, ThePlayerIsBuiltFromItsAppearanceAndListsEveryBasePart) {
    unsigned count = 0;
    ASSERT_TRUE(ConstColorHairGetInfo(0, 0, CpmKProfession, &count) && count) << "colours of the constant tables";
    LoadPlayerArchive();
    HCompositePlayer player = Player();
    CpsPlayerTestView view = View(player);
    // The index is the component, which is not the part type: types 5, 6 and 4 land in components
    // 4, 5 and 6. Components 0 and 2 are face and hair.
    EXPECT_EQ(view.baseId[0], P_FACE_M);
    EXPECT_EQ(view.baseId[2], P_HAIR_M);
    EXPECT_EQ(view.baseId[3], P_BODY3);
    EXPECT_EQ(view.baseId[4], P_BODY5);
    EXPECT_EQ(view.baseId[5], P_BODY6);
    EXPECT_EQ(view.baseId[6], P_BODY4);
    EXPECT_TRUE(view.baseColorA[0] && view.baseColorB[0] && view.baseColorA[2] && view.baseColorB[3]);
    CompositePollPending();
    // The vector is compared as a whole, so the order matters: components ascending, one geometry
    // each, all of sex 0. Nothing may be listed for components 1 and 7.
    EXPECT_EQ(View(player).geometry,
              (std::vector<uint32_t>{CpmGeometry(P_FACE_M, 0), CpmGeometry(P_HAIR_M, 0), CpmGeometry(P_BODY3, 0),
                                     CpmGeometry(P_BODY5, 0), CpmGeometry(P_BODY6, 0), CpmGeometry(P_BODY4, 0)}));
    EXPECT_EQ(View(player).geometryDirty, 0u);
}

// Hiding shows in the visibility masks at once and in the geometry list after the next poll, and
// both directions are checked. Bit 0 is the face and bit 2 the hair; the helm hides the face
// alone, leaving 0x6, and the costume body hides all three components, leaving 0.
TEST_F(CpsPlayerTest, HeadgearAndCostumesHideAndShowTheFaceAndHair) {
    LoadPlayerArchive();
    // Makes sure the helm id really belongs to hat set 13 of this profession, since the first case
    // depends on that entry of the constant tables.
    ASSERT_EQ(ConstCostumeFindHatSet(CpmKHelm13, CpmKProfession), 13u);
    const struct {
        const char* name;
        unsigned slot;
        uint32_t compositeId;
        uint16_t hidden; // components hidden in base and item while worn
    } cases[] = {
        {"helm of hat set 13", 4, CpmKHelm13, 0x1},
        {"costume head 2804", 8, 2804, 0x1},
        {"costume body 2801", 7, 2801, 0x7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        HCompositePlayer player = Player();
        CompositePollPending();
        Wear(player, k.slot, 500 + k.slot, k.compositeId);
        CpsPlayerTestView view = View(player);
        EXPECT_EQ(view.baseVisible & 0x7, 0x7 & ~k.hidden);
        EXPECT_EQ(view.itemVisible & 0x7, 0x7 & ~k.hidden);
        CompositePollPending();
        const std::vector<uint32_t> worn = View(player).geometry;
        EXPECT_EQ(std::count(worn.begin(), worn.end(), CpmGeometry(P_FACE_M, 0)), 0) << "no face listed";
        // Item 0 empties the slot. Both masks have to come back in full, with no need to set the
        // appearance again.
        CpsSetSlotItem(player, k.slot, 0, 0);
        view = View(player);
        EXPECT_EQ(view.baseVisible & 0x7, 0x7) << "shown again";
        EXPECT_EQ(view.itemVisible & 0x7, 0x7);
        CompositePollPending();
        const std::vector<uint32_t> after = View(player).geometry;
        EXPECT_EQ(std::count(after.begin(), after.end(), CpmGeometry(P_FACE_M, 0)), 1) << "the face again";
    }
}

// Two dirty masks keep the work small: textureDirty for repainting and geometryDirty for listing
// again, one bit per component. The polls between the steps clear them, so each check sees the
// effect of one change.
TEST_F(CpsPlayerTest, AppearanceChangesRepaintOrRelistOnlyWhatChanged) {
    LoadPlayerArchive();
    HCompositePlayer player = Player();
    CompositePollPending();
    float scale = 0;
    // Hair colour goes from 0 to 1 and the rest stays. The face is repainted along with the hair,
    // hence 0x5, bits 0 and 2.
    ASSERT_TRUE(CpsSetAppearance(player, CpmAppearance(0, 1, 0, CpmKProfession, 0, 0, 0, 0), &scale));
    CpsPlayerTestView view = View(player);
    EXPECT_EQ(view.textureDirty & 0x5, 0x5) << "face and hair repainted";
    EXPECT_EQ(view.geometryDirty, 0u) << "no geometry listed again";
    CompositePollPending();
    // Keeps hair colour 1 from the step before, so the face is the sole difference and
    // geometryDirty must be exactly 0x1. Face 1 picks the second entry of the male list,
    // P_FACE_M2.
    ASSERT_TRUE(CpsSetAppearance(player, CpmAppearance(1, 1, 0, CpmKProfession, 0, 0, 0, 0), &scale));
    view = View(player);
    EXPECT_EQ(view.geometryDirty, 0x1) << "the face's geometry listed again";
    EXPECT_EQ(view.baseId[0], P_FACE_M2);
    CompositePollPending();

    // Another sex, race or profession would need another skeleton: refused, nothing changes.
    const uint32_t before = CpmAppearance(1, 1, 0, CpmKProfession, 0, 0, 0, 0);
    for (uint32_t other : {CpmAppearance(1, 1, 0, CpmKProfession, 0, 0, 1, 0), CpmAppearance(1, 1, 0, CpmKProfession, 1, 0, 0, 0),
                           CpmAppearance(1, 1, 0, 2, 0, 0, 0, 0)}) {
        // The masks were cleared by the last poll, so any bit set here would come from the refused
        // call. The summary must also still give the old word, not the one that was turned down.
        EXPECT_FALSE(CpsSetAppearance(player, other, &scale));
        view = View(player);
        EXPECT_EQ(view.geometryDirty | view.textureDirty, 0u);
        EXPECT_EQ(view.baseId[0], P_FACE_M2);
        CompositeSummary summary;
        ASSERT_TRUE(CpsGetSummary(player, &summary));
        EXPECT_EQ(summary.appearance, before);
    }
}

// Both items go into component 3, where P_BODY3 is the base part. The record's overlay flag
// decides: with it the base geometry stays in the list beside the item's, without it the item's
// alone remains.
TEST_F(CpsPlayerTest, OverlayItemsAreListedWithTheBasePartAndOthersReplaceIt) {
    LoadPlayerArchive();
    const struct {
        uint16_t item;
        bool baseListed;
    } cases[] = {{P_OVERLAY3, true}, {P_SOLID3, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.item);
        HCompositePlayer player = Player();
        Wear(player, 3, 600, k.item);
        CompositePollPending();
        const std::vector<uint32_t> list = View(player).geometry;
        EXPECT_EQ(std::count(list.begin(), list.end(), CpmGeometry(P_BODY3, 0)), k.baseListed ? 1 : 0);
        EXPECT_EQ(std::count(list.begin(), list.end(), CpmGeometry(k.item, 0)), 1);
    }
}

// The component comes from the type of the record and not from the slot: P_PIECE1 in slot 2 fills
// component 1 and P_PIECE2 in slot 3 fills component 2. The two belong together, so emptying
// either slot has to clear both item ids.
TEST_F(CpsPlayerTest, RemovingEitherPieceOfComponentsOneAndTwoClearsBoth) {
    LoadPlayerArchive();
    for (unsigned removed : {2u, 3u}) {
        SCOPED_TRACE(removed);
        HCompositePlayer player = Player();
        Wear(player, 2, 700, P_PIECE1);
        Wear(player, 3, 701, P_PIECE2);
        CpsPlayerTestView view = View(player);
        ASSERT_EQ(view.itemId[1], P_PIECE1);
        ASSERT_EQ(view.itemId[2], P_PIECE2);
        CpsSetSlotItem(player, removed, 0, 0);
        view = View(player);
        EXPECT_EQ(view.itemId[1], 0u);
        EXPECT_EQ(view.itemId[2], 0u);
    }
}

// The slots are filled in the order 5, 2, 4 to show that the summary follows its own order. Slot 4
// would come first but holds a linked model, which is left out, so slot 2 is entry 0 and slot 5
// entry 1.
TEST_F(CpsPlayerTest, SummariesListCompositeItemsInSlotOrderFourTwoSixThreeFive) {
    LoadPlayerArchive();
    HCompositePlayer player = Player();
    Wear(player, 5, 800, P_CHEST);
    // The custom colour flag is set in the item's data, with the dye there too and 0 passed to the
    // slot. That is the case in which the summary reports tint 43; the chest, without the flag,
    // reports 0.
    Item(801, P_SOLID3, 0, 0x0345, ITEM_FLAG_COMPOSITE | ITEM_FLAG_CUSTOM_COLOR);
    CpsSetSlotItem(player, 2, 801, 0);
    Item(802, CpmKLinkModel, 5); // a linked model is no composite item
    CpsSetSlotItem(player, 4, 802, 0);
    CompositeSummary summary;
    ASSERT_TRUE(CpsGetSummary(player, &summary));
    EXPECT_EQ(summary.appearance, CpmKMale);
    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.fileId[0], (uint32_t)P_SOLID3) << "slot 2 first";
    EXPECT_EQ(summary.dye[0], 0x0345u);
    EXPECT_EQ(summary.tint[0], 43u) << "a custom colour without a tint byte";
    EXPECT_EQ(summary.fileId[1], (uint32_t)P_CHEST);
    EXPECT_EQ(summary.tint[1], 0u);
}

// The items are given by composite id without a slot, so the refusal comes from the record itself:
// a wrong profession, the development flag, or a type that has no component.
TEST_F(CpsPlayerTest, IncompatibleDevelopmentAndComponentlessItemsAreLoggedAndChangeNothing) {
    LoadPlayerArchive();
    const struct {
        uint16_t id;
        const char* line;
    } cases[] = {
        {P_OTHER_PROF, "Composite item 16 is not compatible with character profession 1"},
        {P_DEV_ONLY, "Composite item 17 marked with DEV flag used in LIVE build"},
        {P_NO_COMPONENT, "CICompositePlayer::SetItem(): Undefined component for composite item 18."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        HCompositePlayer player = Player();
        // Clears the dirty bits left from creating the player, so the last check of each case can
        // demand that both masks are 0.
        CompositePollPending();
        s_log.clear();
        CpsSetItemComposite(player, k.id, 0, 0);
        EXPECT_EQ(LogCount(k.line), 1u);
        CpsPlayerTestView view = View(player);
        for (uint32_t id : view.itemId)
            EXPECT_EQ(id, 0u);
        EXPECT_EQ(view.geometryDirty | view.textureDirty, 0u);
    }
}

// Record 60000 lies past the 41201 records of the file. The item may be put in the slot, asked for
// its class flags and taken out again, and each of these has to cope without a record to read.
TEST_F(CpsPlayerTest, AnItemWhoseCompositeIdTheRecordsDoNotHoldIsLoggedAndAnsweredWithNothing) {
    LoadPlayerArchive();
    HCompositePlayer player = Player();
    CompositePollPending();
    Item(803, 60000, 0, 0, ITEM_FLAG_COMPOSITE); // the server's item data names a record the client lacks
    s_log.clear();
    CpsSetSlotItem(player, 2, 803, 0);
    EXPECT_EQ(CpsGetItemClassFlags(player, 2), 0u);
    // At least one line, since more than one of the calls above may report the same id.
    EXPECT_GE(LogCount("Undefined component for composite item 60000."), 1u);
    CpsSetSlotItem(player, 2, 0, 0);
}

TEST_F(CpsPlayerTest, MissingAssetsAreSubstitutedByOtherRacesThenSexThenProfessionLoggedOnce) {
    // Only race 2's female assets exist: the male of race 0 becomes the female of race 2.
    CpsWriterFile f = CpmPlayerFile();
    f.tables.resize(3);
    // Copied before the lists of table 0 are emptied, so race 2 keeps the full set. Table 1 is
    // copied from table 0 after that and is empty for this profession. Changing this order would
    // leave no race with parts.
    f.tables[2] = f.tables[0];
    for (auto& list : f.tables[0][CpmKProfession])
        list.clear();
    f.tables[1] = f.tables[0];
    // The first faces come from table 0 whatever the race.
    f.tables[0][CpmKProfession][10] = {P_FACE_F};
    for (CpsWriterRecord& record : f.records)
        record.files.erase(0); // no male geometry anywhere
    unsigned count = 0;
    // The substituted race and sex need hair and skin colours in the constant tables as well.
    // Without them the result would depend on something other than the search.
    ASSERT_TRUE(ConstColorHairGetInfo(2, 1, CpmKProfession, &count) && count);
    ASSERT_TRUE(ConstColorSkinGetInfo(2, 1, CpmKProfession, &count) && count);
    LoadPlayerArchive(f);
    s_log.clear();
    HCompositePlayer player = Player();
    EXPECT_EQ(LogCount("Composite: Substituting [race 2, sex 1, profession 1]"), 1u);
    // Counting the bare word as well proves that no other combination was reported on the way to
    // race 2.
    EXPECT_EQ(LogCount("Substituting"), 1u);
    EXPECT_EQ(LogCount("Composite: Missing skeleton [race 0, sex 0, profession 1]"), 1u) << "the first check logs";
    CpsPlayerTestView view = View(player);
    // The view shows what was found and not what the appearance asked for, which was race 0 and
    // sex 0. The profession needed no substitute.
    EXPECT_EQ(view.race, 2u);
    EXPECT_EQ(view.sex, 1u);
    EXPECT_EQ(view.profession, CpmKProfession);
    EXPECT_EQ(view.baseId[0], P_FACE_F);
}

// An empty or corrupt data file must not divide by an empty list's count.
TEST_F(CpsPlayerTest, AnEmptyDataFileGivesAPlayerWithoutFaceHairOrColours) {
    // No tables and no records at all, so each lookup of a list or a colour has nothing to choose
    // from.
    LoadPlayerArchive(CpsWriterFile{{}, {}});
    s_log.clear();
    HCompositePlayer player = Player();
    EXPECT_EQ(LogCount("Failed to find any composite assets"), 1u);
    EXPECT_EQ(LogCount("Composite: Missing face [race 0, sex 0, profession 1]"), 1u) << "once per composite";
    EXPECT_EQ(LogCount("Composite: Missing hair [race 0, sex 0, profession 1]"), 1u);
    CpsPlayerTestView view = View(player);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(view.baseId[i], 0u) << i;
    CompositePollPending();
    EXPECT_TRUE(View(player).geometry.empty());
    float scale = 0;
    // Face 3, hair style 1 and the colours are picked from lists without entries. The call still
    // succeeds because race, sex and profession stay the same, and the warning about the face is
    // not repeated.
    EXPECT_TRUE(CpsSetAppearance(player, CpmAppearance(3, 2, 1, CpmKProfession, 0, 0, 0, 4), &scale));
    EXPECT_EQ(LogCount("Composite: Missing face"), 1u) << "still once";
}

// An appearance word from the server may name profession 0, which the character
// tables that split its fields know nothing of: the composite is built with the first
// entries, logged once, instead of stopping the program.
TEST_F(CpsPlayerTest, AnAppearanceWithoutAProfessionIsBuiltWithTheFirstEntries) {
    // Holds the data file with the profession the player should end up with and how often the
    // warning is expected. Profession 0 remains when there is nothing to find; with the full file
    // the search moves on to profession 1 and nothing is logged.
    struct Case {
        CpsWriterFile file;
        unsigned profession, logged;
    };
    // Without assets the search ends on profession 0 itself; with them it finds profession 1.
    const Case cases[] = {{CpsWriterFile{{}, {}}, 0, 1}, {CpmPlayerFile(), CpmKProfession, 0}};
    for (const Case& c : cases) {
        LoadPlayerArchive(c.file);
        s_log.clear();
        HCompositePlayer player = Player(CpmAppearance(3, 2, 1, 0, 0, 0, 0, 4));
        ASSERT_TRUE(player);
        CompositePollPending();
        EXPECT_EQ(View(player).profession, c.profession);
        EXPECT_EQ(LogCount("Composite: No profession [race 0, sex 0, profession 0]"), c.logged);
        float scale = 0;
        // The result is not checked, as the call is made for both cases and only the log matters
        // here. The other fields differ from those at creation, so they are split again.
        CpsSetAppearance(player, CpmAppearance(4, 1, 2, 0, 0, 0, 0, 3), &scale);
        EXPECT_EQ(LogCount("Composite: No profession"), c.logged) << "once per composite";
    }
}

// The 4 bits are a signed number from -8 to 7, spread over a range 0.16 wide in 15 steps. Height 0
// is 8 steps above the lowest, so profession 3 gets 0.95 - 0.08 + 8 * 0.16 / 15, about 0.955. The
// last row, the one with sex 1, takes off 0.06 more and comes to 0.91.
TEST_F(CpsPlayerTest, BodyScaleFollowsTheHeightFieldWithinTheProfessionsRange) {
    const struct {
        unsigned height; // the field's 4 bits
        unsigned sex;
        unsigned profession;
        float scale;
    } cases[] = {
        {0x8, 0, 0, 0.92f},                  // -8: the lowest
        {0x7, 0, 0, 1.08f},                  // 7: the highest
        {0x0, 0, 3, 0.95f - 0.08f + 8 * 0.16f / 15},
        {0x8, 1, 1, 1.05f - 0.08f - 0.06f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.height);
        EXPECT_NEAR(CpsGetBodyScale(CpmAppearance(0, 0, 0, k.profession, 0, k.height, k.sex, 0), k.sex, k.profession),
                    k.scale, 1e-5f);
    }
}

// ---- the API -------------------------------------------------------------------------------

TEST_F(CpsPlayerTest, WithoutAPlayerCompositeTheSummaryIsFalseAndZero) {
    LoadPlayerArchive();
    CompositeSummary summary;
    // Filled with a pattern so that the zeros compared below must have been written by the call. A
    // summary left untouched on failure would be caught.
    memset(&summary, 0xAB, sizeof(summary));
    // A null handle stands for the player's own composite. None has been set here, so the answer
    // is false.
    EXPECT_FALSE(CpsGetSummary(nullptr, &summary));
    const CompositeSummary zero = {};
    EXPECT_EQ(memcmp(&summary, &zero, sizeof(summary)), 0);
}

// Covers setting the composite that is already set while the slot holds the last reference. If the
// old one were released before the new one is referenced, the object would be gone in between.
TEST_F(CpsPlayerTest, TheSamePlayerCompositeSetAgainStaysAlive) {
    LoadPlayerArchive();
    // Not given to KeepComposite, because the test closes this handle itself.
    HCompositePlayer player = CpsCreatePlayerComposite(0, 1, CpmKMale, nullptr, nullptr, nullptr);
    CpsSetPlayerComposite(player);
    HandleClose(player); // the player's own reference is the only one left
    CICompositePlayer* own = CpsControlledPlayer();
    ASSERT_TRUE(own);
    CCpsBase* base = CpsPlayerBase(own);
    // A second handle to the same object, needed because the first is closed. The reference counts
    // are then arranged by hand around the call being tested.
    HCompositePlayer again = (HCompositePlayer)HandleCreate(base, "HCompositePlayer", CPS_HANDLE_KEY, nullptr, nullptr);
    HandleObjectRelease(base); // the player slot's reference is the only one again
    CpsSetPlayerComposite(again);
    // Balances the release made before the call. Without it, closing the handle would drop the
    // reference that belongs to the player slot.
    HandleObjectAddRef(base); // the handle's own, which it drops on closing
    HandleClose(again);
    EXPECT_EQ(CpsControlledPlayer(), own);
    CompositeSummary summary;
    EXPECT_TRUE(CpsGetSummary(nullptr, &summary)) << "the player's own composite is alive";
    EXPECT_EQ(summary.appearance, CpmKMale);
    CpsSetPlayerComposite(nullptr);
    EXPECT_FALSE(CpsGetSummary(nullptr, &summary));
}

// The cast gets a monster's handle past the compiler. The operation finds a live object of the
// wrong kind and treats it as if there were none, with the same log line that a null handle gives
// elsewhere.
TEST_F(CpsPlayerTest, AMonsterCompositeHandedToAPlayerOperationIsLoggedAsNull) {
    LoadPlayerArchive();
    HComposite handle = nullptr;
    Recording(11, 72, &handle);
    s_log.clear();
    CompositeSummary summary;
    EXPECT_FALSE(CpsGetSummary((HCompositePlayer)handle, &summary));
    EXPECT_EQ(LogCount("check failed: composite"), 1u);
    CpsSetVisibility((HCompositePlayer)handle, 0, 1, 0, 1);
    EXPECT_EQ(LogCount("check failed: composite"), 2u);
    // Nor does it replace the player's own composite.
    HCompositePlayer player = Player();
    CpsSetPlayerComposite(player);
    // Must leave the slot alone and not empty it: the summary for the null handle still finds the
    // player set one line earlier.
    CpsSetPlayerComposite((HCompositePlayer)handle);
    EXPECT_TRUE(CpsGetSummary(nullptr, &summary));
}

TEST_F(CpsPlayerTest, ACompositeIdWithoutGeometryGivesTheWhiteIcon) {
    LoadPlayerArchive();
    s_log.clear();
    // The record of P_BODY3 has files at indices 0 and 5 and none elsewhere. The call logs the
    // composite id and still returns a texture, which the caller closes like any other icon.
    HGrTexture icon = CpsLoadUiTexture(P_BODY3, ITEM_FLAG_COMPOSITE, 0, 0);
    EXPECT_TRUE(icon);
    EXPECT_EQ(LogCount("LoadUiTexture(): Composite 6 does not have geometry."), 1u);
    HandleCloseSafe(icon);
}

TEST_F(CpsPlayerTest, PlaceholdersKeepThePlayerPendingUntilTheFilesArriveAndItIsRepainted) {
    // The chest's armour layer is in the archive only at half resolution.
    constexpr uint32_t kArmour = 0x7300;
    // Builds its own archive in place of LoadPlayerArchive, because it needs the half-size texture
    // in it.
    CpsWriterFile f = CpmPlayerFile();
    f.records[P_CHEST].files[1] = kArmour;
    CArchiveBuilder builder;
    MdlAddToArchive(&builder, CpmKSkeleton, CpmSkeletonDesc());
    const auto half = CpsWriterTexture(32, 32, [](unsigned, unsigned) { return 0xFF804020u; });
    // The half-size version of a texture is kept under the next file id, here 0x7301. The full
    // one, 0x7300, is left out on purpose until later in the test.
    builder.AddFile(kArmour + 1, 0, ArchiveBytes(half.begin(), half.end()));
    LoadData(f.Bytes(), builder);
    const float at[3] = {0, 0, 0};
    HCompositePlayer player = KeepComposite(CpsCreatePlayerComposite(0, 0, CpmKMale, at, nullptr, nullptr));
    Wear(player, 5, 900, P_CHEST);
    CompositePollPending();
    // Borrowed from the handle, which the fixture keeps open until TearDown.
    CCpsBase* base = CpsFromHandle(player);
    EXPECT_TRUE(CpsIsPendingForTests(base)) << "still waiting for the full texture";
    // One bit per component: 0x10 is bit 4, the component of the chest piece.
    EXPECT_EQ(View(player).pending, 0x10u);
    // Polling again while the file is still absent must neither give up nor settle for the
    // half-size texture.
    CompositePollPending();
    EXPECT_TRUE(CpsIsPendingForTests(base));

    const auto full = CpsWriterTexture(64, 64, [](unsigned, unsigned) { return 0xFF804020u; });
    char16_t path[4];
    // The file system is addressed by path, so the id is turned into one to put the full texture
    // where the composite will look for it.
    FileIdToPath(path, kArmour);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, full.data(), (uint32_t)full.size());
    // Closed before the poll, so that the file is complete when the composite looks for it again.
    HandleClose(file);
    CompositePollPending();
    EXPECT_FALSE(CpsIsPendingForTests(base)) << "repainted with the file and done";
    EXPECT_EQ(View(player).pending, 0u);
}

} // namespace

namespace {

// An item model with an icon picture and its dye mask.
TEST_F(CpsModelTest, AnUndyedIconIsTheModelsOwnPictureAndADyedOneANewDxt3Texture) {
    constexpr uint32_t kIconModel = 0x9500;
    MdlDesc d = CpmBodyDesc(72);
    const auto image = CpsWriterTextureDxt5(8, 8, [](unsigned, unsigned) { return 0xFF806040u; });
    const auto mask = CpsWriterTextureDxt5(8, 8, [](unsigned x, unsigned) { return x < 4 ? 0xFFFFFFFFu : 0u; });
    // The first picture is the icon and the second its dye mask, white over the left half and
    // empty over the right.
    d.picture.assign(image.begin(), image.end());
    d.picture2.assign(mask.begin(), mask.end());
    CArchiveBuilder builder;
    MdlAddToArchive(&builder, kIconModel, d);
    LoadData(CpsWriterFile{{CpsEmptyTable()}, {CpsWriterRecord{}}}.Bytes(), builder);

    HGrTexture undyed = CpsLoadUiTextureUndyed(kIconModel, 0);
    ASSERT_TRUE(undyed);
    EXPECT_EQ(GrTextureDataOf(undyed)->m_dims.x, 8u) << "the picture itself";
    // The sizes tell the two results apart: the undyed call hands out the 8 by 8 picture, while a
    // dye has a new 64 by 64 texture made, whatever the size of the source.
    HGrTexture dyed = CpsLoadUiTexture(kIconModel, 0, 0x0123, 0);
    ASSERT_TRUE(dyed);
    EXPECT_EQ(GrTextureDataOf(dyed)->m_dims.x, 64u);
    EXPECT_EQ(GrTextureDataOf(dyed)->m_dims.y, 64u);
    EXPECT_EQ(GrTextureDataOf(dyed)->m_format, 17u) << "DXT3";
    HandleClose(undyed);
    HandleClose(dyed);
    Settle();
}

// The dye reaches only what the mask covers (its left half), whether the picture and
// mask are block-compressed or plain ARGB files.
TEST_F(CpsModelTest, ADyedIconIsDyedWhereItsMaskIsWhateverThePicturesFormat) {
    constexpr uint32_t kIconColour = 0xFF806040;
    const auto colour = [](unsigned, unsigned) { return kIconColour; };
    const auto half = [](unsigned x, unsigned) { return x < 4 ? 0xFFFFFFFFu : 0u; };
    const struct {
        const char* format;
        ImgFileBytes image, mask;
    } cases[] = {{"DXT5", CpsWriterTextureDxt5(8, 8, colour), CpsWriterTextureDxt5(8, 8, half)},
                 {"ARGB", CpsWriterTexture(8, 8, colour), CpsWriterTexture(8, 8, half)}};
    // The models get ids in the order of the cases, 0x9510 for DXT5 and 0x9511 for ARGB. The
    // second loop counts from the same start, so both must walk the cases in the same order.
    uint32_t model = 0x9510;
    CArchiveBuilder builder;
    for (const auto& k : cases) {
        MdlDesc d = CpmBodyDesc(72);
        d.picture.assign(k.image.begin(), k.image.end());
        d.picture2.assign(k.mask.begin(), k.mask.end());
        MdlAddToArchive(&builder, model++, d);
    }
    LoadData(CpsWriterFile{{CpsEmptyTable()}, {CpsWriterRecord{}}}.Bytes(), builder);
    // Compares the three low bytes and leaves out the top one, the alpha. A difference of up to 8
    // per channel is allowed, since block compression does not keep colours exactly.
    auto near = [](uint32_t a, uint32_t b) {
        for (unsigned shift = 0; shift < 24; shift += 8)
            if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 8)
                return false;
        return true;
    };
    model = 0x9510;
    for (const auto& k : cases) {
        HGrTexture icon = CpsLoadUiTexture(model++, 0, 0x0123, 0);
        ASSERT_TRUE(icon) << k.format;
        Settle();
        const std::vector<uint32_t> texels = Texels(icon);
        ASSERT_EQ(texels.size(), 64u * 64u);
        // The 8 by 8 picture lies unscaled in the top left corner of the 64 wide icon, so row y
        // starts at y * 64. Column 1 is under the mask and column 6 is not; in row 3 these are
        // texels 193 and 198. If the picture were stretched, column 6 would fall under the mask as
        // well.
        for (unsigned y = 0; y < 8; ++y) {
            EXPECT_FALSE(near(texels[y * 64 + 1], kIconColour)) << k.format << " masked texel dyed, row " << y;
            EXPECT_TRUE(near(texels[y * 64 + 6], kIconColour)) << k.format << " unmasked texel kept, row " << y
                                                                 << ": " << std::hex << texels[y * 64 + 6];
        }
        HandleClose(icon);
    }
    Settle();
}

TEST_F(CpsModelTest, AModelWithoutAnIconGivesTheDefaultIconAndSaysSo) {
    constexpr uint32_t kPlainModel = 0x9501;
    CArchiveBuilder builder;
    // The model has neither picture nor mask added, the one difference from the icon models above.
    MdlAddToArchive(&builder, kPlainModel, CpmBodyDesc(72));
    LoadData(CpsWriterFile{{CpsEmptyTable()}, {CpsWriterRecord{}}}.Bytes(), builder);
    s_log.clear();
    HGrTexture icon = CpsLoadModelUiTexture(kPlainModel);
    EXPECT_EQ(LogCount("LoadUiTexture(): Model (fileId = 0x9501) missing ui texture."), 1u);
    HandleCloseSafe(icon);
    Settle();
}

} // namespace

namespace {

// CpsRefreshItem takes an item id and no handle, so a change in the item's data reaches the
// composite that wears it. Since just the colour differs, the slots are recoloured and nothing is
// removed or added.
TEST_F(CpsModelTest, ARefreshedItemIsReadAgainAndItsCostumeColoursReachTheParts) {
    LoadLinkArchive();
    HComposite handle = nullptr;
    CRecordingComposite* c = Recording(CpmKProfession, 72, &handle);
    Item(15, 0x8005, 5);
    CpsSetSlotItem(handle, 5, 15, 0);
    Item(21, CpmKCostumeBody, 0, 0x0111);
    CpsSetSlotItem(handle, 7, 21, 0);
    // Makes sure the costume's part is really in the slot before the refresh; otherwise the colour
    // checks would be about the slot's own item.
    ASSERT_EQ(c->m_slotItemData[5].fileId, 30000u);
    c->calls.clear();
    // Changes the stored data and nothing else. The composite still shows 0x0111 until the refresh
    // below.
    Item(21, CpmKCostumeBody, 0, 0x0222); // dyed anew
    CpsRefreshItem(21);
    EXPECT_EQ(c->m_slotItemData[7].dye, 0x0222);
    EXPECT_EQ(c->m_slotItemData[5].dye, 0x0222) << "the costume part takes the costume's new colour";
    EXPECT_EQ(c->m_slotItemData[5].fileId, 30000u);
    // Every part the costume put in, with or without an own item under it, then the costume.
    EXPECT_EQ(c->calls, (std::vector<std::string>{"recolor 5 30000", "recolor 3 30001", "recolor 6 30002",
                                                  "recolor 2 30003", "recolor 7 30003"}));
    s_log.clear();
    CpsRefreshItem(0);
    EXPECT_EQ(LogCount("check failed: itemId"), 1u);
}

} // namespace

namespace {

// The caches are shared by all composites and live as long as one of them does. The counts hold
// only if no other composite is alive, so both handles are closed here and not left to the
// fixture.
TEST_F(CpsPlayerTest, TheLastCompositeGoneEmptiesTheCaches) {
    LoadPlayerArchive();
    bool placeholder = false;
    HGrTexture texture = CpsCacheGetTexture(0x7777, CPS_CACHE_HALF, &placeholder); // nothing there: not cached
    HandleCloseSafe(texture);
    const float at[3] = {0, 0, 0};
    HCompositePlayer first = CpsCreatePlayerComposite(0, 0, CpmKMale, at, nullptr, nullptr);
    HComposite second = CpsCreateFileComposite(CpmKSkeleton, 0, at, nullptr, nullptr);
    ASSERT_TRUE(first && second);
    // Puts an entry in by hand, so that there is something to count after the first composite is
    // closed, whatever the player itself has cached.
    CpsCacheMonsterSkins()->emplace(5, CpsCacheEntry{5, false, GrBuildSolidTexture(0xFF000000)});
    HandleClose(first);
    EXPECT_NE(CpsCacheCountForTests(), 0u) << "another composite still lives";
    HandleClose(second);
    EXPECT_EQ(CpsCacheCountForTests(), 0u);
}

TEST_F(CpsPlayerTest, AFileCompositeIsTheSkeletonWithItsGeometryAtScaleOne) {
    LoadPlayerArchive();
    const float at[3] = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    HComposite composite = KeepComposite(CpsCreateFileComposite(CpmKSkeleton, CpmGeometry(P_BODY3, 0), at, &model, &scale));
    ASSERT_TRUE(model);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    HModel same = CpsGetModel(composite);
    // The two handles need not be equal, so the objects behind them are compared. Each handle is
    // closed on its own.
    EXPECT_EQ(HandleGetObject(same, MODEL_HANDLE_KEY), HandleGetObject(model, MODEL_HANDLE_KEY));
    HandleClose(same);
    HandleClose(model);
}

// Two kinds of failure: a zero id or an item without the composite flag gives no model at all,
// while a composite item with an unusable record gives an empty model that still has to be closed.
TEST_F(CpsPlayerTest, ItemModelsOfBadItemsAreLoggedAndEmpty) {
    CpsWriterFile f = CpmPlayerFile();
    f.records[P_CHEST].files.clear(); // an item without geometry
    LoadPlayerArchive(f);
    const float at[3] = {0, 0, 0};
    s_log.clear();
    EXPECT_EQ(CpsCreateItemModel(0, at), nullptr);
    EXPECT_EQ(LogCount("check failed: itemId"), 1u);
    Item(40, CpmKLinkModel, 5);
    EXPECT_EQ(CpsCreateItemModel(40, at), nullptr);
    EXPECT_EQ(LogCount("check failed: data.flags & ITEM_FLAG_COMPOSITE"), 1u);
    const struct {
        uint32_t compositeId;
        const char* line;
    } cases[] = {
        {P_BODY3, "CICompositePlayer::CreateItemModel(): Composite id 6 is not an item."},
        {P_CHEST, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id 11."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        // Item 41 is given new data in each round. The quoted ids, 6 and 11, are the values of
        // P_BODY3 and P_CHEST.
        Item(41, k.compositeId, 0, 0, ITEM_FLAG_COMPOSITE);
        HModel model = CpsCreateItemModel(41, at);
        EXPECT_TRUE(model) << "an empty model, not none";
        HandleCloseSafe(model);
        EXPECT_EQ(LogCount(k.line), 1u);
    }
}

// The emblem is base component 7, empty until a team colour is set and empty again after
// CpsClearEmblem. It appears as 0x80 in the dirty mask, bit 7.
TEST_F(CpsPlayerTest, AnEmblemNeedsEmblemPartsAndPaintsTheTeamColour) {
    CpsWriterFile f = CpmPlayerFile();
    LoadPlayerArchive(f);
    HCompositePlayer player = Player();
    CompositePollPending();
    CpsSetTeamColor(player, 2);
    CpsPlayerTestView view = View(player);
    EXPECT_EQ(view.baseId[7], P_EMBLEM);
    EXPECT_EQ(view.geometryDirty & 0x80, 0x80);
    CompositePollPending();
    CpsClearEmblem(player);
    EXPECT_EQ(View(player).baseId[7], 0u);
    s_log.clear();
    // Team colour 0 is not a valid choice and is logged; removing an emblem is the job of
    // CpsClearEmblem.
    CpsSetTeamColor(player, 0);
    EXPECT_EQ(LogCount("check failed: teamColorId"), 1u);

    // Takes the emblem part out of the list and loads the data again. The second player is made
    // after that, so it finds no emblem to put on, and the component stays 0.
    f.tables[0][CpmKProfession][9].clear();
    LoadPlayerArchive(f);
    HCompositePlayer bare = Player();
    s_log.clear();
    CpsSetTeamColor(bare, 2);
    EXPECT_EQ(LogCount("Composite: no emblems found for profession 1"), 1u);
    EXPECT_EQ(View(bare).baseId[7], 0u);
}

} // namespace

} // namespace CpsModelTestLocal
