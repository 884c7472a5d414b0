// UiChFixture: a character of writer-made composite data for the character-model tests:
// a composited skeleton (skeleton type 2, the kind the pre-game model asks for) with a
// bound cylinder, idle sequences and a weapon action point, flat face, hair and body
// pieces that show their composite textures, two armour parts for summaries to name
// (a chest and overlay leggings), and a sword model for the linked item.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/UiCharModel.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Game/Composite/CpsTestFixture.h"

#include "Game/Const/Tool/ConstComposite.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr uint32_t kUcSkeleton = 0xAB00, kUcSword = 0xAB01, kUcSwordTexture = 0xAB02, kUcFace = 0xAC00,
                   kUcBody = 0xAC10, kUcHair = 0xAC50, kUcChest = 0xAC20, kUcLegs = 0xAC40;
constexpr unsigned kUcProfession = 1;
constexpr uint32_t kUcWeaponPoint = 0x5F19EA9B;
constexpr float kUcHeight = 60; // the skeleton's bound cylinder
const float kUcEye[3] = {0, 150, -32}, kUcTarget[3] = {0, 0, -32}, kUcUp[3] = {0, 0, -1};
constexpr uint32_t kUcOtherSequence = 0x11;
enum : uint16_t { UC_SKELETON = 1, UC_FACE, UC_HAIR, UC_B3, UC_B5, UC_B6, UC_B4, UC_CHEST, UC_LEGS, UC_END };

// The summary codec's blob of a record.
inline std::vector<uint8_t> UcSummaryBlob(const uint32_t record[CHAR_SUMMARY_WORDS]) {
    TArray<uint8_t> packed;
    CharSummaryPack(record, &packed);
    return std::vector<uint8_t>(packed.begin(), packed.end());
}

inline uint32_t UcArgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}
constexpr uint32_t UcGeometry(uint16_t id) {
    return 0x6A00 + id;
}
// Profession 1, everything else 0, with the body-scale field given.
constexpr uint32_t UcAppearance(uint32_t bodyScale = 0, uint32_t textForm = 1) {
    return kUcProfession << 20 | (bodyScale & 0xF) << 1 | textForm;
}

inline CpsWriterFile UcDataFile() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    auto& lists = f.tables[0][kUcProfession];
    lists[2] = {UC_SKELETON};
    lists[11] = {UC_FACE};
    lists[13] = {UC_HAIR};
    lists[3] = {UC_B3};
    lists[5] = {UC_B5};
    lists[6] = {UC_B6};
    lists[4] = {UC_B4};
    f.records.resize(UC_END);
    auto part = [&](uint16_t id, uint32_t type, std::map<unsigned, uint32_t> files) {
        files[0] = UcGeometry(id);
        f.records[id] = CpsWriterPart(type, kUcProfession, files);
    };
    f.records[UC_SKELETON] = CpsWriterPart(2, kUcProfession, {{0, kUcSkeleton}});
    part(UC_FACE, 11, {{3, kUcFace}});
    part(UC_HAIR, 13, {{1, kUcHair}});
    part(UC_B3, 3, {{3, kUcBody}});
    part(UC_B5, 5, {{3, kUcBody}});
    part(UC_B6, 6, {{3, kUcBody}});
    part(UC_B4, 4, {{3, kUcBody}});
    part(UC_CHEST, 16, {{1, kUcChest}});
    part(UC_LEGS, 15, {{1, kUcLegs}});
    f.records[UC_LEGS].overlay = true;
    // The starter items of chapter 1 for the profession (parts 0 to 3 of the constant
    // table): gloves, leggings, a chest and boots.
    f.records.resize(1302);
    const uint32_t starterTypes[4] = {14, 15, 16, 18};
    for (uint32_t part = 0; part < 4; ++part)
        f.records[1000 + 100 * part + kUcProfession] = CpsWriterPart(starterTypes[part], kUcProfession, {{1, kUcChest}});
    return f;
}

