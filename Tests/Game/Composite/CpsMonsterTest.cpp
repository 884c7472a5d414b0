// Monster composites: the model of a monster class with its skin shifted in hue by the
// agent's appearance word and shared by the class, its scale from the word's top byte,
// the geometry of composite classes from the character client's composite ids, and the
// keyed value of outpost classes.
#include "Tests/Game/Composite/CpsTestFixture.h"
#include "Tests/Game/Composite/CpsMonsterWorld.h"

#include "Engine/Model/MdlModelLocal.h"

namespace CpsMonsterTestLocal {

namespace {

// kMonPart is the first of eight consecutive file ids, 0x9C10 to 0x9C17, one for each geometry
// piece that SetUp adds.
constexpr uint32_t kMonModel = 0x9C00, kMonSkin = 0x9C01, kMonSkeleton = 0x9C02, kMonPlainModel = 0x9C03,
                   kMonPart = 0x9C10;
constexpr uint32_t kMonSkinColour = 0xFFC03020; // red: far from green in hue
constexpr uint32_t kMonFlagComposite = 0x4, kMonFlagOutpost = 0x8000, kMonOutpostKey = 0xD0997AE3;

// Each test follows the same order: CpsMonsterWorld::Class describes a class, m_world->Monster
// gives an agent its character object and appearance word, and only then does the fixture's own
// Monster build the composite, which reads both.
class CpsMonsterTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        CArchiveBuilder builder;
        // The monster: one piece showing the skin slot (blit code 1).
        MdlAddToArchive(&builder, kMonModel, CpsTestPiece(-20, -40, 20, 0, 1, kMonSkin));
        builder.AddFile(kMonSkin, 0, CpsWriterTexture(8, 8, [](unsigned, unsigned) { return kMonSkinColour; }));
        // A monster whose one piece shows its own texture: no skin slot.
        MdlAddToArchive(&builder, kMonPlainModel, CpsTestPiece(-20, -40, 20, 0, 0, kMonSkin));
        // The skeleton file keeps no geosets of its own and is flagged as composited, so what such
        // a monster shows has to come from the part files.
        MdlDesc skeleton = CpsTestPiece(0, 0, 1, 1, 0, kMonSkin);
        skeleton.geometry.geosets.clear();
        skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
        MdlAddToArchive(&builder, kMonSkeleton, skeleton);
        // The parts are strips five units high, stacked upward: part 0 spans -5 to 0 and part 7
        // spans -40 to -35, together the extent of kMonModel.
        for (uint32_t i = 0; i < 8; ++i)
            MdlAddToArchive(&builder, kMonPart + i, CpsTestPiece(-20, -5.0f * (float)(i + 1), 20, -5.0f * (float)i, 1, kMonSkin));
        // The data file holds one empty table and one blank record, so no geometry here can come
        // from it.
        LoadData(CpsWriterFile{{CpsEmptyTable()}, {CpsWriterRecord{}}}.Bytes(), builder);
        m_world = std::make_unique<CpsMonsterWorld>(); // the archive is set outside its context
    }
    void TearDown() override {
        // Composites and skins are closed while the character client still exists; m_world goes
        // next, before the base fixture is torn down.
        for (void* handle : m_composites)
            HandleCloseSafe(handle);
        m_composites.clear();
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        m_textures.clear();
        m_world.reset();
        CpsTest::TearDown();
    }
    // The monster composite of the agent (its model handle kept for the test).
    HModel Monster(uint32_t agent, uint32_t classIndex, float* scale = nullptr) {
        const float at[3] = {0, 0, 0};
        HModel model = nullptr;
        // Starts at 0, which no test expects, so a scale that is never written shows up as a
        // failure.
        float s = 0;
        HComposite composite = CpsCreateMonsterComposite(agent, CpsMonsterWorld::ClassId(classIndex), at, &model, &s);
        EXPECT_TRUE(composite && model);
        // The newest composite is always last, which lets a test reach it through
        // m_composites.back().
        m_composites.push_back(composite);
        if (model)
            m_models.push_back(model);
        if (scale)
            *scale = s;
        return model;
    }
    // Slot 0 is the skin, matching blit code 1 in the pieces (code = slot + 1). The handle is kept
    // so that TearDown closes it.
    HGrTexture Skin(HModel model) {
        HGrTexture skin = CpsModelGetBlitTexture(model, 0);
        if (skin)
            m_textures.push_back(skin);
        return skin;
    }
    // For an ARGB colour, shift 16 gives red and shift 8 gives green.
    static unsigned Channel(uint32_t argb, unsigned shift) { return argb >> shift & 0xFF; }

    std::unique_ptr<CpsMonsterWorld> m_world;
    std::vector<void*> m_composites;
    std::vector<HGrTexture> m_textures;
};

TEST_F(CpsMonsterTest, TheTopByteOfTheAppearanceIsTheScaleInPercent) {
    CpsMonsterWorld::Class(1, kMonModel, 0, 0);
    const struct {
        uint32_t percent;
        float scale;
    } cases[] = {{100, 1.0f}, {50, 0.5f}, {150, 1.5f}, {0, 1.0f}}; // 0: no appearance yet
    uint32_t agent = 1;
    for (const auto& k : cases) {
        // The low 24 bits stay zero, so only the scale varies: 150 << 24 is 0x96000000, expected
        // to give 1.5.
        m_world->Monster(agent, 1, k.percent << 24);
        float scale = 0;
        // The agent number advances only here, after the character object was made under the same
        // number, so each case has an agent of its own.
        HModel model = Monster(agent++, 1, &scale);
        ASSERT_TRUE(model);
        EXPECT_FLOAT_EQ(scale, k.scale) << k.percent;
        EXPECT_FLOAT_EQ(ModelGetScale(model), k.scale) << k.percent;
    }
}

