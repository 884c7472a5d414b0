// The player composite end to end: a writer-made data file, skeleton and part textures
// in the archive; a player made from its appearance word wears four armour pieces (a
// dyed chest through its dye mask, an overlay on the legs, gloves and boots) and a
// guild emblem, and the pending list builds and paints it. The chest's full-size
// texture is not in the archive yet, so the first picture shows its doubled
// half-resolution companion; once the file arrives the composite stays queued until
// it is repainted with it. The composite textures are read back, decoded, and laid one
// above the other (skin, armour, emblem) into pictures that equal
// Golden/Player-placeholder.png and Golden/Player-final.png (QV_UPDATE_GOLDEN=1 writes
// them anew; look at them before committing).
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Composite/CpsTestFixture.h"
#include "Tests/Game/Item/ItemTestItems.h"

#include "Game/Const/Programmer/ConstGuild.h"

namespace CpsPlayerEndToEndTestLocal {

namespace {

constexpr uint32_t kPeSkeleton = 0x9A00, kPeFace = 0x7A00, kPeHair = 0x7A10, kPeBody = 0x7A20, kPeBodyMask = 0x7A30,
                   kPeChest = 0x7A40, kPeChestMask = 0x7A50, kPeLegs = 0x7A60, kPeGloves = 0x7A70, kPeBoots = 0x7A80;
constexpr unsigned kPeProfession = 1;
enum : uint16_t { PE_SKELETON = 1, PE_FACE, PE_HAIR, PE_B3, PE_B5, PE_B6, PE_B4, PE_EMBLEM, PE_CHEST, PE_LEGS, PE_GLOVES, PE_BOOTS, PE_END };

uint32_t PeArgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

CpsWriterFile PeFile() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}};
    auto& lists = f.tables[0][kPeProfession];
    lists[1] = {PE_SKELETON};
    lists[11] = {PE_FACE};
    lists[13] = {PE_HAIR};
    lists[3] = {PE_B3};
    lists[5] = {PE_B5};
    lists[6] = {PE_B6};
    lists[4] = {PE_B4};
    lists[9] = {PE_EMBLEM};
    f.records.resize(PE_END);
    auto part = [&](uint16_t id, uint32_t type, std::map<unsigned, uint32_t> files) {
        files[0] = 0x6100 + id; // geometry
        f.records[id] = CpsWriterPart(type, kPeProfession, files);
    };
    // Skin layers are texture 2 (file slot 3), tint masks texture 3 (4); armour layers
    // texture 0 (1), dye masks texture 1 (2).
    f.records[PE_SKELETON] = CpsWriterPart(1, kPeProfession, {{0, kPeSkeleton}});
    part(PE_FACE, 11, {{3, kPeFace}});
    part(PE_HAIR, 13, {{1, kPeHair}});
    part(PE_B3, 3, {{3, kPeBody}, {4, kPeBodyMask}});
    part(PE_B5, 5, {{3, kPeBody}});
    part(PE_B6, 6, {{3, kPeBody}});
    part(PE_B4, 4, {{3, kPeBody}});
    part(PE_EMBLEM, 9, {});
    part(PE_CHEST, 16, {{1, kPeChest}, {2, kPeChestMask}});
    part(PE_LEGS, 15, {{1, kPeLegs}});
    f.records[PE_LEGS].overlay = true;
    part(PE_GLOVES, 18, {{1, kPeGloves}});
    part(PE_BOOTS, 14, {{1, kPeBoots}});
    return f;
}

// Every part texture; the chest's full-size file only when asked (its companion always).
CArchiveBuilder PeTextures(bool chestFull) {
    CArchiveBuilder b;
    MdlDesc skeleton = MdlTestDesc();
    skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    MdlAddToArchive(&b, kPeSkeleton, skeleton);
    CpsWriterAddPartTexture(&b, kPeFace, 256, 128, [](unsigned x, unsigned y) {
        const bool eye = (y / 16 == 3) && (x / 32 == 2 || x / 32 == 5);
        return eye ? PeArgb(30, 20, 20) : PeArgb(200 + x / 8, 150 + y / 4, 120);
    });
    CpsWriterAddPartTexture(&b, kPeHair, 256, 256,
                            [](unsigned x, unsigned) { return x / 8 % 2 ? PeArgb(200, 200, 200) : PeArgb(150, 150, 150); });
    CpsWriterAddPartTexture(&b, kPeBody, 256, 256,
                            [](unsigned, unsigned y) { return (y / 32) % 2 ? PeArgb(190, 140, 110) : PeArgb(170, 120, 90); });
    CpsWriterAddPartTexture(&b, kPeBodyMask, 256, 256,
                            [](unsigned, unsigned y) { return y < 128 ? PeArgb(255, 255, 255) : PeArgb(0, 0, 0, 0); });
    auto chest = [](unsigned x, unsigned y) {
        return ((x / 16) + (y / 16)) % 2 ? PeArgb(160, 160, 170) : PeArgb(90, 90, 100);
    };
    if (chestFull)
        CpsWriterAddPartTexture(&b, kPeChest, 256, 128, chest);
    else
        b.AddFile(kPeChest + 1, 0,
                  CpsWriterTexture(128, 64, [&](unsigned x, unsigned y) { return chest(2 * x, 2 * y); }));
    CpsWriterAddPartTexture(&b, kPeChestMask, 256, 128,
                            [](unsigned x, unsigned) { return x < 128 ? PeArgb(255, 255, 255) : PeArgb(0, 0, 0, 0); });
    CpsWriterAddPartTexture(&b, kPeLegs, 256, 256,
                            [](unsigned x, unsigned y) { return x / 8 == 16 ? PeArgb(240, 220, 60) : PeArgb(40, 60, 150 + y / 4); });
    CpsWriterAddPartTexture(&b, kPeGloves, 256, 256, [](unsigned, unsigned) { return PeArgb(120, 70, 30); });
    CpsWriterAddPartTexture(&b, kPeBoots, 256, 256, [](unsigned x, unsigned) { return PeArgb(60, 40 + x / 4, 20); });
    auto dxt = [&b](uint32_t id, uint32_t w, uint32_t h, std::function<uint32_t(unsigned, unsigned)> c) {
        CpsWriterAddPartTexture(&b, id, w, h, c, true);
    };
    const ConstCapeShape* shape = ConstCapeGetShape(3);
    dxt(shape->fileId[0], 256, 128, [](unsigned x, unsigned y) {
        const bool inside = x >= 16 && x < 240 && y < 112 + (x < 128 ? x : 255 - x) / 16;
        return inside ? PeArgb(220, 220, 220) : PeArgb(0, 0, 0, 0);
    });
    dxt(shape->fileId[1], 256, 128, [](unsigned x, unsigned) { return PeArgb(255, 255, 255, x % 64 < 16 ? 255 : 0); });
    dxt(ConstCapeGetTrim(5), 256, 128, [](unsigned, unsigned y) { return PeArgb(255, 255, 255, y > 80 ? 255 : 0); });
    dxt(ConstEmblemGetFileId(40), 64, 64, [](unsigned x, unsigned y) {
        const int dx = (int)x - 32, dy = (int)y - 32;
        return PeArgb(255, 255, 255, dx * dx + dy * dy < 24 * 24 ? 255 : 0);
    });
    return b;
}

class CpsPlayerEndToEndTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        ItemTestReset();
    }
    void TearDown() override {
        HandleCloseSafe(m_player);
        ItemTestReset();
        CpsTest::TearDown();
    }
    static void Wear(HCompositePlayer player, unsigned slot, uint32_t itemId, uint32_t compositeId, uint16_t dye) {
        ItemData data = {};
        data.fileId = compositeId;
        data.dye = dye;
        data.flags = ITEM_FLAG_COMPOSITE | (dye ? ITEM_FLAG_CUSTOM_COLOR : 0);
        ItemTestSetData(itemId, data);
        CpsSetSlotItem(player, slot, itemId, 0);
    }
    // Skin over armour over emblem, on a black ground.
    std::vector<uint32_t> Sheet(HModel model, uint32_t* width, uint32_t* height) {
        *width = 512;
        *height = 256 + 512 + 128;
        std::vector<uint32_t> sheet((size_t)*width * *height, 0xFF000000);
        uint32_t top = 0;
        for (unsigned slot = 0; slot < 3; ++slot) {
            HGrTexture texture = CpsModelGetBlitTexture(model, slot);
            EXPECT_TRUE(texture) << slot;
            if (!texture)
                return sheet;
            const CIGrTexture2dData* data = GrTextureDataOf(texture);
            const std::vector<uint32_t> texels = Texels(texture);
            for (uint32_t y = 0; y < data->m_dims.y; ++y)
                for (uint32_t x = 0; x < data->m_dims.x; ++x)
                    sheet[(size_t)(top + y) * *width + x] = texels[(size_t)y * data->m_dims.x + x];
            top += data->m_dims.y;
            HandleClose(texture);
        }
        return sheet;
    }
    HCompositePlayer m_player = nullptr;
};

TEST_F(CpsPlayerEndToEndTest, APlayerWearingArmourAndAnEmblemIsPaintedAndRepaintedOnceTheFullFileArrives) {
    LoadData(PeFile().Bytes(), PeTextures(false));
    const uint32_t appearance = kPeProfession << 20 | 3 << 1; // race 0, male, a little taller
    const float at[3] = {0, 0, 0};
    m_player = CpsCreatePlayerComposite(0, 0, appearance, at, nullptr, nullptr);
    ASSERT_TRUE(m_player);
    Wear(m_player, 5, 1, PE_CHEST, 0x0123);
    Wear(m_player, 2, 2, PE_LEGS, 0);
    Wear(m_player, 3, 3, PE_GLOVES, 0);
    Wear(m_player, 6, 4, PE_BOOTS, 0);
    const CpsTabard tabard = {0x23, 0x7A, 0xC4, 3, 5, 40, 7};
    CpsSetEmblem(m_player, &tabard, 0);
    HModel model = CpsGetModel(m_player);
    ASSERT_TRUE(model);
    m_models.push_back(model);
    CompositePollPending();
    Settle();
    CCpsBase* base = CpsFromHandle(m_player);
    EXPECT_TRUE(CpsIsPendingForTests(base)) << "the chest waits for its full-size file";
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> sheet = Sheet(model, &width, &height);
    EXPECT_EQ(D3dCompareGolden("Tests/Game/Composite/Golden/Player-placeholder.png", D3dOpaqueBytes(sheet), width,
                               height, false),
              "");

    // The file arrives: the next poll swaps the placeholder and repaints the chest.
    const ImgFileBytes full = CpsWriterTexture(256, 128, [](unsigned x, unsigned y) {
        return ((x / 16) + (y / 16)) % 2 ? PeArgb(160, 160, 170) : PeArgb(90, 90, 100);
    });
    char16_t path[4];
    FileIdToPath(path, kPeChest);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, full.data(), (uint32_t)full.size());
    HandleClose(file);
    CompositePollPending();
    Settle();
    EXPECT_FALSE(CpsIsPendingForTests(base));
    sheet = Sheet(model, &width, &height);
    EXPECT_EQ(D3dCompareGolden("Tests/Game/Composite/Golden/Player-final.png", D3dOpaqueBytes(sheet), width, height,
                               false),
              "");
}

} // namespace

} // namespace CpsPlayerEndToEndTestLocal
