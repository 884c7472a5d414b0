// The player composite drawn: a composite skeleton with a weapon action point, one
// flat piece per body part and armour piece whose material shows the composite skin or
// armour texture, and a sword model linked at the action point. A player made from its
// appearance word wears a dyed chest (its full-size texture still missing: the doubled
// companion stands in), overlay leggings and a sword; the pending list lists the
// geometry, paints the textures and links the sword, and the model is drawn on the
// Direct3D 9 stand-in's rasteriser (Golden/PlayerDrawn-placeholder.png). Once the
// chest's full-size file is in the archive the next polls repaint it
// (Golden/PlayerDrawn-final.png). QV_UPDATE_GOLDEN=1 writes them anew (look at them
// before committing).
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Game/Composite/CpsMonsterWorld.h"
#include "Tests/Game/Composite/CpsTestFixture.h"
#include "Tests/Game/Item/ItemTestItems.h"

#include "Game/Const/Tool/ConstComposite.h"

namespace CpsPlayerDrawnTestLocal {

namespace {

constexpr uint32_t kPdSkeleton = 0x9B00, kPdSword = 0x9B01, kPdSwordTexture = 0x9B02, kPdFace = 0x7B00,
                   kPdBody = 0x7B10, kPdHair = 0x7B50, kPdChest = 0x7B20, kPdChestMask = 0x7B30, kPdLegs = 0x7B40;
constexpr unsigned kPdProfession = 1;
constexpr uint32_t kPdWeaponPoint = 0x5F19EA9B; // link 1
constexpr uint32_t kPdBackground = 0xFF405060;
const float kPdEye[3] = {0, 150, -25}, kPdTarget[3] = {0, 0, -25}, kPdUp[3] = {0, 0, -1};
enum : uint16_t { PD_SKELETON = 1, PD_FACE, PD_HAIR, PD_B3, PD_B5, PD_B6, PD_B4, PD_CHEST, PD_LEGS, PD_END };

uint32_t PdArgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

// Geometry file of a part.
constexpr uint32_t PdGeometry(uint16_t id) {
    return 0x6200 + id;
}

CpsWriterFile PdFile() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    auto& lists = f.tables[0][kPdProfession];
    lists[1] = {PD_SKELETON};
    lists[11] = {PD_FACE};
    lists[13] = {PD_HAIR};
    lists[3] = {PD_B3};
    lists[5] = {PD_B5};
    lists[6] = {PD_B6};
    lists[4] = {PD_B4};
    f.records.resize(PD_END);
    auto part = [&](uint16_t id, uint32_t type, std::map<unsigned, uint32_t> files) {
        files[0] = PdGeometry(id);
        f.records[id] = CpsWriterPart(type, kPdProfession, files);
    };
    f.records[PD_SKELETON] = CpsWriterPart(1, kPdProfession, {{0, kPdSkeleton}});
    part(PD_FACE, 11, {{3, kPdFace}});
    part(PD_HAIR, 13, {{1, kPdHair}});
    part(PD_B3, 3, {{3, kPdBody}});
    part(PD_B5, 5, {{3, kPdBody}});
    part(PD_B6, 6, {{3, kPdBody}});
    part(PD_B4, 4, {{3, kPdBody}});
    part(PD_CHEST, 16, {{1, kPdChest}, {2, kPdChestMask}});
    part(PD_LEGS, 15, {{1, kPdLegs}});
    f.records[PD_LEGS].overlay = true;
    return f;
}

uint32_t PdChestTexel(unsigned x, unsigned y) {
    return ((x / 32) + (y / 32)) % 2 ? PdArgb(230, 220, 200) : PdArgb(150, 30, 30);
}

CArchiveBuilder PdArchive() {
    CArchiveBuilder b;
    MdlDesc skeleton = CpsTestPiece(0, 0, 1, 1, 0, kPdFace);
    skeleton.geometry.geosets.clear();
    skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    skeleton.skeleton.actionPoints = {MdlActionPoint{kPdWeaponPoint, {0, 2, -2}, 0, 0}};
    MdlAddToArchive(&b, kPdSkeleton, skeleton);
    // The pieces, each showing its component's rectangle of its composite texture: face
    // and hair above, the four body parts in a row, chest and leggings below.
    auto piece = [&](uint16_t id, float x0, float z0, float x1, float z1, unsigned slot, unsigned component) {
        uint32_t rect[4];
        CpsTexGetBlitBounds(kPdProfession, 0, slot, component, rect);
        const ConstCompositeDims* dims = ConstCompositeGetDims(slot);
        const float uv[4] = {(float)rect[0] / (float)dims->width, (float)rect[1] / (float)dims->height,
                             (float)rect[2] / (float)dims->width, (float)rect[3] / (float)dims->height};
        MdlAddToArchive(&b, PdGeometry(id), CpsTestPiece(x0, z0, x1, z1, (uint8_t)(slot + 1), kPdFace, uv));
    };
    piece(PD_FACE, -30, -54, -6, -42, CPS_BLIT_SKIN, 0);
    piece(PD_HAIR, 6, -54, 30, -42, CPS_BLIT_ARMOR, 2);
    const uint16_t body[4] = {PD_B3, PD_B5, PD_B6, PD_B4};
    for (unsigned i = 0; i < 4; ++i)
        piece(body[i], -40 + 20.0f * (float)i, -40, -21 + 20.0f * (float)i, -26, CPS_BLIT_SKIN, 3 + i);
    piece(PD_CHEST, -40, -24, -1, -6, CPS_BLIT_ARMOR, 4);
    piece(PD_LEGS, 0, -24, 39, -6, CPS_BLIT_ARMOR, 3);
    MdlAddToArchive(&b, kPdSword, CpsTestPiece(-1.5f, -20, 1.5f, 0, 0, kPdSwordTexture));
    const ImgFileBytes sword = MdlPictureTexture([](unsigned x, unsigned) { return x < 8 ? 0xFFD0D0E0u : 0xFF8080A0u; });
    b.AddFile(kPdSwordTexture, 0, ArchiveBytes(sword.begin(), sword.end()));

    CpsWriterAddPartTexture(&b, kPdFace, 256, 128, [](unsigned x, unsigned y) {
        const bool eye = (y / 16 == 3) && (x / 32 == 2 || x / 32 == 5);
        return eye ? PdArgb(30, 20, 20) : PdArgb(230, 180 + y / 4, 140);
    });
    CpsWriterAddPartTexture(&b, kPdBody, 256, 256,
                            [](unsigned, unsigned y) { return (y / 32) % 2 ? PdArgb(230, 170, 130) : PdArgb(200, 140, 100); });
    // The chest's companion is plain grey, so the picture shows which one is painted.
    b.AddFile(kPdChest + 1, 0, CpsWriterTexture(128, 64, [](unsigned, unsigned) { return PdArgb(128, 128, 128); }));
    CpsWriterAddPartTexture(&b, kPdHair, 256, 256,
                            [](unsigned x, unsigned) { return x / 16 % 2 ? PdArgb(230, 230, 230) : PdArgb(170, 170, 170); });
    CpsWriterAddPartTexture(&b, kPdChestMask, 256, 128,
                            [](unsigned x, unsigned) { return x < 128 ? PdArgb(255, 255, 255) : PdArgb(0, 0, 0, 0); });
    CpsWriterAddPartTexture(&b, kPdLegs, 256, 256,
                            [](unsigned x, unsigned y) { return x / 8 == 16 ? PdArgb(240, 220, 60) : PdArgb(40, 60, 150 + y / 4); });
    return b;
}

class CpsPlayerDrawnTest : public CpsTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        CpsTest::SetUp();
        ItemTestReset();
        GrTransformStartup();
        ModelViewReset();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kPdEye, kPdTarget, kPdUp);
        const float frustum[4] = {-112, -84, 112, 84};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 400);
    }
    void TearDown() override {
        HandleCloseSafe(m_player);
        m_player = nullptr;
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        CpsCacheClear();
        ItemTestReset();
        m_dx.Stop();
        ModelViewReset();
        CpsTest::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
    std::vector<uint32_t> Frame(std::initializer_list<HModel> drawn) {
        const float dir[3] = {kPdTarget[0] - kPdEye[0], kPdTarget[1] - kPdEye[1], kPdTarget[2] - kPdEye[2]};
        ModelAdvanceTime(0);
        ModelViewSet(kPdEye[0], kPdEye[1], kPdEye[2], dir[0], dir[1], dir[2]);
        TArray<HGrModel> queue;
        for (HModel model : drawn)
            ModelAnimate(model, 0, &queue, MODEL_ANIMATE_NO_IMPOSTOR_FADE);
        std::vector<HGrModel> models(queue.Data(), queue.Data() + queue.Count());
        GrModelsSetView((unsigned)models.size(), models.data());
        return m_dx.DrawFrame(models, kPdBackground);
    }
    static bool Ready(HModel model) {
        const CModel* rec = Rec(model);
        const ModelMtlList* list = rec->m_mtls;
        for (unsigned i = 0; list && i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            if (!m || !m->m_resolved)
                return false;
        }
        return list != nullptr;
    }
    // Frames until the model's materials are resolved and the queued paints have run.
    void Prepare(HModel model) {
        for (unsigned i = 0; i < 2000 && !Ready(model); ++i) {
            m_dx.DrawFrame({}, kPdBackground);
            ExeSleep(1);
        }
        EXPECT_TRUE(Ready(model));
        Settle();
    }
    Dx9 m_dx;
    HCompositePlayer m_player = nullptr;
};