TEST_F(CpsMonsterTest, AHueShiftTurnsTheClassSkinOnceAndEveryMonsterOfTheClassSharesIt) {
    CpsMonsterWorld::Class(1, kMonModel, kMonSkin, 0);
    CpsMonsterWorld::Class(2, kMonModel, kMonSkin, 0);
    m_world->Monster(1, 1, 100u << 24 | 0x20);   // hue + 0x20 x 0.0628 rad: red turns green
    m_world->Monster(2, 1, 100u << 24 | 0x7F10); // another shift: the class's skin stays
    m_world->Monster(3, 2, 100u << 24);          // no shift: the file's colour
    // The declarators run left to right, so agent 1 is built first and its shift of 0x20 is the
    // one class 1 keeps. Building agent 2 first would change the colour tested below.
    HGrTexture first = Skin(Monster(1, 1)), second = Skin(Monster(2, 1)), plain = Skin(Monster(3, 2));
    ASSERT_TRUE(first && second && plain);
    // The texture data is compared, not the handles, since it is the data that the monsters share.
    EXPECT_EQ(GrTextureDataOf(first), GrTextureDataOf(second)) << "one skin for the class";
    EXPECT_NE(GrTextureDataOf(first), GrTextureDataOf(plain));
    // Queued texture work has to finish before the texels are read back.
    Settle();
    const uint32_t shifted = Texels(first)[0], unshifted = Texels(plain)[0];
    // The file's colour has red 0xC0 above green 0x30, so green exceeds red only if the hue was
    // really turned.
    EXPECT_GT(Channel(shifted, 8), Channel(shifted, 16)) << std::hex << shifted;
    EXPECT_EQ(unshifted, kMonSkinColour) << std::hex << unshifted;
    EXPECT_EQ(Texels(second)[0], shifted);
    // One entry for each class: the second monster of class 1 added none.
    EXPECT_EQ(CpsCacheMonsterSkins()->size(), 2u);
}

TEST_F(CpsMonsterTest, AHueShiftOfAClassWhoseModelHasNoSkinSlotIsLogged) {
    CpsMonsterWorld::Class(3, kMonPlainModel, 0, 0);
    m_world->Monster(4, 3, 100u << 24 | 0x20);
    // Cleared after the setup, so the count covers only what building the composite logs.
    s_log.clear();
    EXPECT_TRUE(Monster(4, 3));
    // 536870915 is 0x20000003, the monster base plus class index 3, and 9c03 is kMonPlainModel in
    // hex.
    EXPECT_EQ(LogCount("Monster class 536870915 specifies a hue shift but model does not use "
                       "MODEL_TEX_BLITID_SKIN.  FileId=9c03."),
              1u);
}

TEST_F(CpsMonsterTest, ACompositeClassTakesSevenGeometryIdsAndLogsTheEighth) {
    std::vector<uint32_t> parts;
    for (uint32_t i = 0; i < 8; ++i)
        parts.push_back(kMonPart + i);
    CpsMonsterWorld::Class(4, kMonSkeleton, 0, kMonFlagComposite, parts);
    // The same list without its last id, exactly at the limit.
    CpsMonsterWorld::Class(5, kMonSkeleton, 0, kMonFlagComposite, {parts.begin(), parts.begin() + 7});
    m_world->Monster(5, 4, 100u << 24);
    m_world->Monster(6, 5, 100u << 24);
    s_log.clear();
    const char* line = "returned more than 7 composite ids and the model geometry was truncated.";
    // The monster with seven parts comes first, while the log is still empty; after the other one
    // the count could not be 0.
    EXPECT_TRUE(Monster(6, 5));
    EXPECT_EQ(LogCount(line), 0u) << "seven fit";
    HModel model = Monster(5, 4);
    ASSERT_TRUE(model);
    EXPECT_EQ(LogCount(line), 1u);
    // The last composite is the one with eight ids, built just above. Setting its geometry again
    // truncates again, so the line is logged a second time.
    CpsSetAgentGeometry(m_composites.back(), 5);
    EXPECT_EQ(LogCount(line), 2u);
}

TEST_F(CpsMonsterTest, OutpostClassesMarkTheirModelsByTheKeyedValue) {
    CpsMonsterWorld::Class(6, kMonModel, 0, kMonFlagOutpost);
    // Differs from class 6 only in the outpost flag, so the flag alone accounts for the value.
    CpsMonsterWorld::Class(7, kMonModel, 0, 0);
    m_world->Monster(7, 6, 100u << 24);
    m_world->Monster(8, 7, 100u << 24);
    const CModel* outpost = Rec(Monster(7, 6));
    const CModel* other = Rec(Monster(8, 7));
    ASSERT_TRUE(outpost && other);
    // Must stop the test on failure, because the next lines read the first element.
    ASSERT_EQ(outpost->m_scriptValues.Count(), 1u);
    EXPECT_EQ(outpost->m_scriptValues.Data()[0].nameHash, kMonOutpostKey);
    EXPECT_EQ(outpost->m_scriptValues.Data()[0].value, 1);
    EXPECT_EQ(other->m_scriptValues.Count(), 0u);
}

} // namespace

} // namespace CpsMonsterTestLocal