// The archive; without the skeleton when withSkeleton is false (a model that never loads).
// Lit pieces modulate their textures by the lit vertex colour, as a character's parts do
// where lights shine on them; the others show their textures whatever the lights.
inline CArchiveBuilder UcArchive(bool withSkeleton = true, bool lit = false) {
    CArchiveBuilder b;
    MdlDesc skeleton = CpsTestPiece(0, 0, 1, 1, 0, kUcFace);
    skeleton.geometry.geosets.clear();
    skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    skeleton.skeleton.actionPoints = {MdlActionPoint{kUcWeaponPoint, {-30, 2, -20}, 0, 0}};
    skeleton.skeleton.cylinders = {MdlCylinder{0, 10, kUcHeight, 0}};
    skeleton.skeleton.sequences = {MdlPackedSequence{kUcOtherSequence, 0, 1000, 0, 0, 1.0f, 0},
                                   MdlPackedSequence{UI_CH_SEQ_LIST1, 0, 1000, 0, 0, 1.0f, 0},
                                   MdlPackedSequence{UI_CH_SEQ_LIST1, 0, 2000, 0, 0, 1.0f, 0}};
    if (withSkeleton)
        MdlAddToArchive(&b, kUcSkeleton, skeleton);
    auto piece = [&](uint16_t id, float x0, float z0, float x1, float z1, unsigned slot, unsigned component) {
        uint32_t rect[4];
        CpsTexGetBlitBounds(kUcProfession, 0, slot, component, rect);
        const ConstCompositeDims* dims = ConstCompositeGetDims(slot);
        const float uv[4] = {(float)rect[0] / (float)dims->width, (float)rect[1] / (float)dims->height,
                             (float)rect[2] / (float)dims->width, (float)rect[3] / (float)dims->height};
        MdlAddToArchive(&b, UcGeometry(id),
                        CpsTestPiece(x0, z0, x1, z1, (uint8_t)(slot + 1), kUcFace, uv, lit ? 0x0A : 0));
    };
    // Head above, arms and legs beside and under the trunk; armour over trunk and legs.
    piece(UC_FACE, -8, -60, 8, -48, CPS_BLIT_SKIN, 0);
    piece(UC_HAIR, -10, -64, 10, -58, CPS_BLIT_ARMOR, 2);
    piece(UC_B3, -12, -46, 12, -24, CPS_BLIT_SKIN, 3);
    piece(UC_B5, -22, -46, -14, -24, CPS_BLIT_SKIN, 4);
    piece(UC_B6, 14, -46, 22, -24, CPS_BLIT_SKIN, 5);
    piece(UC_B4, -10, -22, 10, 0, CPS_BLIT_SKIN, 6);
    piece(UC_CHEST, -13, -47, 13, -26, CPS_BLIT_ARMOR, 4);
    piece(UC_LEGS, -11, -22, 11, -2, CPS_BLIT_ARMOR, 3);
    MdlDesc sword = CpsTestPiece(-1.5f, -24, 1.5f, 0, 0, kUcSwordTexture);
    sword.skeleton.header.parentAttachKey = kUcWeaponPoint;
    MdlAddToArchive(&b, kUcSword, sword);
    const ImgFileBytes swordTexels =
        MdlPictureTexture([](unsigned x, unsigned) { return x < 8 ? 0xFFD0D0E0u : 0xFF8080A0u; });
    b.AddFile(kUcSwordTexture, 0, ArchiveBytes(swordTexels.begin(), swordTexels.end()));
    CpsWriterAddPartTexture(&b, kUcFace, 256, 128, [](unsigned x, unsigned y) {
        const bool eye = (y / 16 == 3) && (x / 32 == 2 || x / 32 == 5);
        return eye ? UcArgb(30, 20, 20) : UcArgb(230, 180 + y / 4, 140);
    });
    CpsWriterAddPartTexture(&b, kUcBody, 256, 256,
                            [](unsigned, unsigned y) { return (y / 32) % 2 ? UcArgb(230, 170, 130) : UcArgb(200, 140, 100); });
    CpsWriterAddPartTexture(&b, kUcHair, 256, 256,
                            [](unsigned x, unsigned) { return x / 16 % 2 ? UcArgb(90, 60, 30) : UcArgb(120, 80, 40); });
    CpsWriterAddPartTexture(&b, kUcChest, 256, 128, [](unsigned x, unsigned y) {
        return ((x / 32) + (y / 32)) % 2 ? UcArgb(230, 220, 200) : UcArgb(150, 30, 30);
    });
    CpsWriterAddPartTexture(&b, kUcLegs, 256, 256,
                            [](unsigned x, unsigned y) { return x / 8 == 16 ? UcArgb(240, 220, 60) : UcArgb(40, 60, 150 + y / 4); });
    return b;
}

class UiChModelTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        UiCharModelResetForTests();
        RandomSetSeeds(0x1234, 0x5678);
        GrTransformStartup();
        ModelViewReset();
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kUcEye, kUcTarget, kUcUp);
        const float frustum[4] = {-112, -84, 112, 84};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 400);
    }
    void TearDown() override {
        for (UiChModel* m : m_chModels)
            HandleObjectRelease(m);
        m_chModels.clear();
        CpsSetPlayerComposite(nullptr);
        CpsCacheClear();
        ModelViewReset();
        CpsTest::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
    void Load(bool withSkeleton = true) { LoadData(UcDataFile().Bytes(), UcArchive(withSkeleton)); }
    // A model of the appearance, referenced by the fixture.
    UiChModel* Character(uint32_t appearance = UcAppearance()) {
        UiChModel* m = UiChModelCreate();
        HandleObjectAddRef(m);
        m_chModels.push_back(m);
        UiChModelSetAppearance(m, appearance);
        return m;
    }
    // The models' view: from 150 units in front of the character, at its chest.
    static void View() {
        ModelAdvanceTime(0);
        ModelViewSet(kUcEye[0], kUcEye[1], kUcEye[2], kUcTarget[0] - kUcEye[0], kUcTarget[1] - kUcEye[1],
                     kUcTarget[2] - kUcEye[2]);
    }
    // Runs the composites' pending work until the model's geometry is built.
    static bool Built(UiChModel* m) {
        for (unsigned i = 0; i < 200 && m->m_model && !ModelIsLoaded(m->m_model); ++i) {
            CompositePollPending();
            ExeSleep(1);
        }
        return m->m_model && ModelIsLoaded(m->m_model);
    }
    void Release(UiChModel* m) {
        m_chModels.erase(std::remove(m_chModels.begin(), m_chModels.end(), m), m_chModels.end());
        HandleObjectRelease(m);
    }
    // A character dressed from a summary the codec knows: the appearance, a chest dyed
    // colour 9 and leggings of colour 3, the sword linked, placed facing the camera and
    // built.
    UiChModel* Dressed() {
        uint32_t record[CHAR_SUMMARY_WORDS] = {};
        record[CHAR_SUMMARY_WORD_APPEARANCE] = UcAppearance();
        record[CHAR_SUMMARY_WORD_CHAPTER] = 1;
        record[CHAR_SUMMARY_WORD_ITEM_COUNT] = 2;
        record[CHAR_SUMMARY_WORD_ITEM_IDS] = UC_CHEST;
        record[CHAR_SUMMARY_WORD_ITEM_COLORS] = 9;
        record[CHAR_SUMMARY_WORD_ITEM_IDS + 1] = UC_LEGS;
        record[CHAR_SUMMARY_WORD_ITEM_COLORS + 1] = 3;
        const std::vector<uint8_t> blob = UcSummaryBlob(record);
        UiChSummary summary;
        EXPECT_TRUE(UiChSummaryParse(&summary, (uint32_t)blob.size(), blob.data(), nullptr));
        EXPECT_EQ(summary.items.Count(), 2u);
        UiChModel* m = Character(summary.appearance);
        UiChModelClearItems(m);
        for (const UiChSummaryItem& item : summary.items)
            UiChModelAddItem(m, item.compositeId, item.color, item.extra);
        UiChModelPlace(m, MathVec3{0, 0, 0}, MathVec3{0, 1, 0});
        EXPECT_TRUE(Built(m));
        UiChModelLinkItem(m, kUcSword);
        EXPECT_TRUE(m->m_linked);
        return m;
    }
    std::vector<UiChModel*> m_chModels;
};

} // namespace