TEST_F(CpsPlayerDrawnTest, AnArmouredPlayerWithASwordIsDrawnAndItsChestRepaintedOnceTheFileArrives) {
    ASSERT_TRUE(m_dx.m_device);
    LoadData(PdFile().Bytes(), PdArchive());
    const float at[3] = {0, 0, 0};
    m_player = CpsCreatePlayerComposite(0, 0, kPdProfession << 20, at, nullptr, nullptr);
    ASSERT_TRUE(m_player);
    auto wear = [&](unsigned slot, uint32_t itemId, uint32_t fileId, uint8_t kind, uint32_t flags, uint16_t dye) {
        ItemData data = {};
        data.fileId = fileId;
        data.type = kind;
        data.dye = dye;
        data.flags = flags;
        ItemTestSetData(itemId, data);
        CpsSetSlotItem(m_player, slot, itemId, 0);
    };
    wear(5, 1, PD_CHEST, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_CUSTOM_COLOR, 0x0123);
    wear(2, 2, PD_LEGS, 0, ITEM_FLAG_COMPOSITE, 0);
    wear(0, 3, kPdSword, 1, ITEM_FLAG_CUSTOM_COLOR, 0); // link kind 1: link 1, undyed
    HModel model = CpsGetModel(m_player);
    ASSERT_TRUE(model);
    m_models.push_back(model);
    ModelSetPosition(model, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    CompositePollPending();
    HModel sword = CpsGetSlotModel(m_player, 0);
    EXPECT_TRUE(sword) << "the sword hangs at its action point";
    HandleCloseSafe(sword);
    Prepare(model);
    EXPECT_TRUE(CpsIsPendingForTests(CpsFromHandle(m_player))) << "the chest waits for its full-size file";
    Dx9::ExpectPicture(Frame({model}), "Tests/Game/Composite/Golden/PlayerDrawn-placeholder.png", "placeholder");

    const ImgFileBytes full = CpsWriterTexture(256, 128, PdChestTexel);
    char16_t path[4];
    FileIdToPath(path, kPdChest);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, full.data(), (uint32_t)full.size());
    HandleClose(file);
    CompositePollPending();
    EXPECT_FALSE(CpsIsPendingForTests(CpsFromHandle(m_player)));
    Prepare(model);
    Dx9::ExpectPicture(Frame({model}), "Tests/Game/Composite/Golden/PlayerDrawn-final.png", "final");
}

// Two monsters of one composite body (head, body, two legs, each piece showing the
// skin slot) drawn side by side: on the left one whose appearance shifts its class's
// orange skin toward green, at full size; on the right one of a second class with the
// same files, unshifted, at half size, whose character object hides the body
// (composite mask bit 1) (Golden/MonsterDrawn.png).
constexpr uint32_t kMdSkeleton = 0x9D00, kMdSkin = 0x9D01, kMdPart = 0x9D10;

CArchiveBuilder MdArchive() {
    CArchiveBuilder b;
    MdlDesc skeleton = CpsTestPiece(0, 0, 1, 1, 0, kMdSkin);
    skeleton.geometry.geosets.clear();
    skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    MdlAddToArchive(&b, kMdSkeleton, skeleton);
    const float pieces[4][4] = {{-7, -50, 7, -38}, {-12, -36, 12, -16}, {-12, -14, -2, 0}, {2, -14, 12, 0}};
    for (uint32_t i = 0; i < 4; ++i)
        MdlAddToArchive(&b, kMdPart + i, CpsTestPiece(pieces[i][0], pieces[i][1], pieces[i][2], pieces[i][3], 1, kMdSkin));
    b.AddFile(kMdSkin, 0, CpsWriterTexture(64, 64, [](unsigned, unsigned y) {
                  return (y / 8) % 2 ? PdArgb(230, 120, 40) : PdArgb(120, 30, 20);
              }));
    return b;
}

class CpsMonsterDrawnTest : public CpsPlayerDrawnTest {
protected:
    void TearDown() override {
        for (void* handle : m_monsters)
            HandleCloseSafe(handle);
        m_monsters.clear();
        m_world.reset();
        CpsPlayerDrawnTest::TearDown();
    }
    HModel Monster(uint32_t agent, uint32_t classIndex, float x) {
        const float at[3] = {x, 0, 0};
        HModel model = nullptr;
        HComposite composite = CpsCreateMonsterComposite(agent, CpsMonsterWorld::ClassId(classIndex), at, &model, nullptr);
        EXPECT_TRUE(composite && model);
        m_monsters.push_back(composite);
        if (model) {
            m_models.push_back(model);
            ModelSetPosition(model, {x, 0, 0}, {0, 1, 0}, {0, 0, -1});
        }
        return model;
    }
    std::unique_ptr<CpsMonsterWorld> m_world;
    std::vector<void*> m_monsters;
};

TEST_F(CpsMonsterDrawnTest, AHueShiftedMonsterBesideAnUnshiftedHalfSizedOneWithoutItsBody) {
    ASSERT_TRUE(m_dx.m_device);
    LoadData(PdFile().Bytes(), MdArchive());
    m_world = std::make_unique<CpsMonsterWorld>(); // the archive is set outside its context
    const std::vector<uint32_t> parts = {kMdPart, kMdPart + 1, kMdPart + 2, kMdPart + 3};
    CpsMonsterWorld::Class(1, kMdSkeleton, kMdSkin, 0x4, parts);
    CpsMonsterWorld::Class(2, kMdSkeleton, kMdSkin, 0x4, parts);
    m_world->Monster(1, 1, 100u << 24 | 0x20);
    m_world->Monster(2, 2, 50u << 24)->m_compositeMask = 1u << 1;
    HModel shifted = Monster(1, 1, 20), small = Monster(2, 2, -20); // +x is the picture's left
    ASSERT_TRUE(shifted && small);
    CompositePollPending();
    Prepare(shifted);
    Prepare(small);
    Dx9::ExpectPicture(Frame({shifted, small}), "Tests/Game/Composite/Golden/MonsterDrawn.png", "monsters");
}

} // namespace

} // namespace CpsPlayerDrawnTestLocal
